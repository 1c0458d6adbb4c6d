// The workspace file services against the test server playing scripted
// calls: files of every kind written through a temporary and a rename,
// digests, failures kept for the acknowledgement, special targets, the
// confinement of every service, delete, move, chmod, convert, check and
// the diff copy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include <cstdlib>
#include <string>

#include "files_util.h"
#include "p4/i18n/i18n.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"

using clienttest::Ack;
using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// The name of the temporary "tmp.<child>.<n>" that the client process
// `child` holds open in `folder`, once it holds `size` bytes; empty when
// none does within the failure deadline.
std::string AwaitTemporary(const std::string& folder, pid_t child, size_t size) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kFailureWaitMs);
    while (std::chrono::steady_clock::now() < give_up) {
        std::string names = Shell("cd " + folder + " && ls tmp." + std::to_string(child) + ".* 2>/dev/null");
        std::string name = names.substr(0, names.find('\n'));
        if (!name.empty() && TempDir::Read(folder + "/" + name).size() >= size)
            return name;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

mode_t ModeOf(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

class FileServices : public ::testing::Test {
  protected:
    void SetUp() override { mkdir(ws.c_str(), 0755); }
    int Run(const std::string& steps, const std::string& clientPath = "",
            const std::string& protocol = "") {
        int r = RunSteps(server, ui, steps, clientPath, protocol);
        transcript = server.Transcript();
        server.Stop();
        return r;
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    testsupport::TestServer server;
    RecordingUser ui;
    std::string transcript;
};

TEST_F(FileServices, SyncWritesEveryKindOfFileThroughARename) {
    std::string gz = Shell("printf 'packed content\\n' | gzip -c | od -An -v -tx1 | tr -d ' \\n'");
    std::string packed;
    for (size_t i = 0; i + 1 < gz.size(); i += 2)
        packed += static_cast<char>(std::stoi(gz.substr(i, 2), nullptr, 16));
    std::string old = dir.Write("ws/old.txt", "old content\n");
    chmod(old.c_str(), 0444);

    struct Case {
        std::string name, type, sent, onDisk, extra;
        mode_t mode;
    } cases[] = {
        {"new.txt", "0", "a\nb\n", "a\nb\n", "", 0444},
        {"old.txt", "0", "new\n", "new\n", "", 0444},
        {"lf.txt", "01", "a\nb\n", "a\nb\n", "", 0444},
        {"cr.txt", "02", "a\nb\n", "a\rb\r", "", 0444},
        {"crlf.txt", "03", "a\nb\n", "a\r\nb\r\n", "", 0444},
        {"share.txt", "04", "a\nb\n", "a\nb\n", "", 0444},  // reads either, writes LF
        {"bin.dat", "1", std::string("\0\1\2\r\n", 5), std::string("\0\1\2\r\n", 5), "", 0444},
        {"run.sh", "2", "#!/bin/sh\n", "#!/bin/sh\n", "", 0555},
        {"rw.txt", "0", "w\n", "w\n", R"("perms": "rw")", 0666},
        {"timed.txt", "0", "t\n", "t\n", R"("time": "1000000000")", 0444},
        {"packed.txt", "111", packed, "packed content\n", "", 0444},
        {"uni.txt", "8", "caf\xc3\xa9\n", "caf\xc3\xa9\n", "", 0444},
        {"deep/er/file", "0", "d\n", "d\n", "", 0444},
    };
    std::string steps;
    for (const Case& k : cases) {
        // The gunzip type's digest is of the content as written.
        std::string digest = k.type == "111" ? clienttest::Md5(k.onDisk) : "";
        steps += (steps.empty() ? "" : ", ") + Transfer(ws + "/" + k.name, k.type, k.sent, k.extra,
                                                        true, digest);
    }
    steps += ", " + Transfer(ws + "/link", "4", "target/of/link");
    ASSERT_EQ(Run(steps), 0) << ui.All();

    EXPECT_EQ(Count(transcript, "func=dm-Ack"), static_cast<int>(std::size(cases)) + 1) << ui.All();
    for (const Case& k : cases) {
        std::string p = ws + "/" + k.name;
        EXPECT_EQ(TempDir::Read(p), k.onDisk) << k.name;
        EXPECT_EQ(ModeOf(p), k.mode & ~Umask()) << k.name;
    }
    struct stat st;
    ASSERT_EQ(stat((ws + "/timed.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(Shell("readlink " + ws + "/link"), "target/of/link\n");
    EXPECT_EQ(Listing(ws),
              "bin.dat\ncr.txt\ncrlf.txt\ndeep\nlf.txt\nlink\nnew.txt\nold.txt\npacked.txt\n"
              "run.sh\nrw.txt\nshare.txt\ntimed.txt\nuni.txt\n");
}

TEST_F(FileServices, FailedTransfersLeaveTheTargetAndAreDeclined) {
    std::string old = dir.Write("ws/old.txt", "old\n");
    dir.Write("ws/mine.txt", "writable\n");
    mkfifo((ws + "/fifo").c_str(), 0644);
    ASSERT_EQ(Run(Transfer(old, "0", "new\n", "", true, std::string(32, 'F')) + ", " +
                  Transfer(ws + "/fresh.txt", "0", "x\n", "", true, std::string(32, 'F')) + ", " +
                  Transfer(old, "0", "uncommitted\n", "", false) + ", " +
                  Transfer(ws + "/fifo", "0", "into a fifo\n") + ", " +
                  Transfer(ws + "/mine.txt", "0", "clobber\n", R"("noclobber": "")")),
              1);
    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 4) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 1) << transcript;  // the uncommitted one
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(TempDir::Read(ws + "/mine.txt"), "writable\n");
    EXPECT_EQ(Listing(ws), "fifo\nmine.txt\nold.txt\n");
    std::string all = ui.All();
    EXPECT_NE(all.find("error " + old + " corrupted during transfer (or bad on the server) " +
                       clienttest::Md5("new\n") + " vs " + std::string(32, 'F')),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("open: " + ws + "/fifo: not a regular file of ours; left alone"), std::string::npos) << all;
    EXPECT_NE(all.find("Can't clobber writable file " + ws + "/mine.txt"), std::string::npos);
}

TEST_F(FileServices, AnAppleFileWhoseHeaderAloneExistsIsNotClobbered) {
    // The data fork's name is free, but the file is the pair: its writable
    // header ("%name") still refuses the no-clobber open.
    dir.Write("ws/%mac.dat", "header\n");
    ASSERT_EQ(Run(Transfer(ws + "/mac.dat", "d", "data\n", R"("noclobber": "")")), 1);
    EXPECT_NE(ui.All().find("Can't clobber writable file " + ws + "/mac.dat"), std::string::npos) << ui.All();
    EXPECT_EQ(TempDir::Read(ws + "/%mac.dat"), "header\n");
    EXPECT_EQ(Listing(ws), "%mac.dat\n");
}

// A synced Apple file is a pair: the data fork in the file and the rest in
// its "%" header.  The permission ("perms" "rw", else read-only, with the
// execute bits of apple+x on the data file alone) and the time of the sync
// reach both files, new or replacing an existing pair, and both keep their
// bytes; a stream without a data fork leaves the data file empty.
TEST_F(FileServices, AnAppleFilesPermissionAndTimeReachBothFiles) {
    struct Case {
        std::string name, type, extra;
        bool existing, dataFork;
        mode_t data, header;
    } cases[] = {
        {"new-rw.dat", "d", R"("perms": "rw")", false, true, 0666, 0666},
        {"new-ro.dat", "d", "", false, true, 0444, 0444},
        {"old-rw.dat", "d", R"("perms": "rw", "time": "1000000000")", true, true, 0666, 0666},
        {"old-ro.dat", "d", R"("time": "1000000000")", true, true, 0444, 0444},
        {"run-rw.dat", "f", R"("perms": "rw")", false, true, 0777, 0666},
        {"run-ro.dat", "f", "", true, true, 0555, 0444},
        {"nofork-rw.dat", "d", R"("perms": "rw", "time": "1000000000")", false, false, 0666, 0666},
    };
    auto dataOf = [](const Case& k) { return k.dataFork ? "data of " + k.name : std::string(); };
    std::string steps;
    for (const Case& k : cases) {
        if (k.existing) {
            // A pair of other modes and bytes, the header writable.
            chmod(dir.Write("ws/" + k.name, "old data\n").c_str(), 0444);
            chmod(dir.Write("ws/%" + k.name, "old header\n").c_str(), 0644);
        }
        std::string sent = k.dataFork ? clienttest::AppleSingle(dataOf(k), "RESOURCE")
                                      : clienttest::AppleDouble("RESOURCE");
        steps += (steps.empty() ? "" : ", ") + Transfer(ws + "/" + k.name, k.type, sent, k.extra);
    }
    ASSERT_EQ(Run(steps), 0) << ui.All();

    EXPECT_EQ(Count(transcript, "func=dm-Ack"), static_cast<int>(std::size(cases))) << ui.All();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string data = ws + "/" + k.name, header = ws + "/%" + k.name;
        EXPECT_EQ(TempDir::Read(data), dataOf(k));
        EXPECT_EQ(TempDir::Read(header), clienttest::AppleDouble("RESOURCE"));
        EXPECT_EQ(ModeOf(data), k.data & ~Umask());
        EXPECT_EQ(ModeOf(header), k.header & ~Umask());
        if (k.extra.find("time") != std::string::npos) {
            struct stat d, h;
            ASSERT_EQ(stat(data.c_str(), &d), 0);
            ASSERT_EQ(stat(header.c_str(), &h), 0);
            EXPECT_EQ(d.st_mtime, 1000000000);
            EXPECT_EQ(h.st_mtime, 1000000000);
        }
    }
    EXPECT_EQ(Shell("find '" + ws + "' -name '*tmp.*'"), "");
}

TEST_F(FileServices, AFailureUnderSyncIsKeptUntilTheAcknowledgementReadsIt) {
    mkdir((ws + "/dir").c_str(), 0755);
    auto open = [&](const std::string& path, const std::string& data) {
        return R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(path) +
               R"(, "handle": "sync", "type": "0"}}, {"send": "client-WriteFile", "vars": {"handle": "sync", "data": )" +
               Quote(data) + R"(}}, {"send": "client-CloseFile", "vars": {"handle": "sync", "commit": ""}})";
    };
    // The first file fails (a directory is in its place), the second is
    // written; the acknowledgement after both declines, the next confirms.
    ASSERT_EQ(Run(open(ws + "/dir", "a\n") + ", " + open(ws + "/b.txt", "b\n") + ", " + Ack() +
                  ", " + Ack()),
              1);
    size_t nack = transcript.find("func=dm-Nack");
    ASSERT_NE(nack, std::string::npos) << transcript;
    EXPECT_NE(transcript.find("func=dm-Ack", nack), std::string::npos) << transcript;
    EXPECT_EQ(TempDir::Read(ws + "/b.txt"), "b\n");
}

// The guarded settings files are looked up once per command, not once per
// connection: a tickets file made between two commands, and a hard link to
// it in the workspace, are seen by the second command.
TEST_F(FileServices, EachCommandLooksAtTheGuardedFilesAfresh) {
    std::string tickets = env.Home() / ".p4tickets";
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [)" + Transfer(ws + "/a.txt", "0", "a\n") +
                             R"(, {"release": true}], "user-y": [)" + Transfer(ws + "/hl", "0", "owned\n") +
                             R"(, {"release": true}]}})"));
    unsetenv("P4CLIENTPATH");
    { std::ofstream(ws + "/a.txt") << "old\n"; }  // an existing target: the guarded files are looked at
    ClientApi api;
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    api.Run("x", &ui);
    EXPECT_EQ(TempDir::Read(ws + "/a.txt"), "a\n");

    { std::ofstream(tickets) << "ticket\n"; }
    ASSERT_EQ(link(tickets.c_str(), (ws + "/hl").c_str()), 0);
    api.Run("y", &ui);
    api.Final(&e);
    transcript = server.Transcript();
    server.Stop();

    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 1) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 1) << transcript;
    EXPECT_EQ(TempDir::Read(ws + "/hl"), "ticket\n");
    EXPECT_EQ(TempDir::Read(tickets), "ticket\n");
}

