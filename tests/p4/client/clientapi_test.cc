// The connection's lifecycle through the facade, against the test server:
// connect, the protocol message both ways, commands with the client's
// environment, charset discovery, dropped connections and Final.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client_util.h"
#include "p4/client/clientapi.h"
#include "p4/msgs/msgserver.h"
#include "testsupport/tlsfiles.h"

using clienttest::RecordingUser;

namespace {

// Members are built in declaration order, so env's temporary HOME and cleared settings are in
// place before the server and any ClientApi of a test exist, and are put back only after those are
// destroyed.
class ClientApiTest : public ::testing::Test {
  protected:
    // Also runs when an ASSERT ended the test early, so the server is stopped either way.
    void TearDown() override { server.Stop(); }

    std::string Received(const std::string& func) { return clienttest::LastCall(server, func); }

    clienttest::Isolated env;
    testsupport::TestServer server;
    RecordingUser ui;
};

// The protocol message set before Connect goes out once, ahead of the command, with the host and
// port. The command then carries the client, host, program and the environment's defaults, with
// its arguments last as unnamed variables and a space written as %20.
TEST_F(ClientApiTest, CommandCarriesTheEnvironmentAfterTheProtocolMessage) {
    ASSERT_TRUE(server.Start(R"({"calls": {"user-files": [{"release": true}]}})"));
    ClientApi api;
    api.SetProtocol("tag", "");
    api.SetClient("ws1");
    api.SetHost("box");
    api.SetProg("varnel-test");
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());

    // One argument holds a space, so the transcript shows both its encoding and the order of the
    // two arguments.
    const char* argv[] = {"//depot/a b", "-x"};
    api.SetArgv(2, argv);
    api.Run("files", &ui);
    EXPECT_EQ(ui.finished, 1);
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_FALSE(e.Test());

    std::string t = server.Transcript();
    std::string port = server.Address();
    EXPECT_NE(t.find("in cmpfile= client=80 tag= host=box port=" + port + " sndbuf="),
              std::string::npos) << t;
    std::string call = Received("user-files");
    // Each part is matched together with its neighbouring spaces, so it must be a whole variable
    // and not the head or tail of another.
    for (const char* part : {"client=ws1 ", " cwd=", " host=box ", " os=UNIX ", " user=tester ",
                             " clientCase=0 ", " prog=varnel-test ", " =//depot/a%20b =-x "})
        EXPECT_NE(call.find(part), std::string::npos) << part << " in " << call;
    // The client answers the script's release with release2, and the test waits for that line in
    // the transcript.
    EXPECT_TRUE(server.WaitFor("in func=release2"));
}

TEST_F(ClientApiTest, NullCommandIsHelpAndVersionGoesWithTheNextCommandOnly) {
    ASSERT_TRUE(server.Start(""));
    ClientApi api;
    // A version set before Connect must never reach the server, as the last check shows.
    api.SetVersion("too-early");
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    api.SetVersion("v1");
    // A null command reaches the server as user-help and takes the version set just before it. The
    // info command after it goes without a version.
    api.Run(nullptr, &ui);
    api.Run("info", &ui);
    api.Final(&e);
    EXPECT_NE(Received("user-help").find("version=v1"), std::string::npos);
    EXPECT_EQ(Received("user-info").find("version="), std::string::npos);
    EXPECT_EQ(server.Transcript().find("too-early"), std::string::npos);
}

TEST_F(ClientApiTest, ConnectFailuresNameThePortSetting) {
    ClientApi api;
    // Port 1 on the loopback address is expected to refuse the connection. The charset is settled
    // as Connect does, so Init attempts only the connection.
    api.SetPort("127.0.0.1:1");
    api.SetCharset("none");
    Error e;
    api.Init(&e);
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(std::string(msg.Text()).find("Connect to server failed; check $P4PORT."),
              std::string::npos) << msg.Text();

    // Final on a connection that never opened: nothing counted, nothing
    // failed.
    ClientApi idle;
    Error none;
    EXPECT_EQ(idle.Final(&none), 0);
    EXPECT_FALSE(none.Test());

    // A second Init on a live connection.
    ASSERT_TRUE(server.Start(""));
    ClientApi live;
    Error first, second;
    clienttest::Connect(live, server, &first);
    ASSERT_FALSE(first.Test());
    // A second Init on a client that is already connected must fail with its own message.
    live.Init(&second);
    second.Fmt(msg);
    EXPECT_NE(std::string(msg.Text()).find("Can't connect an existing connection!"),
              std::string::npos) << msg.Text();
    live.Final(&first);
}

