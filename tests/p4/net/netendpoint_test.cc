// Endpoints: the factory, resolution and the order of address families
// (seen through the net trace), connect failures, the serving side, and
// Unix-domain sockets.

#include "p4/net/nettcpendpoint.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netsslendpoint.h"
#include "p4/net/netstdendpoint.h"
#include "p4/net/nettcptransport.h"
#include "p4/net/netutils.h"
#include "p4/support/error.h"
#include "peer_util.h"
#include "testsupport/tempdir.h"

namespace {

using nettest::NowMs;
using nettest::PyPeer;
using nettest::Text;
using nettest::TraceCapture;
using nettest::TunableGuard;

// Exercises the endpoint factory and the TCP endpoint with real sockets. Create picks a TCP, TLS
// or stdio endpoint from the port text. Connect resolves the host and tries each address family in
// turn, and the serving side listens, accepts and checks what a client sends first. The order of
// resolution is read back from the net trace captured around Connect and counted with Count, while
// Resolve asks the system resolver directly so the expected number of attempts matches this
// machine. IPv6 cases are skipped on machines without an IPv6 loopback, and the Served fixture
// owns one listening endpoint per test.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

// Counts overlapping hits as well, since each search restarts one character past the last hit:
// Count("aaa", "aa") is 2, and an empty hay gives 0.
int Count(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

TEST(NetEndPoint, FactoryPicksTheKindByPrefix)
{
    // Bare ports, host:port and every tcp prefix give a TCP endpoint that keeps the port text
    // exactly as given and is not single-use.
    for (const char* tcp : {"1666", "host:1666", "tcp:host:1666", "tcp6:[::1]:1666", "tcp46:h:1"}) {
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(tcp, &e));
        EXPECT_FALSE(e.Test()) << tcp;
        EXPECT_NE(dynamic_cast<NetTcpEndPoint*>(ep.get()), nullptr) << tcp;
        EXPECT_EQ(dynamic_cast<NetSslEndPoint*>(ep.get()), nullptr) << tcp;
        EXPECT_EQ(S(ep->GetPortParser().String()), tcp);
        EXPECT_EQ(ep->IsSingle(), 0);
    }
    for (const char* ssl : {"ssl:host:1666", "ssl4:h:1", "ssl6:[::1]:1", "ssl46:h:1", "ssl64:[::1]:1666"}) {
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(ssl, &e));
        EXPECT_FALSE(e.Test()) << ssl;
        EXPECT_NE(dynamic_cast<NetSslEndPoint*>(ep.get()), nullptr) << ssl;
        EXPECT_EQ(ep->IsSingle(), 0);
        // Nothing of the serving side on a connecting endpoint.
        StrBuf fp, exp;
        ep->GetMyFingerprint(fp);
        ep->GetExpiration(exp);
        EXPECT_EQ(fp.Length() + exp.Length(), 0u);
    }
    // Command prefixes give a stdio endpoint that is single-use and has no host at all, so the
    // printable host is empty.
    for (const char* cmd : {"rsh:testserver --stdio", "jsh:testserver --stdio"}) {
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(cmd, &e));
        EXPECT_FALSE(e.Test()) << cmd;
        EXPECT_NE(dynamic_cast<NetStdioEndPoint*>(ep.get()), nullptr) << cmd;
        EXPECT_EQ(ep->IsSingle(), 1);
        EXPECT_EQ(ep->GetHost(), nullptr);
        EXPECT_EQ(S(ep->GetPrintableHost()), "");
    }
}

TEST(NetTcpEndPoint, PrintableHosts)
{
    struct {
        const char* port;
        const char* host;
        const char* printable;
    } cases[] = {{"[::1]:1666", "::1", "[::1]"},
                 {"host:1666", "host", "host"},
                 {"10.0.0.1:1", "10.0.0.1", "10.0.0.1"},
                 {"[fe80::1%eth0]:1", "fe80::1%eth0", "[fe80::1%eth0]"}};
    // IPv6 literals, zone suffix included, come back bracketed; names and IPv4 addresses come back
    // as written.
    for (auto& c : cases) {
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.port, &e));
        EXPECT_EQ(S(*ep->GetHost()), c.host);
        EXPECT_EQ(S(ep->GetPrintableHost()), c.printable);
    }
}

