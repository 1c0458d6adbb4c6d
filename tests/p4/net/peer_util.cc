/*
 * Starts the Python peer script as a child process, learns its port from the "PORT <n>" line the
 * child prints on standard output, and stops and reaps it on destruction. The exit status is
 * cached in status, so Wait and the destructor reap the child once. The remaining helpers stand
 * alone: an IPv6 loopback probe, a port found by binding to port 0, scoped overrides of a tunable
 * and of the net debug trace, error text, and a monotonic millisecond clock.
 */
#include "peer_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/tunable.h"
#include "testsupport/tempdir.h"

namespace nettest {

PyPeer::PyPeer(const std::string& mode, const std::string& h, const std::vector<std::string>& extra)
    : host(h)
{
    int fds[2];
    // Without a pipe, pid and port stay -1, so Ok() is false and the destructor does nothing.
    if (pipe(fds) < 0) return;
    std::string script = std::string(VARNEL_SOURCE_DIR) + "/tests/p4/net/peer.py";
    std::vector<std::string> args = {testsupport::Python(), script, mode, "--host", host};
    args.insert(args.end(), extra.begin(), extra.end());

    pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe's write end so its PORT line reaches the
        // parent; both pipe descriptors are then closed, leaving only descriptor 1 open on the
        // pipe.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; _exit keeps the forked copy from running the parent's exit
        // handlers.
        _exit(127);
    }
    // The parent closes its write end first, so a child that dies before printing makes read
    // return 0 at once instead of the loop waiting out the deadline.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }

    // Read "PORT <n>\n"; only a peer that failed to start waits this out.
    std::string line;
    long long end = NowMs() + testsupport::kFailureWaitMs;
    while (line.find('\n') == std::string::npos && NowMs() < end) {
        pollfd p = {fds[0], POLLIN, 0};
        // Polling in 200 ms slices lets the deadline be checked even while nothing arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[64];
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0) break;
        line.append(buf, n);
    }
    close(fds[0]);
    // atoi stops at the newline, so "PORT 4321\n" gives 4321; any other first line leaves port at
    // -1.
    if (line.compare(0, 5, "PORT ") == 0) port = atoi(line.c_str() + 5);
}

PyPeer::~PyPeer()
{
    if (pid <= 0) return;
    // Wait(0) only reaps a peer that has already exited; a running one gets SIGTERM, then SIGKILL
    // after 3 s and a blocking waitpid.
    if (Wait(0) < 0 && status < 0) {
        kill(pid, SIGTERM);
        if (Wait(3000) < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
}

std::string PyPeer::Address() const
{
    // IPv6 literals are bracketed so the last colon separates the port: "::1" with port 5000 gives
    // "[::1]:5000".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

int PyPeer::Wait(int ms)
{
    // A status already collected is returned again without another wait.
    if (status >= 0) return status;
    int st = 0;
    if (!testsupport::WaitChild(pid, ms, &st)) return -1;
    // A death by signal is recorded as 128 plus the signal number, so SIGTERM (15) gives 143.
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status;
}

bool HaveIPv6Loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 a;
    memset(&a, 0, sizeof(a));
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Binding to ::1 with port 0 succeeds only where the loopback address is configured.
    bool ok = bind(s, (sockaddr*)&a, sizeof(a)) == 0;
    close(s);
    return ok;
}

int RefusedPort(const std::string& host)
{
    bool v6 = host.find(':') != std::string::npos;
    int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    socklen_t l;
    if (v6) {
        sockaddr_in6* a = (sockaddr_in6*)&ss;
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        l = sizeof(*a);
    } else {
        sockaddr_in* a = (sockaddr_in*)&ss;
        a->sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &a->sin_addr);
        l = sizeof(*a);
    }
    // Port 0 lets the kernel pick a free port; the socket is closed without listening, so nothing
    // accepts there.
    bind(s, (sockaddr*)&ss, l);
    getsockname(s, (sockaddr*)&ss, &l);
    int port = ntohs(v6 ? ((sockaddr_in6*)&ss)->sin6_port : ((sockaddr_in*)&ss)->sin_port);
    close(s);
    return port;
}

// name is the text before the first '=': "net.maxwait=5" gives "net.maxwait"; without '=' it is
// the whole item.
TunableGuard::TunableGuard(const std::string& item) : name(item.substr(0, item.find('=')))
{
    p4tunable.Set(item.c_str());
}

TunableGuard::~TunableGuard()
{
    // The tunable goes back to unset, not to any value it held before the guard.
    p4tunable.Unset(name.c_str());
}

TraceCapture::TraceCapture(int netLevel) : config(new P4DebugConfig), oldLevel(p4debug.GetLevel(DT_NET))
{
    // The hook is passed this object as ctx, which Hook casts back to append each trace line to
    // text.
    config->SetOutputHook(this, &TraceCapture::Hook);
    config->Install();
    p4debug.SetLevel(DT_NET, netLevel);
}

TraceCapture::~TraceCapture()
{
    p4debug.SetLevel(DT_NET, oldLevel);
    delete config;
}

void TraceCapture::Hook(void* ctx, const StrPtr* s)
{
    static_cast<TraceCapture*>(ctx)->text.append(s->Text(), s->Length());
}

std::string Text(const Error& e)
{
    StrBuf b;
    e.Fmt(b, 0);
    return std::string(b.Text(), b.Length());
}

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace nettest
