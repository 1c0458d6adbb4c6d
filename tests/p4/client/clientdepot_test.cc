// The client library against the test server playing a depot server:
// login with a password, the ticket kept in a temporary HOME and presented
// by a later connection through the challenge, "login -s", logout, info
// and a workspace form.
#include <gtest/gtest.h>

#include <string>

#include "client_util.h"

using clienttest::RecordingUser;

namespace {

class ClientDepotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string seed = data.Write("seed.json", R"({"users": {"bob": "pw", "ann": ""},
            "clients": {"ws": {"Root": ")" + data.Path() + R"(/root", "Owner": "bob", "Host": "",
                               "View": ["//depot/... //ws/..."]}}})");
        ASSERT_TRUE(server.Start("", {"--data", data / "depot", "--seed", seed}));
    }
    void TearDown() override { server.Stop(); }

    // Runs one command on a fresh connection as bob; answers prompts with
    // `answers`.  Returns Final's answer.
    int Command(const char* cmd, std::vector<const char*> args = {},
                std::vector<std::string> answers = {}) {
        ui.lines.clear();
        ui.answers = answers;
        return clienttest::RunAsBob(ui, server, cmd, args);
    }

    std::string Tickets() { return testsupport::TempDir::Read(env.Home() / ".p4tickets"); }

    clienttest::Isolated env;
    testsupport::TempDir data;
    testsupport::TestServer server;
    RecordingUser ui;
};

TEST_F(ClientDepotTest, PasswordLoginTicketReuseAndLogout) {
    // Without a ticket a command is refused.
    EXPECT_EQ(Command("client", {"-o"}), 1) << ui.All();

    EXPECT_EQ(Command("login", {}, {"wrong"}), 1);
    EXPECT_TRUE(ui.Has("error Password invalid.")) << ui.All();
    EXPECT_EQ(Tickets(), "");

    EXPECT_EQ(Command("login", {}, {"pw"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 User bob logged in.")) << ui.All();
    EXPECT_EQ(ui.lines[0], "prompt 1 Enter password: ");
    std::string tickets = Tickets();
    EXPECT_NE(tickets.find("=bob:"), std::string::npos) << tickets;
    EXPECT_EQ(tickets.find("pw\n"), std::string::npos);

    // A new connection proves itself with the stored ticket.
    EXPECT_EQ(Command("login", {"-s"}), 0) << ui.All();
    EXPECT_EQ(Command("client", {"-o"}), 0) << ui.All();
    EXPECT_NE(ui.All().find("Client:\tws"), std::string::npos) << ui.All();

    EXPECT_EQ(Command("logout"), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 User bob logged out.")) << ui.All();
    EXPECT_EQ(Tickets().find("=bob:"), std::string::npos) << Tickets();
    EXPECT_EQ(Command("login", {"-s"}), 1) << ui.All();
}

TEST_F(ClientDepotTest, InfoNeedsNoLogin) {
    EXPECT_EQ(Command("info"), 0) << ui.All();
    EXPECT_NE(ui.All().find("Server address: "), std::string::npos) << ui.All();
}

}  // namespace
