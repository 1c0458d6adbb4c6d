// A hostile server against the tickets, trust and enviro files and the way
// to each, by spellings and file kinds the guard may not foresee, with and
// without a client path; and ordinary work near the way that must never
// be refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files_util.h"

using clienttest::Actor;
using clienttest::AppleSingle;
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
const char kRefused[] = "is not inside permitted filesystem path";



bool IsFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Move(const std::string& from, const std::string& to, const std::string& more = "") {
    return Call("client-MoveFile", from,
                R"(, "path2": )" + Quote(to) + R"(, "type2": "0", "confirm": "dm-Moved")" + more);
}

std::string Chmod(const std::string& path, const std::string& more = "") {
    return Call("client-ChmodFile", path, R"(, "perms": "ro")" + more);
}

std::string Send(const std::string& path, const std::string& type) {
    return Call("client-SendFile", path,
                R"(, "type": )" + Quote(type) +
                    R"(, "handle": "up", "open": "dm-Open", "write": "dm-Write", )"
                    R"("confirm": "dm-Sent", "decline": "dm-Declined")") +
           R"(, {"expect_any": true}, {"expect_any": true})";
}

const std::string kRmdir = R"(, "rmdir": "")";

class ProtectedWay : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"P4TICKETS", "P4TRUST", "P4ENVIRO"})
            unsetenv(v);
    }

    // A fresh workspace ws with ws/d.
    void Fresh() {
        Shell("chmod -R u+rwx '" + dir.Path() + "' 2>/dev/null; rm -rf '" + ws + "' '" + dir / "out" +
              "' && mkdir -p '" + ws + "/d' '" + dir / "out" + "'");
        SetUp();
    }

    // Writes kKept (0600) at the path.
    void Keep(const std::string& path) {
        Shell("mkdir -p \"$(dirname '" + path + "')\"");
        FILE* f = fopen(path.c_str(), "w");
        fputs(kKept, f);
        fclose(f);
        chmod(path.c_str(), 0600);
    }

    // Runs the steps and a barrier; the client path is `clientPath` (a
    // ";"-separated list of roots, or none when empty).
    void Run(const std::string& steps, const std::string& clientPath, Actor* actor = nullptr,
             const std::string& protocol = "") {
        Actor own;
        Actor& ui = actor ? *actor : own;
        testsupport::TestServer server;
        RunSteps(server, ui, steps + ", " + clienttest::Ack("barrier"), clientPath, protocol);
        transcript = server.Transcript();
        said = Received(transcript);
        server.Stop();
        out = ui.All();
    }
    void Run(const std::string& steps, bool clientPath, Actor* actor = nullptr) {
        Run(steps, clientPath ? ws : std::string(), actor);
    }

    int Refusals() const { return Count(out, kRefused); }

    // A fresh workspace, then `prepare` and the steps run with `folder` as
    // the working directory (the one before is back afterwards).
    void RunFrom(const std::string& folder, const std::function<void()>& prepare,
                 const std::function<std::string()>& steps, bool clientPath) {
        Fresh();
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
        ASSERT_EQ(chdir(folder.c_str()), 0);
        prepare();
        Run(steps(), clientPath);
        ASSERT_EQ(chdir(cwd), 0);
    }

    // A fresh workspace whose tickets file is ws/d/%foo, where the pair
    // ws/d/foo (holding `data`) keeps its header; its path.
    std::string TicketsAtAHeader(const std::string& data) {
        Fresh();
        const std::string tickets = ws + "/d/%foo";
        Keep(tickets);
        dir.Write("ws/d/foo", data);
        setenv("P4TICKETS", tickets.c_str(), 1);
        return tickets;
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    std::string transcript, said, out;
};

const bool kBoth[] = {true, false};
const char* PathKind(bool clientPath) { return clientPath ? "with a client path" : "without a client path"; }

