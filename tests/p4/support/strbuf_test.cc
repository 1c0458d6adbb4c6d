// Byte strings: growth, self-append, comparisons under each case rule,
// number conversions at their limits.

#include "p4/support/strbuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace {

// Restores the process-wide case rule after a test changes it.
class CaseRule {
  public:
    // Saves the current process-wide rule before installing c, so each scoped block sees exactly
    // one rule and the destructor puts the earlier rule back even when an assertion returns early.
    explicit CaseRule(StrPtr::CaseUse c) : saved(StrPtr::caseUse) { StrPtr::caseUse = c; }
    ~CaseRule() { StrPtr::caseUse = saved; }

  private:
    StrPtr::CaseUse saved;
};

// Comparison functions promise only the sign of their result, so the tables compare Sign() of it
// against -1, 0 or 1.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(StrBuf, EmptyStateSharesTheStaticBuffer)
{
    StrBuf a, b;
    // Two default-constructed buffers point at the same static array instead of owning memory, and
    // BufSize 0 marks that nothing is owned.
    EXPECT_EQ(a.Text(), StrBuf::nullStrBuf);
    EXPECT_EQ(b.Text(), StrBuf::nullStrBuf);
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(a.BufSize(), 0u);
    EXPECT_STREQ(a.Text(), "");

    // Operations that must not write the shared bytes.
    a.TruncateBlanks();
    // These calls run while the buffer still points at the shared array; the check at the end
    // confirms its first 8 bytes are still zero, which any write through them would have changed.
    a.TrimBlanks();
    a.Clear();
    // Copying an empty buffer keeps the shared pointer rather than allocating.
    StrBuf c(a);
    EXPECT_EQ(c.Text(), StrBuf::nullStrBuf);
    EXPECT_EQ(std::string(StrBuf::nullStrBuf, 8), std::string(8, '\0'));
}

TEST(StrBuf, GrowthSizes)
{
    StrBuf s;
    s.Append("abc");
    // An append into an empty buffer sizes closely to the need: 3 bytes of text give 5, and 5000
    // bytes give 5001, the text plus its terminator.
    EXPECT_EQ(s.BufSize(), 5u);
    EXPECT_EQ(s.Text()[3], '\0');

    StrBuf big;
    std::string block(5000, 'x');
    big.Append(block.data(), 5000);
    EXPECT_EQ(big.BufSize(), 5001u);

    // A full owned array of 100 bytes grows to (101 * 3 + 90) / 2.
    StrBuf h;
    h.BlockAlloc(100);
    ASSERT_EQ(h.BufSize(), 100u);
    // Extend adds one byte to a full 100-byte array, so the need is 101 and the new size is (101 *
    // 3 + 90) / 2 = 393 / 2 = 196 with integer division.
    h.Extend('y');
    EXPECT_EQ(h.BufSize(), 196u);

    // Clear keeps the array.
    p4size_t before = s.BufSize();
    s.Clear();
    EXPECT_EQ(s.BufSize(), before);
    EXPECT_EQ(s.Length(), 0u);
}

TEST(StrBuf, GrowthNeverWraps)
{
    // The old 32-bit formula wrapped above ~1.43 GB and produced a size
    // smaller than the text; now sizes are capped, never below the need.
    for (uint64_t need : { 1000ULL, 1431655735ULL, 1431655766ULL, 2000000000ULL,
                           4000000000ULL, 0xffffffffULL }) {
        p4size_t s = StrBuf::GrowSize(need);
        EXPECT_GE((uint64_t)s, need) << need;
    }
    // 0x100000000 is 2^32, the first need no 32-bit size can hold, so GrowSize throws instead of
    // returning a smaller value.
    EXPECT_THROW(StrBuf::GrowSize(0x100000000ULL), std::bad_alloc);

    // A length that would pass 32 bits fails in order and leaves the
    // buffer as it was.
    StrBuf s("hello");
    EXPECT_THROW(s.Alloc(0xfffffffe), std::bad_alloc);
    // 5 bytes of text plus 0xfffffffb is exactly 0x100000000, so the length no longer fits in 32
    // bits even before the terminator is counted.
    EXPECT_THROW(s.Append("x", 0xfffffffb), std::bad_alloc);
    // After both throws the text and length are unchanged, so the size checks come before any byte
    // is moved.
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_STREQ(s.Text(), "hello");
}

