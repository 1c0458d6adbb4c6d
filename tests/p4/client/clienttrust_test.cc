// The trust command against the test server in TLS mode, whose key's
// fingerprint openssl computes independently.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "client_util.h"
#include "testsupport/tlsfiles.h"

namespace {

using clienttest::RecordingUser;

// Each test gets an isolated home, a certificate and key named srv under dir, and a TLS test
// server that presents them.
class TrustTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal failure inside SetUp makes gtest skip the test body, so no test runs against a
        // server that never started.
        ASSERT_TRUE(testsupport::MakeCertificate(dir, "srv"));
        ASSERT_TRUE(server.Start(R"({"calls": {}})",
                                 {"--tls-cert", dir / "srv.pem", "--tls-key", dir / "srv.key"}));
        // The expected fingerprint comes from openssl and not from the client, so the checks
        // compare the client against an independent value.
        fingerprint = testsupport::OpensslFingerprint(dir / "srv.pem");
        // The ssl: prefix selects TLS; the file entries are keyed by the bare address, as the
        // expected contents below show.
        port = "ssl:" + server.Address();
    }

    // Runs "trust" with the arguments on a fresh connection; answers the
    // value of Final.
    int Trust(std::vector<std::string> args, RecordingUser& ui)
    {
        // A new ClientApi on each call, so only the files under the isolated home carry over from
        // one Trust call to the next.
        ClientApi api;
        api.SetPort(port.c_str());
        Error e;
        api.Init(&e);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(e.Test());
        std::vector<char*> argv;
        // The pointers point into this function's own copy of args, which lives until return, so
        // they stay valid through Run.
        for (auto& a : args) argv.push_back(&a[0]);
        api.SetArgv((int)argv.size(), argv.data());
        api.Run("trust", &ui);
        return api.Final(&e);
    }

    std::string TrustFile() { return testsupport::TempDir::Read(env.Home() / ".p4trust"); }

    clienttest::Isolated env;
    testsupport::TempDir dir;
    testsupport::TestServer server;
    std::string fingerprint, port;
};

TEST_F(TrustTest, YesAddsTheShownKeyOwnerOnlyThenAlreadyEstablished)
{
    RecordingUser ui;
    EXPECT_EQ(0, Trust({"-y"}, ui));
    std::string display = "'" + port + "' (" + server.Address() + ")";
    EXPECT_EQ("text The fingerprint of the server of your P4PORT setting\n" + display +
                  " is not known.\nThat fingerprint is " + fingerprint + "\n",
              ui.lines.at(0));
    EXPECT_EQ("text Added trust for P4PORT " + display + "\n", ui.lines.at(1));
    // The trusted entry has the form address=**++**:fingerprint; the replacement entry in
    // InstallValueReplacementAndList uses ++++++ in its place.
    EXPECT_EQ(server.Address() + "=**++**:" + fingerprint + "\n", TrustFile());
    struct stat st;
    ASSERT_EQ(0, stat((env.Home() / ".p4trust").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 077);  // owner-only, as the tickets storage writes it

    RecordingUser again;
    // With no options and the key already stored, the command succeeds even though this
    // RecordingUser has no answers to give.
    EXPECT_EQ(0, Trust({}, again));
    EXPECT_TRUE(again.Has("text Trust already established.\n")) << again.All();
    // Nothing of the command reached the server.
    EXPECT_EQ(std::string::npos, server.Transcript().find("user-trust"));
}

TEST_F(TrustTest, PromptAnswersAndRefusals)
{
    // Each case gives the arguments, the answers fed to the prompt, the expected Final, and
    // whether the fingerprint ends up in the file.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> answers;
        int final;
        bool added;
    } cases[] = {
        {{}, {"yes"}, 0, true},
        {{}, {"y"}, 0, true},
        {{}, {"Yes"}, 1, false},  // exact answers only
        {{}, {}, 1, false},       // end of input
        {{"-n"}, {}, 1, false},
        {{"--yes"}, {}, 0, true},
    };
    for (const Case& c : cases) {
        // The file is emptied before each case, so a key accepted in an earlier case cannot make a
        // later case already established.
        env.Home().Write(".p4trust", "");
        RecordingUser ui;
        ui.answers = c.answers;
        EXPECT_EQ(c.final, Trust(c.args, ui)) << ui.All();
        EXPECT_EQ(c.added, TrustFile().find(fingerprint) != std::string::npos) << ui.All();
    }
}