TEST(NetTcpEndPoint, ConnectFailuresSayWhy)
{
    // Refusing ports are found at run time, one per loopback family, so the expected messages
    // carry the real numbers.
    int v4 = nettest::RefusedPort("127.0.0.1");
    int v6 = nettest::RefusedPort("::1");
    std::string p4 = std::to_string(v4), p6 = std::to_string(v6);
    struct {
        std::string port;
        std::string text;
    } cases[] = {
        {"127.0.0.1:" + p4, "TCP connect to 127.0.0.1:" + p4 + " failed.\nconnect: 127.0.0.1:" + p4 +
                                ": Connection refused"},
        {"[::1]:" + p6, "TCP connect to [::1]:" + p6 + " failed.\nconnect (IPv6): [::1]:" + p6 +
                            ": Connection refused"},
        {"localhost:70000",
         "TCP connect to localhost:70000 failed.\nTCP port number 70000 is out of range."},
        {"localhost:-1", "TCP connect to localhost:-1 failed.\nTCP port number -1 is out of range."},
        {"", "TCP connect to  failed.\n"
             "This network address '' does not include a port name or number."},
        // IPv4 only, and the name has no IPv4 address: nothing is tried.
        {"tcp4:[::1]:" + p6, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.port);
        // An IPv6 case is skipped, not failed, on a machine without an IPv6 loopback.
        if (c.port.find("::1") != std::string::npos && !nettest::HaveIPv6Loopback()) continue;
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.port.c_str(), &e));
        // Connect returns null on every case here; an empty expected text checks only that some
        // error is set.
        EXPECT_EQ(ep->Connect(&e), nullptr);
        EXPECT_TRUE(e.Test());
        if (!c.text.empty()) {
            EXPECT_EQ(Text(e), c.text);
        }
    }
}

// What this machine's resolver answers for a name: whether any IPv6
// address comes back, and the family of the first answer.
struct Answers {
    // True when any answer is IPv6, not only the first.
    bool v6 = false;
    // Family of the first answer; stays 0 when the lookup fails.
    int first = 0;
};

// Asks for stream sockets for service "1" with the given flags. On a failed lookup it returns the
// defaults (no IPv6, family 0), which callers read as a single attempt.
Answers Resolve(const char* host, int flags)
{
    addrinfo hints, *res = nullptr;
    memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    Answers a;
    if (getaddrinfo(host, "1", &hints, &res) != 0) return a;
    a.first = res->ai_family;
    for (addrinfo* p = res; p; p = p->ai_next) a.v6 |= p->ai_family == AF_INET6;
    freeaddrinfo(res);
    return a;
}

// The resolver hints and the attempts per family, read from the trace.
// Where localhost also has an IPv6 address (and nothing listens there),
// an IPv6 attempt is refused before IPv4 connects.
TEST(NetTcpEndPoint, ResolvesWithTheHintsThePortAsksFor)
{
    bool haveV6 = nettest::HaveIPv6Loopback();
    PyPeer v4("silent", "127.0.0.1");
    // Without an IPv6 loopback this peer also runs on IPv4 so the ASSERT holds; the ::1 cases that
    // would use it are skipped below.
    PyPeer v6("silent", haveV6 ? "::1" : "127.0.0.1");
    ASSERT_TRUE(v4.Ok() && v6.Ok());
    std::string p4 = std::to_string(v4.Port()), p6 = std::to_string(v6.Port());
    int v6First = Resolve("localhost", AI_ALL).v6 ? 2 : 1;
    // With net.rfc3484 the resolver's own order is followed, so an extra refused attempt happens
    // only when AI_ADDRCONFIG puts an IPv6 answer first.
    int rfcTries = Resolve("localhost", AI_ALL | AI_ADDRCONFIG).first == AF_INET6 ? 2 : 1;

    struct {
        std::string port;
        const char* rfc;
        std::string hints;
        int tries;
        const char* connectedFamily;
    } cases[] = {
        // Unqualified: IPv4 only, one attempt.
        {"localhost:" + p4, nullptr, "(port=[localhost]:" + p4 + ", family=2, flags=0x30)", 1, "2"},
        // Both families, IPv4 first; localhost has no IPv6 address here.
        {"tcp46:localhost:" + p4, nullptr, "(port=[localhost]:" + p4 + ", family=0, flags=0x10)", 1, "2"},
        // IPv6 first: there is none, so IPv4 follows.
        {"tcp64:localhost:" + p4, nullptr, "(port=[localhost]:" + p4 + ", family=0, flags=0x10)", v6First,
         "2"},
        // A numeric IPv6 host narrows to tcp6.
        {"[::1]:" + p6, nullptr, "(port=[::1]:" + p6 + ", family=10, flags=0x10)", 1, "10"},
        // IPv4 first finds no IPv4 address; IPv6 follows.
        {"tcp46:[::1]:" + p6, nullptr, "(port=[::1]:" + p6 + ", family=0, flags=0x10)", 1, "10"},
        // net.rfc3484: any family, the resolver's order.
        {"localhost:" + p4, "net.rfc3484=1", "(port=[localhost]:" + p4 + ", family=0, flags=0x30)",
         rfcTries, "2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.port + (c.rfc ? " rfc3484" : ""));
        if (c.port.find("::1") != std::string::npos && !haveV6) continue;
        // The tunable is set for this case only; a null guard changes nothing.
        std::unique_ptr<TunableGuard> g(c.rfc ? new TunableGuard(c.rfc) : nullptr);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.port.c_str(), &e));
        std::string trace;
        std::unique_ptr<NetTransport> t;
        {
            // The capture spans only Connect, so the trace holds just this case's lookup and
            // attempts.
            TraceCapture cap(1);
            t.reset(ep->Connect(&e));
            trace = cap.Text();
        }
        ASSERT_TRUE(t) << Text(e) << "\n" << trace;
        EXPECT_FALSE(e.Test());
        EXPECT_NE(trace.find("NetTcpEndPoint::GetAddrInfo" + c.hints), std::string::npos) << trace;
        // Each address tried writes one "try socket(" line, so the count equals the attempts,
        // refused ones included; the next check names the family that connected.
        EXPECT_EQ(Count(trace, "NetTcpEndPoint try socket("), c.tries) << trace;
        EXPECT_NE(trace.find("try socket(" + std::string(c.connectedFamily) + ", "), std::string::npos)
            << trace;
        EXPECT_NE(trace.find("<- NetTcpEndpoint connect on "), std::string::npos) << trace;
        EXPECT_NE(trace.find("<- NetTcpTransport "), std::string::npos) << trace;
    }
}