TEST(StrBuf, SelfAppendWhileGrowing)
{
    StrBuf s("abcdef");
    std::string want = "abcdef";
    for (int i = 0; i < 12; ++i) {
        // The source lives in the array that is reallocated; after 12 doublings of 6 bytes the
        // text is 6 * 4096 = 24576 bytes.
        s.Append(s);  // the source is the buffer that grows
        want += want;
    }
    EXPECT_EQ(std::string(s.Text(), s.Length()), want);

    StrBuf t("0123456789");
    // Text() + 3 for 4 bytes is "3456", giving 14 bytes.
    t.Append(t.Text() + 3, 4);  // a slice of itself, with growth
    EXPECT_STREQ(t.Text(), "01234567893456");
    t.UAppend(t.Text(), t.Length());
    EXPECT_STREQ(t.Text(), "0123456789345601234567893456");
    // Offsets 26 and 27 of the 28-byte text hold "56", its last two bytes.
    t.BlockAppend(t.Text() + 26, 2);
    EXPECT_STREQ(t.Text(), "012345678934560123456789345656");

    StrBuf e("xy");
    e.Extend(e.Text(), 2);
    e.Extend(e.Text(), 4);
    // Extend writes no terminator, so Terminate is needed before the text is read as a C string.
    e.Terminate();
    EXPECT_STREQ(e.Text(), "xyxyxyxy");
}

TEST(StrBuf, SetFromOwnBytes)
{
    StrBuf s("hello world");
    s.Text()[5] = 0;
    // The NUL cuts the text at offset 5 while the bytes stay where they are, so setting from the
    // same pointer only shrinks the length.
    s.Set(s.Text());  // only the length changes
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_STREQ(s.Text(), "hello");

    StrBuf t("hello world");
    // The source starts 6 bytes into the target, so bytes move toward the front over the region
    // still being read.
    t.Set(t.Text() + 6);  // a later part of itself moves to the front
    EXPECT_STREQ(t.Text(), "world");

    // The same through a StrPtr: source and target overlap.
    StrBuf u("abcdefgh");
    u.Set(StrRef(u.Text() + 2, 5));
    EXPECT_STREQ(u.Text(), "cdefg");
}

TEST(StrBuf, ExtendTerminateAndBlanks)
{
    StrBuf s;
    s.Extend('a');
    s.Extend("bc", 2);
    EXPECT_EQ(s.Length(), 3u);
    s.Terminate();
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_STREQ(s.Text(), "abc");

    // TruncateBlanks drops trailing spaces only and TrimBlanks drops leading and trailing spaces;
    // a tab is kept in both, as the third and fourth rows show.
    struct {
        const char *in, *truncated, *trimmed;
    } cases[] = {
        { "  a b  ", "  a b", "a b" },
        { "    ", "", "" },
        { "a\t ", "a\t", "a\t" },
        { " \tx", " \tx", "\tx" },
        { "", "", "" },
    };
    for (auto &c : cases) {
        StrBuf t(c.in), u(c.in);
        t.TruncateBlanks();
        u.TrimBlanks();
        EXPECT_STREQ(t.Text(), c.truncated) << '"' << c.in << '"';
        // Length is checked too, because a shortened text with a stale length would still pass
        // STREQ.
        EXPECT_EQ(t.Length(), strlen(c.truncated));
        EXPECT_STREQ(u.Text(), c.trimmed) << '"' << c.in << '"';
        EXPECT_EQ(u.Length(), strlen(c.trimmed));
    }

    StrBuf f("abcdef");
    f.Fill("z", 3);
    EXPECT_STREQ(f.Text(), "zzzdef");
    // Fill never writes past the current length, so a count of 100 still covers only the 6
    // existing bytes.
    f.Fill("q", 100);
    EXPECT_STREQ(f.Text(), "qqqqqq");

    StrBuf n;
    n << "n=" << -42 << StrRef(",") << StrNum(7LL);
    EXPECT_STREQ(n.Text(), "n=-42,7");
}

TEST(StrBuf, MoveAndCopy)
{
    StrBuf a("payload");
    StrBuf b(std::move(a));
    EXPECT_STREQ(b.Text(), "payload");
    // A moved-from buffer goes back to the shared empty array.
    EXPECT_EQ(a.Text(), StrBuf::nullStrBuf);
    StrBuf c;
    // Copy assignment duplicates the bytes, so appending to c leaves b unchanged.
    c = b;
    c.Append("!");
    EXPECT_STREQ(b.Text(), "payload");
    EXPECT_STREQ(c.Text(), "payload!");
}

