// Names, the converter framework and the Unicode converters.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "cvt_util.h"
#include "p4/i18n/charcvt.h"
#include "p4/support/strbuf.h"

using namespace cvttest;

namespace {

// Short alias for the static charset API used throughout.
typedef CharSetApi CS;

TEST(CharSetApi, NamesAndLookups)
{
    // There are 38 charsets. Each index must round-trip through Name and then Lookup.
    EXPECT_EQ(CS::CharSetCount(), 38u);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(CS::Lookup(CS::Name((CS::CharSet)i)), i);
    EXPECT_EQ(CS::Lookup("utf16"), CS::UTF_16_BOM);
    EXPECT_EQ(CS::Lookup("utf16-nobom"), CS::UTF_16);
    EXPECT_EQ(CS::Lookup("utf32"), CS::UTF_32_BOM);
    // "UTF8" is not a listed name, so lookup fails.
    EXPECT_EQ(CS::Lookup("UTF8"), CS::CSLOOKUP_ERROR);
    EXPECT_EQ(CS::Lookup("bogus"), CS::CSLOOKUP_ERROR);
    EXPECT_EQ(CS::Name((CS::CharSet)38), nullptr);
    EXPECT_EQ(CS::Name(CS::CSLOOKUP_ERROR), nullptr);
    EXPECT_STREQ(CS::Name(CS::ISO8859_2), "iso8859-2");

    EXPECT_EQ(CS::Granularity(CS::CSLOOKUP_ERROR), 0);
    EXPECT_EQ(CS::Granularity((CS::CharSet)38), 0);
    EXPECT_EQ(CS::Granularity(CS::UTF_16), 2);
    EXPECT_EQ(CS::Granularity(CS::UTF_16_BOM), 2);
    EXPECT_EQ(CS::Granularity(CS::UTF_8_BOM), 1);
    EXPECT_EQ(CS::Granularity(CS::UTF_32_BOM), 4);
    EXPECT_EQ(CS::Granularity(CS::NOCONV), 1);
    // isUnicode is checked from -1 to 39. Only indices 1, 3 and 13 to 26 count as Unicode;
    // out-of-range values count as not Unicode.
    for (int i = -1; i < 40; ++i) {
        bool uni = i == 1 || i == 3 || (i >= 13 && i <= 26);
        EXPECT_EQ(CS::isUnicode((CS::CharSet)i), uni ? 1 : 0) << i;
    }
}

TEST(CharSetApi, DiscoverFromLang)
{
    // LANG is copied before the loop changes it and restored at the end, so later tests see the
    // caller's setting.
    const char *saved = getenv("LANG");
    std::string keep = saved ? saved : "";
    struct {
        const char *lang;
        CS::CharSet want;
    } cases[] = {
        { nullptr, CS::UTF_8 },
        { "C", CS::UTF_8 },
        { "en_US", CS::UTF_8 },                   // no codeset
        { "ja_JP.eucJP", CS::UTF_8 },             // not a listed codeset: UTF-8 all the same
        { "ja_JP.EUC-JP", CS::EUCJP },
        { "ja_JP.euc-jp", CS::EUCJP },            // case does not matter
        { "de_DE.iso8859-15@euro", CS::ISO8859_15 },
        { "de_DE.ISO8859-1", CS::ISO8859_1 },
        { "el_GR.ISO8859-7", CS::ISO8859_7 },
        { "ja_JP.JISX0208.1983-0", CS::SHIFTJIS },
        { "zh_CN.GB18030", CS::CP936 },
        { "ko_KR.KSC5601.1987-0", CS::CP949 },
        { "en_US.", CS::UTF_8 },                  // empty codeset
        { "xx.ISO8859-15x", CS::UTF_8 },
    };
    for (auto &c : cases) {
        if (c.lang) setenv("LANG", c.lang, 1);
        else unsetenv("LANG");
        EXPECT_EQ(CS::Discover(nullptr), c.want) << (c.lang ? c.lang : "(unset)");
        // Looking up "auto" must give the same answer as Discover.
        EXPECT_EQ(CS::Lookup("auto", nullptr), c.want);
    }
    if (saved) setenv("LANG", keep.c_str(), 1);
    else unsetenv("LANG");
}

TEST(CharSetCvt, Factory)
{
    // Pairs with no converter give null: two non-UTF-8 pages, NOCONV on either side, an
    // out-of-range charset or the lookup error value.
    EXPECT_EQ(CharSetCvt::FindCvt(CS::CP936, CS::CP950), nullptr);
    EXPECT_EQ(CharSetCvt::FindCvt(CS::NOCONV, CS::UTF_8), nullptr);
    EXPECT_EQ(CharSetCvt::FindCvt(CS::UTF_8, CS::NOCONV), nullptr);
    EXPECT_EQ(CharSetCvt::FindCvt(CS::UTF_8, (CS::CharSet)38), nullptr);
    EXPECT_EQ(CharSetCvt::FindCvt(CS::CSLOOKUP_ERROR, CS::UTF_8), nullptr);
    EXPECT_EQ(CharSetCvt::FindCachedCvt(CS::UTF_16, CS::CP936), nullptr);

    // Every other pair with UTF-8 converts ASCII both ways and back.
    for (int c = 1; c < 38; ++c) {
        // FindCvt, Clone and ReverseCvt each return a new converter that the test deletes itself.
        CharSetCvt *out = CharSetCvt::FindCvt(CS::UTF_8, (CS::CharSet)c);
        CharSetCvt *in = CharSetCvt::FindCvt((CS::CharSet)c, CS::UTF_8);
        ASSERT_TRUE(out && in) << c;
        bool ok;
        std::string local = Fast(out, "Hello, world\n", &ok);
        EXPECT_TRUE(ok) << c;
        EXPECT_EQ(Fast(in, local), "Hello, world\n") << c;
        // Clone and ReverseCvt keep the settings.
        CharSetCvt *clone = out->Clone();
        CharSetCvt *rev = out->ReverseCvt();
        EXPECT_EQ(Fast(clone, "Hi"), Fast(out, "Hi")) << c;
        EXPECT_EQ(Fast(rev, Fast(out, "Hi")), "Hi") << c;
        delete clone;
        delete rev;
        delete out;
        delete in;
    }

    // UTF-8 to UTF-8 copies; its reverse checks.
    CharSetCvt *copy = CharSetCvt::FindCvt(CS::UTF_8, CS::UTF_8);
    bool ok;
    // The UTF-8 copier passes an invalid byte through unchanged. Its reverse reads the same bytes
    // and fails.
    EXPECT_EQ(Fast(copy, "a\xff"), "a\xff");
    CharSetCvt *check = copy->ReverseCvt();
    Fast(check, "a\xff", &ok);
    EXPECT_FALSE(ok);
    delete check;
    delete copy;
    CharSetCvt *unchecked = CharSetCvt::FindCvt(CS::UTF_8, CS::UTF_8_UNCHECKED);
    // The unchecked target copies even malformed input byte for byte.
    EXPECT_EQ(Fast(unchecked, B({ 0xc0, 0x80, 0xff })), B({ 0xc0, 0x80, 0xff }));
    delete unchecked;
}

TEST(CharSetCvt, WholeBufferHelpers)
{
    CharSetCvt *latin = CharSetCvt::FindCvt(CS::UTF_8, CS::ISO8859_1);
    int len = -1;
    // Even an empty input gives a non-null result with length 0 and two zero bytes after it.
    // CvtBuffer ends its result the same way, as checked further down.
    const char *r = latin->FastCvt("", 0, &len);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);

