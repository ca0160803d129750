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

// True where a data pointer is itself the 16-bit offset into the program's one segment (the DOS
// build); elsewhere links count from the start of the heap's arena, which then spans at most
// 64 KiB.
constexpr bool kHeapLinksAreNear = sizeof(void*) == 4;
extern char* heapLinkBase;

// A link from one heap block to another (or nil), two bytes on both builds: a structure of
// links and small fields takes as many bytes of the heap on Linux as on DOS, so that a run
// that fills the heap ends alike on both.
template <typename T>
class HeapLink {
 public:
  HeapLink(T* block = nullptr) : offset_(OffsetOf(block)) {}  // NOLINT: converts like a pointer
  operator T*() const { return At(offset_); }                 // NOLINT
  T* operator->() const { return At(offset_); }

 private:
  static uint16_t OffsetOf(T* block) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (kHeapLinksAreNear) return static_cast<uint16_t>(address);
    if (block == nullptr) return 0;
    uintptr_t offset = address - reinterpret_cast<uintptr_t>(heapLinkBase);
    KORVEL_VERIFY(offset != 0 && offset <= 0xFFFF);
    return static_cast<uint16_t>(offset);
  }
  static T* At(uint16_t offset) {
    if (kHeapLinksAreNear) return reinterpret_cast<T*>(static_cast<uintptr_t>(offset));
    return offset == 0 ? nullptr : reinterpret_cast<T*>(heapLinkBase + offset);
  }

  uint16_t offset_;
};

}  // namespace pc