TEST(StrPtr, CaseRules)
{
    struct {
        const char *a, *b;
        // Columns: unix compares raw unsigned bytes, windows folds case, and hybrid folds case and
        // then breaks ties with upper case first, as the abc/ABC rows show.
        int unix_, windows, hybrid;
    } cases[] = {
        { "abc", "ABC", 1, 0, 1 },
        { "ABC", "abc", -1, 0, -1 },
        { "abc", "abd", -1, -1, -1 },
        { "ABC", "abd", -1, -1, -1 },
        { "abd", "ABC", 1, 1, 1 },
        { "a", "ab", -1, -1, -1 },
        { "", "", 0, 0, 0 },
        { "Zeta", "alpha", -1, 1, 1 },
        { "\xe9", "e", 1, 1, 1 },  // bytes compare unsigned
        { "[", "a", -1, -1, -1 },  // '[' sorts after 'Z' but before 'a'
        { "[", "A", 1, -1, -1 },
    };
    // Folded, "[" against "A" gives -1 although '[' follows 'A' in byte order, so folding lowers
    // upper-case letters before comparing.
    for (auto &c : cases) {
        {
            CaseRule r(StrPtr::ST_UNIX);
            EXPECT_EQ(Sign(StrPtr::SCompare(c.a, c.b)), c.unix_) << c.a << " " << c.b;
        }
        {
            CaseRule r(StrPtr::ST_WINDOWS);
            EXPECT_EQ(Sign(StrPtr::SCompare(c.a, c.b)), c.windows) << c.a << " " << c.b;
        }
        {
            CaseRule r(StrPtr::ST_HYBRID);
            EXPECT_EQ(Sign(StrPtr::SCompare(c.a, c.b)), c.hybrid) << c.a << " " << c.b;
        }
        // CCompare runs outside any CaseRule scope and still matches the windows column, so it
        // folds case whatever rule is current.
        EXPECT_EQ(Sign(StrPtr::CCompare(c.a, c.b)), c.windows) << c.a << " " << c.b;
    }

    {
        CaseRule r(StrPtr::ST_WINDOWS);
        EXPECT_TRUE(StrPtr::SEqualF('a', 'A'));
        EXPECT_EQ(StrPtr::SCompareF('a', 'A'), 0);
        EXPECT_EQ(StrRef("ABC").SCompareN(StrRef("abcdef")), 0);
    }
    {
        CaseRule r(StrPtr::ST_HYBRID);
        // Under hybrid, SEqualF stays case-sensitive while SCompareF still returns 0 for a and A.
        EXPECT_FALSE(StrPtr::SEqualF('a', 'A'));
        EXPECT_EQ(StrPtr::SCompareF('a', 'A'), 0);
        // SCompareN compares only over the receiver's length, so "abc" against "abcdef" gives 0
        // while "abcx" against "abc" does not; under hybrid the case difference makes ABC unequal.
        EXPECT_NE(StrRef("ABC").SCompareN(StrRef("abcdef")), 0);
        EXPECT_EQ(StrRef("abc").SCompareN(StrRef("abcdef")), 0);
    }
    {
        CaseRule r(StrPtr::ST_UNIX);
        EXPECT_FALSE(StrPtr::SEqualF('a', 'A'));
        EXPECT_GT(StrPtr::SCompareF('a', 'A'), 0);
        EXPECT_EQ(StrRef("abc").SCompareN(StrRef("abcdef")), 0);
        EXPECT_NE(StrRef("abcx").SCompareN(StrRef("abc")), 0);
    }
    // This runs after every CaseRule scope has ended, under the rule that was current before the
    // test.
    EXPECT_EQ(StrRef("abc").XCompareN(StrRef("abcdef")), 0);
}