    // Input ending inside a character.
    EXPECT_EQ(latin->FastCvt("ab\xe3\x81", 4), nullptr);
    EXPECT_EQ(latin->LastErr(), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(latin->CvtBuffer("ab\xe3\x81", 4), nullptr);
    // No form in the target.
    EXPECT_EQ(latin->FastCvt("a\xe2\x82\xac", 4), nullptr);
    EXPECT_EQ(latin->LastErr(), CharSetCvt::NOMAPPING);

    // '?' for each character without a form; null only for a cut one.
    r = latin->FastCvtQues("a\xe2\x82\xac" "b\xe4\xb8\x80\xc3\xa9", 10, &len);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, len), "a?b?\xe9");
    // A character cut off at the end still makes the question-mark helper return null.
    EXPECT_EQ(latin->FastCvtQues("a\xe3\x81", 3), nullptr);

    // CvtBuffer returns a new[] array that the caller frees with delete[].
    char *buf = latin->CvtBuffer("caf\xc3\xa9", 5, &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(buf, len), "caf\xe9");
    EXPECT_EQ(buf[len], 0);
    EXPECT_EQ(buf[len + 1], 0);
    delete[] buf;
    delete latin;

    // A '?' for every unmappable character of a reader as well, stepping
    // by the reader's characters (here UTF-16 code units).
    CharSetCvt *u16 = CharSetCvt::FindCvt(CS::UTF_16_LE, CS::UTF_8);
    // The middle two-byte unit has no mapping and becomes a single '?'. The helper therefore steps
    // over a whole unit, not over one byte.
    const char *r16 = u16->FastCvtQues("a\0\x00\xdc" "b\0", 6, &len);
    ASSERT_NE(r16, nullptr);
    EXPECT_EQ(std::string(r16, len), "a?b");
    delete u16;

    // Output many times the input: the buffers grow.
    CharSetCvt *u32 = CharSetCvt::FindCvt(CS::UTF_8, CS::UTF_32_LE);
    std::string ascii(1000, 'x');
    // 1000 ASCII bytes become 4 bytes each in UTF-32, 4000 in all, more than a first buffer sized
    // from the input.
    EXPECT_EQ(Fast(u32, ascii).size(), 4000u);
    buf = u32->CvtBuffer(ascii.data(), (int)ascii.size(), &len);
    EXPECT_EQ(len, 4000);
    delete[] buf;
    delete u32;
}

