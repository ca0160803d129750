// Interrupt 21h: what DOS does for the program.
#include "sim/dos.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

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
  }
  return "error";
}

constexpr uint16_t kCarry = 0x0001;

// Device information words (int 21h AX=4400h): bit 7 a device; for a file, the drive in bits 0-5.
constexpr uint16_t kConsoleDevice = 0x80D3;  // standard input and output, the console
constexpr uint16_t kOtherDevice = 0x80C0;    // AUX and PRN
constexpr uint16_t kFileOnDriveC = 0x0002;

}  // namespace

Dos::Dos(Core& core) : core_(core), files_(core.settings().drives) {}

void Dos::Boot(const std::string& tail) {
  Bus& bus = core_.bus();
  constexpr uint16_t psp = Machine::kPspSegment;
  // The PSP: INT 20h, the end of the program's memory, empty FCBs and the command tail.
  uint8_t block[0x100] = {0xCD, 0x20, static_cast<uint8_t>(Machine::kMemoryTopSegment),
                          static_cast<uint8_t>(Machine::kMemoryTopSegment >> 8)};
  for (size_t fcb : {0x5C, 0x6C}) std::memset(block + fcb + 1, ' ', 11);
  size_t length = tail.size() < 127 ? tail.size() : 127;
  block[0x80] = static_cast<uint8_t>(length);
  std::memcpy(block + 0x81, tail.data(), length);
  // The carriage return ends the tail where there is room for it (a tail of 127 characters
  // fills the PSP to its last byte).
  if (length < 127) block[0x81 + length] = 0x0D;
  bus.WriteBytes(psp, 0, block, sizeof block);
  blockSegment_ = Machine::kFirstFreeSegment;
  blockParagraphs_ = Machine::kMemoryTopSegment - Machine::kFirstFreeSegment;
}

void Dos::Output(int handle, const std::string& bytes) {
  if (handle == 2) {
    core_.console().ErrorOutput(ConsoleText(bytes));
  } else {
    core_.console().Output(ConsoleText(bytes));
  }
}

void Dos::Service(Call& call) {
  Registers& r = call.regs;
  Bus& bus = core_.bus();
  const Settings& settings = core_.settings();
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8), al = static_cast<uint8_t>(r.ax);
  auto succeed = [&]() { r.flags &= ~kCarry; };
  auto fail = [&](uint16_t code) {
    r.flags |= kCarry;
    r.ax = code;
  };
  ++calls_[ah];
  for (const DosFault& fault : settings.faults) {
    if (fault.service != ah || fault.call != calls_[ah]) continue;
    fail(fault.error);
    call.Say("DOS function %02Xh, call %u: injected error %u (%s)", ah, calls_[ah], fault.error,
             DosErrorName(fault.error));
    return;
  }
  switch (ah) {
    case 0x2B:
      if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
        if (settings.dvPresent) {
          r.ax &= 0xFF00;
          r.bx = settings.dvVersion;
          call.Say("DESQview installation check: version %d.%02d", settings.dvVersion >> 8,
                   settings.dvVersion & 0xFF);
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
      call.Say("DOS end, status %d", al);
      return;
    case 0x62:
      r.bx = Machine::kPspSegment;
      if (call.described) call.what = "DOS PSP segment: " + Hex4(Machine::kPspSegment);
      return;
    case 0x4A: {
      uint16_t available = static_cast<uint16_t>(Machine::kMemoryTopSegment - blockSegment_);
      if (r.es != blockSegment_) {
        fail(kDosInvalidBlock);
        if (call.described) call.what = "DOS resize block " + Hex4(r.es) + ": not a block";
      } else if (r.bx > available) {
        fail(kDosNotEnoughMemory);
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
        error = files_.Create(name, r.cx, &handle, ah == 0x5B);
      }
      static const char* kAccess[] = {"read", "write", "read/write"};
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
      r.ax = static_cast<uint16_t>(data.size());
      call.Say("DOS read handle %u: %zu of %u bytes", call.in.bx, data.size(), call.in.cx);
      return;
    }
    case 0x40: {
      std::string data = bus.ReadBytes(r.ds, r.dx, r.cx);
      call.Data(data);
      uint16_t written = r.cx, error = 0;
      if (r.bx <= 2) {
        Output(r.bx, data);
      } else if (r.bx <= 4) {
        // AUX and PRN take everything and keep nothing.
      } else {
        error = files_.Write(r.bx, data, &written);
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
      call.Say("DOS write handle %u: %u bytes", call.in.bx, written);
      return;
    }
    case 0x41:
    case 0x56: {
      std::string name, newName;
      bool terminated = bus.ReadAsciiz(r.ds, r.dx, 127, &name);
      if (ah == 0x56) terminated = bus.ReadAsciiz(r.es, r.di, 127, &newName) && terminated;
      call.Data(ah == 0x56 ? name + '\0' + newName : name);
      uint16_t error;
      if (!terminated || name.size() > 79 || newName.size() > 79) {
        error = kDosPathNotFound;
      } else {
        error = ah == 0x41 ? files_.Delete(name) : files_.Rename(name, newName);
      }
      std::string how = ah == 0x41 ? "DOS delete " + Shown(name)
                                   : "DOS rename " + Shown(name) + " to " + Shown(newName);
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
    case 0x43: {
      if (al != 0) break;
      std::string name;
      bool terminated = bus.ReadAsciiz(r.ds, r.dx, 127, &name);
      call.Data(name);
      uint16_t attributes = 0;
      uint16_t error =
          !terminated || name.size() > 79 ? kDosPathNotFound : files_.Attributes(name, &attributes);
      std::string how = "DOS attributes of " + Shown(name);
      if (error != 0) {
        fail(error);
        if (call.described)
          call.what = how + ": error " + std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        r.cx = attributes;
        if (call.described) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%02Xh", attributes);
          call.what = how + ": " + hex;
        }
      }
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
    case 0x3E: {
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
  core_.Unserviced(call);
}

}  // namespace sim
