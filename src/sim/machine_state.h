// The inside of sim::Machine, shared by the source files that service its interrupts
// (machine.cpp: the core, the trace and DOS; bios.cpp: video, keyboard, mouse and the speaker;
// desqview.cpp: DESQview).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/desktop.h"
#include "sim/dosfiles.h"
#include "sim/keys.h"
#include "sim/machine.h"

namespace sim {

// One interrupt as the trace records it.
struct Call {
  Call(uint8_t n, Registers& r) : number(n), in(r), regs(r) {}
  uint8_t number;
  Registers in;
  Registers& regs;
  bool message = false;         // a DESQview message call: the trace shows the stack words
  std::vector<uint16_t> taken;  // words the call popped, top first
  std::vector<uint16_t> left;   // words it pushed, in push order
  bool hasData = false;
  std::string data;  // bytes handed over by address
  std::string what;  // the request in words
  void Data(const std::string& bytes) {
    hasData = true;
    data = bytes;
  }
};

// The program's stack, with every word taken or left written down for the trace.
class RecordingStack : public Stack {
 public:
  RecordingStack(Stack& inner, Call& call) : inner_(inner), call_(call) {}
  uint16_t Pop() override {
    uint16_t word = inner_.Pop();
    call_.taken.push_back(word);
    return word;
  }
  void Push(uint16_t word) override {
    inner_.Push(word);
    call_.left.push_back(word);
  }

 private:
  Stack& inner_;
  Call& call_;
};

using Clock = std::chrono::steady_clock;

struct Machine::State {
  State(const Settings& s, Memory& m);

  Settings settings;
  Memory& memory;

  bool ended = false;
  int status = 0;
  bool finished = false;
  int traceFd = -1;
  int screenFd = -1;
  int keyReads = 0;

  // DOS
  DosFiles files;
  uint16_t blockSegment = kFirstFreeSegment;
  uint16_t blockParagraphs = kMemoryTopSegment - kFirstFreeSegment;

  // Video: the segment the BIOS services write to (the DESQview shadow buffer once the
  // program has asked for it).
  uint16_t screenSegment = 0xB800;
  bool shadowActive = false;

  // Keyboard
  std::deque<Key> keys;
  bool terminal = false;  // keys come from the terminal on standard input
  TerminalKeys tty;
  int idlePolls = 0;

  // DESQview
  DesktopStore store;
  int critical = 0;  // depth of open critical regions
  struct Timer {
    uint16_t segment = 0;
    bool running = false;
    Clock::time_point deadline;
  };
  std::vector<Timer> timers;

  // The PC speaker: timer channel 2 and port 61h.
  uint8_t port61 = 0;
  bool pitLowNext = true;
  uint8_t pitLow = 0;
  uint16_t pitDivisor = 0;
  bool speakerSounding = false;
  unsigned speakerHz = 0;

  void Stop(const std::string& reason, int exitStatus);
  void Trace(const Call& call);
  void TraceLine(const std::string& line);
  void Unserviced(Call& call);
  // Appends the screen the program sees (text, attributes, cursor) to the snapshot file.
  void Snapshot(const std::string& when);

  // Memory through the host's adapter; offsets wrap within the segment.
  uint8_t Peek(uint16_t segment, uint16_t offset) { return memory.Read(segment, offset); }
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) {
    memory.Write(segment, offset, value);
  }
  uint16_t PeekWord(uint16_t segment, uint16_t offset);
  void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
  std::string ReadBytes(uint16_t segment, uint16_t offset, size_t count);
  void WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes);
  // A zero-terminated text of at most `limit` characters; false when no zero byte comes.
  bool ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit, std::string* text);

  // Standard output and standard error of the program: code page 437 to UTF-8, CRs dropped.
  void WriteConsole(int fd, const std::string& bytes);

  void Dos(Call& call);
  void Video(Call& call);
  void Keyboard(Call& call);
  void Mouse(Call& call);
  void System(Call& call, Stack& stack);
  void Desqview(Call& call);
  void Message(Call& call, Stack& stack);

  // Video helpers (bios.cpp).
  void SetVideoMode(uint8_t mode, bool clear);
  uint8_t Columns();
  void Cell(int row, int col, uint8_t character, uint8_t attribute);
  // Moves the rectangle's rows `lines` up (or down), blanking the rows that come free in
  // `attribute`; 0 lines, or more than its height, blanks it all.
  void Scroll(int top, int left, int bottom, int right, int lines, uint8_t attribute, bool up);
  void CursorOf(int* row, int* col);
  void SetCursor(int row, int col);
  // Moves the cursor on by one cell or acts on a control character, as the teletype does.
  void Teletype(uint8_t character, int* row, int* col, bool useAttribute, uint8_t attribute);
  void PortWrite(uint16_t port, uint8_t value);
  uint8_t PortRead(uint16_t port);
  void UpdateSpeaker();

  // Runs `work` on the desktop with the lock held (already held inside a critical region),
  // writing it back when `change` is set. False when the desktop could not be read or written;
  // the run has then been stopped.
  bool WithDesktop(bool change, const std::function<void(Desktop&)>& work);
  Timer* FindTimer(uint16_t segment, uint16_t offset);
};

std::string Hex4(uint16_t value);
std::string Hex2(uint8_t value);

}  // namespace sim
