// Whole resolves: the client library's resolve services against the test
// server playing a depot server, which cuts the merge into chunks and
// plays open/write/close (or the action dialogue) over loopback.  After
// each resolve the workspace file is checked (against GNU diff3 -m and
// md5sum) and so are the depot's record and what went over the wire.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "client_util.h"
#include "files_util.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Records like RecordingUser; answers prompts from a list, then with
// nothing; an editor that changes nothing.
class ResolveUser : public clienttest::RecordingUser {
  public:
    void Prompt(const StrPtr& msg, StrBuf& rsp, int, Error*) override
    {
        lines.push_back(std::string("prompt ") + msg.Text());
        if (beforeAnswer)
            beforeAnswer();
        rsp.Set(answers.empty() ? "" : answers.front().c_str());
        if (!answers.empty())
            answers.erase(answers.begin());
    }
    void Edit(FileSys*, Error*) override { lines.push_back("edit"); }

    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    std::function<void()> beforeAnswer;
};

const char kListing[] = "clean.txt\nconflict.txt\nmode.txt\nnobase.txt\nonly.bin\npic.bin\n";
const char kMergePrompt[] = "prompt Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) ";

std::string Md5sum(const std::string& path)
{
    std::string out = Shell("md5sum '" + path + "'").substr(0, 32);
    for (char& c : out)
        c = static_cast<char>(toupper(c));
    return out;
}

class ResolveTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Shell("mkdir -p '" + root + "'");
        std::string seed = data.Write("seed.json", R"({"users": {"bob": ""},
 "clients": {"ws": {"Root": ")" + root + R"(", "Owner": "bob", "View": ["//depot/... //ws/..."]}},
 "files": {"//depot/clean.txt": "a\nb\nc\nd\ne\n", "//depot/conflict.txt": "a\nb\nc\n",
           "//depot/pic.bin": {"content": "base bytes", "type": "binary"},
           "//depot/only.bin": {"content": "base bytes", "type": "binary"},
           "//depot/mode.txt": "mode\n", "//depot/nobase.txt": "x\n"},
 "revisions": {"//depot/clean.txt": ["a\nB\nc\nd\ne\n"], "//depot/conflict.txt": ["a\nT\nc\n"],
               "//depot/pic.bin": [{"content": "their\u0001bytes", "type": "binary"}],
               "//depot/only.bin": [{"content": "new\u0002bytes", "type": "binary"}],
               "//depot/mode.txt": [{"content": "mode\n", "type": "text+x"}],
               "//depot/nobase.txt": ["x\ny\n"]},
 "have": {"ws": {"//depot/clean.txt": 2, "//depot/conflict.txt": 2, "//depot/pic.bin": 2,
                 "//depot/only.bin": 2, "//depot/mode.txt": 2, "//depot/nobase.txt": 2}},
 "opened": {"ws": {
   "//depot/clean.txt": {"action": "edit", "user": "bob", "rev": 1, "resolve": {"base": 1, "theirs": 2}},
   "//depot/conflict.txt": {"action": "edit", "user": "bob", "rev": 1, "resolve": {"base": 1, "theirs": 2}},
   "//depot/pic.bin": {"action": "edit", "user": "bob", "rev": 1, "resolve": {"base": 1, "theirs": 2}},
   "//depot/only.bin": {"action": "edit", "user": "bob", "rev": 1, "resolve": {"base": 1, "theirs": 2}},
   "//depot/nobase.txt": {"action": "edit", "user": "bob", "rev": 1, "resolve": {"base": 0, "theirs": 2}},
   "//depot/mode.txt": {"action": "edit", "user": "bob", "rev": 1, "type": "text",
                        "resolve": {"base": 1, "theirs": 2, "action": "filetype"}}}}})");
        ASSERT_TRUE(server.Start("", {"--data", data / "depot", "--seed", seed}));
        ws.Write("clean.txt", "a\nb\nc\nD\ne\n");
        ws.Write("conflict.txt", "a\nY\nc\n");
        ws.Write("pic.bin", "my bytes");
        ws.Write("only.bin", "base bytes");
        ws.Write("mode.txt", "mode\n");
        ws.Write("nobase.txt", "x\nz\n");
    }
    void TearDown() override { server.Stop(); }

    // Runs "resolve" with the arguments on a fresh connection as bob.
    int Resolve(std::vector<const char*> args, std::vector<std::string> answers = {})
    {
        ui.lines.clear();
        ui.answers = answers;
        return Run("resolve", args);
    }

    int Run(const char* cmd, std::vector<const char*> args)
    {
        return clienttest::RunAsBob(ui, server, cmd, args);
    }

    // The depot's record of the opened file, as Python prints it.
    std::string Record(const std::string& dpath)
    {
        return Shell(testsupport::Python() +
                     " -c 'import json,sys; print(json.load(open(sys.argv[1]))"
                     "[\"opened\"][\"ws\"][sys.argv[2]])' '" +
                     data / "depot/state.json" + "' '" + dpath + "'");
    }
    bool Pending(const std::string& dpath)
    {
        return Record(dpath).find("'resolve':") != std::string::npos;
    }
    // The client's answer to the last merge close ("" when none).
    std::string Answer() { return clienttest::LastCall(server, MergeReply()); }
    std::string MergeReply()
    {
        std::string t = server.Transcript();
        size_t ok = t.rfind("func=dm-MergeConfirm"), no = t.rfind("func=dm-MergeDecline");
        if (ok == std::string::npos && no == std::string::npos)
            return "none";
        if (no == std::string::npos || (ok != std::string::npos && ok > no))
            return "dm-MergeConfirm";
        return "dm-MergeDecline";
    }

    clienttest::Isolated env;
    TempDir data;
    std::string root = data / "ws";
    struct Ws {
        std::string dir;
        std::string operator/(const std::string& n) const { return dir + "/" + n; }
        void Write(const std::string& n, const std::string& text) const
        {
            FILE* f = fopen((dir + "/" + n).c_str(), "wb");
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        std::string Read(const std::string& n) const { return TempDir::Read(dir + "/" + n); }
    } ws{root};
    testsupport::TestServer server;
    ResolveUser ui;
};