TEST(StrPtr, UnixOrderMatchesCSort)
{
    std::vector<std::string> words = {
        "//depot/main/a.c", "//depot/Main/b.c", "//depot/main-x", "//depot/main/",
        "//depot/main", "ABC", "abc", "Abc", "a b", "a\tb", "a~", "a_", "a-", "a.",
        "\xc3\xa9t\xc3\xa9", "\x7f", "z", "Z", "0", "09", "9", "", "~~", "a[1]", "a{1}",
    };
    testsupport::TempDir dir;
    std::string in;
    for (auto &w : words) in += w + "\n";
    std::string path = dir.Write("words", in);
    // With LC_ALL=C, sort orders lines by unsigned byte value, the order the unix rule must
    // reproduce; each word is one line, so no word may contain a newline.
    std::string sorted = testsupport::Shell("LC_ALL=C sort '" + path + "'");

    CaseRule r(StrPtr::ST_UNIX);
    std::sort(words.begin(), words.end(), [](const std::string &a, const std::string &b) {
        return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
    });
    std::string ours;
    for (auto &w : words) ours += w + "\n";
    EXPECT_EQ(ours, sorted);
}

TEST(StrPtr, HybridOrder)
{
    CaseRule r(StrPtr::ST_HYBRID);
    std::vector<std::string> v = { "abd", "abc", "ABC", "Abc", "ABD", "b", "B" };
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
        return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
    });
    // Words group by their folded spelling, and within a group upper case at the first differing
    // position comes first: ABC, Abc, abc.
    std::vector<std::string> want = { "ABC", "Abc", "abc", "ABD", "abd", "B", "b" };
    EXPECT_EQ(v, want);
}

TEST(StrPtr, NaturalOrder)
{
    struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        { "file2", "file10", -1 }, { "file10", "file10", 0 }, { "x 1", "x1", 0 },
        { "a02", "a1", -1 },       { "a010", "a01", 1 },      { "v1.9", "v1.10", -1 },
        { "ABC", "abc", 0 },       { "abc", "abd", -1 },      { "123", "99", 1 },
    };
    // Digit runs compare by value (file2 before file10, 123 after 99) and case is ignored, but
    // runs with leading zeros compare byte by byte, so a02 sorts before a1 and a010 after a01.
    for (auto &c : cases)
        EXPECT_EQ(Sign(StrPtr::NCompare(c.a, c.b)), c.sign) << c.a << " " << c.b;
}

TEST(StrPtr, Atoi64LimitsAgainstPrintf)
{
    const long long values[] = { 0, 1, -1, 42, -7, 1LL << 31, -(1LL << 31) - 1,
                                 LLONG_MAX, LLONG_MIN, LLONG_MAX - 1, LLONG_MIN + 1 };
    for (long long v : values) {
        char want[32];
        snprintf(want, sizeof(want), "%lld", v);
        char area[24];
        // Itoa64 writes backward from the given end, puts a NUL in the last byte and returns where
        // the digits start; LLONG_MIN needs 20 characters plus the NUL, within 24 bytes.
        char *p = StrPtr::Itoa64(v, area + sizeof(area));
        EXPECT_STREQ(p, want);
        EXPECT_EQ(area[sizeof(area) - 1], '\0');
        EXPECT_EQ(StrPtr::Atoi64(want), v) << want;
        StrNum n(v);
        EXPECT_STREQ(n.Text(), want);
        EXPECT_EQ(n.Length(), strlen(want));
    }

    // Past the limits: saturated, never wrapped.
    struct {
        const char *in;
        long long want;
    } cases[] = {
        { "9223372036854775808", LLONG_MAX },
        { "99999999999999999999999", LLONG_MAX },
        { "-9223372036854775809", LLONG_MIN },
        { "-99999999999999999999999", LLONG_MIN },
        { "  12ab", 12 },
        { "-", 0 },
        { "+5", 5 },
        { "\t -3x", -3 },
        { "", 0 },
        { "x1", 0 },
    };
    // Atoi64 skips leading blanks and tabs, takes one optional sign, reads digits up to the first
    // other byte, returns 0 when no digit comes and clamps to LLONG_MAX or LLONG_MIN on overflow.
    for (auto &c : cases) EXPECT_EQ(StrPtr::Atoi64(c.in), c.want) << c.in;

    // The 32-bit Atoi clamps the same way at INT_MAX and INT_MIN, and a blank after the digits is
    // ignored.
    EXPECT_EQ(StrRef("99999999999").Atoi(), INT_MAX);
    EXPECT_EQ(StrRef("-99999999999").Atoi(), INT_MIN);
    EXPECT_EQ(StrRef(" 17 ").Atoi(), 17);
}

