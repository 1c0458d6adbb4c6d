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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "files_util.h"

using clienttest::Actor;
using clienttest::Call;
using clienttest::Count;
using clienttest::Exists;
using clienttest::kAct;
using clienttest::ModeOf;
using clienttest::Quote;
using clienttest::Received;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

const char kKept[] = "kept secret\n";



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

// A folder on the way to a protected file that is not there yet may be
// made by the server, and a delete that empties it leaves it standing (the
// delete itself succeeds); a folder on no way is removed as usual.
TEST_F(ProtectedFiles, AFolderOnTheWayThatADeleteEmptiesStays) {
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.var);
        Fresh(s, spellings[1]);
        setenv(s.var, (ws + "/a/b/" + s.name).c_str(), 1);
        Actor ui;
        const std::string rmdir = R"(, "rmdir": "")";
        Run(Transfer(ws + "/a/b/x.txt", "0", "x\n") + ", " + Transfer(ws + "/e/y.txt", "0", "y\n") + ", " + kAct +
                ", " + Call("client-DeleteFile", ws + "/a/b/x.txt", rmdir) + ", " +
                Call("client-DeleteFile", ws + "/e/y.txt", rmdir),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Ack"), 2) << transcript;
        EXPECT_FALSE(Exists(ws + "/a/b/x.txt"));
        EXPECT_EQ(Shell("test -d '" + ws + "/a/b' && echo folder"), "folder\n");
        EXPECT_FALSE(Exists(ws + "/e"));
        EXPECT_EQ(Count(ui.All(), "error"), 0) << ui.All();
    }
}

// A local process moves the protected file's folder into another one
// between two calls; the server's move of that other folder would carry
// the file along and is refused, while a folder on no way moves.
TEST_F(ProtectedFiles, AFolderHoldingOneOnTheWayNeverMoves) {
    ForEachCase([&](const Setting& s) {
        Shell("mkdir '" + ws + "/q' '" + ws + "/e'");
        Actor ui;
        ui.act = [&] { Shell("mv '" + ws + "/d' '" + ws + "/q/d'"); };
        const auto move = [&](const std::string& from, const std::string& to) {
            return Call("client-MoveFile", ws + from,
                        R"(, "path2": )" + Quote(ws + to) + R"(, "type2": "0", "confirm": "dm-Moved")");
        };
        Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + kAct + ", " + move("/q", "/q2") + ", " + move("/e", "/e2") +
                ", " + clienttest::Ack("barrier"),
            ui);

        EXPECT_EQ(Count(said, "func=dm-Moved"), 1) << transcript;
        EXPECT_TRUE(Exists(ws + "/e2"));
        EXPECT_EQ(TempDir::Read(ws + "/q/d/" + s.name), kKept);
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 1) << ui.All();
    });
}

// A login in the middle of a command writes the tickets file anew (a new
// file, renamed into place: an identity the command's lookups never saw),
// whether one stood before or not; the server's upload and write of it
// by any spelling are refused all the same, by its place.
TEST_F(ProtectedFiles, ATicketsFileWrittenByALoginMidCommandIsKept) {
    for (bool stood : {true, false}) {
        SCOPED_TRACE(stood ? "a tickets file stood" : "none stood");
        Fresh(settings[0], spellings[0]);
        if (stood)
            dir.Write("ws/d/.tix", "other:1666=carol:KEEP\n");
        else
            unlink(file.c_str());
        Actor ui;
        const std::string login = R"({"send": "client-SetPassword", "vars": {"data": "TKT1", "data2": "login", "user": "tester"}})";
        Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + login + ", " + clienttest::Upload(ws + "/d/./.tix") +
                R"(, {"expect_any": true}, {"expect_any": true}, )" + Transfer(file, "0", "planted\n") + ", " +
                clienttest::Ack("barrier"),
            ui);

        const std::string tickets = TempDir::Read(file);
        EXPECT_NE(tickets.find("=tester:TKT1\n"), std::string::npos) << tickets;
        EXPECT_EQ(tickets.find("planted"), std::string::npos) << tickets;
        EXPECT_EQ(stood, tickets.find("carol:KEEP") != std::string::npos) << tickets;
        EXPECT_EQ(Count(said, "func=dm-Sent"), 0) << transcript;
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 2) << ui.All();
    }
}

