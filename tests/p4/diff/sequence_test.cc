// Unit readers, hashes, the tolerant comparisons and the unit table.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "diff_util.h"
#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;
using Units = std::vector<std::string>;

namespace {

// Creates a FileSys of the given type and gives it the path; the unique_ptr owns the object from
// FileSys::Create.
std::unique_ptr<FileSys> Make(int type, const std::string& path) {
    std::unique_ptr<FileSys> f(FileSys::Create((FileSysType)type));
    f->Set(path.c_str());
    return f;
}

// Two sequences over two texts, kept open for hashes and comparisons.
struct Pair {
    // Members are built in declaration order: fl, e, fa, fb, then A and B. The sequences are
    // therefore made only after their flags, error and files exist. Both texts go to the fixed
    // names pa and pb, so each new Pair overwrites the previous one's files.
    Pair(const TempDir& dir, const std::string& a, const std::string& b, const char* flags)
        : fl(flags), fa(Make(FST_BINARY, dir.Write("pa", a))), fb(Make(FST_BINARY, dir.Write("pb", b))),
          A(fa.get(), fl, &e), B(fb.get(), fl, &e) {}
    // Compares the hashes of the first unit of each text.
    bool SameHash() { return A.Hash(0) == B.Hash(0); }
    // Compares unit 0 of A with unit 0 of B; a nonzero result counts as equal.
    bool Equal() { return A.Equal(0, &B, 0) != 0; }

    DiffFlags fl;
    Error e;
    std::unique_ptr<FileSys> fa, fb;
    Sequence A, B;
};

}  // namespace

