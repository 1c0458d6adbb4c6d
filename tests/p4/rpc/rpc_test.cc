// The RPC connection against the project's test server over loopback:
// the protocol message, calls and replies, flow control, compression,
// release, and the ways a connection fails.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgsupp.h"
#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpcservice.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "rpctest_util.h"
#include "testsupport/testserver.h"

namespace {

// Compares UniqueCode across every message in the error, so an id matches wherever it sits in the
// chain, not only in the newest message.
bool HasId(const Error& e, const ErrorId& id) {
    for (int i = 0; i < e.GetErrorCount(); ++i)
        if (e.GetId(i)->UniqueCode() == id.UniqueCode()) return true;
    return false;
}

using rpctest::Fmt;

// What the test's own dispatch table saw.
struct Seen {
    // Set by TestData to the received data; TestFuncHandler and PairReply store other text here.
    std::string data;
    // Counts test-data calls handled; PairReply reuses it for the length of the reply's data.
    int handled = 0;
    // Counts the calls that reached the errorHandler row.
    int errors = 0;
    std::string lastError;
    // Each test-nest overwrites this, so it holds the depth of the last one run.
    int depthSeen = 0;
} seen;

// The received variables are copied into the outgoing call and size is added, so the test-ack the
// server sees carries them plus size; with 100000 bytes of data it shows size=100000.
void TestData(Rpc* rpc, Error*) {
    StrPtr* d = rpc->GetVar("data");
    seen.data = d ? std::string(d->Text(), d->Length()) : "<none>";
    seen.handled++;
    rpc->CopyVars();
    rpc->SetVar("size", (int)seen.data.size());
    rpc->Invoke("test-ack");
}

// Touches only the error, which the dispatch loop hands to errorHandler when that row is
// registered.
void TestFail(Rpc*, Error* e) { e->Set(MsgRpc::NoPoss); }

void TestNest(Rpc* rpc, Error*) {
    seen.depthSeen = rpc->GetDispatchDepth();
    // Starts an inner loop with the same dispatcher; a release from the partner then ends this
    // loop and the outer one together.
    rpc->Dispatch(DfComplete, rpc->GetService()->GetDispatcher());
}

void TestErrorHandler(Rpc*, Error* e) {
    seen.errors++;
    // Keeps only the newest error's text.
    seen.lastError = Fmt(*e);
}

// The null row ends the table.
const RpcDispatch testTable[] = {
    {"test-data", TestData},
    {"test-fail", TestFail},
    {"test-nest", TestNest},
    {nullptr, nullptr},
};

void TestFuncHandler(Rpc* rpc, Error*) {
    // Reached for function names that no row lists; func then holds the unknown name.
    seen.data = std::string("caught ") + rpc->GetVar("func")->Text();
}

const RpcDispatch funcHandlerTable[] = {
    {"funcHandler", TestFuncHandler},
    {nullptr, nullptr},
};

const RpcDispatch errorTable[] = {
    {"errorHandler", TestErrorHandler},
    {nullptr, nullptr},
};

class RpcTest : public ::testing::Test {
  protected:
    // Resets the global Seen so counts from one test never carry into the next.
    void SetUp() override { seen = Seen(); }
    // The server goes first: a connection that still waits for the
    // partner to close then sees it close at once.
    void TearDown() override { server.Stop(); }

    // Starts the server with `script` and connects a fresh Rpc to it.
    void Start(const std::string& script, bool withErrorHandler = false) {
        ASSERT_TRUE(server.Start(script));
        Connect(withErrorHandler);
    }

