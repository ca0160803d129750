// A fresh simulated PC behind the door for the unit tests of the screen toolkit and the console:
// the same machine the korvel program runs on, with its request log read back as JSON lines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pc/door.h"
#include "sim/machine.h"

namespace fixture {

struct Options {
  std::string keys;       // a key script (sim/keys.h); empty: no keys
  uint8_t videoMode = 3;  // the text mode the PC boots in
  bool desqview = true;   // whether DESQview answers
  std::string tail;       // the DOS command tail
  std::string drive;      // host folder of drive C; empty: a fresh temporary folder
  sim::MouseSetting mouse = sim::MouseSetting::kAbsent;  // the mouse driver at int 33h

  Options& Keys(std::string script) {
    keys = std::move(script);
    return *this;
  }
  Options& Video(uint8_t mode) {
    videoMode = mode;
    return *this;
  }
  Options& WithoutDesqview() {
    desqview = false;
    return *this;
  }
  Options& Mouse(sim::MouseSetting setting) {
    mouse = setting;
    return *this;
  }
};

// Replaces the machine with a fresh one and gives the program a fresh heap arena.
void Start(const Options& options = {});

// The requests logged since Start, oldest first.
std::vector<nlohmann::json> Trace();
// The input registers of every int 10h request since Start, as AX.
std::vector<uint16_t> VideoFunctions();
// Tones played since Start: frequency in Hz (0 for an off) and the delay after it, in ms.
std::vector<std::pair<int, int>> Tones();

// A cell of the screen image at `segment` (B800h by default).
uint8_t Char(int row, int col, uint16_t segment = 0xB800);
uint8_t Attr(int row, int col, uint16_t segment = 0xB800);
// Row `row` from column `col`, `count` characters.
std::string Text(int row, int col, int count, uint16_t segment = 0xB800);
// The whole 4000-byte image.
std::string Screen(uint16_t segment = 0xB800);
// The BIOS cursor (row, column) and shape.
std::pair<int, int> Cursor();
uint16_t CursorShape();
// The folder that is drive C.
std::string DriveFolder();

}  // namespace fixture