// Changes on both sides without a conflict: "safe" leaves it, "auto"
// takes the merge, which equals diff3's, with the digest md5sum gives.
TEST_F(ResolveTest, CleanMergeAgreesWithDiff3)
{
    EXPECT_EQ(Resolve({"-as", "//depot/clean.txt"}), 0) << ui.All();
    EXPECT_EQ(MergeReply(), "dm-MergeDecline");
    EXPECT_TRUE(ui.Has("info 2 Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting"))
        << ui.All();
    EXPECT_TRUE(ui.Has("info 0 " + ws / "clean.txt" + " - resolve skipped.")) << ui.All();
    EXPECT_EQ(ws.Read("clean.txt"), "a\nb\nc\nD\ne\n");
    EXPECT_TRUE(Pending("//depot/clean.txt"));

    EXPECT_EQ(Resolve({"-am", "//depot/clean.txt"}), 0) << ui.All();
    std::string b = data.Write("b", "a\nb\nc\nd\ne\n"), t = data.Write("t", "a\nB\nc\nd\ne\n"),
                y = data.Write("y", "a\nb\nc\nD\ne\n");
    int status = -1;
    std::string want = Shell("diff3 -m '" + y + "' '" + b + "' '" + t + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ws.Read("clean.txt"), want);
    EXPECT_NE(Answer().find("mergeHow=merged"), std::string::npos) << Answer();
    EXPECT_NE(Answer().find("digest=" + Md5sum(ws / "clean.txt")), std::string::npos) << Answer();
    EXPECT_TRUE(ui.Has("info 0 " + ws / "clean.txt" + " - merge from //depot/clean.txt"))
        << ui.All();
    EXPECT_FALSE(Pending("//depot/clean.txt"));
    EXPECT_NE(Record("//depot/clean.txt").find("'resolved': 'merged'"), std::string::npos);
    EXPECT_NE(Record("//depot/clean.txt").find("'rev': 2"), std::string::npos);
    // The merged file is left writable (the file is open for edit) and
    // no temporary stays behind.
    struct stat st;
    ASSERT_EQ(stat((ws / "clean.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_EQ(clienttest::Listing(root), kListing);

    // Nothing is left to resolve for it.
    Resolve({"-am", "//depot/clean.txt"});
    EXPECT_TRUE(ui.Has("error //depot/clean.txt - no file(s) to resolve.")) << ui.All();
}

// A conflict: "auto" skips it and the file stays; "force" takes the
// result with its markers.
TEST_F(ResolveTest, ConflictSkippedUnlessForced)
{
    EXPECT_EQ(Resolve({"-am", "//depot/conflict.txt"}), 0) << ui.All();
    EXPECT_EQ(MergeReply(), "dm-MergeDecline");
    EXPECT_EQ(ws.Read("conflict.txt"), "a\nY\nc\n");
    EXPECT_TRUE(Pending("//depot/conflict.txt"));

    EXPECT_EQ(Resolve({"-af", "//depot/conflict.txt"}), 0) << ui.All();
    EXPECT_NE(Answer().find("mergeHow=edit"), std::string::npos) << Answer();
    EXPECT_EQ(Answer().find("digest="), std::string::npos) << Answer();
    EXPECT_EQ(ws.Read("conflict.txt"), "a\n>>>> ORIGINAL //depot/conflict.txt#1\nb\n"
                                       "==== THEIRS //depot/conflict.txt#2\nT\n"
                                       "==== YOURS " + ws / "conflict.txt" + "\nY\n<<<<\nc\n");
    EXPECT_FALSE(Pending("//depot/conflict.txt"));
    EXPECT_NE(Record("//depot/conflict.txt").find("'resolved': 'edit'"), std::string::npos);
}

// Interactive answers: theirs over a change of one's own is confirmed
// first; yours keeps the file as it is.
TEST_F(ResolveTest, AcceptTheirsAndYours)
{
    EXPECT_EQ(Resolve({"//depot/clean.txt"}, {"at", "y"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("prompt This overrides your changes: confirm accept (y/n)? ")) << ui.All();
    EXPECT_EQ(ws.Read("clean.txt"), "a\nB\nc\nd\ne\n");
    EXPECT_NE(Answer().find("mergeHow=theirs"), std::string::npos) << Answer();
    EXPECT_NE(Answer().find("force=yes"), std::string::npos) << Answer();
    EXPECT_NE(Answer().find("digest=" + Md5sum(ws / "clean.txt")), std::string::npos);
    EXPECT_TRUE(ui.Has("info 0 " + ws / "clean.txt" + " - copy from //depot/clean.txt"))
        << ui.All();
    EXPECT_NE(Record("//depot/clean.txt").find("'resolved': 'theirs'"), std::string::npos);

    EXPECT_EQ(Resolve({"//depot/conflict.txt"}, {"ay"}), 0) << ui.All();
    EXPECT_EQ(ws.Read("conflict.txt"), "a\nY\nc\n");
    EXPECT_NE(Answer().find("mergeHow=yours"), std::string::npos) << Answer();
    EXPECT_NE(Answer().find("digest=" + Md5sum(ws / "conflict.txt")), std::string::npos);
    EXPECT_NE(Record("//depot/conflict.txt").find("'resolved': 'yours'"), std::string::npos);
    EXPECT_EQ(clienttest::Listing(root), kListing);
}

// Non-text files merge two ways by digests: changed on both sides is
// never taken automatically; their revision, once chosen, arrives whole.
TEST_F(ResolveTest, BinaryTwoWayMerge)
{
    EXPECT_EQ(Resolve({"-af", "//depot/pic.bin"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 2 Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting"))
        << ui.All();
    EXPECT_EQ(MergeReply(), "dm-MergeDecline");
    EXPECT_EQ(ws.Read("pic.bin"), "my bytes");
    EXPECT_TRUE(Pending("//depot/pic.bin"));

    EXPECT_EQ(Resolve({"//depot/pic.bin"}, {"at"}), 0) << ui.All();
    std::string theirs = data.Write("theirs.bin", std::string("their\x01" "bytes"));
    EXPECT_EQ(Md5sum(ws / "pic.bin"), Md5sum(theirs));
    EXPECT_NE(Answer().find("digest=" + Md5sum(theirs)), std::string::npos) << Answer();
    EXPECT_NE(Answer().find("force=yes"), std::string::npos) << Answer();
    EXPECT_FALSE(Pending("//depot/pic.bin"));

    // Only their side changed: even "safe" takes it.
    EXPECT_EQ(Resolve({"-as", "//depot/only.bin"}), 0) << ui.All();
    std::string only = data.Write("only.bin", std::string("new\x02" "bytes"));
    EXPECT_EQ(Md5sum(ws / "only.bin"), Md5sum(only));
    EXPECT_NE(Answer().find("force=theirs"), std::string::npos) << Answer();
    EXPECT_FALSE(Pending("//depot/only.bin"));
}

// Without a base the text merge is two-way: only force takes theirs.
TEST_F(ResolveTest, TwoWayTextWithoutBase)
{
    EXPECT_EQ(Resolve({"-am", "//depot/nobase.txt"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 2 Diff chunks: 1 between yours and theirs (no common base)"))
        << ui.All();
    EXPECT_EQ(MergeReply(), "dm-MergeDecline");
    EXPECT_EQ(ws.Read("nobase.txt"), "x\nz\n");
    EXPECT_EQ(Resolve({"-af", "//depot/nobase.txt"}), 0) << ui.All();
    EXPECT_NE(Answer().find("mergeHow=theirs"), std::string::npos) << Answer();
    EXPECT_EQ(ws.Read("nobase.txt"), "x\ny\n");
    EXPECT_FALSE(Pending("//depot/nobase.txt"));
}

// A resolve of the file type: the dialogue comes from the server; a
// preview only shows it, an unknown answer is refused, the empty answer
// takes the suggestion.
TEST_F(ResolveTest, ActionResolveOfTheFileType)
{
    EXPECT_EQ(Resolve({"-n", "//depot/mode.txt"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 filetype resolve:")) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 Theirs: text+x")) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 Yours: text")) << ui.All();
    EXPECT_EQ(ui.Count("prompt"), 0);
    EXPECT_EQ(clienttest::LastCall(server, "dm-ActionConfirm"), "");
    EXPECT_EQ(clienttest::LastCall(server, "dm-ActionDecline"), "");

    EXPECT_EQ(Resolve({"//depot/mode.txt"}, {"zz", ""}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 0 Unknown answer 'zz'.  Try ? for help.")) << ui.All();
    EXPECT_TRUE(ui.Has("prompt Accept(at/ay) Skip(s) Help(?) at: ")) << ui.All();
    EXPECT_NE(clienttest::LastCall(server, "dm-ActionConfirm").find("rUserResult=rOptTheirs"),
              std::string::npos)
        << server.Transcript();
    EXPECT_FALSE(Pending("//depot/mode.txt"));
    EXPECT_NE(Record("//depot/mode.txt").find("'type': 'text+x'"), std::string::npos);
    // Only the type was resolved: the content is the workspace's.
    EXPECT_EQ(ws.Read("mode.txt"), "mode\n");
}

TEST_F(ResolveTest, ActionResolveAutomaticAndSkipped)
{
    // "Skip" is answered with a decline; then -ay keeps the type.
    EXPECT_EQ(Resolve({"//depot/mode.txt"}, {"s"}), 0) << ui.All();
    EXPECT_NE(clienttest::LastCall(server, "dm-ActionDecline").find("rUserResult=rOptSkip"),
              std::string::npos)
        << server.Transcript();
    EXPECT_TRUE(Pending("//depot/mode.txt"));
    EXPECT_EQ(Resolve({"-ay", "//depot/mode.txt"}), 0) << ui.All();
    EXPECT_FALSE(Pending("//depot/mode.txt"));
    EXPECT_NE(Record("//depot/mode.txt").find("'type': 'text'"), std::string::npos);
}

// Every answer empty, and an editor that leaves the markers: the loop
// ends after a few rounds and the server hears a decline.
TEST_F(ResolveTest, EmptyAnswersEndAsSkipped)
{
    EXPECT_EQ(Resolve({"//depot/conflict.txt"}), 0) << ui.All();
    EXPECT_EQ(MergeReply(), "dm-MergeDecline");
    EXPECT_GE(ui.Count("edit"), 1);
    EXPECT_LE(ui.Count("prompt"), 6) << ui.All();
    EXPECT_EQ(ws.Read("conflict.txt"), "a\nY\nc\n");
    EXPECT_TRUE(Pending("//depot/conflict.txt"));
}

// The chosen file cannot be moved into place (the workspace file became
// a folder): each round reports the failure, and after a few rounds the
// file is declined; nothing is lost.  Once with answers that choose
// theirs, once with a prompt that answers nothing (the suggestion "am").
TEST_F(ResolveTest, FailingSelectDeclinesAfterAFewRounds)
{
    std::string path = ws / "clean.txt";
    ui.beforeAnswer = [path]() {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            Shell("rm '" + path + "' && mkdir '" + path + "' && echo x > '" + path + "/inside'");
    };
    const std::vector<std::string> answerSets[] = {{"at", "y", "at", "y", "at", "y", "at", "y"},
                                                   {}};
    for (const auto& answers : answerSets) {
        Shell("rm -rf '" + path + "'");
        ws.Write("clean.txt", "a\nb\nc\nD\ne\n");
        EXPECT_NE(Resolve({"//depot/clean.txt"}, answers), 0) << ui.All();
        EXPECT_EQ(MergeReply(), "dm-MergeDecline");
        EXPECT_EQ(ui.Count(kMergePrompt), 3) << ui.All();
        EXPECT_EQ(ui.Count("error rename: " + path), 3) << ui.All();
        EXPECT_TRUE(ui.Has("info 0 " + path + " - resolve skipped.")) << ui.All();
        EXPECT_TRUE(Pending("//depot/clean.txt"));
        EXPECT_EQ(TempDir::Read(path + "/inside"), "x\n");
        // The temporaries went with the merge object.
        EXPECT_EQ(clienttest::Listing(root),
                  kListing);
    }
}

// The services against a scripted server, for what a depot server of
// this project never does: an older protocol level, a close without a
// decline function, a path outside the permitted area.
TEST(ResolveServices, ProtocolLevelsMissingDeclineAndRefusedPath)
{
    using clienttest::Quote;
    clienttest::Isolated env;
    TempDir dir;
    std::string text = dir.Write("f.txt", "a\nY\nc\n"), bin = dir.Write("f.bin", "mine");

    auto open3 = [&](const std::string& path) {
        std::string s = R"({"send": "client-OpenMerge3", "vars": {"path": )" + Quote(path) +
                        R"(, "handle": "m"}}, )";
        const char* chunks[][2] = {{"15", "a\n"}, {"17", "b\n"}, {"26", "T\n"},
                                   {"28", "Y\n"}, {"15", "c\n"}};
        for (auto& c : chunks)
            s += R"({"send": "client-WriteMerge", "vars": {"handle": "m", "bits": ")" +
                 std::string(c[0]) + R"(", "data": )" + Quote(c[1]) + "}}, ";
        return s;
    };
    std::string open2 = R"({"send": "client-OpenMerge2", "vars": {"path": )" + Quote(bin) +
                        R"(, "handle": "m", "type": "1", "digest": ")" +
                        clienttest::Md5("base") + R"("}}, )"
                        R"({"send": "client-WriteMerge", "vars": {"handle": "m", "data": "other"}}, )";
    auto close = [](const std::string& extra, bool reply) {
        return R"({"send": "client-CloseMerge", "vars": {"handle": "m", "mergeConfirm": "dm-ok")" +
               extra + "}}" + (reply ? R"(, {"expect_any": true})" : "");
    };
    const std::string decline = R"(, "mergeDecline": "dm-no")";

    struct Case {
        const char* name;
        std::string steps, protocol, clientPath;
        const char* reply;  // the client's answer and a variable of it, "" for none
        const char* shown;  // a line the user was shown
    } cases[] = {
        // An edited result is "merged" to a server of level 10.
        {"level 10", open3(text) + close(decline + R"(, "mergeAuto": "force")", true),
         R"([["server2", "10"]])", "", "dm-ok mergeHow=merged",
         "info 2 Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting"},
        {"level 11", open3(text) + close(decline + R"(, "mergeAuto": "force")", true),
         R"([["server2", "11"]])", "", "dm-ok mergeHow=edit", ""},
        // The base digest counts from level 16 on.
        {"level 15", open2 + close(decline + R"(, "mergeAuto": "force")", true),
         R"([["server2", "15"]])", "", "dm-no ", "info 2 Non-text file merge."},
        {"level 16", open2 + close(decline + R"(, "mergeAuto": "force")", true),
         R"([["server2", "16"]])", "", "dm-no ",
         "info 2 Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting"},
        // Skipped without a decline function: no answer at all.
        {"no decline", open3(text) + close(R"(, "mergeAuto": "safe")", false), "", "", "", ""},
        // Outside the permitted area: refused; the write and close find
        // nothing and answer nothing.
        {"refused path", open3(text) + close(decline + R"(, "mergeAuto": "force")", false), "",
         dir / "elsewhere", "", ""},
    };
    for (const Case& c : cases) {
        dir.Write("f.txt", "a\nY\nc\n");
        testsupport::TestServer server;
        clienttest::RecordingUser ui;
        clienttest::RunSteps(server, ui, c.steps, c.clientPath, c.protocol);
        std::string t = server.Transcript();
        if (*c.reply) {
            std::string r = c.reply, func = r.substr(0, r.find(' '));
            EXPECT_NE(clienttest::LastCall(server, func).find(r.substr(func.size() + 1)),
                      std::string::npos)
                << c.name << "\n" << t;
        } else {
            EXPECT_EQ(t.find("in func=dm-"), std::string::npos) << c.name << "\n" << t;
        }
        if (*c.shown) {
            EXPECT_TRUE(ui.Has(c.shown)) << c.name << "\n" << ui.All();
        }
        if (!*c.reply) {
            EXPECT_EQ(TempDir::Read(text), "a\nY\nc\n") << c.name;
        }
        EXPECT_EQ(TempDir::Read(bin), "mine") << c.name;
        if (!c.clientPath.empty()) {
            EXPECT_NE(ui.All().find("is not inside permitted filesystem path"), std::string::npos)
                << ui.All();
        }
        // No temporaries are left behind.
        EXPECT_EQ(clienttest::Listing(dir.Path()), "f.bin\nf.txt\n") << c.name;
    }
}

}  // namespace