// A retry after a full target starts over from the stream state the
// conversion began with: one mark, each line counted once.
TEST(CharSetCvt, RetryStartsFromCleanStreamState)
{
    for (CS::CharSet cs : { CS::UTF_32_BOM, CS::UTF_16_BOM, CS::UTF_8_BOM }) {
        CharSetCvt *w = CharSetCvt::FindCvt(CS::UTF_8, cs);
        // Arms the writer so it writes a mark at the start of its output.
        w->IgnoreBOM();
        std::string text;
        // 250 bytes of input, which grow fourfold in UTF-32. This forces the retries that the
        // comment above describes.
        for (int i = 0; i < 50; ++i) text += "line\n";
        std::string out = Fast(w, text);
        CharSetCvt *r = CharSetCvt::FindCvt(cs, CS::UTF_8);
        r->IgnoreBOM();
        EXPECT_EQ(Fast(r, out), text) << cs;  // a second mark would read as U+FEFF
        // The line count starts at 1 and rises by one for each of the 50 newlines. 51 therefore
        // shows no line was counted twice across retries.
        EXPECT_EQ(w->LineCnt(), cs == CS::UTF_8_BOM ? 1 : 51) << cs;  // the UTF-8 copier counts nothing
        delete r;
        delete w;
    }

    // A one-byte input to an armed UTF-32 writer: the first rooms are
    // smaller than the mark, and the conversion still succeeds.
    CharSetCvt *w = CharSetCvt::FindCvt(CS::UTF_8, CS::UTF_32_LE_BOM);
    w->IgnoreBOM();
    int len = 0;
    char *buf = w->CvtBuffer("A", 1, &len);
    ASSERT_NE(buf, nullptr);
    // Four bytes of mark, then 'A' as four bytes, little-endian.
    EXPECT_EQ(std::string(buf, len), B({ 0xff, 0xfe, 0, 0, 'A', 0, 0, 0 }));
    delete[] buf;
    delete w;
}

TEST(CharSetCvt, CachedConverterStartsClean)
{
    CharSetCvt *a = CharSetCvt::FindCachedCvt(CS::UTF_8, CS::UTF_16_BOM);
    ASSERT_NE(a, nullptr);
    a->IgnoreBOM();
    // The first user of the armed cached converter gets a little-endian mark followed by the text.
    EXPECT_EQ(Fast(a, "x\ny\n"), B({ 0xff, 0xfe, 'x', 0, '\n', 0, 'y', 0, '\n', 0 }));
    // A lone 0xc0 byte fails with NOMAPPING and produces nothing.
    EXPECT_EQ(Fast(a, B({ 0xc0 })), "");
    EXPECT_EQ(a->LastErr(), CharSetCvt::NOMAPPING);

    CharSetCvt *b = CharSetCvt::FindCachedCvt(CS::UTF_8, CS::UTF_16_BOM);
    // A second fetch returns the same object, now with its error cleared and its counts back to 1
    // and 0.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->LastErr(), 0);
    EXPECT_EQ(b->LineCnt(), 1);
    EXPECT_EQ(b->CharCnt(), 0);
    // Not armed: the first user's stream does not carry over.
    EXPECT_EQ(Fast(b, "z"), B({ 'z', 0 }));

    // The reader side: a reversed mark read by one user does not flip the
    // byte order for the next.
    CharSetCvt *r = CharSetCvt::FindCachedCvt(CS::UTF_16, CS::UTF_8);
    r->IgnoreBOM();
    // The armed reader takes a big-endian mark and switches order for this input only.
    EXPECT_EQ(Fast(r, B({ 0xfe, 0xff, 0, 'a' })), "a");
    r = CharSetCvt::FindCachedCvt(CS::UTF_16, CS::UTF_8);
    // The next fetch reads in the default little-endian order again, as the MarksAndByteOrder rows
    // for UTF_16 show.
    EXPECT_EQ(Fast(r, B({ 'a', 0 })), "a");
}

