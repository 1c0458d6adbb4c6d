// Reconcile checks against the test server on a real tree: a file the
// same, edited, missing, a link where the server records a file, a path
// outside the client path, the search for a file by content, the add scans
// (full and summary) with ignore rules, links and the view, and the
// content match by similar lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>
#include <string>

#include "client_util.h"
#include "files_util.h"

using clienttest::RecordingUser;

namespace {

// Writes each file (relative path, content) under the folder, making the
// directories on its way.
void Tree(const testsupport::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& f : files) {
        for (size_t slash = f.first.find('/'); slash != std::string::npos;
             slash = f.first.find('/', slash + 1))
            mkdir((dir / f.first.substr(0, slash)).c_str(), 0755);
        dir.Write(f.first, f.second);
    }
}

// TMP (where the client puts its private copies) set while it lives.
class TmpDir {
  public:
    explicit TmpDir(const std::string& dir)
    {
        if (const char* v = getenv("TMP"))
            saved = v, had = true;
        setenv("TMP", dir.c_str(), 1);
    }
    ~TmpDir()
    {
        if (had)
            setenv("TMP", saved.c_str(), 1);
        else
            unsetenv("TMP");
    }

  private:
    std::string saved;
    bool had = false;
};

class ReconcileTest : public ::testing::Test {
  protected:
    void SetUp() override { chdir(ws.Path().c_str()); }
    void TearDown() override { chdir("/"); }

    // Plays the steps for command "cmd"; `protocol` (JSON pairs) replaces
    // the server's protocol message when given.
    std::string Run(const std::string& steps, const std::string& protocol = "")
    {
        EXPECT_TRUE(server.Start("{" + (protocol.empty() ? "" : R"("protocol": )" + protocol + ", ") +
                                 R"("calls": {"user-cmd": [)" + steps + R"(, {"release": true}]}})"));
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
    // "a/n.txt" is walked before "a.txt" though its path sorts after it.
    Tree(ws, {{"b.txt", "new b\n"},
              {"a.txt", "known a\n"},
              {"a/n.txt", "new n\n"},
              {"sub/deep/c.txt", "new c\n"},
              {"sub/x.log", "ignored by pattern\n"},
              {"build/out.o", "ignored directory\n"},
              {"excluded/e.txt", "not in the view\n"},
              {".vignore", "*.log\nbuild/\n"}});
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
    std::vector<std::string> want = {ws / ".vignore", ws / "a/n.txt",  ws / "b.txt",
                                     ws / "linkdir",  ws / "linkfile", ws / "sub/deep/c.txt"};
    EXPECT_EQ(want, files) << t;
    std::vector<std::string> digests = List(reply, "digest");
    ASSERT_EQ(files.size(), digests.size()) << t;
    std::string md5sum = testsupport::Shell("md5sum " + (ws / "sub/deep/c.txt") + " | tr a-f A-F");
    EXPECT_EQ(md5sum.substr(0, 32), digests[5]);
    // A link's content is its target.
    EXPECT_EQ(clienttest::Md5("b.txt\n"), digests[4]);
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
                        R"(}}, {"expect_any": true}, )" +
                        // A named file is itself the answer (no view check).
                        R"({"send": "client-ReconcileAdd", "vars": {"dir": )" +
                        clienttest::Quote(ws / "new.bin") + R"(, "confirm": "dm-One"}}, {"expect_any": true})");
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
    auto one = Reply(t, "dm-One");
    EXPECT_EQ(std::vector<std::string>{ws / "new.bin"}, List(one, "file")) << t;
    EXPECT_EQ(std::vector<std::string>{"5"}, List(one, "fileSize")) << t;
}

// A server that compares names without case maps "Dir/A.txt" by the line
// "dir/..."; the process's own case rule is back afterwards.
TEST_F(ReconcileTest, TheViewCheckUsesTheServersCaseRule)
{
    Tree(ws, {{"Dir/A.txt", "a"}, {"other/b.txt", "b"}});
    StrPtr::CaseUse before = StrPtr::CaseUsage();
    std::string t = Run(Add(ws.Path(), {ws.Path() + "/dir/..."}),
                        R"([["xfiles", "7"], ["server2", "41"], ["nocase", ""]])");
    auto reply = Reply(t, "dm-Add");
    EXPECT_EQ(std::vector<std::string>{ws / "Dir/A.txt"}, List(reply, "file")) << t;
    EXPECT_EQ(before, StrPtr::CaseUsage());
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
    Tree(ws, {{"newdir/one", "1"},
              {"newdir/two", "2"},
              {"newdir/inner/three", "3"},
              {"known/old", "o"},
              {"known/fresh", "f"},
              {"quiet/old2", "o"},
              {"top.txt", "t"}});
    // Numbered values count by their number, not their place; "depotFiles01"
    // is no number and "depotFiles3" comes after a gap.
    std::string known = R"(, ["summary", "1"], ["depotFiles1", )" + clienttest::Quote(ws / "quiet/old2") +
                        R"(], ["depotFiles01", )" + clienttest::Quote(ws / "top.txt") +
                        R"(], ["depotFiles3", )" + clienttest::Quote(ws / "top.txt") +
                        R"(], ["depotFiles0", )" + clienttest::Quote(ws / "known/old") +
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
    testsupport::TempDir tmp;
    TmpDir scoped(tmp.Path());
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
    EXPECT_EQ("", clienttest::Listing(tmp.Path()));
}

}  // namespace

