// The TCP transport against real peers on loopback: both families, waits
// bounded by net.maxwait and by break callbacks, peers that close, peers
// that stay silent, and the closing step.

#include "p4/net/nettcptransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netbuffer.h"
#include "p4/net/netendpoint.h"
#include "p4/net/netutils.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "peer_util.h"
#include "testsupport/tempdir.h"

namespace {

using nettest::NowMs;
using nettest::PyPeer;
using nettest::Text;
using nettest::TunableGuard;

std::string S(const StrPtr* s) { return s ? std::string(s->Text(), s->Length()) : "<null>"; }

// A connected transport to addr, or null (with the reason in the test log).
std::unique_ptr<NetTcpTransport> Dial(const std::string& addr)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(addr.c_str(), &e));
    NetTransport* t = ep->Connect(&e);
    EXPECT_NE(t, nullptr) << Text(e);
    return std::unique_ptr<NetTcpTransport>(static_cast<NetTcpTransport*>(t));
}

// Waits until n bytes are queued on fd (a peer that never sends them has
// failed the test already).
bool Queued(int fd, int n)
{
    for (long long end = NowMs() + testsupport::kFailureWaitMs; NowMs() < end; usleep(5000)) {
        int q = 0;
        if (ioctl(fd, FIONREAD, &q) == 0 && q >= n) return true;
    }
    return false;
}

class StopAfter : public KeepAlive {
  public:
    explicit StopAfter(int n) : left(n) {}
    int IsAlive() override { return left-- > 0; }
    int left;
};

TEST(NetTcpTransport, EchoesOverBothFamilies)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        if (std::string(host) == "::1" && !nettest::HaveIPv6Loopback()) continue;
        PyPeer peer("echo", host);
        ASSERT_TRUE(peer.Ok());
        auto t = Dial(peer.Address());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->IsSockIPv6(), std::string(host) == "::1");
        EXPECT_EQ(S(t->GetPeerAddress(NetUtils::RAF_PORT)), peer.Address());
        std::string me = S(t->GetAddress(NetUtils::RAF_PORT));
        EXPECT_EQ(me.substr(me.rfind(':') + 1), std::to_string(t->GetPortNum()));
        EXPECT_FALSE(t->IsAccepted());
        EXPECT_TRUE(t->HasAddress());
        EXPECT_GT(t->GetSendBuffering(), 0);
        EXPECT_GT(t->GetRecvBuffering(), 0);
        EXPECT_EQ(t->IsAlive(), 1);

        NetBuffer b(t.release());
        std::string msg(300000, 'q');
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = (char)(i * 7);
        Error e;
        TunableGuard bound("net.maxwait=10");
        b.Send(msg.data(), (int)msg.size(), &e, &e);
        std::string got(msg.size(), '\0');
        ASSERT_EQ(b.Receive(&got[0], (int)got.size(), &e, &e), (int)got.size()) << Text(e);
        EXPECT_TRUE(got == msg);

        StrBuf info;
        EXPECT_EQ(b.GetInfo(&info), 1);
        EXPECT_EQ(std::string(info.Text()).compare(0, 12, "retransmits "), 0) << info.Text();
        EXPECT_NE(std::string(info.Text()).find("\nrto "), std::string::npos);
        // End on a write: an echo peer waits for us to close first.
        b.Send("!", 1, &e, &e);
        b.Flush(&e);
    }
}

TEST(NetTcpTransport, KeepAlivesFollowTheTunables)
{
    struct {
        const char* tunables;
        int on, count, idle, interval;  // 0: the system's value, unchecked
    } cases[] = {
        {"", 1, 0, 0, 0},
        {"net.keepalive.disable=1", 0, 0, 0, 0},
        {"net.keepalive.count=4,net.keepalive.idle=30,net.keepalive.interval=7", 1, 4, 30, 7},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.tunables);
        PyPeer peer("silent");
        ASSERT_TRUE(peer.Ok());
        p4tunable.Set(c.tunables);
        auto t = Dial(peer.Address());
        p4tunable.UnsetAll();
        ASSERT_TRUE(t);
        auto get = [&](int level, int name) {
            int v = -1;
            socklen_t l = sizeof(v);
            getsockopt(t->GetFd(), level, name, &v, &l);
            return v;
        };
        EXPECT_EQ(get(SOL_SOCKET, SO_KEEPALIVE), c.on);
        if (c.count) {
            EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPCNT), c.count);
            EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPIDLE), c.idle);
            EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPINTVL), c.interval);
        }
    }
}

TEST(NetTcpTransport, APeerThatClosesEndsTheStreamWithoutError)
{
    PyPeer peer("sendclose", "127.0.0.1", {"--payload", "hello"});
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    TunableGuard bound("net.maxwait=5");
    Error e;
    char buf[16];
    std::string got;
    while (got.size() < 5) {
        int n = t->Receive(buf, sizeof(buf), &e);
        ASSERT_GT(n, 0) << Text(e);
        got.append(buf, n);
    }
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &e), 0);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(t->IsAlive(), 0);

    // The peer has closed its end, so closing does not linger.
    long long t0 = NowMs();
    t->Close();
    EXPECT_LT(NowMs() - t0, 500);
    EXPECT_EQ(t->GetFd(), -1);
    // Nothing works on a closed transport, and nothing waits.
    NetIoPtrs io;
    io.recvPtr = buf;
    io.recvEnd = buf + sizeof(buf);
    EXPECT_EQ(t->SendOrReceive(io, &e, &e), 0);
    EXPECT_EQ(t->GetSendBuffering(), 3072);
    EXPECT_EQ(t->GetRecvBuffering(), 3072);
    EXPECT_EQ(S(t->GetPeerAddress(NetUtils::RAF_PORT)), "unknown");
}

