// The DOS part of the simulated PC: int 21h (the DESQview installation check, program end, the
// PSP and the memory block, console output, the current drive and directory, files through
// DosFiles).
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

  Core& core_;
  DosFiles files_;
  uint32_t calls_[256] = {};  // calls so far of each function, for the injected faults
  uint16_t blockSegment_ = Machine::kFirstFreeSegment;
  uint16_t blockParagraphs_ = Machine::kMemoryTopSegment - Machine::kFirstFreeSegment;
};

}  // namespace sim
