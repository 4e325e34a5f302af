// Room made ahead on the main heap, read back from the kernel's own account
// of the process's memory.
#include "platform/heapreserve.h"
#include "platform/memorymap.h"
#include "support/procmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zyntest::FieldOfMappingAt;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator has no such heap
#else
constexpr bool kOwnAllocator = false;
#endif

// How many pages of [From, To) are in memory, as the kernel tells.
std::uintptr_t HeapEnd() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

TEST(HeapReserve, GrowsTheMainHeapOnceAndAsksForHugePagesOnIt) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    constexpr std::size_t ask = std::size_t(48) << 20;
    const THeapReserve room(ask);
    ASSERT_GE(room.Grown(), ask);
    const std::uintptr_t end = HeapEnd();
    const std::uintptr_t inside = end - (std::size_t(8) << 20);
    EXPECT_TRUE(FieldOfMappingAt(inside, "VmFlags").split(' ').contains("hg"))
        << FieldOfMappingAt(inside, "VmFlags").constData();
    // Nothing was written into the room: it takes no memory yet.
    EXPECT_LT(FieldOfMappingAt(inside, "Rss").split(' ').value(0).toLongLong(), 8 * 1024)
        << FieldOfMappingAt(inside, "Rss").constData();
    // Many small blocks later, the heap has not had to grow again.
    std::vector<void*> blocks;
    for (int i = 0; i < 100000; ++i) blocks.push_back(std::malloc(200));
    EXPECT_EQ(HeapEnd(), end);
    for (void* b : blocks) std::free(b);
}

TEST(HeapReserve, LeavesTheHeapAloneWhereItCannotHelp) {
    const std::uintptr_t before = HeapEnd();
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"nothing", 0}, Case{"a small load", std::size_t(1) << 20},
                          Case{"more than a load could need", std::size_t(4) << 30}}) {
        const THeapReserve room(c.bytes);
        EXPECT_EQ(room.Grown(), 0u) << c.name;
    }
    // Another thread's allocations come from a heap of their own.
    std::size_t grown = 1;
    std::thread([&] { grown = THeapReserve(std::size_t(48) << 20).Grown(); }).join();
    EXPECT_EQ(grown, 0u);
    EXPECT_LE(HeapEnd(), before + (std::size_t(1) << 20));
}

// Made present ahead: once the helper is done the room's pages are in place,
// counted in the heap's resident memory before anything was written there,
// and a block larger than the C library would otherwise map apart is cut
// from them.
TEST(HeapReserve, MadePresentAheadAndALargeBlockIsCutFromIt) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    if (!MemoryMap::CanPrefault()) GTEST_SKIP() << "the kernel cannot prefault";
    constexpr std::size_t ask = std::size_t(24) << 20, large = std::size_t(4) << 20;
    {
        THeapReserve::TOptions options;
        options.Populate = true;
        THeapReserve room(ask, options);
        ASSERT_GE(room.Grown(), ask);
        room.WaitUntilPresent();
        // All of it but the stretch below the first huge-page boundary. The
        // C library may since have handed a few pages at the very top back.
        const std::uintptr_t from = room.PresentFrom(), to = std::min(room.PresentTo(), HeapEnd());
        ASSERT_LT(from, to);
        EXPECT_EQ(from % (std::uintptr_t(2) << 20), 0u);
        EXPECT_GE(to - from, ask - (std::size_t(4) << 20));
        EXPECT_EQ(zyntest::PresentPages(reinterpret_cast<const void*>(from), to - from), (to - from) / ::getpagesize());
        void* block = std::malloc(large);
        ASSERT_NE(block, nullptr);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(block) + large, HeapEnd() + 1) << "mapped apart";
        std::free(block);
    }
}

// Whether a block above the C library's default mmap threshold (1 MB) is
// cut from the main heap, below its end, rather than mapped apart. The
// heap's free top is handed back first, so the block does not fit there and
// the mmap threshold in force decides.
bool LargeBlockFromHeap() {
    ::malloc_trim(0);
    void* block = std::malloc(std::size_t(1) << 20);
    const bool fromHeap = reinterpret_cast<std::uintptr_t>(block) < HeapEnd();
    std::free(block);
    return fromHeap;
}

// Two rooms kept at once (the start-up room, given back by a timer, and a
// library's room) end in either order; the settings of the one still kept
// stay in force, and once both are gone those before them are back.
TEST(HeapReserve, RoomsNestInEitherOrderAndLeaveTheSettingsBefore) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    constexpr std::size_t ask = std::size_t(24) << 20;
    // The C library raises its own mmap threshold as large blocks are freed
    // until a setting is made once: a room made and given back leaves the
    // default in force.
    { const THeapReserve settle(ask); }
    ASSERT_FALSE(LargeBlockFromHeap()) << "before any room";
    struct Case {
        const char* name;
        bool olderEndsFirst;
    };
    for (const Case& c : {Case{"the newer room ends first", false}, Case{"the older room ends first", true}}) {
        auto older = std::make_unique<THeapReserve>(ask);
        auto newer = std::make_unique<THeapReserve>(ask);
        ASSERT_GT(older->Grown() + newer->Grown(), 0u) << c.name;
        EXPECT_TRUE(LargeBlockFromHeap()) << c.name << ": both kept";
        (c.olderEndsFirst ? older : newer).reset();
        EXPECT_TRUE(LargeBlockFromHeap()) << c.name << ": one still kept";
        (c.olderEndsFirst ? newer : older).reset();
        EXPECT_FALSE(LargeBlockFromHeap()) << c.name << ": both gone";
    }
}

// A thread other than the main one takes its blocks from a heap of its own:
// while a room is kept on the main heap, the room made on the thread's heap
// is asked for huge pages, and the thread's next large block is cut from
// it. Without a room kept, and on the main thread, nothing is done.
TEST(HeapReserve, AThreadsOwnHeapIsAskedForHugePagesWhileARoomIsKept) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    constexpr std::size_t ask = std::size_t(16) << 20;
    struct Seen {
        bool Advised = false;
        QByteArray Flags;
    };
    auto onThread = [&] {
        Seen seen;
        std::thread([&] {
            seen.Advised = THeapReserve::PrepareThreadHeap(ask);
            // Larger than any heap's slack, smaller than the room: cut from it.
            void* block = std::malloc(std::size_t(8) << 20);
            seen.Flags = FieldOfMappingAt(reinterpret_cast<std::uintptr_t>(block) + (std::size_t(4) << 20), "VmFlags");
            std::free(block);
        }).join();
        return seen;
    };
    EXPECT_FALSE(onThread().Advised) << "no room kept";
    const THeapReserve room(std::size_t(48) << 20);
    ASSERT_GT(room.Grown(), 0u);
    EXPECT_FALSE(THeapReserve::PrepareThreadHeap(ask)) << "on the main thread";
    const Seen seen = onThread();
    EXPECT_TRUE(seen.Advised);
    EXPECT_TRUE(seen.Flags.split(' ').contains("hg")) << seen.Flags.constData();
}

}  // namespace
