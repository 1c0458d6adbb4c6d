// Plugin start-up to "online" against the project's test server: each run
// starts the plugin executable, configures it as the editor does, and lets
// it connect, log in with a password, fetch the workspace, check the
// project root, fetch the server facts and the streams, then shuts it down.
// Reported: the plugin's own CPU time per start-up (user + system, from the
// child's resource usage; aim 20 ms or less) and the wall time per start-up
// beside that of a bare start and shutdown of the plugin, whose CPU time is
// also taken off to show what going online itself costs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_util.h"

namespace {

const int kRuns = 100;

struct RunCost {
    double cpuMs = 0;
    double wallMs = 0;
    std::string output;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RunCost RunPlugin(const std::string& exe, const std::string& cwd, const std::string& input,
                  const std::string& output, const std::string& home) {
    RunCost cost;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("HOME", home.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - t0;
    cost.wallMs = wall.count();
    cost.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    cost.output = Slurp(output);
    return cost;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/varnel-startup-XXXXXX";
    std::string tmp = mkdtemp(tmpl);
    std::string root = tmp + "/ws";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/Library").c_str(), 0755);
    mkdir((tmp + "/server").c_str(), 0755);
    std::ofstream(tmp + "/seed.json")
        << "{\"users\": {\"bob\": \"secret\"}, \"clients\": {\"ws\": {\"Root\": \"" << root
        << "\", \"Owner\": \"bob\", \"View\": [\"//depot/... //ws/...\"]}},"
        << " \"streams\": [{\"stream\": \"//streams/main\", \"type\": \"mainline\","
        << " \"parent\": \"none\", \"name\": \"main\"}]}";

    std::string portFile = tmp + "/port";
    pid_t server = fork();
    if (server == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::string run = std::string(VARNEL_SOURCE_DIR) + "/testserver/run.py";
        execlp("python3", "python3", run.c_str(), "--port-file", portFile.c_str(), "--data",
               (tmp + "/server").c_str(), "--seed", (tmp + "/seed.json").c_str(), "--idle",
               "120", (char*)nullptr);
        _exit(127);
    }
    std::string port;
    for (int i = 0; i < 1000 && port.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = Slurp(portFile);
    }
    if (port.empty()) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();

    std::ofstream(tmp + "/online.in")
        << "c:pluginConfig vcVornServer 127.0.0.1:" << port << "\n"
        << "c:pluginConfig vcVornUsername bob\nc:pluginConfig vcVornPassword secret\n"
        << "c:pluginConfig vcVornWorkspace ws\nc:pluginConfig projectPath " << root << "\n"
        << "c:pluginConfig end\nc:shutdown\n";
    std::ofstream(tmp + "/bare.in") << "c:pluginConfig pluginVersions 2\nc:shutdown\n";

    std::string exe = std::string(VARNEL_BINARY_DIR) + "/Source/varnel";
    double cpu = 0, wall = 0, bareWall = 0, bareCpu = 0;
    for (int i = 0; i < kRuns; ++i) {
        RunCost c = RunPlugin(exe, root, tmp + "/online.in", tmp + "/out", tmp);
        if (c.output.find("c32:online\n") == std::string::npos) {
            std::fprintf(stderr, "run %d did not go online:\n%s", i, c.output.c_str());
            kill(server, SIGTERM);
            return 1;
        }
        cpu += c.cpuMs;
        wall += c.wallMs;
        RunCost bare = RunPlugin(exe, root, tmp + "/bare.in", tmp + "/out", tmp);
        bareWall += bare.wallMs;
        bareCpu += bare.cpuMs;
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf " + tmp).c_str());

    bench::Report("plugin_startup_cpu_per_run", cpu / kRuns, 20.0, "ms", false, 1.0);
    // The part of it spent going online, beyond loading and starting the
    // program (dynamic linking, static initialisation, the log).
    bench::Report("plugin_startup_cpu_beyond_bare_start", (cpu - bareCpu) / kRuns, 20.0, "ms",
                  false, 1.0);
    bench::Report("plugin_startup_wall_per_run_vs_bare_start", wall / kRuns, bareWall / kRuns, "ms",
                  false, 0.0);
    return 0;
}
