// String operations: word splitting, the two expansion languages, escapes,
// packed forms (fixed byte vectors and hostile counts), charset lengths.

#include "p4/support/strops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p4/support/strdict.h"

namespace {

// Copies by length, since views from unpacking need not end in a NUL.
std::string S(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

std::vector<std::string> Words(const char *line, int max = 10)
{
    StrBuf tmp;
    char *vec[10];
    // Words writes the split words into tmp and points vec at them; vec has 10 slots, so max must
    // not exceed 10.
    int n = StrOps::Words(tmp, line, vec, max);
    return std::vector<std::string>(vec, vec + n);
}

TEST(StrOps, Words)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Words("cmd \"two words\" last"), (V{ "cmd", "two words", "last" }));
    // Inside quotes a doubled quote yields one literal quote, so ""hi"" becomes "hi" with its
    // quotes.
    EXPECT_EQ(Words("say \"\"hi\"\""), (V{ "say", "\"hi\"" }));
    EXPECT_EQ(Words("  \t "), V{});
    EXPECT_EQ(Words(""), V{});
    EXPECT_EQ(Words("a\tb\nc"), (V{ "a", "b", "c" }));
    // Quotes only group, so text touching them on either side joins the same word.
    EXPECT_EQ(Words("x\"y z\"w"), (V{ "xy zw" }));
    EXPECT_EQ(Words("a b c d", 2), (V{ "a", "b" }));
    EXPECT_EQ(Words("a b", 0), V{});
    // Bytes from 0x80 up are never white space.
    EXPECT_EQ(Words("\xa0x \x85y"), (V{ "\xa0x", "\x85y" }));
}

TEST(StrOps, Lines)
{
    StrBuf s("one\r\ntwo\rthree\nfour\n");
    char *vec[10];
    // Lines splits s in place at CR LF, a lone CR or LF, and the final newline adds no empty line.
    int n = StrOps::Lines(s, vec, 10);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(vec[0], "one");
    EXPECT_STREQ(vec[1], "two");
    EXPECT_STREQ(vec[2], "three");
    EXPECT_STREQ(vec[3], "four");
}

TEST(StrOps, Expand)
{
    StrBufDict d, unknown;
    d.SetVar("user", "bob");
    StrBuf out;
    // A name missing from d is copied through unexpanded and recorded in unknown with an empty
    // value.
    StrOps::Expand(out, StrRef("%user%-%host%"), d, &unknown);
    EXPECT_STREQ(out.Text(), "bob-%host%");
    ASSERT_NE(unknown.GetVar("host"), nullptr);
    EXPECT_EQ(unknown.GetVar("host")->Length(), 0u);

    struct {
        const char *in, *out;
    } cases[] = {
        { "100%%", "100%" },
        { "50% off", "50 off" },  // a lone "%" is dropped
        { "%user%%user%", "bobbob" },
        { "plain", "plain" },
        { "", "" },
    };
    for (auto &c : cases) {
        out.Clear();
        StrOps::Expand(out, StrRef(c.in), d);
        EXPECT_STREQ(out.Text(), c.out) << c.in;
    }

    // Expand appends.
    out.Set("> ");
    StrOps::Expand(out, StrRef("%user%"), d);
    EXPECT_STREQ(out.Text(), "> bob");
}

