// Child processes, process ids and descriptor helpers.

#include "p4/sys/runcmd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/support/strops.h"
#include "p4/sys/signaler.h"

namespace {

// Characters that need no quoting for a POSIX shell in any position.  "="
// is not one of them: a word holding it in the command position is an
// assignment (PATH=<dir> would choose the program that the next word runs).
bool ShellSafe(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && strchr("_@%+:,./-", c) != nullptr);
}

// Words the shell reserves when they stand in the command position.
bool ShellReserved(const char *arg, p4size_t len)
{
    static const char *const words[] = { "case", "coproc", "do", "done", "elif", "else", "esac",
        "fi", "for", "function", "if", "in", "select", "then", "time", "until", "while" };
    for (const char *w : words)
        if (strlen(w) == len && !memcmp(w, arg, len)) return true;
    return false;
}

// Appends `arg` so that the shell reads it back as exactly one word with
// exactly these bytes, meaning nothing more wherever it stands: as it is
// when it holds only plain characters and is no reserved word, otherwise
// in single quotes, a quote inside written as '\''.
void AppendShellWord(StrBuf &out, const char *arg, p4size_t len)
{
    bool plain = len > 0 && !ShellReserved(arg, len);
    for (p4size_t i = 0; plain && i < len; ++i)
        if (!ShellSafe((unsigned char)arg[i])) plain = false;
    if (plain) {
        out.Append(arg, len);
        return;
    }
    out.Append("'");
    for (p4size_t i = 0; i < len; ++i) {
        if (arg[i] == '\'')
            out.Append("'\\''");
        else
            out.Append(&arg[i], 1);
    }
    out.Append("'");
}

void CloseIf(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Holds SIGPIPE off for its lifetime, so that writing to a child that
// stopped reading gives an error (EPIPE) instead of ending this process.
class PipeSignalOff {
public:
    PipeSignalOff()
    {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &prior);
    }
    ~PipeSignalOff()
    {
        int saved = errno;
        sigaction(SIGPIPE, &prior, nullptr);
        errno = saved;
    }
    PipeSignalOff(const PipeSignalOff &) = delete;
    PipeSignalOff &operator=(const PipeSignalOff &) = delete;

private:
    struct sigaction prior = {};
};

// Moves a descriptor out of the standard slots (0-2), so that the dup2
// calls that set up a child's standard streams cannot clobber it.
int AboveStdio(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int n = fcntl(fd, F_DUPFD, 3);
    if (n < 0) return fd;
    close(fd);
    return n;
}

}  // namespace

bool WriteAll(int fd, const char *p, size_t n)
{
    PipeSignalOff noPipeSignal;
    bool ok = true;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            struct pollfd pfd = { fd, POLLOUT, 0 };
            poll(&pfd, 1, -1);
            continue;
        }
        if (w <= 0) {
            if (w == 0) errno = EIO;
            ok = false;
            break;
        }
        p += w;
        n -= (size_t)w;
    }
    return ok;
}

// ---- RunArgs ----------------------------------------------------------

void RunArgs::AddRawPiece(const char *text, p4size_t len)
{
    if (buf.Length()) buf.Append(" ");
    buf.Append(text, len);
    pieces.push_back(Piece{ false, StrBuf() });
    pieces.back().text.Set(text, len);
    built.Set(buf);
}

void RunArgs::AddArg(const StrPtr &arg)
{
    if (buf.Length()) buf.Append(" ");
    AppendShellWord(buf, arg.Text(), arg.Length());
    pieces.push_back(Piece{ true, StrBuf() });
    pieces.back().text.Set(arg);
    built.Set(buf);
}

void RunArgs::AddArg(const char *arg) { AddArg(StrRef(arg)); }

void RunArgs::AddCmd(const char *cmd) { AddRawPiece(cmd, (p4size_t)strlen(cmd)); }

void RunArgs::AddRaw(const char *text) { AddRawPiece(text, (p4size_t)strlen(text)); }

void RunArgs::SetArgs(int argc, const char *const *argv)
{
    buf.Clear();
    buf.Terminate();
    pieces.clear();
    built.Clear();
    for (int i = 0; i < argc; ++i) AddArg(argv[i]);
}