TEST(Sequence, ReadersCutUnits) {
    TempDir dir;
    // Each row gives a reader's flags, an input and the units it must yield, each unit keeping its
    // terminator. The plain reader cuts only at '\n'. "l" also cuts at a lone '\r'. "b" and "w" do
    // not. "h" ends a unit after each blank. "v" separates words, punctuation runs, blank runs and
    // line ends.
    struct Case {
        const char* flags;
        std::string text;
        Units units;
    } cases[] = {
        {"", "", {}},
        {"", "a\nb", {"a\n", "b"}},
        {"", "a\r\n\nb\n", {"a\r\n", "\n", "b\n"}},
        {"l", "a\r\nb\rc\n", {"a\r\n", "b\r", "c\n"}},
        {"l", "a\r", {"a\r"}},
        {"b", "x  \r\ny\n", {"x  \r\n", "y\n"}},
        {"w", "x\ry", {"x\r", "y"}},
        {"h", "x y\n", {"x ", "y\n"}},
        {"h", "a  b", {"a ", " ", "b"}},
        {"v", "foo(bar)\r\n", {"foo", "(", "bar", ")", "\r\n"}},
        {"v", "a\n\n\r\r\nb  \t\xc3\xa9x!?", {"a", "\n", "\n", "\r\r\n", "b", "  \t", "\xc3\xa9x", "!?"}},
        {"v", "\r\rz", {"\r\r", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(difftest::Units(dir, c.text, c.flags), c.units) << c.flags << " " << c.text;
}

TEST(Sequence, HashesAndTolerantComparisons) {
    TempDir dir;
    {
        // Only A's hash is checked here; the "x" on the other side is just a second file.
        Pair p(dir, "ab\n", "x", "");
        HashVal h = 0;
        // Worked value: a hash over every byte, terminator included, with multiplier 293.
        // ((97·293)+98)·293+10 = 8356077.
        for (unsigned char c : std::string("ab\n")) h = h * 293 + c;
        EXPECT_EQ(p.A.Hash(0), h);
    }
    // equal is checked only where the hashes agree, matching how Equal serves to confirm a hash
    // match. The rows show "l" letting "a" hash like "a\r\n" yet compare unequal. "b" keeps a
    // leading blank and the presence of a blank run. "w" drops every blank.
    struct Case {
        const char* flags;
        std::string a, b;
        bool sameHash, equal;
    } cases[] = {
        {"", "a\n", "a\r\n", false, false},
        {"l", "a\r\n", "a\n", true, true},
        {"l", "a\r", "a\n", true, true},
        {"l", "a", "a\n", true, true},
        {"l", "a", "a\r", true, true},
        {"l", "a", "a\r\n", true, false},
        {"l", "ab\n", "a\n", false, false},
        {"b", "a  b\n", "a\tb  \n", true, true},
        {"b", "a b\n", "ab\n", false, false},
        {"b", " a\n", "a\n", false, false},
        {"b", "a \t\r\n", "a", true, true},
        {"w", "a b\n", "ab\r\n", true, true},
        {"w", " a\tb \n", "ab", true, true},
        {"w", "a b\n", "a c\n", false, false},
    };
    for (const Case& c : cases) {
        Pair p(dir, c.a, c.b, c.flags);
        // Stops at once if either file failed to open, since the later checks would then be
        // meaningless.
        ASSERT_FALSE(p.e.Test());
        SCOPED_TRACE(std::string(c.flags) + " '" + c.a + "' '" + c.b + "'");
        EXPECT_EQ(p.SameHash(), c.sameHash);
        if (c.sameHash) {
            EXPECT_EQ(p.Equal(), c.equal);
        }
    }
}

TEST(Sequence, CopyAndDump) {
    TempDir dir;
    auto f = Make(FST_BINARY, dir.Write("f", "one\r\ntwo\r\nthree"));
    DiffFlags fl("");
    Error e;
    Sequence s(f.get(), fl, &e);
    // Three units: two ending in CR LF and a last one with no terminator.
    ASSERT_EQ(s.Lines(), 3);

    // CopyLines stops at the end of the range and then moves l.
    char buf[64];
    LineNo l = 0;
    s.SeekLine(0);
    // A 4-byte buffer holds "one\n", the first line with its CR LF turned into '\n'. l stays 0
    // because the range 0–2 is not finished yet.
    int n = s.CopyLines(l, 2, buf, 4, LineTypeCrLf);
    EXPECT_EQ(std::string(buf, n), "one\n");
    EXPECT_EQ(l, 0);
    // The next call resumes where the reader stopped and copies "two\n". Reaching the end of the
    // range moves l to 2.
    n = s.CopyLines(l, 2, buf, sizeof(buf), LineTypeCrLf);
    EXPECT_EQ(std::string(buf, n), "two\n");
    EXPECT_EQ(l, 2);
    // With the range used up, a further call copies nothing.
    EXPECT_EQ(s.CopyLines(l, 2, buf, sizeof(buf), LineTypeCrLf), 0);

    std::string path = dir / "dump";
    FILE* out = fopen(path.c_str(), "wb");
    s.SeekLine(0);
    // Dump returns true here because the range ends with a line end. The next call returns false
    // because its last line has none. The raw line type keeps the CR LF bytes, so the dump matches
    // the file exactly.
    EXPECT_TRUE(s.Dump(out, 0, 2, LineTypeRaw));
    EXPECT_FALSE(s.Dump(out, 2, 3, LineTypeRaw));  // no newline at the end
    fclose(out);
    EXPECT_EQ(TempDir::Read(path), "one\r\ntwo\r\nthree");
}

// The first table size comes from the size on disk; a compressed file
// (or a pipe, or a file that grows while it is read) delivers far more
// units than that size suggests, and the table must keep up.
TEST(Sequence, TableOutgrowsTheSizeOnDisk) {
    TempDir dir;
    std::string text;
    // 200000 lines in which every index divisible by 7 is "yy\n" (3 bytes) and the rest are "x\n"
    // (2 bytes). So Length(7) is 3 and Length(8) is 2.
    for (int i = 0; i < 200000; ++i) text += (i % 7 ? "x\n" : "yy\n");
    dir.Write("plain", text);
    // The gzip copy is much smaller on disk than the text it delivers through the FST_GZIP reader.
    Shell("gzip -c " + dir / "plain" + " > " + dir / "packed");

    DiffFlags fl("");
    for (int type : {FST_GZIP, FST_BINARY}) {
        auto f = Make(type, dir / (type == FST_GZIP ? "packed" : "plain"));
        Error e;
        Sequence s(f.get(), fl, &e);
        ASSERT_FALSE(e.Test());
        ASSERT_EQ(s.Lines(), 200000);
        // The last unit's offset plus its length must reach the total byte count, so the offsets
        // stay right after the table grows.
        EXPECT_EQ(s.Off(199999) + s.Length(199999), (offL_t)text.size());
        EXPECT_EQ(s.Length(7), 3);
        EXPECT_EQ(s.Length(8), 2);
    }

    // A pipe reports size 0.
    std::string fifo = dir / "fifo";
    // The child writes the whole text into the fifo and exits 0 only if the full write succeeded.
    // _exit skips the parent's atexit handlers inside the child.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size() ? 0 : 1);
    }
    auto f = Make(FST_BINARY, fifo);
    Error e;
    {
        // The Sequence is destroyed at the end of this block, before the parent waits for the
        // writer.
        Sequence s(f.get(), fl, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(s.Lines(), 200000);
    }
    int status = -1;
    EXPECT_TRUE(testsupport::WaitChild(pid, 60000, &status));
    // A status of 0 shows the writer got all its bytes through.
    EXPECT_EQ(status, 0);
}

TEST(Sequence, OpenErrorIsReported) {
    TempDir dir;
    auto f = Make(FST_BINARY, dir / "missing");
    DiffFlags fl("");
    Error e;
    // Opening a missing file must leave its failure in e during construction.
    Sequence s(f.get(), fl, &e);
    EXPECT_TRUE(e.Test());
}