TEST(NetTcpEndPoint, ASuccessfulConnectClearsEarlierErrors)
{
    // tcp64: IPv6 first finds nothing (or is refused), IPv4 connects.
    PyPeer v4("silent", "127.0.0.1");
    ASSERT_TRUE(v4.Ok());
    std::string port = "tcp64:localhost:" + std::to_string(v4.Port());
    Error e;
    e.Set(MsgRpc::TcpRecv);  // an earlier failure is dropped too
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(port.c_str(), &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t) << Text(e);
    EXPECT_FALSE(e.Test());
    // Checking the severity as well as Test() shows that neither the refusal nor the pre-set
    // failure is left behind.
    EXPECT_EQ(e.GetSeverity(), E_EMPTY);
}

// Listening, accepting and the serving side's checks, with our own
// connecting side as the partner.
class Served : public ::testing::Test {
  protected:
    // Port 0 lets the kernel choose a free port; the address read back with its port is what
    // clients connect to. A failed Listen stops the test before its body runs.
    void SetUp() override
    {
        Error e;
        server.reset(new NetTcpEndPoint(&e));
        server->SetPortParser(NetPortParser("127.0.0.1:0"));
        server->Listen(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        ASSERT_GE(server->GetFd(), 0);
        address = S(*server->GetListenAddress(NetUtils::RAF_PORT));
    }

    // Connects a client and accepts it.
    void Pair(std::unique_ptr<NetTransport>& client, std::unique_ptr<NetTransport>& accepted)
    {
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), &e));
        client.reset(ep->Connect(&e));
        ASSERT_TRUE(client) << Text(e);
        // A keep-alive that always answers alive lets Accept wait for the client without being cut
        // short.
        Forever keep;
        accepted.reset(server->Accept(&keep, &e));
        ASSERT_TRUE(accepted) << Text(e);
    }

    struct Forever : KeepAlive {
        int IsAlive() override { return 1; }
    };

    // Owned by the fixture, so each test gets a fresh listening endpoint that is destroyed when
    // the test ends.
    std::unique_ptr<NetTcpEndPoint> server;
    std::string address;
};

