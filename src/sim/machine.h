// The simulated PC: DOS, the BIOS, video memory and DESQview as a program running on them would
// see them. It keeps real state (memory, key queue, files, the shared DESQview desktop) and
// logs every interrupt it services. Two hosts drive it: the Linux build of the program, whose
// door hands each request over in-process, and dosrun, which runs KORVEL.COM on an emulated CPU.
// Both see the same machine; only where the program's memory lives differs (the Memory and
// Stack adapters below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Register image of one interrupt, before and after. `flags`: carry bit 0, zero bit 6.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  uint16_t flags = 0;
};

// The real-mode address space as the host lays it out. Reads and writes of the machine's own
// areas (interrupt table, BIOS data, video memory, the DESQview shadow buffer, the PSP) and of
// whatever the program hands over by address go through here.
class Memory {
 public:
  virtual ~Memory() = default;
  virtual uint8_t Read(uint16_t segment, uint16_t offset) = 0;
  virtual void Write(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  // `count` bytes from segment:offset on, the offset wrapping within the segment: as many Reads
  // or Writes one after the other, which an adapter may do at once.
  virtual void ReadBytes(uint16_t segment, uint16_t offset, uint8_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = Read(segment, static_cast<uint16_t>(offset + i));
  }
  virtual void WriteBytes(uint16_t segment, uint16_t offset, const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i) Write(segment, static_cast<uint16_t>(offset + i), from[i]);
  }
};

// Memory a device of the machine keeps itself: `size` bytes at linear address `linear`. Both
// are multiples of 4 KiB, so an emulated CPU can map the bytes directly.
struct MemoryArea {
  uint32_t linear = 0;
  uint32_t size = 0;
  uint8_t* bytes = nullptr;
};

// The program's stack at the moment of an interrupt: the words it pushed before the call are on
// top. DESQview's message calls take their arguments off it and leave results on it.
class Stack {
 public:
  virtual ~Stack() = default;
  virtual uint16_t Pop() = 0;
  virtual void Push(uint16_t word) = 0;
};

// Whether the PC has a mouse driver (KORVEL_MOUSE): none (its vector 0), one that answers, or
// one whose vector is set but whose reset does not answer.
enum class MouseSetting : uint8_t { kAbsent, kPresent, kBroken };

// A DOS call made to fail on purpose: the `call`-th call (from 1) of int 21h function
// `service` fails with DOS error `error`, doing nothing (kError); or meets a critical error with
// int 24h error code `error` (kCritical: DOS calls the program's critical-error handler, or
// COMMAND.COM's prompt answers, once; a retry then succeeds); or sees Ctrl-Break (kBreak: DOS
// calls the program's int 23h handler, or ends the program, before it carries the call out).
struct DosFault {
  enum Kind : uint8_t { kError, kCritical, kBreak };
  uint8_t service = 0;
  uint32_t call = 0;
  uint16_t error = 0;
  Kind kind = kError;
};
// The last int 24h error code (0Ch, general failure).
constexpr uint32_t kLastCriticalError = 0x0C;

// Settings from the environment (KORVEL_DESKTOP, KORVEL_DV, KORVEL_TRACE, KORVEL_KEYS,
// KORVEL_VIDEO, KORVEL_DRIVE_x, KORVEL_SCREEN, KORVEL_MOUSE, KORVEL_FAULT, KORVEL_TAIL).
struct Settings {
  std::string desktopPath;  // the shared desktop's state file
  bool dvPresent = true;    // KORVEL_DV=absent clears it
  uint16_t dvVersion = 0x022A;
  std::string tracePath;      // empty: no trace
  std::string screenPath;     // empty: no screen snapshots (a JSON line per key wait and at end)
  bool keysScripted = false;  // KORVEL_KEYS was set (possibly empty: no keys at all)
  std::string keys;           // the script's words
  uint8_t videoMode = 3;
  MouseSetting mouse = MouseSetting::kAbsent;
  std::string drives[26];        // host folder of drive 'A' + i; empty: no such drive
  std::vector<DosFault> faults;  // KORVEL_FAULT=AH:N:WHAT[,AH:N:WHAT...] (DosFault)
  bool realTime = true;          // false: waits and DESQview timers run out at once (a fuzz target)
  // KORVEL_TAIL: the command tail's bytes in hex, which DOS hands the program in place of the
  // arguments: a tail no shell passes (NUL bytes), as another program can start one with.
  bool tailGiven = false;
  std::string tail;

  // Reads the environment; on a malformed value prints a message to standard error and sets
  // `error`.
  static Settings FromEnvironment(std::string* error);
};

