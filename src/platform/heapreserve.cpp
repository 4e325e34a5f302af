#include "platform/heapreserve.h"

#include <cstdint>
#include <cstdlib>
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
// Below the smallest threshold at which the C library maps a block apart:
// such a block comes from the top of the heap.
constexpr std::size_t kProbe = 64 * 1024;
constexpr std::size_t kMostProbed = std::size_t(80) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }
#endif

}  // namespace

THeapReserve::THeapReserve(std::size_t Bytes) {
#if defined(__GLIBC__)
    // Small loads gain nothing worth a huge page.
    if (Bytes < 8 * kHugePage || Bytes > (std::size_t(1) << 30) || !OnMainThread()) return;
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
    // handed back to the system.
    for (void* p : probes) std::free(p);
    if (after <= before) return;
    FGrown = after - before;
#ifdef MADV_HUGEPAGE
    const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = after & ~(kHugePage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
#else
    (void)Bytes;
#endif
}

THeapReserve::~THeapReserve() {
#if defined(__GLIBC__)
    if (FPadSet) ::mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}
