// Every code of every code page, both ways, against a real peer: Python's
// codecs, or glibc iconv for eucJP-ms.  Differences are allowed only where
// this system's tables deliberately differ from the peer (listed per page).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cvt_util.h"
#include "p4/i18n/charcvt.h"

using namespace cvttest;

namespace {

// Whether a difference is allowed: the input, our output, the peer's.
typedef std::function<bool(const std::string &, const std::string &, const std::string &)> Allowed;

struct Page {
    CharSetApi::CharSet cs;
    const char *peer;
    const char *layout;   // which codes to try when decoding
    Allowed decodeDiff;   // codes whose reading may differ
    Allowed encodeDiff;   // characters (UTF-8) whose writing may differ
};

unsigned CodeOf(const std::string &s)
{
    unsigned v = 0;
    for (unsigned char c : s) v = (v << 8) | c;
    return v;
}

unsigned CpOf(const std::string &u8)
{
    const unsigned char *p = (const unsigned char *)u8.data();
    if (p[0] < 0x80) return p[0];
    if (p[0] < 0xE0) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
}

bool None(const std::string &, const std::string &, const std::string &) { return false; }

// The ISO 8859 pages leave the C1 controls out, both ways.
bool IsoC1Byte(const std::string &s, const std::string &, const std::string &) { return s.size() == 1 && (unsigned char)s[0] >= 0x80 && (unsigned char)s[0] <= 0x9F; }
bool IsoC1Char(const std::string &u, const std::string &, const std::string &) { unsigned c = CpOf(u); return c >= 0x80 && c <= 0x9F; }

std::vector<std::string> Codes(const std::string &layout)
{
    std::vector<std::string> v;
    for (int b = 0; b < 256; ++b) v.push_back(std::string(1, (char)b));
    auto pairs = [&](int l0, int l1, int t0, int t1) {
        for (int l = l0; l <= l1; ++l)
            for (int t = t0; t <= t1; ++t) v.push_back(B({ l, t }));
    };
    if (layout == std::string("sjis")) {
        pairs(0x81, 0x9F, 0x40, 0xFC);
        pairs(0xE0, 0xFC, 0x40, 0xFC);
    } else if (layout == std::string("eucjp")) {
        pairs(0xA1, 0xFE, 0xA1, 0xFE);
        pairs(0x8E, 0x8E, 0xA0, 0xFF);
        for (int h = 0xA1; h <= 0xFE; ++h)
            for (int l = 0xA1; l <= 0xFE; ++l) v.push_back(B({ 0x8F, h, l }));
    } else if (layout == std::string("dbcs")) {
        pairs(0x81, 0xFE, 0x40, 0xFE);
    }
    return v;
}

// The characters to try when writing: every character the peer reads
// from some code, the ranges where code pages keep their symbols and
// second forms, and a spread over the rest of the BMP.
std::vector<std::string> Chars(const std::vector<PeerResult> &decoded)
{
    std::vector<bool> seen(0x10000);
    std::vector<std::string> v;
    auto add = [&](unsigned c) {
        if (c < 0x10000 && !seen[c] && (c < 0xD800 || c > 0xDFFF)) {
            seen[c] = true;
            v.push_back(U8(c));
        }
    };
    for (const PeerResult &r : decoded)
        if (r.ok && !r.out.empty() && (unsigned char)r.out[0] >= 0x80) add(CpOf(r.out));
    for (unsigned c = 0; c < 0x600; ++c) add(c);
    for (unsigned c = 0x2000; c < 0x3100; ++c) add(c);
    for (unsigned c = 0xF8F0; c < 0xF900; ++c) add(c);
    for (unsigned c = 0xFE00; c < 0x10000; ++c) add(c);
    for (unsigned c = 0; c < 0x10000; c += 61) add(c);
    return v;
}

const Page pages[] = {
    { CharSetApi::ISO8859_1, "py:latin-1", "byte", None, None },
    { CharSetApi::WIN_US_OEM, "py:cp437", "byte", None, None },
    { CharSetApi::MACOS_ROMAN, "py:mac_roman", "byte", None, None },
    { CharSetApi::ISO8859_15, "py:iso8859_15", "byte", IsoC1Byte, IsoC1Char },
    { CharSetApi::ISO8859_5, "py:iso8859_5", "byte", IsoC1Byte, IsoC1Char },
    { CharSetApi::KOI8_R, "py:koi8_r", "byte", None, None },
    { CharSetApi::WIN_CP_1251, "py:cp1251", "byte", None, None },
    { CharSetApi::WIN_US_ANSI, "py:cp1252", "byte", None, None },
    { CharSetApi::CP850, "py:cp850", "byte", None, None },
    { CharSetApi::CP858, "py:cp858", "byte", None, None },
    { CharSetApi::CP1253, "py:cp1253", "byte", None, None },
    { CharSetApi::ISO8859_7, "py:iso8859_7", "byte", IsoC1Byte, IsoC1Char },
    { CharSetApi::CP737, "py:cp737", "byte", None, None },
    { CharSetApi::CP1250, "py:cp1250", "byte", None, None },
    { CharSetApi::CP852, "py:cp852", "byte", None, None },
    { CharSetApi::ISO8859_2, "py:iso8859_2", "byte", IsoC1Byte, IsoC1Char },
    { CharSetApi::SHIFTJIS, "py:cp932", "sjis",
      // 0x80 has no character here; 0xA0 and 0xFD-0xFF are U+F8F0-U+F8F3.
      [](const std::string &s, const std::string &, const std::string &) {
          unsigned c = CodeOf(s);
          return c == 0x80 || c == 0xA0 || (c >= 0xFD && c <= 0xFF);
      },
      // Eight second forms of existing codes, the four bytes above, U+0080
      // which has no code here, and the characters with both an IBM
      // extension code (FA-FC, preferred here) and a NEC-selected one
      // (ED-EE, which Python writes).
      [](const std::string &u, const std::string &ours, const std::string &peer) {
          unsigned c = CpOf(u);
          if (ours.size() == 2 && peer.size() == 2 && (unsigned char)ours[0] >= 0xFA &&
              ((unsigned char)peer[0] == 0xED || (unsigned char)peer[0] == 0xEE))
              return true;
          return c == 0x80 || c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xAC || c == 0x2016 ||
                 c == 0x203E || c == 0x2212 || c == 0x301C || (c >= 0xF8F0 && c <= 0xF8F3);
      } },
    { CharSetApi::EUCJP, "iconv:EUC-JP-MS", "eucjp",
      [](const std::string &s, const std::string &, const std::string &) {
          unsigned c = CodeOf(s);
          // 0x7F and the C1 bytes (which eucJP-ms passes through), the
          // four bytes after 0x8E that stand for U+F8F0-U+F8F3, 8F A2 B7
          // (U+007E here), and the rows F9-FC (the NEC-selected IBM
          // extensions here, user-defined characters in eucJP-ms).
          return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x8EA0 ||
                 (c >= 0x8EFD && c <= 0x8EFF) || c == 0x8FA2B7 || (c >= 0xF9A1 && c <= 0xFCFE);
      },
      [](const std::string &u, const std::string &, const std::string &) {
          unsigned c = CpOf(u);
          return c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0xF8F0 && c <= 0xF8F3);
      } },
    { CharSetApi::CP949, "py:cp949", "dbcs", None, None },
    { CharSetApi::CP936, "py:gbk", "dbcs",
      [](const std::string &s, const std::string &, const std::string &) { return CodeOf(s) == 0x80; },  // the euro sign here
      [](const std::string &u, const std::string &, const std::string &) { return CpOf(u) == 0x20AC; } },
    { CharSetApi::CP950, "py:cp950", "dbcs",
      // The user-defined rows (C6 A1 to C8 FE, which Python fills with its
      // own extensions) are not mapped here.
      [](const std::string &s, const std::string &, const std::string &) {
          unsigned c = CodeOf(s);
          return (c >= 0xC6A1 && c <= 0xC6FE) || (c >> 8) == 0xC7 || (c >> 8) == 0xC8;
      },
      [](const std::string &u, const std::string &ours, const std::string &peer) {
          // The characters of those rows, and the ten characters with two
          // codes, written with the code this system prefers.
          unsigned p = CodeOf(peer);
          if (ours.empty() && p >= 0xC6A1 && p <= 0xC8FE) return true;
          static const unsigned twice[] = { 0x2550, 0x255E, 0x2561, 0x256A, 0x256D,
                                            0x256E, 0x256F, 0x2570, 0x5341, 0x5345 };
          for (unsigned t : twice)
              if (CpOf(u) == t) return true;
          return false;
      } },
};

