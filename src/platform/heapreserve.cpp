#include "platform/heapreserve.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__)
// The C library's own default for the heap's extra growth.
constexpr int kDefaultTopPad = 128 * 1024;
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14 and later
#endif
// Below the smallest threshold at which the C library maps a block apart:
// such a block comes from the top of the heap.
constexpr std::size_t kProbe = 64 * 1024;
constexpr std::size_t kMostProbed = std::size_t(80) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }
#endif

}  // namespace

THeapReserve::THeapReserve(std::size_t Bytes, const TOptions& Options) {
#if defined(__GLIBC__)
    // Small loads gain nothing worth a huge page, unless its pages are made
    // present ahead.
    if (Bytes < (Options.Populate ? 4 : 8) * kHugePage || Bytes > (std::size_t(1) << 30) || !OnMainThread()) return;
    if (::mallopt(M_TOP_PAD, static_cast<int>(Bytes)) != 1) return;
    FPadSet = true;
    // Blocks are taken until one no longer fits in the heap as it is: the
    // heap then grows by that block and the pad. Free blocks elsewhere in the
    // heap are taken first. The unused top of the heap is never larger than
    // the C library's trim threshold (64 MB at most), so a heap that has
    // not grown after more than that cannot (it then maps memory apart).
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::vector<void*> probes;
    probes.reserve(1024);
    for (std::size_t taken = 0; taken < kMostProbed && reinterpret_cast<std::uintptr_t>(::sbrk(0)) == before;
         taken += kProbe) {
        void* p = std::malloc(kProbe);
        if (!p) break;
        probes.push_back(p);
    }
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Given back to the top of the heap, which the pad keeps from being
    // handed back to the system: freed, the top of the heap is one free
    // block of at least the pad. The room is the pad's worth at its end (a
    // heap that had much free at its top before may be trimmed below where
    // it ended then).
    for (void* p : probes) std::free(p);
    if (after <= before) return;
    FGrown = after - before;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t roomFrom = end - Bytes;
    const std::uintptr_t first = (roomFrom + kHugePage - 1) & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    if (!Options.Populate) return;
    // Page by huge page from the bottom: the heap hands out the low end of
    // the room first, so the helper stays ahead of the main thread. The
    // stretch below the first huge-page boundary is left to the main thread.
    if (first >= end) return;
    FPresentFrom = first;
    FPresentTo = end;
    try {
        FHelper = std::thread([this, first, end] {
            for (std::uintptr_t at = first; at < end && !FStop.load(std::memory_order_relaxed); at += kHugePage)
                // A kernel without the request refuses it: the main thread
                // then meets the pages itself, as without a helper.
                if (::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kHugePage, end - at),
                              kPopulateWrite) != 0)
                    break;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the pages come on first touch.
        FPresentFrom = FPresentTo = 0;
    }
#else
    (void)Bytes;
    (void)Options;
#endif
}

void THeapReserve::WaitUntilPresent() {
    if (FHelper.joinable()) FHelper.join();
}

THeapReserve::~THeapReserve() {
    FStop.store(true, std::memory_order_relaxed);
    if (FHelper.joinable()) FHelper.join();
#if defined(__GLIBC__)
    if (FPadSet) ::mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}
