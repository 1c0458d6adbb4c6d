// A login whose ticket the tickets file cannot take: the warning says
// what becomes of the ticket.  The connection's own user keeps it in
// memory (said once per file); another user's login keeps it nowhere,
// and the user hears that instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files_util.h"

using clienttest::Count;
using clienttest::RecordingUser;

namespace {

TEST(TicketsFileUnwritable, TheWarningSaysWhereTheTicketIs)
{
    clienttest::Isolated env;
    const std::string tickets = env.Home() / "missing/tickets";
    setenv("P4TICKETS", tickets.c_str(), 1);
    testsupport::TestServer server;
    auto login = [](const char* user, const char* ticket) {
        return std::string(R"([{"send": "client-SetPassword", "vars": {"data": ")") + ticket +
               R"(", "data2": "login", "user": ")" + user + R"("}}, {"release": true}])";
    };
    ASSERT_TRUE(server.Start(R"({"calls": {"user-other": )" + login("bob", "TKT2") +
                             R"(, "user-login": )" + login("alice", "TKT1") + "}}"));
    ClientApi api;
    api.SetUser("alice");
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());

    const std::string head = "The tickets file " + tickets + " could not be written (";
    RecordingUser ui;
    api.Run("other", &ui);
    EXPECT_NE(ui.All().find(head), std::string::npos) << ui.All();
    EXPECT_NE(ui.All().find("; the ticket of user bob is not kept anywhere, so that user is not "
                            "logged in here."),
              std::string::npos)
        << ui.All();
    EXPECT_EQ(ui.All().find("in memory"), std::string::npos) << ui.All();
    EXPECT_STRNE(api.GetPassword().Text(), "TKT2");

    RecordingUser own;
    api.Run("login", &own);
    api.Run("login", &own);
    EXPECT_EQ(Count(own.All(), head), 1) << own.All();
    EXPECT_EQ(Count(own.All(), "; the ticket is kept in memory for this session."), 1) << own.All();
    EXPECT_STREQ(api.GetPassword().Text(), "TKT1");
    api.Final(&e);
    server.Stop();
}

}  // namespace