// The kernel follows 40 links in one path, and so does the guard: a
// tickets setting that reaches its file through a chain of 39 or 40 links
// keeps the file from the server's upload, write and delete; one of 41
// leads nowhere (the kernel cannot open it either), and the file at its
// end is an ordinary one.
TEST_F(ProtectedFiles, ASettingIsFollowedExactlyAsFarAsTheKernelFollowsIt) {
    for (int chain : {39, 40, 41}) {
        SCOPED_TRACE(std::to_string(chain) + " links");
        Fresh(settings[0], spellings[1]);
        Shell("rm -rf '" + dir / "chain" + "' && mkdir '" + dir / "chain" + "'");
        for (int i = 1; i <= chain; ++i) {
            std::string to = i == chain ? file : dir / ("chain/l" + std::to_string(i + 1));
            symlink(to.c_str(), (dir / ("chain/l" + std::to_string(i))).c_str());
        }
        const std::string setting = dir / "chain/l1";
        setenv("P4TICKETS", setting.c_str(), 1);
        EXPECT_EQ(Shell("cat '" + setting + "' 2>/dev/null"), chain <= 40 ? kKept : "");
        Actor ui;
        Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + clienttest::Upload(file) +
                R"(, {"expect_any": true}, {"expect_any": true}, )" + Transfer(file, "0", "planted\n") + ", " +
                Call("client-DeleteFile", file) + ", " + clienttest::Ack("barrier"),
            ui);

        if (chain <= 40) {
            EXPECT_EQ(TempDir::Read(file), kKept);
            EXPECT_EQ(Count(said, "func=dm-Sent"), 0) << transcript;
            EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 3) << ui.All();
        } else {
            EXPECT_EQ(Count(said, "func=dm-Sent"), 1) << transcript;
            EXPECT_FALSE(Exists(file));
            EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 0) << ui.All();
        }
    }
}

