// File type detection over a corpus of real files, with `file
// --mime-encoding` as a rough second opinion on the regular ones.

#include <errno.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "p4/i18n/charcvt.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/fileio.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

typedef CharSetApi CS;

int Check(const std::string& path, int charset, int scan = -1, int* charsetAfter = nullptr,
          Error* e = nullptr) {
    auto f = filetest::Make(FST_BINARY, path);
    f->SetContentCharSetPriv(charset);
    int t = f->CheckType(scan, e);
    if (charsetAfter) *charsetAfter = f->GetContentCharSetPriv();
    return t;
}

std::string Utf16le(const std::string& ascii) {
    std::string s;
    for (char c : ascii) s += std::string(1, c) + '\0';
    return s;
}

TEST(CheckType, Corpus) {
    TempDir dir;
    std::string words;
    for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
    struct {
        const char* name;
        std::string data;
        int charset;
        int want;
        const char* file;  // file's --mime-encoding, or null for no opinion
    } cases[] = {
        { "ascii", "plain text\n", CS::NOCONV, FST_TEXT, "us-ascii" },
        { "gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), CS::NOCONV, FST_CBINARY, "binary" },
        { "zip", std::string("PK\x03\x04\x14\x00\x00\x00", 8), CS::NOCONV, FST_CBINARY, "binary" },
        { "gif", "GIF89a\x01\x00\x01\x00\x80\x00", CS::NOCONV, FST_CBINARY, nullptr },
        { "jpeg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11), CS::NOCONV, FST_CBINARY, "binary" },
        { "four", std::string("\x00\x01\x02\x03", 4), CS::NOCONV, FST_BINARY, "binary" },
        { "pdf", "%PDF-1.4\nplain looking text\n", CS::NOCONV, FST_BINARY, nullptr },
        { "binary", std::string("ab\x00\x01\x02\x03zz", 8), CS::NOCONV, FST_BINARY, "binary" },
        { "utf16", std::string("\xff\xfe" "a\0 \0b\0", 8), CS::WIN_US_ANSI, FST_UTF16, "utf-16le" },
        { "utf16be", std::string("\xfe\xff\0a\0 \0b", 8), CS::NOCONV, FST_UTF16, "utf-16be" },
        { "utf8bom", "\xef\xbb\xbf" "caf\xc3\xa9\n", CS::NOCONV, FST_UTF8, "utf-8" },
        { "utf8bom2", "\xef\xbb\xbf" "caf\xc3\xa9\n", CS::UTF_8, FST_UTF8, "utf-8" },
        { "utf8", "caf\xc3\xa9 na\xc3\xafve\n", CS::UTF_8, FST_UTF8, "utf-8" },
        { "utf8none", "caf\xc3\xa9 na\xc3\xafve\n", CS::NOCONV, FST_TEXT, "utf-8" },
        { "latin1", "caf\xe9 na\xefve\n", CS::WIN_US_ANSI, FST_UNICODE, "iso-8859-1" },
        // The only accented letter at the very end of a file read whole is
        // no incomplete UTF-8 character: the file is not UTF-8.
        { "latin1end", "cafe au lait, fiance\xe9", CS::WIN_US_ANSI, FST_UNICODE, "iso-8859-1" },
        { "utf32", std::string("\xff\xfe\0\0a\0\0\0", 8), CS::UTF_32_LE, FST_UNICODE, nullptr },
        { "utf16nomark", Utf16le(words), CS::UTF_16_LE, FST_UNICODE, nullptr },
        { "utf16nospace", Utf16le(std::string(80, 'x')), CS::UTF_16_LE, FST_BINARY, nullptr },
        { "control", "text\x01more", CS::UTF_8, FST_BINARY, nullptr },
        { "eucjp", "\xa4\xa2\xa4\xa4 text", CS::EUCJP, FST_UNICODE, nullptr },
        { "badeucjp", "\xa4\xa2\x8e\x41 text", CS::EUCJP, FST_TEXT, nullptr },
    };
    for (auto& c : cases) {
        std::string p = dir.Write(c.name, c.data);
        int after = -1;
        EXPECT_EQ(Check(p, c.charset, -1, &after), c.want) << c.name;
        if (c.want == FST_UTF16) {
            EXPECT_EQ(after, CS::UTF_16) << c.name;
        }
        if (c.file) {
            std::string got = Shell("file -b --mime-encoding '" + p + "'");
            EXPECT_EQ(got, std::string(c.file) + "\n") << c.name;
        }
    }

    // The executable bit.
    std::string x = dir.Write("script", "#!/bin/sh\necho hi\n");
    chmod(x.c_str(), 0755);
    EXPECT_EQ(Check(x, CS::NOCONV), FST_XTEXT);
    std::string xz = dir.Write("xgzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
    chmod(xz.c_str(), 0755);
    EXPECT_EQ(Check(xz, CS::NOCONV), FST_XBINARY);

    // Detecting Unicode can be switched off.
    p4tunable.Set("filesys.detectunicode=0");
    EXPECT_EQ(Check(dir / "latin1", CS::WIN_US_ANSI), FST_TEXT);
    p4tunable.Unset("filesys.detectunicode");
}

TEST(CheckType, SpecialFiles) {
    TempDir dir;
    EXPECT_EQ(Check(dir.Write("empty", ""), CS::NOCONV), FST_EMPTY);
    EXPECT_EQ(Check(dir / "missing", CS::NOCONV), FST_MISSING);
    EXPECT_EQ(Check(dir.Path(), CS::NOCONV), FST_DIRECTORY);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_EQ(Check(dir / "dangling", CS::NOCONV), FST_SYMLINK);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Check(dir / "fifo", CS::NOCONV), FST_SPECIAL);
}

// A file whose reads fail.
class FailingRead : public FileIOBinary {
  public:
    int Read(char* buf, int len, Error* e) override {
        errno = EIO;
        e->Sys("read", path);
        return -1;
    }
};

// A file that cannot be read is no empty content: the caller learns why.
TEST(CheckType, UnreadableFileIsReported) {
    TempDir dir;
    std::string p = dir.Write("data", "some content");
    FailingRead f;
    f.Set(p.c_str());
    Error e;
    EXPECT_EQ(f.CheckType(-1, &e), FST_CANTTELL);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(filetest::Fmt(e).find("read"), std::string::npos);
    // Without an error object the answer is the same.
    EXPECT_EQ(f.CheckType(), FST_CANTTELL);

    if (geteuid() != 0) {  // root opens anything
        chmod(p.c_str(), 0);
        Error e2;
        EXPECT_EQ(Check(p, CS::NOCONV, -1, nullptr, &e2), FST_CANTTELL);
        EXPECT_TRUE(e2.Test());
    }
}

// An incomplete UTF-8 character where the scan stopped counts as
// well-formed only because the file goes on.
TEST(CheckType, CutScanAcceptsAnIncompleteLastCharacter) {
    TempDir dir;
    std::string p = dir.Write("f", "abc\xe4\xb8\x80 more text after the cut");
    EXPECT_EQ(Check(p, CS::UTF_8, 5), FST_UTF8);   // cut inside U+4E00
    std::string q = dir.Write("g", "abc\xe4\xb8");  // the file ends there
    EXPECT_EQ(Check(q, CS::UTF_8), FST_TEXT);
}

// A charset number from outside (the server's "charset") that names no
// charset is checked as a number: no conversion is tried, nothing is read
// as a CharSet, and the answer is what content without a converter gets.
// The path charset of a file object is taken the same way.
TEST(CheckType, CharsetNumbersOutsideTheKnownOnesConvertNothing) {
    TempDir dir;
    std::string latin1 = dir.Write("latin1", "caf\xe9 na\xefve\n");
    std::string utf8 = dir.Write("utf8", "caf\xc3\xa9\n");
    for (int cs : {-70, -2, -1, (int)CharSetApi::CharSetCount(), 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(cs);
        EXPECT_EQ(Check(latin1, cs), FST_TEXT);
        EXPECT_EQ(Check(utf8, cs), FST_TEXT);

        auto f = filetest::Make(FST_BINARY, "A/\xc3\x89T\xc3\x89");
        f->SetCharSetPriv(cs);
        f->LowerCasePath();
        EXPECT_STREQ(f->Name(), "a/\xc3\x89t\xc3\x89");  // ASCII letters only
    }
}

// The scan size bounds what is read, at any size up to 2^31-1, also past
// the first block of the buffer: a control byte just beyond the scan
// does not count, one within it does, and the byte after the scan still
// tells a cut file from one read whole.
TEST(CheckType, ScanSizeBoundsTheReadAtAnySize) {
    TempDir dir;
    std::string tail(200000, 'b');
    std::string p = dir.Write("long", std::string(150000, 'a') + '\x01' + tail);
    EXPECT_EQ(Check(p, CS::NOCONV, 150000), FST_TEXT);
    EXPECT_EQ(Check(p, CS::NOCONV, 150001), FST_BINARY);
    EXPECT_EQ(Check(p, CS::NOCONV, 2147483646), FST_BINARY);
    EXPECT_EQ(Check(p, CS::NOCONV, INT_MAX), FST_BINARY);

    // A cut character is accepted only where the scan stopped.
    std::string cut = std::string(131072, 'x') + "\xe4\xb8\x80";
    std::string q = dir.Write("cut", cut + " more");
    EXPECT_EQ(Check(q, CS::UTF_8, 131073), FST_UTF8);
    std::string r = dir.Write("ends", cut.substr(0, cut.size() - 1));
    EXPECT_EQ(Check(r, CS::UTF_8, INT_MAX), FST_TEXT);

    std::string small = dir.Write("small", "hello\n");
    for (int scan : {1, 6, 7, 65536, 65537, 2147483646, INT_MAX}) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(Check(small, CS::NOCONV, scan), FST_TEXT);
    }
}

}  // namespace
