// A hostile server against the workspace: it writes a symbolic link that
// names a file outside and then asks every service that reads, changes
// the mode or the time of a path to use that link; it deletes every file
// of the workspace with "rmdir"; it opens a file handle again before
// closing it, or ends the command or the connection with handles open;
// it plants links at the names of the next temporaries, and syncs onto
// the name of a temporary that is being written.
// Afterwards the outside files are byte- and mode-identical (checked with
// stat) and the workspace holds no temporary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files_util.h"
#include "p4/support/tunable.h"

using clienttest::Ack;
using clienttest::AppleSingle;
using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::Received;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Mode, modification time and content of a file, as stat and cat see them.
std::string Fingerprint(const std::string& path)
{
    return Shell("stat -c '%a %Y' '" + path + "'") + TempDir::Read(path);
}

std::string Send(const std::string& path, const std::string& type, const std::string& extra = "")
{
    return R"({"send": "client-SendFile", "vars": {"path": )" + Quote(path) + R"(, "type": )" +
           Quote(type) + extra +
           R"(, "handle": "up", "open": "dm-Open", "write": "dm-Write", "confirm": "dm-Sent", "decline": "dm-Declined"}})";
}

// Sets tunables for one test and puts them back afterwards.
struct Tunables {
    explicit Tunables(const char* list) { p4tunable.Set(list); }
    ~Tunables()
    {
        for (const char* n : {"filesys.maxtmp", "filesys.maketmp"})
            p4tunable.Unset(n);
    }
};

// The name of this process's temporary number n in the folder.
std::string TempOf(const std::string& folder, int n, const char* prefix = "")
{
    return folder + "/" + prefix + "tmp." + std::to_string(getpid()) + "." + std::to_string(n);
}

class HostileServer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        mkdir(ws.c_str(), 0755);
        secret = outside.Write("secret", "-----BEGIN PRIVATE KEY-----\nline two\n");
        chmod(secret.c_str(), 0600);
        Shell("touch -d @1000000000 '" + secret + "'");
        before = Fingerprint(secret);
    }
    int Run(const std::string& steps, const std::string& clientPath, const std::string& protocol = "")
    {
        int r = RunSteps(server, ui, steps, clientPath, protocol);
        transcript = server.Transcript();
        server.Stop();
        return r;
    }
    // Nothing outside changed and no temporary stayed in the workspace.
    void ExpectUntouched()
    {
        EXPECT_EQ(Fingerprint(secret), before);
        EXPECT_EQ(Listing(outside.Path()), "secret\n");
        EXPECT_EQ(Shell("find '" + ws + "' -name 'tmp.*'"), "");
    }

    clienttest::Isolated env;
    TempDir dir, outside;
    std::string ws = dir / "ws";
    std::string secret, before;
    testsupport::TestServer server;
    RecordingUser ui;
    std::string transcript;
};

