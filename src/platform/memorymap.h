#pragma once
// Anonymous memory mappings and the kernel's advice on them (mmap, munmap,
// madvise), for the program's own allocators: the library items' pools,
// large pictures, the heap room. Every flag that a kernel or the headers the
// program was built with may lack is checked here, at compile time and
// again at run time: without it a call does what it can and says so, and
// the memory then behaves as any fresh memory does (its pages come on first
// touch, 4 KB at a time).
#include <cstddef>

namespace MemoryMap {

// The size of a transparent huge page on the machines the program runs on.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Bytes of fresh, zeroed, private memory; nullptr when none can be had.
// With Prefault the kernel puts the pages in place with the mapping
// (MAP_POPULATE) in one call, rather than a page fault per 4 KB page on
// first touch.
void* Map(std::size_t Bytes, bool Prefault = false);

// A mapping for a large block: Bytes rounded up to whole huge pages, aligned
// to one and asked to be backed by transparent huge pages (MADV_HUGEPAGE),
// so that its first touches cost a page fault per 2 MB rather than per
// 4 KB. Zeroed, as a fresh mapping is. nullptr when none can be had; Length
// is the length Unmap takes.
void* MapHugePages(std::size_t Bytes, std::size_t& Length);

void Unmap(void* Start, std::size_t Length);

// Asks for transparent huge pages (MADV_HUGEPAGE) on the whole huge pages
// inside [Start, Start + Bytes); pages touched already stay as they are.
// False where the kernel or the headers lack the advice, or nothing of the
// range is a whole huge page.
bool AdviseHugePages(void* Start, std::size_t Bytes);

// Prefault: the kernel puts the pages of [Start, Start + Bytes) in place
// now, zeroed where they were not present, without writing to them
// (MADV_POPULATE_WRITE, Linux 5.14). Start is page-aligned. False where the
// kernel or the headers lack it (known after the first refusal): the pages
// then come on first touch, as without.
bool Prefault(void* Start, std::size_t Bytes);

// Whether Prefault can work here: the headers had the flag and the kernel
// has not refused it yet.
bool CanPrefault();

// Gives the pages of [Start, Start + Bytes) back to the system
// (MADV_DONTNEED); the mapping stays and reads zeros after. Start is
// page-aligned.
void Discard(void* Start, std::size_t Bytes);

}  // namespace MemoryMap
