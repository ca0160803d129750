// The core of the simulated PC: start-up, the dispatch and trace of interrupts, and DOS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "sim/cp437.h"
#include "sim/json.h"
#include "sim/machine_state.h"

namespace sim {

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

namespace {

constexpr uint16_t kBiosData = 0x0040;

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void AddRegisters(Json& json, const Registers& r, bool flags) {
  json.BeginObject();
  json.Field("ax", Hex4(r.ax));
  json.Field("bx", Hex4(r.bx));
  json.Field("cx", Hex4(r.cx));
  json.Field("dx", Hex4(r.dx));
  json.Field("si", Hex4(r.si));
  json.Field("di", Hex4(r.di));
  json.Field("bp", Hex4(r.bp));
  json.Field("ds", Hex4(r.ds));
  json.Field("es", Hex4(r.es));
  if (flags) json.Field("flags", Hex4(r.flags));
  json.EndObject();
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += Hex2(static_cast<uint8_t>(c));
  return out;
}

// A DOS name for the trace: printable, UTF-8.
std::string Shown(const std::string& cp437) {
  return Cp437ToUtf8(cp437);
}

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
    case 8:
      return "not enough memory";
    case 9:
      return "invalid memory block";
    case kDosInvalidAccess:
      return "invalid access code";
    case kDosInvalidDrive:
      return "invalid drive";
  }
  return "error";
}

}  // namespace

Machine::State::State(const Settings& s, Memory& m)
    : settings(s), memory(m), files(s.drives), store(s.desktopPath) {
  if (!settings.tracePath.empty()) {
    traceFd = open(settings.tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (traceFd < 0) {
      Stop("korvel: cannot open the trace file " + settings.tracePath + ": " + std::strerror(errno),
           125);
    }
  }
  if (!settings.screenPath.empty() && !ended) {
    screenFd = open(settings.screenPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (screenFd < 0) {
      Stop("korvel: cannot open the screen file " + settings.screenPath + ": " +
               std::strerror(errno),
           125);
    }
  }
  if (settings.keysScripted) {
    std::vector<Key> parsed;
    std::string error;
    if (!ParseKeyScript(settings.keys, &parsed, &error)) {
      Stop("korvel: " + error, 125);
    }
    keys.assign(parsed.begin(), parsed.end());
  } else {
    terminal = isatty(STDIN_FILENO) != 0;
  }
}

void Machine::State::Stop(const std::string& reason, int exitStatus) {
  if (ended) return;
  std::string text = reason.rfind("korvel:", 0) == 0 ? reason : "korvel: " + reason;
  std::cerr << text << std::endl;
  ended = true;
  status = exitStatus;
}

uint16_t Machine::State::PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(Peek(segment, offset) |
                               Peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void Machine::State::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, static_cast<uint8_t>(value));
  Poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::string Machine::State::ReadBytes(uint16_t segment, uint16_t offset, size_t count) {
  std::string bytes;
  bytes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(Peek(segment, static_cast<uint16_t>(offset + i)));
  }
  return bytes;
}

void Machine::State::WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    Poke(segment, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(bytes[i]));
  }
}

bool Machine::State::ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit,
                                std::string* text) {
  text->clear();
  for (size_t i = 0; i <= limit; ++i) {
    uint8_t c = Peek(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) return true;
    *text += static_cast<char>(c);
  }
  return false;
}

void Machine::State::WriteConsole(int fd, const std::string& bytes) {
  std::string kept;
  for (char c : bytes) {
    if (c != '\r') kept += c;
  }
  WriteAll(fd, Cp437ToUtf8(kept));
}

void Machine::State::TraceLine(const std::string& line) {
  if (traceFd < 0) return;
  // One write per line, so that the lines of runs sharing the file never mix.
  std::string text = line + "\n";
  if (write(traceFd, text.data(), text.size()) < 0) {
    // A trace that cannot be written is not the program's fault; the run goes on.
  }
}

void Machine::State::Trace(const Call& call) {
  if (traceFd < 0) return;
  Json json;
  json.BeginObject();
  json.Field("int", Hex2(call.number));
  json.Key("in");
  AddRegisters(json, call.in, false);
  if (call.message) {
    json.Key("push");
    json.BeginArray();
    for (auto i = call.taken.rbegin(); i != call.taken.rend(); ++i) json.String(Hex4(*i));
    json.EndArray();
    json.Key("pop");
    json.BeginArray();
    for (auto i = call.left.rbegin(); i != call.left.rend(); ++i) json.String(Hex4(*i));
    json.EndArray();
  }
  if (call.hasData) json.Field("data", HexBytes(call.data));
  json.Key("out");
  AddRegisters(json, call.regs, true);
  json.Field("what", call.what);
  json.EndObject();
  TraceLine(json.Text());
}

