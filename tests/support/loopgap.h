#pragma once
// The longest time between two turns of the event loop of the calling
// thread, from Restart on: a timer that wants to run every few
// milliseconds, and the time between its runs. Work that keeps the loop from
// turning (a freeze a user sees) shows as a long gap, however it came.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace zyntest {

class LoopGapMeter : public QObject {
public:
    LoopGapMeter() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            const qint64 now = FClock.elapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        Restart();
    }
    // Forgets the gaps so far; the time from now on is measured.
    void Restart() {
        FClock.start();
        FLast = 0;
        FLongest = 0;
        FTimer.start();
    }
    // The longest gap in milliseconds, the one still open included.
    qint64 LongestMs() const { return std::max(FLongest, FClock.elapsed() - FLast); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0, FLongest = 0;
};

}  // namespace zyntest
