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
//
// Beside the time, the meter keeps the most items a turn worked through
// without looking at its clock (what the program's item loops count in
// TurnWork): a count that does not depend on how fast or how busy the
// machine is. A turn that took a whole large library, list or folder tree
// at once counts all of it.
#include "platform/turnwork.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace zyntest {

class LoopGapMeter : public QObject {
public:
    // Fires every IntervalMs: a gap far above it is the loop held up.
    explicit LoopGapMeter(int IntervalMs = 5) {
        FTimer.setInterval(IntervalMs);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Note(); });
    }
    ~LoopGapMeter() { StopWatch(); }
    // Begins a measure once Object is gone. For a file dialog: as it goes
    // Qt writes its own settings file (a locked, synced write) before any
    // work the user asked for begins, which is Qt's and not the program's.
    void StartWhenGone(QObject* Object) {
        QObject::connect(Object, &QObject::destroyed, this, [this] { Start(); });
    }
    // Begins a measure (the longest gap so far is forgotten).
    void Start() {
        FLongest = 0;
        FMostWork = 0;
        TurnWork::MostUnlooked = 0;
        TurnWork::Looked();
        FClock.start();
        FLast = 0;
        FLastWait = RunQueueWaitMs();
        FTimer.start();
        StartWatch();
    }
    // Ends the measure; the gap up to now counts.
    void Stop() {
        Note();
        FTimer.stop();
        StopWatch();
    }
    // A measure was begun.
    bool Started() const { return FClock.isValid(); }
    // The most items a turn worked through without looking at its clock
    // (up to now while it runs).
    int64_t MostWork() const {
        return FClock.isValid() && FTimer.isActive() ? std::max(FMostWork, TurnWork::MostUnlooked) : FMostWork;
    }
    // The longest gap in milliseconds (up to now while it runs).
    qint64 Longest() const {
        return FClock.isValid() && FTimer.isActive()
                   ? std::max(FLongest, FClock.elapsed() - FLast - (RunQueueWaitMs() - FLastWait))
                   : FLongest;
    }

private:
    // With ZYN_GAP_STACKS=<ms> set, a watcher thread prints the measured
    // thread's stack to stderr every 20 ms while its loop has gone longer
    // than that without a turn: what a long gap was spent on, caught in
    // the act. Off unless asked for.
    void StartWatch() {
        const char* env = std::getenv("ZYN_GAP_STACKS");
        if (!env || FWatch.joinable()) return;
        const long threshold = std::atol(env);
        if (threshold <= 0) return;
        std::signal(SIGRTMIN + 5, [](int) {
            void* frames[64];
            const int n = backtrace(frames, 64);
            static const char kHead[] = "---- loop held up; stack:\n";
            [[maybe_unused]] auto w = ::write(2, kHead, sizeof kHead - 1);
            backtrace_symbols_fd(frames, n, 2);
        });
        FMeasured = pthread_self();
        FWatching = true;
        FBeat.store(std::chrono::steady_clock::now().time_since_epoch().count());
        FWatch = std::thread([this, threshold] {
            while (FWatching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
                if ((now - FBeat.load()) / 1000000 > threshold) pthread_kill(FMeasured, SIGRTMIN + 5);
            }
        });
    }
    void StopWatch() {
        FWatching = false;
        if (FWatch.joinable()) FWatch.join();
    }

    void Note() {
        FBeat.store(std::chrono::steady_clock::now().time_since_epoch().count());
        const qint64 now = FClock.elapsed();
        const qint64 wait = RunQueueWaitMs();
        FLongest = std::max(FLongest, now - FLast - (wait - FLastWait));
        FLast = now;
        FLastWait = wait;
        // A new turn: what the last one counted ends with it.
        FMostWork = std::max(FMostWork, TurnWork::MostUnlooked);
        TurnWork::MostUnlooked = 0;
        TurnWork::Looked();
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
    int64_t FMostWork = 0;
    std::thread FWatch;
    std::atomic<bool> FWatching{false};
    std::atomic<long long> FBeat{0};
    pthread_t FMeasured{};
};

}  // namespace zyntest