TEST_F(FileServices, EveryServiceIsConfined) {
    TempDir outside;
    std::string victim = outside.Write("victim", "keep\n");
    symlink(outside.Path().c_str(), (ws + "/link").c_str());
    std::string tickets = env.Home() / ".p4tickets";
    symlink(env.Home().Path().c_str(), (dir / "home").c_str());
    std::string steps;
    for (const std::string& p :
         {ws + "/../outside.txt", outside / "new", ws + "/link/new", ws + "/link/victim", victim,
          dir / "home/.p4tickets", env.Home() / "./.p4tickets"})
        steps += Transfer(p, "0", "owned\n") + ", ";
    // A link the server sends is made as a link; nothing goes through it.
    steps += Transfer(ws + "/evil", "4", outside.Path()) + ", ";
    steps += Transfer(ws + "/evil/victim", "0", "owned\n") + ", ";
    steps += R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(ws + "/evil/victim") + "}}, ";
    steps += R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(victim) + "}}, ";
    steps += R"({"send": "client-ChmodFile", "vars": {"path": )" + Quote(victim) + R"(, "perms": "rw"}}, )";
    steps += R"({"send": "client-MoveFile", "vars": {"path": )" + Quote(victim) + R"(, "path2": )" +
             Quote(ws + "/stolen") + R"(, "type2": "0", "confirm": "dm-Moved"}}, )";
    steps += R"({"send": "client-MoveFile", "vars": {"path": )" + Quote(ws + "/evil") + R"(, "path2": )" +
             Quote(outside / "moved") + R"(, "type2": "0", "confirm": "dm-Moved"}}, )";
    steps += R"({"send": "client-SendFile", "vars": {"path": )" + Quote(victim) +
             R"(, "open": "dm-Open", "write": "dm-Write", "confirm": "dm-Sent", "decline": "dm-Declined"}}, {"expect_any": true}, {"expect_any": true})";
    chmod(victim.c_str(), 0444);
    EXPECT_EQ(Run(steps, ws), 1);

    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 8) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 1) << transcript;  // the link itself
    EXPECT_EQ(Count(transcript, "func=dm-Moved"), 0);
    EXPECT_EQ(Count(transcript, "func=dm-Write"), 0);
    EXPECT_NE(transcript.find("func=dm-Declined"), std::string::npos);
    EXPECT_EQ(Listing(outside.Path()), "victim\n");
    EXPECT_EQ(TempDir::Read(victim), "keep\n");
    EXPECT_EQ(ModeOf(victim), 0444u);
    EXPECT_EQ(TempDir::Read(tickets), "");
    EXPECT_EQ(Listing(dir.Path()), "home\nws\n");
    EXPECT_EQ(Listing(ws), "evil\nlink\n");
    EXPECT_GE(Count(ui.All(), "is not inside permitted filesystem path " + ws), 13) << ui.All();
}

