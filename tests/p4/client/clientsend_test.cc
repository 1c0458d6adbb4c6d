// Upload and data services: a workspace synced, edited, added to and
// submitted against the depot server; the upload's calls at each protocol
// level; the data a command asks for, the edited data and the zero-sync
// trigger.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "files_util.h"
#include "p4/i18n/i18n.h"
#include "p4/msgs/msgclient.h"

using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Seeds a depot with user bob, client "ws" rooted in the temp folder, and four files of types
// text, binary and text+x. Each Command clears the recorded lines and then runs as bob.
class DepotRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        // The workspace path is spliced into the client's Root in the seed JSON.
        std::string seed = data.Write("seed.json", R"({"users": {"bob": ""},
            "clients": {"ws": {"Root": ")" + ws + R"(", "Owner": "bob", "View": ["//depot/... //ws/..."]}},
            "files": {"//depot/a.txt": "alpha\n", "//depot/sub/b.bin": {"content": "bravo", "type": "binary"},
                      "//depot/c.txt": "charlie\n", "//depot/x.sh": {"content": "#!/bin/sh\n", "type": "text+x"}}})");
        ASSERT_TRUE(server.Start("", {"--data", data / "depot", "--seed", seed}));
    }

    int Command(const char* cmd, std::vector<const char*> args = {}) {
        // Clearing first means ui.Has and ui.All reflect only this command's output.
        ui.lines.clear();
        return clienttest::RunAsBob(ui, server, cmd, args);
    }

    clienttest::Isolated env;
    TempDir data;
    std::string ws = data / "ws";
    testsupport::TestServer server;
    RecordingUser ui;
};