void Machine::State::Snapshot(const std::string& when) {
  if (screenFd < 0) return;
  int columns = Columns(), row, col;
  CursorOf(&row, &col);
  Json json;
  json.BeginObject();
  json.Field("when", when);
  json.Field("mode", static_cast<int>(Peek(0x0040, 0x49)));
  json.Field("segment", Hex4(screenSegment));
  json.Key("cursor");
  json.BeginArray();
  json.Number(row);
  json.Number(col);
  json.EndArray();
  json.Field("cursorShape", Hex4(PeekWord(0x0040, 0x60)));
  std::vector<std::string> text, attributes;
  for (int r = 0; r < 25; ++r) {
    std::string characters, colours;
    for (int c = 0; c < columns; ++c) {
      uint16_t at = static_cast<uint16_t>((r * columns + c) * 2);
      characters += static_cast<char>(Peek(screenSegment, at));
      colours += Hex2(Peek(screenSegment, static_cast<uint16_t>(at + 1)));
    }
    text.push_back(Cp437ToUtf8(characters));
    attributes.push_back(colours);
  }
  json.Key("text");
  json.BeginArray();
  for (const std::string& line : text) json.String(line);
  json.EndArray();
  json.Key("attributes");
  json.BeginArray();
  for (const std::string& line : attributes) json.String(line);
  json.EndArray();
  json.EndObject();
  std::string line = json.Text() + "\n";
  if (write(screenFd, line.data(), line.size()) < 0) {
    // As with the trace: a snapshot that cannot be written does not stop the run.
  }
}

void Machine::State::Unserviced(Call& call) {
  char text[80];
  std::snprintf(text, sizeof text, "korvel: unserviced interrupt %02Xh AX=%04X", call.number,
                call.in.ax);
  call.what = "unserviced";
  Stop(text, 125);
}

// ---- DOS ---------------------------------------------------------------------------------------

