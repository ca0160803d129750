// The keyboard: the keys a script names, and keys typed at the host's terminal. A key is what
// an AT keyboard BIOS delivers through int 16h AH=10h: a character code (0 for an extended key,
// E0h for a grey cursor or edit key of an enhanced keyboard) and a scan code.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const Key& other) const {
    return character == other.character && scan == other.scan;
  }
};

// A mouse action of a key script: buttons pressed (and released at a later read of the mouse),
// a move of one text row up or down from where the mouse is, or a move to a text cell.
struct MouseStep {
  enum class Kind : uint8_t { kNone, kPress, kRowUp, kRowDown, kMoveTo };
  Kind kind = Kind::kNone;
  uint8_t buttons = 0;   // kPress: bit 0 left, bit 1 right, bit 2 middle
  int row = 0, col = 0;  // kMoveTo: the cell, 0-based
};

// One step of a key script: a key, or a mouse action when `mouse.kind` is not kNone. The steps
// happen in script order: a key after a mouse action is there only once the action is taken.
struct ScriptStep {
  Key key;
  MouseStep mouse;
  bool IsMouse() const { return mouse.kind != MouseStep::Kind::kNone; }
};

// Reads a key script with mouse actions among the keys: the words of ParseKeyScript and
// MouseLeft, MouseRight, MouseMiddle, MouseBoth (left and right together), MouseUp, MouseDown
// (names ignore case) and mouse:ROW:COL (decimal, 0-based). False, with a message naming the
// word, for a word that is none of these.
[[nodiscard]] bool ParseScript(const std::string& script, std::vector<ScriptStep>* steps,
                               std::string* error);

// The mouse action's name as a script would write it (for the trace).
std::string MouseStepName(const MouseStep& step);

// Reads a key script: blank-separated words, each a single character (`a`, `Y`, `1`, `;`), a
// key name (Enter, Esc, Tab, Backspace, Space, F1-F12, Up, Down, Left, Right, Home, End, PgUp,
// PgDn, Ins, Del, Ctrl-A to Ctrl-Z, Ctrl-Home, Ctrl-End, Ctrl-PgUp, Ctrl-PgDn, Ctrl-Left,
// Ctrl-Right, Alt-U; names ignore case) or `key:CC:SS` with two hex digits each. The script is
// UTF-8; a single character outside ASCII is its code page 437 byte with scan code 0. False, with
// a message naming the word, for a word that is none of these.
[[nodiscard]] bool ParseKeyScript(const std::string& script, std::vector<Key>* keys,
                                  std::string* error);

// What int 16h AH=00h and 01h make of the key, as an AT BIOS does: false for a key they pass
// over (F11, F12 and the other keys an 83-key keyboard lacks), else the key in *key with a grey
// key's E0h as 00h.
bool StandardKey(Key* key);

// The key's name as a script would write it (for the trace).
std::string KeyName(Key key);

// Decodes what a terminal sends: one key from the front of `bytes`. Returns the number of bytes
// it took (the key in *key), 0 when `bytes` holds only the beginning of an escape sequence and
// more may follow (when `final` is set, a lone Esc is then taken as the Esc key), or takes
// bytes of a sequence that names no PC key and reports them as taken with *known false.
size_t DecodeTerminalBytes(const std::string& bytes, bool final, Key* key, bool* known);

// Keys typed at the terminal on standard input. The terminal is in raw mode only while the
// machine waits or looks for a key, and is put back as it was afterwards, also when the
// process is ended by a signal meanwhile.
class TerminalKeys {
 public:
  TerminalKeys() = default;
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // True when a key is waiting (looks without waiting).
  bool Waiting();
  // Waits for a key; false when the terminal has ended (end of input).
  bool Read(Key* key);
  // True once the terminal's input has ended.
  bool Ended() const { return ended_ && bytes_.empty() && ready_.empty(); }
  // Puts the terminal back as it was; safe to call at any time.
  void Restore();

 private:
  void Raw();
  // Reads what the terminal has, waiting up to `timeoutMs` (-1: no limit) for the first byte.
  // False at the end of input.
  bool Fill(int timeoutMs);
  bool TakeKey(bool final, Key* key);

  std::string bytes_;
  std::vector<Key> ready_;
  bool ended_ = false;
};

}  // namespace sim
