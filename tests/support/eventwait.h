#pragma once
// Bounded waits for tests: run the event loop until a condition holds or
// the time is up. Answers whether the condition held.
#include <functional>

bool WaitUntilOnEventLoop(const std::function<bool()>& condition, int timeoutMs = 5000);
