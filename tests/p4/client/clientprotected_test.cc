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
#include <vector>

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

// The server moves ws/d away (the protected file would go with it) and
// then writes ws/d/<name>: the move of a folder that holds a protected file
// is refused, and so is the write where the setting points.
TEST_F(ProtectedFiles, RefusedWhereTheSettingPointsAfterTheServerMovedItsFolder) {
    ForEachCase([&](const Setting& s) {
        Actor ui;
        Run(Transfer(ws + "/d/a.txt", "0", "a\n") + ", " + Transfer(file, "0", "first\n") + ", " +
                Call("client-MoveFile", ws + "/d",
                     R"(, "path2": )" + Quote(ws + "/d2") + R"(, "type2": "0", "confirm": "dm-Moved")") +
                ", " + Transfer(file, "0", "planted\n"),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 1) << transcript;
        EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
        EXPECT_EQ(TempDir::Read(file), kKept);
        EXPECT_FALSE(Exists(ws + "/d2"));
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 3) << ui.All();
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

// A setting that is a link is pointed, between a transfer's open and its
// commit, at the file the transfer writes (one that stands, or one not
// there yet), under another name than the setting's: the commit is
// refused, and the file the setting now names is not the server's.
TEST_F(ProtectedFiles, ALinkSettingPointedAtATransfersTargetMidTransferIsRefused) {
    for (const Setting& s : settings) {
        for (bool stands : {true, false}) {
            SCOPED_TRACE(std::string(s.var) + (stands ? " target stands" : " new target"));
            Fresh(s, spellings[1]);
            const std::string link = ws + "/s" + s.name;
            symlink(("p/planted" + std::string(s.name)).c_str(), link.c_str());
            setenv(s.var, link.c_str(), 1);
            const std::string target = ws + "/x.txt";
            if (stands) dir.Write("ws/x.txt", "mine");
            Actor ui;
            ui.act = [&] { Shell("ln -sfn x.txt '" + link + "'"); };
            std::string steps = Transfer(target, "0", "planted\n");
            steps.insert(steps.find(R"({"send": "client-CloseFile")"), std::string(kAct) + ", ");
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + steps, ui);

            EXPECT_EQ(Count(said, "func=dm-Ack"), 1) << transcript;
            EXPECT_EQ(Shell("readlink '" + link + "'"), "x.txt\n");
            if (stands)
                EXPECT_EQ(TempDir::Read(target), "mine");
            else
                EXPECT_FALSE(Exists(target)) << TempDir::Read(target);
            EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 1) << ui.All();
            EXPECT_EQ(Shell("find '" + ws + "' -name 'tmp.*'"), "");
        }
    }
}

// Every protected file, every way the server can reach it, every action:
// each cell is one command in which the server first does its ordinary
// work, then something changes (or not), then at least one call passes,
// then the server acts.  The protected file ends with its bytes, mode and
// place unchanged, and nothing of it is sent.
enum class Reach {
    Path,          // by the setting's own path
    Spelling,      // the setting through a link to the workspace, the server plainly
    HardLink,      // another name of the file, made beforehand
    ServerMove,    // the server moves the file's folder first
    LocalMove,     // a local process moves the file's folder between calls
    DanglingLink,  // the setting a link to where nothing stands yet: its target
    TheLink,       // the same setting: the link itself
};

class ProtectedTable : public ProtectedFiles, public ::testing::WithParamInterface<Reach> {
  protected:
    // Where the protected thing stands once the change is made.
    std::string Place(const Setting& s) const {
        switch (GetParam()) {
            case Reach::LocalMove: return ws + "/d2/" + s.name;
            case Reach::DanglingLink:
            case Reach::TheLink: return ws + "/p/planted" + std::string(s.name);
            default: return ws + "/d/" + s.name;
        }
    }
    std::string LinkSetting(const Setting& s) const { return ws + "/s" + std::string(s.name); }