int RunArgs::Argc(char **argv, int max)
{
    buf.Terminate();
    built.Terminate();
    // A line edited through Text() is split as a whole.
    if (pieces.empty() || buf.Length() != built.Length() ||
        memcmp(buf.Text(), built.Text(), buf.Length()) != 0)
        return StrOps::Words(argbuf, buf.Text(), argv, max);

    // Gather the words with their NULs first, then point into the
    // finished buffer (it does not move afterwards).
    StrBuf tmp;
    std::vector<p4size_t> starts;
    argbuf.Clear();
    for (const Piece &p : pieces) {
        if ((int)starts.size() >= max) break;
        if (p.data) {
            starts.push_back(argbuf.Length());
            argbuf.Append(p.text.Text(), p.text.Length());
            argbuf.Extend('\0');
            continue;
        }
        std::vector<char *> vec(max - starts.size() + 1);
        StrBuf text(p.text);
        int n = StrOps::Words(tmp, text.Text(), vec.data(), max - (int)starts.size());
        for (int i = 0; i < n; ++i) {
            starts.push_back(argbuf.Length());
            argbuf.Append(vec[i]);
            argbuf.Extend('\0');
        }
    }
    for (size_t i = 0; i < starts.size(); ++i) argv[i] = argbuf.Text() + starts[i];
    return (int)starts.size();
}

// ---- RunArgv ----------------------------------------------------------

RunArgv::RunArgv() : args(new StrArray) {}

RunArgv::~RunArgv() { delete args; }

void RunArgv::Add(const StrPtr &arg, bool isRaw)
{
    args->Put()->Set(arg);
    raw.push_back(isRaw ? 1 : 0);
}

void RunArgv::AddArg(const StrPtr &arg) { Add(arg, false); }

void RunArgv::AddArg(const char *arg) { Add(StrRef(arg), false); }

void RunArgv::AddCmd(const char *cmd)
{
    const char *p = cmd;
    for (;;) {
        const char *blank = strchr(p, ' ');
        if (!blank) {
            Add(StrRef(p), true);
            return;
        }
        Add(StrRef(p, (p4size_t)(blank - p)), true);
        p = blank + 1;
    }
}

void RunArgv::SetArgs(int argc, const char *const *argv)
{
    for (int i = 0; i < argc; ++i) AddArg(argv[i]);
}

int RunArgv::Count() const { return args->Count(); }

int RunArgv::Argc(char **argv, int max)
{
    int n = 0;
    for (; n < args->Count() && n < max - 1; ++n) argv[n] = args->Edit(n)->Text();
    if (max > 0) argv[n] = nullptr;
    return n;
}

StrBuf &RunArgv::Text(StrBuf &out)
{
    out.Clear();
    out.Terminate();
    for (int i = 0; i < args->Count(); ++i) {
        const StrBuf *a = args->Get(i);
        if (i) out.Append(" ");
        if (raw[i])
            out.Append(a->Text(), a->Length());
        else
            AppendShellWord(out, a->Text(), a->Length());
    }
    return out;
}

// ---- RunCommand -------------------------------------------------------

RunCommand::~RunCommand() { WaitChild(); }

int RunCommand::Run(RunArgs &cmd, Error *)
{
    cmd.Text().Terminate();
    return system(cmd.Text().Text());
}

int RunCommand::Run(RunArgv &cmd, Error *)
{
    StrBuf text;
    cmd.Text(text);
    return system(text.Text());
}

int RunCommand::RunInWindow(RunArgs &cmd, Error *e)
{
    RunArgs bg(cmd.Text());
    bg.AddRaw("&");
    return Run(bg, e);
}

int RunCommand::RunInWindow(RunArgv &cmd, Error *e)
{
    StrBuf text;
    cmd.Text(text);
    RunArgs bg(text);
    bg.AddRaw("&");
    return Run(bg, e);
}

void RunCommand::RunChild(RunArgs &cmd, int opts, int fds[2], Error *e)
{
    char *argv[1025];
    int argc = cmd.Argc(argv, 1024);
    argv[argc] = nullptr;
    DoRunChild(argv, cmd.Text(), opts, fds, e);
}

void RunCommand::RunChild(RunArgv &cmd, int opts, int fds[2], Error *e)
{
    char *argv[1024];
    cmd.Argc(argv, 1024);
    StrBuf text;
    cmd.Text(text);
    DoRunChild(argv, text, opts, fds, e);
}

