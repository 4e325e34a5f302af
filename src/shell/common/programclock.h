#pragma once
// The clock the main window and the messages center read: a millisecond
// tick count (steady) and the local hour. Tests put their own clock here.
// Main thread only.
#include <QDateTime>
#include <cstdint>
#include <functional>

namespace ProgramClock {
// Milliseconds since an arbitrary start, never going back.
uint32_t Ticks();
// The local hour, 0..23.
int LocalHour();
// Empty functions restore the system clock.
void SetTicks(std::function<uint32_t()> Ticks);
void SetLocalHour(std::function<int()> Hour);
}  // namespace ProgramClock
