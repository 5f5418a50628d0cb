// SPDX-License-Identifier: GPL-3.0-or-later
// The order statistics the timing benchmarks report: nearest-rank percentiles, extremes, mean.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Sorts its own copy of the samples and reads nearest-rank values from it; an empty input gives n
// = 0 and zeros throughout.
struct Stats {
    size_t n = 0;
    double min = 0, p50 = 0, p95 = 0, p99 = 0, max = 0, mean = 0;
};

inline Stats Percentiles(std::vector<double> v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        // Rank ceil(q * n) made zero-based: with 10 samples p50 reads index 4, p95 index ceil(9.5)
        // - 1 = 9.
        return v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * v.size())) - 1)];
    };
    s.min = v.front();
    s.p50 = at(0.50);
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    s.max = v.back();
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / static_cast<double>(v.size());
    return s;
}
