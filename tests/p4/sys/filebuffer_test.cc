// Buffered text files and compressed files against real files: line
// endings compared byte for byte with fixtures made by printf and cmp,
// gzip files checked with gzip -t and zcat and read from files gzip made.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filebuffer.h"
#include "p4/sys/filecompress.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using testsupport::Shell;
using testsupport::TempDir;
using filetest::Fmt;

namespace {

// Every test file is made read-write, so a loop that rewrites the same path can open it again; a
// bufsize of 0 leaves the class's own buffer size in place.
std::unique_ptr<FileSys> Make(int type, const std::string& path, int bufsize = 0) {
    std::unique_ptr<FileSys> f = filetest::Make(type, path);
    f->Perms(FPM_RW);
    if (bufsize) f->SetBufferSize(bufsize);
    return f;
}

// Writes `data` in pieces of `step` bytes.
void WriteAll(int type, const std::string& path, const std::string& data, Error* e,
              int bufsize = 0, size_t step = 1 << 20) {
    auto f = Make(type, path, bufsize);
    f->Open(FOM_WRITE, e);
    // The loop stops at the first error, and the last piece may be short: 5 bytes with step 2 go
    // out as 2, 2 and 1.
    for (size_t i = 0; i < data.size() && !e->Test(); i += step)
        f->Write(data.data() + i, (int)std::min(step, data.size() - i), e);
    // Close runs even after a failed write, and its errors land in the same e, so a caller sees
    // failures from flushing at close.
    f->Close(e);
}

// Reads everything in pieces of `step` bytes; stops at an error.
std::string ReadAll(int type, const std::string& path, Error* e, int bufsize = 0,
                    int step = 65536) {
    auto f = Make(type, path, bufsize);
    f->Open(FOM_READ, e);
    std::string out;
    std::string buf(step, '\0');
    while (!e->Test()) {
        int l = f->Read(&buf[0], step, e);
        // Zero ends the loop at end of file, and a negative count ends it as well.
        if (l <= 0) break;
        out.append(buf.data(), l);
    }
    // Close errors go to a separate object, so e reports only what went wrong while reading.
    Error ignored;
    f->Close(&ignored);
    return out;
}

std::string Sample(size_t n) {
    std::string s;
    // A fixed seed makes the text the same on every run: each line is x % 70 copies of one letter,
    // so empty lines occur, and resize may cut the last line before its newline.
    unsigned x = 7;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += std::string(x % 70, 'a' + x % 26) + "\n";
    }
    s.resize(n);
    return s;
}

}  // namespace

TEST(FileIOBuffer, WritesEachLineEndingAsTheFixture) {
    TempDir dir;
    struct Case {
        int type;
        const char* fixture;  // printf format of the bytes on disk
    } cases[] = {
        {FST_TEXT, "a\\nb\\n\\n"},
        {FST_TEXT | FST_L_CRLF, "a\\r\\nb\\r\\n\\r\\n"},
        {FST_TEXT | FST_L_CR, "a\\rb\\r\\r"},
        {FST_TEXT | FST_L_LFCRLF, "a\\nb\\n\\n"},
    };
    for (const Case& c : cases) {
        // The expected bytes come from printf, not from the code under test.
        Shell("printf '" + std::string(c.fixture) + "' > " + dir / "want");
        std::string want = TempDir::Read(dir / "want");
        // Buffers of 1 to 4 bytes split CR LF pairs between flushes.
        for (int bufsize : {1, 2, 3, 4, 4096}) {
            for (size_t step : {1, 2, 5}) {
                Error e;
                WriteAll(c.type, dir / "out", "a\nb\n\n", &e, bufsize, step);
                ASSERT_FALSE(e.Test()) << Fmt(e);
                EXPECT_EQ(TempDir::Read(dir / "out"), want)
                    << std::hex << c.type << " buf " << std::dec << bufsize << " step " << step;
            }
        }
        // After the loops, out holds the last combination written (buffer 4096, step 5); cmp
        // compares it with the fixture, and od -c dumps its bytes on failure.
        int st = -1;
        Shell("cmp -s " + dir / "want" + " " + dir / "out", &st);
        EXPECT_EQ(st, 0) << Shell("od -c " + dir / "out");
    }
}