    void Connect(bool withErrorHandler = false) {
        // Each Connect builds a new service and Rpc, replacing the previous pair; the error table
        // is added as a second table after testTable.
        service.reset(new rpctest::OwnedService);
        service->Dispatcher(testTable);
        if (withErrorHandler) service->Dispatcher(errorTable);
        Error e;
        service->SetEndpoint(server.Address().c_str(), &e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        rpc.reset(new Rpc(service.get()));
        rpc->Connect(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
    }

    // Invokes func and runs one dispatch loop until the server's release ends it, so the server's
    // whole scripted sequence for func plays out inside Call.
    void Call(const char* func) {
        rpc->Invoke(func);
        rpc->Dispatch(DfComplete, service->GetDispatcher());
    }

    testsupport::TestServer server;
    std::unique_ptr<rpctest::OwnedService> service;
    std::unique_ptr<Rpc> rpc;
};

TEST_F(RpcTest, ProtocolMessageGoesFirstOnceThenTheCall) {
    // user-x and user-y each get only a release, so each Dispatch returns after one reply.
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [{"release": true}],
                                           "user-y": [{"release": true}]}})"));
    RpcService svc;
    svc.SetProtocol("cmpfile");
    svc.SetProtocol("client", "80");
    // The value splits at the first '=': "abc=1=2" is sent as abc with value "1=2", shown escaped
    // as abc=1%3D2; a bare name like "flag" goes out with an empty value.
    svc.SetProtocolV("abc=1=2");
    svc.SetProtocolV("flag");
    Error e;
    svc.SetEndpoint(server.Address().c_str(), &e);
    Rpc r(&svc);
    r.SetProtocolDynamic("host", StrRef("h1"));
    // A second dynamic value for the same name replaces the first, so only host=h2 appears.
    r.SetProtocolDynamic("host", StrRef("h2"));  // replaces
    r.SetProtocolDynamic("port", StrRef("p"));
    r.Connect(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);

    // An empty name makes a positional argument, which goes out as "=arg0".
    r.SetVar("", "arg0");
    r.SetVar("user", "bob");
    r.Invoke("user-x");
    r.Dispatch(DfComplete, svc.GetDispatcher());
    EXPECT_FALSE(r.re.Test()) << Fmt(r.re);
    // The server's protocol reply, through the built-in handler.
    EXPECT_EQ(r.protocolServer, 41);

    r.Invoke("user-y");
    r.Dispatch(DfComplete, svc.GetDispatcher());
    // ReleaseFinal sends the release2 that ends the expected transcript.
    r.ReleaseFinal();
    r.Disconnect();
    // The transcript is read only after the server has seen the connection close, so it is
    // complete.
    ASSERT_TRUE(server.WaitFor("event close"));

    std::string t = server.Transcript();
    // The protocol message, carrying the buffer sizes, precedes the first call and is sent only
    // once; the server's protocol reply comes before its first release.
    std::regex order(
        "in cmpfile= client=80 abc=1%3D2 flag= host=h2 port=p sndbuf=[0-9]+ rcvbuf=[0-9]+ "
        "func=protocol\n"
        "in =arg0 user=bob func=user-x\n"
        "out xfiles=7 server=3 server2=41 func=protocol\n"
        "out func=release\n"
        "in func=user-y\n"
        "out func=release\n"
        "in func=release2\n");
    EXPECT_TRUE(std::regex_search(t, order)) << t;
    EXPECT_EQ(r.GetSendCount(), 3);  // the protocol message is not counted
}

TEST_F(RpcTest, ExplicitProtocolCallSendsNoAutomaticOne) {
    // The server sends no protocol message of its own here.
    Start(R"({"auto_protocol": false})");
    rpc->SetVar("client", "80");
    rpc->InvokeOne("protocol");
    rpc->InvokeOne("release2");
    rpc->FlushTransport();
    ASSERT_TRUE(server.WaitFor("in func=release2"));
    // The expected text is 58 characters (14 + 27 + 17), so nothing may come between the connect
    // event and these two calls.
    EXPECT_EQ(server.Transcript().substr(0, 58),
              "event connect\nin client=80 func=protocol\nin func=release2\n");
}

TEST_F(RpcTest, ServerFlush1IsAnsweredWithItsCounts) {
    Start(R"({"calls": {"user-x": [
        {"send": "flush1", "vars": {"himark": "2000", "fseq": "1060", "data": "d"}},
        {"expect": "flush2"}, {"release": true}]}})");
    Call("user-x");
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    // The flush2 returns the himark and fseq that the flush1 carried.
    EXPECT_NE(server.Transcript().find("in himark=2000 fseq=1060 func=flush2\n"),
              std::string::npos) << server.Transcript();
}

