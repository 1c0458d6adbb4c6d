/*
 * Runs the test server as a child process, with its own temporary folder holding the port file,
 * transcript and script. Start and StartNamed build arguments and go through Launch. Launch stops
 * any previous server, forks and execs the interpreter, then polls until the server writes its
 * port file, exits or times out. Stop and the destructor end it, and Transcript and WaitFor reread
 * the transcript file on each call.
 */
#include "testsupport/testserver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {



TestServer::~TestServer() { Stop(); }

bool TestServer::Start(const std::string& scriptJson, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args;
    if (!scriptJson.empty()) {
        args.push_back("--script-file");
        args.push_back(m_dir.Write("script.json", scriptJson));
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return Launch(args);
}

bool TestServer::StartNamed(const std::string& name) { return Launch({"--script", name}); }

bool TestServer::Launch(const std::vector<std::string>& extra) {
    Stop();
    std::string portFile = m_dir / "port";
    // An old port file would be taken for the new server's port, so it is removed before the
    // start.
    unlink(portFile.c_str());
    std::vector<std::string> args = {Python(), std::string(VARNEL_SOURCE_DIR) + "/testserver/run.py",
                                     "--port-file", portFile,
                                     "--transcript", m_dir / "transcript",
                                     "--idle", "600", "--read-timeout", "600"};
    args.insert(args.end(), extra.begin(), extra.end());

    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        // Only standard output goes to /dev/null; standard error stays with the test.
        if (null >= 0) dup2(null, 1);
        // Keep no descriptor of the test (a death test's pipe, sockets):
        // the server must not hold them open after the test is done.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    m_pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = TempDir::Read(portFile);
        if (!text.empty()) {
            // The first non-empty read decides: a port of 0 or text that is not a number gives
            // false, with the server left running until Stop.
            m_port = std::atoi(text.c_str());
            return m_port > 0;
        }
        int status;
        // A server that exits before writing its port is reaped here and m_pid cleared, so Stop
        // does not signal it again.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void TestServer::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Each wait is bounded at 3 s, so Stop takes at most about 6 s even for a server that ignores
    // SIGTERM.
    if (!WaitChild(m_pid, 3000)) {
        kill(m_pid, SIGKILL);
        WaitChild(m_pid, 3000);
    }
    m_pid = -1;
    m_port = -1;
}

std::string TestServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string TestServer::Transcript() const { return TempDir::Read(m_dir / "transcript"); }

bool TestServer::WaitFor(const std::string& text, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Transcript().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
