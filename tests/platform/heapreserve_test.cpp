// Room made ahead on the main heap, read back from the kernel's own account
// of the process's memory.
#include "platform/heapreserve.h"
#include "support/procmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using zyntest::FieldOfMappingAt;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator has no such heap
#else
constexpr bool kOwnAllocator = false;
#endif

// How many pages of [From, To) are in memory, as the kernel tells.
std::size_t PresentPages(std::uintptr_t From, std::uintptr_t To) {
    const std::size_t page = static_cast<std::size_t>(::getpagesize());
    std::vector<unsigned char> present((To - From + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(From), To - From, present.data()) != 0) return 0;
    std::size_t n = 0;
    for (unsigned char p : present) n += p & 1;
    return n;
}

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

// The heap cuts blocks from the bottom of its free top, which seldom starts
// on a huge-page boundary: the stretch below the first one is set aside, so
// the room's very first block already lies where huge pages were asked for
// (otherwise up to 2 MB of blocks meet the kernel 4 KB at a time).
TEST(HeapReserve, TheRoomsFirstBlockLiesWhereHugePagesWereAskedFor) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    // Some small blocks taken before, as a program's start takes them.
    std::vector<void*> before;
    for (int i = 0; i < 3000; ++i) before.push_back(std::malloc(48 + 16 * (i % 7)));
    const THeapReserve room(std::size_t(24) << 20);
    ASSERT_GT(room.Grown(), 0u);
    std::vector<void*> blocks;
    for (std::size_t size : {std::size_t(1) << 20, std::size_t(64) << 10, std::size_t(100)}) {
        blocks.push_back(std::malloc(size));
        ASSERT_NE(blocks.back(), nullptr);
        const QByteArray flags = FieldOfMappingAt(reinterpret_cast<std::uintptr_t>(blocks.back()), "VmFlags");
        EXPECT_TRUE(flags.split(' ').contains("hg")) << size << " bytes: " << flags.constData();
    }
    for (void* b : blocks) std::free(b);
    for (void* b : before) std::free(b);
}

// Made present ahead: once the helper is done the room's pages are in place,
// counted in the heap's resident memory before anything was written there,
// and a block larger than the C library would otherwise map apart is cut
// from them.
TEST(HeapReserve, MadePresentAheadAndALargeBlockIsCutFromIt) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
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
        EXPECT_EQ(PresentPages(from, to), (to - from) / ::getpagesize());
        void* block = std::malloc(large);
        ASSERT_NE(block, nullptr);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(block) + large, HeapEnd() + 1) << "mapped apart";
        std::free(block);
    }
}

// A reader thread's own heap: made writable ahead and asked for huge pages,
// so the blocks the thread then takes come from a stretch marked so.
TEST(HeapReserve, PreparesAThreadsOwnHeapAndLeavesTheMainHeapAlone) {
    EXPECT_EQ(THeapReserve::PrepareThreadHeap(std::size_t(16) << 20), 0u) << "the main thread";
    std::size_t prepared = 0;
    QByteArray flags;
    bool allTaken = true;
    std::thread([&] {
        prepared = THeapReserve::PrepareThreadHeap(std::size_t(16) << 20);
        // Many small blocks, as a collection's texts are.
        std::vector<void*> blocks;
        for (int i = 0; i < 50000; ++i) {
            void* b = std::malloc(120);
            allTaken = allTaken && b;
            blocks.push_back(b);
        }
        flags = FieldOfMappingAt(reinterpret_cast<std::uintptr_t>(blocks.back()), "VmFlags");
        for (void* b : blocks) std::free(b);
        // Asked again, it only extends what is there.
        EXPECT_GE(THeapReserve::PrepareThreadHeap(std::size_t(16) << 20), prepared);
    }).join();
    EXPECT_TRUE(allTaken);
    if (kOwnAllocator) {
        EXPECT_EQ(prepared, 0u) << "the sanitizer's allocator has no such heap";
        return;
    }
    EXPECT_GE(prepared, std::size_t(16) << 20);
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
    EXPECT_TRUE(flags.split(' ').contains("wr")) << flags.constData();
}

