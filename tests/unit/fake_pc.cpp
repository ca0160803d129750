/*
 * Plays the PC for unit tests: the functions of namespace pc at the end work on one Pc object in
 * ordinary memory. Interrupt and InterruptWithStack first record the request, then pass it to the
 * video, keyboard or DOS handler, or to the test's own desqview callback. Far memory goes through
 * ReadByte and WriteByte, which know the screen, the command tail and the pointers given to
 * AddressOf. Those pointers are borrowed, so their memory must live as long as the addresses are
 * used. Reset starts a new machine and makes earlier addresses and file handles invalid.
 */
#include "fake_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/base.h"

namespace fake {

namespace {

constexpr uint16_t kPspSegment = 0x1000;
// Segments are mere tags from here on: 2000h + i names the i-th pointer handed over, not a place
// 16 * i bytes further on.
constexpr uint16_t kFirstDataSegment = 0x2000;

// The contents stay in Pc::files under this name, so a closed file keeps its text and can be
// opened again.
struct OpenFile {
  std::string name;
  size_t pos = 0;
  bool writable = false;
};

Pc* machine = nullptr;
// Not owned and not copied; the index is the segment less 2000h.
std::vector<const uint8_t*> handedOver;  // pointer of segment kFirstDataSegment + i
std::map<uint16_t, OpenFile> openFiles;
// DOS keeps handles 0 to 4 for the standard devices. Reset does not set this back, so the number a
// file gets depends on what ran before.
uint16_t nextHandle = 5;

uint8_t* Resolve(pc::FarAddress at) {
  if (at.segment >= kFirstDataSegment &&
      static_cast<size_t>(at.segment - kFirstDataSegment) < handedOver.size()) {
    // The constness goes because DOS reads fill the caller's buffer through the same table.
    return const_cast<uint8_t*>(handedOver[at.segment - kFirstDataSegment]) + at.offset;
  }
  return nullptr;
}

uint8_t ReadByte(pc::FarAddress at) {
  Pc& m = Machine();
  // 25 rows of 80 cells with two bytes each make 4000 bytes, taken as one flat array.
  if (at.segment == 0xB800 && at.offset < 4000) return (&m.cells[0][0][0])[at.offset];
  // The command tail as DOS lays it out: its length at 80h, the text from 81h, then a carriage
  // return. A tail of three characters fills 81h to 83h, and 84h reads 0Dh.
  if (at.segment == kPspSegment) {
    if (at.offset == 0x80) return static_cast<uint8_t>(m.tail.size());
    if (at.offset > 0x80 && at.offset - 0x81u < m.tail.size()) {
      return static_cast<uint8_t>(m.tail[at.offset - 0x81]);
    }
    return 0x0D;
  }
  uint8_t* p = Resolve(at);
  if (p == nullptr) {
    // An address that was never handed over fails the test. The 0 returned also ends the loop in
    // ReadAsciiz.
    ADD_FAILURE_AT(__FILE__, __LINE__);
    return 0;
  }
  return *p;
}

void WriteByte(pc::FarAddress at, uint8_t value) {
  Pc& m = Machine();
  if (at.segment == 0xB800 && at.offset < 4000) {
    (&m.cells[0][0][0])[at.offset] = value;
    return;
  }
  uint8_t* p = Resolve(at);
  if (p != nullptr) *p = value;
}

std::string ReadString(uint16_t segment, uint16_t offset, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    s += static_cast<char>(ReadByte({segment, static_cast<uint16_t>(offset + i)}));
  }
  return s;
}

std::string ReadAsciiz(uint16_t segment, uint16_t offset) {
  std::string s;
  for (uint16_t i = 0;; ++i) {
    char c = static_cast<char>(ReadByte({segment, static_cast<uint16_t>(offset + i)}));
    if (c == 0) return s;
    s += c;
  }
}

void Scroll(bool up, uint8_t lines, uint8_t attr, int top, int left, int bottom, int right) {
  Pc& m = Machine();
  int height = bottom - top + 1;
  // 0 lines clears the whole area, as in the BIOS, and larger counts are cut to its height.
  if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
  for (int step = 0; step < lines; ++step) {
    if (up) {
      // Upwards the rows are copied from the top down, downwards from the bottom up, so no row is
      // overwritten before it has been copied. With rows 3 to 5 going up, 4 goes to 3, 5 to 4, and
      // 5 is blanked.
      for (int r = top; r < bottom; ++r) {
        for (int c = left; c <= right; ++c) std::memcpy(m.cells[r][c], m.cells[r + 1][c], 2);
      }
    } else {
      for (int r = bottom; r > top; --r) {
        for (int c = left; c <= right; ++c) std::memcpy(m.cells[r][c], m.cells[r - 1][c], 2);
      }
    }
    int blank = up ? bottom : top;
    for (int c = left; c <= right; ++c) {
      m.cells[blank][c][0] = ' ';
      m.cells[blank][c][1] = attr;
    }
  }
}

// Rows travel in the high byte and columns in the low byte, both from 0. Functions without a case,
// teletype output (0Eh) among them, change nothing here, though Interrupt has already recorded
// them.
void Video(pc::Registers& r) {
  Pc& m = Machine();
  switch (r.ah()) {
    case 0x00:
      m.videoMode = r.al();
      m.cursorRow = m.cursorCol = 0;
      break;
    case 0x02:
      m.cursorRow = static_cast<uint8_t>(r.dx >> 8);
      m.cursorCol = static_cast<uint8_t>(r.dx);
      break;
    case 0x03:
      r.dx = static_cast<uint16_t>(m.cursorRow << 8 | m.cursorCol);
      break;
    case 0x06:
    case 0x07:
      Scroll(r.ah() == 0x06, r.al(), r.bh(), r.cx >> 8, r.cx & 0xFF, r.dx >> 8, r.dx & 0xFF);
      break;
    case 0x08:
      r.ax = static_cast<uint16_t>(m.cells[m.cursorRow][m.cursorCol][1] << 8 |
                                   m.cells[m.cursorRow][m.cursorCol][0]);
      break;
    case 0x0F:
      r.ax = static_cast<uint16_t>(80 << 8 | m.videoMode);
      break;
    case 0x13: {
      int row = r.dx >> 8, col = r.dx & 0xFF;
      // Characters go in as they are, with no wrapping or scrolling, so a string has to end within
      // its row; the cursor is left behind the last one.
      for (uint16_t i = 0; i < r.cx; ++i, ++col) {
        if (col >= 80 || row >= 25) {
          ADD_FAILURE() << "BIOS string write past the screen's edge";
          break;
        }
        m.cells[row][col][0] = ReadByte({r.es, static_cast<uint16_t>(r.bp + i)});
        m.cells[row][col][1] = r.bl();
      }
      m.cursorRow = static_cast<uint8_t>(row);
      m.cursorCol = static_cast<uint8_t>(col);
      break;
    }
    default:
      break;
  }
}

void Keyboard(pc::Registers& r) {
  Pc& m = Machine();
  if (r.ah() == 0x01) {
    // An empty queue is reported by the zero flag; a waiting key is shown in AX but stays in the
    // queue until function 00h takes it.
    r.flags = m.keys.empty() ? pc::Registers::kZeroFlag : 0;
    if (!m.keys.empty()) r.ax = m.keys.front();
  } else if (r.ah() == 0x00) {
    if (m.keys.empty()) {
      // A real PC would wait here for ever, so the whole process ends with a message and a code of
      // its own.
      std::fprintf(stderr, "fake PC: the program waits for a key that never comes\n");
      std::_Exit(125);
    }
    r.ax = m.keys.front();
    m.keys.pop_front();
  }
}

void Dos(pc::Registers& r) {
  Pc& m = Machine();
  // Carry starts clear, so a function succeeds unless it calls fail, which puts the DOS error code
  // in AX.
  r.flags = 0;
  auto fail = [&r](uint16_t code) {
    r.ax = code;
    r.flags = pc::Registers::kCarryFlag;
  };
  switch (r.ah()) {
    case 0x19:
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | 2);  // C:
      break;
    case 0x2B:
      // CX and DX must spell DESQ, which marks this date call as the installation check; the reply
      // comes from installAl and installBx.
      if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | m.installAl);
        r.bx = m.installBx;
      }
      break;
    case 0x3C:
    case 0x3D: {
      std::string name = ReadAsciiz(r.ds, r.dx);
      // Create makes the file or empties an existing one; open fails with error 2 when there is
      // none.
      if (r.ah() == 0x3C) {
        m.files[name].clear();
      } else if (m.files.count(name) == 0) {
        fail(2);
        break;
      }
      uint16_t handle = nextHandle++;
      // A created file can be written; an opened one only if the low bits of the access mode in AL
      // are not 0, which stands for reading.
      openFiles[handle] = {name, 0, r.ah() == 0x3C || (r.al() & 3) != 0};
      r.ax = handle;
      break;
    }
    case 0x3E:
      if (openFiles.erase(r.bx) == 0) fail(6);
      break;
    case 0x3F: {
      auto file = openFiles.find(r.bx);
      if (file == openFiles.end()) {
        fail(6);
        break;
      }
      const std::string& data = m.files[file->second.name];
      // The inner minimum keeps the unsigned subtraction from going below zero. With 10 bytes,
      // position 8 and CX = 4, n is 2; at the end n is 0, which tells the caller that the file is
      // finished.
      size_t n = std::min<size_t>(r.cx, data.size() - std::min(data.size(), file->second.pos));
      for (size_t i = 0; i < n; ++i) {
        WriteByte({r.ds, static_cast<uint16_t>(r.dx + i)},
                  static_cast<uint8_t>(data[file->second.pos + i]));
      }
      file->second.pos += n;
      r.ax = static_cast<uint16_t>(n);
      break;
    }
    case 0x40: {
      std::string bytes = ReadString(r.ds, r.dx, r.cx);
      // Handle 1 is standard output and needs no entry in openFiles.
      if (r.bx == 1) {
        m.stdoutText += bytes;
      } else {
        auto file = openFiles.find(r.bx);
        if (file == openFiles.end() || !file->second.writable) {
          fail(5);
          break;
        }
        m.files[file->second.name] += bytes;
      }
      r.ax = r.cx;
      break;
    }
    case 0x44:
      // Bit 7 set marks a character device, clear a disk file, which is how a program learns
      // whether its output is redirected.
      if (r.ax == 0x4400 && r.bx == 1) r.dx = m.stdoutIsFile ? 0x0002 : 0x0080;
      break;
    case 0x47: {
      const char dir[] = "WORK\\SUB";
      // sizeof counts the closing zero, so it is copied too. As in DOS, the path has no drive and
      // no leading backslash.
      for (size_t i = 0; i < sizeof dir; ++i) {
        WriteByte({r.ds, static_cast<uint16_t>(r.si + i)}, static_cast<uint8_t>(dir[i]));
      }
      break;
    }
    case 0x4C:
      // What the program printed goes to standard error, where a death test looks for it, and is
      // flushed first because _Exit need not do so.
      std::fputs(m.stdoutText.c_str(), stderr);
      std::fflush(stderr);
      std::_Exit(r.al());
    case 0x62:
      r.bx = kPspSegment;
      break;
    default:
      break;
  }
}

