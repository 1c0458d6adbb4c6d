// Arrays: growth, removal, the sort (against std::sort, on presorted and
// adversarial input), Uniq, Diff, string arrays and bit sets.

#include "p4/support/vararray.h"
#include "p4/support/strarray.h"
#include "p4/support/bitarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Integers boxed as pointers, counting comparisons and destructions.
class IntArray : public VVarArray {
  public:
    int Compare(const void *a, const void *b) const override
    {
        ++compares;
        int x = *(const int *)a, y = *(const int *)b;
        // The bool x > y converts to 0 or 1, so the result is always -1, 0 or 1.
        return x < y ? -1 : x > y;
    }
    // Records the value so the Diff cases can check which elements were handed back for
    // destruction.
    void Destroy(void *p) const override { destroyed.push_back(*(int *)p); }

    std::vector<int> Values() const
    {
        std::vector<int> v;
        for (int i = 0; i < Count(); ++i) v.push_back(*(int *)Get(i));
        return v;
    }

    // mutable because Compare and Destroy are const.
    mutable long compares = 0;
    mutable std::vector<int> destroyed;
};

// Storage for the boxed values (stable addresses).
struct Ints {
    // Each value lives in its own allocation, so its address stays valid as the vector grows.
    std::vector<std::unique_ptr<int>> store;
    void *Box(int v)
    {
        store.emplace_back(new int(v));
        return store.back().get();
    }
    void Fill(IntArray &a, const std::vector<int> &v)
    {
        for (int x : v) a.Put(Box(x));
    }
};

TEST(VarArray, GrowthAndAccess)
{
    VarArray a;
    EXPECT_EQ(a.ElemTab(), nullptr);
    int x = 0;
    a.Put(&x);
    // The first Put allocates 75 slots, so the 76th Put moves the table.
    EXPECT_EQ(a.WillGrow(1), 0);  // 75 slots now: room for one more
    for (int i = 1; i < 75; ++i) a.Put(&x);
    EXPECT_EQ(a.Count(), 75);
    void **tab = a.ElemTab();
    a.Put(&x);
    EXPECT_NE(a.ElemTab(), tab);
    // The test expects (500 * 3 + 150) / 2 = 825 for a request of 500.
    EXPECT_EQ(a.WillGrow(500), (500 * 3 + 150) / 2);

    // With 76 elements, 76 is past the end, and both out-of-range reads give null.
    EXPECT_EQ(a.Get(76), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);

    int vals[4] = { 0, 1, 2, 3 };
    VarArray b;
    for (int &v : vals) b.Put(&v);
    // Out-of-range indexes are ignored.
    b.Remove(-1);
    b.Remove(4);
    EXPECT_EQ(b.Count(), 4);
    b.Remove(1);
    ASSERT_EQ(b.Count(), 3);
    EXPECT_EQ(b.Get(1), &vals[2]);
    // After Remove the array is vals 0, 2, 3. The exchange makes it 3, 2, 0, and moving slot 0 to
    // 1 gives 2, 3, 0.
    b.Exchange(0, 2);
    EXPECT_EQ(b.Get(0), &vals[3]);
    b.Move(0, 1);
    EXPECT_EQ(b.Get(1), &vals[3]);
}

TEST(VVarArray, SortMatchesStdSort)
{
    std::mt19937 rng(7);
    for (int n : { 0, 1, 2, 6, 7, 8, 40, 41, 100, 1000, 20000 }) {
        // Modulo 3 gives mostly equal keys and modulo 1000000 mostly distinct ones. The fixed seed
        // makes each run the same.
        for (int dup : { 3, 1000000 }) {
            std::vector<int> v(n);
            for (int &x : v) x = (int)(rng() % dup);
            Ints ints;
            IntArray a;
            ints.Fill(a, v);
            a.Sort();
            std::sort(v.begin(), v.end());
            EXPECT_EQ(a.Values(), v) << n << " " << dup;
        }
    }
}

TEST(VVarArray, SortOfPartAndOfAwkwardOrders)
{
    Ints ints;
    IntArray a;
    ints.Fill(a, { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 });
    // Sort takes a start and a count: indexes 2 to 6 hold 7, 6, 5, 4, 3 and become 3 to 7.
    a.Sort(2, 5);
    EXPECT_EQ(a.Values(), (std::vector<int>{ 9, 8, 3, 4, 5, 6, 7, 2, 1, 0 }));
    a.Sort(8, 100);  // clipped to the array
    EXPECT_EQ(a.Values(), (std::vector<int>{ 9, 8, 3, 4, 5, 6, 7, 2, 0, 1 }));

    // Presorted input finishes through the insertion-sort attempt, in
    // about one comparison per element; reversed, sawtooth and organ-pipe
    // orders still sort correctly and in n log n.
    const int n = 10000;
    std::vector<std::vector<int>> orders(4, std::vector<int>(n));
    for (int i = 0; i < n; ++i) {
        orders[0][i] = i;
        orders[1][i] = n - i;
        orders[2][i] = i % 17;
        orders[3][i] = i < n / 2 ? i : n - i;
    }
    for (size_t k = 0; k < orders.size(); ++k) {
        Ints s;
        IntArray b;
        s.Fill(b, orders[k]);
        b.Sort();
        std::vector<int> want = orders[k];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(b.Values(), want) << k;
        // A loose bound that any n log n sort meets; about 140 compares per element would fail it.
        EXPECT_LT(b.compares, 40L * n) << k;
        if (k == 0) {
            EXPECT_LT(b.compares, 3L * n);
        }
    }
}