// A path ending in "/" names a folder.  Under the client path a write, an
// upload and a mode change of such a path fail ("Not a directory") and
// leave the file of that name alone, a delete finds no folder to remove
// (and says nothing, as for any name already gone), and a write of a new
// name makes neither a file nor a folder.  The "/" never has a link at the
// last name followed: ws/out/, a link to a folder outside, is refused
// (before, the "/" was dropped and the link itself was the name).  A
// folder named that way still moves.
TEST_F(FileServices, APathEndingInASlashNamesAFolder) {
    TempDir outside;
    std::string secret = outside.Write("secret", "keep\n");
    chmod(outside.Path().c_str(), 0700);
    symlink(outside.Path().c_str(), (ws + "/out").c_str());
    Shell("mkdir -p '" + ws + "/s/p'");
    for (const char* n : {"v.txt", "w.txt", "x.txt", "y.txt", "p/f"})
        dir.Write(std::string("ws/s/") + n, std::string("mine ") + n + "\n");
    chmod((ws + "/s/y.txt").c_str(), 0444);
    auto call = [](const std::string& func, const std::string& path, const std::string& more) {
        return R"({"send": ")" + func + R"(", "vars": {"path": )" + Quote(path) + more + "}}, ";
    };
    std::string steps = Transfer(ws + "/s/v.txt/", "0", "owned\n") + ", " +
                        Transfer(ws + "/s/new/", "0", "owned\n") + ", " +
                        call("client-SendFile", ws + "/s/w.txt/",
                             R"(, "handle": "up", "open": "dm-Open", "write": "dm-Write", )"
                             R"("confirm": "dm-Sent", "decline": "dm-Declined")") +
                        R"({"expect": "dm-Open"}, {"expect": "dm-Declined"}, )" +
                        call("client-DeleteFile", ws + "/s/x.txt/", "") +
                        call("client-ChmodFile", ws + "/s/y.txt/", R"(, "perms": "rw")");
    for (const char* func : {"client-ChmodFile", "client-DeleteFile"})
        steps += call(func, ws + "/out/", R"(, "perms": "rw")");
    steps += call("client-MoveFile", ws + "/s/p/",
                  R"(, "path2": )" + Quote(ws + "/s/q/") + R"(, "type2": "0", "confirm": "dm-Moved")");
    Run(steps.substr(0, steps.size() - 2), ws);

    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 2) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 0) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Write"), 0) << transcript;
    for (const char* n : {"v.txt", "w.txt", "x.txt", "y.txt"})
        EXPECT_EQ(TempDir::Read(ws + "/s/" + n), std::string("mine ") + n + "\n") << n;
    EXPECT_EQ(ModeOf(ws + "/s/y.txt"), 0444u);
    EXPECT_EQ(Listing(ws + "/s"), "q\nv.txt\nw.txt\nx.txt\ny.txt\n");
    EXPECT_EQ(TempDir::Read(ws + "/s/q/f"), "mine p/f\n");
    for (const char* n : {"v.txt/", "w.txt/", "x.txt/", "y.txt/"})
        EXPECT_NE(ui.All().find(ws + "/s/" + n + ": Not a directory"), std::string::npos) << n << "\n" << ui.All();
    EXPECT_EQ(Count(ui.All(), "File " + ws + "/out/ is not inside permitted filesystem path"), 2) << ui.All();
    EXPECT_EQ(ModeOf(outside.Path()), 0700u);
    EXPECT_EQ(Listing(outside.Path()), "secret\n");
    EXPECT_EQ(Shell("readlink '" + ws + "/out'"), outside.Path() + "\n");
}

