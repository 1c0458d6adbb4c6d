// StrBuf appends of small pieces and StrArray::Sort of depot paths, each
// against its standard-library counterpart.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/support/strarray.h"
#include "p4/support/strbuf.h"

namespace {

// Each timed lambda writes a length or total here, so the work it measures has a visible result.
volatile size_t sink;

// Uses a fixed seed of 1, so every run gets the same 4096 pieces; `rng() % 14` matches the 14
// entries of `words`.
std::vector<std::string> Pieces()
{
    std::mt19937 rng(1);
    const char *words[] = { "a", "//", "depot", "/", "main", "src", ".c", "=", "value",
                            "0123456789abcdef", " ", "\n", "client", "ab" };
    std::vector<std::string> v;
    for (int i = 0; i < 4096; ++i) v.push_back(words[rng() % 14]);
    return v;
}

void AppendBench()
{
    const std::vector<std::string> pieces = Pieces();
    // 400 rounds over 4096 pieces gives 1,638,400 appends per timed run.
    const int rounds = 400;

    // One long buffer built from many small pieces.
    double ours = bench::BestOf(5, [&] {
        StrBuf b;
        for (int r = 0; r < rounds; ++r)
            for (const std::string &p : pieces) b.Append(p.data(), (p4size_t)p.size());
        sink = b.Length();
    });
    double base = bench::BestOf(5, [&] {
        std::string b;
        for (int r = 0; r < rounds; ++r)
            for (const std::string &p : pieces) b.append(p.data(), p.size());
        sink = b.size();
    });
    // Both reports use this same count. In the short case, 4096 pieces make 512 groups of 8, so it
    // performs the same number of appends.
    double n = (double)rounds * pieces.size();
    bench::Report("strbuf_append_long", n / ours / 1e6, n / base / 1e6, "Mappends/s", true, 1.0);

    // Many short strings, each built from a handful of pieces and reused
    // (the pattern of RPC variables and message arguments).
    ours = bench::BestOf(5, [&] {
        StrBuf b;
        size_t total = 0;
        for (int r = 0; r < rounds; ++r) {
            // The `i + 8 <= size` bound skips a trailing partial group; with 4096 pieces there is
            // none.
            for (size_t i = 0; i + 8 <= pieces.size(); i += 8) {
                // The same object is emptied and refilled for each eight-piece string rather than
                // built anew.
                b.Clear();
                for (size_t j = i; j < i + 8; ++j) b.Append(pieces[j].data(), (p4size_t)pieces[j].size());
                total += b.Length();
            }
        }
        sink = total;
    });
    base = bench::BestOf(5, [&] {
        std::string b;
        size_t total = 0;
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i + 8 <= pieces.size(); i += 8) {
                b.clear();
                for (size_t j = i; j < i + 8; ++j) b.append(pieces[j].data(), pieces[j].size());
                total += b.size();
            }
        }
        sink = total;
    });
    bench::Report("strbuf_append_short_reused", n / ours / 1e6, n / base / 1e6, "Mappends/s", true, 1.0);
}

// Uses a fixed seed of 2, with five draws per path in a fixed order, so the paths are the same on
// every run. The moduli 6, 7, 8, 300 and 100000 match the array sizes and number ranges.
// Mixed-case names such as `Rel-2` and `Tests` let exact and folded order differ.
std::vector<std::string> DepotPaths(int n)
{
    std::mt19937 rng(2);
    const char *projects[] = { "main", "dev", "release-1.0", "Rel-2", "tools", "web" };
    const char *dirs[] = { "src", "include", "lib", "docs", "Tests", "build", "third_party" };
    const char *exts[] = { ".c", ".cc", ".h", ".txt", ".md", ".py", ".java", ".png" };
    std::vector<std::string> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::string p = "//depot/";
        p += projects[rng() % 6];
        p += "/";
        p += dirs[rng() % 7];
        p += "/module";
        p += std::to_string(rng() % 300);
        p += "/file";
        p += std::to_string(rng() % 100000);
        p += exts[rng() % 8];
        v.push_back(p);
    }
    return v;
}

// `fill` runs outside the timed region, so only `sort` is measured. The result is the fastest of
// `reps` runs in seconds; the 1e300 start lets the first run always set it.
template <class Fill, class Sort>
double TimeSort(int reps, Fill fill, Sort sort)
{
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        fill();
        auto t0 = std::chrono::steady_clock::now();
        sort();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

void SortBench()
{
    const std::vector<std::string> paths = DepotPaths(200000);

    // `a` is rebuilt unsorted by each fill, deleting the previous array first, and is deleted
    // after the last benchmark.
    StrArray *a = nullptr;
    double ours = TimeSort(
        5,
        [&] {
            delete a;
            a = new StrArray;
            for (const std::string &p : paths) a->Put()->Set(p.data(), (p4size_t)p.size());
        },
        [&] { a->Sort(1); });
    sink = a->Get(0)->Length();

    std::vector<std::string> v;
    // Assigning `paths` gives each run a fresh unsorted copy.
    double base = TimeSort(5, [&] { v = paths; }, [&] { std::sort(v.begin(), v.end()); });
    sink = v[0].size();

    // The two must agree.
    for (int i = 0; i < a->Count(); ++i) {
        if (v[i] != a->Get(i)->Text()) {
            std::printf("MISMATCH at %d\n", i);
            break;
        }
    }
    // Seconds are converted to milliseconds; for example, a best time of 0.05 s is reported as 50
    // ms.
    bench::Report("strarray_sort_200k_exact", ours * 1e3, base * 1e3, "ms", false, 1.0);

    // Case-insensitive order, against std::sort with the same comparison.
    ours = TimeSort(
        5,
        [&] {
            delete a;
            a = new StrArray;
            for (const std::string &p : paths) a->Put()->Set(p.data(), (p4size_t)p.size());
        },
        [&] { a->Sort(0); });
    base = TimeSort(5, [&] { v = paths; }, [&] {
        // The baseline uses `StrPtr::CCompare`, so both sides sort with the same case-folding
        // comparison.
        std::sort(v.begin(), v.end(), [](const std::string &x, const std::string &y) {
            return StrPtr::CCompare(x.c_str(), y.c_str()) < 0;
        });
    });
    bench::Report("strarray_sort_200k_folded", ours * 1e3, base * 1e3, "ms", false, 1.0);
    delete a;
}

}  // namespace

int main()
{
    AppendBench();
    SortBench();
    return 0;
}
