// The DOS part of the simulated PC: int 21h (the DESQview installation check, program end, the
// PSP and the memory block, console output, the current drive and directory, files through
// DosFiles, interrupt vectors, the extended error), and DOS's calls of the program's own
// critical-error (int 24h) and Ctrl-Break (int 23h) handlers when a fault of KORVEL_FAULT asks for
// them; without a handler of the program's, COMMAND.COM's and DOS's own defaults answer.
#pragma once

#include <array>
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
  // A function of int 21h: carries out the call (any subfunction in AL is its own business).
  using Function = void (Dos::*)(Call& call);
  // The functions DOS carries out, by AH; a call of any other (null here) ends the run.
  static const std::array<Function, 256> kFunctions;

  // The program, its memory and the console (dos.cpp).
  void SetDate(Call& call);        // 2Bh, which also carries DESQview's installation check
  void EndProgram(Call& call);     // 4Ch
  void PspSegment(Call& call);     // 62h
  void ResizeBlock(Call& call);    // 4Ah
  void SetVector(Call& call);      // 25h
  void GetVector(Call& call);      // 35h
  void ExtendedError(Call& call);  // 59h
  void WriteString(Call& call);    // 09h
  // Drives, directories and files (dos_file_functions.cpp).
  void CurrentDrive(Call& call);      // 19h
  void CurrentDirectory(Call& call);  // 47h
  void DeviceControl(Call& call);     // 44h, device information (AL=00h) only
  void Create(Call& call);            // 3Ch
  void CreateNew(Call& call);         // 5Bh
  void Open(Call& call);              // 3Dh
  void Close(Call& call);             // 3Eh
  void Read(Call& call);              // 3Fh
  void Write(Call& call);             // 40h
  void Commit(Call& call);            // 68h
  void Delete(Call& call);            // 41h
  void Rename(Call& call);            // 56h
  void Attributes(Call& call);        // 43h, get (AL=00h) and set (AL=01h)

  // A request in words, and what it came to when it succeeded.
  struct Told {
    std::string request, result;
  };
  // Ends a call that can fail with DOS error `error` (0: it did not). A failure sets the carry
  // flag and AX (Fail) and is told as the request followed by ": error N (NAME)"; a success
  // clears the carry flag and is told as the request followed by its result. `words` (giving a
  // Told) runs only when the call is described. Returns whether the call succeeded. Defined in
  // dos_file_functions.cpp, where all its calls are.
  template <typename Words>
  bool Finish(Call& call, uint16_t error, Words words);
  // Creates (5Bh: only a new file) the file named at DS:DX with attributes CX.
  void CreateFile(Call& call, bool exclusive);

  static constexpr uint16_t kCarry = 0x0001;
  // The name of DOS error `code` in words, as the trace gives it ("not found").
  static const char* ErrorName(uint16_t code);
  void Output(int handle, const std::string& bytes);
  // The call as DOS carries it out, once any fault injected into it is over: its function from
  // kFunctions.
  void Perform(Call& call);
  // A call that failed with DOS error `code`: carry set, AX `code`, and `code` the extended error.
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