// Whether the kernel can put a stretch's pages in place in one call (Linux
// 5.14 and later).
bool CanPopulateAhead() {
    const std::size_t page = static_cast<std::size_t>(::getpagesize());
    void* at = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return false;
    const bool can = ::madvise(at, page, 23 /* MADV_POPULATE_WRITE */) == 0;
    ::munmap(at, page);
    return can;
}

// A thread's heap has its first pages in use before it can be prepared (its
// own account, the thread's first blocks), so the kernel would give the rest
// of that huge page 4 KB at a time, a fault each. Prepared, the thread's
// first 1.5 MB of small blocks come with hardly a fault.
TEST(HeapReserve, APreparedThreadHeapMeetsItsFirstBlocksWithoutAFaultEach) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    if (!CanPopulateAhead()) GTEST_SKIP() << "the kernel cannot put pages in place ahead";
    std::size_t prepared = 0;
    long faults = -1;
    std::thread([&] {
        prepared = THeapReserve::PrepareThreadHeap(std::size_t(16) << 20);
        rusage before{}, after{};
        ::getrusage(RUSAGE_THREAD, &before);
        std::vector<void*> blocks;
        blocks.reserve(15000);
        for (int i = 0; i < 15000; ++i) {
            blocks.push_back(std::malloc(100));
            std::memset(blocks.back(), 1, 100);
        }
        ::getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
        for (void* b : blocks) std::free(b);
    }).join();
    ASSERT_GT(prepared, 0u);
    // Without it, about 370.
    EXPECT_LT(faults, 40);
}

// While a room is kept, a large block a reader thread takes (a collection's
// list) that its heap has no free room for is cut from the thread's own
// prepared heap, grown for it; without a room it is mapped apart, its pages
// each faulted in on their own.
TEST(HeapReserve, WhileTheRoomIsKeptAThreadsLargeBlocksComeFromItsHeap) {
    if (kOwnAllocator) GTEST_SKIP() << "built with a sanitizer's allocator";
    auto largeBlockMappedApart = [] {
        bool apart = false;
        std::thread([&] {
            THeapReserve::PrepareThreadHeap(std::size_t(16) << 20);
            void* block = std::malloc(std::size_t(24) << 20);
            // The chunk header's flag for a block mapped apart.
            std::size_t word = 0;
            const std::uintptr_t header = reinterpret_cast<std::uintptr_t>(block) - sizeof word;
            std::memcpy(&word, reinterpret_cast<const void*>(header), sizeof word);
            apart = (word & 2) != 0;
            std::free(block);
        }).join();
        return apart;
    };
    EXPECT_TRUE(largeBlockMappedApart()) << "without a room";
    const THeapReserve room(std::size_t(48) << 20);
    ASSERT_GT(room.Grown(), 0u);
    EXPECT_FALSE(largeBlockMappedApart()) << "while the room is kept";
}

// A block mapped apart on huge pages: whole huge pages, aligned to one,
// marked for them and zeroed; given back whole with munmap.
TEST(HeapReserve, MapsALargeBlockOnWholeAlignedHugePages) {
    constexpr std::size_t huge = std::size_t(2) << 20;
    std::size_t length = 1;
    EXPECT_EQ(THeapReserve::MapHugePages(0, length), nullptr);
    EXPECT_EQ(length, 0u);
    void* block = THeapReserve::MapHugePages(3 * (std::size_t(1) << 20), length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 2 * huge);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(at % huge, 0u);
    const QByteArray flags = FieldOfMappingAt(at, "VmFlags");
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_EQ(std::count(bytes, bytes + length, 0), std::ptrdiff_t(length));
    EXPECT_EQ(::munmap(block, length), 0);
}

}  // namespace
