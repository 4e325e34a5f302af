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

// CPU seconds (user and system) the calling thread has used. On a machine
// busy with other work the wall-clock time of a short run is mostly time
// spent waiting for a core; the CPU time is the work the run itself did.
#include <time.h>
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
