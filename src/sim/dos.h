// The DOS part of the simulated PC: int 21h (the DESQview installation check, program end, the
// PSP and the memory block, console output, the current drive and directory, files through
// DosFiles, interrupt vectors, the extended error), and DOS's calls of the program's own
// critical-error (int 24h) and Ctrl-Break (int 23h) handlers when a fault of KORVEL_FAULT asks for
// them; without a handler of the program's, COMMAND.COM's and DOS's own defaults answer.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core.h"
#include "sim/dosfiles.h"

namespace sim {

class Dos {
 public:
  explicit Dos(Core& core);

  // Lays out the PSP with `tail` as its command tail (cut to 127 characters) and gives the
  // program all memory from its PSP up.
  void Boot(const std::string& tail);
  // int 21h.
  void Service(Call& call);
  // Closes every file the program left open (the run is over).
  void CloseFiles() { files_.CloseAll(); }

  uint16_t BlockSegment() const { return blockSegment_; }
  uint16_t BlockParagraphs() const { return blockParagraphs_; }

 private:
  void Output(int handle, const std::string& bytes);
  // The call as DOS carries it out, once any fault injected into it is over.
  void Perform(Call& call);
  void Fail(Registers& r, uint16_t code);
  uint32_t Vector(uint8_t number);
  // Runs the program's handler of interrupt `number` with `regs` (what it returns with comes
  // back in them); false when the run stopped instead. `note` gains the handler's address.
  bool RunHandler(uint8_t number, Registers& regs, std::string* note);
  // A critical error with int 24h error code `code` at the call: the program's handler (or
  // COMMAND.COM's Abort, Retry, Fail) decides; true when the call is to be carried out (retry),
  // false when it is over (failed, or the program ended). `note` says what happened.
  bool CriticalError(Call& call, uint8_t code, std::string* note);
  // Ctrl-Break seen at the call, with BREAK ON: the program's int 23h handler decides (DOS's own
  // ends the program); true when DOS goes on with the call.
  bool ControlBreak(Call& call, std::string* note);
  // Vectors 22h-24h back from the PSP, as DOS does at every end of a program.
  void RestoreVectors();

  Core& core_;
  DosFiles files_;
  uint32_t calls_[256] = {};      // calls so far of each function, for the injected faults
  uint16_t lastError_ = 0;        // for the extended error (int 21h AH=59h)
  uint32_t bootVectors_[3] = {};  // vectors 22h-24h as DOS set them: its own handlers
  uint16_t blockSegment_ = Machine::kFirstFreeSegment;
  uint16_t blockParagraphs_ = Machine::kMemoryTopSegment - Machine::kFirstFreeSegment;
};

}  // namespace sim