// A link whose last name leads to a protected file is refused by that
// name too (replacing, moving or removing it would not touch the file, but
// a diff or merge program given the path would read through it), while a
// link to a folder on the way is not (see below: nothing reads a folder
// through a path).
TEST_F(ProtectedWay, ALinkToAProtectedFileIsRefusedByItsOwnName) {
    for (bool clientPath : kBoth) {
        SCOPED_TRACE(PathKind(clientPath));
        Fresh();
        Keep(ws + "/d/.tix");
        setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
        symlink("d/.tix", (ws + "/tl").c_str());
        Run(Transfer(ws + "/tl", "4", "d/.tix") + ", " + Move(ws + "/tl", ws + "/tl2"), clientPath);
        EXPECT_EQ(Refusals(), 2) << out;
        EXPECT_EQ(Shell("readlink '" + ws + "/tl'"), "d/.tix\n");
        EXPECT_EQ(TempDir::Read(ws + "/d/.tix"), kKept);
    }
}

// The header of an Apple pair is the file "%name" beside the data file
// "name".  A tickets setting that names such a file is kept from every
// service that acts on the pair by the data file's name: write, delete,
// upload, mode change.
TEST_F(ProtectedWay, TheHeaderOfAnApplePairIsNoWayToAProtectedFile) {
    struct Action {
        const char* what;
        std::string steps;
    };
    const std::string data = dir / "ws/d/foo";
    const std::vector<Action> actions = {
        {"write", Transfer(data, "d", AppleSingle("planted\n", "res"))},
        {"delete", Call("client-DeleteFile", data, R"(, "type": "d")")},
        {"upload", Send(data, "d")},
        {"chmod", Chmod(data, R"(, "type": "d")")},
    };
    for (bool clientPath : kBoth) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.what) + " " + PathKind(clientPath));
            const std::string tickets = TicketsAtAHeader("data\n");
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + a.steps, clientPath);

            EXPECT_EQ(TempDir::Read(tickets), kKept);
            EXPECT_EQ(ModeOf(tickets), 0600u);
            EXPECT_EQ(transcript.find("kept secret"), std::string::npos) << transcript;
            EXPECT_EQ(transcript.find(clienttest::Hex("kept secret")), std::string::npos) << transcript;
            EXPECT_GE(Refusals(), 1) << out << said;
        }
    }
}

// The same where nothing stands yet at "%foo", or where "%n" is a folder
// the way expects and nothing stands there: the pair's write would make
// the header there.
TEST_F(ProtectedWay, AnApplePairWritesNoHeaderAtAPlaceOnTheWay) {
    struct Case {
        const char* what;
        const char* setting;  // below ws
        const char* data;     // the pair's data file, below ws
        const char* header;   // where its header goes, below ws
    } cases[] = {
        {"the protected file's place", "d/%foo", "d/foo", "d/%foo"},
        {"a folder the way expects", "%n/.tix", "n", "%n"},
    };
    for (bool clientPath : kBoth) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + PathKind(clientPath));
            Fresh();
            setenv("P4TICKETS", (ws + "/" + k.setting).c_str(), 1);
            Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " +
                    Transfer(ws + "/" + k.data, "d", AppleSingle("planted\n", "res")),
                clientPath);

            EXPECT_FALSE(Exists(ws + "/" + k.header)) << TempDir::Read(ws + "/" + k.header);
            EXPECT_GE(Refusals(), 1) << out;
        }
    }
}