// The bytes a DESQview request hands over by address, by what the request is.
std::string HandedOverData(const pc::Registers& r, const std::vector<uint16_t>& pushed) {
  switch (r.ax) {
    case 0x101F:
      return ReadString(r.es, r.di, r.bx & 0xFF);
    case 0x110E:
      return ReadString(r.es, r.di, r.cx);
    case 0x102C:
      return ReadString(r.es, r.di, 416);
    default:
      break;
  }
  uint8_t message = static_cast<uint8_t>(r.bx >> 8);
  // These two messages push the buffer's segment, its offset and a 32-bit length, of which the low
  // word is used. The size test also covers Interrupt, which passes no pushed words.
  if (r.ax >> 8 == 0x12 && (message == 0x05 || message == 0x11) && pushed.size() >= 4) {
    return ReadString(pushed[0], pushed[1], pushed[3]);
  }
  return std::string();
}

}  // namespace

Pc& Machine() {
  if (machine == nullptr) Reset();
  return *machine;
}

void Reset() {
  // References from an earlier Machine() call end here, so callers must fetch the machine again
  // after a reset.
  delete machine;
  machine = new Pc();
  for (auto& row : machine->cells) {
    for (auto& cell : row) {
      cell[0] = ' ';
      cell[1] = 0x07;
    }
  }
  handedOver.clear();
  openFiles.clear();
}

