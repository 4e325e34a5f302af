#pragma once
// Room made ahead on the program's main heap while a large structure is
// built from many small allocations (a library of many thousands of songs).
//
// The heap is grown once by the size asked for, and that stretch is asked to
// be backed by huge pages where the system leaves the choice to programs.
// Without it the heap grows by a few pages at a time and every fresh 4 KB
// page costs a fault of its own, which on some machines is the better part
// of the time such a load takes. Nothing is written into the room: pages the
// load never touches never take memory.
//
// While the room is kept the C library hands no free memory at the top of
// the heap back to the system; afterwards it does again. Setting the growth
// also ends the C library's own tuning of the size above which a block is
// mapped apart: that size stays as it was then.
//
// Only the main thread's allocations come from that heap; made on another
// thread, or with a C library that offers no such control, it does nothing.
#include <cstddef>

class THeapReserve {
public:
    explicit THeapReserve(std::size_t Bytes);
    ~THeapReserve();
    THeapReserve(const THeapReserve&) = delete;
    THeapReserve& operator=(const THeapReserve&) = delete;

    // The bytes by which the heap grew here (0 when nothing was done).
    std::size_t Grown() const { return FGrown; }

private:
    std::size_t FGrown = 0;
    bool FPadSet = false;
};