TEST(NetTcpTransport, MaxWaitEndsASilentReceive)
{
    PyPeer peer("silent");
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    TunableGuard bound("net.maxwait=1");
    Error e;
    char buf[8];
    long long t0 = NowMs();
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &e), -1);
    long long took = NowMs() - t0;
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(Text(e), "TCP receive exceeded maximum configured duration of 1 seconds.");
    EXPECT_TRUE(e.CheckId(MsgRpc::MaxWait));
}

// Without a net.maxwait of the user's, the application's default bound
// ends a wait on a silent partner; a bound the user set wins, 0 included;
// a partner that keeps sending outlasts the bound many times over.
TEST(NetTcpTransport, DefaultBoundEndsOnlySilence)
{
    struct DefaultBound {
        DefaultBound() { NetTransport::SetDefaultMaxWait(1); }
        ~DefaultBound() { NetTransport::SetDefaultMaxWait(0); }
    } bound;
    EXPECT_EQ(NetTransport::MaxWait(), 1);

    struct {
        const char* user;  // the user's setting, if any
        const char* want;
    } cases[] = {{nullptr, "TCP receive exceeded maximum configured duration of 1 seconds."},
                 {"net.maxwait=2", "TCP receive exceeded maximum configured duration of 2 seconds."},
                 // No limit: only the break callback (about 3 s) ends it.
                 {"net.maxwait=0", "TCP receive interrupted by client."}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.user ? c.user : "default");
        std::unique_ptr<TunableGuard> g(c.user ? new TunableGuard(c.user) : nullptr);
        PyPeer peer("silent");
        ASSERT_TRUE(peer.Ok());
        auto t = Dial(peer.Address());
        ASSERT_TRUE(t);
        StopAfter stop(6);
        t->SetBreak(&stop);
        Error e;
        char buf[8];
        EXPECT_EQ(t->Receive(buf, sizeof(buf), &e), -1);
        EXPECT_EQ(Text(e), c.want);
    }

    PyPeer peer("trickle", "127.0.0.1", {"--payload", "0123456789"});
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    Error e;
    char buf[16];
    std::string got;
    for (int n; (n = t->Receive(buf, sizeof(buf), &e)) > 0;) got.append(buf, n);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(got, "0123456789");
}

TEST(NetTcpTransport, BreakCallbackEndsAWaitWithinHalfASecond)
{
    PyPeer peer("silent");
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    TunableGuard bound("net.maxwait=5");  // a fault must not hang the test
    StopAfter stop(0);
    t->SetBreak(&stop);
    Error e;
    char buf[8];
    long long t0 = NowMs();
    EXPECT_EQ(t->Receive(buf, sizeof(buf), &e), -1);
    EXPECT_LT(NowMs() - t0, 1000);
    EXPECT_EQ(Text(e), "TCP receive interrupted by client.");
}

TEST(NetTcpTransport, ReadsOnAfterAReceiveErrorOnlyWhileBytesAreQueued)
{
    PyPeer peer("sendhold", "127.0.0.1", {"--payload", "0123456789"});
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    ASSERT_TRUE(Queued(t->GetFd(), 10));
    TunableGuard bound("net.maxwait=2");  // a fault must not hang the test

    Error se, re;
    re.Set(MsgRpc::TcpRecv);
    char buf[32];
    NetIoPtrs io;
    io.recvPtr = buf;
    io.recvEnd = buf + sizeof(buf);
    EXPECT_EQ(t->SendOrReceive(io, &se, &re), 1);
    EXPECT_EQ(std::string(buf, io.recvPtr), "0123456789");

    long long t0 = NowMs();
    EXPECT_EQ(t->SendOrReceive(io, &se, &re), 0);
    EXPECT_LT(NowMs() - t0, 200);
}

TEST(NetTcpTransport, WritesFirstWhenBothDirectionsAreReady)
{
    PyPeer peer("echo");
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    TunableGuard bound("net.maxwait=2");
    Error se, re;
    t->Send("x", 1, &se);
    ASSERT_TRUE(Queued(t->GetFd(), 1));

    const char* out = "ping";
    char buf[16];
    NetIoPtrs io;
    io.sendPtr = out;
    io.sendEnd = out + 4;
    io.recvPtr = buf;
    io.recvEnd = buf + sizeof(buf);
    EXPECT_EQ(t->SendOrReceive(io, &se, &re), 1);
    EXPECT_EQ(io.sendPtr, io.sendEnd);
    EXPECT_EQ(io.recvPtr, buf);  // the read waits for the next call
    EXPECT_EQ(t->SendOrReceive(io, &se, &re), 1);
    EXPECT_GT(io.recvPtr, buf);
    EXPECT_EQ(buf[0], 'x');
}

