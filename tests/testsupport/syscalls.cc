#include "testsupport/syscalls.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

long SystemCalls(const std::function<void()>& fn, const std::function<bool()>& setup) {
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if ((setup && !setup()) || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        raise(SIGSTOP);
        fn();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    ptrace(PTRACE_SETOPTIONS, child, nullptr, (void*)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    // Each call stops on entry and on exit, the last one (the exit) on
    // entry only: the rest of raise() and _exit count the same each time.
    long stops = 0;
    int sig = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, (void*)(long)sig) != 0 || waitpid(child, &status, 0) != child) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? stops / 2 : -1;
        sig = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80))
            ++stops;
        else
            sig = WSTOPSIG(status);
    }
}

}  // namespace testsupport