// Ill-formed UTF-8 fails every converter that decodes UTF-8; nothing is
// silently turned into another character.
TEST(CharSetCvt, IllFormedUTF8FailsEveryReaderOfUTF8)
{
    const std::string bad[] = {
        B({ 0x80 }),                   // stray continuation byte
        B({ 'a', 0xbf, 'b' }),
        B({ 0xc0, 0xaf }),             // overlong
        B({ 0xe0, 0x80, 0xaf }),
        B({ 0xed, 0xa0, 0x80 }),       // surrogate
        B({ 0xf4, 0x90, 0x80, 0x80 }), // above U+10FFFF
        B({ 0xc3, 0x28 }),             // bad continuation byte
        B({ 0xe3, 0x41, 0x41 }),
        B({ 0xc3, 0xc3, 0xa9 }),
        B({ 0xff }),
    };
    for (int c = 1; c < 38; ++c) {
        // The two unchecked targets copy any bytes, so they cannot fail here.
        if (c == CS::UTF_8_UNCHECKED || c == CS::UTF_8_UNCHECKED_BOM) continue;  // copied as they are
        CharSetCvt *w = CharSetCvt::FindCvt(CS::UTF_8, (CS::CharSet)c);
        // UTF_8 and UTF_8_BOM writers copy without checking, so their reverse, which does check,
        // is tested in their place.
        if (c == CS::UTF_8 || c == CS::UTF_8_BOM) {
            // These write without checking; their readers check.
            CharSetCvt *r = w->ReverseCvt();
            delete w;
            w = r;
        }
        for (const std::string &in : bad) {
            bool ok;
            // Clears the last error so that LastErr reflects only this input.
            w->ResetErr();
            Fast(w, in, &ok);
            EXPECT_FALSE(ok) << CS::Name((CS::CharSet)c) << " " << Hex(in);
            // Each bad input is complete, so the error must be NOMAPPING, never PARTIALCHAR.
            EXPECT_EQ(w->LastErr(), CharSetCvt::NOMAPPING) << CS::Name((CS::CharSet)c) << " " << Hex(in);
        }
        delete w;
    }
}

TEST(UnicodeCvt, MarksAndByteOrder)
{
    // `arm` means IgnoreBOM is called first. Armed writers emit a mark in the target's byte order.
    // Armed readers consume a mark of either order and follow it. Unarmed readers pass a mark
    // through as a character.
    struct {
        CS::CharSet from, to;
        bool arm;
        std::string in, out;
    } cases[] = {
        { CS::UTF_8, CS::UTF_16_BOM, true, "A", B({ 0xff, 0xfe, 'A', 0 }) },
        { CS::UTF_8, CS::UTF_16_BOM, false, "A", B({ 'A', 0 }) },
        { CS::UTF_8, CS::UTF_16_BE_BOM, true, "A", B({ 0xfe, 0xff, 0, 'A' }) },
        { CS::UTF_8, CS::UTF_16_LE_BOM, true, "\xef\xbb\xbf" "A", B({ 0xff, 0xfe, 'A', 0 }) },
        { CS::UTF_8, CS::UTF_16_LE, true, "A", B({ 'A', 0 }) },
        { CS::UTF_8, CS::UTF_16_LE, false, "\xf0\x9f\x98\x80", B({ 0x3d, 0xd8, 0x00, 0xde }) },
        { CS::UTF_8, CS::UTF_32_BE, false, "\xf0\x9f\x98\x80", B({ 0, 1, 0xf6, 0 }) },
        { CS::UTF_8, CS::UTF_32_BOM, true, "A", B({ 0xff, 0xfe, 0, 0, 'A', 0, 0, 0 }) },
        { CS::UTF_8, CS::UTF_32_BE_BOM, true, "A", B({ 0, 0, 0xfe, 0xff, 0, 0, 0, 'A' }) },
        { CS::UTF_16_BE, CS::UTF_8, true, B({ 0xff, 0xfe, 'A', 0 }), "A" },
        { CS::UTF_16_BE, CS::UTF_8, false, B({ 0, 'A' }), "A" },
        { CS::UTF_16, CS::UTF_8, true, B({ 0xfe, 0xff, 0, 'a' }), "a" },
        { CS::UTF_16, CS::UTF_8, true, B({ 0, 'a' }), "\xe6\x84\x80" },   // U+6100
        { CS::UTF_16, CS::UTF_8, false, B({ 0xff, 0xfe, 'a', 0 }), "\xef\xbb\xbf" "a" },
        { CS::UTF_32_BE, CS::UTF_8, true, B({ 0xff, 0xfe, 0, 0, 'A', 0, 0, 0 }), "A" },
        { CS::UTF_32_LE, CS::UTF_8, false, B({ 0x00, 0xf6, 0x01, 0x00 }), "\xf0\x9f\x98\x80" },
        { CS::UTF_8, CS::UTF_8_BOM, true, "\xef\xbb\xbf" "a", "\xef\xbb\xbf" "a" },  // one mark
        { CS::UTF_8_BOM, CS::UTF_8, true, "\xef\xbb\xbf" "a", "a" },
        { CS::UTF_8, CS::UTF_8_UNCHECKED_BOM, true, "a", "\xef\xbb\xbf" "a" },
        { CS::UTF_16_LE, CS::UTF_8, false, B({ 0xff, 0xff }), "\xef\xbf\xbf" },  // U+FFFF converts
    };
    for (auto &c : cases) {
        CharSetCvt *cvt = CharSetCvt::FindCvt(c.from, c.to);
        if (c.arm) cvt->IgnoreBOM();
        bool ok;
        // Hex forms make byte differences readable in a failure message.
        EXPECT_EQ(Hex(Fast(cvt, c.in, &ok)), Hex(c.out)) << c.from << "->" << c.to;
        EXPECT_TRUE(ok);
        delete cvt;
    }
}

