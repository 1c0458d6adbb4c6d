// Reconcile checks against the test server on a real tree: a file the
// same, edited, missing, a link where the server records a file, a path
// outside the client path, and the search for a file by content.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "client_util.h"

using clienttest::RecordingUser;

namespace {

class ReconcileTest : public ::testing::Test {
  protected:
    void SetUp() override { chdir(ws.Path().c_str()); }
    void TearDown() override { chdir("/"); }

    std::string Run(const std::string& steps)
    {
        EXPECT_TRUE(server.Start(R"({"calls": {"user-cmd": [)" + steps + R"(, {"release": true}]}})"));
        ClientApi api;
        Error e;
        clienttest::Connect(api, server, &e);
        std::string root = ws.Path();
        api.GetClientObject()->SetClientPath(root.c_str());
        api.Run("cmd", &ui);
        api.Final(&e);
        server.Stop();
        return server.Transcript();
    }
    std::string Edit(const std::string& path, const std::string& extra)
    {
        return R"({"send": "client-ReconcileEdit", "vars": {"path": ")" + path +
               R"(", "confirm": "dm-Edit")" + extra + R"(}}, {"expect_any": true})";
    }

    clienttest::Isolated env;
    testsupport::TempDir ws;
    testsupport::TestServer server;
    RecordingUser ui;
};

TEST_F(ReconcileTest, EditChecksReportSameExistsAndMissing)
{
    ws.Write("same.txt", "hello\n");
    ws.Write("edited.txt", "changed\n");
    symlink("same.txt", (ws / "link").c_str());
    std::string md5 = clienttest::Md5("hello\n");
    std::string t = Run(Edit(ws / "same.txt", R"(, "digest": ")" + md5 + "\"") + ", " +
                        Edit(ws / "edited.txt", R"(, "digest": ")" + md5 + "\"") + ", " +
                        Edit(ws / "gone.txt", "") + ", " +
                        // a regular file where the server records a link
                        Edit(ws / "edited.txt", R"(, "type": "4", "digest": ")" + md5 + "\"") + ", " +
                        // a different size: not read
                        Edit(ws / "same.txt", R"(, "fileSize": "99", "digest": ")" + md5 + "\""));
    size_t a = t.find("status=same"), b = t.find("status=exists", a), c = t.find("status=missing", b),
           d = t.find("type=4 status=exists", c), f = t.find("status=exists", d + 1);
    EXPECT_NE(std::string::npos, a) << t;
    EXPECT_NE(std::string::npos, b) << t;
    EXPECT_NE(std::string::npos, c) << t;
    EXPECT_NE(std::string::npos, d) << t;
    EXPECT_NE(std::string::npos, f) << t;
}

TEST_F(ReconcileTest, PathsOutsideTheClientPathAreRefusedWithoutReply)
{
    testsupport::TempDir outside;
    outside.Write("secret", "x");
    std::string t = Run(R"({"send": "client-ReconcileEdit", "vars": {"path": ")" + (outside / "secret") +
                        R"(", "confirm": "dm-Edit"}}, {"send": "client-ReconcileEdit", "vars": {"path": ")" +
                        (ws / "../x") + R"(", "confirm": "dm-Edit"}}, {"send": "client-ReconcileFlush", "vars": {}})");
    EXPECT_EQ(std::string::npos, t.find("func=dm-Edit")) << t;
    EXPECT_NE(std::string::npos, ui.All().find("is not inside permitted filesystem path")) << ui.All();
}

TEST_F(ReconcileTest, ExactMatchFindsTheCandidateWithTheContent)
{
    ws.Write("a", "one\n");
    ws.Write("b", "two\n");
    std::string t = Run(R"({"send": "client-ExactMatch", "vars": {"confirm": "dm-Match", "digest": ")" +
                        clienttest::Md5("two\n") + R"(", "toFile0": ")" + (ws / "a") +
                        R"(", "index0": "7", "toFile1": ")" + (ws / "b") +
                        R"(", "index1": "8"}}, {"expect_any": true})");
    EXPECT_NE(std::string::npos, t.find("toFile=" + (ws / "b") + " index=8")) << t;
}

}  // namespace
