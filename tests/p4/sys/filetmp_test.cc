// Temporary names, the road of a replaced workspace file, and lock files
// taken by real processes.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Fmt;
using filetest::Make;
using filetest::ModeOf;

namespace {

// Sets tunables for one test and puts them back afterwards.
struct Tunables {
    explicit Tunables(const char* list) { p4tunable.Set(list); }
    ~Tunables() {
        for (const char* n : {"filesys.locktry", "filesys.lockdelay", "filesys.maxtmp",
                              "filesys.maketmp"})
            p4tunable.Unset(n);
    }
};

const int kMask = [] {
    int m = umask(0);
    umask(m);
    return m;
}();

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Appends one line to a shared journal; O_APPEND keeps lines whole.
void Journal(const std::string& path, const std::string& line) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) < 0) _exit(3);
    close(fd);
}

// Runs fn in a child process; returns its pid.
template <class Fn>
pid_t Child(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    return pid;
}

// Bounded: the children below hold locks for a few seconds at most.
int Wait(pid_t pid) { return filetest::WaitExit(pid, testsupport::kFailureWaitMs / 1000); }

// A child process that takes the lock of `guarded`, then (once the caller
// knows it holds the lock) keeps it for `holdUs`, writes "released" to
// `journal` and releases it.  `aged` makes its lock file look an hour old.
// Its pid, or -1 when it never got the lock.
pid_t StartHolder(const std::string& guarded, const std::string& journal, useconds_t holdUs,
                  bool aged) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t holder = Child([&] {
        auto f = Make(FST_TEXT, guarded);
        Error e;
        FileSys* lk = FileSys::CreateLock(f.get(), &e);
        if (!lk) _exit(1);
        if (aged) {
            struct utimbuf old = {time(0) - 3600, time(0) - 3600};
            utime((guarded + ".lck").c_str(), &old);
        }
        if (write(ready[1], "x", 1) != 1) _exit(2);
        usleep(holdUs);
        Journal(journal, "released");
        delete lk;
    });
    close(ready[1]);
    char c;
    bool held = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!held) {
        Wait(holder);
        return -1;
    }
    return holder;
}

}  // namespace

TEST(TempName, FormatAndUnpredictableSteps) {
    auto f = Make(FST_BINARY);
    char a[64], b[64];
    f->TempName(a);
    f->TempName(b);
    std::string prefix = "tmp." + std::to_string(getpid()) + ".";
    ASSERT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
    ASSERT_EQ(std::string(b).rfind(prefix, 0), 0u) << b;
    long ca = atol(a + prefix.size()), cb = atol(b + prefix.size());
    long step = (cb - ca + 1000000) % 1000000;
    EXPECT_GE(step, 1);
    EXPECT_LE(step, 100);

    // The counter wraps at filesys.maxtmp.
    Tunables t("filesys.maxtmp=7");
    for (int i = 0; i < 20; ++i) {
        f->TempName(a);
        EXPECT_LT(atol(a + prefix.size()), 7);
    }
}

