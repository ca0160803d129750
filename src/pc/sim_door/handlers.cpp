// The Linux build's start-up after the machine's: the heap, the program's DOS handlers and the
// program. KORVEL.COM's entry code (pc/dos_runtime/startup.cpp) makes the same requests in the same
// order, and its handlers answer as these do.
#include "pc/door.h"
#include "pc/sim_door/host.h"
#include "pc/startup.h"

namespace pc {
namespace host {
namespace {

// A handler the program puts into the interrupt table: what DOS's call of it does to the
// registers.
struct Handler {
  uint8_t vector;
  void (*run)(sim::Registers& regs);
  FarAddress at;  // the address the program gave DOS
};

Handler handlers[] = {
    // A critical error fails the DOS call (AL = 3): the program reports it as any other failed
    // call, and DOS's "Abort, Retry, Fail?" never shows. Every other register is kept.
    {0x24,
     [](sim::Registers& regs) { regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | 3); },
     {}},
    // Ctrl-Break returns at once (IRET): DOS goes on with the call, and the program never ends
    // there.
    {0x23, [](sim::Registers&) {}, {}},
};

bool RunHandler(uint16_t segment, uint16_t offset, sim::Registers& regs) {
  for (const Handler& handler : handlers) {
    if (handler.at.segment != segment || handler.at.offset != offset) continue;
    handler.run(regs);
    regs.flags = 0;  // returned with IRET
    return true;
  }
  return false;
}

}  // namespace

void RunProgram() {
  StartHeap();
  // Set once for the whole run; DOS puts both vectors back from the PSP (offsets 0Eh and 12h) when
  // the program ends, so no exit handler restores them.
  CurrentMachine()->SetProgramCall(&RunHandler);
  for (Handler& handler : handlers) {
    handler.at = AddressOf(&handler, sizeof handler);
    Registers regs;
    regs.ax = static_cast<uint16_t>(0x2500 | handler.vector);
    regs.ds = handler.at.segment;
    regs.dx = handler.at.offset;
    Interrupt(0x21, regs);
  }
  ProgramMain();
}

}  // namespace host
}  // namespace pc