// The server makes ws/evil a link to the secret, then asks each reading
// service for ws/evil as a plain file: no byte of the secret, and no
// digest or line count of it, goes back.  As a link it is sent as the
// link's own text.
TEST_F(HostileServer, ALinkAtTheLastStepIsNeverReadThrough)
{
    const std::string content = TempDir::Read(secret);
    const std::string evil = ws + "/evil";
    std::string steps = Transfer(evil, "4", secret) + ", ";
    // Upload as text, with and without a digest to compare first.
    steps += Send(evil, "0") + R"(, {"expect": "dm-Open"}, {"expect": "dm-Declined"}, )";
    steps += Send(evil, "1", R"(, "serverDigest": ")" + clienttest::Md5(content) + "\"") +
             R"(, {"expect": "dm-Open"}, {"expect": "dm-Declined"}, )";
    // Upload as a link: the link's text.
    steps += Send(evil, "4") + R"(, {"expect": "dm-Open"}, {"expect": "dm-Write"}, {"expect": "dm-Sent"}, )";
    // The digest checks of add, reconcile and the exact match.
    steps += R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(evil) +
             R"(, "type": "0", "digest": ")" + clienttest::Md5(content) +
             R"(", "confirm": "dm-Checked"}}, {"expect_any": true}, )";
    steps += R"({"send": "client-ReconcileEdit", "vars": {"path": )" + Quote(evil) +
             R"(, "digest": ")" + clienttest::Md5(content) +
             R"(", "confirm": "dm-Edit"}}, {"expect_any": true}, )";
    steps += R"({"send": "client-ExactMatch", "vars": {"confirm": "dm-Exact", "digest": ")" +
             clienttest::Md5(content) + R"(", "toFile0": )" + Quote(evil) +
             R"(, "index0": "1"}}, {"expect_any": true}, )";
    // The content match: the server's copy shares every line with the secret.
    steps += R"({"send": "client-OpenMatch", "vars": [["path", )" + Quote(ws + "/moved") +
             R"(], ["handle", "m"], ["type", "0"], ["fromFile", "//depot/moved"], ["key", "k"], )"
             R"(["index0", "1"], ["toFile0", )" + Quote(evil) + R"(]]}, )"
             R"({"send": "client-WriteMatch", "vars": {"handle": "m", "data": {"hex": ")" +
             clienttest::Hex(content) + R"("}}}, {"send": "client-CloseMatch", "vars": {"handle": "m"}}, )"
             R"({"send": "client-AckMatch", "vars": {"handle": "m", "confirm": "dm-Matched"}}, {"expect_any": true}, )";
    // A binary resolve whose base is the secret's digest: "yours" would be
    // read through the link and its digest sent back.
    steps += R"({"send": "client-OpenMerge2", "vars": {"path": )" + Quote(evil) +
             R"(, "handle": "r", "type": "1", "digest": ")" + clienttest::Md5("theirs") +
             R"("}}, {"send": "client-WriteMerge", "vars": {"handle": "r", "data": "theirs"}}, )"
             R"({"send": "client-CloseMerge", "vars": {"handle": "r", "mergeConfirm": "dm-Merged", )"
             R"("mergeDecline": "dm-NotMerged", "mergeAuto": "safe"}}, {"expect_any": true}, )";
    // A diff against the workspace file.
    steps += R"({"send": "client-OpenDiff", "vars": {"path": )" + Quote(evil) +
             R"(, "handle": "d", "type": "0"}}, {"send": "client-WriteDiff", "vars": {"handle": "d", "data": "x\n"}}, )"
             R"({"send": "client-CloseDiff", "vars": {"handle": "d"}})";
    setenv("TEMP", dir.Path().c_str(), 1);
    Run(steps, ws);
    unsetenv("TEMP");

    EXPECT_EQ(Shell("readlink '" + evil + "'"), secret + "\n");
    EXPECT_EQ(transcript.find("error "), std::string::npos) << transcript;
    std::string said = Received(transcript);
    EXPECT_EQ(said.find("PRIVATE"), std::string::npos) << said;
    EXPECT_EQ(Count(transcript, "func=dm-Declined"), 2) << transcript;
    // The link's own text, as the link type carries it.
    EXPECT_NE(said.find("in data=" + secret + "%0A handle=up func=dm-Write"), std::string::npos) << said;
    // Compared with nothing: the digests the server sent are not "same".
    EXPECT_NE(said.find("in type=0 status=exists path=" + evil), std::string::npos) << said;
    EXPECT_NE(said.find("in type=text status=exists path=" + evil), std::string::npos) << said;
    EXPECT_EQ(said.find("toFile="), std::string::npos) << said;  // no match found
    EXPECT_NE(said.find("func=dm-Matched"), std::string::npos) << said;
    // Declined unread: a resolve as "yours" would send the file's digest.
    EXPECT_NE(said.find("func=dm-NotMerged"), std::string::npos) << said;
    EXPECT_EQ(ui.All().find("files differ"), std::string::npos) << ui.All();
    EXPECT_GE(Count(ui.All(), evil + ": not a regular file"), 3) << ui.All();
    ExpectUntouched();
    EXPECT_EQ(Listing(dir.Path()), "ws\n");  // the diff copy is gone too
}

