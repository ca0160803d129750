// Keys typed at the terminal on standard input where ncurses does not read them (the line
// console): the terminal's bytes, read in raw mode, decoded by DecodeTerminalBytes.
#pragma once

#include <string>
#include <vector>

#include "front/terminal_keys.h"
#include "sim/keys.h"

namespace front {

// The terminal is in raw mode only while the machine waits or looks for a key, and is put back
// as it was afterwards, also when the process is ended by a signal meanwhile.
class LineKeys {
 public:
  LineKeys() = default;
  ~LineKeys();
  LineKeys(const LineKeys&) = delete;
  LineKeys& operator=(const LineKeys&) = delete;

  // True when a key is waiting (looks without waiting).
  bool Waiting();
  // Waits for a key; false when the terminal has ended (end of input).
  bool Read(sim::Key* key);
  // True once the terminal's input has ended.
  bool Ended() const { return ended_ && bytes_.empty() && ready_.empty(); }
  // Puts the terminal back as it was; safe to call at any time.
  void Restore();

 private:
  void Raw();
  // Reads what the terminal has, waiting up to `timeoutMs` (-1: no limit) for the first byte.
  // False at the end of input.
  bool Fill(int timeoutMs);
  bool TakeKey(bool final, sim::Key* key);

  KeyDecoder decoder_;
  std::string bytes_;
  std::vector<sim::Key> ready_;
  bool ended_ = false;
};

}  // namespace front