struct Mismatches {
    int count = 0;
    std::string first;
    void Add(const std::string &what)
    {
        if (count++ < 8) first += what + "\n";
    }
};

// `reader` is the reverse converter when `cvt` writes a code page.
void CheckOneWay(CharSetCvt *cvt, CharSetCvt *reader, const std::vector<std::string> &in,
                 const std::vector<PeerResult> &peer, const Allowed &allowed, Mismatches &m,
                 std::string &agreedIn, std::string &agreedOut)
{
    for (size_t i = 0; i < in.size(); ++i) {
        bool ok;
        std::string out = Fast(cvt, in[i], &ok);
        if (allowed(in[i], out, peer[i].out)) continue;
        if (reader && !ok && peer[i].ok) {
            // A one-way mapping of the peer: its code reads back as another
            // character.  The tables here are exact inverses.
            bool back;
            std::string again = Fast(reader, peer[i].out, &back);
            if (!back || again != in[i]) continue;
        }
        if (ok != peer[i].ok || out != peer[i].out) {
            m.Add(Hex(in[i]) + ": ours " + (ok ? Hex(out) : "ERR") + ", peer " +
                  (peer[i].ok ? Hex(peer[i].out) : "ERR"));
        } else if (ok && !in[i].empty() && in[i] != std::string(1, '\0')) {
            agreedIn += in[i];
            agreedOut += out;
        }
    }
}