TEST_F(Served, AcceptsAndTalks)
{
    // The port is kernel-chosen, so only the host part of the address is fixed.
    EXPECT_EQ(address.compare(0, 10, "127.0.0.1:"), 0) << address;
    EXPECT_TRUE(server->IsAccepted());
    std::unique_ptr<NetTransport> client, accepted;
    Pair(client, accepted);
    EXPECT_TRUE(accepted->IsAccepted());
    EXPECT_FALSE(client->IsAccepted());
    // The accepted side's peer address is the client's own local address, port included.
    EXPECT_EQ(S(*accepted->GetPeerAddress(NetUtils::RAF_PORT)),
              S(*client->GetAddress(NetUtils::RAF_PORT)));
    // An accepted transport carries the listening endpoint's port text.
    EXPECT_EQ(static_cast<NetTcpTransport*>(accepted.get())->GetPortParser().String(),
              server->GetPortParser().String());
    // Both sides send small markers at once rather than behind Nagle's wait.
    for (NetTransport* t : {client.get(), accepted.get()}) {
        int v = 0;
        socklen_t l = sizeof(v);
        ASSERT_EQ(getsockopt(t->GetFd(), IPPROTO_TCP, TCP_NODELAY, &v, &l), 0);
        EXPECT_NE(v, 0) << (t == client.get() ? "connecting side" : "accepting side");
    }

    // Bounds the Receive below so a lost send fails within seconds instead of hanging; a result of
    // n <= 0 shows as an empty string.
    TunableGuard bound("net.maxwait=3");
    Error e;
    client->Send("hello", 5, &e);
    char buf[8];
    int n = accepted->Receive(buf, sizeof(buf), &e);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "hello") << Text(e);

    client.reset();  // the accepted side then closes without waiting
    server->Unlisten();
    EXPECT_EQ(server->GetFd(), -1);
    EXPECT_EQ(S(*server->GetListenAddress(NetUtils::RAF_PORT)), "unknown");
}

TEST_F(Served, ClientMismatchSpotsATlsClientOnAPlainPort)
{
    // Three bytes the check reads as a TLS start, three plain bytes, and two bytes, which are too
    // few to decide and so end as a timeout.
    struct {
        std::string first;
        PeekResults peek;
    } cases[] = {{std::string("\x16\x03\x01", 3), PeekSSL},
                 {"abc", PeekCleartext},
                 {"ab", PeekTimeout}};
    for (auto& c : cases) {
        std::unique_ptr<NetTransport> client, accepted;
        Pair(client, accepted);
        Error e;
        client->Send(c.first.data(), (int)c.first.size(), &e);
        // Waits up to two seconds until the accepted socket holds every sent byte, peeking without
        // consuming them, so the check below sees the whole first message rather than racing the
        // network.
        for (long long end = NowMs() + 2000; NowMs() < end; usleep(5000)) {
            char b[4];
            if (recv(accepted->GetFd(), b, sizeof(b), MSG_PEEK) == (ssize_t)c.first.size()) break;
        }
        EXPECT_EQ(accepted->CheckForHandshake(accepted->GetFd()), c.peek);
        // Only a TLS client on this plain port makes ClientMismatch set an error and close the
        // descriptor; otherwise the connection stays open with no error.
        accepted->ClientMismatch(&e);
        if (c.peek == PeekSSL) {
            EXPECT_EQ(Text(e).substr(0, 57), "Failed client SSL connection setup, server not using SSL.");
            EXPECT_EQ(accepted->GetFd(), -1);
        } else {
            EXPECT_FALSE(e.Test());
            EXPECT_GE(accepted->GetFd(), 0);
        }
    }
}

TEST_F(Served, AcceptStopsWhenTheBreakCallbackSaysSo)
{
    struct Never : KeepAlive {
        int IsAlive() override { return 0; }
    } never;
    Error e;
    // Never answers alive, so Accept gives up with no client connecting and reports an
    // interruption.
    EXPECT_EQ(server->Accept(&never, &e), nullptr);
    EXPECT_EQ(Text(e), "TCP receive interrupted by client.");
}

