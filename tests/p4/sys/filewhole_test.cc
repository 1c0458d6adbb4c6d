// Whole-file operations and directories against the real file system;
// digests checked with md5sum.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Exists;
using filetest::Fmt;
using filetest::Make;

TEST(WholeFile, DigestMatchesMd5sumAfterTranslation) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i) + "\r\n";
    dir.Write("crlf", data);
    std::string lf;
    for (char c : data)
        if (c != '\r') lf += c;
    dir.Write("lf", lf);

    // A text file is digested as it reads: after line-ending translation.
    Error e;
    StrBuf d;
    Make(FST_TEXT | FST_L_CRLF, dir / "crlf")->Digest(&d, &e);
    ASSERT_FALSE(e.Test());
    // md5sum prints lowercase hex and then a name; cut keeps the 32 hex digits and tr turns them
    // to upper case so they match Digest's text, while Shell keeps the trailing newline, hence the
    // "\n" added below.
    std::string want = Shell("md5sum < " + dir / "lf" + " | cut -c1-32 | tr a-f A-F");
    EXPECT_EQ(std::string(d.Text()) + "\n", want);

    // A missing file still gives a digest text, and the error.
    StrBuf m;
    Error e2;
    // Even for a file that cannot be opened, the test expects the error to be set and the digest
    // text to still hold 32 characters.
    Make(FST_BINARY, dir / "missing")->Digest(&m, &e2);
    EXPECT_TRUE(e2.Test());
    EXPECT_EQ(m.Length(), 32u);
}

// Compare is expected to return 0 for equal content and 1 otherwise, and 1 with the error set
// whenever either side cannot be read, never 0.
TEST(WholeFile, CompareNeverCallsAReadFailureIdentical) {
    TempDir dir;
    std::string data(10000, 'q');
    dir.Write("a", data);
    dir.Write("b", data);
    // Only the last of the 10000 bytes differs, so "a" and "c" can be told apart only by reading
    // to the end.
    data[9999] = 'r';
    dir.Write("c", data);
    dir.Write("e1", "");
    dir.Write("e2", "");
    mkdir((dir / "d").c_str(), 0755);

    struct Case {
        const char *x, *y;
        int want;
        bool error;
    } cases[] = {
        {"a", "b", 0, false},   {"a", "c", 1, false},       {"e1", "e2", 0, false},
        {"a", "e1", 1, false},  {"a", "missing", 1, true},  {"missing", "a", 1, true},
        {"d", "d", 1, true},    // a directory opens but cannot be read
    };
    for (const Case& c : cases) {
        Error e;
        auto x = Make(FST_BINARY, dir / c.x);
        auto y = Make(FST_BINARY, dir / c.y);
        EXPECT_EQ(x->Compare(y.get(), &e), c.want) << c.x << " " << c.y;
        EXPECT_EQ(e.Test() != 0, c.error) << c.x << " " << c.y << ": " << Fmt(e);
    }
}