TEST(CodePages, AgreeWithPeersCodeByCode)
{
    // All readings in one peer run, then all writings in another.
    std::vector<PeerJob> decJobs, encJobs;
    for (const Page &p : pages) decJobs.push_back({ p.peer, "dec", Codes(p.layout) });
    std::vector<std::vector<PeerResult>> decoded = PeerBatch(decJobs);
    for (size_t i = 0; i < decJobs.size(); ++i)
        encJobs.push_back({ pages[i].peer, "enc", Chars(decoded[i]) });
    std::vector<std::vector<PeerResult>> encoded = PeerBatch(encJobs);

    for (size_t i = 0; i < decJobs.size(); ++i) {
        const Page &p = pages[i];
        SCOPED_TRACE(CharSetApi::Name(p.cs));
        CharSetCvt *dec = CharSetCvt::FindCvt(p.cs, CharSetApi::UTF_8);
        CharSetCvt *enc = CharSetCvt::FindCvt(CharSetApi::UTF_8, p.cs);
        ASSERT_TRUE(dec && enc);

        Mismatches m;
        std::string inD, outD, inE, outE;
        CheckOneWay(dec, nullptr, decJobs[i].inputs, decoded[i], p.decodeDiff, m, inD, outD);
        CheckOneWay(enc, dec, encJobs[i].inputs, encoded[i], p.encodeDiff, m, inE, outE);
        EXPECT_EQ(m.count, 0) << m.first;

        // The agreed codes as one text convert as their pieces did.
        EXPECT_EQ(Fast(dec, inD), outD);
        EXPECT_EQ(Fast(enc, inE), outE);

        delete dec;
        delete enc;
    }
}

// Random valid text of each page as one stream, read by iconv and by us.
TEST(CodePages, RandomTextAgainstIconv)
{
    struct {
        CharSetApi::CharSet cs;
        const char *iconv;
    } cases[] = {
        { CharSetApi::WIN_US_ANSI, "CP1252" }, { CharSetApi::KOI8_R, "KOI8-R" },
        { CharSetApi::CP852, "CP852" },        { CharSetApi::SHIFTJIS, "CP932" },
        { CharSetApi::EUCJP, "EUC-JP-MS" },    { CharSetApi::CP949, "CP949" },
        { CharSetApi::CP936, "CP936" },        { CharSetApi::CP950, "BIG5" },
    };
    std::mt19937 rng(12);
    for (auto &c : cases) {
        SCOPED_TRACE(c.iconv);
        CharSetCvt *dec = CharSetCvt::FindCvt(c.cs, CharSetApi::UTF_8);
        CharSetCvt *enc = CharSetCvt::FindCvt(CharSetApi::UTF_8, c.cs);
        // Pick characters our reader maps from random codes.
        std::string local;
        for (int i = 0; i < 4000; ++i) {
            std::string code(1, (char)(0x20 + rng() % 0x5F));
            if (rng() % 2) code = B({ 0x80 + (int)(rng() % 0x7F), 0x40 + (int)(rng() % 0xBF) });
            bool ok;
            std::string u = Fast(dec, code, &ok);
            std::string back = ok ? Fast(enc, u, &ok) : "";
            // One character that round-trips (a lead byte that the reader
            // takes alone, like Shift-JIS 0xA0, would make two).
            int chars = 0;
            for (unsigned char b : u) chars += (b & 0xC0) != 0x80;
            if (ok && back == code && code[0] != 0x7F && chars == 1) local += code;
        }
        std::vector<PeerResult> peer = Peer(std::string("iconv:") + c.iconv, "dec", { local });
        ASSERT_TRUE(peer[0].ok);
        std::string ours = Fast(dec, local);
        EXPECT_TRUE(ours == peer[0].out) << Hex(ours.substr(0, 64));
        // iconv's reading writes back to the original text (the tables
        // are exact inverses; iconv's own writing may pick other codes
        // for characters with two).
        EXPECT_TRUE(Fast(enc, peer[0].out) == local);
        delete dec;
        delete enc;
    }
}

}  // namespace
