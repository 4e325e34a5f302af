#pragma once
// The longest time the event loop of the calling thread went without a
// turn, while a meter runs: a short timer notes each turn it fires in, and
// the meter keeps the longest stretch between two of them (and from the
// last one to the reading). A window whose loop had a long gap froze for
// that long, whatever else happened in between.
//
// The time the thread stood ready while the machine ran other processes
// (the kernel's run-queue wait, /proc/thread-self/schedstat) is not the
// program's doing and is left out: on a busy machine a loaded test run
// would otherwise read as a frozen window. Time spent computing, waiting
// for the disk or for a lock still counts.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>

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
        FLastWait = RunQueueWaitMs();
        FTimer.start();
    }
    // Ends the measure; the gap up to now counts.
    void Stop() {
        Note();
        FTimer.stop();
    }
    // The longest gap in milliseconds (up to now while it runs).
    qint64 Longest() const {
        return FClock.isValid() && FTimer.isActive()
                   ? std::max(FLongest, FClock.elapsed() - FLast - (RunQueueWaitMs() - FLastWait))
                   : FLongest;
    }

private:
    void Note() {
        const qint64 now = FClock.elapsed();
        const qint64 wait = RunQueueWaitMs();
        FLongest = std::max(FLongest, now - FLast - (wait - FLastWait));
        FLast = now;
        FLastWait = wait;
    }

    // The calling thread's total wait on the run queue so far, in
    // milliseconds; 0 where the kernel does not keep it.
    static qint64 RunQueueWaitMs() {
        FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
        if (!f) return 0;
        unsigned long long run = 0, wait = 0;
        const int read = std::fscanf(f, "%llu %llu", &run, &wait);
        std::fclose(f);
        return read == 2 ? qint64(wait / 1000000) : 0;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
    qint64 FLastWait = 0;
};

}  // namespace zyntest
