// Flags, the output forms and the driver's error handling.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "diff_util.h"
#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

using difftest::RunDiff;
using testsupport::TempDir;

namespace {

// Checks DiffFlags parsing and the Diff driver. Output forms go through RunDiff, which writes both
// texts to files and returns what Diff wrote. The error and output tests drive Diff directly in
// the order SetInput, SetOutput, a diff call, CloseOutput, and CloseOutput reports into an Error.
// Make wraps a path in a binary FileSys, and Fmt turns an Error into its text for comparison. A
// test that changes a tunable or standard output restores it before it ends.
std::unique_ptr<FileSys> Make(const std::string& path) {
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(path.c_str());
    return f;
}

std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

}  // namespace

// Letter order matters: "hl" gives DashL units but "lh" gives Word. A number can stand before or
// after the form letter ("12c", "u5"), and an oversized count is held at INT_MAX/4.
TEST(DiffFlags, Init) {
    struct Case {
        const char* text;
        DiffFlags::Type type;
        DiffFlags::Sequence seq;
        DiffFlags::Grid grid;
        int count;
    } cases[] = {
        {"", DiffFlags::Normal, DiffFlags::Line, DiffFlags::Optimal, -1},
        {"u5", DiffFlags::Unified, DiffFlags::Line, DiffFlags::Optimal, 5},
        {"hl", DiffFlags::HTML, DiffFlags::DashL, DiffFlags::Optimal, -1},
        {"lh", DiffFlags::HTML, DiffFlags::Word, DiffFlags::Optimal, -1},
        {"12c", DiffFlags::Context, DiffFlags::Line, DiffFlags::Optimal, 12},
        {"vT", DiffFlags::HTML, DiffFlags::WClass, DiffFlags::TwoWay, -1},
        {"nbGx", DiffFlags::Rcs, DiffFlags::DashB, DiffFlags::Guarded, -1},
        {"sw0", DiffFlags::Summary, DiffFlags::DashW, DiffFlags::Optimal, 0},
        {"U99999999999999", DiffFlags::Unified, DiffFlags::Line, DiffFlags::Optimal, INT_MAX / 4},
    };
    for (const Case& c : cases) {
        DiffFlags f(c.text);
        EXPECT_EQ(f.type, c.type) << c.text;
        EXPECT_EQ(f.sequence, c.seq) << c.text;
        EXPECT_EQ(f.grid, c.grid) << c.text;
        EXPECT_EQ(f.contextCount, c.count) << c.text;
    }
    // Init from a null pointer leaves type and count at 0, unlike the empty string, whose count is
    // -1.
    DiffFlags none;
    none.Init((const StrPtr*)nullptr);
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.contextCount, 0);
}