TEST_F(FileServices, DeleteMoveAndChmod) {
    Shell("mkdir -p " + ws + "/a/b");
    dir.Write("ws/a/b/gone.txt", "x");
    dir.Write("ws/a/keep", "k");
    dir.Write("ws/src.txt", "moving\n");
    dir.Write("ws/taken.txt", "taken\n");
    dir.Write("ws/f.txt", "f\n");
    auto del = [](const std::string& p, const std::string& more = "") {
        return R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(p) + more + "}}, ";
    };
    // Only a move that works is answered.
    auto move = [](const std::string& a, const std::string& b, bool works) {
        return R"({"send": "client-MoveFile", "vars": {"path": )" + Quote(a) + R"(, "path2": )" +
               Quote(b) + R"(, "type2": "0", "confirm": "dm-Moved", "rmdir": ""}}, )" +
               (works ? R"({"expect_any": true}, )" : "");
    };
    std::string steps = del(ws + "/a/b/gone.txt", R"(, "rmdir": "")") + del(ws + "/missing") +
                        del(ws + "/a") +
                        // Not removable: the failure is reported and flagged.
                        del("/proc/self/status", R"(, "handle": "d")") + Ack("d") + ", " +
                        move(ws + "/src.txt", ws + "/new/dir/dst.txt", true) +
                        move(ws + "/nothing", ws + "/x", false) +
                        move(ws + "/f.txt", ws + "/taken.txt", false) +
                        R"({"send": "client-ChmodFile", "vars": {"path": )" + Quote(ws + "/taken.txt") +
                        R"(, "perms": "rw", "time": "1200000000"}}, )" +
                        R"({"send": "client-ChmodFile", "vars": {"path": )" + Quote(ws + "/f.txt") +
                        R"(, "perms": "ro"}})";
    EXPECT_EQ(Run(steps), 1);
    std::string all = ui.All();
    EXPECT_FALSE(FileSys::FileExists((ws + "/a/b").c_str()));  // emptied, removed
    EXPECT_TRUE(FileSys::FileExists((ws + "/a").c_str())) << Listing(ws);  // a directory stays
    EXPECT_NE(transcript.find("func=dm-Nack"), std::string::npos) << transcript;
    EXPECT_NE(all.find("unlink: /proc/self/status"), std::string::npos) << all;
    EXPECT_EQ(TempDir::Read(ws + "/new/dir/dst.txt"), "moving\n");
    EXPECT_EQ(Count(transcript, "func=dm-Moved"), 1) << transcript;
    EXPECT_NE(all.find("error " + ws + "/nothing - file does not exist."), std::string::npos) << all;
    EXPECT_NE(all.find("error " + ws + "/taken.txt - can't overwrite existing file."),
              std::string::npos);
    EXPECT_EQ(TempDir::Read(ws + "/taken.txt"), "taken\n");
    EXPECT_EQ(ModeOf(ws + "/taken.txt"), 0666 & ~Umask());
    struct stat st;
    stat((ws + "/taken.txt").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1200000000);
    EXPECT_EQ(ModeOf(ws + "/f.txt"), 0444 & ~Umask());
    EXPECT_EQ(Count(all, "error "), 3) << all;
}