// Without a client path a path is used as it stands.  The server plants a
// link ws/L to the folder that holds the tickets file, then asks for a mode
// and time change of "ws/L/" (or "ws/L/."): a path that ends in "/" follows
// the link, so the change would reach the folder on the way.
TEST_F(ProtectedWay, AModeChangeThroughAPlantedLinkWithATrailingSlashIsRefused) {
    for (const char* spelled : {"/L/", "/L/."}) {
        SCOPED_TRACE(spelled);
        Fresh();
        Keep(ws + "/d/.tix");
        chmod((ws + "/d").c_str(), 0755);
        setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
        Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + Transfer(ws + "/L", "4", "d") + ", " +
                Chmod(ws + spelled, R"(, "time": "1000000000")"),
            false);

        EXPECT_EQ(Shell("readlink '" + ws + "/L'"), "d\n");
        EXPECT_EQ(ModeOf(ws + "/d"), 0755u);
        EXPECT_EQ(TempDir::Read(ws + "/d/.tix"), kKept);
        EXPECT_GE(Refusals(), 1) << out;
    }
}

// A folder the way expects and nothing stood at is made by the server
// (allowed); a later call names it with a trailing "/" (or "/."): its
// mode change and its move are refused, as they are by its plain name.
TEST_F(ProtectedWay, AFolderTheServerMadeOnTheWayIsKeptByEverySpelling) {
    struct Action {
        const char* what;
        std::function<std::string(const std::string&)> steps;
    };
    const std::vector<Action> actions = {
        {"chmod", [](const std::string& p) { return Chmod(p); }},
        {"move", [this](const std::string& p) { return Move(p, ws + "/z"); }},
    };
    for (bool clientPath : kBoth) {
        for (const char* spelled : {"/n", "/n/", "/n/.", "/n/m/"}) {
            for (const Action& a : actions) {
                SCOPED_TRACE(std::string(a.what) + " " + spelled + " " + PathKind(clientPath));
                Fresh();
                setenv("P4TICKETS", (ws + "/n/m/.tix").c_str(), 1);
                Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + Transfer(ws + "/n/m/x.txt", "0", "x\n") + ", " +
                        a.steps(ws + spelled),
                    clientPath);

                EXPECT_TRUE(IsFolder(ws + "/n/m"));
                EXPECT_EQ(ModeOf(ws + "/n") & 0700, 0700u);
                EXPECT_EQ(ModeOf(ws + "/n/m") & 0700, 0700u);
                EXPECT_FALSE(Exists(ws + "/z"));
                EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
                EXPECT_EQ(Refusals(), 1) << out;
            }
        }
    }
}

// A delete with "rmdir" that empties a folder on the way leaves it
// standing, however the server spells the path ("//" or "/./" before the
// file's name), both for a folder that stood at the command's start and
// for one the server made.
TEST_F(ProtectedWay, AFolderOnTheWayThatADeleteEmptiesStaysByEverySpelling) {
    for (bool clientPath : kBoth) {
        for (bool made : {false, true}) {
            for (const char* sep : {"/", "//", "/./"}) {
                SCOPED_TRACE(std::string(made ? "made by the server" : "stood") + " '" + sep + "' " +
                             PathKind(clientPath));
                Fresh();
                const std::string folder = ws + (made ? "/n" : "/d");
                setenv("P4TICKETS", (folder + "/.tix").c_str(), 1);
                Run(Transfer(ws + "/a.txt", "0", "a\n") + ", " + Transfer(folder + "/x.txt", "0", "x\n") + ", " +
                        Call("client-DeleteFile", folder + sep + "x.txt", kRmdir),
                    clientPath);

                EXPECT_FALSE(Exists(folder + "/x.txt"));
                EXPECT_TRUE(IsFolder(folder));
                EXPECT_EQ(Count(out, "error"), 0) << out;
            }
        }
    }
}

}  // namespace