TEST(StrOps, Expand2Templates)
{
    StrBufDict d;
    d.SetVar("arg", "12");
    d.SetVar("seven", "7");
    d.SetVar("empty", "");
    d.SetVar("name", "x");
    std::string longName(63, 'n');
    d.SetVar(longName.c_str(), "long");

    // Rules shown by the table: %name% expands, %% is one %, a [ ] group is dropped when its
    // variable is unset or empty, | gives the alternative, %'...'% is copied literally, and
    // unterminated forms stay as written.
    struct {
        const char *in, *out;
    } cases[] = {
        { "Unknown command.  Try '%'p4 help'%' for info.",
          "Unknown command.  Try 'p4 help' for info." },
        { "100%%", "100%" },
        { "%%%arg%%%", "%12%" },
        { "a %unset% b", "a  b" },
        { "[(%unset%)|none]", "none" },
        { "[(%empty%)|none]", "none" },
        { "[(%seven%)|none]", "(7)" },
        { "a[ b %unset%]c", "ac" },
        { "near line %arg%[ file %name%]", "near line 12 file x" },
        { "near line %arg%[ file %unset%]", "near line 12" },
        { "%'[kept %arg% 100%]'%", "[kept %arg% 100%]" },
        { "%'it's'%", "it's" },
        { "x %'unterminated", "x %'unterminated" },
        { "abc %arg", "abc %arg" },
        { "[ %arg% no close", "[ %arg% no close" },
        { "[a] %arg%", "[a] %arg%" },  // "[" before a variable opens a group
        { "%seven%[ and %seven%|]!", "7 and 7!" },
        { "trailing %", "trailing %" },
    };
    for (auto &c : cases) {
        StrBuf out;
        StrOps::Expand2(out, StrRef(c.in), d);
        EXPECT_STREQ(out.Text(), c.out) << c.in;
    }

    // Names are cut to 63 bytes for the lookup.
    StrBuf out;
    std::string t = "%" + longName + "tail%";
    // The name here is 67 bytes; only the first 63 are used, and they equal longName.
    StrOps::Expand2(out, StrRef(t.c_str()), d);
    EXPECT_STREQ(out.Text(), "long");

    // A template inside the output buffer itself.
    StrBuf self("v=%seven%");
    // Expand2 appends, and the template is read from the buffer being written, so the result is
    // the original text followed by its expansion.
    StrOps::Expand2(self, StrRef(self.Text(), self.Length()), d);
    EXPECT_STREQ(self.Text(), "v=%seven%v=7");
}

TEST(StrOps, RmUniquote)
{
    StrBuf out;
    // Only the %'...'% quoting is removed; %% and %v% stay as they are.
    StrOps::RmUniquote(out, StrRef("Try '%'p4 help'%' %%x %v% %'a'%"));
    EXPECT_STREQ(out.Text(), "Try 'p4 help' %%x %v% a");
}

TEST(StrOps, CaseSubReplaceStrip)
{
    StrBuf s("MiXeD 123");
    StrOps::Lower(s);
    EXPECT_STREQ(s.Text(), "mixed 123");
    StrOps::Upper(s);
    EXPECT_STREQ(s.Text(), "MIXED 123");
    StrBuf c("word");
    StrOps::Caps(c);
    EXPECT_STREQ(c.Text(), "Word");

    StrBuf p("a\\b\\c");
    StrOps::Sub(p, '\\', '/');
    EXPECT_STREQ(p.Text(), "a/b/c");

    struct {
        const char *in, *pat, *rep, *out;
    } rcases[] = {
        { "a.b.c", ".", "::", "a::b::c" },
        { "aaa", "aa", "b", "ba" },
        { "abc", "", "x", "abc" },  // empty pattern: unchanged, no endless loop
        { "abc", "abc", "", "" },
        { "xyz", "q", "r", "xyz" },
    };
    for (auto &r : rcases) {
        StrBuf o;
        // Matches are taken left to right without overlap: in aaa the first aa is replaced and the
        // last a stays.
        StrOps::Replace(o, StrRef(r.in), StrRef(r.pat), StrRef(r.rep));
        EXPECT_STREQ(o.Text(), r.out) << r.in;
    }
    // Output and input are the same buffer.
    StrBuf inplace("a-b-c");
    StrOps::Replace(inplace, inplace, StrRef("-"), StrRef("--"));
    EXPECT_STREQ(inplace.Text(), "a--b--c");
    // The third argument adds '-' to the bytes that are escaped, so each becomes %2D.
    StrOps::WildToStr(inplace, inplace, "-");
    EXPECT_STREQ(inplace.Text(), "a%2D%2Db%2D%2Dc");

    struct {
        const char *in, *out;
    } ncases[] = {
        { "x\r\n", "x" }, { "x\n", "x" }, { "x\r", "x" }, { "x\n\n", "x\n" },
        { "x\n\r", "x\n" }, { "x", "x" }, { "", "" },
    };
    for (auto &n : ncases) {
        StrBuf o(n.in);
        // Only one line ending is removed, CR LF, LF or CR, so x\n\n keeps one newline.
        StrOps::StripNewline(o);
        EXPECT_STREQ(o.Text(), n.out);
        EXPECT_EQ(o.Length(), strlen(n.out));
    }

    StrBuf in("a\nb"), crlf;
    StrOps::LFtoCRLF(&in, &crlf);
    EXPECT_STREQ(crlf.Text(), "a\r\nb");

    StrBuf ind("> ");
    StrOps::Indent(ind, StrRef("one\ntwo"));
    // Indent appends, puts a tab before each line and ends the last line with a newline.
    EXPECT_STREQ(ind.Text(), "> \tone\n\ttwo\n");
}

