// The core of the simulated PC: the devices, the dispatch of interrupts, the trace and the end
// of the run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/core.h"
#include "sim/desqview_device.h"
#include "sim/dos.h"
#include "sim/keyboard.h"
#include "sim/mouse.h"
#include "sim/speaker.h"
#include "sim/video.h"

namespace sim {

namespace {

// Linear address 400h, directly after the 256 vectors of 4 bytes that Boot writes at 0.
constexpr uint16_t kBiosData = 0x0040;

// The flags are left out of the image of a call's input and included in that of its output.
Core::Document RegisterImage(const Registers& r, bool flags) {
  Core::Document out = {{"ax", Hex4(r.ax)}, {"bx", Hex4(r.bx)}, {"cx", Hex4(r.cx)},
                        {"dx", Hex4(r.dx)}, {"si", Hex4(r.si)}, {"di", Hex4(r.di)},
                        {"bp", Hex4(r.bp)}, {"ds", Hex4(r.ds)}, {"es", Hex4(r.es)}};
  if (flags) out["flags"] = Hex4(r.flags);
  return out;
}

}  // namespace

void Call::Say(const char* format, ...) {
  // Nothing is formatted when nobody will read the text. A longer text is cut to 255 characters.
  if (!described) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  what = text;
}

// ---- the core ----------------------------------------------------------------------------------

bool WriteLine(int fd, const std::string& text, std::string* why) {
  ssize_t n;
  do {
    n = write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  // A short write counts as a failure and is not continued, since a second write could land after
  // another run's line.
  if (n == static_cast<ssize_t>(text.size())) return true;
  *why =
      n < 0 ? std::strerror(errno)
            : "only " + std::to_string(n) + " of " + std::to_string(text.size()) + " bytes written";
  return false;
}

Core::Core(const Settings& settings, Memory& memory, ConsoleAdapter& console)
    : settings_(settings), bus_(memory), console_(console) {
  if (!settings_.tracePath.empty()) {
    // O_APPEND puts each write at the current end of the file, which lets several runs share it.
    traceFd_ = open(settings_.tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (traceFd_ < 0) {
      Stop(
          "korvel: cannot open the trace file " + settings_.tracePath + ": " + std::strerror(errno),
          125);
    }
  }
}

Core::~Core() {
  CloseTrace();
}

// The first end of a run fixes its status; later calls change nothing. Unlike Stop, this leaves
// stopped_ unset, which OutputFailed relies on.
void Core::End(int status) {
  if (ended_) return;
  ended_ = true;
  status_ = status;
}

void Core::Stop(const std::string& reason, int status) {
  if (ended_) return;
  stopped_ = true;
  console_.Message(Printable(reason.rfind("korvel:", 0) == 0 || reason.rfind("dosrun:", 0) == 0
                                 ? reason
                                 : "korvel: " + reason));
  ended_ = true;
  status_ = status;
}

// Output can fail after the program has ended normally. Clearing ended_ lets Stop go through, so a
// run that ended with status 0 then reports 125. After an earlier Stop the first reason and status
// stand.
void Core::OutputFailed(const std::string& what, const std::string& path, const std::string& why) {
  if (stopped_) return;
  ended_ = false;
  Stop("korvel: cannot write " + what + " " + path + ": " + why, 125);
}

void Core::Unserviced(Call& call) {
  char text[80];
  // AX is taken from the registers as the program passed them, so a device may have changed its
  // copy before giving up.
  std::snprintf(text, sizeof text, "korvel: unserviced interrupt %02Xh AX=%04X", call.number,
                call.in.ax);
  call.what = "unserviced";
  Stop(text, 125);
}

void Core::TraceLine(const std::string& line) {
  if (traceFd_ < 0) return;
  // One write per line, so that the lines of runs sharing the file never mix.
  std::string text = line + "\n";
  std::string why;
  if (!WriteLine(traceFd_, text, &why)) {
    // Closed first, so that no further line is tried on a file that has failed.
    CloseTrace();
    OutputFailed("the trace file", settings_.tracePath, why);
  }
}

void Core::Trace(const Call& call) {
  if (traceFd_ < 0) return;
  Document line;
  line["int"] = Hex2(call.number);
  line["in"] = RegisterImage(call.in, false);
  if (call.message) {
    Document& pushed = line["push"] = Document::array();
    // Both lists are written back to front: words taken as 2, then 1 appear as pushed 1, 2, with
    // the top of the stack last.
    for (auto i = call.taken.rbegin(); i != call.taken.rend(); ++i) pushed.push_back(Hex4(*i));
    Document& popped = line["pop"] = Document::array();
    for (auto i = call.left.rbegin(); i != call.left.rend(); ++i) popped.push_back(Hex4(*i));
  }
  if (call.hasData) line["data"] = HexBytes(call.data);
  line["out"] = RegisterImage(call.regs, true);
  line["what"] = call.what;
  TraceLine(line);
}

void Core::TraceLine(const Document& line) {
  // An indent of -1 keeps the document on one line. Bytes that are not valid UTF-8 are replaced;
  // the default handler would throw.
  TraceLine(line.dump(-1, ' ', false, Document::error_handler_t::replace));
}

void Core::CloseTrace() {
  if (traceFd_ < 0) return;
  int fd = traceFd_;
  // Cleared before the close, so a second call, as from Finish and then the destructor, does
  // nothing.
  traceFd_ = -1;
  if (close(fd) != 0) OutputFailed("the trace file", settings_.tracePath, std::strerror(errno));
}

// ---- the machine -------------------------------------------------------------------------------

// The devices, in the order they are set up (each may stop the run at once).
struct Machine::State {
  State(const Settings& settings, Memory& memory, ConsoleAdapter& console)
      : core(settings, memory, console),
        video(core),
        keyboard(core, video),
        dos(core),
        desqview(core),
        speaker(core,
                [this](unsigned hz, uint32_t ms) {
                  // The lambda reaches desqview and core through `this`; both are declared before
                  // the speaker and so exist when it is built.
                  desqview.AddSpeakerTone(hz, ms);
                  core.console().Bell();
                }),
        mouse(core, keyboard) {}

  // Members are built in this order whatever the initialiser list says. The core comes first
  // because each device takes it, video before the keyboard and the keyboard before the mouse,
  // which hold references to them.
  Core core;
  Video video;
  Keyboard keyboard;
  Dos dos;
  Desqview desqview;
  Speaker speaker;
  Mouse mouse;
  bool finished = false;
  InterruptHook hook;
  std::function<void(const Request&)> observer;
};

// The state takes a reference to the console made here, so ownConsole_ has to be declared before
// state_ in the class.
Machine::Machine(const Settings& settings, Memory& memory)
    : ownConsole_(std::make_unique<StandardConsole>()),
      state_(std::make_unique<State>(settings, memory, *ownConsole_)) {}

Machine::Machine(const Settings& settings, Memory& memory, ConsoleAdapter& console)
    : state_(std::make_unique<State>(settings, memory, console)) {}

Machine::~Machine() {
  Finish();
}

void Machine::Boot(const std::string& tail) {
  Bus& bus = state_->core.bus();
  // The interrupt table: every vector leads to an IRET in the BIOS, except the mouse driver's,
  // which the mouse sets when there is one.
  uint8_t table[256 * 4];
  for (int v = 0; v < 256; ++v) {
    bool iret = v != 0x33;
    // The vector is stored low byte first, offset before segment: 53 FF 00 F0 is F000:FF53. The
    // mouse's stays 0000:0000.
    table[v * 4] = iret ? 0x53 : 0;
    table[v * 4 + 1] = iret ? 0xFF : 0;
    table[v * 4 + 2] = 0;
    table[v * 4 + 3] = iret ? 0xF0 : 0;
  }
  bus.WriteBytes(0, 0, table, sizeof table);
  // CFh is the IRET itself, at the address the vectors name.
  bus.Poke(0xF000, 0xFF53, 0xCF);
  // Must follow the table, which would otherwise overwrite the mouse's vector with zeros.
  state_->mouse.Boot();

  // The BIOS data area.
  bool mono = state_->core.settings().videoMode == 7;
  bus.PokeWord(kBiosData, 0x10, mono ? 0x0031 : 0x0021);  // equipment: initial video, a floppy
  bus.PokeWord(kBiosData, 0x13, 640);                     // conventional memory, KB
  // Head and tail are equal, which means empty. The buffer's bounds, 1Eh to 3Eh, leave room for 16
  // words.
  bus.PokeWord(kBiosData, 0x1A, 0x1E);                    // an empty keyboard buffer
  bus.PokeWord(kBiosData, 0x1C, 0x1E);
  bus.PokeWord(kBiosData, 0x80, 0x1E);
  bus.PokeWord(kBiosData, 0x82, 0x3E);
  state_->video.Boot(state_->core.settings().videoMode);
  const Settings& settings = state_->core.settings();
  // A command tail in the settings wins over the one passed in.
  state_->dos.Boot(settings.tailGiven ? settings.tail : tail);
}

void Machine::Interrupt(uint8_t number, Registers& regs, Stack& stack) {
  State& s = *state_;
  // Once the run has ended the registers and the stack are left untouched.
  if (s.core.ended()) return;
  Call call(number, regs);
  call.described = s.core.Tracing() || static_cast<bool>(s.observer);
  RecordingStack recording(stack, call);
  // The hook sees each interrupt first; a true result keeps it from the devices, but the call is
  // still traced and observed.
  if (s.hook && s.hook(number, regs, recording)) {
    // Marked here because no device ran to do it; without the mark Trace would leave out the words
    // pushed and popped.
    call.message = number == 0x15 && call.ah() == 0x12;
    call.what = "answered by the host";
  } else {
    Service(number, call, recording);
  }
  s.core.Trace(call);
  if (s.observer) {
    Request request;
    request.number = number;
    request.in = call.in;
    request.out = regs;
    // Reversed as in Trace, so an observer sees the same order.
    request.pushed.assign(call.taken.rbegin(), call.taken.rend());
    request.popped.assign(call.left.rbegin(), call.left.rend());
    request.hasData = call.hasData;
    request.data = call.data;
    request.what = call.what;
    s.observer(request);
  }
  // Other interrupts do not report screen changes here; the keyboard does so itself before it
  // waits or polls.
  if (number == 0x10) s.video.NotifyIfChanged();
}

void Machine::SetInterruptHook(InterruptHook hook) {
  state_->hook = std::move(hook);
}

void Machine::SetProgramCall(ProgramCall call) {
  state_->core.SetProgramCall(std::move(call));
}

void Machine::SetRequestObserver(std::function<void(const Request&)> observer) {
  state_->observer = std::move(observer);
}

void Machine::Service(uint8_t number, Call& call, Stack& stack) {
  State& s = *state_;
  switch (number) {
    case 0x21:
      s.dos.Service(call);
      break;
    case 0x10:
      s.video.Service(call);
      break;
    case 0x16:
      s.keyboard.Service(call);
      break;
    case 0x33:
      s.mouse.Service(call);
      break;
    case 0x15:
      s.desqview.Service(call, stack);
      // Giving up the time slice is how a program waits for input without a key read.
      if (call.in.ax == 0x1000) s.keyboard.NothingFound();
      break;
    default:
      // Ends the run with status 125.
      s.core.Unserviced(call);
      break;
  }
}

uint8_t Machine::PortIn(uint16_t port) {
  return state_->speaker.In(port);
}

void Machine::PortOut(uint16_t port, uint8_t value) {
  state_->speaker.Out(port, value);
}

const std::vector<MemoryArea>& Machine::DeviceMemory() const {
  return state_->core.bus().Areas();
}

uint8_t Machine::Read(uint16_t segment, uint16_t offset) {
  return state_->core.bus().Peek(segment, offset);
}

void Machine::Write(uint16_t segment, uint16_t offset, uint8_t value) {
  // The byte is stored before the video is told, so that it finds the new value if it looks.
  state_->core.bus().Poke(segment, offset, value);
  ProgramWrote(Linear(segment, offset), 1);
}

void Machine::ProgramWrote(uint32_t linear, int size) {
  state_->video.ProgramWrote(linear, size);
}

ScreenView Machine::Screen() {
  return state_->video.View();
}

bool Machine::Ended() const {
  return state_->core.ended();
}

int Machine::ExitStatus() const {
  return state_->core.status();
}

void Machine::Stop(const std::string& reason, int status) {
  state_->core.Stop(reason, status);
}

uint16_t Machine::BlockSegment() const {
  return state_->dos.BlockSegment();
}

uint16_t Machine::BlockParagraphs() const {
  return state_->dos.BlockParagraphs();
}

// May be called more than once, and the destructor calls it again. Releasing desqview and
// restoring the console happen each time, the rest only once.
void Machine::Finish() {
  State& s = *state_;
  s.desqview.Release();
  s.core.console().Restore();
  if (s.finished) return;
  s.finished = true;
  // The speaker passes its tones on to desqview, so it finishes before the sounds are written.
  s.speaker.Finish();
  s.desqview.WriteSounds();
  s.dos.CloseFiles();
  s.video.Snapshot("end");
  s.video.CloseSnapshots();
  s.video.NotifyIfChanged();
  // Closing the trace can still fail and turn the status into 125, so the exit status is final
  // only after this.
  s.core.CloseTrace();
}

}  // namespace sim