TEST(FileIOBuffer, ReadsEachLineEnding) {
    TempDir dir;
    struct Case {
        int type;
        std::string want;
    } cases[] = {
        {FST_TEXT, "a\r\nb\rc\n\r"},
        {FST_TEXT | FST_L_CRLF, "a\nb\rc\n\r"},
        {FST_TEXT | FST_L_LFCRLF, "a\nb\nc\n\n"},
        {FST_TEXT | FST_L_CR, "a\n\nb\nc\n\n"},
    };
    // The input mixes a CR LF pair, a lone CR, an LF and a trailing CR. In CR mode, "a\r\n"
    // becomes "a\n\n" because CR turns into LF and the LF stays. In LFCRLF mode, lone CRs also
    // become LF. In CRLF mode, only the pair collapses.
    Shell("printf 'a\\r\\nb\\rc\\n\\r' > " + dir / "in");
    for (const Case& c : cases) {
        // Buffers of 1 and 2 bytes put a CR and its LF into separate fills.
        for (int bufsize : {1, 2, 3, 4096}) {
            for (int step : {1, 2, 3, 100}) {
                Error e;
                EXPECT_EQ(ReadAll(c.type, dir / "in", &e, bufsize, step), c.want)
                    << std::hex << c.type << " buf " << std::dec << bufsize << " step " << step;
                EXPECT_FALSE(e.Test());
            }
        }
    }
}

// Large random text full of CR, LF and CR LF in every position, read in
// pieces of every size: the fast paths (whole chunks, reads that bypass
// the buffer) must agree with the plain definition of each line ending.
TEST(FileIOBuffer, LargeReadsAgreeWithTheDefinition) {
    TempDir dir;
    std::string raw;
    // r runs from 0 to 22: 0 is a lone CR, 1 an LF, 2 a CR LF pair, and 3 to 22 letters from 'd'
    // to 'w'. The pairs make raw longer than 300000 bytes.
    unsigned x = 99;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245 + 12345;
        unsigned r = (x >> 16) % 23;
        raw += r == 0 ? '\r' : r == 1 ? '\n' : r == 2 ? '\r' : char('a' + r);
        if (r == 2) raw += '\n';
    }
    dir.Write("f", raw);

    // The expected text follows the plain rule. Raw copies every byte, and CR mode turns every CR
    // into LF. A CR followed by LF collapses to one LF, and a lone CR, including one at the very
    // end, stays a CR in CRLF mode but becomes LF in LFCRLF mode.
    auto translate = [&](LineType lt) {
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '\r' || lt == LineTypeRaw) {
                out += c;
            } else if (lt == LineTypeCr) {
                out += '\n';
            } else if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                out += '\n';
                ++i;
            } else {
                out += lt == LineTypeLfcrlf ? '\n' : '\r';
            }
        }
        return out;
    };

    struct Case {
        int type;
        LineType lt;
    } cases[] = {{FST_TEXT, LineTypeRaw},
                 {FST_TEXT | FST_L_CR, LineTypeCr},
                 {FST_TEXT | FST_L_CRLF, LineTypeCrLf},
                 {FST_TEXT | FST_L_LFCRLF, LineTypeLfcrlf}};
    for (const Case& c : cases) {
        std::string want = translate(c.lt);
        // Steps just under and just over 4096 and 65536 cover both partial fills and reads larger
        // than the buffer.
        for (int step : {1, 17, 4096, 4097, 65536, 300000}) {
            Error e;
            EXPECT_EQ(ReadAll(c.type, dir / "f", &e, 0, step), want)
                << std::hex << c.type << std::dec << " step " << step;
            EXPECT_FALSE(e.Test());
        }
    }
}

TEST(FileIOBuffer, ReadLineCases) {
    TempDir dir;
    struct Case {
        const char* what;
        int type;
        std::string content;
        // A result of 1 is a line with its ending removed, -1 is text ending without a line end,
        // and 0 is end of file. "ab\n\ncd" therefore gives "ab", "", then "cd" with -1, then 0. In
        // CR mode, "a\r\n" ends two lines, "a" and "".
        std::vector<std::pair<int, std::string>> want;  // result and line
    } cases[] = {
        {"no final newline", FST_TEXT, "ab\n\ncd", {{1, "ab"}, {1, ""}, {-1, "cd"}, {0, ""}}},
        {"crlf", FST_TEXT | FST_L_CRLF, "ab\r\ncd\re\r\n", {{1, "ab"}, {1, "cd\re"}, {0, ""}}},
        {"cr mode", FST_TEXT | FST_L_CR, "a\r\nb\rc", {{1, "a"}, {1, ""}, {1, "b"}, {-1, "c"}}},
        {"raw keeps cr", FST_TEXT, "a\r\n", {{1, "a\r"}, {0, ""}}},
    };
    for (const Case& c : cases) {
        dir.Write("f", c.content);
        auto f = Make(c.type, dir / "f");
        Error e;
        f->Open(FOM_READ, &e);
        for (auto& w : c.want) {
            StrBuf line;
            EXPECT_EQ(f->ReadLine(&line, &e), w.first) << c.what;
            EXPECT_EQ(std::string(line.Text(), line.Length()), w.second) << c.what;
        }
        f->Close(&e);
    }

    // A CR LF pair split between two fills is one line end.
    dir.Write("split", "abc\r\nd\n");
    // With a 4-byte buffer, the first fill holds "abc\r" and the LF arrives only in the next fill.
    auto f = Make(FST_TEXT | FST_L_CRLF, dir / "split", 4);
    Error e;
    f->Open(FOM_READ, &e);
    StrBuf line;
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "abc");
    EXPECT_EQ(f->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Text(), "d");
    EXPECT_EQ(f->ReadLine(&line, &e), 0);
}