TEST(StrOps, HexAndDigests)
{
    const unsigned char bytes[] = { 0x00, 0xab, 0xff, 0x10 };
    StrBuf hex("=");
    StrOps::OtoX(bytes, 4, hex);
    EXPECT_STREQ(hex.Text(), "=00ABFF10");
    // The first 3 bytes, "=00", are read from the buffer being appended to and come out as 3D3030.
    StrOps::OtoX(hex.UText(), 3, hex);  // its own bytes, while it grows
    EXPECT_STREQ(hex.Text(), "=00ABFF103D3030");

    unsigned char back[4];
    StrOps::XtoO("00abFF10", back, 4);
    EXPECT_EQ(0, memcmp(back, bytes, 4));

    StrBuf oct;
    StrOps::XtoO(StrRef("4142"), oct);
    EXPECT_STREQ(oct.Text(), "AB");

    // Exactly 32 hex digits of either case pass; 31, 33 or a non-hex byte give 0.
    EXPECT_EQ(StrOps::IsDigest(StrRef("0123456789abcdefABCDEF0123456789")), 1);
    EXPECT_EQ(StrOps::IsDigest(StrRef("0123456789abcdefABCDEF012345678")), 0);
    EXPECT_EQ(StrOps::IsDigest(StrRef("0123456789abcdefABCDEF01234567890")), 0);
    EXPECT_EQ(StrOps::IsDigest(StrRef("0123456789abcdefABCDEF012345678g")), 0);
}

TEST(StrOps, PathEscapes)
{
    struct {
        const char *in, *out;
    } toWild[] = {
        { "a%40b", "a@b" },     { "%2A%2a", "**" }, { "%20", "%20" },
        { "end%", "end%" },     { "x%4", "x%4" },   { "%%40", "%%40" },
        { "%23%25", "#%" },     { "%00", "%00" },
    };
    // Only the escapes for @, *, # and % decode, in either case; other escapes and a % without two
    // hex digits stay as written.
    for (auto &c : toWild) {
        StrBuf o;
        StrOps::StrToWild(StrRef(c.in), o);
        EXPECT_STREQ(o.Text(), c.out) << c.in;
    }

    StrBuf enc, dec;
    StrOps::WildToStr(StrRef("a@b#c%d*e f"), enc);
    // The same four bytes are escaped in upper-case hex and blanks stay, so the round trip
    // restores the input.
    EXPECT_STREQ(enc.Text(), "a%40b%23c%25d%2Ae f");
    StrOps::StrToWild(enc, dec);
    EXPECT_STREQ(dec.Text(), "a@b#c%d*e f");

    StrBuf rw;
    StrOps::ReplaceWild(rw, StrRef("//a/*.*"));
    EXPECT_STREQ(rw.Text(), "//a/....%%1...");

    StrBuf wc;
    StrOps::WildCompat(StrRef("x%%1y%%z"), wc);
    // %%1 becomes %1, while %% before a non-digit stays.
    EXPECT_STREQ(wc.Text(), "x%1y%%z");

    StrBuf np, dp, mp;
    StrOps::EncodeNonPrintable(StrRef("a\tb%%c\x01"), np);
    // Control bytes become %XX and an existing %% stays, so decoding restores the input.
    EXPECT_STREQ(np.Text(), "a%09b%%c%01");
    StrOps::DecodeNonPrintable(np, dp);
    EXPECT_STREQ(dp.Text(), "a\tb%%c\x01");
    StrOps::MaskNonPrintable(StrRef("a\tb\xe9"), mp);
    // Masking replaces control bytes with _ and keeps bytes from 0x80 up.
    EXPECT_STREQ(mp.Text(), "a_b\xe9");
}

// Bytes of a StrBuf as a vector, for comparisons with fixed vectors.
std::vector<unsigned char> Bytes(const StrBuf &b)
{
    // Copying Length bytes keeps embedded NULs that a C-string read would stop at.
    return std::vector<unsigned char>(b.UText(), b.UText() + b.Length());
}

