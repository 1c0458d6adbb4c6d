/*
 * Test helpers: a temporary folder made with mkdtemp and removed with rm -rf, and whole-file read
 * and write. It also holds a shell runner that collects standard output, a bounded wait for a
 * child, and a Python lookup cached for the process and across runs in a file in the build folder.
 */
#include "testsupport/tempdir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable buffer; an empty TMPDIR
    // counts as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/varnel-test-XXXXXX";
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + m_path + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

std::string TempDir::Write(const std::string& name, const std::string& data) const {
    std::string path = *this / name;
    std::ofstream out(path, std::ios::binary);
    out << data;
    return path;
}

std::string TempDir::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // A command ended by a signal reports -1, the same as one that could not be started.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool WaitChild(pid_t pid, int timeoutMs, int* status) {
    // Polls every 5 ms; with timeoutMs 0 it checks once and returns false if the child is still
    // running.
    for (int waited = 0;; waited += 5) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) *status = st;
            return true;
        }
        // waitpid failing with anything but EINTR, such as for a process that is not our child,
        // counts as ended.
        if (r < 0 && errno != EINTR) return true;
        if (waited >= timeoutMs) return false;
        usleep(5000);
    }
}

const std::string& Python() {
    static const std::string path = [] {
        if (const char* env = std::getenv("VARNEL_PYTHON"))
            if (*env) return std::string(env);
        auto trim = [](std::string s) {
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
                s.pop_back();
            return s;
        };
        std::string cache = std::string(VARNEL_BINARY_DIR) + "/testserver-python";
        std::string known = trim(TempDir::Read(cache));
        // A remembered path is used only while it is still executable.
        if (!known.empty() && access(known.c_str(), X_OK) == 0) return known;
        std::string out = trim(Shell("python3 -c 'import sys; print(sys.executable)' 2>/dev/null"));
        // Falling back to plain python3 is not remembered, so the next start tries again.
        if (out.empty() || access(out.c_str(), X_OK) != 0) return std::string("python3");
        // Written under a per-process name and then renamed, so a test starting at the same time
        // reads either the old file or the whole new one.
        std::string tmp = cache + "." + std::to_string(getpid());
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%s\n", out.c_str());
            std::fclose(f);
            std::rename(tmp.c_str(), cache.c_str());
        }
        return out;
    }();
    return path;
}

}  // namespace testsupport
