#pragma once
// Items the calling thread works through between two looks at the clock:
// the entries it reads from folders, and the items of a library or a list
// that loops of the window's thread go through in turns, each turn ending
// once its time is up. A loop counts each item and says when it looked at
// its turn's clock. A test reads, turn by turn of the event loop, the most
// items gone through without a look: a few dozen for a loop that keeps its
// turns short, however fast or busy the machine, and a whole large tree,
// library or list for a turn that took it at once. Counting costs an add to
// variables of the thread's own.
#include <cstdint>

namespace TurnWork {

// Items counted since the last look at a turn's clock.
inline thread_local int64_t Unlooked = 0;
// The most items counted between two looks (or since a reader reset it).
inline thread_local int64_t MostUnlooked = 0;

inline void Count(int64_t Items = 1) {
    Unlooked += Items;
    if (Unlooked > MostUnlooked) MostUnlooked = Unlooked;
}

// The loop looked at its turn's clock (and stops once the time is up).
inline void Looked() { Unlooked = 0; }

}  // namespace TurnWork
