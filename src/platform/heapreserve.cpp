#include "platform/heapreserve.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__)
// The C library's own default for the heap's extra growth.
constexpr int kDefaultTopPad = 128 * 1024;
// The C library's size from which a block is mapped apart, by default, and
// the most it takes.
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kMostMmapThreshold = 32 * 1024 * 1024;
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14 and later
#endif
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;  // Linux 6.1 and later
#endif
// Below the smallest threshold at which the C library maps a block apart:
// such a block comes from the top of the heap.
constexpr std::size_t kProbe = 64 * 1024;
constexpr std::size_t kMostProbed = std::size_t(80) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

// The block that keeps the main heap's room starting on a huge-page
// boundary (see AlignFreeTop); main thread only, as rooms are.
void* g_setAside = nullptr;

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// A thread's heap, as the C library lays it out: reserved at an address
// aligned to its largest size, with its own account at its start. These
// are the C library's private ways; every one is checked before the heap is
// touched, and anything unexpected leaves the heap alone.
constexpr std::uintptr_t kThreadHeapMost = std::uintptr_t(2) * 4 * 1024 * 1024 * sizeof(long);
struct TThreadHeapAccount {
    void* Arena;
    void* Previous;
    std::size_t Size;      // in use
    std::size_t Writable;  // made writable so far
};
// The flags in the size word before a block: from a thread's heap, mapped
// apart.
constexpr std::size_t kFromThreadHeap = 4, kMappedApart = 2;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAPRESERVE_OTHER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HEAPRESERVE_OTHER_ALLOCATOR 1
#endif
#endif

// The blocks come from the C library's own allocator: no sanitizer's, and
// none put in its place when the program was started.
bool OwnAllocatorInUse() {
#ifdef HEAPRESERVE_OTHER_ALLOCATOR
    return false;
#else
    static const bool own = [] {
        Dl_info malloc{};
        if (!::dladdr(reinterpret_cast<void*>(&std::malloc), &malloc) || !malloc.dli_fname) return false;
        const char* name = std::strrchr(malloc.dli_fname, '/');
        name = name ? name + 1 : malloc.dli_fname;
        // The C library's own variables could change the layout too.
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        return std::strncmp(name, "libc.so", 7) == 0 && !(tunables && std::strstr(tunables, "malloc.hugetlb"));
    }();
    return own;
#endif
}

// The system counts every writable private page as memory promised
// (strict overcommit): a room made writable ahead would be promised too.
bool PromisesWritablePages() {
    static const bool strict = [] {
        std::FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "re");
        int mode = 0;
        if (f) {
            if (std::fscanf(f, "%d", &mode) != 1) mode = 0;
            std::fclose(f);
        }
        return mode == 2;
    }();
    return strict;
}
#endif

}  // namespace

