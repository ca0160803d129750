// Interrupt 21h: what DOS does for the program.
#include "sim/dos.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Names an error for the call descriptions only; the program sees just the number. A code not
// listed gives "error" and never null, so callers can append the result to a string or print it
// with %s unchecked.
const char* DosErrorName(uint16_t code) {
  switch (code) {
    case kDosFileNotFound:
      return "not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    case kDosInvalidHandle:
      return "invalid handle";
    case kDosNotEnoughMemory:
      return "not enough memory";
    case kDosInvalidBlock:
      return "invalid memory block";
    case kDosInvalidAccess:
      return "invalid access code";
    case kDosInvalidDrive:
      return "invalid drive";
    case 0x01:
      return "invalid function";
    case 0x13:
      return "write-protected disk";
    case 0x15:
      return "drive not ready";
    case 0x1D:
      return "write fault";
    case 0x1E:
      return "read fault";
    case 0x1F:
      return "general failure";
    case kDosFileExists:
      return "file exists";
    case kDosNotSameDevice:
      return "not the same device";
    case kDosFail:
      return "fail";
  }
  return "error";
}

// The carry flag, bit 0 of the flags word. Fail sets it and Perform's `succeed` clears it; the
// program tells a failed call from a good one by it.
constexpr uint16_t kCarry = 0x0001;

// Device information words (int 21h AX=4400h): bit 7 a device; for a file, the drive in bits 0-5.
constexpr uint16_t kConsoleDevice = 0x80D3;  // standard input and output, the console
constexpr uint16_t kOtherDevice = 0x80C0;    // AUX and PRN
// Bit 7 is clear, so it reads as a file; the low bits hold drive 2, which is C when A is 0.
constexpr uint16_t kFileOnDriveC = 0x0002;

// The first of the DOS errors that stand for an int 24h error code (13h, write-protected, is
// code 00h): a failed call's extended error.
constexpr uint16_t kDosWriteProtected = 0x13;
// Where the device header a critical error names lies (its attribute word 0000h: a block device).
constexpr uint16_t kDeviceHeaderSegment = 0x0070;

// DOS's attribute bits in words.
std::string AttributeNames(uint16_t attributes) {
  // The order here is the order of the words in the result: a file both read-only and archive
  // gives "read-only, archive". Bits without an entry are passed over, so a value holding only
  // such bits comes out as "none".
  static const struct {
    uint16_t bit;
    const char* name;
  } kNames[] = {{kDosReadOnly, "read-only"},  {kDosHidden, "hidden"},
                {kDosSystem, "system"},       {kDosVolume, "volume"},
                {kDosDirectory, "directory"}, {kDosArchive, "archive"}};
  std::string out;
  for (const auto& n : kNames) {
    if (attributes & n.bit) out += std::string(out.empty() ? "" : ", ") + n.name;
  }
  return out.empty() ? "none" : out;
}

// The names begin with a space so that they can follow "24h" directly in a description; for other
// vectors the empty text leaves the description as it is.
const char* VectorName(uint8_t number) {
  switch (number) {
    case 0x22:
      return " (program end)";
    case 0x23:
      return " (Ctrl-Break)";
    case 0x24:
      return " (critical error)";
  }
  return "";
}

}  // namespace

Dos::Dos(Core& core) : core_(core), files_(core.settings().drives) {}