TEST_F(FileServices, CheckStatusAndTypeDetection) {
    std::string f = dir.Write("ws/f.txt", "content\n");
    dir.Write("ws/empty", "");
    dir.Write("ws/bin", std::string("a\0b", 3));
    symlink("f.txt", (ws + "/ln").c_str());
    auto check = [](const std::string& p, const std::string& vars, int n, bool answered = true) {
        return R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(p) +
               R"(, "confirm": "dm-C)" + std::to_string(n) + "\"" + vars + "}}, " +
               (answered ? R"({"expect_any": true}, )" : "");
    };
    std::string d = clienttest::Md5("content\n");
    std::string steps =
        check(f, R"(, "type": "0", "digest": ")" + d + "\"", 1) +
        check(f, R"(, "type": "0", "digest": ")" + std::string(32, '0') + "\"", 2) +
        check(f, R"(, "type": "0", "digest": ")" + d + R"(", "fileSize": "3")", 3) +
        check(ws + "/none", R"(, "type": "0", "digest": ")" + d + "\"", 4) +
        check(ws + "/empty", "", 5) + check(ws + "/bin", "", 6) + check(f, "", 7) +
        check(ws + "/ln", "", 8, false) + check(ws + "/bin", R"(, "forceType": "ubinary")", 9);
    steps.resize(steps.size() - 2);
    EXPECT_EQ(Run(steps, "", R"([["xfiles", "0"], ["server2", "41"]])"), 1);
    auto answered = [&](const std::string& p, int n, const std::string& type, const std::string& st) {
        return transcript.find("in type=" + type + " status=" + st + " path=" + p + " confirm=dm-C" +
                               std::to_string(n)) != std::string::npos;
    };
    EXPECT_TRUE(answered(f, 1, "0", "same")) << transcript;
    EXPECT_TRUE(answered(f, 2, "0", "exists"));
    EXPECT_TRUE(answered(f, 3, "0", "exists"));  // another size: not even read
    EXPECT_TRUE(answered(ws + "/none", 4, "0", "missing"));
    EXPECT_TRUE(answered(ws + "/empty", 5, "text", "exists"));
    EXPECT_TRUE(answered(ws + "/bin", 6, "binary", "exists"));
    EXPECT_TRUE(answered(f, 7, "text", "exists"));
    EXPECT_EQ(transcript.find("func=dm-C8"), std::string::npos);  // links can't be added here
    EXPECT_TRUE(answered(ws + "/bin", 9, "ubinary", "exists"));
    EXPECT_TRUE(ui.Has("info 2 " + ws + "/empty - empty, assuming text.")) << ui.All();
    EXPECT_TRUE(ui.Has("info 2 " + ws + "/ln - symlink file can't be added.")) << ui.All();
}

// The check's numbers come from the server and are taken as numbers: a
// "charset" that names no charset converts nothing (high bytes stay
// text), and any "scanSize" bounds only what is read of the file.
TEST_F(FileServices, CheckTakesAnyCharsetAndScanSizeTheServerNames) {
    std::string f = dir.Write("ws/high.txt", "caf\xe9 na\xefve\n");
    std::string g = dir.Write("ws/six.txt", "hello\n");
    struct Case {
        std::string path, vars;
    } cases[] = {
        {f, R"("charset": "-70")"},
        {f, R"("charset": "-1")"},
        {f, R"("charset": "38")"},
        {f, R"("charset": "2147483647")"},
        {f, R"("charset": "-2147483648")"},
        {g, R"("scanSize": "2147483646")"},
        {g, R"("scanSize": "2147483647")"},
        {g, R"("scanSize": "99999999999")"},
        {g, R"("scanSize": "-5", "charset": "-70")"},
    };
    std::string steps;
    int n = 0;
    for (const Case& c : cases) {
        steps += std::string(n++ ? ", " : "");
        steps += R"({"send": "client-CheckFile", "vars": {"path": )" +
                 Quote(c.path) + R"(, "confirm": "dm-C)" + std::to_string(n) + "\", " + c.vars +
                 R"(}}, {"expect_any": true})";
    }
    EXPECT_EQ(Run(steps, "", R"([["xfiles", "0"], ["server2", "41"]])"), 0) << ui.All();
    EXPECT_EQ(ui.All(), "");  // each read and typed: none "empty, assuming text"
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vars);
        EXPECT_NE(transcript.find("in type=text status=exists path=" + c.path + " confirm=dm-C" +
                                  std::to_string(++n)),
                  std::string::npos)
            << transcript;
    }
}

// iconv's rendering of UTF-8 text in `charset`.
std::string Iconv(const TempDir& dir, const std::string& utf8, const std::string& charset)
{
    std::string in = dir.Write("iconv.in", utf8);
    return Shell("iconv -f UTF-8 -t " + charset + " " + in);
}

