#include "platform/memorymap.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>

namespace MemoryMap {

namespace {
#ifdef MADV_POPULATE_WRITE
// Cleared at the kernel's first EINVAL (a kernel before 5.14).
std::atomic<bool> g_prefaultKnown{true};
#endif
}  // namespace

void* Map(std::size_t Bytes, bool Prefault) {
    if (Bytes == 0) return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    // Older kernels ignore a flag they lack: the pages then come on first
    // touch.
    if (Prefault) flags |= MAP_POPULATE;
#else
    (void)Prefault;
#endif
    void* raw = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return raw == MAP_FAILED ? nullptr : raw;
}

void* MapHugePages(std::size_t Bytes, std::size_t& Length) {
    Length = 0;
    if (Bytes == 0 || Bytes > (std::size_t(1) << 40)) return nullptr;
    const std::size_t length = (Bytes + kHugePage - 1) & ~(kHugePage - 1);
    // One huge page more than asked, cut down to the aligned stretch inside.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const std::uintptr_t end = start + length + kHugePage, tail = aligned + length;
    if (aligned > start) ::munmap(raw, aligned - start);
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    AdviseHugePages(reinterpret_cast<void*>(aligned), length);
    Length = length;
    return reinterpret_cast<void*>(aligned);
}

void Unmap(void* Start, std::size_t Length) {
    if (Start && Length) ::munmap(Start, Length);
}

bool AdviseHugePages(void* Start, std::size_t Bytes) {
#ifdef MADV_HUGEPAGE
    const auto begin = reinterpret_cast<std::uintptr_t>(Start);
    const std::uintptr_t from = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (begin + Bytes) & ~(kHugePage - 1);
    // A kernel without transparent huge pages refuses it (EINVAL).
    return to > from && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#else
    (void)Start;
    (void)Bytes;
    return false;
#endif
}

bool CanPrefault() {
#ifdef MADV_POPULATE_WRITE
    return g_prefaultKnown.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool Prefault(void* Start, std::size_t Bytes) {
#ifdef MADV_POPULATE_WRITE
    if (Bytes == 0 || !g_prefaultKnown.load(std::memory_order_relaxed)) return false;
    if (::madvise(Start, Bytes, MADV_POPULATE_WRITE) == 0) return true;
    // An unknown advice: a kernel before 5.14. Other errors (a range no
    // longer mapped, no memory) are this call's own.
    if (errno == EINVAL) g_prefaultKnown.store(false, std::memory_order_relaxed);
    return false;
#else
    (void)Start;
    (void)Bytes;
    return false;
#endif
}

void Discard(void* Start, std::size_t Bytes) {
    if (Start && Bytes) ::madvise(Start, Bytes, MADV_DONTNEED);
}

}  // namespace MemoryMap