// Builds the program segment prefix in a local block, writes it to memory in one go and gives the
// program all memory from the first free segment up. The vector table must be filled before this
// runs, because the three boot vectors are read from it.
void Dos::Boot(const std::string& tail) {
  Bus& bus = core_.bus();
  constexpr uint16_t psp = Machine::kPspSegment;
  // The PSP: INT 20h, the end of the program's memory, empty FCBs and the command tail.
  uint8_t block[0x100] = {0xCD, 0x20, static_cast<uint8_t>(Machine::kMemoryTopSegment),
                          static_cast<uint8_t>(Machine::kMemoryTopSegment >> 8)};
  // Each FCB starts with a drive byte, left at 0, then 11 blanks for the 8 characters of the name
  // and 3 of the extension.
  for (size_t fcb : {0x5C, 0x6C}) std::memset(block + fcb + 1, ' ', 11);
  // The tail's text has the bytes 81h to FFh, which is 127; a longer tail is cut there so that the
  // copy cannot run past the block.
  size_t length = tail.size() < 127 ? tail.size() : 127;
  block[0x80] = static_cast<uint8_t>(length);
  std::memcpy(block + 0x81, tail.data(), length);
  // The carriage return ends the tail where there is room for it (a tail of 127 characters
  // fills the PSP to its last byte).
  if (length < 127) block[0x81 + length] = 0x0D;
  // DOS keeps the vectors of program end, Ctrl-Break and critical errors at 0Ah, 0Eh and 12h,
  // and puts them back from there when the program ends.
  for (int i = 0; i < 3; ++i) {
    // Kept outside the simulated memory as well, where the program cannot change it: CriticalError
    // and ControlBreak compare the live vector with this copy to learn whether the program has put
    // in a handler of its own.
    bootVectors_[i] = Vector(static_cast<uint8_t>(0x22 + i));
    // Lowest byte first, offset before segment: 1234:5678 is held as 12345678h and stored as 78 56
    // 34 12. For i = 1, Ctrl-Break, the four bytes start at 0Eh.
    for (int b = 0; b < 4; ++b)
      block[0x0A + i * 4 + b] = static_cast<uint8_t>(bootVectors_[i] >> 8 * b);
  }
  bus.WriteBytes(psp, 0, block, sizeof block);
  blockSegment_ = Machine::kFirstFreeSegment;
  // Counted in paragraphs of 16 bytes. Function 4Ah measures a resize against the same start and
  // the same top of memory.
  blockParagraphs_ = Machine::kMemoryTopSegment - Machine::kFirstFreeSegment;
}

// Handle 2 goes to the error output and any other to the standard output, so a write to handle 0
// shows up there too. Callers pass only the console handles 0 to 2.
void Dos::Output(int handle, const std::string& bytes) {
  if (handle == 2) {
    core_.console().ErrorOutput(ConsoleText(bytes));
  } else {
    core_.console().Output(ConsoleText(bytes));
  }
}

// The entry for each int 21h. It counts the call under its AH, lets a fault from the settings step
// in, and hands the call to Perform unless the fault has already settled it.
void Dos::Service(Call& call) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  ++calls_[ah];
  std::string note;
  for (const DosFault& fault : core_.settings().faults) {
    // The count already includes this call, so a fault for service 3Dh and call 3 strikes the
    // third open and no other.
    if (fault.service != ah || fault.call != calls_[ah]) continue;
    char text[80];
    std::snprintf(text, sizeof text, "DOS function %02Xh, call %u: ", ah, calls_[ah]);
    note = text;
    // Whether DOS still carries out the call after the fault: true after a retry, or after a
    // Ctrl-Break handler that lets DOS go on.
    bool goOn = false;
    if (fault.kind == DosFault::kError) {
      // The call is not performed at all: the files stay untouched and the program finds only
      // carry, AX and the extended error changed.
      Fail(r, fault.error);
      if (call.described) {
        note += "injected error " + std::to_string(fault.error) + " (" + DosErrorName(fault.error) +
                ")";
      }
    } else if (fault.kind == DosFault::kCritical) {
      goOn = CriticalError(call, static_cast<uint8_t>(fault.error), &note);
    } else {
      goOn = ControlBreak(call, &note);
    }
    if (!goOn) {
      call.what = note;
      return;
    }
    note += "; ";
    // One fault per call: a later entry in the settings for the same service and count has no
    // effect.
    break;
  }
  // Perform reads AH afresh from the registers. If a Ctrl-Break handler changed AX, the function
  // it left there is carried out, though the call was counted under the old one.
  Perform(call);
  // Perform assigns call.what anew, so the fault's note can be put in front only afterwards.
  if (!note.empty() && call.described) call.what = note + call.what;
}

