// The chain of exit handlers and the end of the program through DOS.
#include "pc/exitchain.h"

#include "pc/door.h"

namespace pc {

namespace {

// The newest handler not yet run; each running handler puts back the one it replaced.
ExitHandler nextHandler = nullptr;

}  // namespace

ExitHandler InstallExitHandler(ExitHandler handler) {
  ExitHandler previous = nextHandler;
  nextHandler = handler;
  return previous;
}

void SetExitHandler(ExitHandler handler) {
  nextHandler = handler;
}

void Halt(uint16_t code) {
  // A handler is taken off the chain before it runs, so one that fails to re-link ends the
  // chain instead of running again, and one that halts again carries the chain on.
  while (nextHandler != nullptr) {
    ExitHandler handler = nextHandler;
    nextHandler = nullptr;
    handler();
  }
  Registers regs;
  regs.ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
  Interrupt(0x21, regs);
  for (;;) {
  }
}

}  // namespace pc
