#include "machine_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "pc/heap.h"
#include "pc/host/host.h"

namespace fixture {
namespace {

alignas(16) char heapArena[24 * 1024];
std::string tracePath;
std::string driveFolder;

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
  settings.keysScripted = true;
  settings.keys = options.keys;
  settings.videoMode = options.videoMode;
  settings.mouse = options.mouse;
  driveFolder = options.drive.empty() ? folder : options.drive;
  settings.drives[2] = driveFolder;
  pc::host::StartMachine(settings, options.tail);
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

std::pair<int, int> Cursor() {
  return {pc::PeekByte({0x40, 0x51}), pc::PeekByte({0x40, 0x50})};
}

uint16_t CursorShape() {
  return pc::PeekWord({0x40, 0x60});
}

std::string DriveFolder() {
  return driveFolder;
}

}  // namespace fixture
