// The analysis: depth limits, the snake list, confirmation of hash
// matches and the forward bias.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "p4/diff/diff.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

using testsupport::TempDir;

namespace {

// Checks DiffAnalyze on two byte strings. Analysis writes them to files "a" and "b", reads each
// into a Sequence under the given flag letters, and runs the analysis in its constructor; Runs
// then walks the resulting snake list into spans. A span (x,u,y,v) says lines x..u-1 of the first
// file match lines y..v-1 of the second, so u-x equals v-y. The expected lists start at 0 in both
// files, and their last run ends at both files' ends, even when it is an empty run.
struct Span {
    LineNo x, u, y, v;
    bool operator==(const Span& o) const { return x == o.x && u == o.u && y == o.y && v == o.v; }
};

std::ostream& operator<<(std::ostream& os, const Span& r) {
    return os << "(" << r.x << "," << r.u << "," << r.y << "," << r.v << ")";
}

struct Analysis {
    Analysis(const TempDir& dir, const std::string& a, const std::string& b, int fast = 0,
             const char* flags = "")
        : fl(flags) {
        fa.reset(FileSys::Create(FST_BINARY));
        fa->Set(dir.Write("a", a).c_str());
        fb.reset(FileSys::Create(FST_BINARY));
        fb->Set(dir.Write("b", b).c_str());
        A.reset(new Sequence(fa.get(), fl, &e));
        B.reset(new Sequence(fb.get(), fl, &e));
        d.reset(new DiffAnalyze(A.get(), B.get(), fast));
    }
    std::vector<Span> Runs() {
        std::vector<Span> r;
        for (Snake* s = d->GetSnake(); s; s = s->next) r.push_back({s->x, s->u, s->y, s->v});
        return r;
    }

    // Members are destroyed in reverse order, so d goes before the Sequences and they go before
    // the files. fl and e are declared first because the Sequences take their addresses.
    DiffFlags fl;
    Error e;
    std::unique_ptr<FileSys> fa, fb;
    std::unique_ptr<Sequence> A, B;
    std::unique_ptr<DiffAnalyze> d;
};

// Gives distinct numbered lines, e.g. Lines(3) is "l0\nl1\nl2\n", and Lines(100) is a prefix of
// Lines(200).
std::string Lines(int n, const char* tag = "l") {
    std::string s;
    for (int i = 0; i < n; ++i) s += tag + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST(DiffAnalyze, DepthLimits) {
    TempDir dir;
    struct Case {
        int a, b, fast;
        LineNo maxD;
    } cases[] = {{100, 200, 0, 150}, {10, 20, 0, 42}, {60000, 60000, 0, 166}, {1000, 1000, 1, 1000}};
    for (const Case& c : cases) {
        Analysis an(dir, Lines(c.a), Lines(c.b), c.fast);
        EXPECT_EQ(an.d->MaxD(), c.maxD) << c.a << " " << c.b;
    }
}

// For "a\nb\n" against "a\nb\nb\n", the first two lines match and the third line of the second
// file is inserted. (2,2,3,3) is then the empty closing run at both ends.
TEST(DiffAnalyze, SnakeLists) {
    TempDir dir;
    struct Case {
        std::string a, b;
        std::vector<Span> runs;
    } cases[] = {
        {"", "", {{0, 0, 0, 0}}},
        {"a\nb\n", "a\nb\n", {{0, 2, 0, 2}}},
        {"", "x\ny\nz\n", {{0, 0, 0, 0}, {0, 0, 3, 3}}},
        {"x\ny\n", "", {{0, 0, 0, 0}, {2, 2, 0, 0}}},
        {"a\nb\n", "a\nb\nb\n", {{0, 2, 0, 2}, {2, 2, 3, 3}}},
        {"a\nb\nc\n", "a\nX\nc\n", {{0, 1, 0, 1}, {2, 3, 2, 3}}},
        {"x\n", "y\n", {{0, 0, 0, 0}, {1, 1, 1, 1}}},
        // The forward bias moves an ambiguous insertion as late as it goes.
        {"a\nb\nc\n", "a\nb\nb\nb\nc\n", {{0, 2, 0, 2}, {2, 3, 4, 5}}},
        {"q\nb\nb\nz\n", "q\nb\nz\n", {{0, 2, 0, 2}, {3, 4, 2, 3}}},
    };
    for (const Case& c : cases) {
        Analysis an(dir, c.a, c.b);
        EXPECT_EQ(an.Runs(), c.runs) << c.a << "|" << c.b;
    }
}

// Two different lines with the same hash never count as matching.
TEST(DiffAnalyze, HashCollisionIsAChange) {
    std::unordered_map<HashVal, std::string> seen;
    std::string s1, s2;
    // Searches for two different lines with equal hash under a byte polynomial: multiply by 293,
    // add the byte, wrapping in HashVal. The newline is hashed too.
    for (unsigned i = 0; s1.empty(); ++i) {
        std::string s = "k" + std::to_string(i * 2654435761u) + "\n";
        HashVal h = 0;
        for (unsigned char c : s) h = h * 293 + c;
        auto it = seen.emplace(h, s);
        // A failed emplace with different text is a collision; the same text coming back is
        // skipped.
        if (!it.second && it.first->second != s) {
            s1 = it.first->second;
            s2 = s;
        }
    }
    TempDir dir;
    for (const char* flags : {"", "l"}) {
        Analysis an(dir, "a\n" + s1 + "b\n", "a\n" + s2 + "b\n", 0, flags);
        // This holds only if the polynomial above matches the Sequence's own hash, so the case
        // really tests a collision.
        ASSERT_EQ(an.A->Hash(1), an.B->Hash(1));
        EXPECT_EQ(an.Runs(), (std::vector<Span>{{0, 1, 0, 1}, {2, 3, 2, 3}})) << flags;
    }
}

// Past the cut-off the analysis splits at the midpoints; the list still
// covers both files in order and every run is a real match.
TEST(DiffAnalyze, CutOffKeepsAValidList) {
    TempDir dir;
    std::string a, b;
    // A linear congruential sequence whose top four bits give only 16 distinct lines, so both
    // files are full of chance matches.
    unsigned x = 7;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245 + 12345;
        a += std::to_string(x >> 28) + "\n";
        x = x * 1103515245 + 12345;
        b += std::to_string(x >> 28) + "\n";
    }
    Analysis an(dir, a, b, 1);
    EXPECT_EQ(an.d->MaxD(), 3000);
    LineNo pu = 0, pv = 0;
    std::vector<Span> runs = an.Runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front().x, 0);
    EXPECT_EQ(runs.back().u, 3000);
    EXPECT_EQ(runs.back().v, 3000);
    // Runs must move forward in both files without overlap, have equal lengths on both sides, and
    // pair lines that compare Equal.
    for (const Span& r : runs) {
        EXPECT_GE(r.x, pu);
        EXPECT_GE(r.y, pv);
        EXPECT_EQ(r.u - r.x, r.v - r.y);
        for (LineNo i = r.x; i < r.u; ++i) EXPECT_TRUE(an.A->Equal(i, an.B.get(), r.y + i - r.x));
        pu = r.u;
        pv = r.v;
    }
}
