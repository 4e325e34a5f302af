#pragma once
// What the play cache asks of its mirrors for a song being played, so the
// benchmarks that time it can give curl the same bytes from the same
// mirrors.
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace benchplay {

// The bytes a song being played must have before it starts.
constexpr qint64 kPreBuffer = 307200;

// The ranges the play cache plans for a song being played from Mirrors
// links with the part size of SetConnectionCount(Mirrors): [start, end).
inline std::vector<std::pair<qint64, qint64>> PlayRanges(qint64 Size, int Mirrors) {
    const qint64 part = std::lround(double(kPreBuffer) / Mirrors);
    std::vector<std::pair<qint64, qint64>> ranges;
    if (Mirrors >= 3 && Mirrors * part <= Size) {
        for (int i = 0; i < Mirrors - 1; ++i) ranges.emplace_back(i * part, (i + 1) * part);
        ranges.emplace_back((Mirrors - 1) * part, Size);
    } else {
        const qint64 each = Size / Mirrors;
        for (int i = 0; i < Mirrors; ++i) ranges.emplace_back(i * each, i == Mirrors - 1 ? Size : (i + 1) * each);
    }
    return ranges;
}

// A curl config fetching bytes [0, bytes) of the ranges Ranges, range i
// from mirror i, into Dir (files part0, part1, ...); *Count is how many
// ranges it names. False when it cannot be written.
inline bool WriteCurlConfig(const QString& Config, const QStringList& urls,
                            const std::vector<std::pair<qint64, qint64>>& Ranges, qint64 bytes, const QString& Dir,
                            int* Count) {
    QFile cfg(Config);
    if (!cfg.open(QIODevice::WriteOnly)) return false;
    *Count = 0;
    for (size_t i = 0; i < Ranges.size(); ++i) {
        const qint64 from = Ranges[i].first, to = std::min(bytes, Ranges[i].second) - 1;
        if (to < from) break;
        cfg.write(QString("url = \"%1\"\nrange = \"%2-%3\"\noutput = \"%4/part%5\"\n")
                      .arg(urls[int(i)])
                      .arg(from)
                      .arg(to)
                      .arg(Dir)
                      .arg(i)
                      .toUtf8());
        ++*Count;
    }
    return true;
}

}  // namespace benchplay