TEST_F(RpcTest, DuplexMarkerAndAcknowledgement) {
    Start("{}");
    // Pretend 1000 bytes went out forward since the last marker.
    rpc->duplexFsend = 1000;
    rpc->duplexFrecv = 1000;
    // One DfDuplex pass sends the flush1 marker and resets the forward send count.
    rpc->Dispatch(DfDuplex, service->GetDispatcher());
    // One marker; 1060 outstanding is below the high-water mark, so the
    // loop did not wait for the answer.
    EXPECT_EQ(rpc->duplexFsend, 0);
    EXPECT_EQ(rpc->duplexFrecv, 1060);
    // No reply was read, because 1060 is below the high-water mark of 2000.
    EXPECT_EQ(rpc->GetRecvCount(), 0);

    // The final marker goes out with himark=0 and fseq=61, so the loop waits for its flush2 and
    // the outstanding count reaches 0.
    rpc->FlushDuplex();  // waits until every byte is acknowledged
    EXPECT_EQ(rpc->duplexFrecv, 0);
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    std::string t = server.Transcript();
    EXPECT_NE(t.find("in himark=2000 fseq=1060 func=flush1\nout himark=2000 fseq=1060 func=flush2\n"),
              std::string::npos) << t;
    EXPECT_NE(t.find("in himark=0 fseq=61 func=flush1\n"), std::string::npos) << t;

    // Nothing outstanding: FlushDuplex does nothing.
    int64_t sent = rpc->GetSendCount();
    rpc->FlushDuplex();
    EXPECT_EQ(rpc->GetSendCount(), sent);

    // Reverse duplexing is reported in "rseq" and acknowledged the same way.
    rpc->InvokeDuplexRev("test-rev");
    // The reverse call counts as one in duplexRrecv until the next marker reports it as rseq=1.
    EXPECT_EQ(rpc->duplexRrecv, 1);
    rpc->FlushDuplex();
    EXPECT_EQ(rpc->duplexRrecv, 0);
    EXPECT_EQ(rpc->duplexFrecv, 0);
    EXPECT_TRUE(std::regex_search(server.Transcript(),
                                  std::regex("in himark=[0-9]+ fseq=[0-9]+ rseq=1 func=flush1\n")))
        << server.Transcript();
}

TEST_F(RpcTest, BulkDuplexSendingStaysWithinTheMarks) {
    Start(R"({"calls": {"test-bulk": []}})");
    std::string chunk(3000, 'b');
    // Fifty 3000-byte calls go out with no flush in between; the server script answers none of
    // them.
    for (int i = 0; i < 50; ++i) {
        rpc->SetVar("data", StrRef(chunk.data(), (p4size_t)chunk.size()));
        rpc->InvokeDuplex("test-bulk");
        // Outstanding bytes may pass the forward high-water mark by at most about one call (3000
        // bytes of data plus framing) before the loop waits for acknowledgement.
        EXPECT_LE(rpc->duplexFrecv, rpc->GetHiMarkFwd() + 3100);
    }
    rpc->FlushDuplex();
    EXPECT_EQ(rpc->duplexFrecv, 0);
    EXPECT_FALSE(rpc->re.Test() || rpc->se.Test());
}

TEST_F(RpcTest, ServerStartsCompressionBothWays) {
    // The server turns on compression, receives compress2, then sends a 100000-byte call
    // compressed and expects the ack.
    Start(R"({"calls": {"user-x": [
        {"compress": true}, {"expect": "compress2"},
        {"send": "test-data", "vars": {"data": {"fill": "q", "count": 100000}}},
        {"expect": "test-ack"}, {"release": true}]}})");
    Call("user-x");
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    EXPECT_EQ(seen.data, std::string(100000, 'q'));
    // The ack went out compressed and the server could read it.
    EXPECT_TRUE(server.WaitFor("size=100000 func=test-ack\n")) << server.Transcript();
}

