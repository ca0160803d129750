// PC keys from a terminal: what ncurses reads (characters, and key codes for the sequences it
// recognises) turned into the character and scan code the PC keyboard BIOS would deliver.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/keys.h"

namespace front {

// One item ncurses read: a key code (KEY_UP, KEY_F(1), a code defined for a sequence) or a
// character (wide, as get_wch gives it).
struct TerminalInput {
  bool keyCode = false;
  int value = 0;
};

// An escape sequence that terminals send for a PC key, by the key's name in the key script.
struct KeySequence {
  const char* sequence;
  const char* pcKey;
};

// The sequences of xterm, rxvt, the Linux console and terminals like them for the keys
// korvel knows, the Ctrl-modified ones included; terminfo often names only some of them.
const std::vector<KeySequence>& KnownSequences();

// Terminfo's names for the Ctrl-modified keys (kLFT5 and the like), by PC key.
const std::vector<KeySequence>& ExtendedCapabilities();

class KeyDecoder {
 public:
  // Knows ncurses' own key codes (arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F10, Backspace,
  // Enter, Shift-Tab).
  KeyDecoder();

  // Teaches the decoder a key code that ncurses returns for a sequence, named by the PC key.
  void Learn(int code, const std::string& pcKey);

  // Decodes one input. `afterEsc`: it came right behind an Esc, which makes a letter an
  // Alt-letter (Esc and anything else are two keys: decode the Esc alone first). False for
  // input that is no PC key (an unknown key code, a character outside code page 437).
  [[nodiscard]] bool Decode(TerminalInput input, bool afterEsc, sim::Key* key) const;

 private:
  std::map<int, sim::Key> codes_;
};

// The terminal's mouse reports (where the pointer is, which button changed) turned into what the
// PC's mouse driver takes: moves relative to the last report, so that the driver keeps its own
// position, and the buttons held.
class PointerDecoder {
 public:
  // One report: the pointer's cell and ncurses' button mask. Appends the events it makes: none
  // for a report that neither moves nor changes a button, two for a click (press, release). The
  // first report only notes where the pointer is; the wheel moves one row up or down.
  void Decode(int row, int col, unsigned long mask, std::vector<sim::PointerEvent>* events);

 private:
  bool placed_ = false;
  int row_ = 0, col_ = 0;
  uint8_t buttons_ = 0;
};

// The key the key script names (`Enter`, `F1`, `a`); the name must be one it knows.
sim::Key NamedKey(const std::string& name);

}  // namespace front
