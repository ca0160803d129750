// The meeting point of the start-up code and the program.
#pragma once

#include "pc/base.h"

// Defined by the program: runs it and ends it through pc::Halt. The start-up code of either
// build calls it once the machine is set up and the heap arena is given (pc::HeapInit).
extern "C" [[noreturn]] void ProgramMain();

namespace pc {
// Size of the heap arena both builds give the program. A test build may give it a smaller one
// (KORVEL_HEAP_SIZE, in bytes) to show what an exhausted heap does.
#ifndef KORVEL_HEAP_SIZE
#define KORVEL_HEAP_SIZE (24 * 1024)
#endif
constexpr size_t kHeapSize = KORVEL_HEAP_SIZE;
}  // namespace pc