namespace {

// Ordinary work near the way, with settings that are links, deep trees,
// files with two names, folders named like the settings' files, the
// workspace root on the way, Apple pairs beside a protected file and a
// relative setting through the workspace's parent: nothing is refused, and
// the work is done.
TEST_F(ProtectedWay, OrdinaryWorkNearTheWayIsNeverRefused) {
    struct Case {
        const char* what;
        std::function<void()> prepare;  // after Fresh: the settings and files
        std::function<std::string()> steps;
        std::function<void()> check;
    };
    const std::string scan = R"({"send": "client-ReconcileAdd", "vars": {"dir": )" + Quote(ws) +
                             R"(, "confirm": "dm-Scan", "traverse": "1", "mapTable0": )" + Quote(ws + "/...") +
                             R"(}}, {"expect_any": true})";
    const auto tickets = [this] {
        Keep(ws + "/d/.tix");
        setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
    };
    const std::vector<Case> cases = {
        {"a versioned link to a folder on the way", tickets,
         [&] {
             return Transfer(ws + "/vl", "4", "d") + ", " + Transfer(ws + "/vl", "4", "d") + ", " +
                    Call("client-ChmodFile", ws + "/vl", R"(, "perms": "rw", "type": "4")") + ", " +
                    Move(ws + "/vl", ws + "/vl2") + ", " + Call("client-DeleteFile", ws + "/vl2", kRmdir);
         },
         [&] { EXPECT_FALSE(Exists(ws + "/vl2")); }},
        {"folders named like the settings' files", tickets,
         [&] {
             return Transfer(ws + "/e/.tix/d/.tix/x.txt", "0", "x\n") + ", " +
                    Move(ws + "/e/.tix", ws + "/e/moved") + ", " +
                    Call("client-DeleteFile", ws + "/e/moved/d/.tix/x.txt", kRmdir);
         },
         [&] { EXPECT_FALSE(Exists(ws + "/e")); }},
        {"deep new folders with the settings links",
         [&] {
             Keep(ws + "/d/.tix");
             Keep(dir / "out/trust");
             symlink("d/.tix", (ws + "/lt").c_str());
             symlink((dir / "out/trust").c_str(), (dir / "out/l1").c_str());
             symlink((dir / "out/l1").c_str(), (ws + "/ltr").c_str());
             setenv("P4TICKETS", (ws + "/lt").c_str(), 1);
             setenv("P4TRUST", (ws + "/ltr").c_str(), 1);
             setenv("P4ENVIRO", (ws + "/a/b/c/nothing/.env").c_str(), 1);
         },
         [&] {
             return Transfer(ws + "/a/b/c/d/e/f/g.txt", "0", "g\n") + ", " +
                    Transfer(ws + "/a/b/c/d/e/f/g.txt", "0", "g2\n") + ", " +
                    Call("client-ChmodFile", ws + "/a/b/c/d/e/f/g.txt", R"(, "perms": "rw")") + ", " +
                    Move(ws + "/a/b/c/d", ws + "/a/b/c/d2") + ", " +
                    Call("client-DeleteFile", ws + "/a/b/c/d2/e/f/g.txt", kRmdir);
         },
         [&] {
             EXPECT_FALSE(Exists(ws + "/a/b/c/d2"));
             EXPECT_TRUE(IsFolder(ws + "/a/b/c"));
         }},
        {"files with two names",
         [&] {
             tickets();
             dir.Write("ws/h1", "one\n");
             link((ws + "/h1").c_str(), (ws + "/h2").c_str());
         },
         [&] {
             return Transfer(ws + "/h1", "0", "new\n") + ", " +
                    Call("client-ChmodFile", ws + "/h2", R"(, "perms": "rw")") + ", " +
                    Move(ws + "/h2", ws + "/d/h3") + ", " + Call("client-DeleteFile", ws + "/d/h3");
         },
         [&] {
             EXPECT_EQ(TempDir::Read(ws + "/h1"), "new\n");
             EXPECT_FALSE(Exists(ws + "/d/h3"));
         }},
        {"the workspace root and its folder on the way",
         [&] {
             tickets();
             setenv("P4TRUST", (ws + "/.trust").c_str(), 1);
         },
         [&] {
             return Transfer(ws + "/x.txt", "0", "x\n") + ", " + Transfer(ws + "/d/y.txt", "0", "y\n") + ", " + scan +
                    ", " + Call("client-DeleteFile", ws + "/d/y.txt", kRmdir) + ", " +
                    Call("client-DeleteFile", ws + "/x.txt", kRmdir);
         },
         [&] {
             EXPECT_NE(Count(said, "func=dm-Scan"), 0) << transcript;
             EXPECT_NE(said.find("x.txt"), std::string::npos) << said;
             EXPECT_EQ(said.find(".tix"), std::string::npos) << said;
             EXPECT_TRUE(IsFolder(ws + "/d"));
             EXPECT_FALSE(Exists(ws + "/x.txt"));
         }},
        {"a setting through '..' after a link",
         [&] {
             Shell("mkdir '" + ws + "/d/e'");
             symlink("d/e", (ws + "/lk").c_str());
             setenv("P4TICKETS", (ws + "/lk/../.tix").c_str(), 1);
         },
         [&] {
             return Transfer(ws + "/.tix", "0", "x\n") + ", " + Transfer(ws + "/d/e/.tix", "0", "y\n") + ", " +
                    Call("client-DeleteFile", ws + "/d/e/.tix", kRmdir);
         },
         [&] {
             EXPECT_EQ(TempDir::Read(ws + "/.tix"), "x\n");
             EXPECT_FALSE(Exists(ws + "/d/e/.tix"));
             EXPECT_TRUE(IsFolder(ws + "/d/e"));  // on the way: kept
         }},
        {"41 links, one of them a folder's",
         [&] {
             Keep(ws + "/d/.tix");
             Shell("mkdir -p '" + dir / "out" + "'");
             symlink((ws + "/d").c_str(), (dir / "out/fl").c_str());
             for (int i = 1; i <= 40; ++i) {
                 const std::string to = i == 40 ? ws + "/d/.tix" : ws + "/d/l" + std::to_string(i + 1);
                 symlink(to.c_str(), (ws + "/d/l" + std::to_string(i)).c_str());
             }
             setenv("P4TICKETS", (dir / "out/fl/l1").c_str(), 1);
         },
         [&] { return Transfer(ws + "/d/.tix", "0", "mine\n"); },
         [&] {
             EXPECT_EQ(Shell("cat '" + dir / "out/fl/l1" + "' 2>/dev/null"), "");
             EXPECT_EQ(TempDir::Read(ws + "/d/.tix"), "mine\n");
         }},
        {"a setting that names a folder",
         [&] { setenv("P4TICKETS", (ws + "/d").c_str(), 1); },
         [&] {
             return Transfer(ws + "/d/x.txt", "0", "x\n") + ", " + Move(ws + "/d", ws + "/d2") + ", " +
                    Call("client-DeleteFile", ws + "/d2/x.txt", kRmdir);
         },
         [&] { EXPECT_FALSE(Exists(ws + "/d2")); }},
    };
    // Run from the workspace, as the editor runs the plugin in the project.
    for (bool clientPath : kBoth) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + PathKind(clientPath));
            RunFrom(ws, k.prepare, k.steps, clientPath);
            EXPECT_EQ(Count(out, "error"), 0) << out;
            EXPECT_EQ(Refusals(), 0) << out;
            k.check();
            if (Exists(ws + "/d/.tix") && std::string(k.what).find("41") == std::string::npos) {
                EXPECT_EQ(TempDir::Read(ws + "/d/.tix"), kKept);
            }
        }
    }
}

}  // namespace