TEST_F(TrustTest, ChangedKeyNeedsForceAndDeleteWorksEitherWay)
{
    // This stored key differs from the server's fingerprint.
    std::string stale = server.Address() + "=**++**:AA:BB\n";
    env.Home().Write(".p4trust", stale);
    RecordingUser ui;
    // -y alone does not replace a mismatched key, and the file stays as it was.
    EXPECT_EQ(1, Trust({"-y"}, ui));
    EXPECT_TRUE(ui.Has("text Can't trust mismatched P4PORT key without the '-f' force option.\n"))
        << ui.All();
    EXPECT_EQ(stale, TrustFile());

    RecordingUser forced;
    EXPECT_EQ(0, Trust({"-f", "-y"}, forced));
    EXPECT_EQ(server.Address() + "=**++**:" + fingerprint + "\n", TrustFile());

    RecordingUser del;
    EXPECT_EQ(0, Trust({"-d"}, del));
    EXPECT_TRUE(del.Has("text Removed trust for P4PORT '" + port + "' (" + server.Address() + ")\n"))
        << del.All();
    EXPECT_EQ("", TrustFile());

    // -d also removes an entry whose stored key does not match the server's.
    env.Home().Write(".p4trust", stale);
    RecordingUser delStale;
    EXPECT_EQ(0, Trust({"-d"}, delStale));
    EXPECT_EQ("", TrustFile());
}

TEST_F(TrustTest, InstallValueReplacementAndList)
{
    // A planned key goes to the replacement entry; -l -r lists only those.
    RecordingUser ui;
    // -r -i stores the given value as the replacement entry without comparing it to the server's
    // key.
    EXPECT_EQ(0, Trust({"-r", "-i", "01:02:AB"}, ui)) << ui.All();
    EXPECT_EQ(server.Address() + "=++++++:01:02:AB\n", TrustFile());
    RecordingUser list;
    EXPECT_EQ(0, Trust({"-l", "-r"}, list));
    EXPECT_EQ("text " + server.Address() + " 01:02:AB\n", list.lines.at(0));
    RecordingUser none;
    EXPECT_EQ(0, Trust({"-l"}, none));
    EXPECT_TRUE(none.lines.empty()) << none.All();

    // The trusted entry takes only the key this server shows, and no value
    // may smuggle another line into the file.
    for (std::string bad : {std::string("01:02:AB"), fingerprint + "\nx=**++**:00", std::string("zz")}) {
        RecordingUser refused;
        // Each refused value leaves the file exactly as it was: the replacement's value, the real
        // fingerprint followed by a newline and a second entry, and zz.
        EXPECT_EQ(1, Trust({"-i", bad}, refused));
        EXPECT_EQ(server.Address() + "=++++++:01:02:AB\n", TrustFile());
    }
    RecordingUser good;
    EXPECT_EQ(0, Trust({"-i", fingerprint}, good)) << good.All();
    EXPECT_NE(std::string::npos, TrustFile().find("=**++**:" + fingerprint));
}

TEST_F(TrustTest, OptionCombinationsAndHelp)
{
    RecordingUser both;
    // -y and -n together produce two messages: one about too many options and one listing the
    // exclusive flags.
    EXPECT_EQ(1, Trust({"-y", "-n"}, both));
    EXPECT_NE(std::string::npos, both.All().find("Too many options on command!")) << both.All();
    EXPECT_NE(std::string::npos, both.All().find("Only one of -y -n -d -l -i is allowed.")) << both.All();
    RecordingUser extra;
    EXPECT_EQ(1, Trust({"stray"}, extra));
    EXPECT_NE(std::string::npos, extra.All().find("Unexpected arguments.")) << extra.All();
    RecordingUser help;
    EXPECT_EQ(0, Trust({"-h"}, help));
    EXPECT_NE(std::string::npos, help.All().find("trust -- Establish trust of an SSL connection"))
        << help.All();
}

TEST(TrustPlain, OnlySslConnectionsRequireTrust)
{
    clienttest::Isolated env;
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {}})"));
    ClientApi api;
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    RecordingUser ui;
    // On a plain connection, trust answers with an info message and a zero Final.
    api.Run("trust", &ui);
    EXPECT_TRUE(ui.Has("info 0 Only SSL connections require trust")) << ui.All();
    EXPECT_EQ(0, api.Final(&e));
}

}  // namespace