TEST_F(DepotRoundTrip, SyncEditAddSubmitDeleteMove) {
    ASSERT_EQ(Command("sync"), 0) << ui.All();
    EXPECT_EQ(TempDir::Read(ws + "/a.txt"), "alpha\n");
    EXPECT_EQ(TempDir::Read(ws + "/sub/b.bin"), "bravo");
    struct stat st;
    // A text+x file arrives executable, and, since it is not opened for edit, read-only.
    ASSERT_EQ(stat((ws + "/x.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    // A second sync with nothing new still returns 0.
    EXPECT_EQ(Command("sync"), 0) << ui.All();  // up to date

    ASSERT_EQ(Command("edit", {"//ws/a.txt", "//ws/c.txt"}), 0) << ui.All();
    ASSERT_EQ(stat((ws + "/a.txt").c_str(), &st), 0);
    // Opening for edit makes the file writable.
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    data.Write("ws/a.txt", "alpha, edited\n");
    // The file is empty, so add reports it as "empty, assuming text" at level 2.
    data.Write("ws/new.txt", "");
    ASSERT_EQ(Command("add", {(ws + "/new.txt").c_str()}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("info 2 " + ws + "/new.txt - empty, assuming text.")) << ui.All();
    ASSERT_EQ(Command("move", {"//ws/c.txt", "//ws/moved/c.txt"}), 0) << ui.All();
    EXPECT_EQ(TempDir::Read(ws + "/moved/c.txt"), "charlie\n");
    // Move writes the new local file and removes the old one.
    EXPECT_FALSE(FileSys::FileExists((ws + "/c.txt").c_str()));

    ASSERT_EQ(Command("submit", {"-d", "edits"}), 0) << ui.All();
    std::string t = server.Transcript();
    // The server's protocol level asks for the digest and the byte count.
    EXPECT_NE(t.find("digest=" + clienttest::Md5("alpha, edited\n")), std::string::npos) << t;
    // 14 is the byte length of "alpha, edited\n": 6 for "alpha,", 1 for the space, 6 for "edited"
    // and 1 for the newline.
    EXPECT_NE(t.find("fileSize=14"), std::string::npos) << t;
    ASSERT_EQ(stat((ws + "/a.txt").c_str(), &st), 0);
    // Submit leaves the file read-only again.
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    ASSERT_EQ(Command("print", {"-q", "//depot/a.txt", "//depot/moved/c.txt"}), 0) << ui.All();
    EXPECT_TRUE(ui.Has("text alpha, edited\n")) << ui.All();
    EXPECT_TRUE(ui.Has("text charlie\n")) << ui.All();

    ASSERT_EQ(Command("delete", {"//ws/sub/b.bin"}), 0) << ui.All();
    EXPECT_FALSE(FileSys::FileExists((ws + "/sub/b.bin").c_str()));
    // Deleting the only file in "sub" removes the emptied folder too.
    EXPECT_FALSE(FileSys::FileExists((ws + "/sub").c_str()));  // emptied, removed
    EXPECT_EQ(Listing(ws), "a.txt\nmoved\nnew.txt\nx.sh\n");
}

// A Unicode depot and a Latin-1 workspace: the file arrives in Latin-1 (as
// iconv renders it) and goes back as UTF-8 with the digest of the UTF-8,
// which is what the depot keeps.
TEST(DepotUnicode, Latin1WorkspaceSyncEditSubmit) {
    clienttest::Isolated env;
    TempDir data;
    std::string ws = data / "ws";
    std::string seed = data.Write("seed.json", R"({"unicode": true, "users": {"bob": ""},
        "clients": {"ws": {"Root": ")" + ws + R"(", "Owner": "bob", "View": ["//depot/... //ws/..."]}},
        "files": {"//depot/u.txt": {"content": "caf\u00e9\n", "type": "unicode"}}})");
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start("", {"--data", data / "depot", "--seed", seed}));
    RecordingUser ui;
    // Each command builds a fresh ClientApi with ISO-8859-1 translation. SetArgv is only called
    // when there are arguments, and the return value is Final's.
    auto command = [&](const char* cmd, std::vector<const char*> args) {
        ClientApi api;
        api.SetUser("bob");
        api.SetClient("ws");
        api.SetPort(server.Address().c_str());
        api.SetTrans(CharSetApi::ISO8859_1);
        Error e;
        api.Init(&e);
        EXPECT_FALSE(e.Test());
        ui.lines.clear();
        if (!args.empty())
            api.SetArgv(static_cast<int>(args.size()), args.data());
        api.Run(cmd, &ui);
        return api.Final(&e);
    };

    ASSERT_EQ(command("sync", {}), 0) << ui.All();
    // The expected workspace bytes come from iconv's conversion of the UTF-8 input, not from a
    // literal.
    std::string in = data.Write("in.txt", "caf\xc3\xa9\n");
    EXPECT_EQ(TempDir::Read(ws + "/u.txt"), Shell("iconv -f UTF-8 -t ISO-8859-1 " + in));
    ASSERT_EQ(command("edit", {"//ws/u.txt"}), 0) << ui.All();
    data.Write("ws/u.txt", "na\xefve\n");
    ASSERT_EQ(command("submit", {"-d", "latin"}), 0) << ui.All();
    std::string utf8 = "na\xc3\xafve\n";
    EXPECT_NE(server.Transcript().find("digest=" + clienttest::Md5(utf8)), std::string::npos);
    // The archive file is named by the MD5 of the UTF-8 text and holds that UTF-8 text.
    EXPECT_EQ(TempDir::Read(data / ("depot/archive/" + clienttest::Md5(utf8))), utf8);
}

class Upload : public ::testing::Test {
  protected:
    // Runs one "client-SendFile" of `path` with `vars` added; `answers` is
    // the number of calls the client sends back.
    int Send(const std::string& path, const std::string& vars, int answers,
             const std::string& protocol = "") {
        // `vars` is spliced in after the fixed variables, so it must start with a comma. "handle",
        // "open", "write", "confirm" and "decline" name the calls the client answers with.
        std::string steps = R"({"send": "client-SendFile", "vars": {"path": )" + Quote(path) +
                            R"(, "handle": "up", "open": "dm-Open", "write": "dm-Write", "confirm": "dm-Done", "decline": "dm-Fail")" +
                            vars + "}}";
        // Each answer is one step that accepts whatever call the client sends.
        for (int i = 0; i < answers; ++i)
            steps += R"(, {"expect_any": true})";
        int r = RunSteps(server, ui, steps, "", protocol);
        std::string all = server.Transcript();
        // The transcript keeps what earlier runs wrote, so only the part past `seen` belongs to
        // this command. Stopping the server lets the next Send start a fresh one.
        transcript = all.substr(seen);  // this command's part
        seen = all.size();
        server.Stop();
        return r;
    }

    clienttest::Isolated env;
    TempDir dir;
    testsupport::TestServer server;
    RecordingUser ui;
    std::string transcript;
    size_t seen = 0;
};

TEST_F(Upload, ChunksDigestAndSizeAtEachProtocolLevel) {
    // 8192 / 4096 = 2, so exactly two dm-Write calls are expected.
    std::string body(8192, 'z');  // exactly two chunks of the default size
    std::string f = dir.Write("f", body);
    std::string md5 = clienttest::Md5(body);

    // Four answers: open, two writes, and the confirm.
    ASSERT_EQ(Send(f, "", 4), 0) << ui.All();
    EXPECT_EQ(Count(transcript, "func=dm-Write"), 2);
    EXPECT_NE(transcript.find("in fileSize=8192 "), std::string::npos) << transcript;  // with open
    EXPECT_NE(transcript.find("fileSize=8192 digest=" + md5), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("func=dm-Done"), std::string::npos);

    // Level 18: a digest, no byte count at the end; level 16: the time
    // before the data and no digest.
    ASSERT_EQ(Send(f, "", 4, R"([["server2", "18"]])"), 0);
    EXPECT_NE(transcript.find(" digest=" + md5), std::string::npos) << transcript;
    // At level 18 the size goes only with the open, so "fileSize=" appears once.
    EXPECT_EQ(Count(transcript, "fileSize="), 1) << transcript;
    ASSERT_EQ(Send(f, "", 4, R"([["server2", "16"]])"), 0);
    EXPECT_EQ(transcript.find("digest="), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("in time="), std::string::npos) << transcript;

    std::string empty = dir.Write("empty", "");
    // An empty file is opened and confirmed with no write, which is two answers, and still carries
    // the digest of the empty content.
    ASSERT_EQ(Send(empty, "", 2), 0);
    EXPECT_EQ(Count(transcript, "func=dm-Write"), 0);
    EXPECT_NE(transcript.find("digest=" + clienttest::Md5("")), std::string::npos) << transcript;
}

// A symlink-type file's time is the link's own: the upload sends it (as
// "time" at level 16), and a reconcile given that time takes the link as
// unchanged without digesting it; given another time it digests.
TEST_F(Upload, ALinksOwnTimeIsSentAndSparesReconcileADigest) {
    std::string lnk = dir / "lnk";
    // The link's target does not exist, and `touch -h` sets the link's own time rather than a
    // target's.
    ASSERT_EQ(symlink("no/such/target", lnk.c_str()), 0);
    Shell("touch -h -d @1300000000 '" + lnk + "'");
    // Type "4" with three answers: open, one write of the link's target, and confirm. The sent
    // data is the target followed by an encoded newline.
    ASSERT_EQ(Send(lnk, R"(, "type": "4")", 3, R"([["server2", "16"]])"), 0) << ui.All();
    EXPECT_NE(transcript.find("in time=1300000000 "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("in data=no/such/target%0A "), std::string::npos) << transcript;

    auto edit = [&](const char* time) {
        // The digest of 32 'F' characters matches nothing, so only the time can make the link
        // count as unchanged.
        return R"({"send": "client-ReconcileEdit", "vars": {"path": )" + Quote(lnk) +
               R"(, "type": "4", "digest": ")" + std::string(32, 'F') + R"(", "time": ")" + time +
               R"(", "confirm": "dm-Edit"}}, {"expect_any": true})";
    };
    // The first reconcile gives the link's own time and yields "same". The second gives a time one
    // second later, forcing a digest that differs and yields "exists".
    ASSERT_EQ(RunSteps(server, ui, edit("1300000000") + ", " + edit("1300000001")), 0) << ui.All();
    std::string t = server.Transcript();
    server.Stop();
    size_t same = t.find("type=4 status=same path=" + lnk);
    EXPECT_NE(same, std::string::npos) << t;
    // The search starts at `same`, so the "exists" answer must come after the "same" one.
    EXPECT_NE(t.find("type=4 status=exists path=" + lnk, same), std::string::npos) << t;
}