TEST(NetTcpEndPoint, ListenCheckBindsAndLetsGo)
{
    Error e;
    NetTcpEndPoint ok(&e);
    ok.SetPortParser(NetPortParser("127.0.0.1:0"));
    // ListenCheck binds to test the address and then lets go, leaving no descriptor open.
    ok.ListenCheck(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(ok.GetFd(), -1);

    // An address this machine does not have.
    NetTcpEndPoint foreign(&e);
    foreign.SetPortParser(NetPortParser("192.0.2.1:0"));
    foreign.ListenCheck(&e);
    // ListenCheck reports the bind failure alone, while Listen puts the same failure under a "TCP
    // listen on" heading.
    EXPECT_EQ(Text(e).substr(0, 19), "bind: 192.0.2.1:0: ") << Text(e);
    Error e2;
    foreign.Listen(&e2);
    EXPECT_EQ(Text(e2).substr(0, 36), "TCP listen on 192.0.2.1:0 failed.\nbi") << Text(e2);
}

TEST(NetTcpEndPoint, ListensOnIPv6Only)
{
    if (!nettest::HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    Error e;
    NetTcpEndPoint ep(&e);
    ep.SetPortParser(NetPortParser("[::1]:0"));
    std::string trace;
    {
        TraceCapture cap(1);
        ep.Listen(&e);
        trace = cap.Text();
    }
    ASSERT_FALSE(e.Test()) << Text(e);
    // The trace shows IPV6_V6ONLY set to 1 and the bound address; getsockopt then confirms the
    // option on the live socket.
    EXPECT_NE(trace.find("-> NetTcpEndPoint setsockopt(IPV6_V6ONLY, 1)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("-> NetTcpEndPoint [::1]:"), std::string::npos) << trace;
    int v6only = 0;
    socklen_t l = sizeof(v6only);
    getsockopt(ep.GetFd(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &l);
    EXPECT_EQ(v6only, 1);
}

TEST(NetTcpEndPoint, RaisesSmallSocketBuffers)
{
    PyPeer peer("silent");
    ASSERT_TRUE(peer.Ok());
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(peer.Address().c_str(), &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t);
    // A fresh, unconnected socket gives the system's default receive buffer size; the connected
    // transport's buffer must be larger.
    int plain = socket(AF_INET, SOCK_STREAM, 0);
    int size = 0, fresh = 0;
    socklen_t l = sizeof(size);
    getsockopt(t->GetFd(), SOL_SOCKET, SO_RCVBUF, &size, &l);
    getsockopt(plain, SOL_SOCKET, SO_RCVBUF, &fresh, &l);
    close(plain);
    EXPECT_GT(size, fresh);
}

TEST(NetTcpEndPoint, OpensUnixDomainSockets)
{
    testsupport::TempDir dir;
    std::string path = dir / "sock";
    // A real listening Unix socket in a temporary directory gives OpenUnixSocket something to
    // connect to. strncpy copies at most one byte less than sun_path, so the final byte stays
    // zero.
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sun;
    memset(&sun, 0, sizeof(sun));
    sun.sun_family = AF_UNIX;
    strncpy(sun.sun_path, path.c_str(), sizeof(sun.sun_path) - 1);
    ASSERT_EQ(bind(ls, (sockaddr*)&sun, sizeof(sun)), 0);
    listen(ls, 1);

    Error e;
    int fd = NetTcpEndPoint::OpenUnixSocket(StrBuf(path.c_str()), e);
    EXPECT_GE(fd, 0) << Text(e);
    if (fd >= 0) close(fd);
    close(ls);

    struct {
        std::string path;
        const char* text;
    } bad[] = {
        {"", "Fail to setup Unix-domain socket during open with error: invalid filename."},
        {std::string(200, 'x'), "Fail to setup Unix-domain socket during open with error: invalid filename."},
    };
    // An empty path and a 200-character path, longer than sun_path holds, both fail with the same
    // message.
    for (int i = 0; i < 2; ++i) {
        Error e2;
        EXPECT_EQ(NetTcpEndPoint::OpenUnixSocket(StrBuf(bad[i].path.c_str()), e2), -1);
        EXPECT_EQ(Text(e2), bad[i].text);
    }
    // Errors other than "refused" and "no such file" are not retried.
    std::string file = dir.Write("plain", "x") + "/sock";
    Error e3;
    // Using a regular file as a directory makes connect fail with "Not a directory"; the under-500
    // ms check shows this failure is reported at once.
    long long t0 = NowMs();
    EXPECT_EQ(NetTcpEndPoint::OpenUnixSocket(StrBuf(file.c_str()), e3), -1);
    EXPECT_LT(NowMs() - t0, 500);
    EXPECT_EQ(Text(e3), "Fail to setup Unix-domain socket during connect with error: Not a directory.");
}

TEST(NetTcpEndPoint, TellsWhetherAPortNamesThisMachine)
{
    Error e;
    NetTcpEndPoint ep(&e);
    struct {
        const char* port;
        bool local;
    } cases[] = {{"", true},           {"rsh:testserver --stdio", true},   {"1666", true},
                 {"127.0.0.1:1", true}, {"[::1]:1", true},      {"localhost:1", true},
                 {"10.1.2.3:1", false}, {"[2001:db8::1]:1", false}};
    // Empty ports, commands and bare port numbers count as this machine, as do loopback names and
    // addresses; other addresses do not.
    for (auto& c : cases)
        EXPECT_EQ(ep.IsLocalHost(StrRef(c.port), AT_CONNECT), c.local) << c.port;
}

}  // namespace
