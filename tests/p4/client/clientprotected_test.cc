// The tickets, trust and enviro files inside the workspace, named by a
// setting that spells them otherwise than the server does (through a
// link to the workspace, or with "."), while their folder changes between
// the calls of one command.  Every call compares the path it is given
// with what stands at the setting's path during that call: the server's
// write, delete and mode change of the protected file are refused after a
// local process replaced its folder (the file copied into the new one),
// and after the server's own move of the folder a write that would make
// the file where the setting now points is refused too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "files_util.h"

using clienttest::Actor;
using clienttest::Call;
using clienttest::Count;
using clienttest::kAct;
using clienttest::Quote;
using clienttest::Received;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

const char kKept[] = "kept secret\n";

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class ProtectedFiles : public ::testing::Test {
  protected:
    struct Setting {
        const char* var;   // the environment setting that names the file
        const char* name;  // its name in ws/d
    };
    struct Spelling {
        const char* how;
        std::function<std::string(const std::string&)> spell;  // the setting for ws/d/<name>
    };

    std::vector<Setting> settings = {{"P4TICKETS", ".tix"}, {"P4TRUST", ".trust"}, {"P4ENVIRO", ".env"}};
    std::vector<Spelling> spellings = {
        {"through a link", [this](const std::string& n) { return dir / ("tlink/d/" + n); }},
        {"with a dot", [this](const std::string& n) { return ws + "/./d/" + n; }},
    };

    // A fresh workspace with ws/d/<name> holding kKept (0600), a link
    // tlink to the workspace, and the setting spelled as asked.
    void Fresh(const Setting& s, const Spelling& how) {
        Shell("rm -rf '" + ws + "' '" + dir / "tlink" + "' && mkdir -p '" + ws + "/d'");
        symlink(ws.c_str(), (dir / "tlink").c_str());
        file = ws + "/d/" + s.name;
        dir.Write("ws/d/" + std::string(s.name), kKept);
        chmod(file.c_str(), 0600);
        for (const Setting& o : settings)
            unsetenv(o.var);
        setenv(s.var, how.spell(s.name).c_str(), 1);
    }

    // `check` once for each setting spelled each way, in a fresh workspace.
    void ForEachCase(const std::function<void(const Setting&)>& check) {
        for (const Setting& s : settings) {
            for (const Spelling& how : spellings) {
                SCOPED_TRACE(std::string(s.var) + " " + how.how);
                Fresh(s, how);
                check(s);
            }
        }
    }

    void Run(const std::string& steps, Actor& ui) {
        testsupport::TestServer server;
        RunSteps(server, ui, steps, ws);
        transcript = server.Transcript();
        said = Received(transcript);
        server.Stop();
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    std::string file, transcript, said;
};

// A local process replaces ws/d between two calls and copies the protected
// file into the new folder; the server then writes, deletes and re-modes
// it there.  Each call is refused, and the file keeps its bytes and mode.
TEST_F(ProtectedFiles, RefusedInTheFolderThatReplacedTheOneFirstSeen) {
    ForEachCase([&](const Setting& s) {
        Actor ui;
        ui.act = [&] {
            Shell("mv '" + ws + "/d' '" + ws + "/d.old' && mkdir '" + ws + "/d' && cp -p '" + ws +
                  "/d.old/" + s.name + "' '" + file + "'");
        };
        Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " + Transfer(file, "0", "first\n") + ", " +
                kAct + ", " + Transfer(file, "0", "planted\n") + ", " +
                Call("client-ChmodFile", file, R"(, "perms": "rw")") + ", " +
                Call("client-DeleteFile", file),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 1) << transcript;
        EXPECT_EQ(TempDir::Read(file), kKept);
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(TempDir::Read(ws + "/d.old/" + s.name), kKept);
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 4) << ui.All();
    });
}

// The server moves ws/d away (the protected file goes with it) and then
// writes ws/d/<name>: where the setting now points nothing stands, and the
// write that would make a file of the server's choosing there is refused.
TEST_F(ProtectedFiles, RefusedWhereTheSettingPointsAfterTheServerMovedItsFolder) {
    ForEachCase([&](const Setting& s) {
        Actor ui;
        Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " + Transfer(file, "0", "first\n") + ", " +
                Call("client-MoveFile", ws + "/d",
                     R"(, "path2": )" + Quote(ws + "/d2") + R"(, "type2": "0", "confirm": "dm-Moved")") +
                R"(, {"expect": "dm-Moved"}, )" + Transfer(file, "0", "planted\n"),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 1) << transcript;
        EXPECT_FALSE(Exists(file)) << TempDir::Read(file);
        EXPECT_EQ(TempDir::Read(ws + "/d2/" + s.name), kKept);
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 2) << ui.All();
    });
}

// A merge puts its result into place when it closes, a call after its
// open: the target is compared with the protected files as they stand
// then.  Between the open and the close the tickets setting's link is
// turned to the merge's folder; the result never replaces the file the
// setting now names.
TEST_F(ProtectedFiles, AMergeResultIsComparedWhenItGoesIntoPlace) {
    Fresh(settings[0], spellings[0]);
    Shell("mkdir '" + ws + "/e' && rm '" + dir / "tlink" + "' && ln -s ws/d '" + dir / "tlink" + "'");
    setenv("P4TICKETS", (dir / "tlink/.tix").c_str(), 1);
    const std::string mine = ws + "/e/.tix";
    dir.Write("ws/e/.tix", "mine");
    Actor ui;
    ui.act = [&] { Shell("cd '" + dir.Path() + "' && rm tlink && ln -s ws/e tlink"); };
    Run(R"({"send": "client-OpenMerge2", "vars": {"path": )" + Quote(mine) +
            R"(, "handle": "r", "type": "1", "digest": ")" + clienttest::Md5("mine") +
            R"("}}, {"send": "client-WriteMerge", "vars": {"handle": "r", "data": "theirs"}}, )" + kAct +
            R"(, {"send": "client-CloseMerge", "vars": {"handle": "r", "mergeConfirm": "dm-Merged", )"
            R"("mergeDecline": "dm-NotMerged", "mergeAuto": "safe"}}, {"expect_any": true})",
        ui);

    EXPECT_NE(said.find("func=dm-NotMerged"), std::string::npos) << transcript;
    EXPECT_EQ(TempDir::Read(mine), "mine");
    EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 1) << ui.All();
    EXPECT_EQ(Shell("find '" + ws + "' -name 'tmp.*'"), "");
}

}  // namespace