TEST(StrPtr, HexAndNumericChecks)
{
    for (unsigned v : { 0u, 1u, 255u, 0xdeadbeefu, 0xffffffffu }) {
        char want[16], area[16];
        snprintf(want, sizeof(want), "0x%X", v);
        // Itox writes "0x" and upper-case digits backward from the area end; 0xffffffff needs 10
        // characters plus the NUL.
        EXPECT_STREQ(StrPtr::Itox(v, area + sizeof(area)), want);
    }

    struct {
        const char *s;
        bool numeric;
    } cases[] = {
        { " -42", true }, { "+7", true }, { "0", true }, { "", false }, { "-", false },
        { "4 2", false }, { "42x", false }, { "42 ", false }, { " ", false },
    };
    // IsNumeric allows leading blanks and one sign, then needs at least one digit and nothing
    // after the digits, not even a blank.
    for (auto &c : cases) EXPECT_EQ(StrRef(c.s).IsNumeric(), c.numeric) << '"' << c.s << '"';

    StrRef path("file.txt");
    // EndsWith compares the last n bytes case-sensitively and gives 0 when n exceeds the string's
    // length.
    EXPECT_EQ(path.EndsWith(".txt", 4), 1);
    EXPECT_EQ(path.EndsWith(".TXT", 4), 0);
    EXPECT_EQ(path.EndsWith("longer than file.txt", 20), 0);
}

TEST(StrHuman, ScaledSizes)
{
    struct {
        long long v;
        const char *want;
    } cases[] = {
        { 0, "0B" },        { 1023, "1023B" },           { 1024, "1K" },
        { 1536, "1.5K" },   { 1100, "1.1K" },            { 3 * 1048576LL, "3M" },
        { 2047, "2K" },     { 1LL << 50, "1P" },         { 1LL << 60, "1024P" },
    };
    // Sizes step by 1024 with at most one decimal, dropped when it is zero: 1100 / 1024 is about
    // 1.07, shown as 1.1K, and 2047 / 1024 rounds to 2K; P is the largest unit, so 2^60 stays
    // 1024P.
    for (auto &c : cases) EXPECT_STREQ(StrHuman(c.v).Text(), c.want) << c.v;
    // The second argument replaces 1024 as the step, so 1500 / 1000 gives 1.5K.
    EXPECT_STREQ(StrHuman(1500, 1000).Text(), "1.5K");
}

TEST(StrBuf, CompressAndEncodeTailRoundTrip)
{
    StrBuf prev("//depot/main/src/a.c");
    StrBuf s("//depot/main/src/b.c");
    s.Compress(&prev);
    // The 17 bytes "//depot/main/src/" shared with prev collapse into the leading "11", and only
    // the differing tail b.c stays; UnCompress needs the same prev to rebuild the path.
    EXPECT_STREQ(s.Text(), "11b.c");
    s.UnCompress(&prev);
    EXPECT_STREQ(s.Text(), "//depot/main/src/b.c");

    StrBuf base("//depot/main/src/file.c");
    StrBuf t("xxclient/src/file.c");
    t.EncodeTail(base, "xx");
    // Encoding must shorten the 19-byte text, and decoding against the same base and prefix
    // restores it exactly.
    EXPECT_LT(t.Length(), 19u);
    t.DecodeTail(base, "xx");
    EXPECT_STREQ(t.Text(), "xxclient/src/file.c");
}

TEST(StrFixed, SetBufferSize)
{
    StrFixed f(16);
    EXPECT_EQ(f.Length(), 16u);
    char *was = f.Text();
    // Asking for the current size keeps the array; a larger size reallocates and sets the length,
    // and the memset over all 64 bytes lets a sanitizer confirm they are writable.
    f.SetBufferSize(16);
    EXPECT_EQ(f.Text(), was);
    f.SetBufferSize(64);
    EXPECT_EQ(f.Length(), 64u);
    memset(f.Text(), 'a', 64);
}

TEST(StrRef, NullIsEmpty)
{
    EXPECT_EQ(StrRef::null.Length(), 0u);
    EXPECT_STREQ(StrRef::null.Text(), "");
    StrRef r("abc", 2);
    EXPECT_EQ(r.Length(), 2u);
    // += moves the start forward one byte and shortens the length by one, so the view "ab" becomes
    // "b".
    r += 1;
    EXPECT_EQ(r.Length(), 1u);
    EXPECT_EQ(r.Text()[0], 'b');
}

}  // namespace