std::vector<uint8_t> Bytes(pc::FarAddress at, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(ReadByte({at.segment, static_cast<uint16_t>(at.offset + i)}));
  }
  return bytes;
}

std::string Text(pc::FarAddress at, size_t count) {
  return ReadString(at.segment, at.offset, count);
}

std::vector<Request> RequestsOf(uint8_t number) {
  std::vector<Request> found;
  for (const Request& r : Machine().requests) {
    // FFh selects the requests of every interrupt.
    if (number == 0xFF || r.number == number) found.push_back(r);
  }
  return found;
}

std::string ScreenRow(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(Machine().cells[row][c][0]);
  // Trailing blanks are cut. For a blank row find_last_not_of gives npos, and npos + 1 is 0, so
  // the result is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace fake

// ---- the door -----------------------------------------------------------------------------

namespace pc {

void VerifyFailed(const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d\n", file, line);
  std::abort();
}

void Interrupt(uint8_t number, Registers& regs) {
  fake::Pc& m = fake::Machine();
  // Recorded before it is served, so the list keeps the registers as they went in and the data as
  // it was at that moment.
  m.requests.push_back({number, regs, {}, number == 0x15 ? fake::HandedOverData(regs, {}) : ""});
  switch (number) {
    case 0x10:
      fake::Video(regs);
      break;
    case 0x15:
      if (m.desqview) {
        // Starts empty, and what the callback pushes is dropped, since this call has no way to
        // return words.
        std::vector<uint16_t> stack;
        m.desqview(regs, stack);
      }
      break;
    case 0x16:
      fake::Keyboard(regs);
      break;
    case 0x21:
      fake::Dos(regs);
      break;
    default:
      break;
  }
}

void InterruptWithStack(uint8_t number, Registers& regs, const uint16_t* push, uint8_t pushCount,
                        uint16_t* popped, uint8_t popCount) {
  fake::Pc& m = fake::Machine();
  // The last word of push is the top of the stack.
  std::vector<uint16_t> stack(push, push + pushCount);
  m.requests.push_back({number, regs, stack, fake::HandedOverData(regs, stack)});
  if (number == 0x15 && m.desqview) m.desqview(regs, stack);
  // The top comes off first, into popped[0]. Pushed words that the callback leaves on the stack
  // are returned like results, and an empty stack yields 0.
  for (uint8_t i = 0; i < popCount; ++i) {
    if (stack.empty()) {
      popped[i] = 0;
    } else {
      popped[i] = stack.back();
      stack.pop_back();
    }
  }
}

FarAddress AddressOf(const void* p, uint16_t) {
  return AddressOf(p);
}

FarAddress AddressOf(const void* p) {
  // Each call takes a new segment, even for a pointer seen before; the first after a reset is
  // 2000h, offset 0.
  fake::handedOver.push_back(static_cast<const uint8_t*>(p));
  return {static_cast<uint16_t>(fake::kFirstDataSegment + fake::handedOver.size() - 1), 0};
}

uint8_t PeekByte(FarAddress at) {
  return fake::ReadByte(at);
}
void PokeByte(FarAddress at, uint8_t value) {
  fake::WriteByte(at, value);
}
uint16_t PeekWord(FarAddress at) {
  // Low byte first, as on the PC; the offset of the second byte wraps within the segment.
  return static_cast<uint16_t>(PeekByte(at) |
                               PeekByte({at.segment, static_cast<uint16_t>(at.offset + 1)}) << 8);
}
void PokeWord(FarAddress at, uint16_t value) {
  PokeByte(at, static_cast<uint8_t>(value));
  PokeByte({at.segment, static_cast<uint16_t>(at.offset + 1)}, static_cast<uint8_t>(value >> 8));
}
void FarRead(FarAddress from, void* to, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    static_cast<uint8_t*>(to)[i] = PeekByte({from.segment, static_cast<uint16_t>(from.offset + i)});
  }
}
void FarWrite(FarAddress to, const void* from, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    PokeByte({to.segment, static_cast<uint16_t>(to.offset + i)},
             static_cast<const uint8_t*>(from)[i]);
  }
}

uint8_t PortIn(uint16_t port) {
  (void)port;
  return 0;
}
void PortOut(uint16_t port, uint8_t value) {
  // Each write adds two entries, the low byte of the port and then the value: B6h sent to port 43h
  // is kept as 43h, B6h.
  fake::Machine().ports.push_back(static_cast<uint8_t>(port));
  fake::Machine().ports.push_back(value);
}

}  // namespace pc
