// The Linux build's heap: the figures of KORVEL.COM (pc/dos_layout.h, written by the build from
// the linked program), so that every run has exactly the memory it has on DOS. The DOS heap
// starts empty and DOS grows the program's block as a run needs more; here every growth
// succeeds, as it does on DOS while the segment is not used up.
#include "pc/dos_layout.h"
#include "pc/heap.h"
#include "pc/sim_door/host.h"

namespace pc {
namespace host {
namespace {

// Aligned as KORVEL.COM's heap, which begins on a paragraph.
alignas(16) char heapArena[kDosHeapBytes];

bool Grow(void*) {
  return true;
}

}  // namespace

void StartHeap() {
  HeapInit(heapArena, 0, sizeof heapArena, Grow);
}

}  // namespace host
}  // namespace pc
