// The keyboard's keys and the key scripts that name them. A key is what an AT keyboard BIOS
// delivers through int 16h AH=10h: a character code (0 for an extended key, E0h for a grey cursor
// or edit key of an enhanced keyboard) and a scan code. Keys typed at a terminal are decoded by
// the front ends (src/front/terminal_keys.h).
#pragma once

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

}  // namespace sim
