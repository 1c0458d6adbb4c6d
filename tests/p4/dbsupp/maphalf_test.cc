// Map halves: the pattern language, matching with parameter slots,
// expansion, ordering, coverage, validation and half joins, with the
// worked examples as tables, bounds on outside patterns, and a
// brute-force check of joins over a tiny alphabet.

#include "p4/dbsupp/maphalf.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "map_util.h"
#include "p4/dbsupp/joiner.h"
#include "p4/dbsupp/maptable.h"
#include "p4/msgs/msgdb.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

using maptest::CaseGuard;

// Returns the bytes of path between slot s's start and end offsets.
std::string Slot(const std::string &path, const MapParams &p, int s)
{
    return path.substr(p.vector[s].start, p.vector[s].end - p.vector[s].start);
}

TEST(MapHalf, CompilesPrefixTailAndWildcards)
{
    // The fixed prefix "//depot/" is 8 bytes, so the wildcard is token 8 and, as the first "*",
    // takes slot 10.
    MapHalf h(StrRef("//depot/*/x.c"));
    EXPECT_EQ(h.GetFixedLen(), 8);
    EXPECT_EQ(h.WildcardCount(), 1);
    EXPECT_EQ(h.Chars()[8].paramNumber, 10);
    EXPECT_EQ(h.TailIndex(), 9);  // the '/' after the wildcard

    MapHalf dots(StrRef("a..../b"));  // 'a', "...", '.', '/', 'b'
    ASSERT_EQ(dots.EndIndex(), 5);
    EXPECT_EQ(dots.Chars()[1].cc, cDOTS);
    EXPECT_EQ(dots.Chars()[2].cc, cCHAR);
    EXPECT_EQ(dots.Chars()[3].cc, cSLASH);

    MapHalf lit(StrRef("%%x%5"));  // no digit after "%%": literal bytes
    EXPECT_FALSE(lit.IsWild());
}

TEST(MapHalf, MatchesAndRecordsSlots)
{
    // Each row lists the slots it expects; slots not listed are not checked.
    struct Case {
        const char *pattern, *path;
        int match;
        std::vector<std::pair<int, std::string>> slots;
    } cases[] = {
        { "//depot/...", "//depot/", 1, { { 20, "" } } },
        { "//depot/...", "//depot/a/b/c", 1, { { 20, "a/b/c" } } },
        { "//depot/*", "//depot/a", 1, { { 10, "a" } } },
        { "//depot/*", "//depot/a/b", 0, {} },
        { "//depot/%%1/x", "//depot/q/x", 1, { { 1, "q" } } },
        { "*.c", "a.b.c", 1, { { 10, "a.b" } } },
        { "a*b*c", "abc", 1, { { 10, "" }, { 11, "" } } },
        { "//a/...x", "//a/", 0, {} },
        { ".../*", "a/b/c", 1, { { 20, "a/b" }, { 10, "c" } } },
        { "//a/b", "//a/b", 1, {} },
        { "//a/b", "//a/bc", 0, {} },
        { "...", "", 1, { { 20, "" } } },
        { "*/...", "a", 0, {} },
    };
    for (const Case &c : cases) {
        MapHalf h{ StrRef(c.pattern) };
        MapParams p;
        int coff = 0;
        // A match needs Match1 to return zero and Match2 to return nonzero. Only Match2 records
        // slots in p.
        int m = !h.Match1(StrRef(c.path), coff) && h.Match2(StrRef(c.path), p);
        EXPECT_EQ(m, c.match) << c.pattern << " vs " << c.path;
        for (auto &s : c.slots) EXPECT_EQ(Slot(c.path, p, s.first), s.second) << c.pattern;
    }
}

TEST(MapHalf, CaseRuleDecidesFolding)
{
    CaseGuard guard;
    // Only ST_WINDOWS folds case for this pair; ST_HYBRID and ST_UNIX both keep 'D' and 'd' apart.
    StrRef pat("//depot/*.c"), path("//Depot/A.C");
    StrPtr::caseUse = StrPtr::ST_WINDOWS;
    EXPECT_TRUE(MapTable::Match(pat, path));
    StrPtr::caseUse = StrPtr::ST_HYBRID;
    EXPECT_FALSE(MapTable::Match(pat, path));
    StrPtr::caseUse = StrPtr::ST_UNIX;
    EXPECT_FALSE(MapTable::Match(pat, path));
}