TEST(FileIOBuffer, LongLineComesInPieces) {
    TempDir dir;
    std::string longLine(10000, 'x');
    dir.Write("f", longLine + "\nend\n");
    auto f = Make(FST_TEXT, dir / "f");
    Error e;
    f->Open(FOM_READ, &e);
    std::string joined;
    StrBuf piece;
    int r;
    // A line longer than the buffer comes back as pieces marked -1, and the piece that reaches the
    // newline returns 1. Here 10000 bytes arrive as pieces of between 4096 and 8192 bytes each.
    while ((r = f->ReadLine(&piece, &e)) == -1) {
        EXPECT_GE(piece.Length(), 4096u);
        EXPECT_LT(piece.Length(), 8192u);
        joined.append(piece.Text(), piece.Length());
    }
    EXPECT_EQ(r, 1);
    joined.append(piece.Text(), piece.Length());
    EXPECT_EQ(joined, longLine);
    EXPECT_EQ(f->ReadLine(&piece, &e), 1);
    EXPECT_STREQ(piece.Text(), "end");
}

TEST(FileIOBuffer, TellAndSeekCountPendingBytes) {
    TempDir dir;
    auto f = Make(FST_TEXT, dir / "f");
    Error e;
    f->Open(FOM_WRITE, &e);
    f->Write("hello world", 11, &e);
    // Nothing has been flushed yet, so the 11 reported bytes are all still in the buffer.
    EXPECT_EQ(f->Tell(), 11);
    f->Seek(6, &e);  // flushes what is pending first
    f->Write("W", 1, &e);
    f->Close(&e);
    EXPECT_EQ(TempDir::Read(dir / "f"), "hello World");

    auto r = Make(FST_TEXT, dir / "f");
    r->Open(FOM_READ, &e);
    char buf[5];
    // The buffer may hold more than was asked for, but Tell reports the 5 bytes handed to the
    // caller.
    r->Read(buf, 5, &e);
    EXPECT_EQ(r->Tell(), 5);
    r->Close(&e);
}

TEST(FileIOBuffer, GzipTextIsACompleteStream) {
    TempDir dir;
    std::string text = Sample(300000);
    Error e;
    WriteAll(FST_GZIPTEXT | FST_L_CRLF, dir / "t.gz", text, &e, 0, 777);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    int st = -1;
    Shell("gzip -t " + dir / "t.gz", &st);
    EXPECT_EQ(st, 0);
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Shell("zcat " + dir / "t.gz"), crlf);
    EXPECT_EQ(ReadAll(FST_GZIPTEXT | FST_L_CRLF, dir / "t.gz", &e), text);
    EXPECT_FALSE(e.Test());

    // Text types never uncompress on write.
    auto f = Make(FST_TEXT | FST_C_GUNZIP, dir / "x");
    Error e2;
    f->Open(FOM_WRITE, &e2);
    // Combining a text type with uncompress-on-write fails when the file is opened, before
    // anything is written.
    EXPECT_EQ(Fmt(e2), "Deflate failed!");
}