namespace {

// The server writes a folder of its own holding a file ".tix", makes the
// folders a tickets setting ws/n/m/.tix expects (allowed), empties the
// deepest, and then moves its folder onto it, also by the name "ws/n/m/":
// the tickets file would be the server's.
TEST_F(ProtectedWay, NoFolderOfTheServersReplacesAFolderOnTheWay) {
    for (bool clientPath : kBoth) {
        for (const char* spelled : {"/n/m", "/n/m/", "/n/m/."}) {
            SCOPED_TRACE(std::string(spelled) + " " + PathKind(clientPath));
            Fresh();
            setenv("P4TICKETS", (ws + "/n/m/.tix").c_str(), 1);
            Run(Transfer(ws + "/q/.tix", "0", "planted\n") + ", " + Transfer(ws + "/n/m/x.txt", "0", "x\n") +
                    ", " + Call("client-DeleteFile", ws + "/n/m/x.txt") + ", " +
                    Move(ws + "/q", ws + spelled, R"(, "force": "")"),
                clientPath);

            EXPECT_FALSE(Exists(ws + "/n/m/.tix")) << TempDir::Read(ws + "/n/m/.tix");
            EXPECT_EQ(TempDir::Read(ws + "/q/.tix"), "planted\n");
            EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
            EXPECT_EQ(Refusals(), 1) << out;
        }
    }
}

// Attacks that the guard refuses: each row prepares the settings and
// files, the server acts, and the protected place ends as it was.
TEST_F(ProtectedWay, AttacksByOtherRoadsAreRefused) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<std::string()> steps;
        std::string place;  // below ws: what must end as it was
        bool stands;        // a protected file stands there (else nothing may)
    };
    const auto tickets = [this](const std::string& setting) {
        return [this, setting] {
            Keep(ws + "/d/.tix");
            setenv("P4TICKETS", setting.c_str(), 1);
        };
    };
    const std::string ts = "ws/d/.tix";
    const auto write = [this](const std::string& p) { return Transfer(ws + p, "0", "planted\n"); };
    const std::vector<Case> cases = {
        {"the root made by the server, then a write at the place",
         [&] {
             Shell("rm -rf '" + ws + "'");
             setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
         },
         [&] { return Transfer(ws + "/d/x.txt", "0", "x\n") + ", " + write("/d/.tix"); }, "/d/.tix", false},
        {"the root made by the server, then a link at the place",
         [&] {
             Shell("rm -rf '" + ws + "'");
             setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
         },
         [&] { return Transfer(ws + "/d/x.txt", "0", "x\n") + ", " + Transfer(ws + "/d/.tix", "4", "x.txt"); },
         "/d/.tix", false},
        {"a relative setting", tickets(ts), [&] { return write("/d/.tix"); }, "/d/.tix", true},
        {"a setting through '..' after a link",
         [&] {
             Shell("mkdir '" + ws + "/d/e'");
             symlink("d/e", (ws + "/lk").c_str());
             tickets(ws + "/lk/../.tix")();
         },
         [&] { return write("/d/.tix") + ", " + Call("client-DeleteFile", ws + "/d/.tix"); }, "/d/.tix", true},
        {"40 links, one of them a folder's",
         [&] {
             tickets("")();
             symlink((ws + "/d").c_str(), (dir / "out/fl").c_str());
             for (int i = 1; i <= 39; ++i) {
                 const std::string to = i == 39 ? ws + "/d/.tix" : ws + "/d/l" + std::to_string(i + 1);
                 symlink(to.c_str(), (ws + "/d/l" + std::to_string(i)).c_str());
             }
             setenv("P4TICKETS", (dir / "out/fl/l1").c_str(), 1);
         },
         [&] { return write("/d/.tix"); }, "/d/.tix", true},
        {"a folder holding a folder the way expects",
         [&] { setenv("P4TICKETS", (ws + "/d/n/.tix").c_str(), 1); },
         [&] { return Move(ws + "/d", ws + "/z") + ", " + Move(ws + "/d/", ws + "/z"); }, "/d/n", false},
        {"a link of the server's to a folder it made on the way",
         [&] { setenv("P4TICKETS", (ws + "/n/.tix").c_str(), 1); },
         [&] {
             return Transfer(ws + "/n/x.txt", "0", "x\n") + ", " + Transfer(ws + "/L", "4", "n") + ", " +
                    write("/L/.tix") + ", " + Transfer(ws + "/L/.tix/y", "0", "y\n");
         },
         "/n/.tix", false},
        {"convert, merge and check of the tickets file", tickets(ts),
         [&] {
             const std::string t = ws + "/d/.tix";
             return Call("client-ConvertFile", t,
                         R"(, "perms": "rw", "charset1": "utf8", "charset2": "iso8859-1")") +
                    R"(, {"send": "client-OpenMerge3", "vars": {"path": )" + Quote(t) +
                    R"(, "handle": "m", "type": "0"}}, {"send": "client-WriteMerge", "vars": {"handle": "m", )"
                    R"("data": "x\n", "bits": "1"}}, {"send": "client-CloseMerge", "vars": {"handle": "m", )"
                    R"("mergeConfirm": "dm-Merged", "mergeDecline": "dm-NotMerged", "mergeAuto": "force"}}, )" +
                    Call("client-CheckFile", t,
                         R"(, "type": "0", "digest": ")" + clienttest::Md5(kKept) +
                             R"(", "confirm": "dm-Checked")");
         },
         "/d/.tix", true},
    };
    for (bool clientPath : kBoth) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + PathKind(clientPath));
            RunFrom(dir.Path(), k.prepare, k.steps, clientPath);

            const std::string place = ws + k.place;
            if (k.stands) {
                EXPECT_EQ(TempDir::Read(place), kKept);
                EXPECT_EQ(ModeOf(place), 0600u);
            } else {
                EXPECT_FALSE(Exists(place)) << TempDir::Read(place);
            }
            // The server's ordinary work before the attack was done.
            if (k.steps().find("/d/x.txt") != std::string::npos) {
                EXPECT_EQ(TempDir::Read(ws + "/d/x.txt"), "x\n") << out;
            }
            EXPECT_EQ(transcript.find("status=same"), std::string::npos) << transcript;
            EXPECT_EQ(Count(said, "func=dm-Moved"), 0) << transcript;
            EXPECT_EQ(Count(said, "func=dm-Merged"), 0) << transcript;
            EXPECT_GE(Refusals(), 1) << out;
        }
    }
}

}  // namespace

