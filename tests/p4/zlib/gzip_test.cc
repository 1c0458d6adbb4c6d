// The gzip coder against the real gzip tool, fed and drained in awkward
// piece sizes so that every resumption point is exercised.

#include "p4/zlib/gzip.h"

#include <gtest/gtest.h>

#include <string>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Compresses `in`, handing the coder `inStep` bytes and `outStep` bytes of
// room at a time.
std::string Deflate(const std::string& in, size_t inStep, size_t outStep, Error* e) {
    // The coder reads from is..ie and writes to os..oe, moving is and os past what it used; each
    // round it gets a fresh slice of input once the old one is drained, and always an empty output
    // window.
    Gzip g;
    std::string out;
    std::string room(outStep, '\0');
    size_t pos = 0;
    bool ended = false;
    g.is = g.ie = in.data();
    for (;;) {
        // Input is refilled only after the coder has taken all of the current slice; once all
        // input is handed over, a null, empty range tells Compress to finish, and it stays so
        // until Compress returns 0.
        if (!ended && g.InputEmpty()) {
            if (pos < in.size()) {
                // For example 1000 bytes in steps of 7 give 142 slices of 7 and a last one of 6.
                size_t l = std::min(inStep, in.size() - pos);
                g.is = in.data() + pos;
                g.ie = g.is + l;
                pos += l;
            } else {
                g.is = g.ie = 0;  // end of input
                ended = true;
            }
        }
        g.os = &room[0];
        g.oe = g.os + outStep;
        int more = g.Compress(e);
        // os has moved past the bytes written this round, so the difference is the count to keep;
        // with outStep 1 that is at most one byte per call.
        out.append(room.data(), g.os - room.data());
        if (!more) break;
    }
    return out;
}

// Uncompresses `in` the same way; `complete` tells whether the stream was
// whole when the input ran out.
std::string Inflate(const std::string& in, size_t inStep, size_t outStep, Error* e,
                    bool* complete = nullptr) {
    Gzip g;
    std::string out;
    std::string room(outStep, '\0');
    size_t pos = 0;
    g.is = g.ie = in.data();
    for (;;) {
        // Unlike Deflate there is no end marker: once the last slice has been taken and used the
        // loop stops, and IsDone then tells whether the stream was whole.
        if (g.InputEmpty()) {
            if (pos >= in.size()) break;
            size_t l = std::min(inStep, in.size() - pos);
            g.is = in.data() + pos;
            g.ie = g.is + l;
            pos += l;
        }
        g.os = &room[0];
        g.oe = g.os + outStep;
        int more = g.Uncompress(e);
        out.append(room.data(), g.os - room.data());
        if (!more) break;
    }
    if (complete) *complete = g.IsDone();
    return out;
}

std::string Sample(size_t n) {
    std::string s;
    unsigned x = 12345;
    while (s.size() < n) {
        // A fixed seed makes every run produce the same bytes; one bit of the state picks which of
        // two line endings follows the number.
        x = x * 1103515245 + 12345;
        s += "line " + std::to_string(x % 1000) + (x & 0x100 ? " abc\n" : " \x01\xff\n");
    }
    // Lines are appended whole, so the string is cut back to exactly n bytes; n of 0 gives an
    // empty string.
    s.resize(n);
    return s;
}

}  // namespace

TEST(Gzip, OurStreamsPassGzipAndZcat) {
    TempDir dir;
    struct Case {
        size_t size, inStep, outStep;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {1000, 7, 3}, {200000, 4096, 4096}, {70000, 65536, 11}};
    for (const Case& c : cases) {
        Error e;
        std::string data = Sample(c.size);
        std::string gz = Deflate(data, c.inStep, c.outStep, &e);
        ASSERT_FALSE(e.Test()) << c.size;
        if (c.size == 0) {
            // Even an empty input must yield a complete stream, always of this fixed size.
            EXPECT_EQ(gz.size(), 20u);
        }
        std::string path = dir.Write("f.gz", gz);
        int st = -1;
        // gzip -t checks the stream's structure and checksums, and zcat checks the content it
        // yields against the input.
        Shell("gzip -t " + path, &st);
        EXPECT_EQ(st, 0) << c.size;
        EXPECT_EQ(Shell("zcat " + path), data) << c.size;
    }
}