TEST_F(RpcTest, ClientStartsCompression) {
    Start(R"({"calls": {"user-y": [
        {"send": "test-data", "vars": {"data": {"fill": "r", "count": 70000}}},
        {"expect": "test-ack"}, {"release": true}]}})");
    Error e;
    // Compression starts from the client's side, before user-y is sent.
    rpc->StartCompression(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    rpc->SetVar("data", StrRef(std::string(50000, 's').c_str()));
    Call("user-y");
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    EXPECT_EQ(seen.data, std::string(70000, 'r'));
    std::string t = server.Transcript();
    // compress1 goes out uncompressed, then both directions switch, and the 50000-byte data of
    // user-y travels compressed.
    std::regex order("in func=compress1\nevent recv-compressed\nout func=compress2\n"
                     "event send-compressed\nin data=<big:50000:[0-9a-f]+> func=user-y\n");
    EXPECT_TRUE(std::regex_search(t, order)) << t;
}

TEST_F(RpcTest, ReleaseInANestedLoopEndsBoth) {
    // Both test-nest calls arrive before the first release, so the second runs inside the first
    // one's inner loop.
    Start(R"({"calls": {"user-x": [{"send": "test-nest"}, {"send": "test-nest"},
                                    {"release": true}, {"send": "test-data"}, {"release": true}]}})");
    Call("user-x");
    // The first nest ran at depth 1 and started a second loop, in which the
    // second nest ran at depth 2 and could start no third; the release
    // ended both loops.
    EXPECT_EQ(seen.depthSeen, 2);
    // The release ended both loops and was cleared, so no end of dispatch is left pending.
    EXPECT_EQ(rpc->endDispatch, 0);
    EXPECT_EQ(rpc->GetDispatchDepth(), 0);
    // The test-data after the release has not been read yet.
    EXPECT_EQ(seen.handled, 0);
    // The next loop picks up where the partner went on.
    rpc->Dispatch(DfComplete, service->GetDispatcher());
    EXPECT_EQ(seen.handled, 1);
}

TEST_F(RpcTest, EchoWritesToStandardError) {
    Start(R"({"calls": {"user-x": [{"send": "echo", "vars": {"arg": "hello"}},
                                    {"send": "echo"}, {"release": true}]}})");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Call("user-x");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    // Goes to standard error: "hello" then an empty line for the echo that had no arg.
    EXPECT_EQ(err, "hello\n\n");
}

TEST_F(RpcTest, UnregisteredFunctionAndFailedHandlerReachTheErrorHandler) {
    Start(R"({"calls": {"user-x": [{"send": "no-such"}, {"send": "test-fail"},
                                    {"release": true}]}})", true);
    Call("user-x");
    // no-such fails as unregistered and test-fail fails with NoPoss; both reach errorHandler, and
    // lastError holds the second.
    EXPECT_EQ(seen.errors, 2);
    EXPECT_NE(seen.lastError.find("Required positional parameter missing."), std::string::npos);
    // Handler errors go to the error handler and are not treated as receive errors.
    EXPECT_FALSE(rpc->re.Test());
}

TEST_F(RpcTest, FuncHandlerRowTakesUnknownNames) {
    Start(R"({"calls": {"user-x": [{"send": "no-such"}, {"release": true}]}})", true);
    // Added after Start, so this table joins the service that is already connected.
    service->Dispatcher(funcHandlerTable);
    Call("user-x");
    EXPECT_EQ(seen.data, "caught no-such");
    EXPECT_EQ(seen.errors, 0);
}

TEST_F(RpcTest, UnregisteredFunctionWithoutErrorHandlerIsLoggedAndDispatchGoesOn) {
    Start(R"({"calls": {"user-x": [{"send": "no-such"}, {"send": "test-data"},
                                    {"release": true}]}})");
    testing::internal::CaptureStderr();
    Call("user-x");
    std::string err = testing::internal::GetCapturedStderr();
    // Without an error handler, the unknown function is reported on standard error and the next
    // call is still handled.
    EXPECT_NE(err.find("Internal function 'no-such' unregistered!"), std::string::npos) << err;
    EXPECT_TRUE(HasId(rpc->GetHandlerError(), MsgRpc::UnReg));
    EXPECT_EQ(seen.handled, 1);
}

// A whole call "test-data" (header and payload), as hex.
#define CALL "131300000066756e630009000000746573742d6461746100"

