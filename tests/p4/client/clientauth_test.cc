// Authentication services against the test server's scripted calls:
// prompt answers (plain, digested, challenged, scrambled), the challenge
// response with tickets from a temporary HOME, storing and removing
// tickets at login and logout, and single sign-on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client_util.h"
#include "p4/support/mangle.h"

using clienttest::Md5;
using clienttest::RecordingUser;

namespace {

class ClientAuthTest : public ::testing::Test {
  protected:
    void TearDown() override { server.Stop(); }

    // Runs the command "user-NAME" of an already started server.
    void Run(const char* name) { api.Run(name, &ui); }

    // Builds the script around calls and adds the protocol member only when one is given. For
    // example, Start(R"("user-x": [...])", R"([["server2", "28"]])") gives {"protocol":
    // [["server2", "28"]], "calls": {"user-x": [...]}}. It then connects as alice, and returns
    // false when the server does not start or the connect fails.
    bool Start(const std::string& calls, const std::string& protocol = "") {
        std::string script = "{" + (protocol.empty() ? "" : "\"protocol\": " + protocol + ", ") +
                             "\"calls\": {" + calls + "}}";
        if (!server.Start(script))
            return false;
        Error e;
        api.SetUser("alice");
        clienttest::Connect(api, server, &e);
        return !e.Test();
    }

    std::string Call(const std::string& func) { return clienttest::LastCall(server, func); }

    std::string Tickets() { return testsupport::TempDir::Read(env.Home() / ".p4tickets"); }