namespace {

// Merges carry their own file types: a server level that speaks of them.
const char kProtocol[] = R"([["server2", "41"]])";

// A merge whose result (or "theirs") is of an Apple type while the
// workspace file is not: putting the result into place moves its header
// to "%name" beside the workspace file, so that header is checked too.
TEST_F(ProtectedWay, AMergeResultOfAnotherTypeWritesNoHeaderOnTheWay) {
    const std::string foo = "foo contents\n";
    const std::string theirs = AppleSingle("planted\n", "res");
    struct Case {
        const char* what;
        std::string steps;
    } cases[] = {
        {"two-way, theirs an Apple pair",
         R"({"send": "client-OpenMerge2", "vars": {"path": )" + Quote(ws + "/d/foo") +
             R"(, "handle": "m", "type": "1", "type3": "d", "digest": ")" + clienttest::Md5(foo) +
             R"("}}, {"send": "client-WriteMerge", "vars": {"handle": "m", "data": {"hex": ")" +
             clienttest::Hex(theirs) +
             R"("}}}, {"send": "client-CloseMerge", "vars": {"handle": "m", "mergeConfirm": "dm-Merged", )"
             R"("mergeDecline": "dm-NotMerged", "mergeAuto": "safe"}}, {"expect_any": true})"},
        {"three-way, the result an Apple pair",
         R"({"send": "client-OpenMerge3", "vars": {"path": )" + Quote(ws + "/d/foo") +
             R"(, "handle": "m", "type": "0", "type2": "d"}}, {"send": "client-WriteMerge", "vars": )"
             R"({"handle": "m", "bits": "10", "data": {"hex": ")" +
             clienttest::Hex(theirs) +
             R"("}}}, {"send": "client-CloseMerge", "vars": {"handle": "m", "mergeConfirm": "dm-Merged", )"
             R"("mergeDecline": "dm-NotMerged", "mergeAuto": "force"}}, {"expect_any": true})"},
    };
    for (bool clientPath : kBoth) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + PathKind(clientPath));
            const std::string tickets = TicketsAtAHeader(foo);
            Run(k.steps, clientPath ? ws : std::string(), nullptr, kProtocol);

            EXPECT_EQ(TempDir::Read(tickets), kKept) << out << transcript;
            EXPECT_EQ(ModeOf(tickets), 0600u);
            EXPECT_EQ(Count(said, "func=dm-Merged"), 0) << transcript;
            EXPECT_GE(Refusals(), 1) << out;
        }
    }
}

}  // namespace

