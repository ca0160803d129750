// Definedness tracking for dosrun --check-reads: which bits of the emulated CPU's registers and
// of memory hold values that something wrote, followed along every instruction the program
// executes, in the manner of Valgrind's memcheck.
//
// Memory the program never wrote is undefined, and so is stack memory each time the stack
// pointer moves down over it, until it is written again (a frame's locals hold nothing of this
// call; a service's pushes are written). An instruction that moves or computes a value
// gives its result the undefined bits of what it came from, and nothing is reported for that:
// a structure copied with its padding, a byte loaded as a word, a register pushed and popped.
// A report comes only when an undefined bit decides something: a conditional jump (the flags it
// tests), an address (a base or index register, the source and target of a string
// instruction, a segment register loaded), a jump, call or return target, a repeat count, a
// register an interrupt gets as input (AX to DI and BP, which the service sees whole), a byte a
// service reads from the program's memory (a file's contents, a name, the words of a message
// call) or a value written to a port.
//
// Results are bit-exact for moves, extensions, AND, OR, XOR, NOT, shifts and rotates by a known
// count and SETcc (an AND with a written 0 bit, or an OR with a written 1 bit, gives a written
// bit); an addition, subtraction, multiplication or LEA makes every bit from the lowest
// undefined input bit up undefined (carries travel upwards); a division, a decimal adjustment,
// or any instruction without a rule here, makes all its results undefined when any input bit
// is, which can only report more, never less. For the last, the registers it reads and writes
// are the decoder's (Capstone's) lists; the instructions whose lists are empty or wrong in
// 16-bit code (ENTER, XLAT, LAHF, the decimal adjustments, CBW and CWD) have rules. The status
// flags of an operation are undefined when any bit of its result is (the carry of a shift: the bit
// shifted out).
#pragma once

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dosrun {

// A part of a general register: which one (EAX to EDI), from which bit, how many bits.
struct RegPart {
  int gpr = -1;
  int shift = 0;
  int bits = 0;
};

class Definedness {
 public:
  // `memory` is the emulated CPU's memory (the values behind the bits tracked); `segment` the
  // program's segment, the one in which reports give addresses.
  Definedness(const std::vector<uint8_t>& memory, uint16_t segment);
  ~Definedness();
  Definedness(const Definedness&) = delete;
  Definedness& operator=(const Definedness&) = delete;

  // False when the instruction decoder could not be set up.
  bool Ready() const { return ready_; }

  // Memory nothing wrote yet (each byte its own origin), and memory written with known values.
  void SetUndefined(uint32_t linear, uint32_t count);
  void SetDefined(uint32_t linear, uint32_t count);
  bool Undefined(uint32_t linear) const { return linear < shadow_.size() && shadow_[linear] != 0; }
  // Where the undefined bits of the byte at `linear` came from, as a report says it: "memory
  // never written (SSSS:OOOO)", the byte they were first read from, or "stack memory not
  // written since the stack grew over it (SSSS:OOOO)".
  std::string OriginOf(uint32_t linear) const;
  // A linear address as "SSSS:OOOO" in the program's segment, else as five hex digits.
  std::string Where(uint32_t linear) const;

  // Follows the instruction at `linear`, about to be executed by `uc`: "" when it uses no
  // undefined bit, else the report of what it uses. Unicorn executes a rep-prefixed string
  // instruction once per element, and once more with the count at 0: each comes here.
  std::string Step(uc_engine* uc, uint32_t linear);

  // Bytes the instruction being followed wrote. Those its rule did not expect (there are none
  // while the rules cover the instruction) become undefined if any input of it was.
  void Wrote(uint32_t linear, uint32_t count);

  // After a service: the registers it hands back are defined already (every input register
  // had to be); its carry and zero are too.
  void AfterService();

 private:
  struct Location;
  struct Decoded;
  const Decoded& Decode(uint32_t linear);
  // Follows one instruction: its operands, then the rules of its family (moves, the stack,
  // control, arithmetic, shifts, the rest), else the registers the decoder lists.
  std::string Follow(const cs_insn& insn);
  struct Operands;
  bool FollowMoves(Operands& in, std::string* report);
  bool FollowStack(Operands& in, std::string* report);
  bool FollowControl(Operands& in, std::string* report);
  bool FollowArithmetic(Operands& in, std::string* report);
  bool FollowShifts(Operands& in, std::string* report);
  bool FollowSystem(Operands& in, std::string* report);
  std::string FollowByRegisters(Operands& in);
  // Sets *report; true, for a rule that covers the instruction.
  static bool Report(std::string* report, std::string text);
  static bool SameRegister(const Operands& in);
  // The status flags' undefined bits after an operation, and where they came from.
  void SetStatus(uint32_t undefinedFlags, uint32_t origin);
  // A push: the slot below SS:SP takes `u`.
  void Push(const Operands& in, uint32_t u, uint32_t origin);
  uint32_t RegValue(const RegPart& part) const;
  uint32_t RegShadow(const RegPart& part) const;
  uint16_t Segment(int unicornSegment) const;
  Location Register(x86_reg reg) const;
  // The stack slot of `bits` at SS:SP+offset.
  Location Stack(int bits, int offset) const;
  // The undefined bits and the value of an operand; one of more than 4 bytes folds its bytes
  // onto the first 4, so that none of its undefined bits is lost.
  static uint32_t Gather(const std::vector<uint8_t>& bytes, const Location& at);
  uint32_t Shadow(const Location& at) const;
  uint32_t Origin(const Location& at) const;
  uint32_t Value(const Location& at) const;
  void Set(const Location& at, uint32_t undefinedBits, uint32_t origin);
  std::string Use(const std::string& what, uint32_t origin) const;
  std::string Describe(uint32_t origin) const;

  const std::vector<uint8_t>& memory_;
  uint16_t segment_;
  bool ready_ = false;
  csh capstone_ = 0;
  std::unordered_map<uint32_t, Decoded*> decoded_;
  // One mask per byte of memory, a set bit undefined, and where its undefined bits came from.
  std::vector<uint8_t> shadow_;
  std::vector<uint32_t> origin_;
  // The general registers (EAX to EDI) and the flags, the same way.
  uint32_t regs_[8] = {};
  uint32_t regOrigin_[8] = {};
  uint32_t flags_ = 0;
  uint32_t flagsOrigin_ = 0;
  // The instruction being followed: the CPU, where it is, whether any of its inputs is
  // undefined (and from where) and the bytes its rule writes.
  uc_engine* uc_ = nullptr;
  uint32_t at_ = 0;
  bool anyInputUndefined_ = false;
  uint32_t inputOrigin_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> expectedWrites_;
  // SS:SP before the instruction being followed, unknown again after a service.
  bool stackKnown_ = false;
  uint16_t stackSegment_ = 0;
  uint16_t stackPointer_ = 0;
};

}  // namespace dosrun
