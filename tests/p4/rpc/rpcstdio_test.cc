// The RPC connection over command-pipe ports: the project's test server
// run as the port's command, serving on its standard input and output.
#include <gtest/gtest.h>

#include <string>

#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcdispatch.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "rpctest_util.h"
#include "testsupport/tempdir.h"

namespace {

using testsupport::TempDir;

using rpctest::Fmt;
class RpcStdio : public ::testing::TestWithParam<const char*> {};

TEST_P(RpcStdio, CallsReachTheTestServerRunAsTheCommand) {
    TempDir d;
    std::string transcript = d / "transcript";
    std::string port = std::string(GetParam()) + ":\"" + testsupport::Python() + "\" \"" + VARNEL_SOURCE_DIR +
                       "/testserver/run.py\" --stdio --script release --transcript \"" + transcript + "\"";
    {
        RpcService service;
        Error e;
        service.SetEndpoint(port.c_str(), &e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        Rpc rpc(&service);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        // No key on a command pipe: the trust check passes.
        rpc.CheckKnownHost(&e, StrRef((d / "trust").c_str()));
        EXPECT_FALSE(e.Test()) << Fmt(e);

        rpc.SetVar("", "arg0");
        rpc.Invoke("user-x");
        rpc.Dispatch(DfComplete, service.GetDispatcher());
        EXPECT_FALSE(rpc.re.Test()) << Fmt(rpc.re);
        EXPECT_EQ(rpc.protocolServer, 41);
        rpc.ReleaseFinal();
        rpc.Disconnect();
    }  // the endpoint goes with the service, and waits for its child

    std::string t = TempDir::Read(transcript);
    EXPECT_NE(t.find("sndbuf=2048 rcvbuf=2048 func=protocol\nin =arg0 func=user-x\n"), std::string::npos) << t;
    EXPECT_NE(t.find("in func=release2"), std::string::npos) << t;
}

std::string looped;

void Loop(Rpc* rpc, Error*) {
    StrPtr* d = rpc->GetVar("data");
    looped = d ? std::string(d->Text(), d->Length()) : "<none>";
}

const RpcDispatch loopTable[] = {{"test-loop", Loop}, {nullptr, nullptr}};

// "rsh:cat" hands our own frames back: the protocol message, then the call.
TEST(RpcStdioLoop, OwnFramesComeBackThroughCat) {
    RpcService service;
    service.Dispatcher(loopTable);
    Error e;
    service.SetEndpoint("rsh:cat", &e);
    Rpc rpc(&service);
    rpc.Connect(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    std::string big(100000, 'z');
    rpc.SetVar("data", big.c_str());
    rpc.Invoke("test-loop");
    rpc.DispatchOne(service.GetDispatcher(), false);  // our protocol message
    rpc.DispatchOne(service.GetDispatcher(), false);
    EXPECT_FALSE(rpc.re.Test()) << Fmt(rpc.re);
    EXPECT_EQ(looped, big);
    rpc.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Ports, RpcStdio, ::testing::Values("rsh", "jsh"));

}  // namespace
