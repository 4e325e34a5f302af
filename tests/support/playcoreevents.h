#pragma once
// Counts of a play core's events, bound by Wire; `closes` is left to the
// feeding helpers that count the core's closes of its stream.
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "support/eventwait.h"

#include <QTimer>
#include <atomic>

struct PlayCoreEvents {
    std::atomic<int> complete{0}, after{0}, failed{0}, seek{0}, closes{0}, isProtected{0};
    void Wire(TKvoPlayCore& core) {
        core.OnPlayComplete = [this](TKvoPlayCore*, int) { ++complete; };
        core.OnAfterPlay = [this](TKvoPlayCore*, int) { ++after; };
        core.OnPlayFailed = [this](TKvoPlayCore*, int) { ++failed; };
        core.OnSeekChange = [this](TKvoPlayCore*, int) { ++seek; };
        core.OnProtectedContent = [this](TKvoPlayCore*) { ++isProtected; };
    }
};

// Runs the event loop until the kernel's progress timer, had it gone on
// running, would have ticked at least `ticks` times more, and what those
// ticks posted has been delivered: the moment a song that has ended or
// failed shows that no tick reports it again. A timer of the same interval
// started now times out after the kernel's next ticks would have, and the
// loop serves due timers in the order of their timeouts.
inline bool PassKernelTicks(TKvoPlayCore& core, int ticks = 2) {
    if (!core.Kernel) return false;
    QTimer clock;
    clock.setTimerType(Qt::PreciseTimer);
    clock.setInterval(core.Kernel->Timer->interval());
    int passed = 0;
    QObject::connect(&clock, &QTimer::timeout, [&passed] { ++passed; });
    clock.start();
    // One tick more than asked: the kernel's timer is a coarse one, which
    // may come a little after a precise timer of the same interval.
    return zyntest::WaitFor([&passed, ticks] { return passed > ticks; }, 60000) && zyntest::WaitForPosted();
}