TEST(StrOps, PackedFormsAgainstFixedBytes)
{
    using B = std::vector<unsigned char>;
    StrBuf b;
    StrOps::PackInt(b, 0x01020304);
    StrOps::PackInt(b, -2);
    // PackInt writes 4 bytes, low byte first; -2 in two's complement is fe ff ff ff.
    EXPECT_EQ(Bytes(b), (B{ 4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff }));

    b.Clear();
    StrOps::PackIntA(b, -5);
    EXPECT_EQ(Bytes(b), (B{ '-', '5', 0 }));
    StrOps::PackString(b, StrRef("hi"));
    StrOps::PackStringA(b, StrRef("yo"));
    StrOps::PackChar(b, "ab\0cd", 5);
    StrOps::PackChar(b, "xyz", 3);
    StrOps::PackInt64(b, -3);
    // PackIntA writes decimal text and a NUL; PackString a 4-byte count, then the bytes;
    // PackStringA a decimal count, a NUL, then the bytes; PackChar exactly the given count,
    // embedded NUL included; PackInt64 8 bytes, low first.
    EXPECT_EQ(Bytes(b), (B{ '-', '5', 0, 2, 0, 0, 0, 'h', 'i', '2', 0, 'y', 'o', 'a', 'b', 0,
                            'x', 'y', 'z', 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff }));

    StrRef r(b.Text(), b.Length());
    EXPECT_EQ(StrOps::UnpackIntA(r), -5);
    StrBuf s;
    StrOps::UnpackString(r, s);
    EXPECT_STREQ(s.Text(), "hi");
    StrRef view;
    StrOps::UnpackStringA(r, view);
    EXPECT_EQ(S(view), "yo");
    // The view starts after "-5\0" (3 bytes), the count and "hi" (6) and "2\0" (2): 3 + 6 + 2 =
    // 11.
    EXPECT_EQ(view.Text(), b.Text() + 11);  // no copy
    char c[8] = {};
    // With 8 bytes of room UnpackChar stops after the NUL of ab\0, leaving xyz for the next call.
    StrOps::UnpackChar(r, c, 8);  // stops after the NUL
    EXPECT_STREQ(c, "ab");
    StrOps::UnpackChar(r, c, 3);
    EXPECT_EQ(std::string(c, 3), "xyz");
    EXPECT_EQ(StrOps::UnpackInt64(r), -3);
    EXPECT_EQ(r.Length(), 0u);

    // Fewer than 4 bytes: 0, nothing consumed.
    StrRef shortRef("\x01\x02\x03", 3);
    EXPECT_EQ(StrOps::UnpackInt(shortRef), 0);
    EXPECT_EQ(shortRef.Length(), 3u);

    StrBuf oct("....");
    StrRef src("ABCDEF");
    // UnpackOctet fills oct up to its current length of 4 from the front of src and leaves the
    // rest.
    StrOps::UnpackOctet(src, oct);
    EXPECT_STREQ(oct.Text(), "ABCD");
    EXPECT_EQ(S(src), "EF");

    // Packing a buffer's own text: the count makes the buffer grow first.
    StrBuf self("abc");
    // The count is appended before the text, so the bytes are read from the grown buffer and still
    // equal the original abc.
    StrOps::PackString(self, self);
    EXPECT_EQ(Bytes(self), (B{ 'a', 'b', 'c', 3, 0, 0, 0, 'a', 'b', 'c' }));
    StrBuf selfA("abc");
    StrOps::PackStringA(selfA, selfA);
    EXPECT_EQ(Bytes(selfA), (B{ 'a', 'b', 'c', '3', 0, 'a', 'b', 'c' }));
}