void Machine::State::Dos(Call& call) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8), al = static_cast<uint8_t>(r.ax);
  char text[160];
  auto succeed = [&]() { r.flags &= ~0x0001; };
  auto fail = [&](uint16_t code) {
    r.flags |= 0x0001;
    r.ax = code;
  };
  switch (ah) {
    case 0x2B:
      if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
        if (settings.dvPresent) {
          r.ax &= 0xFF00;
          r.bx = settings.dvVersion;
          std::snprintf(text, sizeof text, "DESQview installation check: version %d.%02d",
                        settings.dvVersion >> 8, settings.dvVersion & 0xFF);
          call.what = text;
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
      ended = true;
      status = al;
      std::snprintf(text, sizeof text, "DOS end, status %d", al);
      call.what = text;
      return;
    case 0x62:
      r.bx = kPspSegment;
      call.what = "DOS PSP segment: " + Hex4(kPspSegment);
      return;
    case 0x4A: {
      uint16_t available = static_cast<uint16_t>(kMemoryTopSegment - blockSegment);
      if (r.es != blockSegment) {
        fail(9);
        call.what = "DOS resize block " + Hex4(r.es) + ": not a block";
      } else if (r.bx > available) {
        fail(8);
        r.bx = available;
        std::snprintf(text, sizeof text, "DOS resize block to %u paragraphs: only %u available",
                      call.in.bx, available);
        call.what = text;
      } else {
        succeed();
        blockParagraphs = r.bx;
        std::snprintf(text, sizeof text, "DOS resize block to %u paragraphs", r.bx);
        call.what = text;
      }
      return;
    }
    case 0x09: {
      std::string bytes;
      for (uint16_t i = 0; i < 4096; ++i) {
        char c = static_cast<char>(Peek(r.ds, static_cast<uint16_t>(r.dx + i)));
        if (c == '$') break;
        bytes += c;
      }
      call.Data(bytes);
      WriteConsole(STDOUT_FILENO, bytes);
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | '$');
      call.what = "DOS write text to standard output";
      return;
    }
    case 0x19:
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | files.CurrentDrive());
      call.what =
          std::string("DOS current drive: ") + static_cast<char>('A' + files.CurrentDrive());
      return;
    case 0x47: {
      int drive = (r.dx & 0xFF) == 0 ? files.CurrentDrive() : (r.dx & 0xFF) - 1;
      if (!files.DriveExists(drive)) {
        fail(kDosInvalidDrive);
        call.what = "DOS current directory: no such drive";
        return;
      }
      // Every drive's current directory is its root: the empty text.
      Poke(r.ds, r.si, 0);
      succeed();
      r.ax = 0x0100;
      call.what =
          std::string("DOS current directory of ") + static_cast<char>('A' + drive) + ": \\";
      return;
    }
    case 0x44: {
      if (al != 0x00) break;
      uint16_t h = r.bx;
      if (h == 0) {
        r.dx = 0x80D3;  // the console device
      } else if (h == 1 || h == 2) {
        r.dx = 0x0002;  // a file on drive C: the program then copies its console text there
      } else if (h == 3 || h == 4) {
        r.dx = 0x80C0;
      } else if (files.DriveOf(h) >= 0) {
        r.dx = static_cast<uint16_t>(files.DriveOf(h));
      } else {
        fail(kDosInvalidHandle);
        call.what = "DOS device information of handle " + std::to_string(h) + ": not open";
        return;
      }
      succeed();
      r.ax = r.dx;
      call.what = "DOS device information of handle " + std::to_string(h) + ": " +
                  ((r.dx & 0x80) ? "a device" : "a file");
      return;
    }
    case 0x3D:
    case 0x3C: {
      std::string name;
      bool terminated = ReadAsciiz(r.ds, r.dx, 127, &name);
      call.Data(name);
      uint16_t handle = 0, error;
      if (!terminated || name.size() > 79) {
        error = kDosPathNotFound;
      } else if (ah == 0x3D) {
        error = files.Open(name, al, &handle);
      } else {
        error = files.Create(name, r.cx, &handle);
      }
      static const char* kAccess[] = {"read", "write", "read/write"};
      std::string how =
          ah == 0x3C ? "DOS create " + Shown(name)
                     : "DOS open " + Shown(name) + " " + ((al & 7) <= 2 ? kAccess[al & 7] : "?");
      if (error != 0) {
        fail(error);
        call.what = how + ": error " + std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        r.ax = handle;
        call.what = how + ": handle " + std::to_string(handle);
      }
      return;
    }
    case 0x3F: {
      std::string data;
      uint16_t error = 0;
      if (r.bx <= 4) {
        data.clear();  // the standard devices have nothing to read
      } else {
        error = files.Read(r.bx, r.cx, &data);
      }
      if (error != 0) {
        fail(error);
        call.what = "DOS read handle " + std::to_string(r.bx) + ": error " + std::to_string(error) +
                    " (" + DosErrorName(error) + ")";
        return;
      }
      WriteBytes(r.ds, r.dx, data);
      succeed();
      r.ax = static_cast<uint16_t>(data.size());
      std::snprintf(text, sizeof text, "DOS read handle %u: %zu of %u bytes", call.in.bx,
                    data.size(), call.in.cx);
      call.what = text;
      return;
    }
    case 0x40: {
      std::string data = ReadBytes(r.ds, r.dx, r.cx);
      call.Data(data);
      uint16_t written = r.cx, error = 0;
      if (r.bx == 0 || r.bx == 1) {
        WriteConsole(STDOUT_FILENO, data);
      } else if (r.bx == 2) {
        WriteConsole(STDERR_FILENO, data);
      } else if (r.bx <= 4) {
        // AUX and PRN take everything and keep nothing.
      } else {
        error = files.Write(r.bx, data, &written);
      }
      if (error != 0) {
        fail(error);
        call.what = "DOS write handle " + std::to_string(r.bx) + ": error " +
                    std::to_string(error) + " (" + DosErrorName(error) + ")";
        return;
      }
      succeed();
      r.ax = written;
      std::snprintf(text, sizeof text, "DOS write handle %u: %u bytes", call.in.bx, written);
      call.what = text;
      return;
    }
    case 0x3E: {
      uint16_t error = r.bx <= 4 ? 0 : files.Close(r.bx);
      if (error != 0) {
        fail(error);
        call.what = "DOS close handle " + std::to_string(r.bx) + ": error " +
                    std::to_string(error) + " (" + DosErrorName(error) + ")";
      } else {
        succeed();
        call.what = "DOS close handle " + std::to_string(r.bx);
      }
      return;
    }
  }
  Unserviced(call);
}