// WriteFile on a CR LF text file turns each "\n" into "\r\n", ReadFile turns them back, and Copy
// hands the translated text to a binary target, which keeps it as it is.
TEST(WholeFile, ReadWriteCopyAndChmod2) {
    TempDir dir;
    Error e;
    auto w = Make(FST_TEXT | FST_L_CRLF, dir / "w");
    StrRef text("one\ntwo\n");
    w->Perms(FPM_RW);
    w->WriteFile(&text, &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(TempDir::Read(dir / "w"), "one\r\ntwo\r\n");

    StrBuf back;
    w->ReadFile(&back, &e);
    EXPECT_STREQ(back.Text(), "one\ntwo\n");

    auto target = Make(FST_BINARY, dir / "copy");
    w->Copy(target.get(), FPM_RO, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(TempDir::Read(dir / "copy"), "one\ntwo\n");
    struct stat st;
    stat((dir / "copy").c_str(), &st);
    // FPM_RO must leave no write bit for owner, group or others (mask 0222); Chmod2 with FPM_RW
    // must then set the owner's write bit 0200.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    target->Chmod2(FPM_RW, &e);
    EXPECT_FALSE(e.Test());
    stat((dir / "copy").c_str(), &st);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

// ReadLine is expected to return 1 for a line ended by a newline, -1 for a last line without one
// and 0 at end of file; the newline is never part of the line, so "\n" yields 1 and an empty line.
TEST(WholeFile, UnbufferedReadLine) {
    TempDir dir;
    struct Case {
        std::string content;
        int first;
        const char* line;
    } cases[] = {{"x\n", 1, "x"}, {"x", -1, "x"}, {"", 0, ""}, {"\n", 1, ""}};
    for (const Case& c : cases) {
        dir.Write("f", c.content);
        auto f = Make(FST_BINARY, dir / "f");
        Error e;
        f->Open(FOM_READ, &e);
        StrBuf line;
        EXPECT_EQ(f->ReadLine(&line, &e), c.first);
        EXPECT_STREQ(line.Text(), c.line);
        // After any line has been read, the next call must report end of file.
        if (c.first) {
            EXPECT_EQ(f->ReadLine(&line, &e), 0);
        }
        f->Close(&e);
    }
}

// MkDir creates every missing parent of the file's path but not the file itself; RmDir then
// removes emptied directories upward from there.
TEST(Directories, MkDirCreatesParentsRmDirRemovesEmptiedOnes) {
    TempDir dir;
    std::string x = dir / "x";
    mkdir(x.c_str(), 0755);
    auto f = Make(FST_BINARY, x + "/y/z/f");
    Error e;
    f->MkDir(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_TRUE(Exists(x + "/y/z"));
    EXPECT_FALSE(Exists(x + "/y/z/f"));

    // A parent that is a file cannot be made.
    dir.Write("plain", "");
    auto g = Make(FST_BINARY, dir / "plain/sub/f");
    Error e2;
    g->MkDir(&e2);
    EXPECT_TRUE(e2.Test());

    // y holds only .DS_Store: it counts as empty.
    dir.Write("x/y/.DS_Store", "finder");
    // Starting from x/y/z/f, RmDir removes z, y and x, and stops at the temporary directory
    // because it still holds "plain".
    f->RmDir(&e);
    EXPECT_FALSE(Exists(x + "/y"));
    EXPECT_FALSE(Exists(x));
    EXPECT_TRUE(Exists(dir.Path()));  // not empty: holds "plain"

    // The working directory stays when asked to.
    f->MkDir(&e);
    char old[2048];
    ASSERT_TRUE(getcwd(old, sizeof(old)));
    ASSERT_EQ(chdir((x + "/y").c_str()), 0);
    // With the process inside x/y, RmDir removes only z and leaves the working directory in place.
    f->PreserveCWD();
    f->RmDir(&e);
    EXPECT_FALSE(Exists(x + "/y/z"));
    EXPECT_TRUE(Exists(x + "/y"));
    ASSERT_EQ(chdir(old), 0);
}

// ScanDir is expected to list a, sub and link (3 names), and PurgeDir to remove the whole tree
// while leaving the link's target untouched.
TEST(Directories, ScanDirAndPurgeDirNeverFollowLinks) {
    TempDir dir, outside;
    Shell("mkdir -p " + dir / "tree/sub");
    dir.Write("tree/a", "1");
    dir.Write("tree/sub/b", "2");
    outside.Write("keep", "3");
    symlink(outside.Path().c_str(), (dir / "tree/link").c_str());

    auto d = Make(FST_BINARY, dir / "tree");
    Error e;
    std::unique_ptr<StrArray> names(d->ScanDir(&e));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Count(), 3);

    d->PurgeDir((dir / "tree").c_str(), &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(TempDir::Read(outside / "keep"), "3");

    Error e2;
    EXPECT_EQ(d->ScanDir(&e2), nullptr);
    // rfind with position 0 is a prefix test: the message must begin with "opendir: " followed by
    // the path.
    EXPECT_EQ(Fmt(e2).rfind("opendir: " + dir / "tree" + ": ", 0), 0u) << Fmt(e2);
}
