// What every device of the simulated PC shares: the settings, the address space, the console
// adapter, the trace, and the end of the run. Each device (DOS, video, keyboard, DESQview, the
// speaker) keeps its own state and reaches the others only through the machine.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/console.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace sim {

// Writes `text` to `fd` in one call, so that lines of runs sharing a file never mix; false, with
// the reason, when not all of it was written.
bool WriteLine(int fd, const std::string& text, std::string* why);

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
  // Whether anyone reads `data` and `what` (the trace, a request observer); when nobody does,
  // the request is not put into words at all.
  bool described = true;
  void Data(const std::string& bytes) {
    hasData = true;
    if (described) data = bytes;
  }
  // Sets `what` from a printf format, when the call is described.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint8_t ah() const { return static_cast<uint8_t>(regs.ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(regs.ax); }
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

class Core {
 public:
  Core(const Settings& settings, Memory& memory, ConsoleAdapter& console);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const Settings& settings() const { return settings_; }
  Bus& bus() { return bus_; }
  ConsoleAdapter& console() { return console_; }

  // The simulated clock, in microseconds since the run began: BIOS waits advance it at once,
  // without waiting for real.
  uint64_t Clock() const { return clock_; }
  void Advance(uint64_t micros) { clock_ += micros; }

  bool ended() const { return ended_; }
  int status() const { return status_; }
  // The program ended through DOS with `status`.
  void End(int status);
  // The machine stops the run: `reason` goes to the console as a message (prefixed "korvel: "
  // unless it names its sender already); the first stop wins.
  void Stop(const std::string& reason, int status);
  // A file the run writes for its user (the trace, the screen snapshots) that cannot be written
  // ends the run with 125 and a message, also after the program's own end; an earlier stop
  // wins. `what` names the file ("the trace file"), `why` the failure.
  void OutputFailed(const std::string& what, const std::string& path, const std::string& why);
  // An interrupt the machine does not service ends the run with 125.
  void Unserviced(Call& call);

  // Runs the program's code at segment:offset as DOS runs an interrupt handler (Machine::
  // ProgramCall); false when no host runs it or the run stopped meanwhile.
  bool CallProgram(uint16_t segment, uint16_t offset, Registers& regs) {
    return programCall_ && programCall_(segment, offset, regs) && !ended_;
  }
  void SetProgramCall(Machine::ProgramCall call) { programCall_ = std::move(call); }

  // The trace (KORVEL_TRACE): one JSON line per interrupt, and lines of the devices' own.
  using Document = nlohmann::ordered_json;
  void Trace(const Call& call);
  void TraceLine(const Document& line);
  bool Tracing() const { return traceFd_ >= 0; }
  void TraceLine(const std::string& line);
  void CloseTrace();

 private:
  Settings settings_;
  Bus bus_;
  ConsoleAdapter& console_;
  bool ended_ = false;
  bool stopped_ = false;  // by the machine, not by the program's end
  int status_ = 0;
  int traceFd_ = -1;
  uint64_t clock_ = 0;
  Machine::ProgramCall programCall_;
};

}  // namespace sim