TEST_F(Upload, UnchangedFilesAreNotSentAndFailedChecksSendNothing) {
    std::string f = dir.Write("f", "same\n");
    chmod(f.c_str(), 0644);
    // The server's digest equals the local one and "revertUnchanged" is set, so only one answer
    // comes back: "same" with the digest, no open. "perms" "ro" then clears every write bit.
    ASSERT_EQ(Send(f, R"(, "serverDigest": ")" + clienttest::Md5("same\n") +
                          R"(", "perms": "ro", "revertUnchanged": "")",
                   1),
              0);
    EXPECT_EQ(transcript.find("func=dm-Open"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("status=same digest=" + clienttest::Md5("same\n")), std::string::npos)
        << transcript;
    struct stat st;
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // A file whose digest cannot be computed (it cannot be read from its
    // start) sends no content: "open", then "decline".
    ASSERT_EQ(Send("/proc/self/mem", R"(, "serverDigest": ")" + std::string(32, '0') + "\"", 2), 1);
    EXPECT_EQ(Count(transcript, "func=dm-Write"), 0);
    EXPECT_NE(transcript.find("func=dm-Open"), std::string::npos);
    EXPECT_NE(transcript.find("func=dm-Fail"), std::string::npos) << transcript;

    // A FIFO is never opened.
    mkfifo((dir / "fifo").c_str(), 0644);
    // The FIFO also fails with a decline, and the error line names it as not a regular file.
    ASSERT_EQ(Send(dir / "fifo", "", 2), 1);
    EXPECT_NE(transcript.find("func=dm-Fail"), std::string::npos) << transcript;
    EXPECT_TRUE(ui.Has("error open: " + (dir / "fifo") + ": not a regular file of ours; left alone")) << ui.All();
}

