// View maps: item trees and the deciding line, table operations with their
// worked examples, the translation of random maps against a line-by-line
// reference in both directions, and table joins (worked examples, the
// composition of random maps, the state after a failed join).

#include "p4/dbsupp/maptable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "map_util.h"
#include "p4/dbsupp/mapapi.h"
#include "p4/dbsupp/mapjoin.h"
#include "p4/msgs/msgdb.h"
#include "p4/support/tunable.h"

namespace {

using maptest::Line;

// The table's lines from the head down as "<flag char><lhs> -> <rhs>".
std::vector<std::string> Lines(MapTable &t)
{
    std::vector<std::string> out;
    for (MapItem *m = t.Head(); m; m = m->Next())
        out.push_back(std::string(1, MapFlagChar(m->Flag())) + m->Lhs()->Text() + " -> " +
                      m->Rhs()->Text());
    return out;
}

void Add(MapTable &t, const char *l, const char *r, MapFlag f = MfMap)
{
    t.Insert(StrRef(l), StrRef(r), f);
}

std::string Decider(MapTable &t, const char *path)
{
    MapItem *m = t.Check(LHS, StrRef(path));
    return m ? m->Lhs()->Text() : "";
}

TEST(MapItemTree, LaterLineDecides)
{
    MapTable t;
    Add(t, "//a/...", "//a/...");
    Add(t, "//a/b/...", "//a/b/...");
    Add(t, "//a/b/c", "//a/b/c");
    EXPECT_EQ(Decider(t, "//a/b/c"), "//a/b/c");
    EXPECT_EQ(Decider(t, "//a/b/x"), "//a/b/...");
    EXPECT_EQ(Decider(t, "//a/x"), "//a/...");
    EXPECT_EQ(Decider(t, "//b/x"), "");

    MapTable u;
    Add(u, "//a/b/...", "x");
    Add(u, "//a/...", "y");
    EXPECT_EQ(Decider(u, "//a/b/c"), "//a/...");

    MapTable ex;
    Add(ex, "//a/...", "x");
    Add(ex, "//a/b/...", "x", MfUnmap);
    EXPECT_EQ(Decider(ex, "//a/b/c"), "");
    EXPECT_EQ(Decider(ex, "//a/c"), "//a/...");
}

TEST(MapItemTree, AndLines)
{
    struct Case { std::vector<std::pair<const char *, MapFlag>> lines; const char *decider; } cases[] = {
        { { { "//a/...", MfMap }, { "//a/b/...", MfAndmap } }, "//a/..." },
        { { { "//a/...", MfUnmap }, { "//a/b/...", MfAndmap } }, "//a/b/..." },
        { { { "//a/b/...", MfAndmap }, { "//a/...", MfAndmap } }, "//a/..." },
    };
    for (const Case &c : cases) {
        MapTable t;
        for (auto &l : c.lines) Add(t, l.first, "x", l.second);
        EXPECT_EQ(Decider(t, "//a/b/c"), c.decider);
    }

    MapTable t;
    Add(t, "//a/...", "//m/...");
    Add(t, "//a/b/...", "//n/b/...", MfAndmap);
    Add(t, "//a/b/c/...", "//o/b/c/...", MfAndmap);
    MapItemArray *all = t.Explode(LHS, StrRef("//a/b/c/d"));
    ASSERT_EQ(all->Count(), 3);
    EXPECT_STREQ(all->GetTranslation(0)->Text(), "//o/b/c/d");
    EXPECT_STREQ(all->GetTranslation(1)->Text(), "//n/b/c/d");
    EXPECT_STREQ(all->GetTranslation(2)->Text(), "//m/b/c/d");
    delete all;
}

TEST(MapItemTree, ArrayOrderAndMoves)
{
    MapTable t;
    for (const char *p : { "0", "1", "2", "3", "7", "5" }) Add(t, p, p);
    MapItemArray b;
    for (int slot : { 3, 5, 4 }) b.Put(t.Get(t.Count() - 1 - slot));
    EXPECT_EQ(b.Get(0)->Slot(), 5);
    EXPECT_EQ(b.Get(1)->Slot(), 4);
    EXPECT_EQ(b.Get(2)->Slot(), 3);

    MapTable m;
    for (const char *p : { "a", "b", "c", "d" }) Add(m, p, p);
    m.Insert(StrRef("e"), 0, StrRef("e"), MfMap);  // straight to the bottom
    EXPECT_EQ(Lines(m), (std::vector<std::string>{ " d -> d", " c -> c", " b -> b", " a -> a", " e -> e" }));
    EXPECT_EQ(m.Get(4)->Slot(), 0);
    EXPECT_EQ(m.Get(0)->Slot(), 4);
}

TEST(MapTable, DisambiguationExamples)
{
    MapApi a;
    a.Insert(StrRef("//a/..."), MapInclude);
    a.Insert(StrRef("//a/b/..."), MapExclude);
    StrBuf to;
    EXPECT_FALSE(a.Translate(StrRef("//a/b/c"), to));
    EXPECT_TRUE(a.Translate(StrRef("//a/c"), to));
    EXPECT_STREQ(to.Text(), "//a/c");
    ASSERT_EQ(a.Count(), 2);
    EXPECT_STREQ(a.GetLeft(0)->Text(), "//a/...");
    EXPECT_STREQ(a.GetLeft(1)->Text(), "//a/b/...");
    EXPECT_EQ(a.GetType(1), MapExclude);

    MapTable t;
    Add(t, "//depot/...", "//ws/...");
    Add(t, "//depot/b/...", "//ws/x/...");
    t.Disambiguate();
    EXPECT_EQ(Lines(t), (std::vector<std::string>{
                            " //depot/b/... -> //ws/x/...",
                            "-//depot/b/... -> //ws/b/...",
                            "-//depot/x/... -> //ws/x/...",
                            " //depot/... -> //ws/...",
                        }));
    EXPECT_STREQ(t.Translate(LHS, StrRef("//depot/b/c"), to) ? to.Text() : "", "//ws/x/c");
    EXPECT_STREQ(t.Translate(LHS, StrRef("//depot/c"), to) ? to.Text() : "", "//ws/c");

    MapTable covered;
    Add(covered, "//a/b/...", "//a/b/...");
    Add(covered, "//a/...", "//a/...");
    covered.Disambiguate();
    EXPECT_EQ(covered.Count(), 2);

    MapTable overlay;
    Add(overlay, "//a/...", "//w/...");
    Add(overlay, "//a/b/...", "//w/...", MfRemap);
    overlay.Disambiguate();
    EXPECT_EQ(overlay.Count(), 2);

    // Lines whose joins run past what can be tracked (here: more joined
    // wildcards than map.maxwild) are kept as inserted; translation still
    // takes the deciding line by precedence.
    MapTable wild;
    Add(wild, "*a*a*a*a*a*a*a*a*a*b", "x/*a*a*a*a*a*a*a*a*a*b");
    Add(wild, "*a*a*a*a*a*a*a*a*a*ab", "y/*a*a*a*a*a*a*a*a*a*ab");
    wild.Disambiguate();
    EXPECT_EQ(wild.JoinError(), 1);
    EXPECT_EQ(wild.Count(), 2);
    EXPECT_STREQ(wild.Translate(LHS, StrRef("aaaaaaaaaab"), to) ? to.Text() : "", "y/aaaaaaaaaab");
    EXPECT_STREQ(wild.Translate(LHS, StrRef("caaaaaaaaab"), to) ? to.Text() : "", "x/caaaaaaaaab");

    MapApi many;
    many.Insert(StrRef("//a/..."), StrRef("//b/..."), MapOneToMany);
    EXPECT_EQ(many.GetType(0), MapInclude);
}

TEST(MapTable, TableOperations)
{
    // Duplicates are looked for among the eight newest lines only.
    MapTable t;
    Add(t, "//x/...", "//x/...");
    for (int i = 0; i < 7; ++i) Add(t, ("//n" + std::to_string(i)).c_str(), "y");
    t.InsertNoDups(StrRef("//x/a"), StrRef("//x/a"), MfMap);
    EXPECT_EQ(t.Count(), 8);
    Add(t, "//n7", "y");
    t.InsertNoDups(StrRef("//x/a"), StrRef("//x/a"), MfMap);
    EXPECT_EQ(t.Count(), 10);

    MapTable p;
    p.InsertByPattern(StrRef("//depot/main/src/a.c"), StrRef("//ws/src/a.c"), MfMap);
    EXPECT_EQ(Lines(p), std::vector<std::string>{ " //depot/main/... -> //ws/..." });

    MapTable h;
    EXPECT_EQ(h.GetHash(), 0);
    Add(h, "a", "b");
    EXPECT_EQ(h.GetHash(), 8356067);
    EXPECT_TRUE(h.IsSingle());

    EXPECT_TRUE(MapTable::ValidDepotMap(StrRef("//depot/...")));
    for (const char *bad : { "//depot/*", "//depot/.../x", "//depot/*/..." })
        EXPECT_FALSE(MapTable::ValidDepotMap(StrRef(bad))) << bad;

    MapTable s;
    Add(s, "//a/b/...", "x");
    Add(s, "//a/c", "x");
    Add(s, "//a/b/d", "x");
    Add(s, "//z/...", "x", MfUnmap);
    MapStrings *strs = s.Strings(LHS);
    ASSERT_EQ(strs->Count(), 2);
    StrRef pre;
    int sub;
    strs->Get(0, pre, sub);
    EXPECT_EQ(std::string(pre.Text(), pre.Length()), "//a/b/");
    EXPECT_EQ(sub, 1);
    strs->Get(1, pre, sub);
    EXPECT_EQ(std::string(pre.Text(), pre.Length()), "//a/c");
    EXPECT_EQ(sub, 0);
    delete strs;

    MapTable *stripped = s.StripMap(MfUnmap);
    EXPECT_EQ(stripped->Count(), 3);
    MapTable *swapped = s.Swap(&s);
    EXPECT_STREQ(swapped->Get(0)->Lhs()->Text(), "x");
    EXPECT_STREQ(swapped->Get(0)->Rhs()->Text(), "//z/...");
    delete stripped;
    delete swapped;
}

// Random maps against the line-by-line reference, both directions, with
// include, exclude and overlay lines.  Lines with equal sides (as the
// client library builds them) are the plain precedence scan.
TEST(MapTable, TranslateAgreesWithTheReference)
{
    std::mt19937 rng(2155);
    int mapped = 0, compared = 0;
    for (int round = 0; round < 400; ++round) {
        bool same = round % 4 == 0;
        std::vector<Line> lines;
        int n = 1 + rng() % 8;
        MapApi api;
        for (int i = 0; i < n; ++i) {
            Line l = maptest::RandomLine(rng, "//d/", same ? "//d/" : "//w/");
            if (same) l.rhs = l.lhs;
            lines.push_back(l);
            api.Insert(StrRef(l.lhs.c_str()), StrRef(l.rhs.c_str()), (MapType)l.type);
        }
        for (int k = 0; k < 40; ++k) {
            bool ltr = k % 2 == 0;
            std::string from = maptest::RandomPath(rng, ltr || same ? "//d/" : "//w/");
            std::string want;
            bool ref = maptest::RefTranslate(lines, from, ltr, &want);
            StrBuf to;
            int got = api.Translate(StrRef(from.c_str()), to, ltr ? MapLeftRight : MapRightLeft);
            std::string ctx;
            for (auto &l : lines) ctx += "\n  " + std::string("  -+").substr(l.type + 1, 1) + l.lhs + " -> " + l.rhs;
            ASSERT_EQ(got, ref) << from << (ltr ? " ->" : " <-") << ctx;
            if (got) {
                ASSERT_EQ(to.Text(), want) << from << ctx;
                ++mapped;
            }
            ++compared;
        }
    }
    EXPECT_GT(mapped, compared / 10);
}

std::vector<std::string> JoinLines(MapTable *r)
{
    std::vector<std::string> v = Lines(*r);
    delete r;
    return v;
}

TEST(MapJoin, WorkedExamples)
{
    MapTable a, b;
    Add(a, "//depot/...", "//ws/...");
    Add(b, "//ws/...", "/home/u/...");
    EXPECT_EQ(JoinLines(a.Join2(RHS, &b, LHS)), std::vector<std::string>{ " //depot/... -> /home/u/..." });

    MapTable c, d;
    Add(c, "//a/...", "//x/...");
    Add(d, "//a/b/...", "//a/b/...");
    EXPECT_EQ(JoinLines(c.Join(LHS, &d, LHS)), std::vector<std::string>{ " //a/b/... -> //x/b/..." });

    MapTable ex;
    Add(ex, "//a/b/...", "//a/b/...", MfUnmap);
    EXPECT_EQ(JoinLines(c.Join(LHS, &ex, LHS)), std::vector<std::string>{ "-//a/b/... -> //x/b/..." });
    MapTable ov;
    Add(ov, "//a/b/...", "//a/b/...", MfRemap);
    EXPECT_EQ(JoinLines(c.Join(LHS, &ov, LHS)), std::vector<std::string>{ "+//a/b/... -> //x/b/..." });
    EXPECT_EQ(JoinedFlag(MfUnmap, MfRemap), MfUnmap);
    EXPECT_EQ(JoinedFlag(MfHavemap, MfAndmap), MfAndmap);

    MapTable one;
    Add(one, "//a/...", "//a/...");
    EXPECT_EQ(one.JoinCheck(LHS, StrRef("//a/b/c")), 1);
    MapTable onlyEx;
    Add(onlyEx, "//a/...", "//a/...", MfUnmap);
    EXPECT_EQ(onlyEx.JoinCheck(LHS, StrRef("//a/b/c")), 0);

    // Empty tables: a reason of a table without map lines is passed on.
    MapTable e1, e2;
    e1.SetReason(&MsgDb::TooWild2);
    MapTable *r = e1.Join(LHS, &e2, LHS);
    EXPECT_EQ(r->EmptyReason(), &MsgDb::TooWild2);
    EXPECT_EQ(r->Count(), 0);
    delete r;

    // With a tree on the second table the candidates come from the tree.
    MapTable big;
    for (int i = 0; i < 50; ++i) {
        std::string l = "//a/d" + std::to_string(i) + "/...";
        Add(big, l.c_str(), l.c_str());
    }
    big.JoinOptimizer(LHS);
    std::vector<std::string> narrowed = JoinLines(c.Join(LHS, &big, LHS));
    ASSERT_EQ(narrowed.size(), 50u);
    EXPECT_EQ(narrowed[0], " //a/d49/... -> //x/d49/...");
}

// Composition: translating through the joined map equals translating
// through the first map and then the second.  The first map's mapping
// lines claim separate parts of its joined side (exclude lines may lie
// anywhere): where two of them overlap, disambiguation drops the lower
// line's exclude line as covered by the higher one, so a path that the
// higher line sends to nothing of the second map would fall to the lower
// line in the joined map.
TEST(MapJoin, Join2ComposesTheTwoMaps)
{
    std::mt19937 rng(2157);
    int composed = 0;
    for (int round = 0; round < 200; ++round) {
        MapApi m1, m2;
        int n1 = 1 + rng() % 5;
        for (int i = 0; i < n1; ++i) {
            std::string part = "//d/p" + std::to_string(i) + "/";
            Line l = maptest::RandomLine(rng, part, "//w/");
            if (l.type == MapOverlay) l.type = MapInclude;
            if (rng() % 3 == 0) {  // an exclude line over some line's part
                Line x = maptest::RandomLine(rng, "//d/p" + std::to_string(rng() % n1) + "/", "//w/");
                m1.Insert(StrRef(l.lhs.c_str()), StrRef(l.rhs.c_str()), (MapType)l.type);
                m1.Insert(StrRef(x.lhs.c_str()), StrRef(x.rhs.c_str()), MapExclude);
                continue;
            }
            m1.Insert(StrRef(l.lhs.c_str()), StrRef(l.rhs.c_str()), (MapType)l.type);
        }
        for (int i = 0, n = 1 + rng() % 5; i < n; ++i) {
            Line l = maptest::RandomLine(rng, "//w/", "//c/");
            m2.Insert(StrRef(l.lhs.c_str()), StrRef(l.rhs.c_str()), (MapType)l.type);
        }
        MapApi *j = MapApi::Join(&m1, MapLeftRight, &m2, MapLeftRight);
        for (int k = 0; k < 40; ++k) {
            std::string from = maptest::RandomPath(rng, "//d/p" + std::to_string(rng() % n1) + "/");
            StrBuf mid, want, got;
            bool ref = m1.Translate(StrRef(from.c_str()), mid) && m2.Translate(mid, want);
            ASSERT_EQ(j->Translate(StrRef(from.c_str()), got), (int)ref) << from;
            if (ref) {
                ASSERT_STREQ(got.Text(), want.Text()) << from;
                ++composed;
            }
        }
        delete j;
    }
    EXPECT_GT(composed, 100);
}

// A join that needs more numbered wildcards than map.maxwild: compared
// line by line, the join stops there and the table keeps what it joined
// so far, as joined (not reversed into precedence order), and says why;
// joined against the other table's tree, that pair is passed over and the
// join completes as usual.
TEST(MapJoin, TooWildJoinStopsOnlyTheLineByLinePath)
{
    P4Tunable::tunable saved = P4Tunable::list[P4TUNE_MAP_MAXWILD];
    P4Tunable::list[P4TUNE_MAP_MAXWILD].value = 1;
    MapTable a, b;
    Add(a, "//a/z", "//w/z");
    Add(a, "//a/*/*.c", "//w/*/*.c");  // needs two numbered wildcards
    Add(a, "//a/p", "//w/p");
    Add(a, "//a/q", "//w/q");
    Add(b, "//w/...", "//c/...");

    MapTable *r = a.Join2(RHS, &b, LHS);
    EXPECT_EQ(r->JoinError(), 1);
    EXPECT_EQ(r->EmptyReason(), &MsgDb::TooWild);
    EXPECT_EQ(JoinLines(r), (std::vector<std::string>{ " //a/p -> //c/p", " //a/q -> //c/q" }));

    b.JoinOptimizer(LHS);
    r = a.Join2(RHS, &b, LHS);
    P4Tunable::list[P4TUNE_MAP_MAXWILD] = saved;
    EXPECT_EQ(r->JoinError(), 0);
    EXPECT_EQ(r->EmptyReason(), nullptr);
    EXPECT_EQ(JoinLines(r), (std::vector<std::string>{ " //a/q -> //c/q", " //a/p -> //c/p",
                                                       " //a/z -> //c/z" }));
}

}  // namespace
