// The meeting point of the start-up code and the program.
#pragma once

#include "pc/base.h"

// Defined by the program: runs it and ends it through pc::Halt. The start-up code of either
// build calls it once the machine is set up and the heap is given its arena (pc::HeapInit).
extern "C" [[noreturn]] void ProgramMain();