class SpecUser : public RecordingUser {
  public:
    // Supplies the fixed spec text that the InputData service sends back as "data".
    void InputData(StrBuf* buf, Error*) override { buf->Set("Change:\tnew\n"); }
};

TEST(DataServices, InputDataEditDataAndTheZeroSyncTrigger) {
    clienttest::Isolated env;
    TempDir dir;
    testsupport::TestServer server;
    SpecUser ui;
    std::string edit = R"({"send": "client-EditData", "vars": {"data": "one two\n", "confirm": "dm-Edited", "decline": "dm-NoEdit", "compare": ""}}, {"expect_any": true})";
    // The message argument holds shell metacharacters, and the "zerosync" variable is what makes
    // the client run the P4ZEROSYNC trigger.
    std::string zero = R"({"send": "client-Message", "vars": [)" +
                       clienttest::MessageVars(ErrorId{ErrorOf(6, 226, E_INFO, GEN_NONE, 1), "%path% - no content"},
                                               {"a b;c $(touch pwned)"}) +
                       R"(, ["zerosync", ""], ["depotFile", "//depot/x"]]})";
    // The trigger appends each argument it receives, in brackets, to "out", one per line.
    std::string trigger = dir.Write("trigger.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >> " +
                                                     (dir / "out") + "\n");
    chmod(trigger.c_str(), 0755);
    // As the expected "out" shows, %path% arrives as one intact argument, the unknown %missing%
    // stays as written, %% becomes a single %, and %depotFile% takes the variable's value.
    setenv("P4ZEROSYNC", (trigger + " %path% %missing% x%%y %depotFile%").c_str(), 1);
    // The editor rewrites "one" to "three" in place, so the edited data comes back with
    // compare=diff.
    setenv("P4EDITOR", "sed -i s/one/three/", 1);
    ASSERT_EQ(RunSteps(server, ui,
                       R"({"send": "client-InputData", "vars": {"confirm": "dm-In"}}, {"expect_any": true}, )" +
                           edit + ", " + zero),
              0)
        << ui.All();
    std::string t = server.Transcript();
    // The transcript percent-encodes the data: the tab as %09 and the newline as %0A.
    EXPECT_NE(t.find("in data=Change:%09new%0A confirm=dm-In func=dm-In"), std::string::npos) << t;
    EXPECT_NE(t.find("in compare=diff data=three%20two%0A"), std::string::npos) << t;
    EXPECT_EQ(TempDir::Read(dir / "out"), "[a b;c $(touch pwned)]\n[%missing%]\n[x%y]\n[//depot/x]\n") << ui.All() << t;
    // No "pwned" file exists, so the argument was never run by a shell.
    EXPECT_FALSE(FileSys::FileExists("pwned"));

    // An editor that changes nothing: "same".
    setenv("P4EDITOR", "true", 1);
    server.Stop();
    ASSERT_EQ(RunSteps(server, ui, edit), 0) << ui.All();
    EXPECT_NE(server.Transcript().find("in compare=same data=one%20two%0A"), std::string::npos);
    unsetenv("P4ZEROSYNC");
    unsetenv("P4EDITOR");
}

}  // namespace