TEST_F(RpcTest, ReceiveFailuresEndTheLoop) {
    struct Case {
        const char* what;
        const char* steps;
        const ErrorId* id;
        int handled;   // messages handled
        // When true the stream can no longer be parsed, so the connection closes its transport.
        bool framing;  // the stream is out of step: the transport is closed
    } cases[] = {
        {"bad check byte", R"([{"send": "test-data", "check_xor": 1}, {"release": true}])",
         &MsgRpc::NotP4, 0, true},
        {"partial frame", R"([{"send": "test-data", "vars": {"data": "abcdef"}, "truncate": 12},
                              {"close": true}])",
         &MsgRpc::Read, 0, true},
        {"closed without release", R"([{"close": true}])", &MsgRpc::Closed, 0, false},
        {"length below the minimum", R"([{"raw": "0a0a000000"}, {"close": true}])",
         &MsgRpc::NotP4, 0, true},
        {"malformed variable", R"([{"raw": "0b0b0000006100050000007878000000"}, {"release": true}])",
         &MsgRpc::NotP4, 0, false},
        // Calls that arrived whole before a bad header are handled; nothing
        // after it is, not even a well-formed call in the same write.
        {"call, bad check byte, call", R"([{"raw": ")" CALL "0013000000" CALL R"("}])",
         &MsgRpc::NotP4, 1, true},
        {"call, impossible length, call", R"([{"raw": ")" CALL "0a0a000000" CALL R"("}])",
         &MsgRpc::NotP4, 1, true},
        // "abc" = "xy" and no func, then "test-data" in the same write:
        // the call that had already arrived is still handled, and the loop
        // ends with the buffer empty instead of waiting for more.
        {"message without func",
         R"([{"raw": "0b0b0000006162630002000000787900)"
         R"(131300000066756e630009000000746573742d6461746100"}])",
         &MsgSupp::NoParm, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seen is reset per case because the fixture's SetUp ran only once for the whole loop.
        seen = Seen();
        std::string script = std::string(R"({"calls": {"user-x": )") + c.steps + "}}";
        // Each case restarts the server and replaces the previous connection.
        Start(script, true);
        Call("user-x");
        EXPECT_TRUE(HasId(rpc->re, *c.id)) << Fmt(rpc->re);
        EXPECT_EQ(seen.handled, c.handled);
        EXPECT_EQ(rpc->GetDispatchDepth(), 0);
        // HasAddress is false only after a framing error has closed the transport.
        EXPECT_EQ(rpc->HasAddress(), !c.framing);
        // A failed connection drops further calls.
        EXPECT_EQ(rpc->InvokeOne("user-more"), 0);
        EXPECT_TRUE(rpc->Dropped());
    }
}

TEST_F(RpcTest, OversizedCallIsAFailureAndTheServerHearsWhy) {
    Start(R"({"calls": {"client-Message": [{"release": true}]}})");
    // A value one byte past the limit; its pages are never touched.
    StrBuf* v = rpc->MakeVar("data");
    v->Alloc(RpcTransport::kMaxPayload + 1);
    // The oversized call is dropped without setting se; instead a client-Message carrying the
    // error text goes out, and user-big never reaches the server.
    EXPECT_EQ(rpc->InvokeOne("user-big"), 0);
    EXPECT_FALSE(rpc->se.Test()) << Fmt(rpc->se);
    // The loop ends with the server's reply to client-Message.
    rpc->Dispatch(DfComplete, service->GetDispatcher());
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    std::string t = server.Transcript();
    EXPECT_NE(t.find("func=client-Message"), std::string::npos) << t;
    EXPECT_NE(t.find("fmt0=Rpc%20buffer%20too%20big%20to%20send!"), std::string::npos) << t;
    EXPECT_EQ(t.find("user-big"), std::string::npos) << t;
}

TEST_F(RpcTest, ConnectFailureLandsOnBothSides) {
    ASSERT_TRUE(server.Start("{}"));
    std::string addr = server.Address();
    server.Stop();  // nothing listens there now
    RpcService svc;
    Error e;
    svc.SetEndpoint(addr.c_str(), &e);
    Rpc r(&svc);
    // The failure lands in e and in both of the Rpc's errors, so later invokes are dropped.
    r.Connect(&e);
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(r.re.Test());
    EXPECT_TRUE(r.se.Test());
    EXPECT_EQ(r.InvokeOne("user-x"), 0);

    // Connecting a connected Rpc is refused.
    Start("{}");
    Error e2;
    rpc->Connect(&e2);
    // A second Connect on a connected Rpc fails with Reconn.
    EXPECT_TRUE(HasId(e2, MsgRpc::Reconn));
}