TEST_F(ClientApiTest, DiscoveryLearnsAUnicodeServerEvenWhenItDoesNotKnowTheCommand) {
    // The locale is set before Init because, with no charset given, discovery runs inside Init.
    setenv("LANG", "C.UTF-8", 1);
    // The script declares a unicode server and answers the discovery command with the BadCommand
    // message before releasing it.
    ASSERT_TRUE(server.Start(R"({"protocol": [["server2", "41"], ["unicode", ""]],
        "calls": {"user-discover": [{"send": "client-Message", "vars": [)" +
                             clienttest::MessageVars(MsgServer::BadCommand) +
                             R"(]}, {"release": true}]}})"));
    ClientApi api;
    api.SetPort(server.Address().c_str());
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test());
    // The server not knowing the discovery command is not counted as an error, yet the unicode
    // flag from the protocol message is still learnt.
    EXPECT_EQ(api.GetErrors(), 0);
    EXPECT_EQ(api.IsUnicode(), 1);
    EXPECT_EQ(api.GetTrans(), 1);
    // Discovery runs under the library's own program name, not one set by the test.
    EXPECT_NE(Received("user-discover").find("prog=VORNAPI/"), std::string::npos);

    api.Run("info", &ui);
    EXPECT_NE(Received("user-info").find(" unicode= charset=1 "), std::string::npos)
        << Received("user-info");
    EXPECT_EQ(api.Final(&e), 0);
}

TEST_F(ClientApiTest, DroppedConnectionReachesTheCommandAndFinalFails) {
    ASSERT_TRUE(server.Start(R"({"calls": {"user-sync": [{"close": true}]}})"));
    ClientApi api;
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    api.Run("sync", &ui);
    // Finished is still called once, and the drop reaches the callback as one error line.
    EXPECT_EQ(ui.finished, 1);
    ASSERT_EQ(ui.lines.size(), 1u) << ui.All();
    EXPECT_EQ(ui.lines[0], "error Partner exited unexpectedly.") << ui.All();
    EXPECT_EQ(api.Dropped(), 1);
    EXPECT_EQ(api.Final(&e), 1);
    EXPECT_TRUE(e.Test());
}

TEST_F(ClientApiTest, SettingsFromTheEnvironmentAndTheirDefaults) {
    // Under Isolated no setting of the machine applies, so these are the values the other tests'
    // transcripts rely on, such as the user.
    ClientApi api;
    EXPECT_STREQ(api.GetPort().Text(), "vorn:1666");
    EXPECT_STREQ(api.GetUser().Text(), "tester");
    EXPECT_STREQ(api.GetIgnoreFile().Text(), "unset");
    EXPECT_STREQ(api.GetOs().Text(), "UNIX");

    // Settings are read by a ClientApi made after they change, hence fresh.
    setenv("P4USER", "two words", 1);
    setenv("P4HOST", "build.example.org", 1);
    setenv("P4PORT", "ssl=x:1666", 1);
    setenv("P4_ssl@x:1666_CHARSET", "utf8", 1);
    ClientApi fresh;
    // A space in the user name becomes an underscore; with no client set, the client name is the
    // host name up to its first dot.
    EXPECT_STREQ(fresh.GetUser().Text(), "two_words");
    EXPECT_STREQ(fresh.GetClient().Text(), "build");
    // The charset comes from a variable named after the port, with the port's "=" written as "@".
    EXPECT_STREQ(fresh.GetCharset().Text(), "utf8");
    // Unset at once: fresh already read it when it was constructed.
    unsetenv("P4_ssl@x:1666_CHARSET");

    // A define keeps the value even without an enviro file to write.
    Error e;
    // e is left unchecked; only the value kept in memory is asserted.
    fresh.DefineUser("defined", &e);
    EXPECT_STREQ(fresh.GetUser().Text(), "defined");
}

}  // namespace

namespace {

// A TLS server whose key the trust file does not hold hears nothing from
// the client: Init (its discovery included) and the command stop before a
// message is sent; once the key is trusted the same commands go through.
TEST(ClientTrust, UnknownKeyRefusedBeforeAnythingIsSent) {
    clienttest::Isolated env;
    testsupport::TempDir dir;
    // The certificate and key are made for this test alone, so no trust file can already hold the
    // key.
    ASSERT_TRUE(testsupport::MakeCertificate(dir, "srv"));
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {"user-info": [{"release": true}]}})",
                             {"--tls-cert", dir / "srv.pem", "--tls-key", dir / "srv.key"}));
    // The warning must name this fingerprint, read from the certificate with openssl; the "ssl:"
    // prefix makes the client use TLS.
    std::string fingerprint = testsupport::OpensslFingerprint(dir / "srv.pem");
    std::string port = "ssl:" + server.Address();

    ClientApi api;
    api.SetPort(port.c_str());
    Error e;
    // Init reports no error even though the key is unknown; the refusal comes at the first command
    // and counts as its one error.
    api.Init(&e);
    ASSERT_FALSE(e.Test());
    RecordingUser ui;
    api.Run("info", &ui);
    ASSERT_EQ(ui.lines.size(), 1u) << ui.All();
    EXPECT_NE(ui.lines[0].find("The authenticity of '" + server.Address() + "'"), std::string::npos)
        << ui.lines[0];
    EXPECT_NE(ui.lines[0].find(fingerprint), std::string::npos);
    EXPECT_NE(ui.lines[0].find("use the 'p4 trust' command"), std::string::npos);
    EXPECT_EQ(api.GetErrors(), 1);
    api.Final(&e);
    // Once the server has seen the close, a transcript with no "in " line shows that no message of
    // any kind reached it.
    ASSERT_TRUE(server.WaitFor("event close")) << server.Transcript();
    EXPECT_EQ(server.Transcript().find("in "), std::string::npos) << server.Transcript();

    // Writes a trust entry for this address with the certificate's fingerprint into the temporary
    // HOME, where the next connection reads it.
    env.Home().Write(".p4trust", server.Address() + "=**++**:" + fingerprint + "\n");
    ClientApi trusted;
    trusted.SetPort(port.c_str());
    Error ok;
    trusted.Init(&ok);
    ASSERT_FALSE(ok.Test());
    trusted.Run("info", &ui);
    EXPECT_EQ(trusted.Final(&ok), 0);
    EXPECT_NE(server.Transcript().find("func=user-info"), std::string::npos);
}

}  // namespace
