// Small timing helpers shared by the benchmark programs.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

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
