#include "library/kvoitempools.h"

#include "platform/memorymap.h"
#include "platform/speedtricks.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// The blocks library items come from.
//
// A library of 100 000 songs is half a million items of a few sizes (a
// reference is made for every song in every album, genre and folder), and
// the first touch of fresh memory is most of the time of loading it. Items
// of one size are cut from blocks of 2 MB, aligned so the kernel can back a
// block with one huge page: one page fault instead of 512. The first block
// of a size is a small one of ordinary pages, so a small library costs no
// more than before, and a large one meets few single-page faults. Freed
// items are reused by later ones of their size; when the last item of a
// size goes (the library closed) its blocks go back to the system.
// AddressSanitizer builds use the same pools: every byte of a block but the
// items handed out is poisoned, so a read or write past an item's end, or of
// an item freed, is reported as it is on the ordinary heap. The leak checker
// scans the blocks as one reachable whole, so it cannot see a leaked item:
// the sanitizer runs switch the pools off (ZYN_SPEED_TRICKS_OFF=itempools).

#if defined(__SANITIZE_ADDRESS__)
#define KVO_POOLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVO_POOLS_ASAN 1
#endif
#endif
#ifdef KVO_POOLS_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define KVO_POISON(At, Bytes) ASAN_POISON_MEMORY_REGION(At, Bytes)
#define KVO_UNPOISON(At, Bytes) ASAN_UNPOISON_MEMORY_REGION(At, Bytes)
#else
#define KVO_POISON(At, Bytes) ((void)(At), (void)(Bytes))
#define KVO_UNPOISON(At, Bytes) ((void)(At), (void)(Bytes))
#endif

namespace {

// The pools can be switched off for a benchmark's comparison run (see
// speedtricks.h); items then come from the ordinary heap.
bool PoolItems() {
    static const bool on = SpeedTrickOn("itempools");
    return on;
}

// Sizes go by 8 bytes: no library item holds a field aligned to more than
// a pointer, and a size rounded to 16 would waste up to 15 bytes in each of
// a library's hundreds of thousands of items.
constexpr size_t kGrain = 8;
constexpr size_t kLargestPooled = 1024;
constexpr size_t kBlockBytes = size_t(2) << 20;
// The first block of a size: ordinary pages, and small, so that a large
// library meets few single-page faults before its items reach huge pages.
constexpr size_t kFirstBlockBytes = size_t(256) << 10;

struct TFreeSlot {
    TFreeSlot* Next;
};

struct TSizePool {
    TFreeSlot* Free = nullptr;
    char* Next = nullptr;  // the untouched rest of the newest block
    char* End = nullptr;
    std::vector<void*> Blocks;
    size_t Live = 0;
};

struct TItemPools {
    std::mutex Lock;
    TSizePool Pools[kLargestPooled / kGrain + 1];
};

// Never freed: items may outlive every static object of the program.
TItemPools& ItemPools() {
    static TItemPools* pools = new TItemPools;
    return *pools;
}

// A block as the pools take it: all of it poisoned until items are handed
// out, and scanned by the leak checker for the pointers the items hold.
void* TakeBlock(void* Block, size_t Bytes) {
    if (!Block) return nullptr;
    KVO_POISON(Block, Bytes);
#ifdef KVO_POOLS_ASAN
    __lsan_register_root_region(Block, Bytes);
#endif
    return Block;
}

void UnmapBlock(void* Block, size_t Bytes) {
#ifdef KVO_POOLS_ASAN
    __lsan_unregister_root_region(Block, Bytes);
#endif
    // The addresses may be mapped again by anyone: they must read as
    // fresh memory then.
    KVO_UNPOISON(Block, Bytes);
    MemoryMap::Unmap(Block, Bytes);
}

// The first block of a size: ordinary pages, no alignment needed.
void* MapFirstBlock() { return TakeBlock(MemoryMap::Map(kFirstBlockBytes), kFirstBlockBytes); }

// A block of kBlockBytes (whole huge pages), aligned to a huge page.
void* MapBlock() {
    size_t length = 0;
    return TakeBlock(MemoryMap::MapHugePages(kBlockBytes, length), kBlockBytes);
}

// Room for items of Bytes each taken from the pool's newest block, a new
// block when it has none left: at least one item, at most Want bytes. Called
// with the pools' lock held.
char* TakeRoom(TSizePool& P, size_t Bytes, size_t Want, size_t& Got) {
    if (!P.Next || static_cast<size_t>(P.End - P.Next) < Bytes) {
        const bool first = P.Blocks.empty();
        void* block = first ? MapFirstBlock() : MapBlock();
        if (!block) throw std::bad_alloc();
        P.Blocks.push_back(block);
        P.Next = static_cast<char*>(block);
        P.End = P.Next + (first ? kFirstBlockBytes : kBlockBytes);
    }
    Got = std::max(Bytes, std::min(Want, static_cast<size_t>(P.End - P.Next)) / Bytes * Bytes);
    char* room = P.Next;
    P.Next += Got;
    return room;
}

// The last item of a size is gone: the blocks go back, but for the first,
// whose pages are given back while it stays mapped, so that a few items
// made and freed over and over do not map and unmap a block each time.
// Called with the pools' lock held.
void ReleaseUnused(TSizePool& P) {
    for (size_t i = 1; i < P.Blocks.size(); ++i) UnmapBlock(P.Blocks[i], kBlockBytes);
    P.Blocks.resize(1);
    MemoryMap::Discard(P.Blocks[0], kFirstBlockBytes);
    KVO_POISON(P.Blocks[0], kFirstBlockBytes);
    P.Free = nullptr;
    P.Next = static_cast<char*>(P.Blocks[0]);
    P.End = P.Next + kFirstBlockBytes;
}

// A thread's runs of room while it makes items in a batch: items of a size
// are cut from its run without the pools' lock, and a run is taken at a
// time (counted as items made).
constexpr size_t kRunBytes = 16 * 1024;
struct TItemRuns {
    char* Next[kLargestPooled / kGrain + 1] = {};
    char* End[kLargestPooled / kGrain + 1] = {};
    int Depth = 0;
};
thread_local TItemRuns* tl_runs = nullptr;

}  // namespace