// A connection that translates: "unicode" files are written in the
// content charset (line endings as their type says) and digested as
// received; their names in the file-name charset; text and binary files
// as they come.  Content the charset cannot hold fails the file and leaves
// the target.  Checked against iconv.
TEST_F(FileServices, UnicodeFilesAreTranslatedOnALatin1Connection) {
    std::string old = dir.Write("ws/old.txt", "old\n");
    const std::string text = "caf\xc3\xa9 na\xc3\xafve\n";
    std::string steps = Transfer(ws + "/uni.txt", "8", text) + ", " +
                        Transfer(ws + "/crlf.txt", "83", text + text) + ", " +
                        Transfer(ws + "/caf\xc3\xa9.txt", "8", "x\n") + ", " +
                        Transfer(ws + "/plain.txt", "0", text) + ", " +
                        Transfer(ws + "/bin.dat", "1", text) + ", " +
                        Transfer(old, "8", "price \xe2\x82\xac 5\n");
    auto latin1 = [](ClientApi& api) { api.SetTrans(CharSetApi::ISO8859_1); };
    ASSERT_EQ(RunSteps(server, ui, steps, "", R"([["server2", "41"], ["unicode", ""]])", latin1), 1)
        << ui.All();
    transcript = server.Transcript();
    server.Stop();

    std::string latin = Iconv(dir, text, "ISO-8859-1");
    ASSERT_EQ(latin, "caf\xe9 na\xefve\n");
    EXPECT_EQ(TempDir::Read(ws + "/uni.txt"), latin);
    EXPECT_EQ(TempDir::Read(ws + "/crlf.txt"), Shell("printf 'caf\\351 na\\357ve\\r\\n%.0s' 1 2"));
    EXPECT_EQ(TempDir::Read(ws + "/caf\xe9.txt"), "x\n");
    EXPECT_EQ(TempDir::Read(ws + "/plain.txt"), text);
    EXPECT_EQ(TempDir::Read(ws + "/bin.dat"), text);
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 5) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 1) << transcript;
    EXPECT_EQ(Listing(ws), "bin.dat\ncaf\xe9.txt\ncrlf.txt\nold.txt\nplain.txt\nuni.txt\n");
    EXPECT_NE(ui.All().find("error Translation of file content failed near line 1"), std::string::npos)
        << ui.All();

    // The way back: the check and the upload read the file into UTF-8.
    std::string uni = Quote(ws + "/uni.txt");
    std::string back =
        R"({"send": "client-CheckFile", "vars": {"path": )" + uni +
        R"(, "type": "8", "confirm": "dm-Checked", "digest": ")" + clienttest::Md5(text) +
        R"("}}, {"expect_any": true}, {"send": "client-SendFile", "vars": {"path": )" + uni +
        R"(, "type": "8", "handle": "up", "open": "dm-Open", "write": "dm-Write", "confirm": "dm-Sent", "decline": "dm-Declined"}}, {"expect_any": true}, {"expect_any": true}, {"expect_any": true})";
    ASSERT_EQ(RunSteps(server, ui, back, "", R"([["server2", "41"], ["unicode", ""]])", latin1), 0)
        << ui.All();
    transcript = server.Transcript();
    server.Stop();
    EXPECT_NE(transcript.find("status=same path=" + ws + "/uni.txt"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("data=caf%C3%A9%20na%C3%AFve%0A"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("fileSize=13 digest=" + clienttest::Md5(text)), std::string::npos)
        << transcript;
}

// The content charset apart from the output charset: UTF-16 content with a
// byte-order mark on a UTF-8 connection, as iconv writes it.
TEST_F(FileServices, UnicodeFilesInUtf16Content) {
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n";
    auto utf16 = [](ClientApi& api) { api.SetTrans(CharSetApi::UTF_8, CharSetApi::UTF_16_BOM, CharSetApi::UTF_8);
    };
    ASSERT_EQ(RunSteps(server, ui, Transfer(ws + "/u16.txt", "8", text), "",
                       R"([["server2", "41"], ["unicode", ""]])", utf16),
              0)
        << ui.All();
    transcript = server.Transcript();
    server.Stop();
    std::string want = Iconv(dir, text, "UTF-16");
    EXPECT_EQ(clienttest::Hex(TempDir::Read(ws + "/u16.txt")), clienttest::Hex(want));
}

// filesys.client.nullsync: transfers leave the workspace alone, bind no
// handle and report nothing, and are read again at each open.
// lbr.verify.out=0: no digest comparison.
// A folder written into once and then removed by a delete that emptied
// it is made again for the next file; the acknowledgement of a file sent
// without a time carries the time the file has on disk.
TEST_F(FileServices, AFolderRemovedMeanwhileIsMadeAgain) {
    std::string steps = Transfer(ws + "/a/one.txt", "0", "1\n") + ", " +
                        R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(ws + "/a/one.txt") +
                        R"(, "rmdir": ""}}, )" + Transfer(ws + "/a/two.txt", "0", "2\n");
    ASSERT_EQ(Run(steps), 0) << ui.All();
    EXPECT_EQ(Listing(ws + "/a"), "two.txt\n");
    EXPECT_EQ(TempDir::Read(ws + "/a/two.txt"), "2\n");
    struct stat st;
    ASSERT_EQ(stat((ws + "/a/two.txt").c_str(), &st), 0);
    EXPECT_NE(transcript.find("syncTime=" + std::to_string(st.st_mtime)), std::string::npos) << transcript;
}

TEST_F(FileServices, NullSyncAndDigestVerificationTunables) {
    struct Tunable {
        explicit Tunable(const char* item) : name(std::string(item).substr(0, std::string(item).find('='))) {
            p4tunable.Set(item);
        }
        ~Tunable() { p4tunable.Unset(name.c_str()); }
        std::string name;
    };
    std::string old = dir.Write("ws/old.txt", "old\n");
    std::string bad(32, 'F');
    {
        Tunable nullSync("filesys.client.nullsync=1");
        ASSERT_EQ(Run(Transfer(old, "0", "new\n") + ", " +
                      Transfer(ws + "/fresh/er.txt", "0", "x\n", "", true, bad)),
                  0);
    }
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(Listing(ws), "old.txt\n");
    EXPECT_EQ(Count(transcript, "func=dm-Ack"), 2) << transcript;
    EXPECT_EQ(transcript.find("syncTime="), std::string::npos) << transcript;
    EXPECT_EQ(ui.All(), "");

    {
        Tunable noVerify("lbr.verify.out=0");
        ASSERT_EQ(Run(Transfer(old, "0", "new\n", "", true, bad)), 0) << ui.All();
    }
    EXPECT_EQ(TempDir::Read(old), "new\n");
    ASSERT_EQ(Run(Transfer(old, "0", "newer\n", "", true, bad)), 1);  // both back at their defaults
    EXPECT_EQ(TempDir::Read(old), "new\n");
}

// A file the ignore rules reject is refused with a message and no answer;
// another file of the same folder is acknowledged.
TEST_F(FileServices, CheckRefusesAnIgnoredFile) {
    dir.Write("ws/.checkignore", "*.log\n");
    std::string f = dir.Write("ws/build.log", "x\n");
    std::string g = dir.Write("ws/keep.txt", "y\n");
    setenv("P4IGNORE", ".checkignore", 1);
    std::string steps =
        R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(f) +
        R"(, "confirm": "dm-C1", "ignore": "client-Ack"}}, )"
        R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(g) +
        R"(, "confirm": "dm-C2", "ignore": "client-Ack"}}, {"expect_any": true})";
    int r = Run(steps);
    unsetenv("P4IGNORE");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(transcript.find("func=dm-C1"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("func=dm-C2"), std::string::npos) << transcript;
    EXPECT_TRUE(ui.Has("info 2 " + f + " - ignored file can't be added.")) << ui.All();
}

// A diff copy: a temporary of ours alone, handed to Diff, then gone.
class DiffUser : public RecordingUser {
  public:
    void Diff(FileSys* f1, FileSys* f2, FileSys*, int, char* flags, Error*) override {
        seen = f1->Name();
        content = TempDir::Read(seen);
        mode = ModeOf(seen);
        other = f2->Name();
        diffFlags = flags ? flags : "";
    }
    std::string seen, content, other, diffFlags;
    mode_t mode = 0;
};

TEST_F(FileServices, DiffCopyIsPrivateAndRemoved) {
    std::string f = dir.Write("ws/f.txt", "mine\n");
    setenv("TEMP", dir.Path().c_str(), 1);
    DiffUser du;
    int r = RunSteps(server, du,
                     R"({"send": "client-OpenDiff", "vars": {"path": )" + Quote(f) +
                         R"(, "handle": "d", "type": "0", "diffFlags": "u"}}, {"send": "client-WriteDiff", "vars": {"handle": "d", "data": "theirs\n"}}, {"send": "client-CloseDiff", "vars": {"handle": "d"}})");
    unsetenv("TEMP");
    EXPECT_EQ(r, 0) << du.All();
    EXPECT_EQ(du.content, "theirs\n");
    EXPECT_EQ(du.mode, 0600u);
    EXPECT_EQ(du.other, f);
    EXPECT_EQ(du.diffFlags, "u");
    EXPECT_EQ(du.seen.rfind(dir.Path() + "/tmp.", 0), 0u) << du.seen;
    EXPECT_EQ(Listing(dir.Path()), "ws\n");
}

TEST_F(FileServices, ConvertRewritesThroughATemporary) {
    std::string f = dir.Write("ws/f.txt", "caf\xe9\n");
    auto convert = [](const std::string& p) {
        return R"({"send": "client-ConvertFile", "vars": {"path": )" + Quote(p) +
               R"(, "perms": "rw", "charset1": "iso8859-1", "charset2": "utf8"}})";
    };
    EXPECT_EQ(Run(convert(f) + ", " + convert(ws + "/missing")), 1);
    EXPECT_EQ(ModeOf(f), 0666 & ~Umask());
    EXPECT_EQ(Listing(ws), "f.txt\n");
    EXPECT_TRUE(ui.Has("error Translation of " + ws + "/missing from iso8859-1 to utf8 failed -- "
                       "correct before proceeding.\nError opening file."))
        << ui.All();
}

// The first part of a file, then the server stops: the command ends, the
// old target is as it was and neither the new file nor a temporary stays.
TEST_F(FileServices, ServerClosingMidFileLeavesTheTargetAndNoTemporary) {
    std::string old = dir.Write("ws/old.txt", "old\n");
    auto half = [](const std::string& p) {
        return R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(p) +
               R"(, "handle": "sync", "type": "0"}}, {"send": "client-WriteFile", "vars": {"handle": "sync", "data": {"fill": "x", "count": 70000}}}, )";
    };
    EXPECT_NE(Run(half(old) + R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(ws + "/new.txt") +
                  R"(, "handle": "h2", "type": "0"}}, {"send": "client-WriteFile", "vars": {"handle": "h2", "data": "part"}}, {"close": true})"),
              0);
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(Listing(ws), "old.txt\n");
}

// The client is killed while it writes: the target is intact, and the
// temporary the dead process left is gone after the next command that
// writes into that folder, which leaves others' files alone.
TEST_F(FileServices, KilledMidFileTheNextCommandRemovesTheTemporary) {
    std::string old = dir.Write("ws/old.txt", "old\n");
    std::string foreign = dir.Write("ws/tmp.1.2", "a user's file that looks like ours\n");
    chmod(foreign.c_str(), 0600);
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [{"send": "client-OpenFile", "vars": {"path": )" +
                             Quote(old) + R"(, "handle": "sync", "type": "0"}}, {"send": "client-WriteFile", "vars": {"handle": "sync", "data": {"fill": "n", "count": 100000}}}, {"sleep": 120}, {"release": true}]}})"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ClientApi api;
        Error e;
        clienttest::Connect(api, server, &e);
        api.Run("x", &ui);
        _exit(0);
    }
    std::string temp = AwaitTemporary(ws, child, 1);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_TRUE(testsupport::WaitChild(child, testsupport::kFailureWaitMs, &status));
    ASSERT_FALSE(temp.empty()) << Listing(ws);
    EXPECT_TRUE(WIFSIGNALED(status));
    server.Stop();
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(Count(Listing(ws), "\n"), 3);  // old.txt, the dead writer's temporary, tmp.1.2

    ASSERT_EQ(Run(Transfer(ws + "/other.txt", "0", "other\n")), 0) << ui.All();
    EXPECT_EQ(TempDir::Read(old), "old\n");
    EXPECT_EQ(Listing(ws), "old.txt\nother.txt\ntmp.1.2\n");
}

// The client is ended by SIGINT or by SIGTERM (as the editor ends it)
// while it writes an Apple file, with a client path and without: both
// temporaries of the pair go with it and the old pair is as it was.
// While written, both were locked as live against other processes' sweeps.
TEST_F(FileServices, AnInterruptMidAppleFileRemovesBothTemporaries) {
    const std::string mac = ws + "/mac.dat";
    const std::string part = clienttest::AppleSingle(std::string(200000, 'n'), "RESOURCE").substr(0, 100000);
    struct Case {
        int sig;
        bool rooted;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(strsignal(k.sig)) + (k.rooted ? ", client path" : ""));
        Shell("rm -rf '" + ws + "' && mkdir '" + ws + "'");
        dir.Write("ws/mac.dat", "old data\n");
        dir.Write("ws/%mac.dat", "old header\n");
        testsupport::TestServer srv;
        ASSERT_TRUE(srv.Start(R"({"calls": {"user-x": [{"send": "client-OpenFile", "vars": {"path": )" + Quote(mac) +
                              R"(, "handle": "sync", "type": "d"}}, {"send": "client-WriteFile", "vars": {"handle": "sync", "data": {"hex": ")" +
                              clienttest::Hex(part) + R"("}}}, {"sleep": 120}, {"release": true}]}})"));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (k.rooted)
                setenv("P4CLIENTPATH", ws.c_str(), 1);
            ClientApi api;
            Error e;
            clienttest::Connect(api, srv, &e);
            api.Run("x", &ui);
            _exit(0);
        }
        const std::string name = AwaitTemporary(ws, child, 99950);
        const std::string data = name.empty() ? "" : ws + "/" + name;
        const std::string header = name.empty() ? "" : ws + "/%" + name;
        for (const std::string& t : {data, header}) {
            int fd = open(t.c_str(), O_RDONLY);
            EXPECT_GE(fd, 0) << t;
            EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << t << " is not locked";
            if (fd >= 0)
                close(fd);
        }
        kill(child, k.sig);
        int status = 0;
        ASSERT_TRUE(testsupport::WaitChild(child, testsupport::kFailureWaitMs, &status));
        srv.Stop();
        ASSERT_FALSE(data.empty()) << Listing(ws);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        EXPECT_EQ(Listing(ws), "%mac.dat\nmac.dat\n");
        EXPECT_EQ(TempDir::Read(mac), "old data\n");
        EXPECT_EQ(TempDir::Read(ws + "/%mac.dat"), "old header\n");
    }
}

