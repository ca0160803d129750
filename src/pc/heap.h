// The program's heap: one arena given by the build, first-fit blocks. An exhausted heap ends the
// program with "Out of memory." and exit code 1 instead of corrupting memory.
#pragma once

#include "pc/base.h"

namespace pc {

// The arena; called once by the start-up code before any allocation.
void HeapInit(void* start, size_t size);
// A block of `size` bytes; never fails (the program ends instead).
void* HeapAlloc(size_t size);
// Returns a block got from HeapAlloc; nullptr is ignored.
void HeapFree(void* block);
// Bytes in the largest free block.
size_t HeapMaxAvail();

}  // namespace pc
