// The fuzz targets' harness: the program's real code on the simulated PC, run after run in one
// process.
#include "fuzz_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "pc/heap.h"
#include "pc/sim_door/host.h"
#include "sim/console.h"
#include "sim/machine.h"
#include "sim/program_record.h"

// The program's variables, where the fuzz build of the units puts them (unit_state.h). Absent
// in a build without them, which then runs each input in a process of its own.
extern "C" {
extern char __start_korvel_unit_data[] __attribute__((weak));
extern char __stop_korvel_unit_data[] __attribute__((weak));
extern char __start_korvel_unit_bss[] __attribute__((weak));
extern char __stop_korvel_unit_bss[] __attribute__((weak));
}

namespace fuzz {
namespace {

// A run that makes this many requests is long, not wrong (BEEP /R=32767 makes a hundred
// thousand): the target ends it and goes on.
constexpr long kLongRun = 5000;
constexpr int kLongRunStatus = -1;
constexpr size_t kRecordSize = 416;

// The console of every run: output is dropped, the machine's last message kept, no keys but
// the script's.
class QuietConsole : public sim::ConsoleAdapter {
 public:
  void Output(const std::string&) override {}
  void ErrorOutput(const std::string&) override {}
  void Message(const std::string& line) override { lastMessage = line; }
  KeyRead ReadKey(bool, sim::Key*) override { return KeyRead::kEnded; }
  bool Interactive() const override { return false; }
  void ScreenChanged(const sim::ScreenView&) override {}
  bool ShowsScreen() const override { return false; }
  void Restore() override {}

