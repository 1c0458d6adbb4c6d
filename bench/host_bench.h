// What the host-command benchmarks share: the project's test server on a
// data folder written by the benchmark, and one run of the plugin
// executable over a scripted host conversation.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace hostbench {

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test server on `data`, its port read from a file under `tmp`.
struct Server {
    pid_t pid = -1;
    std::string port;
    Server(const std::string& tmp, const std::string& data) {
        std::string portFile = tmp + "/port";
        unlink(portFile.c_str());
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            std::string run = std::string(VARNEL_SOURCE_DIR) + "/testserver/run.py";
            execlp("python3", "python3", run.c_str(), "--port-file", portFile.c_str(), "--data",
                   data.c_str(), "--idle", "600", "--read-timeout", "600", (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 3000 && port.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            port = Slurp(portFile);
        }
        while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();
    }
    // CPU seconds the server has used so far (its threads included).
    double Cpu() const {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t p = stat.rfind(')');
        std::istringstream in(stat.substr(p + 2));
        std::string f;
        long ut = 0, st = 0;
        for (int i = 3; i <= 15 && in >> f; ++i) {
            if (i == 14) ut = std::atol(f.c_str());
            if (i == 15) st = std::atol(f.c_str());
        }
        return double(ut + st) / sysconf(_SC_CLK_TCK);
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts a depot folder for user bob and workspace ws (rooted at `root`)
// with one small revision in the archive (content "small file\n", whose
// digest this gives) and change 1 submitted; writes the state document up
// to the opening of its "files" table into `state`.
inline const char* BeginDepot(const std::string& data, const std::string& root,
                              std::ofstream& state) {
    const char* digest = "77E17D19BCAB7D18E3AB71420528970E";
    mkdir(data.c_str(), 0755);
    mkdir((data + "/archive").c_str(), 0755);
    std::ofstream(data + "/archive/" + digest) << "small file\n";
    state.open(data + "/state.json");
    state << "{\"server_id\": \"\", \"unicode\": false, \"streams\": [], \"next_change\": 2,"
          << " \"users\": {\"bob\": {\"password\": \"\", \"tickets\": {}}},"
          << " \"clients\": {\"ws\": {\"Client\": \"ws\", \"Owner\": \"bob\", \"Host\": \"\","
          << " \"Root\": \"" << root << "\", \"Options\": \"noallwrite\", \"LineEnd\": \"local\","
          << " \"View\": [\"//depot/... //ws/...\"]}},"
          << " \"changes\": {\"1\": {\"user\": \"bob\", \"client\": \"\", \"desc\": \"import\","
          << " \"status\": \"submitted\", \"time\": 1, \"files\": []}},"
          << " \"files\": {";
    return digest;
}

struct Cost {
    double cpuMs = 0;
    double wallMs = 0;
    long maxRssKb = 0;
    std::string output;
};

// The plugin configured for user bob and workspace ws on the server, then
// `command` (host lines), then "shutdown"; its resource usage and output.
inline Cost RunPlugin(const std::string& tmp, const std::string& root, const std::string& port,
                      const std::string& command) {
    std::ofstream(tmp + "/in") << "c:pluginConfig vcVornServer 127.0.0.1:" << port << "\n"
                               << "c:pluginConfig vcVornUsername bob\nc:pluginConfig vcVornPassword\n"
                               << "c:pluginConfig vcVornWorkspace ws\nc:pluginConfig projectPath "
                               << root << "\nc:pluginConfig end\n"
                               << command << "c:shutdown\n";
    std::string exe = std::string(VARNEL_BINARY_DIR) + "/Source/varnel";
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((tmp + "/in").c_str(), O_RDONLY);
        int out = open((tmp + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        if (chdir(root.c_str()) != 0) _exit(126);
        setenv("HOME", tmp.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    Cost c;
    c.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    c.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    c.maxRssKb = ru.ru_maxrss;
    c.output = Slurp(tmp + "/out");
    return c;
}

}  // namespace hostbench