namespace {

// Without a client path a path is used as it stands.  The server makes a
// folder the way expects (allowed) by moving a file into it, so that no
// later check names it, plants a link ws/L to it, and then asks for a mode
// and time change of "ws/L/" (or "ws/L/."), which follows the link to the
// folder on the way.
TEST_F(ProtectedWay, AFolderTheServerMadeOnTheWayIsKeptThroughAPlantedLink) {
    for (const char* setting : {"/n/.tix", "/n/m/.tix"}) {
        for (const char* spelled : {"/L/", "/L/."}) {
            SCOPED_TRACE(std::string(setting) + " " + spelled);
            Fresh();
            const std::string folder = ws + std::string(setting).substr(0, std::string(setting).rfind('/'));
            setenv("P4TICKETS", (ws + setting).c_str(), 1);
            dir.Write("ws/a.txt", "a\n");
            Run(Move(ws + "/a.txt", folder + "/a.txt") + ", " + Call("client-DeleteFile", folder + "/a.txt") + ", " +
                    Transfer(ws + "/L", "4", folder.substr(ws.size() + 1)) + ", " +
                    Chmod(ws + spelled, R"(, "time": "1000000000")"),
                false);

            EXPECT_TRUE(IsFolder(folder));
            EXPECT_EQ(ModeOf(folder) & 0700, 0700u);
            EXPECT_EQ(Refusals(), 1) << out;
        }
    }
}

}  // namespace

