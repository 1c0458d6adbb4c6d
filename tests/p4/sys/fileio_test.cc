// Plain files against the real file system: status bits, permissions and
// times checked with stat(1), opening, writing (short writes included),
// reading, truncation, removal and renaming.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/support/strbuf.h"
#include "p4/sys/fileio.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Fmt;

namespace {

// Every expected mode below assumes this mask; it is set before the first
// file object reads it.
const int kMask = (umask(022), 022);

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// stat(1) of one file with the given format.
std::string StatOf(const std::string& path, const char* fmt)
{
    return Trim(Shell(std::string("stat -c '") + fmt + "' '" + path + "'"));
}

// A plain file object on `path` with the given type.
struct Plain {
    explicit Plain(const std::string& path, FileSysType t = FST_BINARY)
    {
        f = FileSys::Create(t);
        f->Set(path.c_str());
    }
    ~Plain() { delete f; }
    FileSys* operator->() { return f; }
    FileSys* f;
};

void WriteAll(FileSys* f, const std::string& data, Error* e)
{
    f->Open(FOM_WRITE, e);
    if (e->Test())
        return;
    f->Write(data.data(), (int)data.size(), e);
    f->Close(e);
}

TEST(FileIOTest, StatBits)
{
    TempDir d;
    d.Write("empty", "");
    d.Write("full", "abc");
    d.Write("ro", "x");
    int status = -1;
    Shell("cd '" + d.Path() + "' && chmod 644 empty && chmod 755 full && chmod 444 ro && "
          "ln -s empty link && ln -s nowhere dangling && mkdir dir && chmod 755 dir && "
          "mkfifo fifo",
          &status);
    ASSERT_EQ(0, status);

    bool dirEmpty = StatOf(d / "dir", "%s") == "0";
    struct {
        const char* name;
        int bits;
    } cases[] = {
        { "missing", 0 },
        { "dangling", FSS_SYMLINK },
        { "link", FSS_SYMLINK | FSS_EXISTS | FSS_WRITEABLE | FSS_EMPTY },  // 0x4B
        { "empty", FSS_EXISTS | FSS_WRITEABLE | FSS_EMPTY },
        { "full", FSS_EXISTS | FSS_WRITEABLE | FSS_EXECUTABLE },
        { "ro", FSS_EXISTS },
        { "dir", FSS_EXISTS | FSS_WRITEABLE | FSS_EXECUTABLE | FSS_DIRECTORY | FSS_SPECIAL |
                     (dirEmpty ? FSS_EMPTY : 0) },  // 0x37 or 0x77
        { "fifo", FSS_EXISTS | FSS_WRITEABLE | FSS_SPECIAL | FSS_EMPTY },
    };
    for (auto& c : cases) {
        Plain f(d / c.name);
        EXPECT_EQ(c.bits, f->Stat()) << c.name;
    }
    Plain none("");
    EXPECT_EQ(0, none->Stat());
}

TEST(FileIOTest, CloseAppliesPermissionsUnderTheMask)
{
    ASSERT_EQ(022, kMask);
    TempDir d;
    struct {
        FilePerm perm;
        const char* plain;  // after the 022 mask
        const char* exec;
    } cases[] = {
        { FPM_RO, "444", "555" },  { FPM_RW, "644", "755" },  { FPM_ROO, "400", "511" },
        { FPM_RXO, "500", "500" }, { FPM_RWO, "600", "600" }, { FPM_RWXO, "700", "700" },
    };
    int n = 0;
    for (auto& c : cases) {
        for (int exec = 0; exec < 2; ++exec) {
            std::string p = d / ("f" + std::to_string(n++));
            Plain f(p, exec ? FST_XBINARY : FST_BINARY);
            f->Perms(c.perm);
            Error e;
            WriteAll(f.f, "data", &e);
            ASSERT_FALSE(e.Test()) << Fmt(e);
            EXPECT_EQ(exec ? c.exec : c.plain, StatOf(p, "%a")) << c.perm << " exec " << exec;
            EXPECT_EQ("data", TempDir::Read(p));
        }
    }

    // Default permission is read-only; Chmod changes it afterwards.
    std::string p = d / "default";
    Plain f(p);
    Error e;
    WriteAll(f.f, "x", &e);
    EXPECT_EQ("444", StatOf(p, "%a"));
    f->Chmod(FPM_RW, &e);
    EXPECT_EQ("644", StatOf(p, "%a"));
    f->Chmod("ro", &e);
    EXPECT_EQ("444", StatOf(p, "%a"));
    EXPECT_FALSE(e.Test());

    // A file opened for reading keeps its mode on close.
    Shell("chmod 600 '" + p + "'");
    f->Open(FOM_READ, &e);
    f->Close(&e);
    EXPECT_EQ("600", StatOf(p, "%a"));

    // A chmod that fails is reported only to an error object.
    Plain gone(d / "gone");
    gone->Chmod(FPM_RW, nullptr);
    gone->Chmod(FPM_RW, &e);
    EXPECT_EQ("chmod: " + d / "gone" + ": No such file or directory", Fmt(e));
}

TEST(FileIOTest, CloseAppliesModificationTime)
{
    TempDir d;
    std::string p = d / "timed";
    Plain f(p);
    const int when = 1234567890;
    f->ModTime((time_t)when);
    Error e;
    WriteAll(f.f, "x", &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(std::to_string(DateTime::Localize(when)), StatOf(p, "%Y"));
    EXPECT_EQ(when, f->StatModTime());
    EXPECT_EQ(when, (int)f->GetModTime());

    // Without a time the file keeps the time of its last write.
    std::string q = d / "untimed";
    Plain g(q);
    time_t before = time(nullptr);
    WriteAll(g.f, "x", &e);
    long got = std::stol(StatOf(q, "%Y"));
    EXPECT_GE(got, before - 1);
    EXPECT_LE(got, time(nullptr) + 1);

    // The time given as decimal text, as the server sends it.
    StrBuf t("86400");
    g->ModTime(&t);
    g->ChmodTime(&e);
    EXPECT_EQ("86400", StatOf(q, "%Y"));

    // Sub-second precision: microseconds survive.
    g->ChmodTimeHP(DateTimeHighPrecision(1500000000, 123456789), &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ("1500000000.123456000", StatOf(q, "%.9Y"));
    DateTimeHighPrecision hp;
    g->StatModTimeHP(&hp);
    EXPECT_EQ(1500000000, hp.Seconds());
    EXPECT_EQ(123456000, hp.Nanos());

    Plain gone(d / "gone");
    EXPECT_EQ(0, gone->StatModTime());
    gone->StatModTimeHP(&hp);
    EXPECT_TRUE(hp.IsZero());
    static_cast<FileIO*>(gone.f)->ChmodTime(5, &e);
    EXPECT_EQ("utime: " + d / "gone" + ": No such file or directory", Fmt(e));
    e.Clear();
    gone->ChmodTimeHP(DateTimeHighPrecision(5, 0), &e);
    EXPECT_EQ("utimes: " + d / "gone" + ": No such file or directory", Fmt(e));
}

TEST(FileIOTest, OpenErrorsAndExclusiveCreate)
{
    TempDir d;
    Error e;
    Plain missing(d / "missing");
    missing->Open(FOM_READ, &e);
    EXPECT_EQ("open for read: " + d / "missing" + ": No such file or directory", Fmt(e));
    EXPECT_EQ(-1, missing->GetFd());
    missing->Close(&e);  // nothing open: nothing happens, nothing created
    EXPECT_EQ(0, missing->Stat());

    e.Clear();
    Plain nodir(d / "no/such/dir");
    nodir->Open(FOM_WRITE, &e);
    EXPECT_EQ("open for write: " + d / "no/such/dir" + ": No such file or directory", Fmt(e));
    e.Clear();
    nodir->Open(FOM_RW, &e);
    EXPECT_EQ("open for read/write: " + d / "no/such/dir" + ": No such file or directory",
              Fmt(e));

    // An exclusive create of someone else's file fails and never removes
    // it, even when the object was marked delete-on-close.
    std::string theirs = d.Write("theirs", "keep me");
    {
        Plain f(theirs, (FileSysType)(FST_BINARY | FST_M_EXCL));
        f->SetDeleteOnClose();
        e.Clear();
        f->Open(FOM_WRITE, &e);
        EXPECT_EQ("open for write: " + theirs + ": File exists", Fmt(e));
        EXPECT_FALSE(f->IsDeleteOnClose());
    }
    EXPECT_EQ("keep me", TempDir::Read(theirs));

    // A fresh exclusive create works.
    Plain f(d / "mine", (FileSysType)(FST_BINARY | FST_M_EXCL));
    e.Clear();
    WriteAll(f.f, "new", &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ("new", TempDir::Read(d / "mine"));
}

TEST(FileIOTest, WriteReadSeekAndDigest)
{
    TempDir d;
    std::string p = d / "data";
    Plain f(p);
    f->Perms(FPM_RW);
    class MD5 md5;  // the class, not OpenSSL's function of that name
    f->SetDigest(&md5);
    Error e;
    f->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    std::string data;
    for (int i = 0; i < 5000; ++i)
        data += (char)('a' + i % 26);
    f->Write(data.data(), 1000, &e);
    f->Write(data.data() + 1000, 0, &e);
    StrRef rest(data.data() + 1000, 4000);
    f->Write(rest, &e);
    EXPECT_EQ(5000, f->Tell());
    EXPECT_EQ(5000, f->GetSize());
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(data, TempDir::Read(p));
    EXPECT_EQ(5000, f->GetSize());  // closed: by path

    StrBuf digest;
    md5.Final(digest);
    std::string want = Shell("md5sum '" + p + "' | cut -c1-32");
    for (auto& c : want)
        c = (char)toupper(c);
    EXPECT_EQ(Trim(want), std::string(digest.Text()));

    // Reading gives the bytes back; reads do not feed a digest.
    f->Open(FOM_READ, &e);
    char buf[6000];
    int n = f->Read(buf, 100, &e);
    EXPECT_EQ(100, n);
    EXPECT_EQ(data.substr(0, 100), std::string(buf, 100));
    f->Seek(4990, &e);
    EXPECT_EQ(4990, f->Tell());
    n = f->Read(buf, sizeof(buf), &e);
    EXPECT_EQ(10, n);
    EXPECT_EQ(data.substr(4990), std::string(buf, 10));
    EXPECT_EQ(0, f->Read(buf, sizeof(buf), &e));
    f->Close(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);

    // Read-write keeps existing content and does not truncate.
    f->Open(FOM_RW, &e);
    f->Write("XY", 2, &e);
    f->Close(&e);
    EXPECT_EQ("XY" + data.substr(2), TempDir::Read(p));

    // Reading a directory fails on read, not on open.
    Plain dir(d.Path());
    dir->Open(FOM_READ, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(-1, dir->Read(buf, 10, &e));
    EXPECT_EQ("read: " + d.Path() + ": Is a directory", Fmt(e));

    Plain gone(d / "gone");
    EXPECT_EQ(-1, gone->GetSize());
}

TEST(FileIOTest, ReopenDoesNotLeakDescriptors)
{
    TempDir d;
    std::string p = d.Write("f", "abc");
    // Counted in-process: a child listing /proc would see descriptors of
    // its own start-up come and go.
    auto count = [] {
        int n = 0;
        for (int fd = 0; fd < 4096; ++fd)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    };
    // The append class opens by its own flags, so it is checked too.
    for (FileSysType t : { FST_BINARY, FST_ATEXT }) {
        Plain f(p, t);
        Error e;
        int before = count();
        for (int i = 0; i < 20; ++i)
            f->Open(FOM_READ, &e);
        f->Close(&e);
        EXPECT_FALSE(e.Test()) << t;
        EXPECT_EQ(before, count()) << t;
    }
}

TEST(FileIOTest, StandardStreams)
{
    TempDir d;
    std::string out = d / "stdout";
    fflush(stdout);
    int saved = dup(1);
    int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(to, 0);
    dup2(to, 1);
    close(to);

    Error e;
    {
        Plain f("-");
        f->Open(FOM_WRITE, &e);
        EXPECT_EQ(1, f->GetFd());
        f->Write("to stdout\n", 10, &e);
        f->Close(&e);
    }  // destroyed too: standard output stays open
    bool stillOpen = fcntl(1, F_GETFD) != -1;
    dup2(saved, 1);
    close(saved);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ("to stdout\n", TempDir::Read(out));

    Plain in("-");
    in->Open(FOM_READ, &e);
    EXPECT_EQ(0, in->GetFd());
    in->Close(&e);
    EXPECT_NE(-1, fcntl(0, F_GETFD));

    // A name that merely begins with "-" is an ordinary file.
    std::string dash = d / "-x";
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(d.Path().c_str()));
    Plain f("-x");
    f->Perms(FPM_RW);
    WriteAll(f.f, "plain", &e);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ("plain", TempDir::Read(dash));
}

// A write the file system takes only in part is reported, never passed off
// as done: with the file size limited to 1000 bytes, write(2) takes 1000
// of 3000 bytes and then refuses.
TEST(FileIOTest, ShortWriteThatCannotCompleteIsReported)
{
    TempDir d;
    std::string p = d / "limited";
    Plain f(p);
    f->Perms(FPM_RW);
    Error e;
    f->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test());

    struct rlimit old, lim;
    getrlimit(RLIMIT_FSIZE, &old);
    lim = old;
    lim.rlim_cur = 1000;
    void (*oldxfsz)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string data(3000, 'z');
    f->Write(data.data(), (int)data.size(), &e);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldxfsz);

    EXPECT_TRUE(e.Test());
    EXPECT_EQ("write: " + p + ": File too large", Fmt(e));
    EXPECT_EQ(1000, f->Tell());
    f->Close(&e);
    EXPECT_EQ(1000u, TempDir::Read(p).size());
}

// A write into a pipe that a signal interrupts after some bytes went
// through returns a short count; the rest must still be written.
void OnAlarm(int) {}

TEST(FileIOTest, ShortWritesAreCompleted)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const size_t total = 4 << 20;
    std::string data(total, 0);
    for (size_t i = 0; i < total; ++i)
        data[i] = (char)(i * 7 + i / 4096);

    std::string got;
    std::thread reader([&] {
        // The timer's signals must interrupt the writer, not this thread.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        char buf[65536];
        for (;;) {
            ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got.append(buf, n);
            usleep(100);
        }
    });

    struct sigaction sa = {}, old;
    sa.sa_handler = OnAlarm;  // no SA_RESTART: write returns early
    sigaction(SIGALRM, &sa, &old);
    struct itimerval it = {}, off = {};
    it.it_interval.tv_usec = 300;
    it.it_value.tv_usec = 300;
    setitimer(ITIMER_REAL, &it, nullptr);

    Plain f("/proc/self/fd/" + std::to_string(fds[1]));
    Error e;
    f->Open(FOM_WRITE, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    f->Write(data.data(), (int)data.size(), &e);
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ((offL_t)total, f->Tell());
    f->Close(&e);  // closes our descriptor on the pipe
    close(fds[1]);
    reader.join();
    close(fds[0]);

    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(total, got.size());
    EXPECT_TRUE(got == data);
}

TEST(FileIOTest, TruncateUnlinkRename)
{
    TempDir d;
    Error e;
    std::string p = d.Write("t", "0123456789");
    Plain f(p);
    f->Truncate((offL_t)4, &e);
    EXPECT_EQ("0123", TempDir::Read(p));
    f->Truncate(&e);
    EXPECT_EQ("", TempDir::Read(p));
    EXPECT_FALSE(e.Test()) << Fmt(e);

    // A missing path: nothing to cut, nothing created, no error.
    Plain gone(d / "gone");
    gone->Truncate(&e);
    gone->Truncate((offL_t)3, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(0, gone->Stat());

    // Unlink: reported only to an error object; an empty path is ignored.
    gone->Unlink(nullptr);
    gone->Unlink(&e);
    EXPECT_EQ("unlink: " + d / "gone" + ": No such file or directory", Fmt(e));
    e.Clear();
    Plain none("");
    none->Unlink(&e);
    EXPECT_FALSE(e.Test());

    // Rename moves the file and clears delete-on-close, so the renamed
    // file survives the object.
    std::string tmp = d.Write("tmp", "content");
    std::string target = d / "target";
    {
        Plain t(tmp);
        Plain to(target);
        t->SetDeleteOnClose();
        t->Rename(to.f, &e);
        EXPECT_FALSE(e.Test()) << Fmt(e);
        EXPECT_FALSE(t->IsDeleteOnClose());
    }
    EXPECT_EQ("content", TempDir::Read(target));
    EXPECT_EQ(0, Plain(tmp)->Stat());

    Plain to(d / "no/dir/x");
    Plain src(target);
    src->SetDeleteOnClose();
    src->Rename(to.f, &e);
    EXPECT_EQ("rename: " + d / "no/dir/x" + ": No such file or directory", Fmt(e));
    EXPECT_TRUE(src->IsDeleteOnClose());
    src->Unlink(&e);
    f->Unlink(&e);
}

TEST(FileIOTest, OwnerAndOnlyPerm)
{
    TempDir d;
    std::string p = d.Write("key", "secret");
    Plain f(p);
    EXPECT_EQ((int)getuid(), f->GetOwner());
    struct {
        const char* mode;
        FilePerm perm;
        bool only;
    } cases[] = {
        { "600", FPM_RWO, true },  { "600", FPM_ROO, false }, { "400", FPM_ROO, true },
        { "500", FPM_RXO, true },  { "700", FPM_RWXO, true }, { "640", FPM_RWO, false },
        { "666", FPM_RW, true },   { "444", FPM_RO, true },
    };
    for (auto& c : cases) {
        Shell(std::string("chmod ") + c.mode + " '" + p + "'");
        EXPECT_EQ(c.only, f->HasOnlyPerm(c.perm)) << c.mode << " " << c.perm;
    }
    Plain gone(d / "gone");
    EXPECT_FALSE(gone->HasOnlyPerm(FPM_RWO));
    EXPECT_EQ(0, gone->GetOwner());
}

TEST(FileIOTest, EmptyFile)
{
    FileSys* f = FileSys::Create(FST_EMPTY);
    ASSERT_NE(nullptr, f);
    f->Set("/nonexistent/empty");
    Error e;
    f->Open(FOM_WRITE, &e);
    f->Write("abc", 3, &e);
    char buf[4];
    EXPECT_EQ(0, f->Read(buf, 4, &e));
    f->Close(&e);
    f->Chmod(FPM_RW, &e);
    f->Unlink(&e);
    f->Truncate(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(FSS_EMPTY, f->Stat());  // 0x40 without FSS_EXISTS
    EXPECT_EQ(0, f->StatModTime());
    EXPECT_EQ(-1, f->GetFd());
    EXPECT_EQ(0, f->GetSize());
    delete f;
}

}  // namespace