// Besides answering the call, keeps the code for function 59h. Successful calls do not clear it,
// so the program can still ask after other calls have succeeded.
void Dos::Fail(Registers& r, uint16_t code) {
  r.flags |= kCarry;
  r.ax = code;
  lastError_ = code;
}

// Entry n of the vector table lies at 0000:n*4, the offset word first and then the segment. The
// result has the segment in its upper half; int 24h is read from 0090h and 0092h.
uint32_t Dos::Vector(uint8_t number) {
  return core_.bus().PeekWord(0, static_cast<uint16_t>(number * 4)) |
         static_cast<uint32_t>(core_.bus().PeekWord(0, static_cast<uint16_t>(number * 4 + 2)))
             << 16;
}

// Calls the program's own handler with `regs` and leaves in them what it returned. False means
// that the run is over, either ended inside the handler or stopped here, and the caller must then
// use no answer from `regs`.
bool Dos::RunHandler(uint8_t number, Registers& regs, std::string* note) {
  uint32_t vector = Vector(number);
  auto segment = static_cast<uint16_t>(vector >> 16), offset = static_cast<uint16_t>(vector);
  // CallProgram changes `regs` in place, so the check below needs a copy. AX is left out of the
  // check because it brings back the answer, and int 23h is exempt because its handler may change
  // the registers of the call.
  Registers before = regs;
  if (!core_.CallProgram(segment, offset, regs)) {
    // A handler may end the program instead of returning. That is a proper end, and it must not be
    // overwritten with a message about the host.
    if (!core_.ended()) {
      core_.Stop("korvel: this host cannot run the program's int " + Hex2(number) +
                     "h handler at " + Hex4(segment) + ":" + Hex4(offset),
                 125);
    }
    return false;
  }
  *note += "the program's handler at " + Hex4(segment) + ":" + Hex4(offset);
  // DOS relies on a handler to keep these; one that does not leaves DOS in pieces.
  if (number == 0x24 && (regs.bx != before.bx || regs.cx != before.cx || regs.dx != before.dx ||
                         regs.si != before.si || regs.di != before.di || regs.bp != before.bp ||
                         regs.ds != before.ds || regs.es != before.es)) {
    core_.Stop("korvel: the program's critical-error handler at " + Hex4(segment) + ":" +
                   Hex4(offset) + " did not keep BX, CX, DX, SI, DI, BP, DS and ES",
               125);
    return false;
  }
  return true;
}