void KvoPoolBeginBatch() {
    if (!PoolItems()) return;
    if (!tl_runs) tl_runs = new TItemRuns;
    ++tl_runs->Depth;
}

void KvoPoolEndBatch() {
    if (!PoolItems() || !tl_runs || --tl_runs->Depth > 0) return;
    // What is left of the runs goes back: to the block it was cut from when
    // nothing was cut after it, else to the free slots.
    TItemRuns* runs = std::exchange(tl_runs, nullptr);
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    for (size_t grains = 1; grains <= kLargestPooled / kGrain; ++grains) {
        char* next = runs->Next[grains];
        char* end = runs->End[grains];
        const size_t bytes = grains * kGrain;
        if (!next || static_cast<size_t>(end - next) < bytes) continue;
        TSizePool& p = pools.Pools[grains];
        const size_t left = static_cast<size_t>(end - next) / bytes;
        if (end == p.Next) {
            p.Next = next;
        } else {
            for (size_t i = 0; i < left; ++i) {
                auto* slot = reinterpret_cast<TFreeSlot*>(next + i * bytes);
                KVO_UNPOISON(slot, sizeof *slot);
                slot->Next = p.Free;
                KVO_POISON(slot, sizeof *slot);
                p.Free = slot;
            }
        }
        p.Live -= left;
        if (p.Live == 0) ReleaseUnused(p);
    }
    delete runs;
}

void* KvoPoolAllocate(size_t Size) {
    if (!PoolItems() || Size < sizeof(TFreeSlot) || Size > kLargestPooled) return ::operator new(Size);
    const size_t grains = (Size + kGrain - 1) / kGrain;
    const size_t bytes = grains * kGrain;
    TItemRuns* runs = tl_runs;
    if (runs && runs->Next[grains] && static_cast<size_t>(runs->End[grains] - runs->Next[grains]) >= bytes) {
        void* item = runs->Next[grains];
        runs->Next[grains] += bytes;
        // Only the item's own bytes: its slot's rounding stays poisoned.
        KVO_UNPOISON(item, Size);
        return item;
    }
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    TSizePool& p = pools.Pools[grains];
    if (p.Free) {
        TFreeSlot* item = p.Free;
        KVO_UNPOISON(item, Size);
        p.Free = item->Next;
        ++p.Live;
        return item;
    }
    size_t got = 0;
    char* room = TakeRoom(p, bytes, runs ? kRunBytes : bytes, got);
    p.Live += got / bytes;
    if (runs) {
        runs->Next[grains] = room + bytes;
        runs->End[grains] = room + got;
    }
    KVO_UNPOISON(room, Size);
    return room;
}

void KvoPoolFree(void* Item, size_t Size) {
    if (!Item) return;
    if (!PoolItems() || Size < sizeof(TFreeSlot) || Size > kLargestPooled) {
        ::operator delete(Item, Size);
        return;
    }
    const size_t grains = (Size + kGrain - 1) / kGrain;
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    TSizePool& p = pools.Pools[grains];
    auto* slot = static_cast<TFreeSlot*>(Item);
    slot->Next = p.Free;
    // A use of the item after this is reported (until its slot is handed
    // out again).
    KVO_POISON(slot, grains * kGrain);
    p.Free = slot;
    if (--p.Live == 0) ReleaseUnused(p);
}
