// A login whose tickets file setting is a symbolic link (as a dotfiles
// manager leaves it): the server's ticket is written into the file the
// link leads to, and the link stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client_util.h"

using clienttest::RecordingUser;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

TEST(TicketsFileLink, LoginWritesTheFileTheLinkLeadsTo)
{
    clienttest::Isolated env;
    const TempDir& home = env.Home();
    ASSERT_EQ(0, mkdir((home / "dots").c_str(), 0700));
    const std::string real = home.Write("dots/tix", "other:1666=carol:KEEP\n");
    ASSERT_EQ(0, symlink("dots/tix", (home / "tl").c_str()));
    setenv("P4TICKETS", (home / "tl").c_str(), 1);

    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {"user-login": [{"send": "client-SetPassword",
        "vars": {"data": "TKT1", "data2": "login", "user": "alice"}}, {"release": true}]}})"));
    ClientApi api;
    api.SetUser("alice");
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    const std::string address = server.Address();
    RecordingUser ui;
    api.Run("login", &ui);
    EXPECT_EQ(api.Final(&e), 0) << ui.All();
    server.Stop();

    EXPECT_EQ("dots/tix\n", Shell("readlink '" + home / "tl" + "'"));
    EXPECT_EQ("other:1666=carol:KEEP\n" + address + "=alice:TKT1\n", TempDir::Read(real));
    EXPECT_EQ("400\n", Shell("stat -c %a '" + real + "'"));
    EXPECT_EQ("tix\n", Shell("ls -A '" + home / "dots" + "'"));
    EXPECT_STREQ(api.GetPassword().Text(), "TKT1");
}

}  // namespace
