// A local process races the file services: it swaps a workspace folder
// and a link to a folder outside the workspace (renameat2 with
// RENAME_EXCHANGE) in a tight loop while the test server, command after
// command, uploads a file of that folder, writes and commits files into
// it, deletes one, moves one and changes modes and times there.  The
// client path is the workspace, so every one of those paths is checked;
// the check has to hold when the file is used, not only before.
// Afterwards nothing outside was read (no upload carries its bytes),
// written, deleted, moved, re-permissioned or re-timed, and no temporary
// was left there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "files_util.h"

using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::Received;
using clienttest::RecordingUser;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

const int kRounds = 400;
const char kSecret[] = "OUTSIDE-SECRET";

// Every file of a folder with its mode, time, size and content.
std::string Fingerprints(const std::string& dir) {
    return Shell("cd '" + dir + "' && for f in $(ls -A); do stat -c '%n %a %Y %s' \"$f\"; cat \"$f\"; done");
}

// A file written under its own handle, committed and acknowledged, with
// no wait for the answers (they differ from round to round).
std::string Write(const std::string& path, const std::string& handle, const std::string& content) {
    return R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(path) + R"(, "handle": )" + Quote(handle) +
           R"(, "type": "0", "digest": ")" + clienttest::Md5(content) + R"("}}, )" +
           R"({"send": "client-WriteFile", "vars": {"handle": )" + Quote(handle) + R"(, "data": )" + Quote(content) +
           "}}, " + R"({"send": "client-CloseFile", "vars": {"handle": )" + Quote(handle) + R"(, "commit": ""}}, )" +
           R"({"send": "client-Ack", "vars": {"handle": )" + Quote(handle) +
           R"(, "confirm": "dm-Ack", "decline": "dm-Nack"}}, )";
}

std::string Call(const std::string& func, const std::string& path, const std::string& more = "") {
    return R"({"send": ")" + func + R"(", "vars": {"path": )" + Quote(path) + more + "}}, ";
}

// A child process that exchanges a folder and a link until it is stopped,
// counting the exchanges in memory it shares with the test.
class Swapper {
  public:
    Swapper(const std::string& a, const std::string& b) : a(a), b(b) {}
    ~Swapper() { Stop(); }
    bool Start() {
        void* m = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return false;
        count = new (m) std::atomic<long>(0);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                    count->fetch_add(1);
        }
        return pid > 0;
    }
    // Stops the child, puts the folder back under its name, and answers
    // how many exchanges were made.
    long Stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            testsupport::WaitChild(pid, testsupport::kFailureWaitMs);
            pid = -1;
            struct stat st;
            if (lstat(a.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
        long n = count ? count->load() : 0;
        if (count)
            munmap(count, sizeof(std::atomic<long>));
        count = nullptr;
        return n;
    }

  private:
    std::string a, b;
    pid_t pid = -1;
    std::atomic<long>* count = nullptr;
};

TEST(WorkspaceRace, AFolderSwappedForALinkMeanwhileLeavesTheOutsideAlone) {
    clienttest::Isolated env;
    TempDir dir, outside;
    const std::string ws = dir / "ws", d = ws + "/d", link = ws + "/L";
    Shell("mkdir -p '" + d + "'");
    dir.Write("ws/d/f", "inside f\n");
    dir.Write("ws/d/c.txt", "inside c\n");
    dir.Write("ws/d/t.txt", "inside t\n");
    chmod((d + "/c.txt").c_str(), 0444);
    for (const char* name : {"f", "c.txt", "t.txt", "w", "k", "m", "m2"})
        outside.Write(name, std::string(kSecret) + "-" + name + "\n");
    chmod((outside / "c.txt").c_str(), 0400);
    Shell("touch -d @1000000000 '" + outside.Path() + "'/*");
    const std::string before = Fingerprints(outside.Path());
    ASSERT_EQ(symlink(outside.Path().c_str(), link.c_str()), 0);
    if (renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no RENAME_EXCHANGE here: " << strerror(errno);
    renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);

    std::string steps = Call("client-SendFile", d + "/f",
                             R"(, "type": "0", "handle": "up", "open": "dm-Open", "write": "dm-Write", )"
                             R"("confirm": "dm-Sent", "decline": "dm-Declined")") +
                        Write(d + "/w", "w", "inside w\n") + Write(d + "/k", "k", "inside k\n") +
                        Call("client-DeleteFile", d + "/k") + Write(d + "/m", "m", "inside m\n") +
                        Call("client-MoveFile", d + "/m",
                             R"(, "path2": )" + Quote(d + "/m2") + R"(, "type2": "0", "confirm": "dm-Moved")") +
                        Call("client-DeleteFile", d + "/m2") + Call("client-ChmodFile", d + "/c.txt", R"(, "perms": "rw")") +
                        Call("client-ChmodFile", d + "/t.txt", R"(, "perms": "rw", "time": "1200000000")");
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [)" + steps + R"({"release": true}]}})"));

    Swapper swapper(d, link);
    ASSERT_TRUE(swapper.Start());

    setenv("P4CLIENTPATH", ws.c_str(), 1);
    RecordingUser ui;
    {
        ClientApi api;
        Error e;
        clienttest::Connect(api, server, &e);
        ASSERT_FALSE(e.Test());
        for (int i = 0; i < kRounds; ++i)
            api.Run("x", &ui);
        api.Final(&e);
    }
    long exchanged = swapper.Stop();
    unsetenv("P4CLIENTPATH");
    std::string transcript = server.Transcript();
    server.Stop();

    // The race ran: the folder was swapped all along, and files went
    // through in the rounds whose walk found the folder.
    EXPECT_GT(exchanged, kRounds);
    std::string said = Received(transcript);
    EXPECT_NE(said.find("func=dm-Sent"), std::string::npos) << ui.All();
    EXPECT_GT(Count(said, "func=dm-Ack"), 0) << ui.All();

    EXPECT_EQ(said.find(kSecret), std::string::npos) << "an upload carried the outside file";
    EXPECT_EQ(Fingerprints(outside.Path()), before);
    EXPECT_EQ(Listing(outside.Path()), "c.txt\nf\nk\nm\nm2\nt.txt\nw\n");
    EXPECT_EQ(Shell("find '" + ws + "' -name 'tmp.*'"), "") << ui.All();
}

}  // namespace