// Mode and time changes on a link leave the file it names alone: the
// chmod service with and without a time, an upload's permission after an
// unchanged digest, and one for a link that was in the workspace already.
TEST_F(HostileServer, ModeAndTimeChangesNeverFollowALink)
{
    std::string ro = outside.Write("readonly", "read only\n");
    chmod(ro.c_str(), 0444);
    Shell("touch -d @1100000000 '" + ro + "'");
    std::string roBefore = Fingerprint(ro);
    symlink(ro.c_str(), (ws + "/mine").c_str());
    const std::string evil = ws + "/evil";
    auto chmodFile = [](const std::string& p, const std::string& more) {
        return R"({"send": "client-ChmodFile", "vars": {"path": )" + Quote(p) + more + "}}, ";
    };
    std::string steps = Transfer(evil, "4", secret) + ", " +
                        chmodFile(evil, R"(, "perms": "rw", "type": "2", "time": "1200000000")") +
                        chmodFile(evil, R"(, "perms": "ro")") + chmodFile(ws + "/mine", R"(, "perms": "rw")") +
                        Send(evil, "0", R"(, "perms": "rw", "skipDigestCheck": "x")") +
                        R"(, {"expect": "dm-Sent"}, )" +
                        chmodFile(ws + "/plain.txt", R"(, "perms": "rw", "time": "1200000000")");
    steps.resize(steps.size() - 2);
    std::string plain = dir.Write("ws/plain.txt", "plain\n");
    chmod(plain.c_str(), 0644);
    Run(steps, ws);

    EXPECT_EQ(transcript.find("error "), std::string::npos) << transcript;
    EXPECT_EQ(Fingerprint(ro), roBefore);
    EXPECT_EQ(Listing(outside.Path()), "readonly\nsecret\n");
    EXPECT_EQ(Fingerprint(secret), before);
    EXPECT_EQ(Shell("find '" + ws + "' -name 'tmp.*'"), "");
    // A plain file still gets its mode and time.
    mode_t mask = umask(0);
    umask(mask);
    char want[32];
    snprintf(want, sizeof(want), "%o 1200000000\n", 0666 & ~mask);
    EXPECT_EQ(Shell("stat -c '%a %Y' '" + plain + "'"), want);
}

// "rmdir" after every delete removes emptied folders inside the
// workspace, never the workspace root or anything above it, whatever
// spelling the server uses; without a client path the working directory
// is the edge.
TEST_F(HostileServer, RemovingEmptiedFoldersStopsAtTheRoot)
{
    struct Case {
        const char* name;
        std::string clientPath;
        bool cwd;  // the client's working directory is the workspace
    } cases[] = {
        {"client path", ws, false},
        {"client path with a slash", ws + "/", false},
        {"no client path", "", true},
    };
    for (const Case& c : cases) {
        Shell("mkdir -p '" + ws + "/sub/deep' '" + ws + "/m'");
        dir.Write("ws/a.txt", "a");
        dir.Write("ws/b.txt", "b");
        dir.Write("ws/sub/deep/c.txt", "c");
        dir.Write("ws/m/d.txt", "d");
        auto del = [](const std::string& p) {
            return R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(p) + R"(, "rmdir": ""}}, )";
        };
        std::string steps = del(ws + "/sub/deep/c.txt") + del(ws + "/a.txt") + del(ws + "//b.txt") +
                            R"({"send": "client-MoveFile", "vars": {"path": )" + Quote(ws + "/m/d.txt") +
                            R"(, "path2": )" + Quote(ws + "/d.txt") +
                            R"(, "type2": "0", "confirm": "dm-Moved", "rmdir": ""}}, {"expect_any": true}, )" +
                            del(ws + "/d.txt");
        steps.resize(steps.size() - 2);
        auto setup = [&](ClientApi& api) {
            api.SetCharset("none");
            if (c.cwd)
                api.SetCwd(ws.c_str());
        };
        RunSteps(server, ui, steps, c.clientPath, "", setup);
        transcript = server.Transcript();
        server.Stop();
        EXPECT_NE(transcript.find("func=dm-Moved"), std::string::npos) << c.name << transcript;
        EXPECT_EQ(Listing(dir.Path()), "ws\n") << c.name;
        EXPECT_EQ(Listing(ws), "") << c.name;
        mkdir(ws.c_str(), 0755);
    }
}