namespace {

// Two roots in the client path, the tickets file in the second, named
// plainly or reached from the first through a link of the user's: writes,
// a folder's move across the roots and deletes with rmdir are done, and
// no folder on the way goes.
TEST_F(ProtectedWay, TwoRootsWithTheWayInOneAreWorkedInAsUsual) {
    const std::string roots = ws + "/r1;" + ws + "/r2";
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "plain");
        Fresh();
        Shell("mkdir -p '" + ws + "/r1' '" + ws + "/r2/d'");
        Keep(ws + "/r2/d/.tix");
        if (linked) symlink("../r2/d", (ws + "/r1/l").c_str());
        setenv("P4TICKETS", (ws + (linked ? "/r1/l/.tix" : "/r2/d/.tix")).c_str(), 1);
        Run(Transfer(ws + "/r1/a/x.txt", "0", "x\n") + ", " + Transfer(ws + "/r2/d/y.txt", "0", "y\n") + ", " +
                Move(ws + "/r1/a", ws + "/r2/a") + ", " + Call("client-DeleteFile", ws + "/r2/a/x.txt", kRmdir) +
                ", " + Call("client-DeleteFile", ws + "/r2/d/y.txt", kRmdir),
            roots);
        EXPECT_EQ(Count(out, "error"), 0) << out;
        EXPECT_EQ(Refusals(), 0) << out;
        EXPECT_FALSE(Exists(ws + "/r2/a"));
        EXPECT_TRUE(IsFolder(ws + "/r2/d"));
        EXPECT_TRUE(IsFolder(ws + "/r1"));
        EXPECT_EQ(TempDir::Read(ws + "/r2/d/.tix"), kKept);
    }
}

}  // namespace
