/*
 * Runs the program under test on a simulated PC and lets a test set up and inspect that machine.
 * Start builds the machine, its drive C, console and heap, and hangs an observer and a hook
 * dispatcher on it. The observer gathers requests and program output in file-level variables,
 * which the query functions read back; screen queries peek at the machine's memory, and trace
 * queries parse its log file. Start has to run first in a test, since it resets that shared state
 * and creates the console that key input goes to.
 */
#include "machine_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/heap.h"
#include "pc/sim_door/host.h"
#include "sim/console.h"

namespace fixture {
namespace {

alignas(16) char heapArena[24 * 1024];
std::string tracePath;
std::string driveFolder;
std::string freshFolder;  // drive C made by the last Start, removed by the next
int starts = 0;
std::vector<sim::Request> requests;
std::string output;
Hook hook;
// Never freed: the machine, a static of the door, may still talk to it while the process ends.
sim::RecordingConsole* console = nullptr;

// A death test matches standard error: the program's output goes there when the program ended.
void WriteOutputAtExit() {
  sim::Machine* machine = pc::host::CurrentMachine();
  if (machine == nullptr || !machine->Ended()) return;
  std::fputs(output.c_str(), stderr);
  for (const std::string& message : console->messages)
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Output is AH=40h on handle 1 or 2, or AH=09h. A write to another handle, say BX=5, is still
// recorded as a request but stays out of the output text.
void Observe(const sim::Request& r) {
  requests.push_back(r);
  uint8_t ah = static_cast<uint8_t>(r.in.ax >> 8);
  bool written = r.number == 0x21 && ((ah == 0x40 && (r.in.bx == 1 || r.in.bx == 2)) || ah == 0x09);
  if (written && r.hasData) output += r.data;
}

pc::Registers ToDoor(const sim::Registers& m) {
  pc::Registers r;
  r.ax = m.ax, r.bx = m.bx, r.cx = m.cx, r.dx = m.dx, r.si = m.si, r.di = m.di, r.bp = m.bp;
  r.ds = m.ds, r.es = m.es, r.flags = m.flags;
  return r;
}

void FromDoor(const pc::Registers& r, sim::Registers& m) {
  m.ax = r.ax, m.bx = r.bx, m.cx = r.cx, m.dx = r.dx, m.si = r.si, m.di = r.di, m.bp = r.bp;
  m.ds = r.ds, m.es = r.es, m.flags = r.flags;
}

// The host name on drive C that a DOS name means, ignoring case.
std::filesystem::path HostName(const std::string& name) {
  // With the error code a folder that cannot be opened gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(driveFolder, error)) {
    std::string host = entry.path().filename().string();
    if (host.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(host[i])) ==
             std::toupper(static_cast<unsigned char>(name[i]));
    }
    if (same) return entry.path();
  }
  // Without a match the name keeps its given spelling, which is how PutFile creates a new file.
  return std::filesystem::path(driveFolder) / name;
}

std::string TempDir() {
  char pattern[] = "/tmp/korvel-unit-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

}  // namespace

void Start(const Options& options) {
  static std::string folder = TempDir();
  tracePath = folder + "/trace.jsonl";
  std::remove(tracePath.c_str());
  sim::Settings settings;
  settings.desktopPath = folder + "/desktop";
  std::remove(settings.desktopPath.c_str());
  settings.dvPresent = options.desqview;
  settings.tracePath = tracePath;
  settings.dvVersion = options.dvVersion;
  settings.keysScripted = !options.keys.empty();
  settings.keys = options.keys;
  settings.videoMode = options.videoMode;
  settings.mouse = options.mouse;
  // Only a folder Start made itself is ever stored here, so one passed in options.drive is not
  // deleted.
  if (!freshFolder.empty()) std::filesystem::remove_all(freshFolder);
  freshFolder.clear();
  if (options.drive.empty()) {
    freshFolder = folder + "/c" + std::to_string(++starts);
    std::filesystem::create_directories(freshFolder);
  }
  driveFolder = options.drive.empty() ? freshFolder : options.drive;
  settings.drives[2] = driveFolder;
  requests.clear();
  output.clear();
  // A hook may capture locals of the test that set it, so it must not live on into the next test.
  hook = nullptr;
  static bool atExit = false;
  // Registered once per process; a registration per Start would print the output several times.
  if (!atExit) {
    std::atexit(WriteOutputAtExit);
    atExit = true;
  }
  // The machine being replaced talks to the old console until StartMachine has removed it.
  sim::RecordingConsole* old = console;
  console = new sim::RecordingConsole();
  pc::host::StartMachine(settings, options.tail, console);
  delete old;
  sim::Machine* machine = pc::host::CurrentMachine();
  machine->SetRequestObserver(Observe);
  machine->SetInterruptHook([](uint8_t number, sim::Registers& regs, sim::Stack& stack) {
    if (!hook) return false;
    pc::Registers r = ToDoor(regs);
    // When the hook returns false its register changes are dropped, as it worked on a copy; the
    // stack is passed by reference.
    if (!hook(number, r, stack)) return false;
    FromDoor(r, regs);
    return true;
  });
  pc::HeapInit(heapArena, sizeof heapArena);
}

std::vector<nlohmann::json> Trace() {
  std::vector<nlohmann::json> lines;
  std::ifstream in(tracePath);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<uint16_t> VideoFunctions() {
  std::vector<uint16_t> functions;
  for (const nlohmann::json& line : Trace()) {
    if (line.value("int", "") == "10") {
      functions.push_back(
          static_cast<uint16_t>(std::stoul(line["in"]["ax"].get<std::string>(), nullptr, 16)));
    }
  }
  return functions;
}

// Pairs of frequency and milliseconds. A port 61h line opens a tone of length 0, and later int 15h
// AX=8600h waits add CX:DX microseconds to it: CX=0003h, DX=0D40h is 200000, so 200 ms. Waits
// before the first tone are ignored.
std::vector<std::pair<int, int>> Tones() {
  std::vector<std::pair<int, int>> tones;
  for (const nlohmann::json& line : Trace()) {
    if (line.value("port", "") == "61") {
      tones.push_back({line.value("frequency", 0), 0});
    } else if (line.value("int", "") == "15" && line["in"]["ax"] == "8600" && !tones.empty()) {
      unsigned cx = std::stoul(line["in"]["cx"].get<std::string>(), nullptr, 16);
      unsigned dx = std::stoul(line["in"]["dx"].get<std::string>(), nullptr, 16);
      tones.back().second += static_cast<int>((cx << 16 | dx) / 1000);
    }
  }
  return tones;
}

// A row is 80 cells of two bytes, character then attribute: row 1, column 2 is at offset 164, its
// attribute at 165.
uint8_t Char(int row, int col, uint16_t segment) {
  return pc::PeekByte({segment, static_cast<uint16_t>(row * 160 + col * 2)});
}

uint8_t Attr(int row, int col, uint16_t segment) {
  return pc::PeekByte({segment, static_cast<uint16_t>(row * 160 + col * 2 + 1)});
}

std::string Text(int row, int col, int count, uint16_t segment) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(Char(row, col + i, segment));
  return text;
}

std::string Screen(uint16_t segment) {
  std::string image(4000, '\0');
  pc::FarRead({segment, 0}, image.data(), 4000);
  return image;
}

// The BIOS data area holds the column at 40:50 and the row at 40:51; the pair is row first.
std::pair<int, int> Cursor() {
  return {pc::PeekByte({0x40, 0x51}), pc::PeekByte({0x40, 0x50})};
}

uint16_t CursorShape() {
  return pc::PeekWord({0x40, 0x60});
}

std::string DriveFolder() {
  return driveFolder;
}

void Answer(Hook answer) {
  hook = std::move(answer);
}

// The low byte goes in first, then the high byte: 1C0Dh becomes 0Dh, 1Ch.
void PushKey(uint16_t key) {
  console->keys.push_back(sim::Key{static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)});
}

// FFh selects all requests, in the order they were made.
std::vector<sim::Request> Requests(uint8_t number) {
  std::vector<sim::Request> found;
  for (const sim::Request& r : requests) {
    if (number == 0xFF || r.number == number) found.push_back(r);
  }
  return found;
}

// Replaces the content of an existing file. The temporary stream closes at the end of the
// statement, so the bytes are written out before the program reads them.
void PutFile(const std::string& name, const std::string& content) {
  std::ofstream(HostName(name), std::ios::binary) << content;
}

// A missing file reads as an empty string, just like an empty one.
std::string FileText(const std::string& name) {
  std::ifstream in(HostName(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The offset wraps within the segment, so FFFFh is followed by 0. Memory is read as it is now; to
// see what a call was given, use this inside a hook.
std::string Lent(pc::FarAddress at, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(pc::PeekByte({at.segment, static_cast<uint16_t>(at.offset + i)}));
  }
  return bytes;
}

std::string Row(int row) {
  std::string text = Text(row, 0, 80);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Output() {
  return output;
}

}  // namespace fixture
