// Interrupt 21h's functions of files, drives and directories: DOS's answers to the program, over
// the drives and open files of DosFiles.
#include <string>

#include "sim/dos.h"

namespace sim {
namespace {

// Device information words (int 21h AX=4400h): bit 7 a device; for a file, the drive in bits 0-5.
constexpr uint16_t kConsoleDevice = 0x80D3;  // standard input and output, the console
constexpr uint16_t kOtherDevice = 0x80C0;    // AUX and PRN
constexpr uint16_t kFileOnDriveC = 0x0002;

// DOS's attribute bits in words.
std::string AttributeNames(uint16_t attributes) {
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

// Reads the ASCIIZ name at segment:offset into `name`: whether it is a DOS path at all (ends
// within 128 bytes and has at most 79 characters). A name that is not gets "path not found".
bool PathAt(Bus& bus, uint16_t segment, uint16_t offset, std::string* name) {
  return bus.ReadAsciiz(segment, offset, 127, name) && name->size() <= 79;
}

bool IsWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

template <typename Words>
bool Dos::Finish(Call& call, uint16_t error, Words words) {
  if (error != 0) {
    Fail(call.regs, error);
  } else {
    call.regs.flags &= ~kCarry;
  }
  if (call.described) {
    Told told = words();
    call.what = error != 0 ? told.request + ": error " + std::to_string(error) + " (" +
                                 ErrorName(error) + ")"
                           : told.request + told.result;
  }
  return error == 0;
}

// ---- drives and directories ------------------------------------------------------------------

void Dos::CurrentDrive(Call& call) {
  Registers& r = call.regs;
  r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | files_.CurrentDrive());
  if (call.described)
    call.what = std::string("DOS current drive: ") + static_cast<char>('A' + files_.CurrentDrive());
}

void Dos::CurrentDirectory(Call& call) {
  Registers& r = call.regs;
  int drive = (r.dx & 0xFF) == 0 ? files_.CurrentDrive() : (r.dx & 0xFF) - 1;
  if (!files_.DriveExists(drive)) {
    Fail(r, kDosInvalidDrive);
    call.what = "DOS current directory: no such drive";
    return;
  }
  // Every drive's current directory is its root: the empty text.
  core_.bus().Poke(r.ds, r.si, 0);
  r.flags &= ~kCarry;
  r.ax = 0x0100;
  if (call.described)
    call.what = std::string("DOS current directory of ") + static_cast<char>('A' + drive) + ": \\";
}

void Dos::DeviceControl(Call& call) {
  Registers& r = call.regs;
  // Only the device information (AL=00h) is carried out.
  if (call.al() != 0x00) return core_.Unserviced(call);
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
    Fail(r, kDosInvalidHandle);
    if (call.described)
      call.what = "DOS device information of handle " + std::to_string(h) + ": not open";
    return;
  }
  r.flags &= ~kCarry;
  r.ax = r.dx;
  if (call.described)
    call.what = "DOS device information of handle " + std::to_string(h) + ": " +
                ((r.dx & 0x80) ? "a device" : "a file");
}

// ---- files -----------------------------------------------------------------------------------

void Dos::Create(Call& call) {
  CreateFile(call, false);
}

void Dos::CreateNew(Call& call) {
  CreateFile(call, true);
}

void Dos::CreateFile(Call& call, bool exclusive) {
  Registers& r = call.regs;
  std::string name;
  bool isPath = PathAt(core_.bus(), r.ds, r.dx, &name);
  call.Data(name);
  uint16_t handle = 0;
  uint16_t error = isPath ? files_.Create(name, r.cx, &handle, exclusive) : kDosPathNotFound;
  if (Finish(call, error, [&] {
        return Told{(exclusive ? "DOS create new " : "DOS create ") + Shown(name),
                    ": handle " + std::to_string(handle)};
      })) {
    r.ax = handle;
  }
}

void Dos::Open(Call& call) {
  Registers& r = call.regs;
  uint8_t mode = call.al();
  std::string name;
  bool isPath = PathAt(core_.bus(), r.ds, r.dx, &name);
  call.Data(name);
  uint16_t handle = 0;
  uint16_t error = isPath ? files_.Open(name, mode, &handle) : kDosPathNotFound;
  if (Finish(call, error, [&] {
        static const char* const kAccess[] = {"read", "write", "read/write"};
        return Told{"DOS open " + Shown(name) + " " + ((mode & 7) <= 2 ? kAccess[mode & 7] : "?"),
                    ": handle " + std::to_string(handle)};
      })) {
    r.ax = handle;
  }
}

void Dos::Close(Call& call) {
  Registers& r = call.regs;
  uint16_t error = r.bx <= 4 ? 0 : files_.Close(r.bx);
  Finish(call, error, [&] { return Told{"DOS close handle " + std::to_string(r.bx), ""}; });
}

void Dos::Read(Call& call) {
  Registers& r = call.regs;
  std::string data;  // the standard devices have nothing to read
  uint16_t error = r.bx <= 4 ? 0 : files_.Read(r.bx, r.cx, &data);
  if (!Finish(call, error, [&] {
        // A read that succeeded is told with the handle and count the program passed, also when
        // a Ctrl-Break handler changed them before DOS went on.
        return Told{
            "DOS read handle " + std::to_string(error != 0 ? r.bx : call.in.bx),
            ": " + std::to_string(data.size()) + " of " + std::to_string(call.in.cx) + " bytes"};
      })) {
    return;
  }
  core_.bus().WriteBytes(r.ds, r.dx, data);
  r.ax = static_cast<uint16_t>(data.size());
}

void Dos::Write(Call& call) {
  Registers& r = call.regs;
  std::string data = core_.bus().ReadBytes(r.ds, r.dx, r.cx);
  call.Data(data);
  uint16_t written = r.cx, error = 0;
  uint32_t cutAt = 0;
  if (r.bx <= 2) {
    Output(r.bx, data);
  } else if (r.bx <= 4) {
    // AUX and PRN take everything and keep nothing.
  } else {
    error = files_.Write(r.bx, data, &written, &cutAt);
  }
  if (Finish(call, error, [&] {
        // As a read, told with the handle the program passed when it succeeded.
        return Told{"DOS write handle " + std::to_string(error != 0 ? r.bx : call.in.bx),
                    r.cx == 0 && r.bx > 4 ? ": 0 bytes, the file cut at " + std::to_string(cutAt)
                                          : ": " + std::to_string(written) + " bytes"};
      })) {
    r.ax = written;
  }
}

void Dos::Commit(Call& call) {
  Registers& r = call.regs;
  uint16_t error = r.bx <= 4 ? 0 : files_.Commit(r.bx);
  Finish(call, error, [&] { return Told{"DOS commit handle " + std::to_string(r.bx), ""}; });
}

void Dos::Delete(Call& call) {
  Registers& r = call.regs;
  std::string name;
  bool isPath = PathAt(core_.bus(), r.ds, r.dx, &name);
  call.Data(name);
  int deleted = 0;
  uint16_t error = isPath ? files_.Delete(name, &deleted) : kDosPathNotFound;
  Finish(call, error, [&] {
    // What a wildcard matched.
    return Told{"DOS delete " + Shown(name),
                IsWildcard(name)
                    ? ": " + std::to_string(deleted) + (deleted == 1 ? " file" : " files")
                    : ""};
  });
}

void Dos::Rename(Call& call) {
  Registers& r = call.regs;
  std::string name, newName;
  bool isPath = PathAt(core_.bus(), r.ds, r.dx, &name);
  isPath = PathAt(core_.bus(), r.es, r.di, &newName) && isPath;
  call.Data(name + '\0' + newName);
  std::string renamed;
  uint16_t error = isPath ? files_.Rename(name, newName, &renamed) : kDosPathNotFound;
  Finish(call, error, [&] {
    // What a wildcard matched.
    return Told{"DOS rename " + Shown(name) + " to " + Shown(newName),
                IsWildcard(name) ? ": " + Shown(renamed) + " renamed" : ""};
  });
}

void Dos::Attributes(Call& call) {
  Registers& r = call.regs;
  std::string name;
  bool isPath = PathAt(core_.bus(), r.ds, r.dx, &name);
  call.Data(name);
  if (call.al() == 0x00) {
    uint16_t attributes = r.cx;
    uint16_t error = isPath ? files_.GetAttributes(name, &attributes) : kDosPathNotFound;
    if (Finish(call, error, [&] {
          return Told{"DOS attributes of " + Shown(name),
                      ": " + Hex2(static_cast<uint8_t>(attributes)) + "h (" +
                          AttributeNames(attributes) + ")"};
        })) {
      r.cx = attributes;
    }
  } else if (call.al() == 0x01) {
    uint16_t error = isPath ? files_.SetAttributes(name, r.cx) : kDosPathNotFound;
    Finish(call, error, [&] {
      return Told{"DOS set attributes of " + Shown(name) + " to " +
                      Hex2(static_cast<uint8_t>(r.cx)) + "h (" + AttributeNames(r.cx) + ")",
                  ""};
    });
  } else {
    Fail(r, kDosInvalidFunction);
    call.what = "DOS attributes: no such subfunction";
  }
}

}  // namespace sim
