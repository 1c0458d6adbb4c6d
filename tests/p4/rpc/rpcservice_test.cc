/*
 * Checks RpcService on its own, with no connection: protocol variables are encoded in the order
 * they are set, dispatch tables added later shadow the built-in rows, and the service reports an
 * error before an endpoint is set. A separate test runs the Python test server's unit tests
 * through a shell and expects exit status 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "p4/msgs/msgrpc.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpcdispatch.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "rpctest_util.h"
#include "testsupport/tempdir.h"

using rpctest::Var;

namespace {

// Does nothing; only its address matters, to tell its row apart from the built-in one.
void Mine(Rpc*, Error*) {}

const RpcDispatch mine[] = {{"protocol", Mine}, {nullptr, nullptr}};

TEST(RpcService, ProtocolVariablesKeepTheirOrderAndSplitAtTheFirstEquals) {
    RpcService s;
    // Each text splits at its first '=': abc=1=2 gives name abc and value 1=2, abc alone gives an
    // empty value, and =x gives an empty name.
    s.SetProtocolV("abc=1=2");
    s.SetProtocolV("abc");
    s.SetProtocolV("=x");
    // Numbers are sent as decimal text, here 42.
    s.SetProtocol("n", 42);
    s.SetProtocol("t", "v");
    const StrBuf* b = const_cast<RpcSendBuffer*>(s.GetProtocolBuffer())->GetBuffer();
    EXPECT_EQ(std::string(b->Text(), b->Length()),
              Var("abc", "1=2") + Var("abc", "") + Var("", "x") + Var("n", "42") + Var("t", "v"));
}

TEST(RpcService, LaterTablesShadowTheBuiltInRows) {
    RpcService s;
    RpcDispatcher* d = s.GetDispatcher();
    const RpcDispatch* builtin = d->Find("protocol");
    ASSERT_NE(builtin, nullptr);
    EXPECT_NE(builtin->function, Mine);
    s.Dispatcher(mine);
    EXPECT_EQ(d->Find("protocol")->function, Mine);
    for (const char* name : {"compress1", "compress2", "echo", "flush1", "flush2", "release",
                             "release2"})
        EXPECT_NE(d->Find(name), nullptr) << name;
    EXPECT_EQ(d->Find("funcHandler"), nullptr);
    EXPECT_EQ(d->Find("no-such"), nullptr);
    // Lookup is case-sensitive, so Protocol does not match the protocol row.
    EXPECT_EQ(d->Find("Protocol"), nullptr);
}

TEST(RpcService, WithoutEndpoint) {
    RpcService s;
    Error e;
    StrBuf spec;
    StrBuf port = s.GetMyQualifiedP4Port(spec, e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(e.GetId(0)->UniqueCode(), MsgRpc::BadP4Port.UniqueCode());
    EXPECT_EQ(port.Length(), 0u);
    EXPECT_EQ(s.IsSingle(), 0);
    EXPECT_EQ(s.GetListenAddress(0), nullptr);

    // Replacing the endpoint frees the old one (the sanitizer build checks).
    Error e2;
    s.SetEndpoint("127.0.0.1:1666", &e2);
    s.SetEndpoint("127.0.0.1:1667", &e2);
    EXPECT_FALSE(e2.Test());
}

}  // namespace

namespace {

// The test server's own checks of its codec and sessions, so that a fault
// in the stand-in cannot hide one in the client.
TEST(TestServer, SelfTest) {
    // Starts at -1 so the test fails if Shell never sets it, and 2>&1 puts Python's error output
    // into the failure message.
    int status = -1;
    std::string out = testsupport::Shell(std::string("cd '") + VARNEL_SOURCE_DIR +
                                             "' && python3 -W ignore -m unittest -q "
                                             "testserver.tests.test_server 2>&1",
                                         &status);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