TEST(VVarArray, UniqAndDiff)
{
    Ints ints;
    IntArray a;
    ints.Fill(a, { 1, 1, 2, 3, 3, 3, 4 });
    // Uniq drops adjacent repeats without calling Destroy.
    a.Uniq();
    EXPECT_EQ(a.Values(), (std::vector<int>{ 1, 2, 3, 4 }));
    EXPECT_TRUE(a.destroyed.empty());

    struct {
        VVarArray::Op op;
        std::vector<int> mine, theirs, destroyed;
    } cases[] = {
        { VVarArray::OpDiff, { 1, 4 }, { 5 }, { 2, 2, 3, 3 } },
        { VVarArray::OpIntersect, { 2, 3 }, { 2, 3 }, { 1, 4, 5 } },
        { VVarArray::OpMerge, { 1, 2, 3, 4, 5 }, {}, { 2, 3 } },
    };
    for (auto &c : cases) {
        Ints s;
        IntArray x, y;
        s.Fill(x, { 1, 2, 3, 4 });
        s.Fill(y, { 2, 3, 5 });
        x.Diff(c.op, y);
        EXPECT_EQ(x.Values(), c.mine) << c.op;
        EXPECT_EQ(y.Values(), c.theirs) << c.op;
        // Either array may destroy a given element and in any order, so the two lists are pooled
        // and sorted.
        std::vector<int> d = x.destroyed;
        d.insert(d.end(), y.destroyed.begin(), y.destroyed.end());
        std::sort(d.begin(), d.end());
        EXPECT_EQ(d, c.destroyed) << c.op;
    }
}

std::vector<std::string> Strings(const StrArray &a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.Count(); ++i) v.push_back(a.Get(i)->Text());
    return v;
}

TEST(StrArray, SortSearchFind)
{
    StrArray a;
    EXPECT_EQ(a.Find(StrRef("x")), nullptr);
    EXPECT_EQ(a.Search(StrRef("x")), 0);
    for (const char *s : { "b", "B", "a" }) a.Put()->Set(s);
    EXPECT_EQ(a.Get(a.Count()), nullptr);

    // Sort(1) compares bytes, so "B" comes before "a". Search returns the insertion index: 3 for
    // "c", past every element.
    a.Sort(1);
    EXPECT_EQ(Strings(a), (std::vector<std::string>{ "B", "a", "b" }));
    EXPECT_EQ(a.Search(StrRef("a")), 1);
    EXPECT_EQ(a.Search(StrRef("c")), 3);
    ASSERT_NE(a.Find(StrRef("b")), nullptr);
    EXPECT_EQ(a.Find(StrRef("A")), nullptr);

    // Sort(0) folds case, so "b" and "B" compare equal and their order is left open. Find then
    // matches "A" to "a".
    a.Sort(0);
    std::vector<std::string> s = Strings(a);
    EXPECT_EQ(s[0], "a");
    EXPECT_EQ(StrPtr::CCompare(s[1].c_str(), "b"), 0);
    EXPECT_EQ(StrPtr::CCompare(s[2].c_str(), "b"), 0);
    ASSERT_NE(a.Find(StrRef("A")), nullptr);
    EXPECT_STREQ(a.Find(StrRef("A"))->Text(), "a");

    a.Remove(0);
    // An out-of-range Remove changes nothing.
    a.Remove(7);
    EXPECT_EQ(a.Count(), 2);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
}

TEST(StrArray, LargeSortMatchesStdSort)
{
    std::mt19937 rng(11);
    StrArray a;
    std::vector<std::string> want;
    for (int i = 0; i < 5000; ++i) {
        std::string p = "//depot/" + std::to_string(rng() % 50) + "/f" + std::to_string(rng() % 1000);
        want.push_back(p);
        a.Put()->Set(p.c_str());
    }
    a.Sort(1);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Strings(a), want);
    for (int i = 0; i < 200; ++i) {
        const std::string &k = want[rng() % want.size()];
        int at = a.Search(StrRef(k.c_str()));
        // Search must agree with lower_bound, including for keys that occur several times.
        EXPECT_EQ(at, std::lower_bound(want.begin(), want.end(), k) - want.begin());
    }
}

TEST(StrPtrArray, ReferencesWithoutCopies)
{
    StrPtrArray a;
    std::vector<std::string> src;
    for (int i = 0; i < 25; ++i) src.push_back("s" + std::to_string(i));
    for (auto &s : src) a.Put(StrRef(s.c_str()));
    ASSERT_EQ(a.Count(), 25);
    // Compares pointers: the array holds the source's own characters.
    EXPECT_EQ(a.Get(24)->Text(), src[24].c_str());
    EXPECT_EQ(a.Get(25), nullptr);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
}

TEST(BitArray, SetTestClear)
{
    BitArray b(1024);
    // Index 1024 itself is usable, as the tas and clear calls show.
    EXPECT_EQ(b.Words(), 17);
    EXPECT_EQ(b[1024], 0);
    // tas and clear both return the bit's previous value, then set or clear it.
    EXPECT_EQ(b.tas(1024), 0);
    EXPECT_EQ(b.tas(1024), 1);
    EXPECT_EQ(b[1024], 1);
    EXPECT_EQ(b.clear(5), 0);
    EXPECT_EQ(b.clear(1024), 1);
    EXPECT_EQ(b[1024], 0);

    BitArray fds(10);
    fds.tas(3);
    // fdset exposes the bits as an fd_set that FD_ISSET reads directly.
    EXPECT_TRUE(FD_ISSET(3, fds.fdset()));
    EXPECT_FALSE(FD_ISSET(4, fds.fdset()));
}

}  // namespace
