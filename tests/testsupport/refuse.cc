#include "testsupport/refuse.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "testsupport/tempdir.h"

namespace testsupport {

namespace {

const char kVariable[] = "VARNEL_TEST_REFUSE_OPENAT2";

// Set before main when this program was started by RunRefusingOpenat2.
const int refusedWith = [] {
    const char* v = getenv(kVariable);
    int err = v ? atoi(v) : 0;
    if (err > 0 && !RefuseSystemCall(SYS_openat2, err)) {
        perror("seccomp");
        _exit(kRefuseUnavailable);
    }
    return err > 0 ? err : 0;
}();

}  // namespace

bool RefuseSystemCall(long nr, int err) {
    sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)err),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {(unsigned short)(sizeof(f) / sizeof(f[0])), f};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

int Openat2Refused() { return refusedWith; }

int RunRefusingOpenat2(const std::string& filter, int err, std::string* output) {
    output->clear();
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    fflush(nullptr);
    std::string flag = "--gtest_filter=" + filter;
    pid_t pid = fork();
    if (pid < 0) {
        close(p[0]);
        close(p[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(p[1], 1);
        dup2(p[1], 2);
        setenv(kVariable, std::to_string(err).c_str(), 1);
        // The child's results are this test's, not a file or shard of their own.
        for (const char* v : {"GTEST_OUTPUT", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
            unsetenv(v);
        execl("/proc/self/exe", "/proc/self/exe", flag.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(p[1]);
    // What it writes, until it ends (a process it left behind may hold the
    // pipe open) or has run for longer than a failing test may take.
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kFailureWaitMs / 3);
    int status = 0;
    bool ended = false;
    char buf[4096];
    for (;;) {
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            output->append(buf, (size_t)n);
        if (ended || std::chrono::steady_clock::now() > deadline)
            break;
        pollfd pfd = {p[0], POLLIN, 0};
        poll(&pfd, 1, 50);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(p[0]);
    // A test that shows this output fails or passes by its own result:
    // CTest would take the child's skip lines for its skip.
    for (size_t at = 0; (at = output->find("[  SKIPPED ]", at)) != std::string::npos;)
        output->replace(at, 12, "[  skipped ]");
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace testsupport