// Plays a disk or device error through int 24h. True only for the answer retry, on which Service
// performs the call as usual; with every other answer the call is finished here, by abort or by
// fail.
bool Dos::CriticalError(Call& call, uint8_t code, std::string* note) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8), al = static_cast<uint8_t>(r.ax);
  // What DOS tells the handler: AH bit 7 clear for a disk (set for a character device), bit 0
  // set while writing, bits 1-2 the area (2 a directory, 3 data), bits 3 and 4 that fail and
  // retry are allowed (ignore is not); AL the drive; DI the error; BP:SI the device header.
  bool byHandle = ah == 0x3E || ah == 0x3F || ah == 0x40 || ah == 0x68;
  // These functions take a path at DS:DX, from which the drive can be read; those by handle have
  // it from the open file in BX.
  bool byName = ah == 0x3C || ah == 0x3D || ah == 0x41 || ah == 0x43 || ah == 0x56;
  bool writing = ah == 0x3C || ah == 0x3E || ah == 0x40 || ah == 0x41 || ah == 0x56 || ah == 0x68 ||
                 (ah == 0x43 && al == 0x01);
  // Holds for calls with neither an open file nor a drive letter in the path, and for the standard
  // devices, where the device bit in AH tells the handler not to go by the drive.
  int drive = files_.CurrentDrive();
  bool device = false;
  if (byHandle && r.bx <= 4) {
    device = true;
  } else if (byHandle && files_.DriveOf(r.bx) >= 0) {
    drive = files_.DriveOf(r.bx);
  } else if (byName) {
    // Setting bit 5 turns a capital into a small letter, 'C' 43h into 'c' 63h. Only a letter
    // followed by a colon counts as a drive, so a path without one stays on the current drive.
    uint8_t letter = core_.bus().Peek(r.ds, r.dx) | 0x20;
    if (letter >= 'a' && letter <= 'z' &&
        core_.bus().Peek(r.ds, static_cast<uint16_t>(r.dx + 1)) == ':') {
      drive = letter - 'a';
    }
  }
  // The handler works on a copy: whatever it returns, the program's registers change only through
  // Fail or through the retried call.
  Registers h = r;
  // Writing to an open file on C: gives 18h | 3 << 1 | 1 = 1Fh and drive 2, so AX=1F02h. Opening a
  // file there, which counts as reading in the directory area, gives 1C02h.
  h.ax = static_cast<uint16_t>((device ? 0x80 : 0x00) | 0x18 | (byHandle ? 3 : 2) << 1 |
                               (writing ? 1 : 0))
             << 8 |
         static_cast<uint8_t>(drive);
  h.di = code;
  h.bp = kDeviceHeaderSegment;
  h.si = 0;
  h.flags = 0;
  static const char* const kCriticalNames[] = {"Write protect error",
                                               "Bad unit error",
                                               "Not ready error",
                                               "Bad command error",
                                               "Data error",
                                               "Bad call format error",
                                               "Seek error",
                                               "Non-DOS disk error",
                                               "Sector not found error",
                                               "Printer out of paper error",
                                               "Write fault error",
                                               "Read fault error",
                                               "General failure"};
  // The table is indexed only up to the last critical code; anything above is shown as a general
  // failure.
  const char* name = code <= kLastCriticalError ? kCriticalNames[code] : "General failure";
  char text[120];
  std::snprintf(text, sizeof text, "critical error %02Xh (%s) %s drive %c, AX=%04X DI=%04X: ", code,
                name, writing ? "writing" : "reading", 'A' + drive, h.ax, h.di);
  *note += text;
  uint8_t answer;
  // An unchanged vector means that the program has no handler of its own, or has put the old one
  // back; either way DOS's own prompt answers.
  if (Vector(0x24) == bootVectors_[2]) {
    // COMMAND.COM's own handler asks; in a run nobody answers but the batch's default, Abort.
    std::string prompt = std::string("\r\n") + name + " " + (writing ? "writing" : "reading") +
                         " drive " + static_cast<char>('A' + drive) +
                         "\r\nAbort, Retry, Fail?A\r\n";
    Output(2, prompt);
    *note += "COMMAND.COM asked \"Abort, Retry, Fail?\"";
    answer = 2;
  } else {
    if (!RunHandler(0x24, h, note)) return false;
    // The answer is AL alone; what the handler leaves in AH does not matter.
    answer = static_cast<uint8_t>(h.ax);
  }
  static const char* const kAnswers[] = {"ignore", "retry", "abort", "fail"};
  if (answer > 3) {
    core_.Stop("korvel: the program's critical-error handler answered " + Hex2(answer) +
                   ", which is none of ignore, retry, abort and fail",
               125);
    return false;
  }
  *note += std::string(" answered ") + kAnswers[answer];
  // Ignore is not allowed for this error: DOS takes it for fail.
  if (answer == 0) answer = 3, *note += ", taken for fail";
  if (answer == 1) return true;  // tried again; the fault came once
  if (answer == 2) {
    // Abort ends the program as DOS's int 23h does: with exit code 0.
    core_.End(0);
    RestoreVectors();
    *note += ": the program ended";
    return false;
  }
  Fail(r, kDosFail);
  // Must follow Fail, which stores 83 as the last error. The program gets 83 in AX, while function
  // 59h reports the cause: code 02h, not ready, becomes 13h + 02h = 15h.
  lastError_ = static_cast<uint16_t>(kDosWriteProtected + code);
  *note += ": error 83 (fail)";
  return false;
}

