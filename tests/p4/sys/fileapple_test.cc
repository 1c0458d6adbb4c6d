// Symbolic-link files checked with readlink(1), and Apple files: an
// AppleSingle stream built by python's struct module, split into a data
// file and an AppleDouble header and rebuilt.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
