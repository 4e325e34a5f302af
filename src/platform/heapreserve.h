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
// the heap back to the system, and cuts blocks of up to 32 MB from its heaps
// (the main one and the threads' own) rather than mapping them apart;
// afterwards it does both again. Setting these also ends the C library's own
// tuning of the size above which a block is mapped apart: that size is its
// default (128 KB) afterwards.
//
// Only the main thread's allocations come from that heap; made on another
// thread, or with a C library that offers no such control, it does nothing.
//
// Where the first touch of a fresh page costs much (in some virtual
// machines it is the better part of building a window or a library), the
// room can also be made present ahead: a helper thread has the kernel put
// its pages in place, from the bottom up, where the heap hands out blocks
// first, while the main thread goes on. Nothing is written then either; the
// pages simply are present when the main thread gets to them. A large block
// asked for while the room is free (a window's picture) is cut from it too:
// the heap's free top is used before anything is mapped apart.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class THeapReserve {
public:
    struct TOptions {
        // Make the room's pages present on a helper thread.
        bool Populate = false;
    };
    explicit THeapReserve(std::size_t Bytes) : THeapReserve(Bytes, TOptions()) {}
    THeapReserve(std::size_t Bytes, const TOptions& Options);
    ~THeapReserve();
    THeapReserve(const THeapReserve&) = delete;
    THeapReserve& operator=(const THeapReserve&) = delete;

    // Room on the calling thread's own heap, for a thread that builds a
    // large structure of its own. The C library gives each thread but the
    // main one a heap of its own, reserved in one piece and made writable a
    // few pages at a time as it grows, so every fresh 4 KB page costs a
    // fault of its own there. Up to Bytes beyond what that heap uses are
    // made writable at once and asked to be backed by huge pages; nothing is
    // written, so pages never touched take no memory. The huge page the
    // thread's blocks come from now, partly used already, is made one at
    // once (the kernel would give the rest of it 4 KB at a time), or, where
    // the kernel refuses that, the rest of its pages are put in place in one
    // call. The heap keeps the room when the thread ends (a later thread
    // takes the heap over).
    // Returns the bytes of the heap now asked to be backed by huge pages,
    // from its start: 0 on the main thread, for a thread that
    // shares the main heap, with another C library or allocator, and where
    // the system counts every writable page as memory promised.
    static std::size_t PrepareThreadHeap(std::size_t Bytes);

    // A mapping of its own for a large block (a picture's pixels, a pool of
    // library items): Bytes rounded up to whole huge pages, aligned to one
    // and asked to be backed by them, so that its first touches cost a fault
    // per 2 MB rather than per 4 KB. Zeroed, as a fresh mapping is. nullptr
    // when none can be had; Length is the length munmap gives it back with.
    static void* MapHugePages(std::size_t Bytes, std::size_t& Length);

    // The bytes by which the heap grew here (0 when nothing was done).
    std::size_t Grown() const { return FGrown; }
    // Waits until the helper has made the whole room present (at once when
    // there is no helper). For tests.
    void WaitUntilPresent();
    // The stretch the helper makes present, [PresentFrom, PresentTo); empty
    // without a helper. For tests.
    std::uintptr_t PresentFrom() const { return FPresentFrom; }
    std::uintptr_t PresentTo() const { return FPresentTo; }

private:
    std::size_t FGrown = 0;
    // The heap cuts blocks from the bottom of its free top, and the room's
    // stretch below its first huge-page boundary is met 4 KB at a time, a
    // fault each. A block set aside takes that stretch, so that every later
    // block is cut from huge pages. It takes no memory but its first page,
    // and is kept for the program's life.
    void AlignFreeTop(std::uintptr_t First, std::uintptr_t Last);
    std::uintptr_t FPresentFrom = 0, FPresentTo = 0;
    bool FPadSet = false;
    bool FThresholdSet = false;
    std::atomic<bool> FStop{false};
    std::thread FHelper;
};
