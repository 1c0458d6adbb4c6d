// Message and output services, each driven by the test server's scripted
// calls and recorded by a callback object; the error counts they keep
// decide whether the command ends as a failure.
#include <gtest/gtest.h>

#include <string>

#include "client_util.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgserver.h"

using clienttest::MessageVars;
using clienttest::RecordingUser;

namespace {

// The test expects this message to be recorded as "info 2" with %depotFile% filled from the one
// argument MessageVars is given, which gives "info 2 //d/a - updating".
const ErrorId InfoLevel2 = {ErrorOf(ES_SERVER, 900, E_INFO, 2, 1), "%depotFile% - updating"};
// Although this is only a warning, it is recorded under "error". The test still expects the
// command to end with no errors counted and no failure.
const ErrorId Warned = {ErrorOf(ES_SERVER, 901, E_WARN, 0, 0), "file(s) up-to-date."};

// Encodes each byte as two lowercase hex digits, high nibble first. For example "\x00\xff" becomes
// "00ff". This lets the scripted server carry exact binary bytes inside its JSON.
std::string Hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string o;
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

class ClientMsgTest : public ::testing::Test {
  protected:
    // Runs "user-cmd" with the steps (JSON array members) and closes.
    int RunSteps(const std::string& steps) {
        // The caller's steps are placed in the "user-cmd" call's array with a release step
        // appended after them. That means the steps string must be one or more JSON objects with
        // no trailing comma.
        EXPECT_TRUE(server.Start(R"({"calls": {"user-cmd": [)" + steps +
                                 R"(, {"release": true}]}})"));
        Error e;
        clienttest::Connect(api, server, &e);
        EXPECT_FALSE(e.Test());
        api.Run("cmd", &ui);
        // The error count is read after Run and before Final. What RunSteps returns is Final's
        // result, which the tests expect to be 1 after an error and 0 otherwise.
        errors = api.GetErrors();
        int failed = api.Final(&e);
        server.Stop();
        return failed;
    }

    clienttest::Isolated env;
    testsupport::TestServer server;
    ClientApi api;
    RecordingUser ui;
    int errors = 0;
};

TEST_F(ClientMsgTest, EveryOutputServiceReachesTheCallbackObject) {
    int failed = RunSteps(
        R"({"send": "client-Message", "vars": [)" + MessageVars(InfoLevel2, {"//d/a"}) + R"(]},
        {"send": "client-Message", "vars": [)" + MessageVars(Warned) + R"(]},
        {"send": "client-OutputInfo", "vars": {"data": "no level"}},
        {"send": "client-OutputData", "vars": {"data": "deeper", "level": "2"}},
        {"send": "client-OutputError", "vars": {"data": "only a warning", "warning": ""}},
        {"send": "client-OutputText", "vars": {"data": "raw text", "trans": "no"}},
        {"send": "client-OutputBinary", "vars": {"data": {"hex": "00ff0a41"}}},
        {"send": "client-FstatInfo", "vars": [["depotFile", "//d/a"], ["otherOpen0", "bob"]]},
        {"send": "client-Progress", "vars": {"handle": "p", "type": "1", "total": "9"}})");

    EXPECT_EQ(failed, 0) << ui.All();
    EXPECT_EQ(errors, 0);
    // There are nine steps but only eight lines. The Progress step records nothing because
    // makeProgress is left false. The level defaults to 0 when it is absent. The hex data decodes
    // to four bytes including a NUL, so the expected string is built with an explicit length.
    std::vector<std::string> want = {
        "info 2 //d/a - updating",
        "error file(s) up-to-date.",
        "info 0 no level",
        "info 2 deeper",
        "outerr only a warning",
        "text raw text",
        std::string("binary ") + std::string("\0\xff\nA", 4),
        "stat depotFile=//d/a otherOpen0=bob func=client-FstatInfo",
    };
    EXPECT_EQ(ui.lines, want) << ui.All();
}

TEST_F(ClientMsgTest, ErrorsThroughAnyServiceMakeTheCommandFail) {
    // A real error is marshalled and sent hex-encoded as HandleError data. The client is expected
    // to show the NoMerger text from it.
    Error packed;
    packed.Set(MsgClient::NoMerger);
    StrBuf packedText;
    packed.Marshall0(packedText);
    std::string hex = Hex(std::string(packedText.Text(), packedText.Length()));

    struct Case {
        const char* name;
        std::string step;
        const char* line;
    } cases[] = {
        {"failed message",
         R"({"send": "client-Message", "vars": [)" + MessageVars(MsgServer::BadCommand) + "]}",
         "error Unknown command.  Try 'p4 help' for info."},
        {"output error", R"({"send": "client-OutputError", "vars": {"data": "bad"}})",
         "outerr bad"},
        {"handle error",
         R"({"send": "client-HandleError", "vars": {"data": {"hex": ")" + hex + R"("}}})",
         "error No merge program specified with $P4MERGE or $MERGE."},
        {"error pause", R"({"send": "client-ErrorPause", "vars": {"data": "stop"}})",
         "outerr stop"},
    };
    // Each case uses a fresh ClientApi and a restarted server, so the error count from one case
    // cannot satisfy the next. The shared ui is cleared, and only its first line is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.lines.clear();
        ClientApi fresh;
        Error e;
        ASSERT_TRUE(server.Start(R"({"calls": {"user-cmd": [)" + c.step +
                                 R"(, {"release": true}]}})"));
        clienttest::Connect(fresh, server, &e);
        fresh.Run("cmd", &ui);
        EXPECT_GE(fresh.GetErrors(), 1);
        EXPECT_EQ(fresh.Final(&e), 1);
        ASSERT_FALSE(ui.lines.empty());
        EXPECT_EQ(ui.lines[0], c.line) << ui.All();
        server.Stop();
    }
}

TEST_F(ClientMsgTest, MissingDataEndsTheCommand) {
    // The first call lacks "data", so the command stops there. The second call is never shown, and
    // the single recorded line carries both the missing-parameter message and the disconnect
    // message.
    int failed = RunSteps(R"({"send": "client-OutputInfo", "vars": {"level": "1"}},
                             {"send": "client-OutputInfo", "vars": {"data": "never"}})");
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(ui.lines.size(), 1u) << ui.All();
    EXPECT_NE(ui.lines[0].find("Required parameter 'data' not set!"), std::string::npos);
    EXPECT_NE(ui.lines[0].find("Fatal client error; disconnecting!"), std::string::npos);
}

TEST_F(ClientMsgTest, ServerDrivenProgressLivesUnderItsHandle) {
    // Progress objects are made and recorded only with this flag set. Done "1" is recorded as
    // "done 2" and done "0" as "done 1". Handle "r" was never created with a type, so its update
    // leaves no line.
    ui.makeProgress = true;
    RunSteps(R"({"send": "client-Progress", "vars": {"handle": "p", "type": "2", "desc": "sync",
                                                    "units": "1", "total": "10"}},
               {"send": "client-Progress", "vars": {"handle": "p", "update": "4"}},
               {"send": "client-Progress", "vars": {"handle": "p", "done": "1"}},
               {"send": "client-Progress", "vars": {"handle": "q", "type": "3", "done": "0"}},
               {"send": "client-Progress", "vars": {"handle": "r", "update": "1"}})");
    std::vector<std::string> want = {
        "progress new 2",  "progress desc sync 1", "progress total 10", "progress update 4",
        "progress done 2", "progress deleted",     "progress new 3",    "progress done 1",
        "progress deleted",
    };
    EXPECT_EQ(ui.lines, want) << ui.All();
}

}  // namespace
