/*
 * Answers from a replacement function when one is set, else from the system; the replacements sit
 * in function-local statics, built on first use.
 */
#include "shell/common/programclock.h"

#include <QElapsedTimer>
#include <QTime>

namespace ProgramClock {
namespace {
std::function<uint32_t()>& TicksSource() {
    static std::function<uint32_t()> f;
    return f;
}
std::function<int()>& HourSource() {
    static std::function<int()> f;
    return f;
}
}  // namespace

uint32_t Ticks() {
    if (TicksSource()) return TicksSource()();
    // Started by the first call that finds no replacement, so the count begins near 0 there.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint32_t>(started.elapsed());
}

int LocalHour() {
    if (HourSource()) return HourSource()();
    return QTime::currentTime().hour();
}

void SetTicks(std::function<uint32_t()> Ticks) { TicksSource() = std::move(Ticks); }
void SetLocalHour(std::function<int()> Hour) { HourSource() = std::move(Hour); }
}  // namespace ProgramClock
