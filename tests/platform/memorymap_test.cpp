// Mappings of the program's own allocators, read back from the kernel's own
// account of the process's memory.
#include "platform/memorymap.h"
#include "support/procmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using zyntest::FieldOfMappingAt;

// How many pages of [From, From + Bytes) are in memory, as the kernel tells.
std::size_t ZeroBytes(const void* From, std::size_t Bytes) {
    const auto* b = static_cast<const unsigned char*>(From);
    return static_cast<std::size_t>(std::count(b, b + Bytes, 0));
}

// A block mapped apart on huge pages: whole huge pages, aligned to one,
// marked for them and zeroed.
TEST(MemoryMap, MapsALargeBlockOnWholeAlignedHugePages) {
    constexpr std::size_t huge = MemoryMap::kHugePage;
    std::size_t length = 1;
    EXPECT_EQ(MemoryMap::MapHugePages(0, length), nullptr);
    EXPECT_EQ(length, 0u);
    void* block = MemoryMap::MapHugePages(3 * (std::size_t(1) << 20), length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 2 * huge);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(at % huge, 0u);
    const QByteArray flags = FieldOfMappingAt(at, "VmFlags");
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
    EXPECT_EQ(ZeroBytes(block, length), length);
    MemoryMap::Unmap(block, length);
}

// Prefaulted memory is in place before anything touches it, and still
// zeroed; given back, its pages are gone and read zeros again. A kernel
// without prefault says so and leaves the pages to their first touch.
TEST(MemoryMap, PrefaultedPagesArePresentAndZeroedAndDiscardGivesThemBack) {
    constexpr std::size_t bytes = std::size_t(1) << 20;
    const std::size_t pages = bytes / static_cast<std::size_t>(::getpagesize());
    struct Case {
        const char* name;
        bool atMap;
    };
    for (const Case& c : {Case{"with the mapping", true}, Case{"after the mapping", false}}) {
        void* block = MemoryMap::Map(bytes, c.atMap);
        ASSERT_NE(block, nullptr) << c.name;
        const bool prefaulted = c.atMap || MemoryMap::Prefault(block, bytes);
        if (!prefaulted) {
            EXPECT_FALSE(MemoryMap::CanPrefault()) << c.name << ": refused, and not known as refused";
            EXPECT_EQ(zyntest::PresentPages(block, bytes), 0u) << c.name;
        } else {
            EXPECT_EQ(zyntest::PresentPages(block, bytes), pages) << c.name;
        }
        EXPECT_EQ(ZeroBytes(block, bytes), bytes) << c.name;
        std::memset(block, 7, bytes);
        MemoryMap::Discard(block, bytes);
        EXPECT_EQ(zyntest::PresentPages(block, bytes), 0u) << c.name;
        EXPECT_EQ(ZeroBytes(block, bytes), bytes) << c.name;
        MemoryMap::Unmap(block, bytes);
    }
}

// A range holding no whole huge page is left as it is, and says so.
TEST(MemoryMap, AdvisesHugePagesOnlyOnWholeHugePagesInside) {
    std::size_t length = 0;
    auto* block = static_cast<char*>(MemoryMap::MapHugePages(4 * MemoryMap::kHugePage, length));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(MemoryMap::AdviseHugePages(block + 4096, MemoryMap::kHugePage));
    EXPECT_TRUE(MemoryMap::AdviseHugePages(block + 4096, 3 * MemoryMap::kHugePage));
    MemoryMap::Unmap(block, length);
}

}  // namespace
