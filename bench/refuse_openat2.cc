// Runs a program with openat2 refused, as a container sandbox refuses a
// system call it does not know: a seccomp filter makes every openat2 of
// the program and its children fail with EPERM (or the errno given)
// without running.  For measuring the client where that happens, e.g.
//
//   strace -f -c refuse_openat2 build-bench/bench/clientsync_bench 2000 0 1 20
//   refuse_openat2 --errno=ENOSYS build-bench/bench/clientsync_bench 2000 0 1 20
//
//   refuse_openat2 [--errno=NAME|NUMBER] program [argument...]
//     NAME: EPERM (the default), ENOSYS, EINVAL, E2BIG, EOPNOTSUPP or EACCES
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int ErrnoOf(const char *text)
{
    static const struct {
        const char *name;
        int err;
    } names[] = { { "EPERM", EPERM }, { "ENOSYS", ENOSYS }, { "EINVAL", EINVAL },
        { "E2BIG", E2BIG }, { "EOPNOTSUPP", EOPNOTSUPP }, { "EACCES", EACCES } };
    for (const auto &n : names)
        if (strcmp(text, n.name) == 0) return n.err;
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    return *text && !*end && n > 0 && n < 4096 ? (int)n : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    int err = EPERM;
    int at = 1;
    if (at < argc && strncmp(argv[at], "--errno=", 8) == 0) err = ErrnoOf(argv[at++] + 8);
    if (err < 0 || at >= argc) {
        fprintf(stderr, "usage: refuse_openat2 [--errno=NAME|NUMBER] program [argument...]\n");
        return 2;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)err),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = { (unsigned short)(sizeof filter / sizeof filter[0]), filter };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        perror("refuse_openat2: seccomp");
        return 1;
    }
    execvp(argv[at], argv + at);
    fprintf(stderr, "refuse_openat2: %s: %s\n", argv[at], strerror(errno));
    return 127;
}
