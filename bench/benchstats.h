#pragma once
// Summaries of repeated timings for the benchmarks: each side is run several
// times in the same process run, the sides taking turns going first, and the
// minimum, median and maximum are shown with the machine's load average.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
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
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    int Count() const { return static_cast<int>(values.size()); }
};

// Runs `rounds` rounds of both sides, the side going first changing every
// round, so that both meet the same machine load and the same warm caches.
template <class Ours, class Theirs>
void Alternate(int rounds, Ours&& ours, Theirs&& theirs) {
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            ours(r);
            theirs(r);
        } else {
            theirs(r);
            ours(r);
        }
    }
}

// The load average (1, 5 and 15 minutes) as the kernel gives it: other work
// on the machine slows the side that waits for free cores.
inline std::string LoadAverage() {
    char line[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(line, sizeof line, f)) std::strcpy(line, "?");
        std::fclose(f);
    }
    std::string s(line);
    // The first three fields only.
    size_t pos = 0;
    for (int i = 0; i < 3 && pos != std::string::npos; ++i) pos = s.find(' ', pos + 1);
    return pos == std::string::npos ? s : s.substr(0, pos);
}

inline void PrintLoadAverage(const char* when) { std::printf("load average %s: %s\n", when, LoadAverage().c_str()); }

// One side's figures: "min .. median .. max .. unit (n rounds)".
inline void PrintRuns(const char* side, const BenchRuns& runs, const char* unit) {
    std::printf("  %-34s min %10.3f  median %10.3f  max %10.3f %s (%d rounds)\n", side, runs.Min(), runs.Median(),
                runs.Max(), unit, runs.Count());
}

// Both sides of one figure and their ratio, as medians. `lowerIsBetter` for
// times and memory, false for rates. The ratio is always "ours better when
// above 1": the peer's time over ours, or our rate over the peer's. The
// closing line starts with "= " so scripts/bench.sh can gather the figures.
inline void PrintComparison(const char* what, const char* unit, const BenchRuns& ours, const char* peer,
                            const BenchRuns& theirs, bool lowerIsBetter = true, const char* target = nullptr) {
    std::printf("%s:\n", what);
    PrintRuns("ours", ours, unit);
    PrintRuns(peer, theirs, unit);
    const double o = ours.Median(), t = theirs.Median();
    const double ratio = lowerIsBetter ? (o > 0 ? t / o : 0) : (t > 0 ? o / t : 0);
    std::printf("= %-48s | ours %10.3f %-8s | %-28s %10.3f %-8s | %6.2fx%s%s\n", what, o, unit, peer, t, unit, ratio,
                target ? "  target " : "", target ? target : "");
}

// CPU seconds (user and system) the calling thread has used. On a machine
// busy with other work the wall-clock time of a short run is mostly time
// spent waiting for a core; the CPU time is the work the run itself did.
#include <time.h>
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