// Plays Ctrl-Break through int 23h. True when the call is still to be carried out, with the
// registers the handler left; false when the run is over.
bool Dos::ControlBreak(Call& call, std::string* note) {
  *note += "Ctrl-Break seen: ";
  if (Vector(0x23) == bootVectors_[1]) {
    Output(1, "^C\r\n");
    core_.End(0);
    RestoreVectors();
    *note += "DOS ended the program";
    return false;
  }
  // The handler gets the call's registers, and DOS carries out the call it returns with.
  Registers h = call.regs;
  // Carry on return asks DOS to end the program, so a carry left over from the program must not
  // reach the handler and come back as its answer.
  h.flags = 0;
  if (!RunHandler(0x23, h, note)) return false;
  if (h.flags & kCarry) {
    core_.End(0);
    RestoreVectors();
    *note += " asked DOS to end the program";
    return false;
  }
  // The handler's flags are only its answer. The program keeps its own, while all other registers
  // are taken over from the handler.
  uint16_t flags = call.regs.flags;
  call.regs = h;
  call.regs.flags = flags;
  *note += " let DOS go on";
  return true;
}

// Copies the vectors from the PSP in simulated memory and not from bootVectors_, so bytes the
// program has changed there are what goes back into the table.
void Dos::RestoreVectors() {
  Bus& bus = core_.bus();
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) {
      bus.Poke(0, static_cast<uint16_t>((0x22 + i) * 4 + b),
               bus.Peek(Machine::kPspSegment, static_cast<uint16_t>(0x0A + i * 4 + b)));
    }
  }
}

