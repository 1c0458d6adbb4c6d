// Command-pipe endpoint and transport.

#include "p4/net/netstdendpoint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "p4/msgs/msgrpc.h"
#include "p4/net/nettcpendpoint.h"
#include "p4/net/nettcptransport.h"
#include "p4/net/netutils.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/timer.h"
#include "p4/support/tunable.h"
#include "p4/sys/runcmd.h"

namespace {

// One write with SIGPIPE held back: a partner that went away is EPIPE
// here, never a signal that ends the process.  A SIGPIPE that this write
// raised is taken off the pending set before the mask is restored.
ssize_t WriteNoSignal(int fd, const char *p, size_t n)
{
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

    ssize_t w = write(fd, p, n);
    int err = errno;

    if (w < 0 && err == EPIPE && !wasPending) {
        timespec zero = { 0, 0 };
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return w;
}

// Waits for fd to be readable (or writable), at most ms (negative: no
// limit).  1 ready, 0 timed out, -1 failed.
int WaitFd(int fd, bool forWrite, int ms)
{
    NetTcpSelector sel(fd);
    int readable = !forWrite, writable = forWrite;
    int r = sel.Select(readable, writable, ms < 0 ? -1 : ms * 1000);
    return r < 0 ? -1 : (readable || writable);
}

void SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Whether child pid has exited (it is left for its owner to reap).
bool Exited(int pid)
{
    siginfo_t info;
    info.si_pid = 0;
    int r;
    do {
        r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r < 0 || info.si_pid == pid;
}

bool AwaitExit(int pid, long long ms)
{
    Timer timer;
    timer.Start();
    for (;;) {
        if (Exited(pid)) return true;
        if ((long long)timer.Time() >= ms) return false;
        timespec tick = { 0, 10 * 1000000 };
        nanosleep(&tick, nullptr);
    }
}

}  // namespace

// ---- endpoint

NetStdioEndPoint::NetStdioEndPoint(bool separateFDs, Error *e)
    : s(-1), soloFD(!separateFDs), rc(nullptr)
{
    int r = NetUtils::InitNetwork();
    if (r && e) {
        StrNum n(r);
        e->Net("Network initialization failure", n);
    }
}

NetStdioEndPoint::~NetStdioEndPoint()
{
    NetUtils::CleanupNetwork();
    if (!rc) return;
    // The child normally ends once its input is closed.  One that does not
    // is asked to stop, then made to: the wait is bounded as a TCP close
    // is.
    int pid = rc->Pid();
    if (pid > 0 && !AwaitExit(pid, NetTcpTransport::CloseWaitLimit())) {
        if (p4debug.GetLevel(DT_NET) >= 1)
            p4debug.printf("NetStdioEndPoint: stopping child %d\n", pid);
        kill(pid, SIGTERM);
        if (!AwaitExit(pid, 1000)) kill(pid, SIGKILL);
    }
    delete rc;
}

int NetStdioEndPoint::ChildPid() const { return rc ? rc->Pid() : 0; }

StrPtr *NetStdioEndPoint::GetListenAddress(int raf_flags)
{
    NetTcpEndPoint::GetListenAddress(s, raf_flags, addr);
    return &addr;
}

NetTransport *NetStdioEndPoint::Connect(Error *e)
{
    const StrBuf &cmd = ppaddr.Host();
    if (p4debug.GetLevel(DT_NET) >= 1) p4debug.printf("NetStdioEndPoint: cmd='%s'\n", cmd.Text());

    RunArgs args(cmd);
    delete rc;
    rc = new RunCommand;
    int fds[2];
    rc->RunChild(args, soloFD ? (RUNOPT_SOCKETPAIR | RUNOPT_KEEP_STDERR) : RUNOPT_KEEP_STDERR, fds,
        e);
    if (e->GetSeverity() > E_INFO) return nullptr;

    // One socket serves both directions: one descriptor for it.
    if (soloFD && fds[1] != fds[0]) {
        close(fds[1]);
        fds[1] = fds[0];
    }
    return new NetStdioTransport(fds[0], fds[1], false);
}

void NetStdioEndPoint::Listen(Error *)
{
    isAccepted = true;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    // Descriptor 0 carries the protocol both ways; stray output must not
    // mix with it.
    if (soloFD) dup2(2, 1);
}

NetTransport *NetStdioEndPoint::Accept(KeepAlive *, Error *)
{
    return new NetStdioTransport(0, soloFD ? 0 : 1, true);
}

// ---- transport

NetStdioTransport::NetStdioTransport(int r, int t, bool isAccept)
    : isAccepted(isAccept), r(r), t(t), breakCallback(nullptr), selector(new NetTcpSelector(r))
{
    // Our own ends of the child's pipes may wait in bounded steps; this
    // process's standard streams are shared with others and stay as they
    // are.
    if (!isAccept) {
        SetNonBlocking(r);
        if (t != r) SetNonBlocking(t);
    }
}

NetStdioTransport::~NetStdioTransport()
{
    Close();
    delete selector;
}

void NetStdioTransport::Close()
{
    if (r >= 0) close(r);
    if (t >= 0 && t != r) close(t);
    r = t = -1;
}

StrPtr *NetStdioTransport::GetAddress(int raf_flags)
{
    NetTcpTransport::GetAddress(r, raf_flags, addr);
    return &addr;
}

StrPtr *NetStdioTransport::GetPeerAddress(int raf_flags)
{
    NetTcpTransport::GetAddress(r, raf_flags, addr);
    return &addr;
}

void NetStdioTransport::Send(const char *buf, int len, Error *e)
{
    if (p4debug.GetLevel(DT_NET) >= 4) p4debug.printf("NetStdioTransport send %d bytes\n", len);
    int maxwait = p4tunable.Get(P4TUNE_NET_MAXWAIT);
    Timer timer;
    timer.Start();
    while (len > 0) {
        ssize_t w = t < 0 ? (errno = EBADF, -1) : WriteNoSignal(t, buf, (size_t)len);
        if (w > 0) {
            buf += w;
            len -= (int)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The child is not reading yet: wait, within net.maxwait.
            long long left = maxwait ? maxwait * 1000LL - timer.Time() : -1;
            if (maxwait && left <= 0) {
                e->Set(MsgRpc::MaxWait) << "send" << maxwait;
                return;
            }
            if (WaitFd(t, true, maxwait ? (int)(left < 500 ? left : 500) : 500) >= 0) continue;
        }
        if (w == 0) errno = EIO;
        e->Sys("write", "socket stdio");
        e->Set(MsgRpc::TcpSend);
        return;
    }
}

int NetStdioTransport::Receive(char *buf, int len, Error *e)
{
    int maxwait = MaxWait();
    Timer timer;
    timer.Start();
    for (;;) {
        if (r < 0) return 0;
        int ready = 1;
        if (breakCallback || maxwait || !isAccepted) {
            // Half-second steps while someone must be asked; the socket or
            // pipe of a child is non-blocking, so we wait here in any case.
            int tick = (breakCallback || maxwait) ? 500 : -1;
            ready = WaitFd(r, false, tick);
            if (ready < 0) {
                e->Sys("select", "socket stdio");
                return 0;
            }
            if (breakCallback && !breakCallback->IsAlive()) {
                e->Set(MsgRpc::Break);
                return 0;
            }
            if (!ready) {
                if (maxwait && (long long)timer.Time() >= maxwait * 1000LL) {
                    e->Set(MsgRpc::MaxWait) << "receive" << maxwait;
                    return 0;
                }
                continue;
            }
        }
        ssize_t n = read(r, buf, (size_t)len);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            e->Sys("read", "socket stdio");
            e->Set(MsgRpc::TcpRecv);
            return (int)n;
        }
        if (p4debug.GetLevel(DT_NET) >= 4)
            p4debug.printf("NetStdioTransport recv %d bytes\n", (int)n);
        return (int)n;
    }
}

int NetStdioTransport::IsAlive()
{
    if (r < 0) return 0;
    int ready = WaitFd(r, false, 0);
    if (ready < 0) return 0;
    if (!ready) return 1;
    return selector->Peek() ? 1 : 0;
}