TEST(Diff, OutputForms) {
    TempDir dir;
    struct Case {
        const char* flags;
        std::string a, b, out;
    } cases[] = {
        {"", "a\nold\nc\n", "a\nnew1\nnew2\nc\n", "2c2,3\n< old\n---\n> new1\n> new2\n"},
        {"", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\n6\n", "4,5d3\n< 4\n< 5\n"},
        {"", "1\n2\n3\n", "1\n2\n3\n4\n5\n6\n", "3a4,6\n> 4\n> 5\n> 6\n"},
        {"n", "1\n2\n3\n4\n", "1\nx\ny\n4\n", "d2 2\na3 2\nx\ny\n"},
        {"s", "a\nb\n", "a\nb\n", "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n"},
        {"s", "a\nb\nc\nd\n", "x\na\nc\nD\nE\n",
         "add 1 chunks 1 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 1 / 2 lines\n"},
        // Context 0, and the default of 3 for -1.
        {"u0", "1\n2\n3\n4\n", "1\n2\nX\n4\n", "@@ -3,1 +3,1 @@\n-3\n+X\n"},
        {"u", "1\n2\n3\n4\n5\n", "1\n2\nX\n4\n5\n", "@@ -1,5 +1,5 @@\n 1\n 2\n-3\n+X\n 4\n 5\n"},
        {"c1", "1\n2\n3\n4\n", "1\n2\n4\n",
         "***************\n*** 2,4 ****\n  2\n- 3\n  4\n--- 2,3 ----\n"},
        // An empty range names the unit after which the change applies.
        {"u0", "1\n2\n3\n", "1\n2\n3\nx\ny\n", "@@ -3,0 +4,2 @@\n+x\n+y\n"},
        {"u0", "1\n2\n3\n", "1\n3\n", "@@ -2,1 +1,0 @@\n-2\n"},
        {"u", "", "x\ny\n", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
        // A last line without a newline never runs into the next line.
        {"", "a\nb", "a\nc", "2c2\n< b\n\\ No newline at end of file\n---\n> c\n\\ No newline at end of file\n"},
        {"c", "a\nb", "a\nb\n",
         "***************\n*** 1,2 ****\n  a\n! b\n\\ No newline at end of file\n--- 1,2 ----\n  a\n! b\n"},
        {"u", "a\nb", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n"},
        {"n", "a\n", "a\nb", "a1 1\nb"},
        // HTML: every common run, the last one too.
        {"h", "the red cat sat", "the big cat sat",
         "the <font color=red>red </font><font color=blue>big </font>cat sat"},
        {"h", "same text", "same text", "same text"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(RunDiff(dir, c.a, c.b, c.flags, &err), c.out) << c.flags << " " << c.a << "|" << c.b;
        EXPECT_EQ(err, "");
    }
}

TEST(Diff, HunksJoinAcrossAtMostTwiceTheContext) {
    TempDir dir;
    std::string a, b6, b7;
    for (int i = 1; i <= 20; ++i) a += std::to_string(i) + "\n";
    b6 = b7 = a;
    b6.replace(b6.find("4\n"), 2, "x\n");
    b6.replace(b6.find("11\n"), 3, "y\n");
    b7.replace(b7.find("4\n"), 2, "x\n");
    b7.replace(b7.find("12\n"), 3, "y\n");
    std::string one = RunDiff(dir, a, b6, "u"), two = RunDiff(dir, a, b7, "u");
    EXPECT_EQ(one.substr(0, one.find('\n')), "@@ -1,14 +1,14 @@");
    EXPECT_EQ(two.substr(0, two.find('\n')), "@@ -1,7 +1,7 @@");
    EXPECT_NE(two.find("@@ -9,7 +9,7 @@"), std::string::npos);
}

// The whole first file as deleted, for a second file that cannot be read:
// written, and the reading failure stays in the error.
TEST(Diff, UnifiedDeleteFileKeepsTheFailure) {
    TempDir dir;
    // A 10000-byte line and a last line without a newline must both come out whole.
    std::string longLine(10000, 'q');
    auto fx = Make(dir.Write("old", "one\n" + longLine + "\nlast"));
    auto fy = Make(dir / "missing");
    DiffFlags f("u");
    Error e;
    Diff d;
    d.SetInput(fx.get(), fy.get(), f, &e);
    ASSERT_TRUE(e.Test());
    // Keeps the error text from the failed read, to compare after the delete-file output.
    std::string before = Fmt(e);

    std::string out = dir / "out";
    Error oe;
    d.SetOutput(out.c_str(), &oe);
    Error re;
    // DiffUnifiedDeleteFile is given fx already opened for reading by the test, which closes it
    // afterwards.
    fx->Open(FOM_READ, &re);
    d.DiffUnifiedDeleteFile(fx.get(), &e);
    fx->Close(&re);
    d.CloseOutput(&oe);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Fmt(e), before);
    EXPECT_FALSE(oe.Test());
    // Three old lines against none give "-1,3 +0,0", with each line prefixed by "-".
    EXPECT_EQ(TempDir::Read(out),
              "@@ -1,3 +0,0 @@\n-one\n-" + longLine + "\n-last\n\\ No newline at end of file\n");
}

TEST(Diff, FailedWritesAreErrors) {
    TempDir dir;
    auto fx = Make(dir.Write("old", "a\n"));
    // The output of over 100000 bytes is far larger than a stdio buffer.
    auto fy = Make(dir.Write("new", std::string(100000, 'b') + "\n"));
    DiffFlags f("u");

    // To a file this diff opened, and to a stream its caller gave.
    for (int given = 0; given < 2; ++given) {
        Error e;
        Diff d;
        d.SetInput(fx.get(), fy.get(), f, &e);
        ASSERT_FALSE(e.Test());
        FILE* full = nullptr;
        if (given) {
            // On Linux every write to /dev/full fails, so either way the failure must come back
            // through CloseOutput into e.
            full = fopen("/dev/full", "wb");
            d.SetOutput(full);
        } else {
            d.SetOutput("/dev/full", &e);
        }
        d.DiffWithFlags(f);
        d.CloseOutput(&e);
        EXPECT_TRUE(e.Test()) << given;
        EXPECT_NE(Fmt(e).find("write: diff"), std::string::npos) << Fmt(e);
        // The test closes the stream it opened.
        if (full) fclose(full);
    }

    Error e;
    Diff d;
    // A path in a missing directory fails at SetOutput, and the error names that path.
    d.SetOutput((dir / "no/such/dir/out").c_str(), &e);
    EXPECT_NE(Fmt(e).find("write: " + dir / "no/such/dir/out"), std::string::npos) << Fmt(e);
}

// Standard output belongs to the host: a diff without a named output
// writes nothing anywhere.
TEST(Diff, NothingGoesToStandardOutputUnasked) {
    TempDir dir;
    auto fx = Make(dir.Write("old", "a\n"));
    auto fy = Make(dir.Write("new", "b\n"));
    std::string cap = dir / "stdout";
    // Flushes first so earlier buffered output does not land in the capture file, then points
    // descriptor 1 at the file and keeps a copy to restore later.
    fflush(stdout);
    int saved = dup(1);
    int fd = open(cap.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    // Descriptor 1 now refers to the file, so the extra descriptor is closed.
    close(fd);
    for (const char* fl : {"", "c", "u", "n", "h", "s"}) {
        DiffFlags f(fl);
        Error e;
        Diff d;
        d.SetInput(fx.get(), fy.get(), f, &e);
        d.DiffWithFlags(f);
        d.CloseOutput(&e);
        EXPECT_FALSE(e.Test());
    }
    // Flushes again before restoring, so anything the diffs buffered reaches the file and is
    // counted.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(TempDir::Read(cap), "");
}

// Files read through their class (compressed, or text translated from CR
// LF while not mapped) give the same diff as their plain content: the
// engine seeks back to units by their offsets in the decoded bytes.
TEST(Diff, CompressedAndTranslatedInputs) {
    TempDir dir;
    std::string a, b;
    for (int i = 0; i < 3000; ++i) {
        a += "line " + std::to_string(i) + "\n";
        b += (i % 500 == 7 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    std::string want = RunDiff(dir, a, b, "u");
    ASSERT_NE(want, "");

    auto crlf = [](std::string s) {
        // Inserts "\r" before each newline; p += 2 steps past the inserted "\r" and the "\n" after
        // it.
        for (size_t p = 0; (p = s.find('\n', p)) != std::string::npos; p += 2) s.insert(p, "\r");
        return s;
    };
    dir.Write("pa", a);
    dir.Write("pb", b);
    // The gzip tool compresses the plain files for the FST_GZIP case.
    testsupport::Shell("gzip -c " + dir / "pa" + " > " + dir / "za; gzip -c " + dir / "pb" + " > " +
                       dir / "zb");
    dir.Write("ca", crlf(a));
    dir.Write("cb", crlf(b));

    // Set for the loop and unset after it, so later tests read files as before.
    p4tunable.Set("filesys.maxmap=0");
    struct Input {
        int type;
        const char *x, *y;
    } inputs[] = {{FST_GZIP, "za", "zb"}, {FST_TEXT | FST_L_CRLF, "ca", "cb"}};
    for (const Input& in : inputs) {
        std::unique_ptr<FileSys> fx(FileSys::Create((FileSysType)in.type));
        std::unique_ptr<FileSys> fy(FileSys::Create((FileSysType)in.type));
        fx->Set((dir / in.x).c_str());
        fy->Set((dir / in.y).c_str());
        DiffFlags f("u");
        Error e;
        std::string out = dir / "out";
        {
            Diff d;
            d.SetInput(fx.get(), fy.get(), f, &e);
            d.SetOutput(out.c_str(), &e);
            d.DiffWithFlags(f);
            d.CloseOutput(&e);
        }
        EXPECT_FALSE(e.Test()) << Fmt(e);
        EXPECT_EQ(TempDir::Read(out), want) << in.x;
    }
    p4tunable.Unset("filesys.maxmap");
}
