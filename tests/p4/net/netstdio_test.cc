// Command-pipe ports: real children ("cat", "sh", a command that cannot
// start, one that never ends) over a socket pair ("rsh") and two pipes
// ("jsh").

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p4/net/netendpoint.h"
#include "p4/net/netstdendpoint.h"
#include "p4/support/error.h"
#include "peer_util.h"

namespace {

using nettest::NowMs;
using nettest::Text;
using nettest::TunableGuard;

struct Pipe {
    std::unique_ptr<NetEndPoint> ep;
    std::unique_ptr<NetStdioTransport> t;
    Error e;
    explicit Pipe(const std::string& port)
    {
        ep.reset(NetEndPoint::Create(port.c_str(), &e));
        t.reset(dynamic_cast<NetStdioTransport*>(ep->Connect(&e)));
    }
    ~Pipe()
    {
        t.reset();
        ep.reset();
    }
    std::string ReceiveAll(size_t want)
    {
        std::string got;
        char buf[65536];
        while (got.size() < want) {
            int n = t->Receive(buf, sizeof(buf), &e);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }
};

class NetStdio : public ::testing::TestWithParam<const char*> {
  protected:
    std::string Port(const std::string& cmd) { return std::string(GetParam()) + ":" + cmd; }
    bool Rsh() const { return std::string(GetParam()) == "rsh"; }
};

TEST_P(NetStdio, BytesGoThroughTheChildAndBack)
{
    Pipe p(Port("cat"));
    ASSERT_TRUE(p.t) << Text(p.e);
    // One socket both ways for "rsh"; the child's input and output for
    // "jsh".
    EXPECT_EQ(p.t->ReadFd() == p.t->WriteFd(), Rsh());
    EXPECT_EQ(p.t->GetSendBuffering(), 2048);
    EXPECT_EQ(p.t->GetRecvBuffering(), 2048);
    EXPECT_FALSE(p.t->HasAddress());
    p.t->Send("hello", 5, &p.e);
    EXPECT_EQ(p.ReceiveAll(5), "hello");
    EXPECT_EQ(p.t->IsAlive(), 1);
    EXPECT_FALSE(p.e.Test()) << Text(p.e);
}

TEST_P(NetStdio, LongWritesAreCompleted)
{
    const size_t size = 4 << 20;
    Pipe p(Port("sh -c \"head -c " + std::to_string(size) + " | wc -c\""));
    ASSERT_TRUE(p.t) << Text(p.e);
    std::string data(size, 'x');
    p.t->Send(data.data(), (int)data.size(), &p.e);
    EXPECT_FALSE(p.e.Test()) << Text(p.e);
    std::string got = p.ReceiveAll(100);
    EXPECT_EQ(got.substr(0, got.find_first_of(" \n")), std::to_string(size));
}

// A child that exits without reading: writing to it is a send error, and
// never a signal that ends this process.
TEST_P(NetStdio, ChildThatExitsBeforeReadingIsASendError)
{
    signal(SIGPIPE, SIG_DFL);
    Pipe p(Port("true"));
    ASSERT_TRUE(p.t) << Text(p.e);
    for (long long end = NowMs() + 5000; p.t->IsAlive() && NowMs() < end;) usleep(10000);
    EXPECT_EQ(p.t->IsAlive(), 0);

    std::string data(1 << 20, 'x');
    p.t->Send(data.data(), (int)data.size(), &p.e);
    std::string text = Text(p.e);
    EXPECT_EQ(text.substr(0, 36), "TCP send failed.\nwrite: socket stdio") << text;
    char buf[16];
    Error e;
    EXPECT_EQ(p.t->Receive(buf, sizeof(buf), &e), 0);
    EXPECT_FALSE(e.Test()) << Text(e);
}

struct NeverAlive : KeepAlive {
    int IsAlive() override { return 0; }
};

// Waiting on a child that says nothing ends with the reason: the break
// callback within half a second, net.maxwait when it is spent.
TEST_P(NetStdio, WaitsForAQuietChildEndWithTheirReason)
{
    NeverAlive stop;
    struct {
        KeepAlive* breakCallback;
        const char* maxwait;
        long long withinMs;
        const char* text;
    } cases[] = {{&stop, "net.maxwait=0", 1500, "TCP receive interrupted by client."},
                 {nullptr, "net.maxwait=1", 3000, "TCP receive exceeded maximum configured duration of 1 seconds."}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        TunableGuard limit(c.maxwait);
        Pipe p(Port("cat"));
        ASSERT_TRUE(p.t);
        p.t->SetBreak(c.breakCallback);
        char buf[16];
        long long t0 = NowMs();
        EXPECT_EQ(p.t->Receive(buf, sizeof(buf), &p.e), 0);
        EXPECT_LT(NowMs() - t0, c.withinMs);
        EXPECT_EQ(Text(p.e), c.text);
    }
}

TEST_P(NetStdio, CommandThatCannotStartGivesNoTransport)
{
    Pipe p(Port("/nonexistent/varnel-server --stdio"));
    EXPECT_FALSE(p.t);
    EXPECT_EQ(Text(p.e), "Execution Failed: /nonexistent/varnel-server --stdio: No such file or directory");
}

// A child that ignores the end of its input is stopped when the endpoint
// goes, within the bound of a TCP close.
TEST_P(NetStdio, ChildThatKeepsRunningIsStoppedAtTheEnd)
{
    TunableGuard limit("net.maxwait=1");
    int pid;
    long long t0;
    {
        Pipe p(Port("sh -c \"trap '' TERM; exec sleep 30\""));
        ASSERT_TRUE(p.t);
        pid = dynamic_cast<NetStdioEndPoint*>(p.ep.get())->ChildPid();
        ASSERT_GT(pid, 0);
        t0 = NowMs();
    }
    EXPECT_LT(NowMs() - t0, 5000);
    EXPECT_NE(kill(pid, 0), 0);  // reaped
}

INSTANTIATE_TEST_SUITE_P(Ports, NetStdio, ::testing::Values("rsh", "jsh"));

}  // namespace