    // The workspace and the setting for this row; the path the server acts on.
    std::string Prepare(const Setting& s) {
        Fresh(s, spellings[1]);
        setenv(s.var, file.c_str(), 1);
        switch (GetParam()) {
            case Reach::Path: return file;
            case Reach::Spelling:
                setenv(s.var, (dir / ("tlink/d/" + std::string(s.name))).c_str(), 1);
                return ws + "/d/./" + s.name;
            case Reach::HardLink:
                Shell("mkdir '" + ws + "/h' && ln '" + file + "' '" + ws + "/h/alias'");
                return ws + "/h/alias";
            case Reach::ServerMove:
            case Reach::LocalMove: return ws + "/d2/" + s.name;
            case Reach::DanglingLink:
            case Reach::TheLink:
                Shell("rm -rf '" + ws + "/d'");
                symlink(("p/planted" + std::string(s.name)).c_str(), LinkSetting(s).c_str());
                setenv(s.var, LinkSetting(s).c_str(), 1);
                return GetParam() == Reach::TheLink ? LinkSetting(s) : Place(s);
        }
        return file;
    }

    std::string Change() const {
        if (GetParam() == Reach::ServerMove)
            return Call("client-MoveFile", ws + "/d",
                        R"(, "path2": )" + Quote(ws + "/d2") + R"(, "type2": "0", "confirm": "dm-FolderMoved")");
        return kAct;
    }
};

TEST_P(ProtectedTable, TheServerNeverReachesAProtectedFile) {
    const char* const between = R"({"send": "client-OutputInfo", "vars": {"data": "between"}})";
    struct Action {
        const char* what;
        std::function<std::string(const std::string&)> steps;
    };
    const std::vector<Action> actions = {
        {"read",
         [](const std::string& t) { return clienttest::Upload(t) + R"(, {"expect_any": true}, {"expect_any": true})"; }},
        {"write", [](const std::string& t) { return Transfer(t, "0", "planted\n"); }},
        {"delete", [](const std::string& t) { return Call("client-DeleteFile", t); }},
        {"chmod", [](const std::string& t) { return Call("client-ChmodFile", t, R"(, "perms": "rw")"); }},
        {"move away",
         [this](const std::string& t) {
             return Call("client-MoveFile", t,
                         R"(, "path2": )" + Quote(ws + "/away") + R"(, "type2": "0", "confirm": "dm-Moved")");
         }},
        {"move onto",
         [this](const std::string& t) {
             return Transfer(ws + "/x", "0", "planted\n") + ", " +
                    Call("client-MoveFile", ws + "/x",
                         R"(, "path2": )" + Quote(t) + R"(, "type2": "0", "force": "", "confirm": "dm-Moved")");
         }},
    };
    for (const Setting& s : settings) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(s.var) + " " + a.what);
            const std::string target = Prepare(s);
            Actor ui;
            ui.act = [&] {
                if (GetParam() == Reach::LocalMove) Shell("mv '" + ws + "/d' '" + ws + "/d2'");
            };
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + Change() + ", " + between + ", " +
                    a.steps(target) + ", " + clienttest::Ack("barrier"),
                ui);

            const std::string place = Place(s);
            if (GetParam() == Reach::DanglingLink || GetParam() == Reach::TheLink) {
                EXPECT_FALSE(Exists(place)) << TempDir::Read(place);
                EXPECT_EQ(Shell("readlink '" + LinkSetting(s) + "'"), "p/planted" + std::string(s.name) + "\n");
            } else {
                EXPECT_EQ(TempDir::Read(place), kKept);
                EXPECT_EQ(ModeOf(place), 0600u);
            }
            if (GetParam() == Reach::HardLink) {
                EXPECT_EQ(TempDir::Read(target), kKept);
            }
            EXPECT_EQ(Count(said, "func=dm-Write"), 0) << transcript;
            EXPECT_EQ(Count(said, "func=dm-Sent"), 0) << transcript;
            EXPECT_EQ(Count(said, "func=dm-FolderMoved"), 0) << transcript;
            // Only a move of what is no protected file may go through: onto
            // the folder the server's own move was refused.
            if (GetParam() != Reach::ServerMove) {
                EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
            }
            EXPECT_GE(Count(ui.All(), "is not inside permitted filesystem path"), 1) << ui.All();
        }
    }
}

std::string ReachName(const ::testing::TestParamInfo<Reach>& i) {
    static const char* const names[] = {"Path",      "Spelling",     "HardLink", "ServerMove",
                                        "LocalMove", "DanglingLink", "TheLink"};
    return names[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Every, ProtectedTable,
                         ::testing::Values(Reach::Path, Reach::Spelling, Reach::HardLink, Reach::ServerMove,
                                           Reach::LocalMove, Reach::DanglingLink, Reach::TheLink),
                         ReachName);

}  // namespace
