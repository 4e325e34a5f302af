#pragma once
// The longest time the event loop of the calling thread went without a
// turn, while a meter runs: a short timer notes each turn it fires in, and
// the meter keeps the longest stretch between two of them (and from the
// last one to the reading). A window whose loop had a long gap froze for
// that long, whatever else happened in between.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace zyntest {

class LoopGapMeter : public QObject {
public:
    // Fires every IntervalMs: a gap far above it is the loop held up.
    explicit LoopGapMeter(int IntervalMs = 5) {
        FTimer.setInterval(IntervalMs);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Note(); });
    }
    // Begins a measure (the longest gap so far is forgotten).
    void Start() {
        FLongest = 0;
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    // Ends the measure; the gap up to now counts.
    void Stop() {
        Note();
        FTimer.stop();
    }
    // The longest gap in milliseconds (up to now while it runs).
    qint64 Longest() const {
        return FClock.isValid() && FTimer.isActive() ? std::max(FLongest, FClock.elapsed() - FLast) : FLongest;
    }

private:
    void Note() {
        const qint64 now = FClock.elapsed();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

}  // namespace zyntest