TEST(Gzip, ReadsWhatGzipWrites) {
    TempDir dir;
    std::string data = Sample(60000);
    dir.Write("plain.txt", data);
    // -N keeps the name (FNAME); a comment and an extra field come from
    // python's writer below.
    Shell("cd " + dir.Path() + " && gzip -N -9 -c plain.txt > n.gz");
    Error e;
    bool done = false;
    std::string n = TempDir::Read(dir / "n.gz");
    EXPECT_EQ(Inflate(n, 3, 5, &e, &done), data);
    EXPECT_FALSE(e.Test());
    EXPECT_TRUE(done);

    // Header with FEXTRA (300 bytes), FNAME, FCOMMENT and FHCRC.
    Shell("python3 - " + dir.Path() +
          " <<'EOF'\n"
          "import sys, zlib, struct\n"
          "d = open(sys.argv[1] + '/plain.txt','rb').read()\n"
          "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
          "body = c.compress(d) + c.flush()\n"
          "hdr = b'\\x1f\\x8b\\x08' + bytes([0x04|0x08|0x10|0x02]) + b'\\0\\0\\0\\0\\0\\3'\n"
          "hdr += struct.pack('<H', 300) + b'x'*300 + b'name.txt\\0' + b'a comment\\0' + b'\\0\\0'\n"
          "tail = struct.pack('<II', zlib.crc32(d) & 0xffffffff, len(d) & 0xffffffff)\n"
          "open(sys.argv[1] + '/x.gz','wb').write(hdr + body + tail + b'trailing junk')\n"
          "EOF");
    std::string x = TempDir::Read(dir / "x.gz");
    ASSERT_GT(x.size(), 300u);
    // Steps of 1 and 2 bytes make the reader stop inside the 300-byte extra field, the name and
    // comment strings and the header CRC; the trailing junk after the stream must change neither
    // the result nor the error state.
    for (size_t step : {1, 2, 9, 4096}) {
        Error e2;
        EXPECT_EQ(Inflate(x, step, 4096, &e2, &done), data) << step;
        EXPECT_FALSE(e2.Test()) << step;
        EXPECT_TRUE(done);
    }
}

TEST(Gzip, DamagedStreamsAreErrors) {
    Error e;
    std::string data = Sample(50000);
    std::string gz = Deflate(data, 4096, 4096, &e);
    ASSERT_FALSE(e.Test());

    struct Case {
        const char* what;
        std::string bytes;
        bool wantError;  // an error set (otherwise only incomplete)
    } cases[] = {
        {"bad magic", "\x1f\x8c" + gz.substr(2), true},
        {"bad method", gz.substr(0, 2) + "\x07" + gz.substr(3), true},
        {"crc flipped", gz.substr(0, gz.size() - 8) + char(gz[gz.size() - 8] ^ 1) +
                            gz.substr(gz.size() - 7), true},
        {"length wrong", gz.substr(0, gz.size() - 4) + char(gz[gz.size() - 4] ^ 1) +
                             gz.substr(gz.size() - 3), true},
        {"garbage data", gz.substr(0, 10) + std::string(100, '\xff'), true},
        {"cut in data", gz.substr(0, gz.size() / 2), false},
        {"cut in trailer", gz.substr(0, gz.size() - 3), false},
        {"header only", gz.substr(0, 10), false},
    };
    // The trailer holds the CRC and then the length, 4 bytes each, so size-8 and size-4 are their
    // first bytes; damaged content must set an error, while a stream that only stops short must
    // leave done false without one.
    for (const Case& c : cases) {
        Error e2;
        bool done = true;
        Inflate(c.bytes, 512, 4096, &e2, &done);
        EXPECT_FALSE(done) << c.what;
        EXPECT_EQ(e2.Test() != 0, c.wantError) << c.what;
    }

    Error e3;
    // A wrong second magic byte must produce exactly this message text.
    Inflate("\x1f\x8c\x08" + gz.substr(3), 512, 4096, &e3);
    StrBuf msg;
    e3.Fmt(msg);
    EXPECT_STREQ(msg.Text(), "Gzip magic header wrong!");
}