TEST(UnicodeCvt, StopsAndErrors)
{
    auto run = [](CharSetCvt *cvt, const std::string &in, int room, int *consumed,
                  std::string *out) {
        // The target is limited to `room` bytes; Cvt advances s and t to where it stopped.
        std::vector<char> buf(room + 1);
        const char *s = in.data();
        char *t = buf.data();
        cvt->ResetErr();
        cvt->Cvt(&s, in.data() + in.size(), &t, buf.data() + room);
        *consumed = (int)(s - in.data());
        *out = std::string(buf.data(), t - buf.data());
        return cvt->LastErr();
    };
    int used;
    std::string out;
    CharSetCvt *r16 = CharSetCvt::FindCvt(CS::UTF_16_LE, CS::UTF_8);
    // An incomplete pair at the end stops with PARTIALCHAR, nothing consumed. The same unit
    // followed by an ordinary one is NOMAPPING, also at offset 0.
    EXPECT_EQ(run(r16, B({ 0x3d, 0xd8 }), 16, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(run(r16, B({ 0x3d, 0xd8, 0x41, 0 }), 16, &used, &out), CharSetCvt::NOMAPPING);
    EXPECT_EQ(used, 0);
    // The bad unit comes after 'a', so 2 bytes are consumed and s points at the bad unit.
    EXPECT_EQ(run(r16, B({ 'a', 0, 0x00, 0xdc }), 16, &used, &out), CharSetCvt::NOMAPPING);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(run(r16, B({ 0xd0, 0xfd }), 16, &used, &out), CharSetCvt::NOMAPPING);  // U+FDD0
    // A trailing odd byte is an unfinished unit: PARTIALCHAR after the 2 bytes of 'a'.
    EXPECT_EQ(run(r16, B({ 'a', 0, 'b' }), 16, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 2);
    // Room for 'a' only, then a three-byte character: stop at it.
    EXPECT_EQ(run(r16, B({ 'a', 0, 0x00, 0x4e }), 2, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 2);
    // Exactly full: no error.
    EXPECT_EQ(run(r16, B({ 'a', 0, 'b', 0 }), 2, &used, &out), 0);
    EXPECT_EQ(out, "ab");
    delete r16;

    CharSetCvt *r32 = CharSetCvt::FindCvt(CS::UTF_32_LE, CS::UTF_8);
    // UTF-32 readers reject surrogate values and values above the Unicode range. A trailing
    // partial unit stops after the 4 bytes before it.
    EXPECT_EQ(run(r32, B({ 0x00, 0xd8, 0, 0 }), 16, &used, &out), CharSetCvt::NOMAPPING);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(run(r32, B({ 0x00, 0x00, 0x11, 0 }), 16, &used, &out), CharSetCvt::NOMAPPING);
    EXPECT_EQ(run(r32, B({ 'a', 0, 0, 0, 'b' }), 16, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 4);
    delete r32;

    // The UTF_8_BOM reader validates. It stops at the bad byte after "ab" and leaves "ab" in the
    // output.
    CharSetCvt *v = CharSetCvt::FindCvt(CS::UTF_8_BOM, CS::UTF_8);
    EXPECT_EQ(run(v, "ab\xc3\x28", 16, &used, &out), CharSetCvt::NOMAPPING);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(run(v, "ab\xe3\x81", 16, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(out, "ab");
    delete v;

    CharSetCvt *w16 = CharSetCvt::FindCvt(CS::UTF_8, CS::UTF_16_LE);
    // A four-byte character needs four bytes of room.
    EXPECT_EQ(run(w16, "a\xf0\x9f\x98\x80", 4, &used, &out), CharSetCvt::PARTIALCHAR);
    EXPECT_EQ(used, 1);
    // 'a' takes 2 of the 3 bytes, and 'b' needs 2, so the conversion stops.
    EXPECT_EQ(run(w16, "ab", 3, &used, &out), CharSetCvt::PARTIALCHAR);  // one byte of room left
    delete w16;
}

TEST(UnicodeCvt, CountsLines)
{
    CharSetCvt *r = CharSetCvt::FindCvt(CS::UTF_16_LE, CS::UTF_8);
    std::string u16;
    for (char c : std::string("one\ntwo\nthree\n")) u16 += std::string(1, c) + '\0';
    Fast(r, u16);
    // The count starts at 1 and rises by one per newline: three newlines give 4. The text ends
    // with a newline, so the character count is 0.
    EXPECT_EQ(r->LineCnt(), 4);
    EXPECT_EQ(r->CharCnt(), 0);
    Fast(r, B({ 'a', 0, 'b', 0 }));
    // Two characters after the last newline give a character count of 2.
    EXPECT_EQ(r->CharCnt(), 2);
    r->ResetCnt();
    // ResetCnt puts the line count back to its starting value of 1.
    EXPECT_EQ(r->LineCnt(), 1);
    delete r;
}

// Random text of every Unicode form against iconv, both ways.
TEST(UnicodeCvt, AgreeWithIconv)
{
    std::mt19937 rng(5);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        unsigned cp;
        switch (rng() % 4) {
        case 0: cp = 0x20 + rng() % 0x60; break;
        case 1: cp = 0x80 + rng() % 0x780; break;
        case 2: cp = 0x800 + rng() % 0xF800; break;
        // The range's top value is 0x10000 + 0xFFFFF = 0x10FFFF, the highest code point.
        default: cp = 0x10000 + rng() % 0x100000; break;
        }
        // Surrogates, U+FDD0 to U+FDEF and U+FEFF are left out. The StopsAndErrors test shows the
        // readers reject U+FDD0.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp == 0xFEFF)
            continue;
        text += U8(cp);
        if (rng() % 20 == 0) text += "\n";
    }
    struct {
        CS::CharSet cs;
        const char *iconv;
    } forms[] = {
        { CS::UTF_16_LE, "UTF-16LE" }, { CS::UTF_16_BE, "UTF-16BE" },
        { CS::UTF_32_LE, "UTF-32LE" }, { CS::UTF_32_BE, "UTF-32BE" },
        { CS::UTF_8, "UTF-8" },
    };
    std::vector<PeerJob> jobs;
    // One iconv job per form encodes the same UTF-8 text. Its output must equal our writer's, and
    // our reader must turn it back into the text.
    for (auto &f : forms) jobs.push_back({ std::string("iconv:") + f.iconv, "enc", { text } });
    std::vector<std::vector<PeerResult>> peer = PeerBatch(jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
        CharSetCvt *w = CharSetCvt::FindCvt(CS::UTF_8, forms[i].cs);
        CharSetCvt *r = CharSetCvt::FindCvt(forms[i].cs, CS::UTF_8);
        ASSERT_TRUE(peer[i][0].ok);
        EXPECT_TRUE(Fast(w, text) == peer[i][0].out) << forms[i].iconv;
        EXPECT_TRUE(Fast(r, peer[i][0].out) == text) << forms[i].iconv;
        delete w;
        delete r;
    }
}

TEST(CharSetCvt, MapThru)
{
    static const CharSetCvt::MapEnt t[] = { { 1, 10 }, { 5, 50 }, { 9, 90 } };
    // The table holds keys in ascending order. An exact key gives its value; a missing key or an
    // empty table gives the default.
    EXPECT_EQ(CharSetCvt::MapThru(1, t, 3, 0xFFFD), 10);
    EXPECT_EQ(CharSetCvt::MapThru(9, t, 3, 0xFFFD), 90);
    EXPECT_EQ(CharSetCvt::MapThru(4, t, 3, 0xFFFD), 0xFFFD);
    EXPECT_EQ(CharSetCvt::MapThru(4, t, 0, 7), 7);
}

TEST(CharSetCvt, Utf8Fold)
{
    struct {
        std::string in, out;
        int ret;
    } cases[] = {
        { "\xc3\x80" "B", "\xc3\xa0" "b", 0 },          // capital A with grave, B
        { "\xe2\x84\xaa", "k", 0 },                       // Kelvin sign
        { "\xce\xa3\xc3\x9f", "\xcf\x83\xc3\x9f", 0 },    // sigma; sharp s stays (full folding only)
        { "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", 0 },    // Deseret capital long I
        { "\xe1\xba\x9e", "\xc3\x9f", 0 },                // capital sharp s (5.1)
        { "\xea\xad\xb0", "\xea\xad\xb0", 0 },            // Cherokee small a (8.0): not in 5.2
        { "ab\xe3", "ab", 1 },
        { "a\x80" "b", "a", 1 },
        { "\xf8\x88\x80\x80\x80", "", 1 },
    };
    // Utf8Fold returns 0 on success and 1 at bad input. In that case d holds what was folded
    // before the bad bytes, such as "ab" for "ab\xe3".
    for (auto &c : cases) {
        StrBuf d;
        StrRef s(c.in.data(), (p4size_t)c.in.size());
        EXPECT_EQ(CharSetCvt::Utf8Fold(&s, &d), c.ret) << Hex(c.in);
        EXPECT_EQ(Hex(std::string(d.Text(), d.Length())), Hex(c.out));
    }
}

}  // namespace

namespace {

// The code pages' own rules: exceptions to the published mappings, the
// computed user-defined areas, and where a reader or writer stops.
TEST(CodePageCvt, Cases)
{
    // The failure codes are negative so that 0 can mean success; -c.fail gives the expected
    // LastErr of 1 or 2.
    const int FAIL1 = -1, FAIL2 = -2;  // lasterr 1 or 2 expected
    struct {
        CS::CharSet cs;
        bool write;  // UTF-8 to the page
        std::string in, out;
        int fail;
    } cases[] = {
        { CS::WIN_US_ANSI, true, "\xe2\x82\xac", B({ 0x80 }), 0 },
        { CS::WIN_US_ANSI, false, B({ 0x80 }), "\xe2\x82\xac", 0 },
        { CS::WIN_US_ANSI, false, B({ 0x81 }), "", FAIL1 },
        { CS::WIN_US_ANSI, true, "\xc2\x81", "", FAIL1 },
        { CS::ISO8859_15, false, B({ 0x85 }), "", FAIL1 },
        { CS::ISO8859_7, false, B({ 0xd1 }), "\xce\xa1", 0 },
        { CS::ISO8859_7, false, B({ 0xd2 }), "", FAIL1 },
        { CS::MACOS_ROMAN, false, B({ 0xdb, 0xf0 }), "\xe2\x82\xac\xef\xa3\xbf", 0 },
        { CS::CP858, false, B({ 0xd5 }), "\xe2\x82\xac", 0 },
        { CS::ISO8859_1, true, "\xef\xbb\xbf", "", FAIL1 },        // a mark only at an armed start
        { CS::ISO8859_1, true, "a\xe4\xb8\x80", "", FAIL1 },
        { CS::ISO8859_1, true, "a\xc3", "", FAIL2 },
        { CS::SHIFTJIS, true, "\xee\x80\x80", B({ 0xf0, 0x40 }), 0 },    // U+E000
        { CS::SHIFTJIS, true, "\xee\x80\xbf", B({ 0xf0, 0x80 }), 0 },    // U+E03F skips 0x7F
        { CS::SHIFTJIS, true, "\xee\x9d\x97", B({ 0xf9, 0xfc }), 0 },    // U+E757
        { CS::SHIFTJIS, false, B({ 0xf0, 0x80 }), "\xee\x80\xbf", 0 },
        { CS::SHIFTJIS, false, B({ 0xf0, 0x7f }), "", FAIL1 },
        { CS::SHIFTJIS, true, "\xc2\xa5", "\\", 0 },                     // U+00A5
        { CS::SHIFTJIS, false, "\\", "\\", 0 },
        { CS::SHIFTJIS, true, "\xe2\x85\xb0", B({ 0xfa, 0x40 }), 0 },    // U+2170: the IBM code
        { CS::SHIFTJIS, false, B({ 0xee, 0xef, 0xfa, 0x40 }), "\xe2\x85\xb0\xe2\x85\xb0", 0 },
        { CS::SHIFTJIS, true, "\xef\xa3\xb0", B({ 0xa0 }), 0 },          // U+F8F0, and back
        { CS::SHIFTJIS, false, B({ 0xa0, 0xfd }), "\xef\xa3\xb0\xef\xa3\xb1", 0 },
        { CS::SHIFTJIS, false, B({ 0x82 }), "", FAIL2 },
        { CS::EUCJP, true, "\xe3\x81\x82", B({ 0xa4, 0xa2 }), 0 },       // U+3042
        { CS::EUCJP, true, "\xef\xbd\xb1", B({ 0x8e, 0xb1 }), 0 },       // U+FF71
        { CS::EUCJP, true, "\xe4\xb8\x82", B({ 0x8f, 0xb0, 0xa1 }), 0 }, // U+4E02
        { CS::EUCJP, true, "\xee\x8e\xac", B({ 0x8f, 0xf5, 0xa1 }), 0 }, // U+E3AC
        { CS::EUCJP, true, "\xee\x80\x80", B({ 0xf5, 0xa1 }), 0 },       // U+E000
        { CS::EUCJP, false, B({ 0x8f, 0xf5, 0xa1, 0xf5, 0xa1 }), "\xee\x8e\xac\xee\x80\x80", 0 },
        { CS::EUCJP, false, B({ 0x8f, 0xa2, 0xb7 }), "~", 0 },
        // U+F8F0-U+F8F3 are written as the reader reads them: 0x8E and a byte.
        { CS::EUCJP, true, "\xef\xa3\xb0\xef\xa3\xb1\xef\xa3\xb2\xef\xa3\xb3",
          B({ 0x8e, 0xa0, 0x8e, 0xfd, 0x8e, 0xfe, 0x8e, 0xff }), 0 },
        { CS::EUCJP, false, B({ 0x8e, 0xa0, 0x8e, 0xfd, 0x8e, 0xfe, 0x8e, 0xff }),
          "\xef\xa3\xb0\xef\xa3\xb1\xef\xa3\xb2\xef\xa3\xb3", 0 },
        { CS::EUCJP, true, "\x7f", "", FAIL1 },
        { CS::EUCJP, true, "a\x80", "", FAIL1 },                         // stray continuation byte
        { CS::EUCJP, false, B({ 0x8e, 0x41 }), "", FAIL1 },
        { CS::EUCJP, false, B({ 0x8f, 0xb0 }), "", FAIL2 },
        { CS::CP936, true, "\xe2\x82\xac", B({ 0x80 }), 0 },
        { CS::CP936, false, B({ 0x80 }), "\xe2\x82\xac", 0 },
        { CS::CP936, false, B({ 0xff }), "", FAIL1 },
        { CS::CP949, false, B({ 0xc9, 0xa1 }), "", FAIL1 },
        { CS::CP949, false, B({ 0xb0 }), "", FAIL2 },
        { CS::CP950, false, B({ 0xa3, 0xe1 }), "\xe2\x82\xac", 0 },
        { CS::CP950, true, "\xe2\x95\x90", B({ 0xf9, 0xf9 }), 0 },       // U+2550
        { CS::CP950, true, "\xe5\x8d\x81", B({ 0xa4, 0x51 }), 0 },       // U+5341
        { CS::CP950, false, B({ 0xc7, 0x40 }), "", FAIL1 },
        { CS::KOI8_R, true, "\xf0\x9f\x98\x80", "", FAIL1 },             // beyond the BMP
    };
    for (auto &c : cases) {
        // `write` picks the direction: UTF-8 to the page, or the page to UTF-8.
        CharSetCvt *cvt = c.write ? CharSetCvt::FindCvt(CS::UTF_8, c.cs) : CharSetCvt::FindCvt(c.cs, CS::UTF_8);
        bool ok;
        std::string out = Fast(cvt, c.in, &ok);
        EXPECT_EQ(ok, c.fail == 0) << CS::Name(c.cs) << " " << Hex(c.in);
        if (c.fail) EXPECT_EQ(cvt->LastErr(), -c.fail) << CS::Name(c.cs) << " " << Hex(c.in);
        else EXPECT_EQ(Hex(out), Hex(c.out)) << CS::Name(c.cs) << " " << Hex(c.in);
        delete cvt;
    }

    // An armed writer drops a leading mark; a mark later is no character.
    CharSetCvt *w = CharSetCvt::FindCvt(CS::UTF_8, CS::ISO8859_1);
    w->IgnoreBOM();
    EXPECT_EQ(Fast(w, "\xef\xbb\xbf" "a"), "a");
    bool ok;
    // The same converter is no longer at the start of its stream, so a mark now fails.
    Fast(w, "\xef\xbb\xbf", &ok);
    EXPECT_FALSE(ok);
    delete w;
}

}  // namespace
