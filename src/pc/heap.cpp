// First-fit heap over one arena.
//
// Invariant: the arena is an unbroken sequence of blocks, each a header followed by `size`
// bytes, the last one ending exactly at the arena's end (an empty arena has none). Growth adds
// a free block at the end. Neighbouring free blocks are merged
// when a block is freed and again while the allocator walks past them. No free block lies before
// `firstFree`, so a search starts there and finds what a walk from the first block would: a
// list that only grows costs one step an allocation, not one a block.
#include "pc/heap.h"

#include "pc/console.h"
#include "pc/exitchain.h"

namespace pc {

namespace {

// Eight bytes on both builds, so that a run uses as much of the heap on Linux as on DOS.
struct Block {
  uint32_t size;  // bytes after the header
  uint32_t used;
};
static_assert(sizeof(Block) == 8, "the block header is the same on both builds");

// Every block starts and every size is a multiple of the header's size, which keeps the data
// aligned for anything the program stores.
constexpr size_t kGrain = sizeof(Block);

// The arena grows at least by this much at a time: a pop-up window's saved screen and state.
constexpr size_t kGrowthStep = 4 * 1024 + 64;

char* arenaStart = nullptr;
char* arenaEnd = nullptr;
char* arenaLimit = nullptr;
HeapGrowth growArena = nullptr;
// The first block that may be free (the arena's end when none is).
char* firstFree = nullptr;

}  // namespace

char* heapLinkBase = nullptr;

namespace {

Block* First() {
  return reinterpret_cast<Block*>(arenaStart);
}

Block* After(Block* block) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(block + 1) + block->size);
}

bool InArena(Block* block) {
  return reinterpret_cast<char*>(block) < arenaEnd;
}

void MergeFollowing(Block* block) {
  for (Block* next = After(block); InArena(next) && next->used == 0; next = After(block)) {
    block->size += sizeof(Block) + next->size;
  }
}

[[noreturn]] void OutOfMemory() {
  ConsoleWriteLine("Out of memory.");
  Halt(kExitOutOfMemory);
}

// Extends the arena by a free block that holds at least `need` bytes; false when the memory
// cannot be had.
bool Grow(size_t need) {
  if (growArena == nullptr) return false;
  size_t room = static_cast<size_t>(arenaLimit - arenaEnd);
  size_t least = sizeof(Block) + need;
  if (least > room) return false;
  size_t step = least < kGrowthStep ? kGrowthStep : least;
  step = (step < room ? step : room) & ~(kGrain - 1);
  // Less than a whole step is still worth having.
  if (!growArena(arenaEnd + step)) {
    step = least;
    if (!growArena(arenaEnd + step)) return false;
  }
  Block* added = reinterpret_cast<Block*>(arenaEnd);
  added->size = static_cast<uint32_t>(step - sizeof(Block));
  added->used = 0;
  arenaEnd += step;
  return true;
}

}  // namespace

void HeapInit(void* start, size_t size) {
  HeapInit(start, size, size, nullptr);
}

void HeapInit(void* start, size_t size, size_t limit, HeapGrowth grow) {
  uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kGrain - 1) & ~(kGrain - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kGrain - 1);
  KORVEL_VERIFY(limit >= size && (end == first || end >= first + 2 * kGrain));
  arenaStart = reinterpret_cast<char*>(first);
  arenaEnd = reinterpret_cast<char*>(end);
  arenaLimit =
      reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + limit) & ~(kGrain - 1));
  growArena = grow;
  firstFree = arenaStart;
  // Links count from the arena's start, which no block's data begins at, so 0 stays nil.
  heapLinkBase = arenaStart;
  KORVEL_VERIFY(kHeapLinksAreNear || limit <= 0xFFFF);
  if (end == first) return;
  First()->size = static_cast<uint32_t>(static_cast<size_t>(end - first) - sizeof(Block));
  First()->used = 0;
}

void* HeapAlloc(size_t size) {
  void* block = HeapTryAlloc(size);
  if (block == nullptr) OutOfMemory();
  return block;
}

namespace {

// The first free block that holds `size` bytes (rounded up to the grain in `need`), merged with
// the free blocks after it, the arena grown when none does; nullptr when the heap cannot give
// one. Nothing is allocated.
Block* FindFree(size_t size, size_t& need) {
  KORVEL_VERIFY(arenaStart != nullptr);
  if (size > static_cast<size_t>(arenaLimit - arenaStart)) return nullptr;
  need = size == 0 ? kGrain : (size + kGrain - 1) & ~(kGrain - 1);
  for (;;) {
    bool before = true;  // no free block met yet
    for (Block* block = reinterpret_cast<Block*>(firstFree); InArena(block); block = After(block)) {
      if (block->used != 0) {
        if (before) firstFree = reinterpret_cast<char*>(After(block));
        continue;
      }
      before = false;
      MergeFollowing(block);
      if (block->size >= need) return block;
    }
    if (!Grow(need)) return nullptr;
  }
}

}  // namespace

// Finding the block is all an allocation and its free would change.
bool HeapCanAlloc(size_t size) {
  size_t need;
  return FindFree(size, need) != nullptr;
}

void* HeapTryAlloc(size_t size) {
  size_t need;
  Block* block = FindFree(size, need);
  if (block == nullptr) return nullptr;
  // Split off the rest when it can hold a block of its own.
  if (block->size >= need + sizeof(Block) + kGrain) {
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block + 1) + need);
    rest->size = static_cast<uint32_t>(block->size - need - sizeof(Block));
    rest->used = 0;
    block->size = static_cast<uint32_t>(need);
  }
  block->used = 1;
  if (reinterpret_cast<char*>(block) == firstFree)
    firstFree = reinterpret_cast<char*>(After(block));
  return block + 1;
}

void HeapFree(void* data) {
  if (data == nullptr) return;
  Block* block = static_cast<Block*>(data) - 1;
  KORVEL_VERIFY(reinterpret_cast<char*>(block) >= arenaStart && InArena(block) && block->used != 0);
  block->used = 0;
  MergeFollowing(block);
  if (reinterpret_cast<char*>(block) < firstFree) firstFree = reinterpret_cast<char*>(block);
}

size_t HeapMaxAvail() {
  size_t largest = 0;
  if (arenaStart == nullptr) return 0;
  for (Block* block = reinterpret_cast<Block*>(firstFree); InArena(block); block = After(block)) {
    if (block->used != 0) continue;
    MergeFollowing(block);
    if (block->size > largest) largest = block->size;
  }
  return largest;
}

}  // namespace pc
