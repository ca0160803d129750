// Program end and the chain of exit handlers.
//
// Units that must clean up at program end install a handler; the handlers run newest first at
// every end of the program. Each handler is written in the classic way: it remembers the
// handler it replaced when it is installed (`InstallExitHandler` returns it) and, when it runs,
// puts that one back with `SetExitHandler` before doing its own work, so the chain goes on.
#pragma once

#include "pc/base.h"

namespace pc {

using ExitHandler = void (*)();

// Exit codes of the runtime's own ends.
constexpr uint16_t kExitNoMemory = 8;         // DOS error 8: the block DOS gave is too small
constexpr uint16_t kExitOutOfMemory = 1;      // the heap is exhausted
constexpr uint16_t kExitInternalError = 255;  // an invariant of the program was broken

// Installs `handler` as the newest; returns the one it replaces (nullptr for none).
ExitHandler InstallExitHandler(ExitHandler handler);
// Re-links `handler` as the next to run; called by a running handler with the one it replaced.
void SetExitHandler(ExitHandler handler);

// Runs the exit handlers, newest first, and ends the program with `code`; DOS sees its low 8
// bits. Never returns; a handler that ends the program again continues the same chain.
[[noreturn]] void Halt(uint16_t code);

}  // namespace pc