// Carries out one function. Each case sets the result registers, describes the call and returns; a
// case left by `break`, like an AH without a case, ends at Unserviced. Cases that do not use
// `succeed` or `fail` leave the carry flag as the program had it.
void Dos::Perform(Call& call) {
  Registers& r = call.regs;
  Bus& bus = core_.bus();
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8), al = static_cast<uint8_t>(r.ax);
  auto succeed = [&]() { r.flags &= ~kCarry; };
  auto fail = [&](uint16_t code) { Fail(r, code); };
  switch (ah) {
    case 0x2B:
      if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
        if (core_.settings().dvPresent) {
          r.ax &= 0xFF00;
          // Major version in the high byte, minor in the low: 020Ah is reported as 2.10.
          r.bx = core_.settings().dvVersion;
          call.Say("DESQview installation check: version %d.%02d", r.bx >> 8, r.bx & 0xFF);
        } else {
          r.ax |= 0x00FF;
          call.what = "DESQview installation check: not installed";
        }
      } else {
        r.ax |= 0x00FF;
        call.what = "DOS set date: refused";
      }
      return;
    case 0x4C:
      core_.End(al);
      RestoreVectors();
      call.Say("DOS end, status %d", al);
      return;
    case 0x62:
      r.bx = Machine::kPspSegment;
      if (call.described) call.what = "DOS PSP segment: " + Hex4(Machine::kPspSegment);
      return;
    case 0x4A: {
      // Measured from the start of the block, so it includes what the program already holds, and
      // one comparison serves both growing and shrinking.
      uint16_t available = static_cast<uint16_t>(Machine::kMemoryTopSegment - blockSegment_);
      if (r.es != blockSegment_) {
        fail(kDosInvalidBlock);
        if (call.described) call.what = "DOS resize block " + Hex4(r.es) + ": not a block";
      } else if (r.bx > available) {
        fail(kDosNotEnoughMemory);
        // Tells the program the largest size it can have, so it can ask again with that. The size
        // asked for is gone from BX by then, hence call.in in the description.
        r.bx = available;
        call.Say("DOS resize block to %u paragraphs: only %u available", call.in.bx, available);
      } else {
        succeed();
        blockParagraphs_ = r.bx;
        call.Say("DOS resize block to %u paragraphs", r.bx);
      }
      return;
    }
    case 0x09: {
      std::string bytes;
      // The limit ends a text that has no '$'; the offset wraps within the segment.
      for (uint16_t i = 0; i < 4096; ++i) {
        char c = static_cast<char>(bus.Peek(r.ds, static_cast<uint16_t>(r.dx + i)));
        if (c == '$') break;
        bytes += c;
      }
      call.Data(bytes);
      Output(1, bytes);
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | '$');
      call.what = "DOS write text to standard output";
      return;
    }
    case 0x19:
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | files_.CurrentDrive());
      if (call.described)
        call.what =
            std::string("DOS current drive: ") + static_cast<char>('A' + files_.CurrentDrive());
      return;
    case 0x47: {
      // DL counts from 1 for A, with 0 for the current drive; 3 becomes drive 2, C.
      int drive = (r.dx & 0xFF) == 0 ? files_.CurrentDrive() : (r.dx & 0xFF) - 1;
      if (!files_.DriveExists(drive)) {
        fail(kDosInvalidDrive);
        call.what = "DOS current directory: no such drive";
        return;
      }
      // Every drive's current directory is its root: the empty text.
      bus.Poke(r.ds, r.si, 0);
      succeed();
      r.ax = 0x0100;
      if (call.described)
        call.what =
            std::string("DOS current directory of ") + static_cast<char>('A' + drive) + ": \\";
      return;
    }
    case 0x44: {
      // Only the query for the device word is served; the other subfunctions go on to Unserviced.
      if (al != 0x00) break;
      uint16_t h = r.bx;
      if (h == 0) {
        r.dx = kConsoleDevice;
      } else if (h == 1 || h == 2) {
        r.dx = kFileOnDriveC;  // the program then copies its console text there
      } else if (h == 3 || h == 4) {
        r.dx = kOtherDevice;
      } else if (files_.DriveOf(h) >= 0) {
        r.dx = static_cast<uint16_t>(files_.DriveOf(h));
      } else {
        fail(kDosInvalidHandle);
        if (call.described)
          call.what = "DOS device information of handle " + std::to_string(h) + ": not open";
        return;
      }
      succeed();
      r.ax = r.dx;
      if (call.described)
        call.what = "DOS device information of handle " + std::to_string(h) + ": " +
                    ((r.dx & 0x80) ? "a device" : "a file");
      return;
    }
    case 0x25: {
      // The same layout that Vector reads. Setting 23h or 24h here is what makes a later
      // Ctrl-Break or critical error call the program.
      bus.PokeWord(0, static_cast<uint16_t>(al * 4), r.dx);
      bus.PokeWord(0, static_cast<uint16_t>(al * 4 + 2), r.ds);
      if (call.described)
        call.what = "DOS set vector " + Hex2(al) + "h" + VectorName(al) + " to " + Hex4(r.ds) +
                    ":" + Hex4(r.dx);
      return;
    }
    case 0x35: {
      uint32_t vector = Vector(al);
      r.bx = static_cast<uint16_t>(vector);
      r.es = static_cast<uint16_t>(vector >> 16);
      if (call.described)
        call.what =
            "DOS vector " + Hex2(al) + "h" + VectorName(al) + ": " + Hex4(r.es) + ":" + Hex4(r.bx);
      return;
    }
    case 0x59: {
      // The extended error of the last call that failed: class, suggested action, locus.
      r.ax = lastError_;
      // Codes 13h to 1Fh are the range CriticalError stores when a call is failed.
      bool media = lastError_ >= kDosWriteProtected && lastError_ <= 0x1F;
      uint8_t errorClass = media                                                              ? 0x0B
                           : lastError_ == kDosAccessDenied                                   ? 0x03
                           : lastError_ == kDosFileNotFound || lastError_ == kDosPathNotFound ? 0x08
                           : lastError_ == 0                                                  ? 0x00
                                             : 0x0D;
      // Class in BH, suggested action in BL: a drive not ready (15h) gives 0B07h, a file not found
      // 0804h. The locus below goes into CH, and CL is kept.
      r.bx = static_cast<uint16_t>(errorClass << 8 | (media ? 0x07 : lastError_ == 0 ? 0 : 0x04));
      r.cx = static_cast<uint16_t>((r.cx & 0x00FF) | (lastError_ == 0 ? 0x00 : 0x02) << 8);
      call.Say("DOS extended error: %u (%s)", lastError_,
               lastError_ == 0 ? "none" : DosErrorName(lastError_));
      return;
    }
    case 0x68: {
      uint16_t error = r.bx <= 4 ? 0 : files_.Commit(r.bx);
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = "DOS commit handle " + std::to_string(r.bx) + ": error " +
                      std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        if (call.described) call.what = "DOS commit handle " + std::to_string(r.bx);
      }
      return;
    }
    case 0x43: {
      std::string name;
      bool terminated = bus.ReadAsciiz(r.ds, r.dx, 127, &name);
      call.Data(name);
      if (al > 1) {
        fail(kDosInvalidFunction);
        call.what = "DOS attributes: no such subfunction";
        return;
      }
      uint16_t error, attributes = r.cx;
      // A path without its end within the limit, or longer than 79 characters, is refused before
      // the files are asked.
      if (!terminated || name.size() > 79) {
        error = kDosPathNotFound;
      } else if (al == 0) {
        error = files_.GetAttributes(name, &attributes);
      } else {
        error = files_.SetAttributes(name, attributes);
      }
      std::string how = al == 0 ? "DOS attributes of " + Shown(name)
                                : "DOS set attributes of " + Shown(name) + " to " +
                                      Hex2(static_cast<uint8_t>(r.cx)) + "h (" +
                                      AttributeNames(r.cx) + ")";
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = how + ": error " + std::to_string(error) + " (" + DosErrorName(error) + ")";
        return;
      }
      succeed();
      if (al == 0) {
        r.cx = attributes;
        if (call.described)
          call.what = how + ": " + Hex2(static_cast<uint8_t>(attributes)) + "h (" +
                      AttributeNames(attributes) + ")";
      } else if (call.described) {
        call.what = how;
      }
      return;
    }
    case 0x3D:
    case 0x3C:
    case 0x5B: {
      std::string name;
      bool terminated = bus.ReadAsciiz(r.ds, r.dx, 127, &name);
      call.Data(name);
      uint16_t handle = 0, error;
      if (!terminated || name.size() > 79) {
        error = kDosPathNotFound;
      } else if (ah == 0x3D) {
        error = files_.Open(name, al, &handle);
      } else {
        // 3Ch and 5Bh differ only in the last argument, which is true when the file has to be a
        // new one.
        error = files_.Create(name, r.cx, &handle, ah == 0x5B);
      }
      static const char* kAccess[] = {"read", "write", "read/write"};
      // The access is in the low three bits of AL: 42h gives 2, read/write. Values above 2 have no
      // name and must not index the table.
      std::string how =
          ah == 0x5B   ? "DOS create new " + Shown(name)
          : ah == 0x3C ? "DOS create " + Shown(name)
                       : "DOS open " + Shown(name) + " " + ((al & 7) <= 2 ? kAccess[al & 7] : "?");
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = how + ": error " + std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        r.ax = handle;
        if (call.described) call.what = how + ": handle " + std::to_string(handle);
      }
      return;
    }
    case 0x3F: {
      std::string data;
      uint16_t error = 0;
      if (r.bx <= 4) {
        data.clear();  // the standard devices have nothing to read
      } else {
        error = files_.Read(r.bx, r.cx, &data);
      }
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = "DOS read handle " + std::to_string(r.bx) + ": error " +
                      std::to_string(error) + " (" + DosErrorName(error) + ")";
        return;
      }
      bus.WriteBytes(r.ds, r.dx, data);
      succeed();
      // May be less than CX. Zero with carry clear is how DOS reports the end of a file, and a
      // read from a standard device gives just that.
      r.ax = static_cast<uint16_t>(data.size());
      call.Say("DOS read handle %u: %zu of %u bytes", call.in.bx, data.size(), call.in.cx);
      return;
    }
    case 0x40: {
      std::string data = bus.ReadBytes(r.ds, r.dx, r.cx);
      call.Data(data);
      // Starts as the full count because the devices take everything; only a write to a file can
      // lower it.
      uint16_t written = r.cx, error = 0;
      uint32_t cutAt = 0;
      if (r.bx <= 2) {
        Output(r.bx, data);
      } else if (r.bx <= 4) {
        // AUX and PRN take everything and keep nothing.
      } else {
        error = files_.Write(r.bx, data, &written, &cutAt);
      }
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = "DOS write handle " + std::to_string(r.bx) + ": error " +
                      std::to_string(error) + " (" + DosErrorName(error) + ")";
        return;
      }
      succeed();
      r.ax = written;
      // A write of no bytes to a file sets its length to the current position, so the description
      // names the cut. The standard handles have no length to cut.
      if (r.cx == 0 && r.bx > 4) {
        call.Say("DOS write handle %u: 0 bytes, the file cut at %u", call.in.bx, cutAt);
      } else {
        call.Say("DOS write handle %u: %u bytes", call.in.bx, written);
      }
      return;
    }
    case 0x41:
    case 0x56: {
      std::string name, newName;
      bool terminated = bus.ReadAsciiz(r.ds, r.dx, 127, &name);
      // The read stands before `&& terminated` so that the second name is fetched even when the
      // first had no end, and both appear in the call's data.
      if (ah == 0x56) terminated = bus.ReadAsciiz(r.es, r.di, 127, &newName) && terminated;
      call.Data(ah == 0x56 ? name + '\0' + newName : name);
      uint16_t error;
      int deleted = 0;
      std::string renamed;
      if (!terminated || name.size() > 79 || newName.size() > 79) {
        error = kDosPathNotFound;
      } else {
        error = ah == 0x41 ? files_.Delete(name, &deleted) : files_.Rename(name, newName, &renamed);
      }
      std::string how = ah == 0x41 ? "DOS delete " + Shown(name)
                                   : "DOS rename " + Shown(name) + " to " + Shown(newName);
      // What a wildcard matched.
      if (error == 0 && name.find_first_of("*?") != std::string::npos) {
        how += ah == 0x41 ? ": " + std::to_string(deleted) + (deleted == 1 ? " file" : " files")
                          : ": " + Shown(renamed) + " renamed";
      }
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = how + ": error " + std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        if (call.described) call.what = how;
      }
      return;
    }
    case 0x3E: {
      // Closing a standard handle succeeds without effect; reads and writes go by its number, so
      // it keeps working afterwards.
      uint16_t error = r.bx <= 4 ? 0 : files_.Close(r.bx);
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = "DOS close handle " + std::to_string(r.bx) + ": error " +
                      std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        if (call.described) call.what = "DOS close handle " + std::to_string(r.bx);
      }
      return;
    }
  }
  // Reached only by functions and subfunctions that no case above has answered.
  core_.Unserviced(call);
}

}  // namespace sim