TEST_F(RpcTest, InterruptWhileConnectedEndsWith255) {
    ASSERT_TRUE(server.Start("{}"));
    // In a child process, raising SIGINT while connected, with a compressed call queued, must end
    // the process with status 255 instead of reaching _exit(0).
    EXPECT_EXIT(
        {
            Connect();
            Error e;
            rpc->StartCompression(&e);
            rpc->SetVar("data", "pending");
            rpc->InvokeOne("user-x");  // queued, not flushed
            raise(SIGINT);
            _exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(RpcLocal, LoopbackMakesTheBuiltMessageTheReceivedOne) {
    RpcService svc;
    Rpc r(&svc);
    r.SetVar("a", "1");
    r.SetVar("", "p0");
    r.SetVar("", "p1");
    Error e;
    // Turns the variables just set into the received message without any connection.
    r.Loopback(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_STREQ(r.GetVar("a")->Text(), "1");
    // The two positional values count as arguments; the named variable a does not.
    EXPECT_EQ(r.GetArgc(), 2);
    EXPECT_STREQ(r.GetArgi(1)->Text(), "p1");
    // Indexes start at 0, so index 2 is past the two arguments; without an Error it returns null,
    // with one it also sets NoPoss.
    EXPECT_EQ(r.GetArgi(2), nullptr);
    r.GetArgi(2, &e);
    EXPECT_TRUE(HasId(e, MsgRpc::NoPoss));
    // Not connected: nothing is sent.
    EXPECT_EQ(r.InvokeOne("x"), 0);
}

}  // namespace

namespace {

// Both ends our own: an accepting Rpc in a second thread.
void PairEcho(Rpc* rpc, Error*) {
    StrPtr* d = rpc->GetVar("data");
    // The reply's data is twice the received length (400000 for 200000); got carries the received
    // length, or -1 if no data came.
    std::string back(d ? d->Length() * 2 : 0, 'z');
    rpc->SetVar("got", d ? (int)d->Length() : -1);
    rpc->SetVar("data", StrRef(back.data(), (p4size_t)back.size()));
    rpc->Invoke("pair-reply");
    // The release ends the client's dispatch loop after pair-reply.
    rpc->Invoke("release");
}

void PairReply(Rpc* rpc, Error*) {
    // got arrives as text, so a 200000-byte send shows "200000".
    seen.data = rpc->GetVar("got")->Text();
    seen.handled = (int)rpc->GetVar("data")->Length();
}

const RpcDispatch pairServer[] = {{"pair-echo", PairEcho}, {nullptr, nullptr}};
const RpcDispatch pairClient[] = {{"pair-reply", PairReply}, {nullptr, nullptr}};

// A stream of file-chunk calls leaves in a few large writes: the
// connection's send area holds about sixteen 4 KiB calls before anything
// reaches the line, unless net.bufsize is set, which then sizes the area
// as it says.  Either way the partner receives the same frames.
TEST(RpcGather, SmallCallsCollectUntilTheLineIsNeeded) {
    for (const char* setting : {"", "net.bufsize=4096"}) {
        SCOPED_TRACE(*setting ? setting : "net.bufsize unset");
        // Set before Connect, so the connection's send area is sized by it.
        if (*setting) p4tunable.Set(setting);
        int lst = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(lst, (sockaddr*)&a, sizeof a), 0);
        ASSERT_EQ(listen(lst, 1), 0);
        ASSERT_EQ(getsockname(lst, (sockaddr*)&a, &len), 0);

        RpcService svc;
        Error e;
        svc.SetEndpoint(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), &e);
        Rpc r(&svc);
        // Connect completes before accept; the listen backlog holds the connection until then.
        r.Connect(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        int peer = accept(lst, nullptr, nullptr);
        ASSERT_GE(peer, 0);

        // Fourteen 4 KiB calls fit in the default send area, so nothing reaches the line before
        // the flush; with net.bufsize=4096 the area fills after the first call and bytes are
        // written at once.
        const int calls = 14;
        std::string chunk(4096, 'c');
        for (int i = 0; i < calls; ++i) {
            chunk[0] = char('a' + i);
            r.SetVar("data", StrRef(chunk.data(), (p4size_t)chunk.size()));
            r.Invoke("dm-Chunk");
        }
        pollfd p{peer, POLLIN, 0};
        // The poll has a timeout of 0, so it only checks whether bytes have already arrived.
        EXPECT_EQ(poll(&p, 1, 0), *setting ? 1 : 0) << "bytes on the line before a flush";

        r.FlushTransport();
        std::string got;
        char buf[65536];
        for (;;) {
            // The frames, each a header and its payload.
            size_t at = 0;
            int frames = 0;
            // Each frame has a 5-byte header whose bytes 1 to 4 give the payload length, least
            // significant first: 10 20 00 00 gives 0x2010, 8208 bytes.
            while (at + 5 <= got.size()) {
                const unsigned char* h = (const unsigned char*)got.data() + at;
                at += 5 + (h[1] | h[2] << 8 | h[3] << 16 | (size_t)h[4] << 24);
                // A frame counts only once its whole payload has arrived.
                if (at <= got.size()) ++frames;
            }
            // Fifteen frames are expected: the protocol message and the 14 calls.
            if (frames == calls + 1) break;  // the protocol message first
            pollfd w{peer, POLLIN, 0};
            ASSERT_EQ(poll(&w, 1, 60000), 1);
            ssize_t n = read(peer, buf, sizeof buf);
            ASSERT_GT(n, 0);
            got.append(buf, (size_t)n);
        }
        for (int i = 0; i < calls; ++i) {
            chunk[0] = char('a' + i);
            std::string call = rpctest::Var("data", chunk) + rpctest::Var("func", "dm-Chunk");
            // Each call is looked up as a whole frame, so the test checks that every call arrives
            // intact, not how the writes grouped them.
            EXPECT_NE(got.find(rpctest::Frame(call)), std::string::npos) << "call " << i;
        }
        r.Disconnect();
        close(peer);
        close(lst);
        if (*setting) p4tunable.Unset("net.bufsize");
    }
}

TEST(RpcPair, CompressedCallsBetweenTwoConnections) {
    seen = Seen();
    RpcService listener;
    listener.Dispatcher(pairServer);
    Error e;
    // Port 0 lets the system choose the port; the address actually bound is read back below.
    listener.SetEndpoint("127.0.0.1:0", &e);
    listener.Listen(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(listener.GetOpenFlag(), RPC_LISTEN);
    std::string addr = listener.GetListenAddress(2)->Text();

    int serverProtocol = -1;
    // On the listening side Connect accepts the client, then one dispatch loop serves pair-echo
    // until its own release; if the accept fails the thread returns and serverProtocol stays -1.
    std::thread server([&] {
        Rpc r(&listener);
        Error ae;
        r.Connect(&ae);
        if (ae.Test()) return;
        r.Dispatch(DfComplete, listener.GetDispatcher());
        // The built-in protocol handler stored the client's server2 value here.
        serverProtocol = r.protocolServer;
    });

    RpcService svc;
    svc.Dispatcher(pairClient);
    svc.SetProtocol("server2", "77");  // read by the partner's built-in handler
    svc.SetEndpoint(addr.c_str(), &e);
    Rpc c(&svc);
    c.Connect(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    // Compressed both ways before the 200000-byte call, so the payload and the reply travel
    // compressed.
    c.StartCompression(&e);
    std::string payload(200000, 'p');
    c.SetVar("data", StrRef(payload.data(), (p4size_t)payload.size()));
    c.Invoke("pair-echo");
    // The loop ends when the release the server invoked after pair-reply arrives.
    c.Dispatch(DfComplete, svc.GetDispatcher());
    c.ReleaseFinal();
    c.Disconnect();
    // The thread is joined before its captured serverProtocol is read.
    server.join();

    EXPECT_FALSE(c.re.Test()) << Fmt(c.re);
    EXPECT_EQ(seen.data, "200000");
    EXPECT_EQ(seen.handled, 400000);
    EXPECT_EQ(serverProtocol, 77);
}

}  // namespace
