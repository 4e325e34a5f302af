#pragma once
// Summaries of repeated timings for the benchmarks: each side is run several
// times in the same process run, and the median and the minimum are shown.
#include <algorithm>
#include <vector>

struct BenchRuns {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Median() const {
        if (values.empty()) return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
};
