#pragma once
// A short, deterministic stand-in for a libFuzzer run: every seed is mutated
// (bytes changed, cut, inserted) a number of times with a fixed random seed
// and handed to the fuzz entry with its selector byte in front, so readers of
// untrusted data meet damaged input on every test run. The libFuzzer targets
// in fuzz/ go much further on demand. When ZYN_FUZZ_SEEDS names a folder, the
// seeds are also written there to start a fuzz corpus from.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zyntest {

struct FuzzSeed {
    uint8_t selector;  // the entry's first byte
    QByteArray bytes;
};

template <class Entry>
void RunMutatedSeeds(const std::vector<FuzzSeed>& seeds, int runsPerSeed, Entry entry) {
    const QString dump = qEnvironmentVariable("ZYN_FUZZ_SEEDS");
    std::mt19937 rng(20240601);
    for (size_t k = 0; k < seeds.size(); ++k) {
        const FuzzSeed& seed = seeds[k];
        if (!dump.isEmpty()) {
            QDir().mkpath(dump);
            QFile f(QDir(dump).filePath(QStringLiteral("seed-%1").arg(k)));
            if (f.open(QIODevice::WriteOnly)) f.write(char(seed.selector) + seed.bytes);
        }
        for (int run = 0; run < runsPerSeed; ++run) {
            QByteArray d = seed.bytes;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits && !d.isEmpty(); ++e) {
                const int pos = int(rng() % uint32_t(d.size()));
                switch (rng() % 5) {
                case 0: d[pos] = char(rng()); break;
                case 1: d[pos] = char(0xFF); break;
                case 2: d.truncate(pos); break;
                case 3: d[pos] = char(0x7F); break;
                default: d.insert(pos, QByteArray(int(rng() % 8), char(rng()))); break;
                }
            }
            d.prepend(char(seed.selector));
            entry(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
        }
    }
}

}  // namespace zyntest
