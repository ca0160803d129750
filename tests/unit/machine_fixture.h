// A fresh simulated PC behind the door for the unit tests: the same machine the korvel program
// runs on, with what a test needs on top of it: the request log in memory (and the trace's JSON
// lines), a hook that answers requests in place of the machine (another program on the desktop,
// an odd DESQview), keys handed in while the program runs, files on drive C, and what the
// program wrote to standard output, which goes to standard error when the run ends, followed by
// the machine's messages (so that a death test can match them).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pc/door.h"
#include "pc/text.h"
#include "sim/machine.h"

namespace fixture {

struct Options {
  std::string keys;             // a key script (sim/keys.h); empty: only the keys of PushKey
  uint16_t dvVersion = 0x022A;  // what the installation check answers
  uint8_t videoMode = 3;        // the text mode the PC boots in
  bool desqview = true;         // whether DESQview answers
  std::string tail;             // the DOS command tail
  std::string drive;            // host folder of drive C; empty: a fresh temporary folder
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
  Options& Tail(std::string text) {
    tail = std::move(text);
    return *this;
  }
  Options& DvVersion(uint16_t version) {
    dvVersion = version;
    return *this;
  }
  Options& Mouse(sim::MouseSetting setting) {
    mouse = setting;
    return *this;
  }
};

// Answers a request in place of the machine: true when it did. `stack` holds the words a message
// call pushed (Pop takes the top); what the hook pushes the program pops.
using Hook = std::function<bool(uint8_t number, pc::Registers& regs, sim::Stack& stack)>;

// Replaces the machine with a fresh one and gives the program a fresh heap arena.
void Start(const Options& options = {});

// Sets the hook (nullptr: none) until the next Start.
void Answer(Hook hook);
// A key (scan code << 8 | character) for the program to read after those before it.
void PushKey(uint16_t key);

// The requests serviced since Start, oldest first; of interrupt `number` only, unless 0xFF.
std::vector<sim::Request> Requests(uint8_t number = 0xFF);
// The requests logged since Start, oldest first, as the trace's JSON lines.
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
// The folder that is drive C (fresh for each Start unless the options name one).
std::string DriveFolder();
// A file on drive C, and what one holds (empty when it is missing); names ignore case.
void PutFile(const std::string& name, const std::string& content);
std::string FileText(const std::string& name);
// The bytes the program lent at `at`, read through the door (inside a hook: what it handed over).
std::string Lent(pc::FarAddress at, size_t count);
// Screen row `row` of B800h, trailing blanks removed.
std::string Row(int row);
// What the program wrote to standard output (handles 1 and 2) since Start, as DOS got it.
std::string Output();

// The text of a view, for comparisons and failure messages.
inline std::string S(pc::TextView v) {
  return std::string(v.data(), v.Length());
}

}  // namespace fixture