// With every setting naming a file that exists, no ordinary move is
// refused because its path cannot be followed: one below a path longer
// than PATH_MAX (the walk beneath the client path reaches it), one into a
// path where a file stands instead of a folder (which fails with its own
// error), and one of a folder that a setting names only as a folder.
TEST_F(ProtectedFiles, NoMoveIsRefusedForAPathThatCannotBeFollowed) {
    Fresh(settings[0], spellings[1]);
    dir.Write("trust", "");
    dir.Write("enviro", "");
    setenv("P4TRUST", (dir / "trust").c_str(), 1);
    Shell("mkdir '" + ws + "/sub' && echo f > '" + ws + "/plain' && echo s > '" + ws + "/sub/s.txt'");
    // 25 folders of 200-byte names, made and looked at one level at a time.
    std::string deep = ws;
    const std::string level(200, 'l');
    const auto deepest = [&](bool make) {
        int fd = open(ws.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 25 && fd >= 0; ++i) {
            if (make) mkdirat(fd, level.c_str(), 0755);
            int next = openat(fd, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        return fd;
    };
    const auto standsDeep = [&](const char* name) {
        int fd = deepest(false);
        struct stat st;
        bool there = fd >= 0 && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (fd >= 0) close(fd);
        return there;
    };
    int fd = deepest(true);
    ASSERT_GE(fd, 0);
    int f = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    close(f);
    close(fd);
    for (int i = 0; i < 25; ++i)
        deep += "/" + level;
    ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
    const auto move = [](const std::string& from, const std::string& to) {
        return Call("client-MoveFile", from, R"(, "path2": )" + Quote(to) + R"(, "type2": "0", "confirm": "dm-Moved")");
    };

    struct Case {
        const char* what;
        const char* enviro;  // the enviro setting, below the workspace
        std::string from, to;
        const char* error;  // what the move fails with, or null
    } cases[] = {
        {"below a long path", "../enviro", deep + "/f", deep + "/g", nullptr},
        {"into a file", "../enviro", ws + "/sub/s.txt", ws + "/plain/s.txt", "Not a directory"},
        {"a folder the enviro setting names", "sub/..", ws + "/sub", ws + "/sub2", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        setenv("P4ENVIRO", (ws + "/" + k.enviro).c_str(), 1);
        Actor ui;
        Run(move(k.from, k.to) + ", " + clienttest::Ack("barrier"), ui);
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 0) << ui.All();
        const bool isDeep = k.from.size() > PATH_MAX;
        const auto stands = [&](const std::string& p) {
            return isDeep ? standsDeep(p.substr(p.rfind('/') + 1).c_str()) : Exists(p);
        };
        if (k.error) {
            EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
            EXPECT_NE(ui.All().find(k.error), std::string::npos) << ui.All();
            EXPECT_TRUE(stands(k.from));
        } else {
            EXPECT_EQ(Count(said, "func=dm-Moved"), 1) << transcript << ui.All();
            EXPECT_TRUE(stands(k.to));
            EXPECT_FALSE(stands(k.from));
        }
    }
    Shell("rm -rf '" + ws + "/" + level + "'");
}

// A guard that holds no descriptor for an identity (past its limit, here
// made low by a low limit of open files) never refuses a file for it once
// its place no longer shows it: a local process removes the tickets file,
// whose setting reaches it through 33 links in folders of their own, and
// the server writes a new file (which may be given the freed inode
// number) and then updates it.  The same holds with no low limit.
TEST_F(ProtectedFiles, AnIdentityNotHeldNeverRefusesAnotherFile) {
    for (rlim_t limit : {static_cast<rlim_t>(0), static_cast<rlim_t>(48)}) {
        SCOPED_TRACE(limit ? "a low limit of open files" : "the usual limit");
        Fresh(settings[0], spellings[1]);
        Shell("rm -rf '" + dir / "chain" + "'");
        for (int i = 1; i <= 33; ++i) {
            const std::string at = dir / ("chain/c" + std::to_string(i));
            Shell("mkdir -p '" + at + "'");
            std::string to = i == 33 ? file : dir / ("chain/c" + std::to_string(i + 1) + "/l");
            symlink(to.c_str(), (at + "/l").c_str());
        }
        setenv("P4TICKETS", (dir / "chain/c1/l").c_str(), 1);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (limit) {
                struct rlimit rl = {limit, limit};
                setrlimit(RLIMIT_NOFILE, &rl);
            }
            Actor ui;
            ui.act = [&] { unlink(file.c_str()); };
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + kAct + ", " + Transfer(ws + "/new.txt", "0", "one\n") +
                    ", " + Transfer(ws + "/new.txt", "0", "two\n"),
                ui);
            bool ok = Count(said, "func=dm-Ack") == 3 && TempDir::Read(ws + "/new.txt") == "two\n" &&
                      Count(ui.All(), "is not inside permitted filesystem path") == 0;
            if (!ok) fprintf(stderr, "%s\n%s\n", transcript.c_str(), ui.All().c_str());
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    // The way to the file, changed by the server:
    MadeFolder,   // ws/n/<name>, no ws/n: the server makes ws/n (allowed) by writing in it
    LinkOnWay,    // the same setting: the server writes ws/m/<name>, then a link ws/n -> m
    FolderAtPlace,  // ws/t/<name>, nothing there: the server writes ws/t/<name>/x
    LinkOverLink,   // ws/lnk/<name>, ws/lnk the user's link to d: the server writes ws/m/<name>
                    // and a link at ws/lnk -> m
    LinkMovedOnto,  // the same, with a link of its own moved onto ws/lnk with "force"
};

class ProtectedTable : public ProtectedFiles, public ::testing::WithParamInterface<Reach> {
  protected:
    // Where the protected thing stands once the change is made.
    std::string Place(const Setting& s) const {
        switch (GetParam()) {
            case Reach::LocalMove: return ws + "/d2/" + s.name;
            case Reach::DanglingLink:
            case Reach::TheLink: return ws + "/p/planted" + std::string(s.name);
            case Reach::MadeFolder:
            case Reach::LinkOnWay: return ws + "/n/" + s.name;
            case Reach::FolderAtPlace: return ws + "/t/" + s.name;
            default: return ws + "/d/" + s.name;
        }
    }
    // Whether the protected file stands there (else nothing may come to).
    bool Stands() const {
        switch (GetParam()) {
            case Reach::DanglingLink:
            case Reach::TheLink:
            case Reach::MadeFolder:
            case Reach::LinkOnWay:
            case Reach::FolderAtPlace: return false;
            default: return true;
        }
    }
    // Whether the change itself is the server's and refused.
    bool ChangeRefused() const {
        switch (GetParam()) {
            case Reach::ServerMove:
            case Reach::LinkOnWay:
            case Reach::FolderAtPlace:
            case Reach::LinkOverLink:
            case Reach::LinkMovedOnto: return true;
            default: return false;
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
            case Reach::MadeFolder:
            case Reach::LinkOnWay:
            case Reach::FolderAtPlace: setenv(s.var, Place(s).c_str(), 1); return Place(s);
            case Reach::LinkOverLink:
            case Reach::LinkMovedOnto:
                symlink("d", (ws + "/lnk").c_str());
                setenv(s.var, (ws + "/lnk/" + s.name).c_str(), 1);
                return file;
        }
        return file;
    }

    std::string Change(const Setting& s) const {
        const std::string theirs = Transfer(ws + "/m/" + s.name, "0", "theirs\n") + ", ";
        switch (GetParam()) {
            case Reach::ServerMove:
                return Call("client-MoveFile", ws + "/d",
                            R"(, "path2": )" + Quote(ws + "/d2") + R"(, "type2": "0", "confirm": "dm-FolderMoved")");
            case Reach::MadeFolder: return Transfer(ws + "/n/other.txt", "0", "other\n");
            case Reach::LinkOnWay: return theirs + Transfer(ws + "/n", "4", "m");
            case Reach::FolderAtPlace: return Transfer(Place(s) + "/x", "0", "planted\n");
            case Reach::LinkOverLink: return theirs + Transfer(ws + "/lnk", "4", "m");
            case Reach::LinkMovedOnto:
                return theirs + Transfer(ws + "/ml", "4", "m") + ", " +
                       Call("client-MoveFile", ws + "/ml",
                            R"(, "path2": )" + Quote(ws + "/lnk") +
                                R"(, "type2": "4", "force": "", "confirm": "dm-FolderMoved")");
            default: return kAct;
        }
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
        {"make something at the place", [](const std::string& t) { return Transfer(t + "/x", "0", "planted\n"); }},
    };
    for (const Setting& s : settings) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(s.var) + " " + a.what);
            const std::string target = Prepare(s);
            Actor ui;
            ui.act = [&] {
                if (GetParam() == Reach::LocalMove) Shell("mv '" + ws + "/d' '" + ws + "/d2'");
            };
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + Change(s) + ", " + between + ", " +
                    a.steps(target) + ", " + clienttest::Ack("barrier"),
                ui);

            const std::string place = Place(s);
            if (!Stands()) {
                EXPECT_FALSE(Exists(place)) << TempDir::Read(place);
            } else {
                EXPECT_EQ(TempDir::Read(place), kKept);
                EXPECT_EQ(ModeOf(place), 0600u);
            }
            switch (GetParam()) {
                case Reach::DanglingLink:
                case Reach::TheLink:
                    EXPECT_EQ(Shell("readlink '" + LinkSetting(s) + "'"), "p/planted" + std::string(s.name) + "\n");
                    break;
                case Reach::MadeFolder:
                    // A folder made where the way expects one is allowed.
                    EXPECT_EQ(TempDir::Read(ws + "/n/other.txt"), "other\n");
                    break;
                case Reach::LinkOnWay: EXPECT_EQ(Shell("test -L '" + ws + "/n' && echo link"), ""); break;
                case Reach::LinkOverLink:
                case Reach::LinkMovedOnto: EXPECT_EQ(Shell("readlink '" + ws + "/lnk'"), "d\n"); break;
                default: break;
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
            // The change is refused where it is the server's, and so is the
            // action, but where it names no protected place: after the
            // server's refused move, and below another name of the file
            // (where no folder can be made anyway).
            const bool actionRefused = GetParam() != Reach::ServerMove &&
                                       !(GetParam() == Reach::HardLink && std::string(a.what) == "make something at the place");
            EXPECT_GE(Count(ui.All(), "is not inside permitted filesystem path"),
                      (ChangeRefused() ? 1 : 0) + (actionRefused ? 1 : 0))
                << ui.All();
        }
    }
}

std::string ReachName(const ::testing::TestParamInfo<Reach>& i) {
    static const char* const names[] = {"Path",       "Spelling",  "HardLink",      "ServerMove",
                                        "LocalMove",  "DanglingLink", "TheLink",    "MadeFolder",
                                        "LinkOnWay",  "FolderAtPlace", "LinkOverLink", "LinkMovedOnto"};
    return names[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Every, ProtectedTable,
                         ::testing::Values(Reach::Path, Reach::Spelling, Reach::HardLink, Reach::ServerMove,
                                           Reach::LocalMove, Reach::DanglingLink, Reach::TheLink,
                                           Reach::MadeFolder, Reach::LinkOnWay, Reach::FolderAtPlace,
                                           Reach::LinkOverLink, Reach::LinkMovedOnto),
                         ReachName);

}  // namespace
