// Reconcile checks against the test server on a real tree: a file the
// same, edited, missing, a link where the server records a file, a path
// outside the client path, the search for a file by content, the add scans
// (full and summary) with ignore rules, links and the view, and the
// content match by similar lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "client_util.h"
#include "files_util.h"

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
    // The variables of the client's call of func (the nth one), unescaped.
    static std::map<std::string, std::string> Reply(const std::string& t, const std::string& func,
                                                    int nth = 0)
    {
        std::map<std::string, std::string> vars;
        size_t at = std::string::npos;
        for (size_t from = 0; nth >= 0; --nth) {
            at = t.find(" func=" + func, from);
            while (at != std::string::npos && at + 6 + func.size() < t.size() &&
                   t[at + 6 + func.size()] != ' ' && t[at + 6 + func.size()] != '\n')
                at = t.find(" func=" + func, at + 1);
            if (at == std::string::npos)
                return vars;
            from = at + 1;
        }
        size_t start = t.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = t.substr(start, t.find('\n', at) - start);
        size_t p = line.find(' ');
        while (p != std::string::npos) {
            size_t next = line.find(' ', p + 1);
            std::string item = line.substr(p + 1, next == std::string::npos ? next : next - p - 1);
            size_t eq = item.find('=');
            std::string value;
            for (size_t i = eq + 1; i < item.size(); ++i) {
                if (item[i] == '%' && i + 2 < item.size()) {
                    value += static_cast<char>(std::stoi(item.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += item[i];
                }
            }
            vars[item.substr(0, eq)] = value;
            p = next;
        }
        return vars;
    }
    // The numbered values name0, name1, ... of a reply.
    static std::vector<std::string> List(std::map<std::string, std::string>& vars,
                                         const std::string& name)
    {
        std::vector<std::string> out;
        for (int i = 0; vars.count(name + std::to_string(i)); ++i)
            out.push_back(vars[name + std::to_string(i)]);
        return out;
    }
    // One add-scan call of `dir` with the view lines and further variables
    // (JSON members, each followed by ", ").
    std::string Add(const std::string& dir, const std::vector<std::string>& view,
                    const std::string& extra = "")
    {
        std::string s = R"({"send": "client-ReconcileAdd", "vars": [["dir", )" +
                        clienttest::Quote(dir) + R"(], ["confirm", "dm-Add"], ["traverse", "1"])";
        for (size_t i = 0; i < view.size(); ++i)
            s += R"(, ["mapTable)" + std::to_string(i) + R"(", )" + clienttest::Quote(view[i]) + "]";
        return s + extra + R"(]}, {"expect_any": true})";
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

namespace {

// A tree with new, known, ignored, excluded and linked entries, scanned
// in full: what is reported, in the order met, with digests that md5sum
// agrees with; known files found on disk are dropped; links are reported
// as links and never entered; special files and the tickets file are not
// reported.
TEST_F(ReconcileTest, FullScanHonoursViewIgnoreLinksAndKnownFiles)
{
    testsupport::TempDir outside;
    outside.Write("secret.txt", "outside\n");
    mkdir((ws / "sub").c_str(), 0755);
    mkdir((ws / "sub/deep").c_str(), 0755);
    mkdir((ws / "build").c_str(), 0755);
    mkdir((ws / "excluded").c_str(), 0755);
    ws.Write("b.txt", "new b\n");
    ws.Write("a.txt", "known a\n");
    ws.Write("sub/deep/c.txt", "new c\n");
    ws.Write("sub/x.log", "ignored by pattern\n");
    ws.Write("build/out.o", "ignored directory\n");
    ws.Write("excluded/e.txt", "not in the view\n");
    ws.Write(".vignore", "*.log\nbuild/\n");
    ws.Write("tickets", "127.0.0.1:1=tester:ABC\n");
    symlink(outside.Path().c_str(), (ws / "linkdir").c_str());
    symlink("b.txt", (ws / "linkfile").c_str());
    mkfifo((ws / "fifo").c_str(), 0600);
    setenv("P4IGNORE", ".vignore", 1);
    setenv("P4TICKETS", (ws / "tickets").c_str(), 1);

    std::vector<std::string> view = {ws.Path() + "/...", "-" + ws.Path() + "/excluded/..."};
    std::string t = Run(Edit(ws / "a.txt", R"(, "digest": ")" + clienttest::Md5("known a\n") + "\"") +
                        ", " + Add(ws.Path(), view, R"(, ["sendDigest", "1"])"));
    auto reply = Reply(t, "dm-Add");
    std::vector<std::string> files = List(reply, "file");
    std::vector<std::string> want = {ws / ".vignore", ws / "b.txt",    ws / "linkdir",
                                     ws / "linkfile", ws / "sub/deep/c.txt"};
    EXPECT_EQ(want, files) << t;
    std::vector<std::string> digests = List(reply, "digest");
    ASSERT_EQ(files.size(), digests.size()) << t;
    std::string md5sum = testsupport::Shell("md5sum " + (ws / "sub/deep/c.txt") + " | tr a-f A-F");
    EXPECT_EQ(md5sum.substr(0, 32), digests[4]);
    // A link's content is its target.
    EXPECT_EQ(clienttest::Md5("b.txt\n"), digests[3]);
    EXPECT_EQ(std::string::npos, t.find("secret.txt")) << t;
}

// A known file missing from disk makes the reply carry sizes; without the
// ignore check ignored files come too; an empty view maps nothing; a
// directory outside the client path is refused and nothing is scanned.
TEST_F(ReconcileTest, SizesAfterAMissingFileEmptyViewAndConfinement)
{
    ws.Write("new.bin", "12345");
    ws.Write("junk.log", "xx");
    ws.Write(".vignore", "*.log\n");
    setenv("P4IGNORE", ".vignore", 1);
    testsupport::TempDir outside;
    outside.Write("o.txt", "o");
    std::vector<std::string> view = {ws.Path() + "/..."};
    std::string t = Run(Edit(ws / "gone.txt", "") + ", " +
                        Add(ws.Path(), view, R"(, ["skipIgnore", "1"])") + ", " +
                        R"({"send": "client-ReconcileAdd", "vars": {"dir": )" +
                        clienttest::Quote(ws.Path()) +
                        R"(, "confirm": "dm-Empty", "traverse": "1"}}, {"expect_any": true}, )" +
                        R"({"send": "client-ReconcileAdd", "vars": {"dir": )" +
                        clienttest::Quote(outside.Path()) + R"(, "confirm": "dm-Out", "traverse": "1", )" +
                        R"("mapTable0": )" + clienttest::Quote(outside.Path() + "/...") +
                        R"(}}, {"expect_any": true})");
    auto reply = Reply(t, "dm-Add");
    EXPECT_EQ((std::vector<std::string>{ws / ".vignore", ws / "junk.log", ws / "new.bin"}),
              List(reply, "file"))
        << t;
    EXPECT_EQ((std::vector<std::string>{"6", "2", "5"}), List(reply, "fileSize")) << t;
    auto empty = Reply(t, "dm-Empty");
    EXPECT_TRUE(List(empty, "file").empty()) << t;
    auto out = Reply(t, "dm-Out");
    EXPECT_FALSE(out.empty()) << t;
    EXPECT_TRUE(List(out, "file").empty()) << t;
    EXPECT_NE(std::string::npos, ui.All().find("is not inside permitted filesystem path")) << ui.All();
}

// A tree deeper than any stack would hold as recursion: the full scan
// finds the file at the bottom.
TEST_F(ReconcileTest, DeepTreesAreWalkedWithoutRecursion)
{
    std::string dir = ws.Path();
    for (int i = 0; i < 1500; ++i) {
        dir += "/d";
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    }
    ASSERT_EQ(0, chdir(ws.Path().c_str()));
    std::string bottom = dir + "/f";
    FILE* f = fopen(bottom.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    std::string t = Run(Add(ws.Path(), {ws.Path() + "/..."}));
    // The transcript shows a value this long by its length and digest.
    std::string md5 = clienttest::Md5(bottom);
    for (char& c : md5)
        c = static_cast<char>(tolower(c));
    auto reply = Reply(t, "dm-Add");
    EXPECT_EQ(std::vector<std::string>{"<big:" + std::to_string(bottom.size()) + ":" + md5 + ">"},
              List(reply, "file"))
        << t;
}

// The summary scan: new files under a top-level directory give that
// directory once; a new file directly in the scanned directory is named;
// a directory the server knows is looked into file by file; with
// "skipCurrent" everything collapses into the scanned directory.
TEST_F(ReconcileTest, SummaryScanReportsDirectoriesOnce)
{
    mkdir((ws / "newdir").c_str(), 0755);
    mkdir((ws / "newdir/inner").c_str(), 0755);
    mkdir((ws / "known").c_str(), 0755);
    mkdir((ws / "quiet").c_str(), 0755);
    ws.Write("newdir/one", "1");
    ws.Write("newdir/two", "2");
    ws.Write("newdir/inner/three", "3");
    ws.Write("known/old", "o");
    ws.Write("known/fresh", "f");
    ws.Write("quiet/old2", "o");
    ws.Write("top.txt", "t");
    std::string known = R"(, ["summary", "1"], ["depotFiles0", )" + clienttest::Quote(ws / "known/old") +
                        R"(], ["depotFiles1", )" + clienttest::Quote(ws / "quiet/old2") +
                        R"(], ["depotDirs0", "known"], ["depotDirs1", "quiet"], ["depotDirs2", "gone"])";
    std::vector<std::string> view = {ws.Path() + "/..."};
    std::string t = Run(Add(ws.Path(), view, known) + ", " +
                        Add(ws.Path(), view, known + R"(, ["skipCurrent", "1"])"));
    auto first = Reply(t, "dm-Add");
    EXPECT_EQ((std::vector<std::string>{ws / "known/...", ws / "newdir/...", ws / "top.txt"}),
              List(first, "file"))
        << t;
    auto collapsed = Reply(t, "dm-Add", 1);
    EXPECT_EQ(std::vector<std::string>{ws.Path() + "/..."}, List(collapsed, "file")) << t;
    EXPECT_EQ(std::string::npos, ui.All().find("gone")) << ui.All();
}

// The content match: the server's copy is compared line by line with each
// candidate; the one sharing most lines wins, the first on a tie; a
// candidate outside the client path is refused unread; the server's copy
// is gone after the close.
TEST_F(ReconcileTest, ContentMatchPicksTheMostSimilarCandidate)
{
    testsupport::TempDir outside;
    outside.Write("same", "l1\nl2\nl3\nl4\n");
    ws.Write("half", "l1\nl2\nxx\nyy\n");
    ws.Write("most", "l1\nl2\nl3\nzz\n");
    ws.Write("most2", "l1\nl2\nl3\nww\n");
    std::string content = "l1\nl2\nl3\nl4\n";
    auto match = [&](const std::string& handle, const std::vector<std::string>& candidates) {
        std::string s = R"({"send": "client-OpenMatch", "vars": [["path", )" +
                        clienttest::Quote(ws / "moved") + R"(], ["handle", )" + clienttest::Quote(handle) +
                        R"(], ["type", "0"], ["fromFile", "//depot/moved"], ["key", "k)" + handle + R"("])";
        for (size_t i = 0; i < candidates.size(); ++i)
            s += R"(, ["index)" + std::to_string(i) + R"(", ")" + std::to_string(10 + i) +
                 R"("], ["toFile)" + std::to_string(i) + R"(", )" + clienttest::Quote(candidates[i]) + "]";
        s += R"(]}, {"send": "client-WriteMatch", "vars": {"handle": )" + clienttest::Quote(handle) +
             R"(, "data": {"hex": ")" + clienttest::Hex(content) + R"("}}}, )";
        s += R"({"send": "client-CloseMatch", "vars": {"handle": )" + clienttest::Quote(handle) + "}}, ";
        s += R"({"send": "client-AckMatch", "vars": {"handle": )" + clienttest::Quote(handle) +
             R"(, "confirm": "dm-Ack)" + handle + R"("}}, {"expect_any": true})";
        return s;
    };
    std::string tmp = testsupport::Shell("ls /tmp | wc -l");
    std::string t = Run(match("a", {outside / "same", ws / "half", ws / "most", ws / "most2"}) + ", " +
                        match("b", {ws / "nothere"}));
    auto a = Reply(t, "dm-Acka");
    EXPECT_EQ("//depot/moved", a["fromFile"]) << t;
    EXPECT_EQ("ka", a["key"]) << t;
    EXPECT_EQ(ws / "most", a["toFile"]) << t;
    EXPECT_EQ("12", a["index"]) << t;
    EXPECT_EQ("3", a["lower"]) << t;
    auto b = Reply(t, "dm-Ackb");
    EXPECT_EQ("kb", b["key"]) << t;
    EXPECT_EQ(0u, b.count("toFile")) << t;
    EXPECT_NE(std::string::npos, ui.All().find("is not inside permitted filesystem path")) << ui.All();
    EXPECT_EQ(tmp, testsupport::Shell("ls /tmp | wc -l"));
}

}  // namespace
