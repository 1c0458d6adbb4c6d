// The client connection's part in the RPC layer: its protocol service, its
// fatal-error service and its variables, against the test server.
#include <gtest/gtest.h>

#include <string>

#include "p4/client/client.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgrpc.h"
#include "p4/support/error.h"
#include "p4/support/strdict.h"
#include "testsupport/testserver.h"

namespace {

// Keeps a record of every error handed to HandleError: the formatted texts joined with "|" so one
// find() can search all of them, a count of calls, and the unique code of the first id (0 when the
// error carries no ids).
struct RecordingUser : ClientUser {
    void HandleError(Error* e) override {
        StrBuf b;
        e->Fmt(b);
        texts += std::string(b.Text(), b.Length()) + "|";
        ++calls;
        lastFirstId = e->GetErrorCount() ? e->GetId(0)->UniqueCode() : 0;
    }
    std::string texts;
    int calls = 0;
    int lastFirstId = 0;
};

class ClientRpcTest : public ::testing::Test {
  protected:
    void TearDown() override { server.Stop(); }

    // Sets the endpoint and connects, then registers `ui` under the client's lower tag after the
    // connection succeeds, so the handlers' errors reach the RecordingUser. ASSERT_FALSE here only
    // returns from this helper, not from the test.
    void Connect(Client& c) {
        Error e;
        c.service.SetEndpoint(server.Address().c_str(), &e);
        c.Connect(&e);
        ASSERT_FALSE(e.Test());
        c.tags[c.lowerTag] = &ui;
    }

    // As the client ends a connection: the server closes on "release2", so
    // closing our end does not wait for it.
    void Finish(Client& c) {
        c.ReleaseFinal();
        c.Disconnect();
    }

    // Invoke sends the named function, and Dispatch with DfComplete runs the server's calls until
    // that command completes.
    void Run(Client& c, const char* func) {
        c.Invoke(func);
        c.Dispatch(DfComplete, c.service.GetDispatcher());
    }

    testsupport::TestServer server;
    RecordingUser ui;
};

// With both "server" (20) and "server2" (41) sent, protocolServer ends up 41, and the empty-valued
// flags "nocase" and "unicode" become 1. protocolXfiles starts at -1 before any protocol message
// arrives.
TEST_F(ClientRpcTest, ProtocolMessageAndTheServersProtocolValues) {
    ASSERT_TRUE(server.Start(R"({
        "protocol": [["xfiles", "5"], ["server", "20"], ["server2", "41"], ["security", "2"],
                     ["nocase", ""], ["unicode", ""]],
        "calls": {"user-info": [{"release": true}]}})"));
    Client c;
    EXPECT_EQ(c.GetRpcType(), RPC_CLIENT);
    EXPECT_EQ(c.protocolXfiles, -1);
    Connect(c);
    Run(c, "user-info");
    EXPECT_FALSE(c.re.Test());
    EXPECT_EQ(c.protocolXfiles, 5);
    EXPECT_EQ(c.protocolServer, 41);
    EXPECT_EQ(c.protocolSecurity, 2);
    EXPECT_EQ(c.protocolNocase, 1);
    EXPECT_EQ(c.protocolUnicode, 1);
    // The client's own protocol message, carrying client=80, starts at offset 14 of the server's
    // transcript.
    EXPECT_EQ(server.Transcript().find("in cmpfile= client=80 sndbuf="), 14u) << server.Transcript();

    // A later protocol message without the flags clears them and leaves
    // the numbers it does not carry alone.
    Finish(c);
    // The same Client object is reused on the new connection, so values from the first message
    // remain unless the new one changes them.
    ASSERT_TRUE(server.Start(R"({"protocol": [["server", "20"]],
                                 "calls": {"user-info": [{"release": true}]}})"));
    Connect(c);
    Run(c, "user-info");
    EXPECT_EQ(c.protocolServer, 20);
    EXPECT_EQ(c.protocolXfiles, 5);
    EXPECT_EQ(c.protocolNocase, 0);
    EXPECT_EQ(c.protocolUnicode, 0);
    // Neither run reported an error through HandleError.
    EXPECT_EQ(ui.calls, 0);
    Finish(c);
}

// An unregistered function name reaches the fatal handler: one error of id UnReg, the disconnect
// message, one error and one fatal counted, and the secret key and PBuf cleared.
TEST_F(ClientRpcTest, UnknownFunctionEndsTheCommandThroughTheFatalHandler) {
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [
        {"send": "client-NoSuch"}, {"send": "echo", "vars": {"arg": "late"}}, {"release": true}]}})"));
    Client c;
    Connect(c);
    c.SetSecretKey(StrRef("secret"));
    c.SetPBuf(StrRef("answer"));
    // A handled echo would write "late" to stderr, so stderr is captured to show that it never
    // ran.
    testing::internal::CaptureStderr();
    Run(c, "user-x");
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(ui.calls, 1);
    EXPECT_EQ(ui.lastFirstId, MsgRpc::UnReg.UniqueCode());
    EXPECT_NE(ui.texts.find("Internal function 'client-NoSuch' unregistered!"), std::string::npos)
        << ui.texts;
    EXPECT_NE(ui.texts.find("Fatal client error; disconnecting!"), std::string::npos) << ui.texts;
    EXPECT_EQ(c.GetErrors(), 1);
    EXPECT_EQ(c.GetFatals(), 1);
    EXPECT_EQ(c.GetSecretKey().Length(), 0u);
    EXPECT_EQ(c.GetPBuf().Length(), 0u);
    // The loop stopped at the failure: the echo after it was not handled.
    EXPECT_EQ(err.find("late"), std::string::npos);
    EXPECT_EQ(c.endDispatch, 0);
    Finish(c);
}

// SetVar removes only that name from the translated dictionary; other names stay.
TEST(ClientVars, SettingAVariableDropsItsTranslatedCopy) {
    Client c;
    StrBufDict translated;
    translated.SetVar("user", "stale");
    translated.SetVar("other", "kept");
    c.translated = &translated;
    c.SetVar("user", "fresh");
    EXPECT_EQ(translated.GetVar("user"), nullptr);
    EXPECT_NE(translated.GetVar("other"), nullptr);
    c.translated = &c;

    Error e;
    // Loopback turns the variables that were set into received ones, so GetVar reads back "fresh".
    c.Loopback(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_STREQ(c.GetVar("user")->Text(), "fresh");
}

}  // namespace

namespace {

// The named "release" script releases whatever command it gets, so two different commands both
// finish on one connection. It also supplies protocolServer 41.
TEST(ClientNamedScript, ReleaseScriptReleasesAnyCommand) {
    testsupport::TestServer server;
    ASSERT_TRUE(server.StartNamed("release"));
    Client c;
    Error e;
    c.service.SetEndpoint(server.Address().c_str(), &e);
    c.Connect(&e);
    ASSERT_FALSE(e.Test());
    for (const char* cmd : {"user-info", "user-sync"}) {
        c.Invoke(cmd);
        c.Dispatch(DfComplete, c.service.GetDispatcher());
    }
    EXPECT_FALSE(c.re.Test());
    EXPECT_EQ(c.protocolServer, 41);
    c.ReleaseFinal();
    c.Disconnect();
    // WaitFor is used because the server handles "release2" on its own side, after the client has
    // already disconnected.
    EXPECT_TRUE(server.WaitFor("in func=release2"));
}

}  // namespace