// One request as the machine serviced it, for an observer on the host's side (a test's request
// log): what the trace writes, as values.
struct Request {
  uint8_t number = 0;
  Registers in, out;
  std::vector<uint16_t> pushed;  // the words a message call took, in push order
  std::vector<uint16_t> popped;  // the words it left, in pop order
  bool hasData = false;
  std::string data;  // bytes handed over by address
  std::string what;
};

class ConsoleAdapter;
struct Call;
struct ScreenView;

class Machine {
 public:
  // The layout every host uses: where the program's PSP sits, how far its memory block first
  // reaches, and where DESQview keeps the program's virtual screen.
  static constexpr uint16_t kPspSegment = 0x1000;
  static constexpr uint16_t kFirstFreeSegment = 0x1000;
  static constexpr uint16_t kMemoryTopSegment = 0x9FC0;
  static constexpr uint16_t kShadowSegment = 0x8800;

  // The machine talks to the host through `console` (it must outlive the machine); without one
  // it uses its own StandardConsole.
  Machine(const Settings& settings, Memory& memory);
  Machine(const Settings& settings, Memory& memory, ConsoleAdapter& console);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The memory the machine's devices keep (video memory, the DESQview shadow buffer). A host
  // whose program reaches memory without the machine (an emulated CPU) maps these areas; all
  // other addresses are the host's Memory.
  const std::vector<MemoryArea>& DeviceMemory() const;
  // A byte of the address space as the program sees it: device memory or the host's.
  uint8_t Read(uint16_t segment, uint16_t offset);
  void Write(uint16_t segment, uint16_t offset, uint8_t value);
  // The program wrote `size` bytes at `linear` by itself (a host whose program writes memory
  // without Write tells the machine here), so the video bytes it writes can be counted.
  void ProgramWrote(uint32_t linear, int size);

  // What the screen shows now (the DESQview shadow buffer once the program asked for it).
  ScreenView Screen();

  // Lays out the machine's memory (interrupt table, BIOS data, video memory, the PSP with
  // `tail` as its command tail, cut to 127 characters) and clears the screen.
  void Boot(const std::string& tail);

  // Services software interrupt `number`. Registers come in as the program set them and go out
  // as it will find them; message calls use `stack`. An interrupt the machine does not service
  // ends the run (see Ended).
  void Interrupt(uint8_t number, Registers& regs, Stack& stack);

  // A hook of the host that may answer a request before the machine does (a test standing in for
  // another program on the desktop): true when it answered, with the registers and stack as it
  // left them. The request is traced and observed either way.
  using InterruptHook = std::function<bool(uint8_t number, Registers& regs, Stack& stack)>;
  void SetInterruptHook(InterruptHook hook);
  // Called with every request once it has been serviced.
  void SetRequestObserver(std::function<void(const Request&)> observer);

  // How the machine runs the program's own code, as DOS calls a handler the program put into the
  // interrupt table (its critical-error and Ctrl-Break handlers): runs the code at
  // segment:offset as an interrupt handler (FLAGS, CS and IP pushed; it returns with IRET) with
  // `regs`, and leaves in `regs` the registers it returned with, carry set only when it returned
  // with RETF and carry set (a Ctrl-Break handler asking DOS to end the program). False when the
  // host cannot run it or the run stopped. Without one, such a handler stops the run.
  using ProgramCall = std::function<bool(uint16_t segment, uint16_t offset, Registers& regs)>;
  void SetProgramCall(ProgramCall call);

  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);

  // The run is over: the program ended (int 21h AH=4Ch) or the machine had to stop it (keys ran
  // out, an unserviced interrupt). ExitStatus is what the host process should exit with: the
  // program's exit code as DOS sees it, or 125 when the machine stopped the run, after a message
  // on standard error.
  bool Ended() const;
  int ExitStatus() const;

  // Stops the run from the host's side (a guard of dosrun) with a message on standard error.
  void Stop(const std::string& reason, int status);

  // The program's memory block as DOS keeps it (int 21h AH=4Ah shrinks it).
  uint16_t BlockSegment() const;
  uint16_t BlockParagraphs() const;

  // Releases what the run holds on the shared desktop (an open critical region) and flushes
  // output. Called by the host once the run is over; the destructor calls it too.
  void Finish();

 private:
  struct State;
  void Service(uint8_t number, Call& call, Stack& stack);

  std::unique_ptr<ConsoleAdapter> ownConsole_;
  std::unique_ptr<State> state_;
};

}  // namespace sim
