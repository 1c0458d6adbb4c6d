// Small timing helpers shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// Seconds taken by the best of `reps` runs of `fn`.
inline double BestOf(int reps, const std::function<void()>& fn) {
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

// Seconds taken by one run of `fn`.
inline double Time(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n ? (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) : 0;
}

// Times of `ours` and `baseline` run in `pairs` back-to-back pairs (the
// order alternating), as medians; `ratio` is the median of the pairs'
// baseline/ours time ratios.  On a shared, loaded machine each pair sees
// about the same load, so the ratio moves much less than either time.
struct Paired {
    double ours = 0, baseline = 0, ratio = 0;
};

inline Paired RunPaired(int pairs, const std::function<void()>& ours,
                        const std::function<void()>& baseline) {
    std::vector<double> o, b, r;
    for (int i = 0; i < pairs; ++i) {
        double to, tb;
        if (i % 2) {
            tb = Time(baseline);
            to = Time(ours);
        } else {
            to = Time(ours);
            tb = Time(baseline);
        }
        o.push_back(to);
        b.push_back(tb);
        r.push_back(tb / to);
    }
    Paired p;
    p.ours = Median(o);
    p.baseline = Median(b);
    p.ratio = Median(r);
    return p;
}

// Prints one result line of a paired run as a throughput: `amount` units
// per run (MiB, say); the ratio is the median pair ratio.
inline void ReportPaired(const char* name, const Paired& p, double amount, const char* unit,
                         double target) {
    std::printf("RESULT %s ours=%.4g baseline=%.4g unit=%s ratio=%.3f target=%.2f %s "
                "(median of paired runs)\n",
                name, amount / p.ours, amount / p.baseline, unit, p.ratio, target,
                p.ratio >= target ? "ok" : "BELOW");
    std::fflush(stdout);
}

// Prints one result line.  `ours` and `baseline` are in `unit`; when
// `higherIsBetter` (a throughput) the ratio is ours/baseline, otherwise
// (a time) baseline/ours, so a ratio of 1.0 or more always means "as good
// as the baseline or better".  `target` is the ratio aimed at.
inline void Report(const char* name, double ours, double baseline, const char* unit,
                   bool higherIsBetter, double target) {
    double ratio = higherIsBetter ? ours / baseline : baseline / ours;
    std::printf("RESULT %s ours=%.4g baseline=%.4g unit=%s ratio=%.3f target=%.2f %s\n", name,
                ours, baseline, unit, ratio, target, ratio >= target ? "ok" : "BELOW");
    std::fflush(stdout);
}

}  // namespace bench
