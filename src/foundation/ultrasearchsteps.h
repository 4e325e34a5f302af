#pragma once
// How many children the data trees' searches for one child (a list's
// IndexOf, a walk of a list for an id) have looked at since the program
// started, over all threads. What finding children costs shows in it, for
// the tests and benchmarks that check an operation's cost grows with its
// size as it should.
#include <cstdint>

uint64_t UltraChildSearchSteps();
void UltraCountChildSearchSteps(uint64_t Steps);