// A dead process's temporaries of an Apple pair, "tmp.<pid>.<n>" and its
// header "%tmp.<pid>.<n>", go with the next write into their folder, with
// a client path and without.  A header name that does not qualify stays:
// another mode, a second link, a lock held, a live process, a link, not
// the name form.
TEST_F(FileServices, TheNextWriteRemovesADeadProcesssAppleTemporaries) {
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_TRUE(testsupport::WaitChild(gone, testsupport::kFailureWaitMs));
    const std::string p = std::to_string(gone);
    for (const std::string& clientPath : {std::string(), ws}) {
        SCOPED_TRACE(clientPath.empty() ? "no client path" : "client path");
        const std::string sub = clientPath.empty() ? "plain" : "rooted";
        const std::string folder = ws + "/" + sub;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        auto put = [&](const std::string& name, mode_t mode) {
            chmod(dir.Write("ws/" + sub + "/" + name, "left\n").c_str(), mode);
            return folder + "/" + name;
        };
        put("tmp." + p + ".5", 0600);
        put("%tmp." + p + ".5", 0600);
        put("%tmp." + p + ".6", 0644);
        ASSERT_EQ(link(put("%tmp." + p + ".7", 0600).c_str(), (folder + "/second").c_str()), 0);
        int locked = open(put("%tmp." + p + ".8", 0600).c_str(), O_RDONLY);
        ASSERT_EQ(flock(locked, LOCK_EX), 0);
        put("%tmp.1.9", 0600);
        put("%tmp." + p + ".x", 0600);
        ASSERT_EQ(symlink("second", (folder + "/%tmp." + p + ".10").c_str()), 0);

        ASSERT_EQ(Run(Transfer(folder + "/other.txt", "0", "other\n"), clientPath), 0) << ui.All();
        close(locked);
        EXPECT_EQ(Shell("cd '" + folder + "' && ls -A | LC_ALL=C sort"),
                  "%tmp.1.9\n%tmp." + p + ".10\n%tmp." + p + ".6\n%tmp." + p + ".7\n%tmp." + p + ".8\n%tmp." +
                      p + ".x\nother.txt\nsecond\n");
    }
}

}  // namespace