void RunCommand::DoRunChild(char *argv[], const StrPtr &cmdText, int opts, int fds[2], Error *e)
{
    fds[0] = fds[1] = -1;

    int errPipe[2] = { -1, -1 };  // the exec error pipe
    int parentRead = -1, parentWrite = -1;
    int childIn = -1, childOut = -1;

    auto fail = [&](const char *op) {
        e->Sys(op, "");
        CloseIf(errPipe[0]);
        CloseIf(errPipe[1]);
        CloseIf(parentRead);
        CloseIf(parentWrite);
        CloseIf(childIn);
        CloseIf(childOut);
    };

    if (!argv[0]) {
        // Nothing to execute: report it as the exec itself would.
        errno = ENOENT;
        e->Sys("Execution Failed", cmdText);
        return;
    }

    if (pipe(errPipe) < 0) return fail("pipe");
    // In a standard slot the child's dup2 calls would cover the write end,
    // and a failed exec would look like a success.
    errPipe[1] = AboveStdio(errPipe[1]);
    fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);

    bool pair = false;
    if (!(opts & RUNOPT_NO_OUTPUT)) {
        if (opts & RUNOPT_SOCKETPAIR) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) < 0) return fail("socketpair");
            parentRead = sv[0];
            childOut = sv[1];
            parentWrite = dup(sv[0]);
            childIn = dup(sv[1]);
            if (parentWrite < 0 || childIn < 0) return fail("socketpair");
            pair = true;
        } else {
            int p[2];
            if (pipe(p) < 0) return fail("pipe");
            parentRead = p[0];
            childOut = p[1];
        }
    }
    if (!pair) {
        int p[2];
        if (pipe(p) < 0) return fail("pipe");
        childIn = p[0];
        parentWrite = p[1];
    }

    if (parentRead >= 0) fcntl(parentRead, F_SETFD, FD_CLOEXEC);
    fcntl(parentWrite, F_SETFD, FD_CLOEXEC);

    // Ends that moved out of the standard slots keep their close-on-exec
    // copies in the child; only what dup2 puts on 0-2 survives the exec.
    childIn = AboveStdio(childIn);
    childOut = AboveStdio(childOut);

    pid_t child = fork();
    if (child < 0) return fail("fork");

    if (child == 0) {
        // Between fork and exec an interrupt must not run the parent's
        // clean-ups (they would remove the parent's files).
        signaler.Disable();
        close(errPipe[0]);
        dup2(childIn, 0);
        if (childOut >= 0) {
            dup2(childOut, 1);
            if (!(opts & RUNOPT_KEEP_STDERR)) dup2(childOut, 2);
        }
        if (childIn > 2) close(childIn);
        if (childOut > 2) close(childOut);
        execvp(argv[0], argv);

        // Report the error number through the exec error pipe as decimal
        // text with its NUL (no stdio here: only async-signal-safe calls).
        char num[16];
        char *p = num + sizeof(num);
        *--p = 0;
        int v = errno;
        do {
            *--p = (char)('0' + v % 10);
            v /= 10;
        } while (v && p > num);
        ssize_t w = write(errPipe[1], p, (size_t)(num + sizeof(num) - p));
        (void)w;
        _exit(255);
    }

    pid = child;
    close(errPipe[1]);
    errPipe[1] = -1;

    char num[9] = { 0 };
    ssize_t n;
    do {
        n = read(errPipe[0], num, 8);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        num[n] = 0;
        errno = atoi(num);
        e->Sys("Execution Failed", cmdText);
    }

    CloseIf(errPipe[0]);
    CloseIf(childIn);
    CloseIf(childOut);

    if (e->Test()) {
        CloseIf(parentRead);
        CloseIf(parentWrite);
        return;
    }
    fds[0] = parentRead;
    fds[1] = parentWrite;
}

