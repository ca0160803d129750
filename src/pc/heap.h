// The program's heap: one arena given by the build, first-fit blocks. The arena may grow: the
// DOS build starts with none and has DOS enlarge the program's memory block when a run needs
// more, up to the end of its 64 KiB segment. An exhausted heap ends the program with "Out of
// memory." and exit code 1 instead of corrupting memory.
#pragma once

#include "pc/base.h"

namespace pc {

// Makes the memory up to `end` the program's; false when it cannot be had.
using HeapGrowth = bool (*)(void* end);

// The arena, `size` bytes at `start`; called once by the start-up code before any allocation.
void HeapInit(void* start, size_t size);
// An arena of `size` bytes (possibly none) that `grow` may extend, a step at a time, to `limit`
// bytes from `start`.
void HeapInit(void* start, size_t size, size_t limit, HeapGrowth grow);
// A block of `size` bytes; never fails (the program ends instead).
void* HeapAlloc(size_t size);
// A block of `size` bytes, or nullptr when the heap cannot give one even by growing.
[[nodiscard]] void* HeapTryAlloc(size_t size);
// True when a block of `size` bytes can be had now (the arena may grow to find out); nothing
// stays allocated.
[[nodiscard]] bool HeapCanAlloc(size_t size);
// Returns a block got from HeapAlloc; nullptr is ignored.
void HeapFree(void* block);
// Bytes in the largest free block.
size_t HeapMaxAvail();

}  // namespace pc