THeapReserve::THeapReserve(std::size_t Bytes, const TOptions& Options) {
#if defined(__GLIBC__)
    // Small loads gain nothing worth a huge page, unless its pages are made
    // present ahead.
    if (Bytes < (Options.Populate ? 4 : 8) * kHugePage || Bytes > (std::size_t(1) << 30) || !OnMainThread()) return;
    // A huge page more than asked: the stretch below the room's first
    // huge-page boundary is set aside (see AlignFreeTop).
    const std::size_t pad = Bytes + kHugePage;
    if (::mallopt(M_TOP_PAD, static_cast<int>(pad)) != 1) return;
    FPadSet = true;
    // Large blocks (the lists and indexes of a collection of many thousands)
    // are cut from the heaps too while the room is kept: mapped apart, each
    // of their 4 KB pages would cost a fault of its own.
    FThresholdSet = ::mallopt(M_MMAP_THRESHOLD, kMostMmapThreshold) == 1;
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
    const std::uintptr_t roomFrom = end - pad;
    const std::uintptr_t first = (roomFrom + kHugePage - 1) & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    AlignFreeTop(first, last);
    if (!Options.Populate) return;
    // Page by huge page from the bottom: the heap hands out the low end of
    // the room first, so the helper stays ahead of the main thread. The
    // stretch below the first huge-page boundary is set aside.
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

std::size_t THeapReserve::PrepareThreadHeap(std::size_t Bytes) {
#if defined(__GLIBC__)
    if (Bytes == 0 || OnMainThread() || !OwnAllocatorInUse() || PromisesWritablePages()) return 0;
    const std::size_t page = static_cast<std::size_t>(::getpagesize());
    void* probe = std::malloc(64);
    if (!probe) return 0;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    std::size_t word = 0;
    std::memcpy(&word, reinterpret_cast<const void*>(at - sizeof word), sizeof word);
    std::free(probe);
    if (!(word & kFromThreadHeap) || (word & kMappedApart)) return 0;
    const std::uintptr_t base = at & ~(kThreadHeapMost - 1);
    // Mapped at all (the layout is as expected), and its account sound.
    if (::msync(reinterpret_cast<void*>(base), page, MS_ASYNC) != 0) return 0;
    const auto* account = reinterpret_cast<const TThreadHeapAccount*>(base);
    const std::size_t size = account->Size, writable = account->Writable;
    if (!account->Arena || size % page || writable % page || at - base >= size || size > writable ||
        writable > kThreadHeapMost)
        return 0;
    // The heap may be writable well beyond its use already (the C library
    // makes a new heap writable by its growth setting at once).
    const std::uintptr_t used = base + size;
    const std::uintptr_t wanted =
        std::min(base + kThreadHeapMost, (used + std::min<std::size_t>(Bytes, kThreadHeapMost) + kHugePage - 1) &
                                             ~(kHugePage - 1));
    const std::uintptr_t end = std::max(base + writable, wanted);
    // The heap itself makes this stretch writable as it grows; making it so
    // now changes nothing for it but the number of steps.
    if (end > base + writable &&
        ::mprotect(reinterpret_cast<void*>(base + writable), end - (base + writable), PROT_READ | PROT_WRITE) != 0)
        return 0;
#ifdef MADV_HUGEPAGE
    // All of it: pages already touched stay as they are.
    if (::madvise(reinterpret_cast<void*>(base), end - base, MADV_HUGEPAGE) != 0) return 0;
    // The huge page the thread's blocks come from now (the probe's) has a
    // few pages touched already (the heap's own account, the thread's first
    // blocks), so the kernel would give the rest of it 4 KB at a time, a
    // fault each: it is made one huge page now (a huge page already is one).
    // Where that is refused (a kernel before 6.1, huge pages off, none free)
    // the rest of its small pages are put in place in one call instead.
    const std::uintptr_t probePage = at & ~(kHugePage - 1);
    if (Bytes >= kHugePage && probePage + kHugePage <= end &&
        ::madvise(reinterpret_cast<void*>(probePage), kHugePage, kCollapse) != 0) {
        const std::uintptr_t from = at & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(from), probePage + kHugePage - from, kPopulateWrite);
    }
#endif
    return end - base;
#else
    (void)Bytes;
    return 0;
#endif
}

void THeapReserve::WaitUntilPresent() {
    if (FHelper.joinable()) FHelper.join();
}

void THeapReserve::AlignFreeTop(std::uintptr_t First, std::uintptr_t Last) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    // Once per process: the block stays taken when the room ends (freed, a
    // block that large has the C library hand the heap's free top back to
    // the system at once, and the next large block, a window's picture, would
    // be mapped apart, a fault per 4 KB). A later room mostly starts where an
    // earlier one asked for huge pages already.
    if (g_setAside || Last <= First || !OwnAllocatorInUse()) return;
    // The main heap's free top is its last block; it ends where the heap does.
    const auto freeTop = [] { return reinterpret_cast<std::uintptr_t>(::sbrk(0)) - ::mallinfo2().keepcost; };
    const std::uintptr_t from = freeTop();
    // Only the stretch below the boundary: a heap that had much free at its
    // top before keeps it in use.
    if (from >= First || First - from < 64 || First - from > kHugePage) return;
    // A block's size counts its header word: this one ends on the boundary.
    void* block = std::malloc(First - from - sizeof(std::size_t));
    // Cut from a free block elsewhere, it moved nothing.
    if (block && freeTop() != First) {
        std::free(block);
        return;
    }
    g_setAside = block;
#else
    (void)First;
    (void)Last;
#endif
}

THeapReserve::~THeapReserve() {
    FStop.store(true, std::memory_order_relaxed);
    if (FHelper.joinable()) FHelper.join();
#if defined(__GLIBC__)
    if (FPadSet) ::mallopt(M_TOP_PAD, kDefaultTopPad);
    if (FThresholdSet) ::mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
#endif
}

void* THeapReserve::MapHugePages(std::size_t Bytes, std::size_t& Length) {
    constexpr std::size_t huge = std::size_t(2) << 20;
    Length = 0;
    if (Bytes == 0 || Bytes > (std::size_t(1) << 40)) return nullptr;
    const std::size_t length = (Bytes + huge - 1) & ~(huge - 1);
    // One huge page more than asked, cut down to the aligned stretch inside.
    void* raw = ::mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge - 1) & ~std::uintptr_t(huge - 1);
    const std::uintptr_t end = start + length + huge, tail = aligned + length;
    if (aligned > start) ::munmap(raw, aligned - start);
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    Length = length;
    return reinterpret_cast<void*>(aligned);
}