TEST(StrOps, UnpackNeverReadsPastTheInput)
{
    // A negative count yields nothing and consumes only its 4 count bytes; a count past the end
    // yields just the bytes present; fewer than 4 bytes consume nothing.
    struct {
        std::vector<unsigned char> in;
        std::string want;
        size_t left;
    } cases[] = {
        { { 0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c' }, "", 3 },  // count -1
        { { 0x00, 0x00, 0x00, 0x80, 'a' }, "", 1 },            // INT_MIN
        { { 0xe8, 0x03, 0x00, 0x00, 'a', 'b', 'c' }, "abc", 0 },  // 1000 > 3
        { { 0x02, 0x00, 0x00 }, "", 3 },                          // short count
    };
    for (auto &c : cases) {
        // Exactly-sized heap copies, so that a sanitizer sees any over-read.
        std::vector<unsigned char> in(c.in);
        StrRef r((const char *)in.data(), (p4size_t)in.size());
        StrBuf out;
        StrOps::UnpackString(r, out);
        EXPECT_EQ(S(out), c.want);
        EXPECT_EQ(r.Length(), c.left);

        StrRef r2((const char *)in.data(), (p4size_t)in.size());
        StrRef view;
        // The view overload must give the same bytes.
        StrOps::UnpackString(r2, view);
        EXPECT_EQ(S(view), c.want);
    }

    // An oversized decimal count takes what remains, while a negative count, a missing NUL, empty
    // input or a lone sign yield nothing.
    struct {
        std::string in;
        std::string want;
    } acases[] = {
        { std::string("99999999999\0abc", 15), "abc" },
        { std::string("-5\0abc", 6), "" },
        { std::string("5", 1), "" },  // no NUL, no bytes
        { std::string("", 0), "" },
        { std::string("-", 1), "" },
    };
    for (auto &c : acases) {
        std::vector<char> in(c.in.begin(), c.in.end());
        StrRef r(in.data(), (p4size_t)in.size());
        StrBuf out;
        StrOps::UnpackStringA(r, out);
        EXPECT_EQ(S(out), c.want);
    }

    char small[2];
    StrRef r("abcdef");
    StrOps::UnpackChar(r, small, 2);
    EXPECT_EQ(std::string(small, 2), "ab");
    // A negative length consumes nothing, so r still holds cdef.
    StrOps::UnpackChar(r, small, -4);
    EXPECT_EQ(r.Length(), 4u);
}

TEST(StrOps, DumpGoesToTheDebugChannel)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Dump writes to stderr, shows non-printable bytes as <xx> in lower-case hex and ends with a
    // newline.
    StrOps::Dump(StrRef("a\n\x80z", 4));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "a<0a><80>z\n");
}

TEST(StrOps, DepotPathsArgsAndHash)
{
    StrBuf ext;
    // The extension follows the last dot of the last component; a dot in a directory does not
    // count.
    StrOps::GetDepotFileExtension(StrRef("//d/x.tar.gz"), ext);
    EXPECT_STREQ(ext.Text(), "gz");
    StrOps::GetDepotFileExtension(StrRef("//d.x/file"), ext);
    EXPECT_STREQ(ext.Text(), "");

    StrBuf name;
    StrOps::GetDepotName("//depot/main/x", name);
    EXPECT_STREQ(name.Text(), "depot");

    StrBuf stream;
    EXPECT_EQ(StrOps::StreamNameInPath("//s/main/a/b", 1, stream), 1);
    EXPECT_STREQ(stream.Text(), "//s/main");
    stream.Clear();
    // Asking for more components than the path holds returns 0 and leaves stream empty.
    EXPECT_EQ(StrOps::StreamNameInPath("//s/main", 3, stream), 0);
    EXPECT_EQ(stream.Length(), 0u);

    StrRef args[] = { StrRef("p4"), StrRef("sync"), StrRef("//depot/a/very/long/path/to/a/file.c"),
                      StrRef("-f"), StrRef("last") };
    StrBuf out;
    StrOps::ScrunchArgs(out, 2, args, 80);
    EXPECT_STREQ(out.Text(), "p4 sync");
    out.Clear();
    // With 12 columns the middle two arguments are replaced by their count in parentheses, keeping
    // the first two and the last.
    StrOps::ScrunchArgs(out, 5, args, 12);
    EXPECT_STREQ(out.Text(), "p4 sync (2) last");
    out.Clear();
    // With ',' as separator, the long path is shortened around "..." keeping its head and tail.
    StrOps::ScrunchArgs(out, 3, args + 1, 60, ',');
    EXPECT_STREQ(out.Text(), "sync,//depot/...a/file.c,-f");

    unsigned h = 0;
    // Mirrors the hash: h = h * 293 + byte with unsigned wrap, then modulo the bucket count; for
    // key, h = 9215557 and 9215557 % 97 = 72.
    for (char ch : std::string("key")) h = h * 293 + (unsigned char)ch;
    EXPECT_EQ(StrOps::HashStringToBucket(StrRef("key"), 97), h % 97);
    // A bucket count of 0 gives bucket 0.
    EXPECT_EQ(StrOps::HashStringToBucket(StrRef("key"), 0), 0u);
}

}  // namespace
