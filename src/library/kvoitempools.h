#pragma once
// The blocks library items come from: items of one size are cut from large
// blocks of their own (see the .cpp for why and how). Any thread.
#include <cstddef>

// Room for one item of Size bytes; throws std::bad_alloc when no block can
// be had. Sizes the pools do not keep come from the ordinary heap.
void* KvoPoolAllocate(size_t Size);
// Gives back what KvoPoolAllocate handed out, with the same Size.
void KvoPoolFree(void* Item, size_t Size);

// Between these (nested, on one thread) the thread takes room a run at a
// time rather than item by item; what is left of the runs goes back at the
// outermost end. TKvoItemBatch calls them.
void KvoPoolBeginBatch();
void KvoPoolEndBatch();
