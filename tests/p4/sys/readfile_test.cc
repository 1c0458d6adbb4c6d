// The diff engine's reader, mapped and buffered.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"
#include "p4/sys/readfile.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Make;

namespace {

// Reads one byte at a time until Eof, so every refill or boundary the reader crosses is exercised.
std::string Drain(ReadFile& r) {
    std::string out;
    while (!r.Eof()) out += (char)r.Get();
    return out;
}

}  // namespace

TEST(ReadFile, MappedAndBufferedReadTheSame) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 5000; ++i) data += "row " + std::to_string(i) + "\n";
    dir.Write("f", data);

    // A large maxmap lets the reader map the file, 0 forces buffered reads; both must give
    // identical answers. The tunable is global, hence the Unset after the loop.
    for (const char* maxmap : {"filesys.maxmap=1073741824", "filesys.maxmap=0"}) {
        p4tunable.Set(maxmap);
        auto f = Make(FST_BINARY, dir / "f");
        ReadFile r;
        Error e;
        r.Open(f.get(), &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(r.Size(), (long long)data.size());

        // Memchr to the end of the first line, with n = -1 meaning the rest.
        EXPECT_EQ(r.Memchr('\n', -1), 5);
        EXPECT_EQ(r.Tell(), 5);
        EXPECT_EQ(r.Memchr('#', -1), (long long)data.size() - 5);
        EXPECT_TRUE(r.Eof());

        r.Seek(0);
        char buf[64];
        // Memccpy copies through the stop byte, so 6 bytes including the newline.
        EXPECT_EQ(r.Memccpy(buf, '\n', 64), 6);
        EXPECT_EQ(std::string(buf, 6), "row 0\n");
        r.Seek(data.size() - 10);
        // Only 10 bytes remain, so Memcpy returns 10 though 64 were asked.
        EXPECT_EQ(r.Memcpy(buf, 64), 10);
        EXPECT_EQ(std::string(buf, 10), data.substr(data.size() - 10));
        // An offset past 12 KB and off any 4096 boundary, read to the end.
        r.Seek(4096 * 3 + 7);
        EXPECT_EQ(Drain(r), data.substr(4096 * 3 + 7));
        r.Close();
    }
    p4tunable.Unset("filesys.maxmap");
}

TEST(ReadFile, EmptyFileAndMemcmp) {
    TempDir dir;
    dir.Write("empty", "");
    dir.Write("a", "abcdef");
    dir.Write("b", "abcxef");
    auto fe = Make(FST_BINARY, dir / "empty");
    ReadFile r;
    Error e;
    r.Open(fe.get(), &e);
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(r.Size(), 0);
    r.Close();

    auto fa = Make(FST_BINARY, dir / "a");
    auto fb = Make(FST_BINARY, dir / "b");
    ReadFile a, b;
    a.Open(fa.get(), &e);
    b.Open(fb.get(), &e);
    // On equal chunks Memcmp advances both readers by n; "def" against "xef" then gives -1 or 1 by
    // direction, and neither reader moves.
    EXPECT_EQ(a.Memcmp(&b, 3), 0);
    EXPECT_EQ(a.Tell(), 3);
    EXPECT_EQ(a.Memcmp(&b, 3), -1);
    EXPECT_EQ(b.Memcmp(&a, 3), 1);
    // Neither moved past the differing chunk.
    EXPECT_EQ(a.Tell(), 3);
    EXPECT_EQ(b.Tell(), 3);

    Error e2;
    ReadFile m;
    auto missing = Make(FST_BINARY, dir / "missing");
    // A failed Open sets the error but leaves the reader at Eof, so loops like Drain end at once.
    m.Open(missing.get(), &e2);
    EXPECT_TRUE(e2.Test());
    EXPECT_TRUE(m.Eof());
}

TEST(ReadFile, TextcpyTranslatesLineEndings) {
    TempDir dir;
    dir.Write("f", "a\r\nb\rc\r\n");
    struct Case {
        LineType lt;
        std::string want;
    } cases[] = {
        {LineTypeRaw, "a\r\nb\rc\r\n"},
        {LineTypeCr, "a\n\nb\nc\n\n"},
        {LineTypeCrLf, "a\nb\rc\n"},
        {LineTypeLfcrlf, "a\nb\rc\n"},
    };
    for (const Case& c : cases) {
        auto f = Make(FST_BINARY, dir / "f");
        ReadFile r;
        Error e;
        r.Open(f.get(), &e);
        char buf[64];
        // The 8 is the whole input length. Cr turns each "\r" into "\n", so "\r\n" yields two
        // newlines; CrLf and Lfcrlf turn only "\r\n" pairs into "\n" and keep a lone "\r".
        long long n = r.Textcpy(buf, sizeof(buf), 8, c.lt);
        EXPECT_EQ(std::string(buf, n), c.want) << c.lt;
    }
}

// A compressed file is read as its content, never as the gzip bytes on
// disk, and to its very end though that is past the size on disk.
TEST(ReadFile, CompressedFileReadsAsItsContent) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "same line again\n";
    dir.Write("plain", data);
    Shell("gzip -c " + dir / "plain" + " > " + dir / "f.gz");

    // The gzip type makes the reader inflate, and Size reports the inflated length.
    auto f = Make(FST_GZIPTEXT, dir / "f.gz");
    ReadFile r;
    Error e;
    r.Open(f.get(), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(Drain(r), data);
    EXPECT_EQ(r.Size(), (long long)data.size());
}
