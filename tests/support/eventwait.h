#pragma once
// Bounded waits for tests: run the event loop until a condition holds or the
// time is up. Never sleeps; never waits longer than asked.
#include <functional>

namespace zyntest {

// Runs the current thread's event loop until `done()` is true or `timeoutMs`
// have passed. Returns the last value of `done()`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds (to let queued work settle).
void Pump(int ms);

}  // namespace zyntest
