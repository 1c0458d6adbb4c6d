// The Unicode file classes against real files: UTF-16 written and read
// byte for byte against iconv's output, marks, line endings, untranslatable
// content with its line, and nothing dropped at the end of a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "p4/i18n/charcvt.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/tunable.h"
#include "p4/sys/fileunicode.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using filetest::Fmt;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

std::string Write(int type, const std::string& path, const std::string& data, Error* e,
                  CharSetCvt* cvt = nullptr, size_t step = 1 << 20) {
    auto f = filetest::Make(type, path);
    f->Perms(FPM_RW);
    f->Open(FOM_WRITE, e);
    if (cvt) f->Translator(cvt);
    for (size_t i = 0; i < data.size() && !e->Test(); i += step)
        f->Write(data.data() + i, (int)std::min(step, data.size() - i), e);
    f->Close(e);
    return TempDir::Read(path);
}

std::string Read(int type, const std::string& path, Error* e, CharSetCvt* cvt = nullptr) {
    auto f = filetest::Make(type, path);
    f->Open(FOM_READ, e);
    if (cvt) f->Translator(cvt);
    std::string out;
    char buf[1000];
    int n;
    while (!e->Test() && (n = f->Read(buf, sizeof(buf), e)) > 0) out.append(buf, n);
    f->Close(e);
    return out;
}

// iconv's conversion of `text` (given to printf as its format).
std::string Iconv(const std::string& printfText, const char* to, const char* from = "UTF-8") {
    int status = -1;
    std::string out = Shell("printf '" + printfText + "' | iconv -f " + from + " -t " + to, &status);
    EXPECT_EQ(status, 0);
    return out;
}

TEST(FileIOUTF16, WritesWhatIconvWrites) {
    TempDir dir;
    std::string p = dir / "f";
    Error e;
    // iconv's UTF-16 is little-endian with the mark FF FE on this platform.
    std::string text = "ab\n\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80z\n";
    EXPECT_EQ(Write(FST_UTF16, p, text, &e), Iconv("ab\\n\\303\\251\\344\\270\\200\\360\\237\\230\\200z\\n", "UTF-16"));
    EXPECT_FALSE(e.Test()) << Fmt(e);

    // CR LF files: line endings become UTF-16 units.
    Error e2;
    EXPECT_EQ(Write(FST_UTF16 | FST_L_CRLF, p, "ab\n", &e2),
              std::string("\xff\xfe" "a\0b\0\r\0\n\0", 10));

    // Nothing written: an empty file, no mark.
    Error e3;
    EXPECT_EQ(Write(FST_UTF16, p, "", &e3), "");
    EXPECT_FALSE(e3.Test());
}

TEST(FileIOUTF16, ReadsIconvFilesWithAndWithoutMarks) {
    TempDir dir;
    std::string text = "line one\nline two \\344\\270\\200\\360\\237\\230\\200\n";
    std::string want = "line one\nline two \xe4\xb8\x80\xf0\x9f\x98\x80\n";
    struct {
        const char* to;
    } forms[] = { { "UTF-16" }, { "UTF-16LE" }, { "UTF-16BE" } };
    for (auto& f : forms) {
        std::string raw = Iconv(text, f.to);
        if (std::string(f.to) == "UTF-16BE") raw = std::string("\xfe\xff", 2) + raw;  // marked
        std::string p = dir.Write("f", raw);
        Error e;
        EXPECT_EQ(Read(FST_UTF16, p, &e), want) << f.to;
        EXPECT_FALSE(e.Test()) << Fmt(e);
    }
    // Big-endian without a mark reads as little-endian.
    Error e;
    EXPECT_EQ(Read(FST_UTF16, dir.Write("g", std::string("\0a", 2)), &e), "\xe6\x84\x80");

    // A large file crosses many buffers, surrogate pairs split between them.
    std::string big;
    for (int i = 0; i < 5000; ++i) big += "\xf0\x9f\x98\x80x\n";
    Error e2;
    std::string p = dir / "big";
    Write(FST_UTF16, p, big, &e2, nullptr, 777);
    EXPECT_EQ(Read(FST_UTF16, p, &e2), big);
    EXPECT_FALSE(e2.Test()) << Fmt(e2);
}

TEST(FileIOUTF16, IncompleteCharacterAtTheEndFails) {
    TempDir dir;
    // An odd byte, and a lone high surrogate, at the end of the file.
    for (std::string raw : { std::string("\xff\xfe" "a\0b", 5), std::string("\xff\xfe" "a\0\x3d\xd8", 6) }) {
        Error e;
        Read(FST_UTF16, dir.Write("f", raw), &e);
        EXPECT_TRUE(e.Test());
        EXPECT_NE(Fmt(e).find("Partial character in translation"), std::string::npos) << Fmt(e);
    }
    // Writing text that ends inside a character.
    Error e;
    Write(FST_UTF16, dir / "w", "ok\xe4\xb8", &e);
    EXPECT_TRUE(e.Test());
    EXPECT_NE(Fmt(e).find("Partial character"), std::string::npos);
}