// A forked child names its temporaries with its own process id, not the
// parent's (which a sweep would take for a dead writer's once the parent
// is gone).
TEST(TempName, ForkedChildUsesItsOwnProcessId) {
    auto f = Make(FST_BINARY);
    char name[64];
    f->TempName(name);
    pid_t child = fork();
    if (child == 0) {
        f->TempName(name);
        std::string prefix = "tmp." + std::to_string(getpid()) + ".";
        _exit(std::string(name).rfind(prefix, 0) == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(Wait(child), 0);
}

TEST(TempName, LocalTempIsClaimedOwnerOnlyBesideTheTarget) {
    TempDir dir;
    dir.Write("target", "old");
    auto t = Make(FST_TEXT);
    std::string file = dir / "target";
    t->MakeLocalTemp(&file[0]);
    std::string name = t->Name();
    EXPECT_EQ(name.rfind(dir.Path() + "/tmp." + std::to_string(getpid()) + ".", 0), 0u) << name;
    // Created exclusively, readable by the owner alone, before any
    // content goes in.
    EXPECT_EQ(ModeOf(name), 0600);

    // A symbolic link is never claimed ahead: symlink() is exclusive.
    auto l = Make(FST_SYMLINK);
    l->MakeLocalTemp(&file[0]);
    EXPECT_EQ(ModeOf(l->Name()), -1);
    t->Unlink();
}

// The claim is opened empty; written, closed and opened for writing again,
// it starts empty once more (only the fresh claim skips the truncation).
TEST(TempName, ClaimedTempOpenedAgainForWritingStartsEmpty) {
    TempDir dir;
    std::string file = dir / "target";
    auto t = Make(FST_BINARY);
    t->MakeLocalTemp(&file[0]);
    t->Perms(FPM_RWO);
    for (const char* content : {"first, longer content", "second"}) {
        Error e;
        t->Open(FOM_WRITE, &e);
        t->Write(content, (int)strlen(content), &e);
        t->Close(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        EXPECT_EQ(TempDir::Read(t->Name()), content);
    }
    t->Unlink();
}

TEST(TempName, ExhaustedNamesNeverWriteThroughALink) {
    TempDir dir;
    Tunables tn("filesys.maxtmp=1,filesys.maketmp=3");
    std::string victim = dir.Write("victim", "precious");
    std::string planted = dir / ("tmp." + std::to_string(getpid()) + ".0");
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);

    auto t = Make(FST_BINARY);
    std::string file = dir / "target";
    t->MakeLocalTemp(&file[0]);
    EXPECT_EQ(std::string(t->Name()), planted);
    Error e;
    t->Open(FOM_WRITE, &e);
    EXPECT_TRUE(e.Test());
    if (!e.Test()) {
        t->Write("evil", 4, &e);
        t->Close(&e);
    }
    EXPECT_EQ(TempDir::Read(victim), "precious");
}

// Another user swaps the claimed temporary name for a link to one of our
// files, or for a file of their own, in a directory that is not sticky:
// before the open the open goes on with the descriptor of the exclusive
// create and so writes only the file we made, after it the close gives its
// permission and time to the file it wrote, never to the new name, and
// after the close a change of permission or time (Copy makes one) is
// refused.
TEST(TempName, SwappedClaimIsNeverWrittenOrChanged) {
    enum When { kBeforeOpen, kBeforeClose, kAfterClose };
    struct Case {
        const char* what;
        When when;
        bool link;
    } cases[] = {
        {"link before open", kBeforeOpen, true},
        {"other file before open", kBeforeOpen, false},
        {"link before close", kBeforeClose, true},
        {"link after close", kAfterClose, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string victim = dir.Write("victim", "precious");
        chmod(victim.c_str(), 0600);
        struct utimbuf old = {1000000000, 1000000000};
        utime(victim.c_str(), &old);
        std::string file = dir / "target";

        auto t = Make(FST_BINARY);
        t->MakeLocalTemp(&file[0]);
        t->Perms(FPM_RW);
        t->ModTime((time_t)1200000000);
        std::string name = t->Name();
        auto swap = [&] {
            std::string theirs = c.link ? dir / "link" : dir.Write("theirs", "theirs");
            if (c.link) {
                ASSERT_EQ(symlink(victim.c_str(), theirs.c_str()), 0);
            }
            ASSERT_EQ(rename(theirs.c_str(), name.c_str()), 0);
        };

        Error e;
        if (c.when == kBeforeOpen) swap();
        t->Open(FOM_WRITE, &e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        t->Write("evil", 4, &e);
        if (c.when == kBeforeClose) swap();
        t->Close(&e);
        EXPECT_FALSE(e.Test()) << Fmt(e);
        if (c.when == kBeforeOpen) {
            EXPECT_EQ(TempDir::Read(c.link ? victim : name), c.link ? "precious" : "theirs");
        }
        if (c.when == kAfterClose) {
            swap();
            Error chmod, utime;
            t->Chmod(FPM_RW, &chmod);
            t->ChmodTime(&utime);
            EXPECT_TRUE(chmod.Test());
            EXPECT_TRUE(utime.Test());
        }
        EXPECT_EQ(TempDir::Read(victim), "precious");
        EXPECT_EQ(ModeOf(victim), 0600);
        struct stat st;
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000);
        unlink(name.c_str());
    }
}

// A claim, and both files of an Apple pair, are live temporaries (by
// device and inode) until renamed into place; once something else is
// moved onto either name, the object's name no longer names its claim.
TEST(TempName, LiveClaimsAndWhatTheirNamesName) {
    struct Case {
        int type;
        const char* swap;  // "", "data" or "header"
    } cases[] = {{FST_BINARY, ""}, {FST_BINARY, "data"}, {FST_APPLEFILE, ""},
                 {FST_APPLEFILE, "data"}, {FST_APPLEFILE, "header"}};
    auto live = [](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 && FileSys::IsLiveTemp(st.st_dev, st.st_ino);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.swap);
        TempDir dir;
        std::string file = dir / "target";
        auto t = Make(c.type);
        t->MakeLocalTemp(&file[0]);
        ASSERT_TRUE(t->IsClaimed());
        std::string name = t->Name();
        std::vector<std::string> mine = {name};
        if (c.type == FST_APPLEFILE) mine.push_back(dir / ("%" + name.substr(name.rfind('/') + 1)));
        for (const std::string& p : mine) {
            EXPECT_EQ(ModeOf(p), 0600) << p;
            EXPECT_TRUE(live(p)) << p;
        }
        EXPECT_TRUE(t->NamesClaim());

        if (*c.swap) {
            const std::string& at = mine[strcmp(c.swap, "header") == 0 ? 1 : 0];
            std::string theirs = dir.Write("theirs", "theirs");
            ASSERT_EQ(rename(theirs.c_str(), at.c_str()), 0);
            EXPECT_FALSE(t->NamesClaim());
            EXPECT_FALSE(live(at));
            continue;
        }
        std::vector<struct stat> ids(mine.size());
        for (size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(lstat(mine[i].c_str(), &ids[i]), 0);
        auto dst = Make(c.type, file);
        Error e;
        t->Rename(dst.get(), &e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        for (const struct stat& st : ids) EXPECT_FALSE(FileSys::IsLiveTemp(st.st_dev, st.st_ino));
    }
}

TEST(TempName, GlobalTempHonoursTempThenTmp) {
    TempDir a, b;
    const char* oldTemp = getenv("TEMP");
    const char* oldTmp = getenv("TMP");
    std::string saveTemp = oldTemp ? oldTemp : "", saveTmp = oldTmp ? oldTmp : "";

    unsetenv("TEMP");
    setenv("TMP", b.Path().c_str(), 1);
    auto f = Make(FST_BINARY);
    f->MakeGlobalTemp();
    EXPECT_EQ(std::string(f->Name()).rfind(b.Path() + "/tmp.", 0), 0u) << f->Name();
    f->Unlink();

    setenv("TEMP", a.Path().c_str(), 1);
    f->MakeGlobalTemp();
    EXPECT_EQ(std::string(f->Name()).rfind(a.Path() + "/tmp.", 0), 0u) << f->Name();
    f->Unlink();

    if (oldTemp) setenv("TEMP", saveTemp.c_str(), 1); else unsetenv("TEMP");
    if (oldTmp) setenv("TMP", saveTmp.c_str(), 1); else unsetenv("TMP");
}

// The road of one replaced workspace file: the new content goes to a
// temporary file beside the target and is renamed into place; a write that
// is given up leaves the target as it was and no temporary file behind.
TEST(TempName, WorkspaceFileIsReplacedByRename) {
    TempDir dir;
    std::string target = dir.Write("file.txt", "old content\n");
    std::string file = target;

    {
        auto tmp = Make(FST_TEXT | FST_L_CRLF);
        tmp->MakeLocalTemp(&file[0]);
        tmp->SetDeleteOnClose();
        Error e;
        tmp->Open(FOM_WRITE, &e);
        tmp->Write("half of the new", 15, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(TempDir::Read(target), "old content\n");
        // Interrupted here: the object goes without a rename.
    }
    EXPECT_EQ(TempDir::Read(target), "old content\n");
    EXPECT_EQ(Shell("ls " + dir.Path()), "file.txt\n");

    auto tmp = Make(FST_TEXT | FST_L_CRLF);
    tmp->MakeLocalTemp(&file[0]);
    tmp->SetDeleteOnClose();
    tmp->Perms(FPM_RW);
    Error e;
    tmp->Open(FOM_WRITE, &e);
    tmp->Write("new\n", 4, &e);
    tmp->Close(&e);
    auto dst = Make(FST_TEXT | FST_L_CRLF, target);
    tmp->Rename(dst.get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    tmp.reset();
    EXPECT_EQ(TempDir::Read(target), "new\r\n");
    EXPECT_EQ(ModeOf(target), 0666 & ~kMask);
    EXPECT_EQ(Shell("ls " + dir.Path()), "file.txt\n");
}

TEST(CreateLock, TakenAtOnceAndReleasedOnDelete) {
    TempDir dir;
    auto f = Make(FST_TEXT, dir / "tickets");
    Error e;
    FileSys* lk = FileSys::CreateLock(f.get(), &e);
    ASSERT_TRUE(lk) << Fmt(e);
    EXPECT_EQ(ModeOf(dir / "tickets.lck") >= 0, true);

    // A second taker in the same state gives up at once with locktry 1.
    {
        Tunables t("filesys.locktry=1");
        Error e2;
        EXPECT_EQ(FileSys::CreateLock(f.get(), &e2), nullptr);
        EXPECT_EQ(Fmt(e2), "Too many trys to get lock " + dir / "tickets.lck" + ".");
        EXPECT_GE(ModeOf(dir / "tickets.lck"), 0);  // the holder's file stays
    }

    delete lk;
    EXPECT_EQ(ModeOf(dir / "tickets.lck"), -1);
}

// Another process holds the lock: the taker waits in one-second steps
// until it is released.  A holder whose lock file looks older than the
// stale delay is still alive, so its lock is not taken away from it either.
TEST(CreateLock, WaitsForALiveHolder) {
    struct {
        const char* tunables;
        useconds_t hold;
        bool aged;
    } cases[] = {
        {"filesys.locktry=10", 1500000, false},
        {"filesys.lockdelay=1,filesys.locktry=10", 2500000, true},
    };
    for (auto& c : cases) {
        TempDir dir;
        std::string journal = dir / "journal";
        std::string guarded = dir / "tickets";
        Tunables t(c.tunables);
        pid_t holder = StartHolder(guarded, journal, c.hold, c.aged);
        ASSERT_GT(holder, 0) << c.tunables;

        auto f = Make(FST_TEXT, guarded);
        Error e;
        double t0 = Now();
        FileSys* lk = FileSys::CreateLock(f.get(), &e);
        ASSERT_TRUE(lk) << c.tunables << ": " << Fmt(e);
        EXPECT_GE(Now() - t0, 1.0) << c.tunables;
        EXPECT_EQ(TempDir::Read(journal), "released\n") << c.tunables;
        delete lk;
        EXPECT_EQ(Wait(holder), 0) << c.tunables;
    }
}

// Ctrl-C while waiting for a lock: the waiter ends, and the live holder's
// lock file stays where it is, so a third process still cannot take the
// lock while the holder keeps it.
TEST(CreateLock, InterruptedWaiterLeavesTheHoldersLockFile) {
    TempDir dir;
    std::string journal = dir / "journal";
    std::string guarded = dir / "tickets";
    Tunables t("filesys.locktry=30");
    pid_t holder = StartHolder(guarded, journal, 4000000, false);
    ASSERT_GT(holder, 0);
    struct stat held;
    ASSERT_EQ(lstat((guarded + ".lck").c_str(), &held), 0);

    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t waiter = Child([&] {
        auto f = Make(FST_TEXT, guarded);
        Error e;
        if (write(started[1], "x", 1) != 1) _exit(2);
        FileSys::CreateLock(f.get(), &e);
        _exit(1);  // never reached: the interrupt ends the wait
    });
    close(started[1]);
    char c;
    ASSERT_EQ(read(started[0], &c, 1), 1);
    close(started[0]);
    usleep(500000);  // well inside its one-second wait
    kill(waiter, SIGINT);
    int st = 0;
    ASSERT_TRUE(testsupport::WaitChild(waiter, testsupport::kFailureWaitMs, &st));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << st;

    struct stat after;
    ASSERT_EQ(lstat((guarded + ".lck").c_str(), &after), 0) << "holder's lock file removed";
    EXPECT_EQ(after.st_ino, held.st_ino);
    {
        Tunables once("filesys.locktry=2");
        auto f = Make(FST_TEXT, guarded);
        Error e;
        FileSys* lk = FileSys::CreateLock(f.get(), &e);
        EXPECT_EQ(lk, nullptr) << "a third process took a held lock";
        delete lk;
    }
    EXPECT_EQ(TempDir::Read(journal), "");
    EXPECT_EQ(Wait(holder), 0);
    EXPECT_EQ(ModeOf(guarded + ".lck"), -1);
}

// Several processes find the same stale lock file (its holder died): it
// is removed and taken, and never by two of them at once.
TEST(CreateLock, StaleLockGoesToOneProcessAtATime) {
    TempDir dir;
    std::string journal = dir / "journal";
    std::string guarded = dir / "tickets";
    dir.Write("tickets.lck", "");
    struct utimbuf old = {time(0) - 3600, time(0) - 3600};
    utime((guarded + ".lck").c_str(), &old);
    Tunables t("filesys.lockdelay=1,filesys.locktry=20");

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(Child([&, i] {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(2);
            auto f = Make(FST_TEXT, guarded);
            Error e;
            FileSys* lk = FileSys::CreateLock(f.get(), &e);
            if (!lk) _exit(1);
            Journal(journal, "+" + std::to_string(i));
            usleep(100000);
            Journal(journal, "-" + std::to_string(i));
            delete lk;
        }));
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "xxxx", 4), 4);
    close(go[1]);
    for (pid_t k : kids) EXPECT_EQ(Wait(k), 0);

    std::string j = TempDir::Read(journal);
    int holders = 0, entries = 0;
    for (size_t p = 0; p < j.size(); p = j.find('\n', p) + 1) {
        if (j[p] == '+') {
            ++holders;
            ++entries;
        } else {
            --holders;
        }
        EXPECT_LE(holders, 1) << j;
    }
    EXPECT_EQ(entries, 4) << j;
    EXPECT_EQ(ModeOf(guarded + ".lck"), -1);
}