TEST(FileIOCompress, GzipFilesAgainstTheGzipTool) {
    TempDir dir;
    std::string data = Sample(500000);

    // Ours, checked by gzip; an empty one is the 20-byte minimum.
    Error e;
    // An exit status of 0 from gzip -t means the whole stream, including the trailer, checks out.
    WriteAll(FST_GZIP, dir / "ours.gz", data, &e, 0, 1000);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    int st = -1;
    Shell("gzip -t " + dir / "ours.gz", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(Shell("zcat " + dir / "ours.gz"), data);
    // The 20 bytes of an empty stream are a 10-byte header, a 2-byte empty final block and an
    // 8-byte trailer.
    WriteAll(FST_GZIP, dir / "empty.gz", "", &e);
    EXPECT_EQ(TempDir::Read(dir / "empty.gz").size(), 20u);
    EXPECT_EQ(Shell("zcat " + dir / "empty.gz", &st), "");
    EXPECT_EQ(st, 0);

    // gzip's, read by us, trailing junk ignored.
    dir.Write("plain", data);
    // -N stores the file name in the header, so the reader must skip that optional field. The junk
    // appended after it follows the trailer.
    Shell("gzip -N -c " + dir / "plain" + " > " + dir / "theirs.gz");
    Shell("printf junk >> " + dir / "theirs.gz");
    EXPECT_EQ(ReadAll(FST_GZIP, dir / "theirs.gz", &e, 0, 3000), data);
    EXPECT_FALSE(e.Test()) << Fmt(e);

    // A pass-through compressed binary changes nothing.
    WriteAll(FST_CBINARY, dir / "c", data, &e);
    // On disk, the compressed-binary type holds exactly the bytes written.
    EXPECT_EQ(TempDir::Read(dir / "c"), data);
}

TEST(FileIOCompress, DamagedGzipFilesAreErrors) {
    TempDir dir;
    std::string data = Sample(100000);
    dir.Write("plain", data);
    // The stream comes from the gzip tool. Its size is checked to be above 20, so cutting 8 bytes
    // off the end still leaves data.
    std::string gz = Shell("gzip -c " + dir / "plain");
    ASSERT_GT(gz.size(), 20u);

    // The last 8 bytes of a gzip stream are the CRC and then the length. One case flips a bit in
    // the first CRC byte and another flips bit 0 of the final length byte. 100 bytes of plain text
    // fail the header check before any data is read.
    struct Case {
        const char* what;
        std::string bytes;
        const char* msg;
    } cases[] = {
        {"truncated in data", gz.substr(0, gz.size() / 2), "Unexpected end of file"},
        {"trailer missing", gz.substr(0, gz.size() - 8), "Unexpected end of file"},
        {"crc damaged",
         gz.substr(0, gz.size() - 8) + char(gz[gz.size() - 8] ^ 0x40) + gz.substr(gz.size() - 7),
         "Gzip data CRC mismatch!"},
        {"length damaged", gz.substr(0, gz.size() - 1) + char(gz.back() ^ 1),
         "Gzip data length mismatch!"},
        {"not gzip", std::string(data.substr(0, 100)), "Gzip magic header wrong!"},
    };
    for (const Case& c : cases) {
        dir.Write("bad.gz", c.bytes);
        Error e;
        ReadAll(FST_GZIP, dir / "bad.gz", &e);
        EXPECT_TRUE(e.Test()) << c.what;
        EXPECT_EQ(Fmt(e), c.msg) << c.what;
    }

    // Gzip data written to an uncompress-on-write file must be whole too.
    Error e;
    // Dropping the last 4 bytes removes the length field, so the stream ends early. The error is
    // expected once WriteAll has closed the file.
    WriteAll(FST_GUNZIP, dir / "out", gz.substr(0, gz.size() - 4), &e, 0, 999);
    EXPECT_EQ(Fmt(e), "Unexpected end of file");
}

TEST(FileIOCompress, UncompressOnWriteAndCompressOnRead) {
    TempDir dir;
    std::string data = Sample(200000);
    dir.Write("plain", data);
    std::string gz = Shell("gzip -c " + dir / "plain");

    // The file holds the plain content; the caller gave gzip data, in
    // pieces of every size, ending with a full buffer now and then.
    for (size_t step : {1u, 4096u, 100000u}) {
        Error e;
        WriteAll(FST_GUNZIP, dir / "out", gz, &e, 0, step);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        EXPECT_EQ(TempDir::Read(dir / "out"), data) << step;
    }

    // Reading it back gives a gzip stream any reader takes.
    Error e;
    // Reading a plain file with uncompress-on-write compresses it, in pieces of 5000 bytes. zcat
    // decoding the result proves the stream is complete.
    std::string back = ReadAll(FST_GUNZIP, dir / "plain", &e, 0, 5000);
    ASSERT_FALSE(e.Test());
    dir.Write("back.gz", back);
    EXPECT_EQ(Shell("zcat " + dir / "back.gz"), data);
}