TEST(MapHalf, ExpandsFromSlots)
{
    MapHalf h(StrRef("//ws/%%1/*"));
    std::string from = "xy.c";
    MapParams p;
    // Slot 1 covers "x" (bytes 0 to 1) and slot 10 covers "y.c" (bytes 1 to 4) of "xy.c".
    p.vector[1] = { 0, 1 };
    p.vector[10] = { 1, 4 };
    StrBuf out;
    h.Expand(StrRef(from.c_str()), out, p);
    EXPECT_STREQ(out.Text(), "//ws/x/y.c");

    // A slot outside the matched string expands to nothing.
    p.vector[10] = { 2, 400 };
    // End 400 runs past the 4-byte source, so slot 10 adds nothing even though its start lies
    // inside. The result also shows that Expand replaces out rather than appending to it.
    h.Expand(StrRef(from.c_str()), out, p);
    EXPECT_STREQ(out.Text(), "//ws/x/");
}

TEST(MapHalf, OrdersByFixedPrefix)
{
    struct Case { const char *a, *b; int sign; } cases[] = {
        { "//a/...", "//a/*", 0 },
        { "//a/", "//a/b", -1 },
        { "//a/", "//a/b...", -1 },
        { "//a/b", "//a/*", 1 },
        { "//a/x", "//a/y", -1 },
    };
    for (const Case &c : cases) {
        int d = MapHalf(StrRef(c.a)).Compare(MapHalf(StrRef(c.b)));
        // Only the sign is compared. Equal fixed prefixes compare equal whatever wildcards follow,
        // and a prefix that ends first sorts first.
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The common length counts the tokens' bytes: a wildcard of the other half
// stands as its first byte ('.', '%', '*'), so it agrees with that literal
// byte; the count never passes this half's fixed prefix.
TEST(MapHalf, CommonLengthComparesTokenBytes)
{
    // The guard restores the case rule, which this test switches to ST_WINDOWS at its end.
    maptest::CaseGuard guard;
    struct Case { const char *h, *prev; int len; } cases[] = {
        { "//a/.x", "//a/...", 5 },
        { "//a/%x", "//a/%%1", 5 },
        { "//a/.x", "//a/*", 4 },
        { "//a/bc", "//a/b", 5 },    // the other half ends
        { "//a/b", "//a/bcd", 5 },
        { "//a/*", "//a/...", 4 },   // this half's wildcards never count
        { "//a/b", "//a/c", 4 },
        { "//A/b", "//a/b", 2 },
    };
    for (const Case &c : cases) {
        MapHalf prev{ StrRef(c.prev) };
        EXPECT_EQ(MapHalf(StrRef(c.h)).GetCommonLen(&prev), c.len) << c.h << " vs " << c.prev;
    }
    StrPtr::caseUse = StrPtr::ST_WINDOWS;
    MapHalf lower{ StrRef("//a/b") };
    // Under ST_WINDOWS 'A' agrees with 'a', so all 5 bytes count, where the table gave 2.
    EXPECT_EQ(MapHalf(StrRef("//A/b")).GetCommonLen(&lower), 5);
}

TEST(MapHalf, CoversOtherPatterns)
{
    struct Case { const char *a, *b; int covers; } cases[] = {
        { "//a/...", "//a/b/*", 1 },
        { "//a/...", "//a/...", 1 },
        { "//a/*", "//a/b*", 1 },
        { "//a/*", "//a/b/c", 0 },
        { "//a/*", "//a/...", 0 },
        { "//a/b", "//a/b", 1 },
        { "//a/b", "//a/B", 0 },
    };
    // As the rows read, Match is nonzero when the first half matches every path the second
    // matches: "*" covers "b*" but not "..." or a deeper path.
    for (const Case &c : cases)
        EXPECT_EQ(MapHalf(StrRef(c.a)).Match(MapHalf(StrRef(c.b))), c.covers) << c.a << " / " << c.b;
}

TEST(MapHalf, ValidationMessages)
{
    // The result is eleven stars, each followed by '/', which Validate rejects as ExtraStars.
    std::string eleven(11 * 2, '*');
    for (size_t i = 1; i < eleven.size(); i += 2) eleven[i] = '/';
    struct Case { std::string a, b; const ErrorId *id; } cases[] = {
        { "//a/*/*/...", "//b/*/*/...", nullptr },
        { "//a/%%1/...", "//b/%%2/...", &MsgDb::WildMismatch },
        { "//a/**", "", &MsgDb::Juxtaposed },
        { "**/x", "", &MsgDb::Juxtaposed },
        { "a...%%1", "", &MsgDb::Juxtaposed },
        { eleven, "", &MsgDb::ExtraStars },
        { ".../.../.../...", "", &MsgDb::ExtraDots },
        { "%%1/%%1", "", &MsgDb::Duplicate },
        { "*/*/*/*/*/*/*/*/*/%%1/%%2", "", &MsgDb::TooWild2 },
    };
    for (const Case &c : cases) {
        Error e;
        MapHalf a{ StrRef(c.a.c_str()) }, b{ StrRef(c.b.c_str()) };
        // A half is validated alone when the row gives no partner, so only pair checks such as
        // WildMismatch need b.
        a.Validate(c.b.empty() ? nullptr : &b, &e);
        if (!c.id) {
            EXPECT_FALSE(e.Test()) << c.a;
            continue;
        }
        ASSERT_TRUE(e.Test()) << c.a;
        EXPECT_TRUE(e.CheckId(*c.id)) << c.a;
    }
    // The formatted text quotes both halves as written.
    Error e;
    MapHalf a(StrRef("//a/%%1/...")), b(StrRef("//b/%%2/..."));
    a.Validate(&b, &e);
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_STREQ(msg.Text(), "Incompatible wildcards '//a/%%1/...' <-> '//b/%%2/...'.");
}

TEST(MapHalf, SmallTests)
{
    EXPECT_TRUE(MapHalf(StrRef("//d/...")).HasEndSlashEllipses());
    EXPECT_FALSE(MapHalf(StrRef("//d/x...")).HasEndSlashEllipses());
    EXPECT_TRUE(MapHalf::HasPosWild(StrRef("a/%%3")));
    EXPECT_FALSE(MapHalf::HasPosWild(StrRef("a%%/%%3")));
    EXPECT_TRUE(MapHalf::HasEmbWild(StrRef("//a/*/b"), 0));
    EXPECT_FALSE(MapHalf::HasEmbWild(StrRef("//a/b/..."), 0));
    EXPECT_FALSE(MapHalf::HasEmbWild(StrRef("//a/*/b"), 1));
    EXPECT_TRUE(MapHalf(StrRef("//a/*x")).HasSubDirs(0));
    EXPECT_FALSE(MapHalf(StrRef("//a/*x")).HasSubDirs(4));
    EXPECT_EQ(MapHalf(StrRef("//a/b*")).MatchHead(MapHalf(StrRef("//a/c"))), 1);
    EXPECT_EQ(MapHalf(StrRef("*.c")).MatchTail(MapHalf(StrRef("*.h"))), 1);
    EXPECT_EQ(MapHalf(StrRef("*.c")).MatchTail(MapHalf(StrRef("x*c"))), 0);
}

// Halves with more wildcards than the slots and retry stacks hold, as they
// may come from a server view or an ignore file, match nothing and join
// with nothing; they never write past the fixed structures (the sanitizer
// build watches).
TEST(MapHalf, OutsizedPatternsStayInsideTheirSlots)
{
    std::string stars, dots, percs, path;
    // This builds forty-five wildcards of each kind, more than Fits accepts, and a path of 45 "x/"
    // segments.
    for (int i = 0; i < 45; ++i) {
        stars += "*/";
        dots += "...a";
        percs += "%%1/";
        path += "x/";
    }
    for (const std::string &pat : { stars, dots, percs }) {
        MapHalf h{ StrRef(pat.c_str()) };
        EXPECT_FALSE(h.Fits());
        EXPECT_FALSE(MapTable::Match(StrRef(pat.c_str()), StrRef(path.c_str()))) << pat;
        EXPECT_FALSE(h.Match(h));
        MapParams p;
        StrBuf out;
        // The expansion's text is not checked; the call only has to stay inside p.
        h.Expand(StrRef(path.c_str()), out, p);

        // This Joiner only counts inserts.
        struct Count : Joiner {
            int n = 0;
            void Insert() override { ++n; }
        } j;
        h.Join(&h, j);
        EXPECT_EQ(j.n, 0);
        EXPECT_EQ(j.badJoin, 1);
    }
    // Twenty wildcards still fit and still match.
    std::string twenty = "%%1/%%2/%%3/%%4/%%5/%%6/%%7/%%8/%%9/*/*/*/*/*/*/*/*/*/*/...";
    EXPECT_TRUE(MapTable::Match(StrRef(twenty.c_str()), StrRef(path.c_str())));
}

// An adversarial pattern gives the same answer as the reference matcher
// (how fast is the benchmark's business).
TEST(MapHalf, BacktrackingPatternsAnswerLikeTheReference)
{
    std::string aaa(4000, 'a');
    struct Case { std::string pat, path; } cases[] = {
        { "...a...a...b.c", aaa + ".c" },
        { "...a...a...b.c", aaa + "b.c" },
        { "...a...ab...c", aaa + "c" },
        { "*a*a*a*b", aaa },
        { "*a*a*a*a*a*a*a*a*a*b", aaa + "b" },
        { ".../*a*a*/...", aaa + "/" + aaa + "/x" },
        { "...a...a", "a" },
    };
    for (const Case &c : cases) {
        // For subjects over 200 bytes the regex sees an empty path, and that answer is then
        // replaced by the dynamic program.
        bool ref = maptest::RefMatch(c.pat, c.path.size() > 200 ? "" : c.path, nullptr);
        // Long subjects: decide by a dynamic program instead of the regex.
        if (c.path.size() > 200) {
            const std::string &p = c.pat, &s = c.path;
            std::vector<std::string> toks;
            for (size_t i = 0; i < p.size();) {
                if (!p.compare(i, 3, "...")) { toks.push_back("..."); i += 3; }
                else toks.push_back(std::string(1, p[i++]));
            }
            // cur[k] is set when the tokens so far can consume exactly the first k bytes of s.
            std::vector<char> cur(s.size() + 1, 0), next;
            cur[0] = 1;
            for (auto &t : toks) {
                next.assign(s.size() + 1, 0);
                for (size_t k = 0; k <= s.size(); ++k) {
                    if (!cur[k]) continue;
                    // "..." reaches every end from the smallest reachable k onward, which covers
                    // all larger k, hence the break.
                    if (t == "...") { for (size_t e = k; e <= s.size(); ++e) next[e] = 1; break; }
                    if (t == "*") {
                        // "*" reaches each end up to the next '/', stopping at it without
                        // consuming it.
                        for (size_t e = k; e <= s.size(); ++e) { next[e] = 1; if (e < s.size() && s[e] == '/') break; }
                    } else if (k < s.size() && s[k] == t[0]) next[k + 1] = 1;
                }
                cur.swap(next);
            }
            // Example: for "...a" on "ba", cur is {0,1,2} after "...". 'a' matches at k=1, so
            // cur[2] is set and the path matches.
            ref = cur[s.size()];
        }
        EXPECT_EQ(MapTable::Match(StrRef(c.pat.c_str()), StrRef(c.path.c_str())), ref) << c.pat;
    }
}

// Collects the joins of two halves as patterns (both expansions, which
// must agree) and the join texts.
struct Collect : Joiner {
    // Both halves must outlive the Collect; Joins points these fields at its locals.
    const MapHalf *a, *b;
    std::vector<std::string> patterns, texts;
    // Each join is expanded through both halves, with params and params2, from the Joiner's own
    // text, which the slots index into.
    void Insert() override
    {
        StrBuf x, y;
        a->Expand(*this, x, params);
        b->Expand(*this, y, params2);
        // Equal up to the case of literal bytes under ST_WINDOWS.
        EXPECT_EQ(StrPtr::caseUse == StrPtr::ST_WINDOWS ? strcasecmp(x.Text(), y.Text())
                                                         : strcmp(x.Text(), y.Text()),
                  0)
            << a->Text() << " with " << b->Text();
        patterns.push_back(x.Text());
        texts.push_back(Text());
    }
};

std::vector<std::string> Joins(const char *x, const char *y, std::vector<std::string> *texts = nullptr,
                               int *bad = nullptr)
{
    MapHalf a{ StrRef(x) }, b{ StrRef(y) };
    Collect c;
    c.a = &a;
    c.b = &b;
    a.Join(&b, c);
    if (texts) *texts = c.texts;
    if (bad) *bad = c.badJoin;
    // badJoin is reported only when bad is given. Patterns are returned in insertion order.
    return c.patterns;
}

TEST(HalfJoin, WorkedExamples)
{
    using V = std::vector<std::string>;
    struct Case { const char *a, *b; V joins; } cases[] = {
        { "//a/...", "//a/b/*", { "//a/b/%%1" } },
        { "//a/*", "//a/...", { "//a/%%1" } },
        { "//a/...", "//a/...", { "//a/..." } },
        { "*", "...", { "%%1" } },
        { "//a/*/c", "//a/b/*", { "//a/b/c" } },
        { "//a/*.c", "//a/x.*", { "//a/x.c", "//a/x.%%1.c" } },
        { "//a/%%1/%%2", "//a/*/...", { "//a/%%1/%%2" } },
        { "//a/...", "//b/...", {} },
        { "//a/*", "//a/b/c", {} },
        { "//a/b", "//a/b", { "//a/b" } },
        { "//a/b", "//A/b", {} },
    };
    for (const Case &c : cases) EXPECT_EQ(Joins(c.a, c.b), c.joins) << c.a << " with " << c.b;

    V texts;
    Joins("//a/*/c", "//a/b/*", &texts);
    EXPECT_EQ(texts, V{ "bc" });
    // Identical literal halves join with empty text.
    Joins("//a/b", "//a/b", &texts);
    EXPECT_EQ(texts, V{ "" });

    CaseGuard guard;
    StrPtr::caseUse = StrPtr::ST_WINDOWS;
    // Under ST_WINDOWS, halves that differ only in case join, where the table above gave none.
    EXPECT_EQ(Joins("//a/b", "//A/b").size(), 1u);
}

TEST(HalfJoin, TooManyJoinedWildcardsStopsTheEnumeration)
{
    // The whole tunable entry is saved and restored right after the join, so later tests see the
    // old limit.
    P4Tunable::tunable saved = P4Tunable::list[P4TUNE_MAP_MAXWILD];
    P4Tunable::list[P4TUNE_MAP_MAXWILD].value = 1;
    int bad = 0;
    auto joins = Joins("*/*.c", "*/x.*", nullptr, &bad);
    P4Tunable::list[P4TUNE_MAP_MAXWILD] = saved;
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(joins, std::vector<std::string>{ "%%1/x.c" });  // found before the stop
}

// Over a tiny alphabet: the paths both halves match are exactly the paths
// that some joined pattern matches.
TEST(HalfJoin, JoinedPatternsCoverExactlyTheCommonPaths)
{
    std::vector<std::string> paths{ "" };
    // Built breadth-first, the list holds every string over 'a', 'b' and '/' of length 0 to 6: 1 +
    // 3 + 9 + 27 + 81 + 243 + 729 = 1093 paths.
    for (size_t i = 0; i < paths.size() && paths.size() < 1093; ++i)
        if (paths[i].size() < 6)
            for (char c : { 'a', 'b', '/' }) paths.push_back(paths[i] + c);

    // A fixed seed keeps the 400 rounds the same on every run.
    std::mt19937 rng(13);
    static const char *const toks[] = { "a", "b", "/", "*", "...", "%%1", "%%2" };
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        auto make = [&]() {
            std::string s;
            int n = 1 + rng() % 5;
            for (int i = 0; i < n; ++i) s += toks[rng() % 7];
            return s;
        };
        std::string x = make(), y = make();
        MapHalf a{ StrRef(x.c_str()) }, b{ StrRef(y.c_str()) };
        Error e;
        a.Validate(nullptr, &e);
        b.Validate(nullptr, &e);
        // Invalid halves are skipped, as are joins that set badJoin, since only a complete
        // enumeration can equal the common paths.
        if (e.Test()) continue;
        int bad = 0;
        std::vector<std::string> joins = Joins(x.c_str(), y.c_str(), nullptr, &bad);
        if (bad) continue;
        std::vector<MapHalf *> halves;
        for (auto &j : joins) halves.push_back(new MapHalf(StrRef(j.c_str())));
        for (const std::string &p : paths) {
            StrRef path(p.c_str());
            bool both = MapTable::Match(&a, path) && MapTable::Match(&b, path);
            bool any = false;
            for (MapHalf *h : halves) any = any || MapTable::Match(h, path);
            // Equality holds both ways: no common path is missed, and no joined pattern reaches
            // past either half.
            ASSERT_EQ(both, any) << x << " with " << y << " on '" << p << "'";
        }
        for (MapHalf *h : halves) delete h;
        ++checked;
    }
    // At least 101 of the 400 rounds must survive the skips, so the check is not vacuous.
    EXPECT_GT(checked, 100);
}

}  // namespace