int RunCommand::WaitChild()
{
    if (!pid) return 0;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid = 0;
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal: a failure, as the shell reports it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// ---- RunCommandIo -----------------------------------------------------

RunCommandIo::RunCommandIo() { fds[0] = fds[1] = -1; }

RunCommandIo::~RunCommandIo()
{
    CloseFd(1);
    CloseFd(0);
    WaitChild();
}

void RunCommandIo::CloseFd(int which) { CloseIf(fds[which]); }

int RunCommandIo::Run(RunArgs &cmd, const StrPtr &in, StrBuf &out, Error *e)
{
    RunChild(cmd, RUNOPT_RESERVED, fds, e);
    return ProcessRunResults(in, out, e);
}

int RunCommandIo::Run(RunArgv &cmd, const StrPtr &in, StrBuf &out, Error *e)
{
    RunChild(cmd, RUNOPT_RESERVED, fds, e);
    return ProcessRunResults(in, out, e);
}

int RunCommandIo::ProcessRunResults(const StrPtr &in, StrBuf &out, Error *e)
{
    if (e->Test()) return -1;

    out.Clear();
    out.Terminate();
    StrBuf output;
    char buf[1024];

    if (in.Length() && fds[1] >= 0) {
        // Feed the input while draining the output, so a child that
        // answers before it has read everything cannot stall us both.
        int fl = fcntl(fds[1], F_GETFL);
        fcntl(fds[1], F_SETFL, fl | O_NONBLOCK);
        PipeSignalOff noPipeSignal;

        const char *p = in.Text();
        size_t left = in.Length();
        while (left > 0) {
            struct pollfd pf[2] = { { fds[1], POLLOUT, 0 }, { fds[0], POLLIN, 0 } };
            int np = fds[0] >= 0 ? 2 : 1;
            if (poll(pf, np, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (pf[0].revents) {
                ssize_t w = write(fds[1], p, left);
                if (w > 0) {
                    p += w;
                    left -= (size_t)w;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    Error we;
                    we.Sys("write", "command");
                    we.Fmt(out);
                    break;
                }
            }
            if (np == 2 && pf[1].revents) {
                ssize_t r = read(fds[0], buf, sizeof(buf));
                if (r > 0) {
                    output.Append(buf, (p4size_t)r);
                } else if (r == 0) {
                    CloseFd(0);
                } else if (errno != EINTR && errno != EAGAIN) {
                    e->Sys("read", "command");
                    return -1;
                }
            }
        }
    }

    for (;;) {
        int n = Read(buf, sizeof(buf), e);
        if (n < 0) return -1;
        if (n == 0) break;
        output.Append(buf, (p4size_t)n);
    }
    out.Append(output);

    int code = WaitChild();
    if (code != 0 && !out.Length()) out.Set("no error message");
    StrOps::StripNewline(out);
    return code;
}

void RunCommandIo::Write(const StrPtr &in, Error *e)
{
    if (fds[1] < 0 || !WriteAll(fds[1], in.Text(), in.Length())) {
        if (fds[1] < 0) errno = EBADF;
        e->Sys("write", "command");
    }
}

int RunCommandIo::Read(char *buf, int len, Error *e)
{
    // The child sees the end of its input before we wait for its output.
    CloseFd(1);
    if (fds[0] < 0) return 0;
    ssize_t n;
    do {
        n = read(fds[0], buf, (size_t)len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        e->Sys("read", "command");
        return -1;
    }
    if (n == 0) CloseFd(0);
    return (int)n;
}

int RunCommandIo::Read(const StrPtr &space, Error *e)
{
    if (errBuf.Length()) {
        p4size_t room = space.Length() ? space.Length() - 1 : 0;
        p4size_t n = errBuf.Length() < room ? errBuf.Length() : room;
        memcpy(space.Text(), errBuf.Text(), n);
        // Keep what was not handed out yet.
        StrBuf rest;
        rest.Set(errBuf.Text() + n, errBuf.Length() - n);
        errBuf.Set(rest);
        return (int)n;
    }
    return Read(space.Text(), (int)space.Length(), e);
}

StrBuf *RunCommandIo::ReadError(Error *e)
{
    errBuf.Clear();
    errBuf.Terminate();
    char buf[1024];
    for (;;) {
        int n = Read(buf, sizeof(buf), e);
        if (n < 0) return nullptr;
        if (n == 0) break;
        errBuf.Append(buf, (p4size_t)n);
        if (errBuf.Length() >= 4096) return nullptr;
    }
    if (WaitChild() == 0) return nullptr;
    StrOps::StripNewline(errBuf);
    return &errBuf;
}

// ---- Pid and descriptors ----------------------------------------------

int Pid::GetID() { return (int)getpid(); }

int Pid::GetProcID() { return (int)getpid(); }

int Pid::CheckID(int id)
{
    // 0 and negative ids name process groups, not a process.
    if (id <= 0) return 0;
    return kill((pid_t)id, 0) == 0 || errno == EPERM;
}

int lockFile(int fd, int how)
{
    int op;
    switch (how) {
    case 0: op = LOCK_UN; break;
    case 1: op = LOCK_SH; break;
    case 2: op = LOCK_EX; break;
    case 3: op = LOCK_SH | LOCK_NB; break;
    case 4: op = LOCK_EX | LOCK_NB; break;
    default: return -1;
    }
    return flock(fd, op);
}

int checkFd(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int up = fcntl(fd, F_DUPFD, 3);
    if (up < 0) return fd;
    // The standard slot now points at /dev/null, or is closed.
    int null = open("/dev/null", O_RDWR);
    if (null < 0) {
        close(fd);
    } else if (null != fd) {
        dup2(null, fd);
        close(null);
    }
    return up;
}

void checkStdio(int fd)
{
    if (fd < 0 || fd > 2) {
        checkStdio(0);
        checkStdio(1);
        checkStdio(2);
        return;
    }
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
}