    clienttest::Isolated env;
    testsupport::TestServer server;
    ClientApi api;
    RecordingUser ui;
};

// The server sends a prompt whose reply must come back as dm-Reply, waits for that reply, then
// releases the command. vars adds the prompt's own variables, so the reply's data holds the answer
// in whatever form the client chose.
std::string PromptCall(const std::string& vars) {
    return R"("user-login": [{"send": "client-Prompt", "vars": {"confirm": "dm-Reply", )" + vars +
           R"(}}, {"expect": "dm-Reply"}, {"release": true}])";
}

TEST_F(ClientAuthTest, PromptAnswersGoInClearOnlyWhenNoSecretIsAsked) {
    // A noecho prompt, or one whose text contains "PassWord" in any case, gets the MD5 of the
    // answer. A plain question gets the answer in clear, and an empty answer stays empty instead
    // of becoming the MD5 of nothing.
    struct Case {
        const char* name;
        std::string vars;
        std::string answer;
        std::string sent;  // the "data" the server must receive
    } cases[] = {
        {"noecho", R"("data": "Enter password:", "noecho": "")", "s3cret", Md5("s3cret")},
        {"pass in text", R"("data": "Your PassWord please")", "s3cret", Md5("s3cret")},
        {"plain question", R"("data": "Continue?")", "yes", "yes"},
        {"empty secret", R"("data": "Enter password:", "noecho": "")", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.answers = {c.answer};
        ASSERT_TRUE(Start(PromptCall(c.vars)));
        Run("login");
        // The trailing space closes the value, so in the empty case "data= " matches only an empty
        // reply.
        EXPECT_NE(Call("dm-Reply").find("data=" + c.sent + " "), std::string::npos)
            << Call("dm-Reply");
        Error e;
        api.Final(&e);
        // Stopping the server lets the next case's Start run it again with that case's script.
        server.Stop();
    }
}

// At level 28 the reply is MD5(MD5("pw") + "CHAL"), with the server's address sent as daddr. At
// level 29 with an empty challenge, the address takes the challenge's place: MD5(MD5("pw") +
// address).
TEST_F(ClientAuthTest, DigestAnswersMixTheChallengeAndTheAddressByProtocolLevel) {
    // One answer for each of the test's two connections, since answers are used in order.
    ui.answers = {"pw", "pw"};
    ASSERT_TRUE(Start(PromptCall(R"("data": "Password:", "noecho": "", "digest": "CHAL")"),
                      R"([["server2", "28"]])"));
    Run("login");
    std::string daddr = server.Address();
    std::string call = Call("dm-Reply");
    EXPECT_NE(call.find("data=" + Md5(Md5("pw") + "CHAL") + " "), std::string::npos) << call;
    EXPECT_NE(call.find("daddr=" + daddr + " "), std::string::npos) << call;
    Error e;
    api.Final(&e);
    server.Stop();

    ClientApi level29;
    Error e2;
    ASSERT_TRUE(server.Start(R"({"protocol": [["server2", "29"]], "calls": {)" +
                             PromptCall(R"("data": "Password:", "noecho": "", "digest": "")") +
                             "}}"));
    clienttest::Connect(level29, server, &e2);
    level29.Run("login", &ui);
    call = Call("dm-Reply");
    EXPECT_NE(call.find("data=" + Md5(Md5("pw") + server.Address()) + " "), std::string::npos)
        << call;
    level29.Final(&e2);
}

// The expected reply is computed as the client must compute it: the key is MD5("MK" + "alice"),
// the challenge followed by the user, and Mangle::In scrambles "pw" with that key.
TEST_F(ClientAuthTest, ScrambledAnswerUsesTheKeyFromChallengeAndUser) {
    ui.answers = {"pw"};
    ASSERT_TRUE(Start(PromptCall(R"("data": "Password:", "noecho": "", "mangle": "MK",
                                    "user": "alice")")));
    Run("login");
    Mangle m;
    StrBuf key, want;
    key.Set(Md5("MKalice").c_str());
    Error e;
    m.In(StrRef("pw"), key, want, &e);
    ASSERT_FALSE(e.Test());
    EXPECT_NE(Call("dm-Reply").find(std::string("data=") + want.Text() + " "), std::string::npos)
        << Call("dm-Reply");
}

// The callback is asked only once. Its answer is remembered and sent, digested, to the later
// noprompt prompt for a password, while the noprompt prompt for anything else gets an empty reply;
// the clear answer never appears in the transcript.
TEST_F(ClientAuthTest, RememberedAnswerGoesOnlyToAPromptForASecret) {
    ui.answers = {"s3cret"};
    ASSERT_TRUE(Start(R"("user-passwd": [
        {"send": "client-Prompt", "vars": {"data": "Enter password:", "noecho": "", "confirm": "dm-One"}},
        {"expect": "dm-One"},
        {"send": "client-Prompt", "vars": {"data": "Anything?", "noprompt": "", "confirm": "dm-Two"}},
        {"expect": "dm-Two"},
        {"send": "client-Prompt", "vars": {"data": "Re-enter password:", "noprompt": "", "confirm": "dm-Three"}},
        {"expect": "dm-Three"}, {"release": true}])"));
    Run("passwd");
    EXPECT_NE(Call("dm-One").find("data=" + Md5("s3cret") + " "), std::string::npos);
    EXPECT_NE(Call("dm-Two").find("data= "), std::string::npos) << Call("dm-Two");
    EXPECT_EQ(server.Transcript().find("s3cret"), std::string::npos);
    EXPECT_NE(Call("dm-Three").find("data=" + Md5("s3cret") + " "), std::string::npos);
    // Only the first prompt asked the callback object.
    EXPECT_EQ(ui.lines, std::vector<std::string>{"prompt 1 Enter password:"});
}

// ui has no answers queued, so no reply reaches the server, the command counts an error and Final
// returns 1.
TEST_F(ClientAuthTest, PromptWithoutAnAnswerEndsTheCommandAtOnce) {
    ASSERT_TRUE(Start(PromptCall(R"("data": "Enter password:", "noecho": "")")));
    Run("login");
    EXPECT_EQ(Call("dm-Reply"), "");
    EXPECT_GE(api.GetErrors(), 1);
    Error e;
    EXPECT_EQ(api.Final(&e), 1);
}

TEST_F(ClientAuthTest, ChallengeIsAnsweredWithTheTicketFromTheTicketsFile) {
    ASSERT_TRUE(Start(R"("user-login": [
        {"send": "client-Crypto", "vars": {"token": "T0K", "confirm": "dm-Crypto", "user": "alice"}},
        {"expect": "dm-Crypto"}, {"release": true}])"));
    // The ticket and P4PASSWD are set after connecting, so they must be read when the command
    // runs.
    env.Home().Write(".p4tickets", server.Address() + "=alice:TICKETVALUE\n");
    setenv("P4PASSWD", "envpw", 1);
    Run("login");
    std::string call = Call("dm-Crypto");
    std::string addr = server.Address();
    EXPECT_EQ(call.find("confirm="), std::string::npos) << call;
    // Traced: token = MD5(MD5("T0K" + MD5("TICKETVALUE")) + address), with the ticket where a
    // password would stand; the reply carries no confirm variable.
    EXPECT_NE(call.find("token=" + Md5(Md5("T0K" + Md5("TICKETVALUE")) + addr) + " "),
              std::string::npos) << call;
    // The environment's password is the second answer.
    EXPECT_NE(call.find("token2=" + Md5(Md5("T0K" + Md5("envpw")) + addr) + " "),
              std::string::npos) << call;
}

TEST_F(ClientAuthTest, LoginStoresTheTicketAndLogoutRemovesIt) {
    ASSERT_TRUE(Start(R"(
        "user-login": [{"send": "client-SetPassword", "vars": {"data": "TKT1", "data2": "login", "user": "alice"}}, {"release": true}],
        "user-logout": [{"send": "client-SetPassword", "vars": {"data": "", "data2": "logout", "user": "alice"}}, {"release": true}],
        "user-other": [{"send": "client-SetPassword", "vars": {"data": "TKT2", "data2": "login", "user": "bob"}}, {"release": true}],
        "user-show": [{"send": "client-SetPassword", "vars": {"data": "TKT3", "output": ""}}, {"release": true}])"));
    // An entry for another server that every step must keep.
    env.Home().Write(".p4tickets", "other:1666=carol:KEEP\n");
    Run("login");
    // The new ticket is appended as "address=alice:TKT1" and also becomes the connection's
    // password.
    EXPECT_EQ(Tickets(), "other:1666=carol:KEEP\n" + server.Address() + "=alice:TKT1\n");
    EXPECT_STREQ(api.GetPassword().Text(), "TKT1");

    Run("other");
    EXPECT_NE(Tickets().find("=bob:TKT2\n"), std::string::npos);
    // bob's ticket is stored, but the password stays alice's, the user this client runs as.
    EXPECT_STREQ(api.GetPassword().Text(), "TKT1");

    Run("show");
    EXPECT_TRUE(ui.Has("info 0 TKT3")) << ui.All();
    // With "output" the ticket is only shown at level 0 and is never written to the file.
    EXPECT_EQ(Tickets().find("TKT3"), std::string::npos);

    Run("logout");
    // Logout's empty ticket removes only alice's entry for this server.
    EXPECT_EQ(Tickets(), "other:1666=carol:KEEP\n" + server.Address() + "=bob:TKT2\n");
    Error e;
    EXPECT_EQ(api.Final(&e), 0) << ui.All();
}

TEST_F(ClientAuthTest, SingleSignOnRunsTheSettingWithoutAShell) {
    // %user% and %P4PORT% in the setting become the user and the server's address. The line runs
    // without a shell, so ";" reaches echo as text and spaces come back as %20. A program that
    // fails with no output gives "fail" and "no error message"; with no setting the status is
    // "unset" and sso is empty.
    struct Case {
        const char* setting;
        const char* status;
        std::string sso;
    } cases[] = {
        {nullptr, "unset", ""},
        {"echo %user% on;%P4PORT%", "pass", "alice%20on;"},
        {"false", "fail", "no%20error%20message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            setenv("P4LOGINSSO", c.setting, 1);
        // Each case gets a new client, made after P4LOGINSSO is set.
        ClientApi fresh;
        ASSERT_TRUE(server.Start(R"({"calls": {"user-login": [
            {"send": "client-SSO", "vars": {"confirm": "dm-SSO", "user": "alice"}},
            {"expect": "dm-SSO"}, {"release": true}]}})"));
        Error e;
        clienttest::Connect(fresh, server, &e);
        fresh.Run("login", &ui);
        std::string call = Call("dm-SSO");
        std::string sso = c.sso;
        // The address is known only once the server has started, so it is appended here.
        if (sso == "alice%20on;")
            sso += server.Address();
        EXPECT_NE(call.find(std::string("status=") + c.status + " "), std::string::npos) << call;
        EXPECT_NE(call.find("sso=" + sso + " "), std::string::npos) << call;
        fresh.Final(&e);
        server.Stop();
        // Unset so the next case starts with no setting.
        unsetenv("P4LOGINSSO");
    }
}

}  // namespace
