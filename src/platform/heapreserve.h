#pragma once
// Room made ahead on the program's main heap while a large structure is
// built from many small allocations (a library of many thousands of songs).
//
// The heap is grown once by the size asked for, and the whole huge pages of
// that stretch are asked to be backed by transparent huge pages
// (MADV_HUGEPAGE). Without it the heap grows by a few pages at a time and
// every fresh 4 KB page costs a page fault of its own. Nothing is written
// into the room: pages the load never touches never take memory.
//
// While the room is kept, two of the C library's malloc settings (mallopt)
// are changed: the top pad (M_TOP_PAD), so the heap grows in one step and
// hands no free memory at its top back to the system, and the mmap
// threshold (M_MMAP_THRESHOLD), so blocks of up to 32 MB are cut from the
// heaps rather than mapped apart. Afterwards each goes back to the value it
// had before this room: rooms may overlap in any order (the start-up room,
// given back by a timer, and a library's room), and the settings in force
// are always those of the newest room still kept, else those before any.
// The C library cannot tell its settings, so the values before are the ones
// this process last set through these rooms, or the C library's defaults;
// once set, the C library's own tuning of the mmap threshold stays off.
//
// Only the main thread's allocations come from that heap: made on another
// thread, under a sanitizer's allocator, with a C library that offers no
// such control, or with the "heaproom" speed trick switched off (see
// speedtricks.h), it does nothing.
//
// Where the first touch of a fresh page costs much, the room can also be
// prefaulted: a helper thread has the kernel put its pages in place
// (MADV_POPULATE_WRITE), from the bottom up, where the heap hands out
// blocks first, while the main thread goes on. Nothing is written then
// either.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class THeapReserve {
public:
    struct TOptions {
        // Prefault the room's pages on a helper thread.
        bool Populate = false;
    };
    explicit THeapReserve(std::size_t Bytes) : THeapReserve(Bytes, TOptions()) {}
    THeapReserve(std::size_t Bytes, const TOptions& Options);
    ~THeapReserve();
    THeapReserve(const THeapReserve&) = delete;
    THeapReserve& operator=(const THeapReserve&) = delete;

    // Room on the calling thread's own heap. A thread other than the main one
    // cuts its blocks from a heap of its own (a malloc arena), which none of
    // the above reaches: its fresh pages come 4 KB and one page fault at a
    // time. While a room on the main heap is kept, a block of Bytes is taken
    // on this thread, the whole huge pages inside it are asked to be backed
    // by transparent huge pages (MADV_HUGEPAGE), and it is given back: the
    // thread's next blocks are cut from that stretch, and the room's top pad
    // keeps the stretch from being handed back to the system meanwhile.
    // Nothing is written into it. The block is kept below the room's top pad
    // and below the mmap threshold in force (above it the C library would
    // map it apart). Does nothing on the main thread, without a room kept,
    // or with the "threadroom" speed trick switched off. True when the block
    // was advised.
    static bool PrepareThreadHeap(std::size_t Bytes);

    // The bytes by which the heap grew here (0 when nothing was done).
    std::size_t Grown() const { return FGrown; }
    // Waits until the helper has made the whole room present (at once when
    // there is no helper). For tests.
    void WaitUntilPresent();
    // The stretch the helper prefaults, [PresentFrom, PresentTo); empty
    // without a helper. For tests.
    std::uintptr_t PresentFrom() const { return FPresentFrom; }
    std::uintptr_t PresentTo() const { return FPresentTo; }

private:
    std::size_t FGrown = 0;
    // This room's entries in the process's stack of malloc settings (0:
    // none).
    std::uint64_t FSettings = 0;
    std::uintptr_t FPresentFrom = 0, FPresentTo = 0;
    std::atomic<bool> FStop{false};
    std::thread FHelper;
};
