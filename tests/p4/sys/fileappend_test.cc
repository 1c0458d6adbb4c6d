// Append files shared by real processes while another process rotates the
// log, both by rename and by copy-and-empty (across file systems).

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/fileappend.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Fmt;
using filetest::ModeOf;

namespace {

int Wait(pid_t pid) { return filetest::WaitExit(pid, 60); }

// A folder on another file system, where rename from the test folder fails.
struct ShmDir {
    ShmDir() {
        char t[] = "/dev/shm/varnel-append-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~ShmDir() {
        if (!path.empty()) Shell("rm -rf " + path);
    }
    std::string path;
};

}  // namespace

TEST(FileIOAppend, WriterFollowsARotatedLog) {
    TempDir dir;
    std::string log = dir / "app.log";
    FileIOAppend w;
    w.Set(log.c_str());
    Error e;
    w.Open(FOM_WRITE, &e);
    w.Write("one\n", 4, &e);

    FileIOAppend r;
    r.Set(log.c_str());
    FileIOAppend old;
    old.Set((dir / "app.log.1").c_str());
    r.Rename(&old, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);

    w.Write("two\n", 4, &e);
    w.Close(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(TempDir::Read(dir / "app.log.1"), "one\n");
    EXPECT_EQ(ModeOf(dir / "app.log.1") & 0222, 0);
    EXPECT_EQ(TempDir::Read(log), "two\n");
}

// Neither a close nor destroying a still-open object applies a permission
// or time: a read-only log would look rotated to every writer.
TEST(FileIOAppend, CloseKeepsModeAndTime) {
    for (bool closed : {true, false}) {
        TempDir dir;
        std::string log = dir.Write("app.log", "");
        chmod(log.c_str(), 0640);
        std::unique_ptr<FileSys> w(FileSys::Create(FST_ATEXT));
        w->Set(log.c_str());
        w->Perms(FPM_RO);
        w->ModTime((time_t)1000000000);
        Error e;
        w->Open(FOM_WRITE, &e);
        w->Write("x\n", 2, &e);
        if (closed) w->Close(&e);
        w.reset();
        EXPECT_EQ(ModeOf(log), 0640) << closed;
        EXPECT_EQ(TempDir::Read(log), "x\n") << closed;
        struct stat st;
        stat(log.c_str(), &st);
        EXPECT_GT(st.st_mtime, 1000000000 + 3600 * 24) << closed;
    }
}

TEST(FileIOAppend, StaysReadOnlyGivesUp) {
    TempDir dir;
    std::string log = dir.Write("app.log", "kept\n");
    FileIOAppend w;
    w.Set(log.c_str());
    Error e;
    w.Open(FOM_WRITE, &e);
    chmod(log.c_str(), 0444);
    w.Write("lost?\n", 6, &e);
    EXPECT_TRUE(e.Test());
    if (geteuid() == 0) {
        // Only root can reopen a read-only file for writing at all.
        EXPECT_EQ(Fmt(e), "Tired of waiting for " + log + " to be writeable.");
    }
    Error ignored;
    w.Close(&ignored);
    EXPECT_EQ(TempDir::Read(log), "kept\n");
}

// Four processes append records while a fifth rotates the log again and
// again, by rename and by copy-and-empty: every record ends up whole in
// exactly one of the files.
TEST(FileIOAppend, RotationLosesNoRecord) {
    TempDir dir;
    ShmDir shm;
    ASSERT_FALSE(shm.path.empty());
    std::string log = dir / "app.log";
    const int kWriters = 4, kRecords = 400, kRotations = 8;

    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            FileIOAppend f;
            f.Set(log.c_str());
            Error e;
            f.Open(FOM_WRITE, &e);
            for (int r = 0; r < kRecords && !e.Test(); ++r) {
                std::string rec = "w" + std::to_string(w) + " r" + std::to_string(r) +
                                  std::string(40, '.') + "\n";
                f.Write(rec.data(), (int)rec.size(), &e);
                if (r % 50 == 0) usleep(2000);
            }
            f.Close(&e);
            _exit(e.Test() ? 1 : 0);
        }
        kids.push_back(pid);
    }

    pid_t rotator = fork();
    if (rotator == 0) {
        for (int i = 0; i < kRotations; ++i) {
            usleep(5000);
            FileIOAppend f;
            f.Set(log.c_str());
            // Odd rotations go to another file system: rename fails there.
            std::string to = (i % 2 ? shm.path : dir.Path()) + "/rot." + std::to_string(i);
            FileIOAppend t;
            t.Set(to.c_str());
            Error e;
            f.Rename(&t, &e);
            if (e.Test()) _exit(1);
        }
        _exit(0);
    }

    for (pid_t k : kids) EXPECT_EQ(Wait(k), 0);
    EXPECT_EQ(Wait(rotator), 0);

    std::string all = TempDir::Read(log);
    for (int i = 0; i < kRotations; ++i)
        all += TempDir::Read((i % 2 ? shm.path : dir.Path()) + "/rot." + std::to_string(i));

    std::multiset<std::string> seen;
    size_t p = 0;
    while (p < all.size()) {
        size_t nl = all.find('\n', p);
        ASSERT_NE(nl, std::string::npos);
        seen.insert(all.substr(p, nl - p));
        p = nl + 1;
    }
    EXPECT_EQ(seen.size(), (size_t)(kWriters * kRecords));
    for (int w = 0; w < kWriters; ++w)
        for (int r = 0; r < kRecords; ++r)
            EXPECT_EQ(seen.count("w" + std::to_string(w) + " r" + std::to_string(r) +
                                 std::string(40, '.')),
                      1u);
}