namespace {

// Reconcile against the depot server on a real workspace: files edited,
// added, deleted, moved unchanged, moved with an edit (found by the
// content match), ignored, and unchanged.
class ReconcileDepotTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root = data.Path() + "/root";
        std::string seed = data.Write("seed.json", R"({"users": {"bob": ""},
            "clients": {"ws": {"Root": ")" + root + R"(", "Owner": "bob", "Host": "",
                               "View": ["//depot/... //ws/...", "-//depot/private/... //ws/private/..."]}},
            "files": {"//depot/same.txt": "same\n", "//depot/edit.txt": "before\n",
                      "//depot/gone.txt": "gone\n", "//depot/src/moved.txt": "moved as it is\n",
                      "//depot/src/long.txt": "one\ntwo\nthree\nfour\nfive\nsix\n"}})");
        ASSERT_TRUE(server.Start("", {"--data", data / "depot", "--seed", seed}));
        setenv("P4IGNORE", ".vignore", 1);
        ASSERT_EQ(0, Command("sync")) << ui.All();
        ASSERT_EQ(0, chdir(root.c_str()));
    }
    void TearDown() override
    {
        chdir("/");
        server.Stop();
    }

    int Command(const char* cmd, std::vector<const char*> args = {})
    {
        ui.lines.clear();
        return clienttest::RunAsBob(ui, server, cmd, args, [this](ClientApi& api) {
            api.GetClientObject()->SetClientPath(root.c_str());
        });
    }
    void Put(const std::string& rel, const std::string& text)
    {
        std::string path = root + "/" + rel;
        chmod(path.c_str(), 0644);
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(nullptr, f) << path;
        fputs(text.c_str(), f);
        fclose(f);
    }

    clienttest::Isolated env;
    testsupport::TempDir data;
    testsupport::TestServer server;
    RecordingUser ui;
    std::string root;
};

TEST_F(ReconcileDepotTest, EditedAddedDeletedMovedAndIgnoredFiles)
{
    Put("edit.txt", "after\n");
    Put("new.txt", "brand new\n");
    Put("scratch.tmp", "ignored\n");
    Put(".vignore", "*.tmp\n.vignore\n");
    mkdir((root + "/private").c_str(), 0755);
    Put("private/notes.txt", "outside the view\n");
    unlink((root + "/gone.txt").c_str());
    mkdir((root + "/dst").c_str(), 0755);
    rename((root + "/src/moved.txt").c_str(), (root + "/dst/moved.txt").c_str());
    rename((root + "/src/long.txt").c_str(), (root + "/dst/long.txt").c_str());
    Put("dst/long.txt", "one\ntwo\nthree\nfour\nfive\nSIX\n");

    // A preview changes nothing; without the content match the edited
    // move is a delete and an add.
    ASSERT_EQ(0, Command("reconcile", {"-n"})) << ui.All();
    std::string preview = ui.All();
    EXPECT_TRUE(ui.Has("info 0 //depot/edit.txt#1 - opened for edit")) << preview;
    EXPECT_TRUE(ui.Has("info 0 //depot/new.txt#1 - opened for add")) << preview;
    EXPECT_TRUE(ui.Has("info 0 //depot/gone.txt#1 - opened for delete")) << preview;
    EXPECT_TRUE(ui.Has("info 0 //depot/dst/moved.txt#1 - moved from //depot/src/moved.txt#1")) << preview;
    EXPECT_TRUE(ui.Has("info 0 //depot/src/long.txt#1 - opened for delete")) << preview;
    EXPECT_TRUE(ui.Has("info 0 //depot/dst/long.txt#1 - opened for add")) << preview;
    for (const char* never : {"same.txt", "scratch.tmp", ".vignore", "private"})
        EXPECT_EQ(std::string::npos, preview.find(never)) << never << "\n" << preview;

    // With the content match the edited move is found; then it is opened.
    // The server's copy for the match goes to TMP and is gone afterwards.
    testsupport::TempDir tmp;
    TmpDir scoped(tmp.Path());
    ASSERT_EQ(0, Command("reconcile", {"-m"})) << ui.All();
    EXPECT_EQ("", clienttest::Listing(tmp.Path()));
    EXPECT_TRUE(ui.Has("info 0 //depot/dst/long.txt#1 - moved from //depot/src/long.txt#1")) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 //depot/dst/moved.txt#1 - moved from //depot/src/moved.txt#1")) << ui.All();
    EXPECT_EQ(std::string::npos, ui.All().find("long.txt#1 - opened for")) << ui.All();

    // Everything is open now: nothing more to reconcile.
    ASSERT_EQ(0, Command("reconcile", {"-n"}));
    EXPECT_NE(std::string::npos, ui.All().find("no file(s) to reconcile")) << ui.All();
    ASSERT_EQ(0, Command("fstat", {"//depot/dst/long.txt"}));
    EXPECT_NE(std::string::npos, ui.All().find("action=move/add")) << ui.All();
}

// The summary form names a new directory once, and a new file at the top
// by name; without the ignore check the ignored file is found too.
TEST_F(ReconcileDepotTest, SummaryAndSkippedIgnoreRules)
{
    mkdir((root + "/newdir").c_str(), 0755);
    Put("newdir/a.txt", "a\n");
    Put("newdir/b.txt", "b\n");
    Put("top.txt", "t\n");
    Put("x.tmp", "ignored\n");
    Put(".vignore", "*.tmp\n");
    ASSERT_EQ(0, Command("reconcile", {"-s"})) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 " + root + "/newdir/... - reconcile to add")) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 " + root + "/top.txt - reconcile to add")) << ui.All();
    EXPECT_EQ(std::string::npos, ui.All().find("x.tmp")) << ui.All();
    ASSERT_EQ(0, Command("reconcile", {"-n", "-I"})) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 //depot/x.tmp#1 - opened for add")) << ui.All();
}

}  // namespace
