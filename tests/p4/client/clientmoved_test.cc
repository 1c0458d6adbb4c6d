// Folders that change between the calls of one command.  The client path
// is the workspace; the server first writes a file into ws/d (so the
// folder is walked and kept), then a local process (run by the callback
// object when the server's info line "act" arrives) or the server itself
// changes ws/d, and the server goes on with calls that name ws/d: a write,
// an upload, a delete and a mode change.  Each acts on what stands at the
// named path during its own call, or fails; nothing happens in the folder
// that moved away, inside the workspace or out of it.  The same where a
// sandbox refuses openat2 (MovedFolderRefused, at the end).
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "files_util.h"
#include "p4/sys/fileroot.h"
#include "testsupport/refuse.h"

using clienttest::Actor;
using clienttest::Call;
using clienttest::Count;
using clienttest::kAct;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::Received;
using clienttest::RunSteps;
using clienttest::Transfer;
using clienttest::Upload;
using testsupport::Shell;
using testsupport::TempDir;

namespace {


void Put(const std::string& path, const std::string& data) { std::ofstream(path) << data; }

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class MovedFolder : public ::testing::Test {
  protected:
    void SetUp() override { Fill(ws + "/d", "OLD"); }
    // A folder as the server last saw it: c.txt to upload, k.txt to
    // delete, m.txt to make read-only; `tag` marks whose they are.
    void Fill(const std::string& folder, const std::string& tag) {
        Shell("mkdir -p '" + folder + "'");
        for (const char* n : {"c.txt", "k.txt", "m.txt"})
            Put(folder + "/" + n, tag + "-" + n + "\n");
        chmod((folder + "/m.txt").c_str(), 0644);
    }
    int Run(const std::string& steps, Actor& actor) {
        testsupport::TestServer server;
        int r = RunSteps(server, actor, steps, ws);
        transcript = server.Transcript();
        said = Received(transcript);
        server.Stop();
        return r;
    }
    // Nothing was written, sent, removed or re-moded in the folder that
    // moved away, and no temporary is left anywhere.
    void ExpectOldUntouched(const std::string& old) {
        EXPECT_EQ(Listing(old), "a.txt\nc.txt\nk.txt\nm.txt\n") << old;
        EXPECT_EQ(ModeOf(old + "/m.txt"), 0644u) << old;
        EXPECT_EQ(said.find("OLD-c.txt"), std::string::npos) << said;
        EXPECT_EQ(Shell("find '" + old + "' '" + ws + "' -name 'tmp.*'"), "");
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    std::string transcript, said;
};

// The four calls after the change: a write, an upload, a delete and a
// mode change in ws/d.
std::string After(const std::string& ws) {
    return ", " + Transfer(ws + "/d/b.txt", "0", "new b\n") + ", " + Upload(ws + "/d/c.txt") +
           R"(, {"expect": "dm-Open"}, {"expect_any": true}, )" +
           Call("client-DeleteFile", ws + "/d/k.txt") + ", " +
           Call("client-ChmodFile", ws + "/d/m.txt", R"(, "perms": "ro")");
}

// ws/d replaced behind the client's back: renamed inside the workspace,
// moved out of it, removed, or the whole workspace moved aside; each time
// a new ws/d with the same names is made.  Every call acts on the new one.
TEST_F(MovedFolder, ACallActsAtTheNamedPathAfterAFolderWasReplaced) {
    TempDir outside;
    struct Case {
        const char* name;
        std::function<std::string()> replace;  // moves the old d, answers where it went ("" gone)
    } cases[] = {
        {"renamed", [&] { return Shell("mv '" + ws + "/d' '" + ws + "/d.old' && echo -n '" + ws + "/d.old'"); }},
        {"moved out", [&] { return Shell("mv '" + ws + "/d' '" + outside.Path() + "/d' && echo -n '" + outside.Path() + "/d'"); }},
        {"removed", [&] { return Shell("rm -rf '" + ws + "/d'"); }},
        {"root moved", [&] { return Shell("mv '" + ws + "' '" + ws + ".old' && echo -n '" + ws + ".old/d'"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Shell("rm -rf '" + ws + "' '" + ws + ".old' '" + outside.Path() + "/d'");
        Fill(ws + "/d", "OLD");
        std::string old;
        Actor ui;
        ui.act = [&] {
            old = k.replace();
            Fill(ws + "/d", "NEW");
        };
        Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " + kAct + After(ws), ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 2) << transcript;
        EXPECT_EQ(TempDir::Read(ws + "/d/b.txt"), "new b\n");
        EXPECT_NE(said.find("NEW-c.txt"), std::string::npos) << said;
        EXPECT_EQ(Listing(ws + "/d"), "b.txt\nc.txt\nm.txt\n");
        EXPECT_EQ(ModeOf(ws + "/d/m.txt"), 0444u);
        if (!old.empty())
            ExpectOldUntouched(old);
    }
}

// The server's own move of the folder: the write that follows makes ws/d
// again; the upload, delete and mode change find nothing there and never
// reach into ws/e.
TEST_F(MovedFolder, AFolderTheServerMovedIsNotUsedUnderItsOldName) {
    Actor ui;
    Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " +
            Call("client-MoveFile", ws + "/d",
                 R"(, "path2": )" + Quote(ws + "/e") + R"(, "type2": "0", "confirm": "dm-Moved")") +
            R"(, {"expect": "dm-Moved"})" + After(ws),
        ui);

    EXPECT_EQ(Count(said, "func=dm-Ack"), 2) << transcript;
    EXPECT_EQ(Listing(ws), "d\ne\n");
    EXPECT_EQ(Listing(ws + "/d"), "b.txt\n");
    EXPECT_NE(said.find("func=dm-Declined"), std::string::npos) << said;
    ExpectOldUntouched(ws + "/e");
}

// A transfer spans calls: its folder moves between the write and the
// close.  The commit fails on the handle, says why, removes the
// temporary (of an Apple file both of the pair) from the moved folder and
// replaces nothing anywhere.
TEST_F(MovedFolder, ATransferWhoseFolderMovedBeforeItsCommitFails) {
    struct Case {
        const char* type;
        std::string sent;
    } cases[] = {
        {"0", "sent b\n"},
        {"d", clienttest::AppleSingle("sent b\n", "RESOURCE")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Shell("rm -rf '" + ws + "' && mkdir -p '" + ws + "/d'");
        Put(ws + "/d/b.txt", "old b\n");
        Actor ui;
        ui.act = [&] {
            Shell("mv '" + ws + "/d' '" + ws + "/d.old'");
            Fill(ws + "/d", "NEW");
            Put(ws + "/d/b.txt", "new d's b\n");
        };
        std::string transfer = Transfer(ws + "/d/b.txt", k.type, k.sent);
        size_t close = transfer.find(R"({"send": "client-CloseFile")");
        Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " + transfer.substr(0, close) + kAct + ", " +
                transfer.substr(close),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 1) << transcript;
        EXPECT_EQ(Count(said, "func=dm-Nack"), 1) << transcript;
        EXPECT_EQ(Listing(ws + "/d"), "b.txt\nc.txt\nk.txt\nm.txt\n");
        EXPECT_EQ(TempDir::Read(ws + "/d/b.txt"), "new d's b\n");
        EXPECT_EQ(Listing(ws + "/d.old"), "a.txt\nb.txt\n");
        EXPECT_EQ(TempDir::Read(ws + "/d.old/b.txt"), "old b\n");
        EXPECT_NE(ui.All().find("error rename: " + ws + "/d/"), std::string::npos) << ui.All();
        EXPECT_NE(ui.All().find("b.txt: the folder this file was written in no longer stands at that path; "
                                "nothing replaced"),
                  std::string::npos)
            << ui.All();
    }
}

// An Apple pair is replaced whole or not at all: a local process puts a
// folder at the data file's name between the open and the close (where
// the old pair stood, or where none did).  The close fails naming the
// file, the old header is as it was (or there is none, as before), the
// folder is left and no temporary of the pair remains.
TEST_F(MovedFolder, AnAppleCloseThatCannotPlaceItsDataFileKeepsTheOldHeader) {
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "old pair" : "new file");
        Shell("rm -rf '" + ws + "' && mkdir -p '" + ws + "/d'");
        const std::string f = ws + "/d/f.txt", h = ws + "/d/%f.txt";
        if (old) {
            Put(f, "old data\n");
            Put(h, "old header\n");
        }
        Actor ui;
        ui.act = [&] { Shell("rm -f '" + f + "' && mkdir '" + f + "'"); };
        std::string transfer = Transfer(f, "d", clienttest::AppleSingle("new data\n", "RESOURCE"));
        size_t close = transfer.find(R"({"send": "client-CloseFile")");
        Run(transfer.substr(0, close) + kAct + ", " + transfer.substr(close), ui);

        EXPECT_EQ(Count(said, "func=dm-Nack"), 1) << transcript;
        EXPECT_NE(ui.All().find("error rename: " + f + ": Is a directory"), std::string::npos) << ui.All();
        EXPECT_EQ(Listing(ws + "/d"), old ? "%f.txt\nf.txt\n" : "f.txt\n");
        EXPECT_EQ(Listing(f), "");
        if (old) {
            EXPECT_EQ(TempDir::Read(h), "old header\n");
        }
    }
}

// The moved-folder calls above, the protected files and the race, in
// this program started again where a seccomp filter refuses openat2 with
// EPERM, as many container sandboxes answer a call they do not know: they
// hold as they do where it works, and the client has turned to checking
// its kept folders level by level (this test asks there, after the
// moved-folder tests of this file).
TEST(MovedFolderRefused, TheCallsHoldWhereASandboxRefusesOpenat2) {
    if (testsupport::Openat2Refused()) {
        EXPECT_FALSE(FileRoot::checkInOneCall) << "openat2 is refused, and still tried";
        return;
    }
    std::string said;
    int code = testsupport::RunRefusingOpenat2(
        "MovedFolder.*:ProtectedFiles.*:WorkspaceRace.*:MovedFolderRefused.*", EPERM, &said);
    if (code == testsupport::kRefuseUnavailable)
        GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(code, 0) << said;
}

}  // namespace