// A second open under a handle that is still open ends the first
// transfer as a failure: its temporary goes, its target stays, the
// acknowledgement declines, and the replaced object is freed.  A file
// under the name of reconcile's list is never taken for that list.
TEST_F(HostileServer, ReopeningAHandleFailsTheFirstTransfer)
{
    std::string old = dir.Write("ws/old.txt", "old\n");
    auto open = [](const std::string& p, const std::string& type, const std::string& handle = "sync") {
        return R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(p) + R"(, "handle": )" + Quote(handle) +
               R"(, "type": )" + Quote(type) + R"(}}, {"send": "client-WriteFile", "vars": {"handle": )" +
               Quote(handle) + R"(, "data": "half"}}, )";
    };
    std::string steps = open(old, "0") + open(ws + "/link", "4") + open(ws + "/bin", "1") +
                        open(ws + "/list", "0", "skipAdd") +
                        R"({"send": "client-ReconcileEdit", "vars": {"path": )" + Quote(old) +
                        R"(, "confirm": "dm-Edit"}}, {"expect_any": true}, )" +
                        Transfer(ws + "/new.txt", "0", "new\n", "", true);
    EXPECT_EQ(Run(steps, ws), 0) << ui.All();
    EXPECT_NE(transcript.find("func=dm-Nack"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("status=exists path=" + old), std::string::npos) << transcript;
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(TempDir::Read(ws + "/new.txt"), "new\n");
    EXPECT_EQ(Listing(ws), "new.txt\nold.txt\n");
}

// A command that ends, or a connection that is cut, while a file and a
// merge are open: their temporaries are gone as soon as the command is
// over, with the connection still alive, and the next command on it
// starts with a clean handle (its acknowledgement confirms).
TEST_F(HostileServer, HandlesStillOpenWhenTheCommandEndsAreClosedAsFailures)
{
    std::string old = dir.Write("ws/old.txt", "old\n");
    std::string merged = dir.Write("ws/merged.txt", "a\n");
    std::string open = R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(old) +
                       R"(, "handle": "sync", "type": "0"}}, {"send": "client-WriteFile", "vars": {"handle": "sync", "data": "half"}}, )"
                       R"({"send": "client-OpenMerge3", "vars": {"path": )" + Quote(merged) +
                       R"(, "handle": "m"}}, {"send": "client-WriteMerge", "vars": {"handle": "m", "bits": "15", "data": "a\n"}}, )";
    for (const char* end : {R"({"release": true})", R"({"close": true})"}) {
        std::string script = R"({"calls": {"user-x": [)" + open + end + R"(], "user-y": [)" +
                             Transfer(ws + "/next.txt", "0", "next\n") + R"(, {"release": true}]}})";
        ASSERT_TRUE(server.Start(script));
        unsetenv("P4CLIENTPATH");
        ClientApi api;
        Error e;
        clienttest::Connect(api, server, &e);
        ASSERT_FALSE(e.Test());
        api.Run("x", &ui);
        EXPECT_EQ(Listing(ws), "merged.txt\nold.txt\n") << end;
        if (std::string(end).find("release") != std::string::npos) {
            api.Run("y", &ui);
            EXPECT_EQ(TempDir::Read(ws + "/next.txt"), "next\n");
        }
        api.Final(&e);
        transcript = server.Transcript();
        server.Stop();
        if (std::string(end).find("release") != std::string::npos) {
            EXPECT_NE(transcript.find("func=dm-Ack"), std::string::npos) << transcript;
            EXPECT_EQ(transcript.find("func=dm-Nack"), std::string::npos) << transcript;
            unlink((ws + "/next.txt").c_str());
        }
        EXPECT_EQ(TempDir::Read(old), "old\n");
        EXPECT_EQ(TempDir::Read(merged), "a\n");
    }
}

// The server learns the names of this process's temporaries (a listing
// while a transfer is open; here filesys.maxtmp=4 leaves four) and moves
// synced links to the secret onto their Apple header names
// "%tmp.<pid>.<n>": first three of them, then all four, syncing an Apple
// file after each.  The header is claimed with the data, exclusively and
// never through a link: with one name free the pair lands there, with none
// the transfer fails; the secret is never written or changed.
TEST_F(HostileServer, AppleHeadersAreClaimedLikeTheData)
{
    Tunables tn("filesys.maxtmp=4,filesys.maketmp=200");
    auto plant = [&](int n) {
        std::string l = ws + "/l" + std::to_string(n);
        return Transfer(l, "4", secret) + R"(, {"send": "client-MoveFile", "vars": {"path": )" + Quote(l) +
               R"(, "path2": )" + Quote(TempOf(ws, n, "%")) +
               R"(, "type": "4", "type2": "4", "confirm": "dm-Moved"}}, {"expect_any": true}, )";
    };
    const std::string single = AppleSingle("the data fork", "RESOURCE");
    std::string steps = plant(0) + plant(1) + plant(2) + Transfer(ws + "/mac.dat", "d", single) + ", " +
                        plant(3) + Transfer(ws + "/mac2.dat", "d", single);
    Run(steps, ws);

    EXPECT_EQ(Count(transcript, "func=dm-Moved"), 4) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 5) << transcript;  // four links and mac.dat
    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 1) << transcript;  // mac2.dat: no name free
    EXPECT_EQ(TempDir::Read(ws + "/mac.dat"), "the data fork");
    struct stat st;
    ASSERT_EQ(lstat((ws + "/%mac.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(TempDir::Read(ws + "/%mac.dat").find("RESOURCE"), std::string::npos);
    EXPECT_EQ(Shell("find '" + ws + "' -name 'mac2*' -o -name '%mac2*'"), "");
    ExpectUntouched();
}

// The server learns the name of a temporary being written (two names here,
// one held by a file it synced, so one.txt's temporary is the other),
// frees the held name, syncs "evil" to exactly the live temporary's name
// and then commits one.txt: the temporary is no workspace path, and one.txt
// acknowledged holds what was acknowledged.
TEST_F(HostileServer, ALiveTemporaryIsNeverAServerPath)
{
    Tunables tn("filesys.maxtmp=2,filesys.maketmp=200");
    dir.Write("ws/" + TempOf("", 0).substr(1), "held\n");
    auto open = [](const std::string& path, const std::string& handle, const std::string& data) {
        return R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(path) + R"(, "handle": ")" + handle +
               R"(", "type": "0", "digest": ")" + clienttest::Md5(data) +
               R"("}}, {"send": "client-WriteFile", "vars": {"handle": ")" + handle + R"(", "data": )" +
               Quote(data) + "}}, ";
    };
    auto commit = [](const std::string& handle) {
        return R"({"send": "client-CloseFile", "vars": {"handle": ")" + handle +
               R"(", "commit": ""}}, {"send": "client-Ack", "vars": {"handle": ")" + handle +
               R"(", "confirm": "dm-Ok-)" + handle + R"(", "decline": "dm-Failed-)" + handle +
               R"("}}, {"expect_any": true})";
    };
    std::string steps = open(ws + "/one.txt", "a", "mine\n") + R"({"send": "client-DeleteFile", "vars": {"path": )" +
                        Quote(TempOf(ws, 0)) + "}}, " + open(TempOf(ws, 1), "b", "evil\n") + commit("b") + ", " +
                        commit("a");
    Run(steps, ws);

    bool acknowledged = transcript.find("func=dm-Ok-a") != std::string::npos;
    if (acknowledged)
        EXPECT_EQ(TempDir::Read(ws + "/one.txt"), "mine\n");
    else
        EXPECT_EQ(Listing(ws), "") << transcript;
    // The file layer refuses the temporary's name as a path.
    EXPECT_TRUE(acknowledged) << transcript;
    EXPECT_NE(transcript.find("func=dm-Failed-b"), std::string::npos) << transcript;
    EXPECT_NE(ui.All().find(TempOf(ws, 1) + " is not inside permitted filesystem path"), std::string::npos)
        << ui.All();
    EXPECT_EQ(Listing(ws), "one.txt\n");
    ExpectUntouched();
}

}  // namespace
