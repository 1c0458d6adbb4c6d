// A hostile server against the tickets, trust and enviro files and the way
// to each, by services and settings the guard may not foresee; and
// ordinary work that must never be refused.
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
using clienttest::Quote;
using clienttest::Received;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

const char kKept[] = "kept secret\n";
const char kRefused[] = "is not inside permitted filesystem path";
const char kProtocol[] = R"([["server2", "41"]])";

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Move(const std::string& from, const std::string& to, const std::string& more = "") {
    return Call("client-MoveFile", from,
                R"(, "path2": )" + Quote(to) + R"(, "type2": "0", "confirm": "dm-Moved")" + more);
}

const std::string kRmdir = R"(, "rmdir": "")";

class WayReview : public ::testing::Test {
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

    void Run(const std::string& steps, const std::string& clientPath, Actor* actor = nullptr) {
        Actor own;
        Actor& ui = actor ? *actor : own;
        testsupport::TestServer server;
        RunSteps(server, ui, steps + ", " + clienttest::Ack("barrier"), clientPath, kProtocol);
        transcript = server.Transcript();
        said = Received(transcript);
        server.Stop();
        out = ui.All();
    }
    void Run(const std::string& steps, bool clientPath) { Run(steps, clientPath ? ws : std::string()); }

    int Refusals() const { return Count(out, kRefused); }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    std::string transcript, said, out;
};

const bool kBoth[] = {true, false};
const char* PathKind(bool clientPath) { return clientPath ? "with a client path" : "without a client path"; }

// A merge whose result (or "theirs") is of an Apple type while the
// workspace file is not: putting the result into place moves its header
// to "%name" beside the workspace file, so that header is checked too.
TEST_F(WayReview, AMergeResultOfAnotherTypeWritesNoHeaderOnTheWay) {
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
            Fresh();
            const std::string tickets = ws + "/d/%foo";
            Keep(tickets);
            dir.Write("ws/d/foo", foo);
            setenv("P4TICKETS", tickets.c_str(), 1);
            Run(k.steps, clientPath);

            EXPECT_EQ(TempDir::Read(tickets), kKept) << out << transcript;
            EXPECT_EQ(ModeOf(tickets), 0600u);
            EXPECT_EQ(Count(said, "func=dm-Merged"), 0) << transcript;
            EXPECT_GE(Refusals(), 1) << out;
        }
    }
}

}  // namespace

namespace {

std::string Chmod(const std::string& path, const std::string& more = "") {
    return Call("client-ChmodFile", path, R"(, "perms": "ro")" + more);
}

// Without a client path a path is used as it stands.  The server makes a
// folder the way expects (allowed) by moving a file into it, so that no
// later check names it, plants a link ws/L to it, and then asks for a mode
// and time change of "ws/L/" (or "ws/L/."), which follows the link to the
// folder on the way.
TEST_F(WayReview, AFolderTheServerMadeOnTheWayIsKeptThroughAPlantedLink) {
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

// Ordinary work near the way, with two roots in the client path, Apple
// pairs in a folder on the way, a relative setting through the
// workspace's parent and a setting below the working directory: nothing
// is refused and the work is done.
TEST_F(WayReview, OrdinaryWorkNearTheWayIsNeverRefused) {
    struct Case {
        const char* what;
        std::function<void()> prepare;  // after Fresh: the settings and files
        std::function<std::string()> steps;
        std::function<void()> check;
    };
    const std::string roots = ws + "/r1;" + ws + "/r2";
    const std::vector<Case> cases = {
        {"Apple pairs beside the tickets file",
         [&] {
             Keep(ws + "/d/.tix");
             setenv("P4TICKETS", (ws + "/d/.tix").c_str(), 1);
         },
         [&] {
             return Transfer(ws + "/d/foo", "d", AppleSingle("data\n", "res")) + ", " +
                    Transfer(ws + "/d/foo", "d", AppleSingle("data2\n", "res")) + ", " +
                    Call("client-ChmodFile", ws + "/d/foo", R"(, "perms": "rw", "type": "d")") + ", " +
                    Call("client-DeleteFile", ws + "/d/foo", R"(, "type": "d", "rmdir": "")");
         },
         [&] {
             EXPECT_FALSE(Exists(ws + "/d/foo"));
             EXPECT_FALSE(Exists(ws + "/d/%foo"));
             EXPECT_TRUE(IsFolder(ws + "/d"));
         }},
        {"a relative setting through the workspace's parent",
         [&] { setenv("P4TICKETS", "../out/x/.tix", 1); },
         [&] {
             return Transfer(ws + "/d/x/y.txt", "0", "y\n") + ", " + Move(ws + "/d/x", ws + "/d/x2") + ", " +
                    Call("client-DeleteFile", ws + "/d/x2/y.txt", kRmdir);
         },
         [&] { EXPECT_FALSE(Exists(ws + "/d/x2")); }},
    };
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    for (bool clientPath : kBoth) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " " + PathKind(clientPath));
            Fresh();
            ASSERT_EQ(chdir(ws.c_str()), 0);
            k.prepare();
            Run(k.steps(), clientPath);
            ASSERT_EQ(chdir(cwd), 0);
            EXPECT_EQ(Count(out, "error"), 0) << out;
            EXPECT_EQ(Refusals(), 0) << out;
            k.check();
            if (Exists(ws + "/d/.tix")) {
                EXPECT_EQ(TempDir::Read(ws + "/d/.tix"), kKept);
            }
        }
    }
    // Two roots, the tickets file in the second, reached from the first
    // through a link of the user's.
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
