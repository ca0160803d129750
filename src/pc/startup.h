// The meeting point of the start-up code and the program.
#pragma once

#include "pc/base.h"

// Defined by the program: runs it and ends it through pc::Halt. The start-up code of either
// build calls it once the machine is set up and the heap is given its arena (pc::HeapInit).
extern "C" [[noreturn]] void ProgramMain();

namespace pc {
// Size of the Linux build's heap arena: about what the DOS build's heap can grow to behind its
// code, data and stack in the 64 KiB segment.
constexpr size_t kHeapSize = 40 * 1024;
}  // namespace pc
