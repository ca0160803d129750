// PC keys from a terminal: what ncurses reads (characters, and key codes for the sequences it
// recognises) turned into the character and scan code the PC keyboard BIOS would deliver. One
// decoder, KeyDecoder, serves every console: the terminal console hands it what ncurses reads,
// the line console (LineKeys) the bytes of the terminal as DecodeTerminalBytes splits them,
// with the escape sequences of the same table, KnownSequences.
#pragma once

#include <deque>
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

// One key from the front of the bytes a terminal sent, as the terminal console decodes what
// ncurses reads: a sequence of KnownSequences is its key; an Esc with a letter behind it an
// Alt-letter; an Esc with anything else the Esc alone; any other escape sequence names no key;
// a character (UTF-8) goes through `decoder`. Returns the number of bytes taken, the key in
// *key, *known false for bytes that name no PC key (taken all the same); 0 when the bytes hold
// only the beginning of a sequence or character and more may follow; with `final` set nothing
// more follows, and a lone Esc is then the Esc key.
size_t DecodeTerminalBytes(const std::string& bytes, bool final, const KeyDecoder& decoder,
                           sim::Key* key, bool* known);

// One report of the terminal's mouse: the pointer's cell (0-based), what happened as ncurses'
// button mask (BUTTON1_PRESSED, REPORT_MOUSE_POSITION for a move), and whether the report says
// that no button is held (a move without one, or the older form's release of all buttons).
struct MouseReport {
  int row = 0, col = 0;
  unsigned long mask = 0;
  bool noneHeld = false;
};

// Reads the mouse report at `inputs[start]`, in xterm's SGR form (ESC [ < b ; col ; row, then M,
// or m for a release) or its older form (ESC [ M and three characters, each 32 above its value).
// Returns the number of inputs it took; 0 when none begins there; -1 when the inputs end inside
// one (its rest is still to come).
int ParseMouseReport(const std::deque<TerminalInput>& inputs, size_t start, MouseReport* report);

// The terminal's mouse reports (where the pointer is, which button changed) turned into what the
// PC's mouse driver takes: moves relative to the last report, so that the driver keeps its own
// position, and the buttons held.
class PointerDecoder {
 public:
  // One report: the pointer's cell and ncurses' button mask. Appends the events it makes: none
  // for a report that neither moves nor changes a button, two for a click (press, release). The
  // first report only notes where the pointer is; the wheel moves one row up or down.
  void Decode(int row, int col, unsigned long mask, std::vector<sim::PointerEvent>* events);

  // The terminal did something that shows no button is held (a key came, a report said so): a
  // button still held is released, since its release was lost (a terminal that reports no
  // releases, a release outside the window), and a program waiting for it would wait for ever.
  void Release(std::vector<sim::PointerEvent>* events);

 private:
  bool placed_ = false;
  int row_ = 0, col_ = 0;
  uint8_t buttons_ = 0;
};

// The key the key script names (`Enter`, `F1`, `a`); the name must be one it knows.
sim::Key NamedKey(const std::string& name);

}  // namespace front