// A pipe that delivers a character in pieces: the reader reads on.
TEST(FileIOUTF16, ShortReadsDoNotEndTheFile) {
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string raw("\xff\xfe" "a\0\x3d\xd8\x00\xde" "b\0", 10);
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        for (char c : raw) {
            if (write(fd, &c, 1) != 1) break;
            usleep(2000);
        }
        close(fd);
    });
    Error e;
    EXPECT_EQ(Read(FST_UTF16, fifo, &e), "a\xf0\x9f\x98\x80" "b");
    EXPECT_FALSE(e.Test()) << Fmt(e);
    writer.join();
}

TEST(FileIOUTF8, MarksAndValidation) {
    TempDir dir;
    Error e;
    EXPECT_EQ(Write(FST_UTF8, dir / "f", "x\n", &e), "\xef\xbb\xbfx\n");
    EXPECT_EQ(Read(FST_UTF8, dir / "f", &e), "x\n");
    EXPECT_EQ(Read(FST_UTF8, dir.Write("g", "no mark"), &e), "no mark");
    EXPECT_FALSE(e.Test()) << Fmt(e);

    Error bad;
    Read(FST_UTF8, dir.Write("h", "\xc3\x28"), &bad);
    EXPECT_TRUE(bad.Test());
    EXPECT_EQ(Fmt(bad), "Translation of file content failed near line 1 file " + dir / "h");

    Error third;
    Read(FST_UTF8, dir.Write("i", "one\ntwo\nth\xffree\n"), &third);
    EXPECT_NE(Fmt(third).find("near line 3"), std::string::npos) << Fmt(third);

    Error cut;
    Read(FST_UTF8, dir.Write("j", "abc\xe4\xb8"), &cut);
    EXPECT_TRUE(cut.Test());

    // The path setters keep the content charset.
    auto f = filetest::Make(FST_UTF8, dir / "k");
    EXPECT_EQ(f->GetContentCharSetPriv(), CharSetApi::UTF_8_BOM);
    auto g = filetest::Make(FST_XUTF16, dir / "k");
    EXPECT_EQ(g->GetContentCharSetPriv(), CharSetApi::UTF_16_BOM);
}

TEST(FileIOUnicode, ConvertsThroughTheCallersConverter) {
    TempDir dir;
    std::string p = dir / "f";
    CharSetCvt* out = CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::WIN_US_ANSI);
    CharSetCvt* in = out->ReverseCvt();
    Error e;
    EXPECT_EQ(Write(FST_UNICODE, p, "caf\xc3\xa9 \xe2\x82\xac\n", &e, out), "caf\xe9 \x80\n");
    EXPECT_EQ(Read(FST_UNICODE, p, &e, in), "caf\xc3\xa9 \xe2\x82\xac\n");
    EXPECT_FALSE(e.Test()) << Fmt(e);

    // A character without a form: the line where it stands.
    Error bad;
    Write(FST_UNICODE, p, "one\ntwo\nthree \xe4\xb8\x80\n", &bad, out);
    EXPECT_EQ(Fmt(bad), "Translation of file content failed near line 3 file " + p);
    Error badRead;
    Read(FST_UNICODE, dir.Write("g", "a\nb\x81\n"), &badRead, in);
    EXPECT_NE(Fmt(badRead).find("near line 2"), std::string::npos);

    // Without a converter: plain buffered text.
    Error plain;
    EXPECT_EQ(Write(FST_UNICODE, p, "\xff raw", &plain), "\xff raw");
    delete out;
    delete in;

    // The shared converter of the client library: a second file starts a
    // fresh stream (mark written again, lines counted from 1).
    CharSetCvt* shared = CharSetCvt::FindCachedCvt(CharSetApi::UTF_8, CharSetApi::UTF_16_BE_BOM);
    for (int i = 0; i < 2; ++i) {
        Error s;
        EXPECT_EQ(Write(FST_UNICODE, p, "a", &s, shared), std::string("\xfe\xff\0a", 4));
    }
}

TEST(FileSys, LowerCasePathFoldsUTF8) {
    auto f = filetest::Make(FST_TEXT, "");
    f->SetCharSetPriv(CharSetApi::UTF_8);
    f->Set("/Dir/\xc3\x80\xce\xa3/FILE.TXT");
    f->LowerCasePath();
    EXPECT_STREQ(f->Name(), "/dir/\xc3\xa0\xcf\x83/file.txt");
    // Not well-formed: ASCII letters only.
    f->Set("/A\xff\xc3\x80");
    f->LowerCasePath();
    EXPECT_STREQ(f->Name(), "/a\xff\xc3\x80");
    // Not a Unicode charset: ASCII letters only.
    f->SetCharSetPriv(CharSetApi::WIN_US_ANSI);
    f->Set("/\xc3\x80X");
    f->LowerCasePath();
    EXPECT_STREQ(f->Name(), "/\xc3\x80x");
}

}  // namespace