TEST(NetTcpTransport, CloseWaitsForThePeerButNotForever)
{
    // After a read the transport lets the peer close first; a peer that
    // never does is given net.maxwait, or a few seconds without it.
    struct {
        const char* maxwait;
        long long atLeast, below;
    } cases[] = {{"net.maxwait=1", 950, 2000},
                 {nullptr, NetTcpTransport::DefaultCloseWaitMs - 50,
                  NetTcpTransport::DefaultCloseWaitMs + 1500}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.maxwait ? c.maxwait : "default");
        PyPeer peer("sendhold", "127.0.0.1", {"--payload", "hi"});
        ASSERT_TRUE(peer.Ok());
        auto t = Dial(peer.Address());
        ASSERT_TRUE(t);
        std::unique_ptr<TunableGuard> g(c.maxwait ? new TunableGuard(c.maxwait) : nullptr);
        Error e;
        char buf[4];
        ASSERT_TRUE(Queued(t->GetFd(), 2));
        ASSERT_EQ(t->Receive(buf, 2, &e), 2);
        long long t0 = NowMs();
        t->Close();
        long long took = NowMs() - t0;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }

    // After a send there is nothing to wait for.
    PyPeer peer("silent");
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    Error e;
    t->Send("bye", 3, &e);
    long long t0 = NowMs();
    t->Close();
    EXPECT_LT(NowMs() - t0, 300);
}

// A peer that has shut down its sending side and reads nothing: our
// output backs up while its end of stream is readable.  That end of
// stream must surface as a send failure, not as a quiet return that
// leaves the bytes unsent.
TEST(NetTcpTransport, PeerEndOfStreamWhileSendingIsASendError)
{
    PyPeer peer("halfclose");
    ASSERT_TRUE(peer.Ok());
    auto t = Dial(peer.Address());
    ASSERT_TRUE(t);
    TunableGuard bound("net.maxwait=5");
    NetBuffer b(t.release());
    std::string chunk(1 << 20, 'z');
    Error re, se;
    for (int i = 0; i < 64 && !se.Test() && !re.Test(); ++i)
        b.Send(chunk.data(), (int)chunk.size(), &re, &se);
    EXPECT_FALSE(re.Test()) << Text(re);
    ASSERT_TRUE(se.Test());
    EXPECT_EQ(Text(se), "TCP send failed.\nPartner exited unexpectedly.");
}

// Broken-pipe signals are ignored from the first connect on; a peer that
// closes while we write cannot end the process, whichever way the bytes
// are written.
TEST(NetTcpTransport, APeerClosingMidSendCannotKillTheProcess)
{
    PyPeer peer("close");
    ASSERT_TRUE(peer.Ok());
    std::string addr = peer.Address();
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            Error e;
            NetEndPoint* ep = NetEndPoint::Create(addr.c_str(), &e);
            NetTransport* t = ep->Connect(&e);
            if (!t) _exit(10);
            struct sigaction sa;
            sigaction(SIGPIPE, nullptr, &sa);
            if (sa.sa_handler != SIG_IGN) _exit(11);
            for (long long end = NowMs() + 3000; t->IsAlive() && NowMs() < end;) usleep(5000);
            std::string chunk(1 << 16, 'p');
            for (int i = 0; i < 100 && !e.Test(); ++i) t->Send(chunk.data(), (int)chunk.size(), &e);
            if (!e.Test()) _exit(12);
            // A writer that does not ask for the signal to be held back.
            for (int i = 0; i < 10; ++i)
                if (write(t->GetFd(), chunk.data(), chunk.size()) < 0) break;
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetTcpTransport, WaitsWorkOnDescriptorsAbove1024)
{
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 1200) {
        rl.rlim_cur = rl.rlim_max < 1200 ? rl.rlim_max : 1200;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low";

    PyPeer peer("echo");
    ASSERT_TRUE(peer.Ok());
    std::vector<int> filler;
    int fd;
    while ((fd = open("/dev/null", O_RDONLY)) >= 0 && fd < 1100) filler.push_back(fd);
    if (fd >= 0) filler.push_back(fd);

    auto t = Dial(peer.Address());
    for (int f : filler) close(f);
    ASSERT_TRUE(t);
    EXPECT_GT(t->GetFd(), 1024);

    // Half-second ticks (net.maxwait) and unbounded waits both.
    for (const char* wait : {"net.maxwait=3", "net.maxwait=0"}) {
        TunableGuard g(wait);
        Error e;
        t->Send("above", 5, &e);
        char buf[8];
        std::string got;
        while (got.size() < 5 && !e.Test()) {
            int n = t->Receive(buf, sizeof(buf), &e);
            if (n <= 0) break;
            got.append(buf, n);
        }
        EXPECT_EQ(got, "above") << Text(e);
    }
    EXPECT_EQ(t->IsAlive(), 1);
    Error e;
    t->Send("!", 1, &e);  // end on a write: the echo peer waits for us
}

}  // namespace
