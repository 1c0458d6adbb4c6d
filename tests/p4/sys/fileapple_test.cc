// Symbolic-link files checked with readlink(1), and Apple files: an
// AppleSingle stream built by python's struct module, split into a data
// file and an AppleDouble header and rebuilt.

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/applefork.h"
#include "p4/sys/fileapple.h"
#include "p4/sys/filesymlink.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Exists;
using filetest::Fmt;

namespace {

std::string Be32(unsigned v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// An AppleSingle/Double stream of the given entries (id, data).
std::string Stream(unsigned magic, const std::vector<std::pair<unsigned, std::string>>& entries,
                   unsigned version = 0x00020000) {
    std::string s = Be32(magic) + Be32(version) + std::string(16, '\0');
    s += std::string{(char)(entries.size() >> 8), (char)entries.size()};
    unsigned off = 26 + 12 * entries.size();
    for (auto& e : entries) {
        s += Be32(e.first) + Be32(off) + Be32(e.second.size());
        off += e.second.size();
    }
    for (auto& e : entries) s += e.second;
    return s;
}

std::string ReadAll(FileSys* f, Error* e) {
    f->Open(FOM_READ, e);
    std::string out;
    char buf[333];
    int l;
    while (!e->Test() && (l = f->Read(buf, sizeof(buf), e)) > 0) out.append(buf, l);
    f->Close(e);
    return out;
}

void WriteAll(FileSys* f, const std::string& data, Error* e, size_t step = 7) {
    f->Open(FOM_WRITE, e);
    for (size_t i = 0; i < data.size() && !e->Test(); i += step)
        f->Write(data.data() + i, (int)std::min(step, data.size() - i), e);
    f->Close(e);
}

}  // namespace

TEST(FileIOSymlink, ContentIsTheTargetAndANewline) {
    TempDir dir;
    ASSERT_EQ(symlink("a/b", (dir / "l").c_str()), 0);
    FileIOSymlink r;
    r.Set((dir / "l").c_str());
    Error e;
    EXPECT_EQ(ReadAll(&r, &e), "a/b\n");
    EXPECT_FALSE(e.Test());

    struct Case {
        const char* content;
        const char* target;
    } cases[] = {{"x/y\nextra", "x/y"}, {"no/newline", "no/newline"}, {"../up\n", "../up"}};
    int i = 0;
    for (const Case& c : cases) {
        std::string path = dir / ("w" + std::to_string(i++));
        FileIOSymlink w;
        w.Set(path.c_str());
        WriteAll(&w, c.content, &e, 2);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        EXPECT_EQ(Shell("readlink " + path), std::string(c.target) + "\n");
    }

    // symlink() refuses an existing name; a missing link cannot be read.
    FileIOSymlink again;
    again.Set((dir / "w0").c_str());
    Error e2;
    WriteAll(&again, "z\n", &e2);
    EXPECT_EQ(Fmt(e2).rfind("symlink: " + dir / "w0", 0), 0u) << Fmt(e2);
    FileIOSymlink missing;
    missing.Set((dir / "none").c_str());
    Error e3;
    ReadAll(&missing, &e3);
    EXPECT_EQ(Fmt(e3).rfind("readlink: ", 0), 0u);
}

// A link's time is the link's own, whatever it names (or nothing), also
// for a path a peer named; any other kind of object there has none.
TEST(FileIOSymlink, TimeIsTheLinksOwn) {
    TempDir dir;
    std::string target = dir.Write("target", "t");
    Shell("touch -d @1100000000 '" + target + "'");
    ASSERT_EQ(symlink(target.c_str(), (dir / "l").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    Shell("touch -h -d @1200000000 '" + dir / "l" + "' '" + dir / "dangling" + "'");
    for (const char* name : {"l", "dangling"}) {
        for (bool noFollow : {false, true}) {
            SCOPED_TRACE(std::string(name) + (noFollow ? " no-follow" : ""));
            auto f = filetest::Make(FST_SYMLINK, dir / name);
            if (noFollow) f->NoFollow();
            EXPECT_EQ(f->StatModTime(), 1200000000);
            DateTimeHighPrecision hp;
            f->StatModTimeHP(&hp);
            EXPECT_EQ(hp.Seconds(), 1200000000);
        }
    }
    auto plain = filetest::Make(FST_BINARY, dir / "l");
    plain->NoFollow();
    EXPECT_EQ(plain->StatModTime(), 0);
    DateTimeHighPrecision hp;
    plain->StatModTimeHP(&hp);
    EXPECT_EQ(hp.Seconds(), 0);
}

TEST(FileIOApple, SplitsIntoDataAndAppleDoubleAndRebuilds) {
    TempDir dir;
    std::string single = Stream(0x00051600, {{1, "the data fork"}, {2, "RESOURCE"}});
    // python builds the same stream independently.
    std::string py = Shell(
        "python3 -c \"import struct,sys; d=b'the data fork'; r=b'RESOURCE';"
        "h=struct.pack('>II16sH',0x00051600,0x00020000,b'',2);"
        "h+=struct.pack('>III',1,50,len(d))+struct.pack('>III',2,50+len(d),len(r));"
        "sys.stdout.buffer.write(h+d+r)\"");
    ASSERT_EQ(single, py);

    FileIOApple w;
    w.Set((dir / "f").c_str());
    Error e;
    WriteAll(&w, single, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(TempDir::Read(dir / "f"), "the data fork");
    EXPECT_EQ(TempDir::Read(dir / "%f"), Stream(0x00051607, {{2, "RESOURCE"}}));

    // Read back: the resource first, the data fork last, AppleSingle.
    FileIOApple r;
    r.Set((dir / "f").c_str());
    EXPECT_EQ(ReadAll(&r, &e), Stream(0x00051600, {{2, "RESOURCE"}, {1, "the data fork"}}));
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(r.Stat() & FSS_EXISTS, FSS_EXISTS);

    // Renamed as a pair.
    FileIOApple to;
    to.Set((dir / "g").c_str());
    r.Rename(&to, &e);
    EXPECT_TRUE(Exists(dir / "g") && Exists(dir / "%g"));
    EXPECT_FALSE(Exists(dir / "f") || Exists(dir / "%f"));
}

// Written by path (no temporary), the pair leaves the close with the
// object's time and permission on both files, the execute bits of an
// executable Apple type on the data file alone; a stream without a data
// fork leaves an empty data file, so the pair reads back.
TEST(FileIOApple, CloseGivesBothFilesTheTimeAndPermission) {
    TempDir dir;
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char* name;
        int type;
        FilePerm perm;
        std::string stream, data;
        int dataMode, headerMode;
    } cases[] = {
        {"rw", FST_APPLEFILE, FPM_RW, Stream(0x00051600, {{2, "RES"}, {1, "data"}}), "data", 0666, 0666},
        {"ro", FST_APPLEFILE, FPM_RO, Stream(0x00051600, {{1, "data"}, {2, "RES"}}), "data", 0444, 0444},
        {"x", FST_XAPPLEFILE, FPM_RW, Stream(0x00051600, {{1, "data"}, {2, "RES"}}), "data", 0777, 0666},
        {"nofork", FST_APPLEFILE, FPM_RW, Stream(0x00051607, {{2, "RES"}}), "", 0666, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = filetest::Make(c.type, dir / c.name);
        w->Perms(c.perm);
        w->ModTime((time_t)1000000000);
        Error e;
        WriteAll(w.get(), c.stream, &e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        EXPECT_EQ(TempDir::Read(dir / c.name), c.data);
        EXPECT_EQ(TempDir::Read(dir / ("%" + std::string(c.name))), Stream(0x00051607, {{2, "RES"}}));
        EXPECT_EQ(filetest::ModeOf(dir / c.name), c.dataMode & ~(int)mask);
        EXPECT_EQ(filetest::ModeOf(dir / ("%" + std::string(c.name))), c.headerMode & ~(int)mask);
        EXPECT_EQ(w->StatModTime(), 1000000000);
        auto r = filetest::Make(c.type, dir / c.name);
        EXPECT_EQ(ReadAll(r.get(), &e), Stream(0x00051600, {{2, "RES"}, {1, c.data}}));
        EXPECT_FALSE(e.Test()) << Fmt(e);
    }
    // Both times, not only the later one.
    EXPECT_EQ(Shell("stat -c %Y '" + dir / "rw" + "' '" + dir / "%rw" + "'"), "1000000000\n1000000000\n");
}

// An exclusive-create pair (every temporary name was taken) is never
// written over what stands at its data file's name, with a data fork in
// the stream or without one (the data file is then made empty at close).
TEST(FileIOApple, AnExclusivePairNeverOpensAnExistingDataFile) {
    TempDir dir;
    for (const std::string& stream :
         {Stream(0x00051600, {{1, "data"}, {2, "RES"}}), Stream(0x00051607, {{2, "RES"}})}) {
        std::string taken = dir.Write("taken", "someone else's\n");
        auto w = filetest::Make(FST_APPLEFILE | FST_M_EXCL, taken);
        Error e;
        WriteAll(w.get(), stream, &e);
        EXPECT_NE(Fmt(e).find("File exists"), std::string::npos) << Fmt(e);
        EXPECT_EQ(TempDir::Read(taken), "someone else's\n");
        unlink((dir / "%taken").c_str());
    }
}

TEST(FileIOApple, BadStreams) {
    TempDir dir;
    std::string good = Stream(0x00051600, {{1, "data"}, {2, "res"}});
    struct Case {
        const char* what;
        std::string bytes;
        const char* msg;
    } cases[] = {
        {"version", Stream(0x00051600, {{1, "d"}}, 0x00010000), "Bad AppleSingle/Double header."},
        {"magic", Stream(0x12345678, {{1, "d"}}), "Bad AppleSingle/Double header."},
        {"1001 entries", Stream(0x00051600, std::vector<std::pair<unsigned, std::string>>(1001, {9, ""})),
         "Bad AppleSingle/Double header."},
        {"cut in an entry", good.substr(0, good.size() - 1),
         "Premature end of AppleSingle/Double data."},
        {"cut in the table", good.substr(0, 30), "Premature end of AppleSingle/Double data."},
        {"extra bytes", good + "x", "AppleSingle/Double corrupted."},
    };
    for (const Case& c : cases) {
        FileIOApple w;
        w.Set((dir / "f").c_str());
        Error e;
        WriteAll(&w, c.bytes, &e);
        EXPECT_EQ(Fmt(e), c.msg) << c.what;
    }
}

TEST(FileIOApple, LargeForksWaitInATemporaryFile) {
    TempDir dir, tmp;
    const char* old = getenv("TEMP");
    std::string saved = old ? old : "";
    setenv("TEMP", tmp.Path().c_str(), 1);

    std::string big(300000, 'R');
    {
        FileIOApple w;
        w.Set((dir / "f").c_str());
        Error e;
        w.Open(FOM_WRITE, &e);
        std::string s = Stream(0x00051600, {{2, big}, {1, "d"}});
        for (size_t i = 0; i < s.size(); i += 4096)
            w.Write(s.data() + i, (int)std::min<size_t>(4096, s.size() - i), &e);
        EXPECT_EQ(Shell("ls " + tmp.Path() + " | wc -l"), "1\n");
        w.Close(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
    }
    EXPECT_EQ(Shell("ls " + tmp.Path() + " | wc -l"), "0\n");
    EXPECT_EQ(TempDir::Read(dir / "%f"), Stream(0x00051607, {{2, big}}));

    if (old) setenv("TEMP", saved.c_str(), 1); else unsetenv("TEMP");
}

namespace {

// From now on in this process: renameat2 with any of `flags` fails with
// `err` (as on a file system that has no such rename), and linkat with
// EPERM when `noLinks` (one that has no hard links).
bool Refuse(unsigned flags, int err, bool noLinks) {
    if (!flags && !noLinks) return true;
    sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 3),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)err),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, noLinks ? (unsigned)__NR_linkat : ~0u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {(unsigned short)(sizeof(f) / sizeof(f[0])), f};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// In a child process with `refuse` in force: the pair "new data" and a
// resource "NEW" is written as a temporary beside `target` and renamed
// onto it, then the object is deleted.  The rename's error text ("" on
// success), or "child: ..." when the child failed otherwise.
std::string ReplaceInChild(const std::string& target, const std::function<bool()>& refuse) {
    int p[2];
    if (pipe(p) != 0) return "child: pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string said = "child: refused";
        if (refuse()) {
            FileSys* t = FileSys::Create(FST_APPLEFILE);
            std::string name = target;
            t->MakeLocalTemp(&name[0]);
            t->SetDeleteOnClose();
            Error e;
            WriteAll(t, Stream(0x00051600, {{1, "new data"}, {2, "NEW"}}), &e);
            said = e.Test() ? "child: write " + Fmt(e) : "";
            if (!e.Test()) {
                FileSys* to = FileSys::Create(FST_APPLEFILE);
                to->Set(target.c_str());
                t->Rename(to, &e);
                said = Fmt(e);
                delete to;
            }
            delete t;
        }
        ssize_t n = write(p[1], said.data(), said.size());
        _exit(n == (ssize_t)said.size() ? 0 : 1);
    }
    close(p[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(p[0]);
    if (filetest::WaitExit(pid, 60) != 0) return "child: " + out;
    return out;
}

}  // namespace

// A pair is replaced whole or not at all.  The data file's name is taken
// by a folder: the header's move is undone, the old header (or none, as
// before) stays, the error names the file and no temporary is left.  A
// folder at the header's name fails the same way before anything moves.
// The same where the file system has no exchange, no rename that replaces
// nothing, no renameat2 at all, or no hard links either.
TEST(FileIOApple, APairIsReplacedWholeOrNotAtAll) {
    struct System {
        const char* name;
        unsigned flags;
        int err;
        bool noLinks;
    } systems[] = {
        {"renameat2", 0, 0, false},
        {"no exchange", RENAME_EXCHANGE, EINVAL, false},
        {"no exchange, no no-replace", RENAME_EXCHANGE | RENAME_NOREPLACE, EINVAL, false},
        {"no renameat2", ~0u, ENOSYS, false},
        {"no exchange, no links", RENAME_EXCHANGE | RENAME_NOREPLACE, EINVAL, true},
    };
    const std::string newHeader = Stream(0x00051607, {{2, "NEW"}});
    for (const System& sys : systems) {
        for (bool old : {true, false}) {
            for (bool blocked : {false, true}) {
                SCOPED_TRACE(std::string(sys.name) + (old ? ", old pair" : ", new pair") +
                             (blocked ? ", data name is a folder" : ""));
                TempDir dir;
                std::string f = dir / "f", h = dir / "%f";
                if (old) {
                    dir.Write("f", "old data");
                    dir.Write("%f", "old header");
                }
                if (blocked) Shell("rm -f '" + f + "' && mkdir '" + f + "'");
                std::string said = ReplaceInChild(f, [&] { return Refuse(sys.flags, sys.err, sys.noLinks); });
                if (!blocked) {
                    EXPECT_EQ(said, "") << Shell("ls -A '" + dir.Path() + "'");
                    EXPECT_EQ(TempDir::Read(f), "new data");
                    EXPECT_EQ(TempDir::Read(h), newHeader);
                    EXPECT_EQ(Shell("ls -A '" + dir.Path() + "'"), "%f\nf\n");
                } else {
                    EXPECT_EQ(said, "rename: " + f + ": Is a directory");
                    EXPECT_TRUE(filetest::ModeOf(f) >= 0 && Shell("ls -A '" + f + "'").empty());
                    if (old) {
                        EXPECT_EQ(TempDir::Read(h), "old header");
                    }
                    EXPECT_EQ(Shell("ls -A '" + dir.Path() + "'"), old ? "%f\nf\n" : "f\n");
                }
            }
        }
        SCOPED_TRACE(std::string(sys.name) + ", header name is a folder");
        TempDir dir;
        std::string f = dir.Write("f", "old data"), h = dir / "%f";
        Shell("mkdir '" + h + "' && touch '" + h + "/inside'");
        EXPECT_EQ(ReplaceInChild(f, [&] { return Refuse(sys.flags, sys.err, sys.noLinks); }),
                  "rename: " + h + ": Is a directory");
        EXPECT_EQ(TempDir::Read(f), "old data");
        EXPECT_EQ(Shell("ls -A '" + dir.Path() + "' '" + h + "'"), dir.Path() + ":\n%f\nf\n\n" + h + ":\ninside\n");
    }
}
