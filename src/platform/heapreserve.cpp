#include "platform/heapreserve.h"

#include "platform/memorymap.h"
#include "platform/speedtricks.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAPRESERVE_OTHER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HEAPRESERVE_OTHER_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && !defined(HEAPRESERVE_OTHER_ALLOCATOR)
// The C library's defaults for the top pad and the mmap threshold.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapThreshold = 128 * 1024;
// The largest mmap threshold the C library takes.
constexpr int kMostMmapThreshold = 32 * 1024 * 1024;
// Below the smallest mmap threshold: such a block comes from the top of the
// heap.
constexpr std::size_t kProbe = 64 * 1024;
constexpr std::size_t kMostProbed = std::size_t(80) << 20;
constexpr std::size_t kHugePageSize = MemoryMap::kHugePage;

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The malloc settings of the rooms kept now, oldest first. The C library has
// no getter for them: the settings in force are the newest entry's, or the
// C library's defaults when there is none.
struct TRoomSettings {
    std::uint64_t Id;
    int TopPad;
    int MmapThreshold;
};
struct TSettingsStack {
    std::mutex Lock;
    std::vector<TRoomSettings> Rooms;
    std::uint64_t NextId = 1;
};
TSettingsStack& SettingsStack() {
    static TSettingsStack stack;
    return stack;
}

void ApplyMallocSettings(int TopPad, int MmapThreshold) {
    ::mallopt(M_TOP_PAD, TopPad);
    ::mallopt(M_MMAP_THRESHOLD, MmapThreshold);
}

// Sets the top pad and the mmap threshold for a room; its id, or 0 when the
// C library refused them (the settings before are back in force then).
std::uint64_t PushSettings(int TopPad, int MmapThreshold) {
    TSettingsStack& s = SettingsStack();
    const std::lock_guard<std::mutex> held(s.Lock);
    if (::mallopt(M_TOP_PAD, TopPad) != 1 || ::mallopt(M_MMAP_THRESHOLD, MmapThreshold) != 1) {
        if (s.Rooms.empty()) ApplyMallocSettings(kDefaultTopPad, kDefaultMmapThreshold);
        else ApplyMallocSettings(s.Rooms.back().TopPad, s.Rooms.back().MmapThreshold);
        return 0;
    }
    s.Rooms.push_back({s.NextId++, TopPad, MmapThreshold});
    return s.Rooms.back().Id;
}

// A room's settings end: when they were the ones in force, the next newest
// room's are set again, else the values before every room.
void PopSettings(std::uint64_t Id) {
    TSettingsStack& s = SettingsStack();
    const std::lock_guard<std::mutex> held(s.Lock);
    const auto it = std::find_if(s.Rooms.begin(), s.Rooms.end(), [Id](const TRoomSettings& r) { return r.Id == Id; });
    if (it == s.Rooms.end()) return;
    const bool inForce = it + 1 == s.Rooms.end();
    s.Rooms.erase(it);
    if (!inForce) return;
    if (s.Rooms.empty()) ApplyMallocSettings(kDefaultTopPad, kDefaultMmapThreshold);
    else ApplyMallocSettings(s.Rooms.back().TopPad, s.Rooms.back().MmapThreshold);
}
#endif

}  // namespace

THeapReserve::THeapReserve(std::size_t Bytes, const TOptions& Options) {
#if defined(__GLIBC__) && !defined(HEAPRESERVE_OTHER_ALLOCATOR)
    // Small loads gain nothing worth a huge page, unless its pages are
    // prefaulted.
    if (Bytes < (Options.Populate ? 4 : 8) * kHugePageSize || Bytes > (std::size_t(1) << 30) || !OnMainThread() ||
        !SpeedTrickOn("heaproom"))
        return;
    // Large blocks (the lists and indexes of a collection of many thousands)
    // are cut from the heaps too while the room is kept: mapped apart, each
    // of their 4 KB pages would cost a page fault of its own.
    FSettings = PushSettings(static_cast<int>(Bytes), kMostMmapThreshold);
    if (!FSettings) return;
    // Blocks are taken until one no longer fits in the heap as it is: the
    // heap then grows by that block and the top pad. Free blocks elsewhere
    // in the heap are taken first. The unused top of the heap is never
    // larger than the trim threshold (64 MB at most), so a heap that has not
    // grown after more than that cannot (it then maps memory apart).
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
    // Given back to the top of the heap, which the top pad keeps from being
    // handed back to the system: freed, the top of the heap is one free
    // block of at least the pad. The room is the pad's worth at its end.
    for (void* p : probes) std::free(p);
    if (after <= before) return;
    FGrown = after - before;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t roomFrom = end - std::min<std::uintptr_t>(Bytes, end - before);
    MemoryMap::AdviseHugePages(reinterpret_cast<void*>(roomFrom), end - roomFrom);
    if (!Options.Populate || !MemoryMap::CanPrefault()) return;
    // Huge page by huge page from the bottom: the heap hands out the low end
    // of the room first, so the helper stays ahead of the main thread.
    const std::uintptr_t first = (roomFrom + kHugePageSize - 1) & ~(kHugePageSize - 1);
    if (first >= end) return;
    FPresentFrom = first;
    FPresentTo = end;
    try {
        FHelper = std::thread([this, first, end] {
            for (std::uintptr_t at = first; at < end && !FStop.load(std::memory_order_relaxed); at += kHugePageSize)
                // Refused (a kernel without prefault): the main thread then
                // meets the pages itself, as without a helper.
                if (!MemoryMap::Prefault(reinterpret_cast<void*>(at),
                                         std::min<std::uintptr_t>(kHugePageSize, end - at)))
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

bool THeapReserve::PrepareThreadHeap(std::size_t Bytes) {
#if defined(__GLIBC__) && !defined(HEAPRESERVE_OTHER_ALLOCATOR)
    if (Bytes < 2 * kHugePageSize || OnMainThread() || !SpeedTrickOn("threadroom")) return false;
    {
        TSettingsStack& s = SettingsStack();
        const std::lock_guard<std::mutex> held(s.Lock);
        // Without a room's top pad in force, the freed block would be handed
        // back to the system at once; above the mmap threshold, it would be
        // a mapping of its own, unmapped when freed.
        if (s.Rooms.empty()) return false;
        Bytes = std::min({Bytes, static_cast<std::size_t>(s.Rooms.back().TopPad),
                          static_cast<std::size_t>(s.Rooms.back().MmapThreshold) - kHugePageSize});
    }
    if (Bytes < 2 * kHugePageSize) return false;
    void* block = std::malloc(Bytes);
    if (!block) return false;
    const bool advised = MemoryMap::AdviseHugePages(block, Bytes);
    std::free(block);
    return advised;
#else
    (void)Bytes;
    return false;
#endif
}

void THeapReserve::WaitUntilPresent() {
    if (FHelper.joinable()) FHelper.join();
}

THeapReserve::~THeapReserve() {
    FStop.store(true, std::memory_order_relaxed);
    if (FHelper.joinable()) FHelper.join();
#if defined(__GLIBC__) && !defined(HEAPRESERVE_OTHER_ALLOCATOR)
    if (FSettings) PopSettings(FSettings);
#endif
}
