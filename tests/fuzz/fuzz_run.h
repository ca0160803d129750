// One run of the program on the simulated PC, many times in one process: the harness of the
// fuzz targets. Each run gets a fresh machine, a fresh drive C: with the files given, the
// program's data as loaded and an empty heap; it ends where the program ends (the door's
// run-end handler jumps back here).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

struct Input {
  std::string tail;                                        // the command tail, as DOS hands it
  std::vector<std::pair<std::string, std::string>> files;  // drive C:, name and bytes
  bool keysScripted = true;
  std::string keys;      // a key script (KORVEL_KEYS); empty: no keys at all
  bool maySave = false;  // the keys may choose Save & Run
  bool hasDesktop = false;
  std::string desktop;  // the desktop file's bytes before the run
};

// Runs the program once and checks what counts as a fault; a fault aborts the process with a
// report (which the fuzzer catches as a crash): an exit code outside 0, 1 and 44, a stop of the
// simulated PC other than the key script's end, or a file of drive C: changed, added or removed,
// but for a program record saved by a run that may save (416 bytes that differ from the old ones
// only in the drive, directory and parameters).
void Run(const Input& input);

// The input's bytes as text of at most `limit` characters, NUL bytes left out (the program's
// strings and the simulated PC's settings hold no NUL).
std::string Text(const uint8_t* data, size_t size, size_t limit);

// Files most runs find on drive C: a program record and a menu.
std::vector<std::pair<std::string, std::string>> StandardFiles();

}  // namespace fuzz