// ---- the machine -------------------------------------------------------------------------------

Machine::Machine(const Settings& settings, Memory& memory)
    : state_(std::make_unique<State>(settings, memory)) {}

Machine::~Machine() {
  Finish();
}

void Machine::Boot(const std::string& tail) {
  State& s = *state_;
  // The interrupt table: every vector leads to an IRET in the BIOS, except the mouse driver's,
  // which is not installed.
  for (int v = 0; v < 256; ++v) {
    s.PokeWord(0, static_cast<uint16_t>(v * 4), v == 0x33 ? 0 : 0xFF53);
    s.PokeWord(0, static_cast<uint16_t>(v * 4 + 2), v == 0x33 ? 0 : 0xF000);
  }
  s.Poke(0xF000, 0xFF53, 0xCF);

  // The BIOS data area.
  bool mono = s.settings.videoMode == 7;
  s.PokeWord(kBiosData, 0x10, mono ? 0x0031 : 0x0021);  // equipment: initial video, a floppy
  s.PokeWord(kBiosData, 0x13, 640);                     // conventional memory, KB
  s.PokeWord(kBiosData, 0x1A, 0x1E);                    // an empty keyboard buffer
  s.PokeWord(kBiosData, 0x1C, 0x1E);
  s.PokeWord(kBiosData, 0x80, 0x1E);
  s.PokeWord(kBiosData, 0x82, 0x3E);
  s.SetVideoMode(s.settings.videoMode, true);

  // The PSP: INT 20h, the end of the program's memory, empty FCBs and the command tail.
  for (uint16_t i = 0; i < 0x100; ++i) s.Poke(kPspSegment, i, 0);
  s.Poke(kPspSegment, 0, 0xCD);
  s.Poke(kPspSegment, 1, 0x20);
  s.PokeWord(kPspSegment, 2, kMemoryTopSegment);
  for (uint16_t fcb : {0x5C, 0x6C}) {
    for (uint16_t i = 1; i <= 11; ++i) s.Poke(kPspSegment, static_cast<uint16_t>(fcb + i), ' ');
  }
  std::string text = tail.substr(0, 127);
  s.Poke(kPspSegment, 0x80, static_cast<uint8_t>(text.size()));
  s.WriteBytes(kPspSegment, 0x81, text);
  // The carriage return ends the tail where there is room for it (a tail of 127 characters
  // fills the PSP to its last byte).
  if (text.size() < 127) s.Poke(kPspSegment, static_cast<uint16_t>(0x81 + text.size()), 0x0D);
  s.blockSegment = kFirstFreeSegment;
  s.blockParagraphs = kMemoryTopSegment - kFirstFreeSegment;
}

void Machine::Interrupt(uint8_t number, Registers& regs, Stack& stack) {
  State& s = *state_;
  if (s.ended) return;
  Call call(number, regs);
  RecordingStack recording(stack, call);
  switch (number) {
    case 0x21:
      s.Dos(call);
      break;
    case 0x10:
      s.Video(call);
      break;
    case 0x16:
      s.Keyboard(call);
      break;
    case 0x33:
      s.Mouse(call);
      break;
    case 0x15:
      s.System(call, recording);
      break;
    default:
      s.Unserviced(call);
      break;
  }
  s.Trace(call);
}

uint8_t Machine::PortIn(uint16_t port) {
  return state_->PortRead(port);
}

void Machine::PortOut(uint16_t port, uint8_t value) {
  state_->PortWrite(port, value);
}

bool Machine::Ended() const {
  return state_->ended;
}

int Machine::ExitStatus() const {
  return state_->status;
}

void Machine::Stop(const std::string& reason, int status) {
  state_->Stop(reason, status);
}

uint16_t Machine::BlockSegment() const {
  return state_->blockSegment;
}

uint16_t Machine::BlockParagraphs() const {
  return state_->blockParagraphs;
}

void Machine::Finish() {
  State& s = *state_;
  s.store.UnlockAll();
  s.critical = 0;
  s.tty.Restore();
  if (s.finished) return;
  s.finished = true;
  s.files.CloseAll();
  s.Snapshot("end");
  if (s.screenFd >= 0) {
    close(s.screenFd);
    s.screenFd = -1;
  }
  std::cout.flush();
  std::cerr.flush();
  if (s.traceFd >= 0) {
    close(s.traceFd);
    s.traceFd = -1;
  }
}

}  // namespace sim