  std::string lastMessage;
};

QuietConsole console;
std::jmp_buf runEnded;
int endStatus = 0;
long requests = 0;
std::string loadedData;
bool haveLoadedData = false;

[[noreturn]] void OnRunEnd(int status) {
  endStatus = status;
  std::longjmp(runEnded, 1);
}

// Byte copies the address sanitizer does not look at: the sections hold the padding it keeps
// around each variable.
__attribute__((no_sanitize("address"))) void CopyBytes(volatile char* to, const char* from,
                                                       size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

__attribute__((no_sanitize("address"))) void SaveBytes(std::string& to, const volatile char* from,
                                                       size_t count) {
  to.resize(count);
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

__attribute__((no_sanitize("address"))) void ZeroBytes(volatile char* to, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = 0;
}

// The program's data as loaded, its .bss zeroed: as DOS starts KORVEL.COM.
void FreshProgramState() {
  if (__start_korvel_unit_data != nullptr) {
    size_t size = static_cast<size_t>(__stop_korvel_unit_data - __start_korvel_unit_data);
    if (!haveLoadedData) {
      SaveBytes(loadedData, __start_korvel_unit_data, size);
      haveLoadedData = true;
    }
    CopyBytes(__start_korvel_unit_data, loadedData.data(), size);
  }
  if (__start_korvel_unit_bss != nullptr) {
    ZeroBytes(__start_korvel_unit_bss,
              static_cast<size_t>(__stop_korvel_unit_bss - __start_korvel_unit_bss));
  }
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string folder;

// Removes the folder of this process's runs at its end: the drive's files, the desktop file
// and whatever the machine keeps beside it.
void RemoveFolder() {
  for (const char* sub : {"/c", ""}) {
    std::string path = folder + sub;
    DIR* dir = opendir(path.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    if (dir != nullptr) closedir(dir);
    rmdir(path.c_str());
  }
}

// The folder of this process's runs: drive C: and the desktop file beside it.
const std::string& Folder() {
  if (folder.empty()) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/korvel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("korvel fuzz: mkdtemp");
      std::abort();
    }
    folder = pattern;
    mkdir((folder + "/c").c_str(), 0777);
    std::atexit(RemoveFolder);
  }
  return folder;
}

// The files of drive C:, by their names as the host holds them.
std::map<std::string, std::string> DriveFiles() {
  std::map<std::string, std::string> files;
  std::string drive = Folder() + "/c";
  DIR* dir = opendir(drive.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream file(drive + "/" + name, std::ios::binary);
    files[name] =
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  closedir(dir);
  return files;
}

// What the last run left on drive C:; rewriting a file that holds the bytes wanted already is
// work for nothing, and most runs change none.
std::map<std::string, std::string> driveLeft;

// Makes drive C: hold exactly `files`.
void SetDrive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string drive = Folder() + "/c";
  std::map<std::string, std::string> wanted(files.begin(), files.end());
  for (const auto& file : driveLeft) {
    auto want = wanted.find(file.first);
    if (want == wanted.end() || want->second != file.second) {
      unlink((drive + "/" + file.first).c_str());
    }
  }
  for (const auto& file : wanted) {
    auto left = driveLeft.find(file.first);
    if (left != driveLeft.end() && left->second == file.second) continue;
    std::ofstream out(drive + "/" + file.first, std::ios::binary);
    out << file.second;
  }
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

[[noreturn]] void Fault(const std::string& what, const Input& input) {
  std::fprintf(stderr, "korvel fuzz: FAULT: %s\n  tail: %s\n  keys: %s\n", what.c_str(),
               Hex(input.tail).c_str(), input.keys.c_str());
  std::abort();
}

// A record Save & Run wrote: the old one with only the drive, directory and parameters changed,
// and its checksum byte made right where it was right before.
bool SavedRecord(const std::string& before, const std::string& after) {
  if (after.size() != kRecordSize || before.size() < kRecordSize) return false;
  bool checksum =
      after[1] == before[1] || (static_cast<uint8_t>(before[1]) == sim::RecordChecksum(before) &&
                                static_cast<uint8_t>(after[1]) == sim::RecordChecksum(after));
  return checksum && after[0] == before[0] && after.compare(2, 0x62, before, 2, 0x62) == 0 &&
         after.compare(0xE5, kRecordSize - 0xE5, before, 0xE5, kRecordSize - 0xE5) == 0;
}

// Counts the run's requests and leaves each to the machine, but for the one that ends a long run.
bool CountRequest(uint8_t, sim::Registers&, sim::Stack&) {
  if (++requests < kLongRun) return false;
  pc::host::CurrentMachine()->Stop("korvel fuzz: long run", kLongRunStatus);
  return true;
}

// The program from its start to its end on a fresh machine; its exit status. Kept apart from
// Run, so that no variable of Run's lives across the jump back from the run's end.
__attribute__((noinline)) int RunProgram(const sim::Settings& settings, const std::string& tail) {
  FreshProgramState();
  console.lastMessage.clear();
  requests = 0;
  endStatus = 0;
  pc::host::SetRunEnd(&OnRunEnd);
  if (setjmp(runEnded) == 0) {
    pc::host::StartMachine(settings, tail, &console);
    pc::host::CurrentMachine()->SetInterruptHook(&CountRequest);
    pc::host::EndProcessIfOver();
    pc::host::RunProgram();
  }
  return endStatus;
}

}  // namespace

void Run(const Input& input) {
  SetDrive(input.files);
  std::map<std::string, std::string> before;
  for (const auto& file : input.files) before[Upper(file.first)] = file.second;
  std::string desktop = Folder() + "/desktop.json";
  if (input.hasDesktop) {
    std::ofstream out(desktop, std::ios::binary);
    out << input.desktop;
  } else {
    unlink(desktop.c_str());
  }

  static sim::Settings settings;
  settings = sim::Settings();
  settings.desktopPath = desktop;
  settings.drives[2] = Folder() + "/c";
  settings.keysScripted = input.keysScripted;
  settings.keys = input.keys;
  settings.realTime = false;

  int status = RunProgram(settings, input.tail);
  if (status == 125) {
    if (console.lastMessage.find("keys ran out") == std::string::npos) {
      Fault("the simulated PC stopped the run: " + console.lastMessage, input);
    }
  } else if (status != 0 && status != 1 && status != 44 && status != kLongRunStatus) {
    Fault("exit code " + std::to_string(status) + " (" + console.lastMessage + ")", input);
  }
  driveLeft = DriveFiles();
  std::map<std::string, std::string> after;
  for (const auto& file : driveLeft) after[Upper(file.first)] = file.second;
  for (const auto& file : after) {
    auto old = before.find(file.first);
    if (old == before.end()) Fault("the run left " + file.first + " behind", input);
    if (old->second != file.second && !(input.maySave && SavedRecord(old->second, file.second))) {
      Fault("the run changed " + file.first + " (" + Hex(file.second.substr(0, 32)) + "...)",
            input);
    }
  }
  for (const auto& file : before) {
    if (after.count(file.first) == 0) Fault("the run removed " + file.first, input);
  }
}

std::string Text(const uint8_t* data, size_t size, size_t limit) {
  std::string text;
  for (size_t i = 0; i < size && text.size() < limit; ++i) {
    if (data[i] != 0) text += static_cast<char>(data[i]);
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> StandardFiles() {
  std::string record(kRecordSize, '\0');
  auto put = [&](size_t at, const std::string& text) { record.replace(at, text.size(), text); };
  put(0x02, "Word Processor                ");
  put(0x24, "C:\\WP\\WP.EXE");
  record[0x64] = 'C';
  put(0x65, "\\WP");
  put(0xA5, "/N");
  for (size_t i = 0xE5; i < kRecordSize; ++i) record[i] = static_cast<char>(i * 7 + 3);
  return {{"WP-PIF.DVP", record},
          {"WP.DVP", record},
          {"MAIN.MNU", "Writer WP\r\n\"Edit it\" WP c:\\work \"-x y\"\r\n*Quit\r\nLast WP *\r\n"}};
}

}  // namespace fuzz
