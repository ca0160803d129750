/*
 * Turns the words of a key script into keys and mouse actions, and turns both back into words for
 * the trace. ParseScript splits the text at blanks and offers each word first to the mouse parser,
 * then to the key parser; ParseKeyScript runs the same parse and refuses mouse actions. The name
 * tables are read in both directions, so a name written by KeyName or MouseStepName parses back to
 * the same step. StandardKey stands apart: it narrows a key already parsed to what an 83-key
 * keyboard's program gets. The functions keep no state between calls.
 */
#include "sim/keys.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "sim/cp437.h"
#include "sim/text.h"

namespace sim {
namespace {

// ParseWord searches the table by name and KeyName by key. If two entries shared a key, KeyName
// would give the first one's name for both.
struct NamedKey {
  const char* name;
  Key key;
};

// The (character, scan code) pairs for the named keys, as an AT BIOS's int 16h AH=10h gives
// them: the grey cursor and edit keys of an enhanced keyboard with character E0h (the keypad's
// own keys, NumLock off, give 00h: `key:00:48`), F11 and F12 with scan codes no 83-key keyboard
// has.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", {0x0D, 0x1C}},     {"Esc", {0x1B, 0x01}},       {"Tab", {0x09, 0x0F}},
    {"Backspace", {0x08, 0x0E}}, {"Space", {0x20, 0x39}},     {"F1", {0x00, 0x3B}},
    {"F2", {0x00, 0x3C}},        {"F3", {0x00, 0x3D}},        {"F4", {0x00, 0x3E}},
    {"F5", {0x00, 0x3F}},        {"F6", {0x00, 0x40}},        {"F7", {0x00, 0x41}},
    {"F8", {0x00, 0x42}},        {"F9", {0x00, 0x43}},        {"F10", {0x00, 0x44}},
    {"F11", {0x00, 0x85}},       {"F12", {0x00, 0x86}},       {"Up", {0xE0, 0x48}},
    {"Down", {0xE0, 0x50}},      {"Left", {0xE0, 0x4B}},      {"Right", {0xE0, 0x4D}},
    {"Home", {0xE0, 0x47}},      {"End", {0xE0, 0x4F}},       {"PgUp", {0xE0, 0x49}},
    {"PgDn", {0xE0, 0x51}},      {"Ins", {0xE0, 0x52}},       {"Del", {0xE0, 0x53}},
    {"Ctrl-Home", {0xE0, 0x77}}, {"Ctrl-End", {0xE0, 0x75}},  {"Ctrl-PgUp", {0xE0, 0x84}},
    {"Ctrl-PgDn", {0xE0, 0x76}}, {"Ctrl-Left", {0xE0, 0x73}}, {"Ctrl-Right", {0xE0, 0x74}},
    {"Alt-U", {0x00, 0x16}},
};

// Scan codes of a US keyboard for the printable ASCII characters, shifted or not; 0 for none.
uint8_t ScanCodeOf(uint8_t c) {
  static constexpr char kRows[][14] = {
      // Each row: the unshifted characters, then the shifted ones, from the scan code given.
      "1234567890-=", "!@#$%^&*()_+",   // from 02h
      "qwertyuiop[]", "QWERTYUIOP{}",   // from 10h
      "asdfghjkl;'`", "ASDFGHJKL:\"~",  // from 1Eh
      "zxcvbnm,./",   "ZXCVBNM<>?",     // from 2Ch
  };
  // One code per pair of rows, hence row / 2: 'S' is in row 5 at position 1, so it gets 1Eh + 1 =
  // 1Fh, the same as 's'.
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2C};
  for (int row = 0; row < 8; ++row) {
    const char* p = std::strchr(kRows[row], c);
    // strchr also finds the terminating zero, so without the test of c a zero byte would match the
    // first row at its end.
    if (c != 0 && p != nullptr) return static_cast<uint8_t>(kFirst[row / 2] + (p - kRows[row]));
  }
  if (c == '\\' || c == '|') return 0x2B;
  if (c == ' ') return 0x39;
  return 0;
}

// The caller has checked that it is a letter. Ctrl-C, in either case, gives character 43h - 41h +
// 1 = 03h with the scan code of C, 2Eh.
Key CtrlLetter(char letter) {
  uint8_t upper = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(letter)));
  return Key{static_cast<uint8_t>(upper - 'A' + 1), ScanCodeOf(upper)};
}

// The lengths must agree first, so a word that only begins with a name does not match it.
bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Leaves *value alone when the text is refused.
bool ParseHexByte(const std::string& text, uint8_t* value) {
  uint32_t v;
  if (!ParseHex(text, 2, &v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

bool ParseWord(const std::string& word, Key* key) {
  if (word.size() == 1) {
    uint8_t c = static_cast<uint8_t>(word[0]);
    // Space and control characters cannot be words of their own, as blanks separate words; they
    // are written by name or as key:CC:SS.
    if (c < 0x21 || c > 0x7E) return false;
    *key = Key{c, ScanCodeOf(c)};
    return true;
  }
  for (const NamedKey& named : kNamedKeys) {
    if (SameIgnoringCase(word, named.name)) {
      *key = named.key;
      return true;
    }
  }
  // Reached only after the table, which holds the longer Ctrl names. Six characters is exactly
  // "Ctrl-" and one letter.
  if (word.size() == 6 && SameIgnoringCase(word.substr(0, 5), "Ctrl-") &&
      std::isalpha(static_cast<unsigned char>(word[5]))) {
    *key = CtrlLetter(word[5]);
    return true;
  }
  // In key:00:48 the digits stand at 4-5 and 7-8, with the second colon at 6. If only the second
  // pair is bad, the character has already been stored, so *key means nothing after a false
  // return.
  if (word.size() == 9 && SameIgnoringCase(word.substr(0, 4), "key:") && word[6] == ':') {
    return ParseHexByte(word.substr(4, 2), &key->character) &&
           ParseHexByte(word.substr(7, 2), &key->scan);
  }
  // One character beyond ASCII, as UTF-8.
  std::string converted = Utf8ToCp437(word);
  // The word must come down to a single byte in the upper half of the code page; two characters
  // typed together are refused here.
  if (converted.size() == 1 && static_cast<uint8_t>(converted[0]) >= 0x80 && converted != "?") {
    *key = Key{static_cast<uint8_t>(converted[0]), 0};
    return true;
  }
  return false;
}

struct NamedMouseStep {
  const char* name;
  MouseStep::Kind kind;
  uint8_t buttons;
};

// Each pair of kind and buttons occurs once, which lets MouseStepName find the name again. Moves
// to a cell are not listed because they carry numbers.
constexpr NamedMouseStep kNamedMouseSteps[] = {
    {"MouseLeft", MouseStep::Kind::kPress, 1},   {"MouseRight", MouseStep::Kind::kPress, 2},
    {"MouseMiddle", MouseStep::Kind::kPress, 4}, {"MouseBoth", MouseStep::Kind::kPress, 3},
    {"MouseUp", MouseStep::Kind::kRowUp, 0},     {"MouseDown", MouseStep::Kind::kRowDown, 0},
};

// A decimal number of one to three digits.
bool ParseSmall(const std::string& text, int* value) {
  // Three digits at most keeps the value within 0 to 999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 3) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

bool ParseMouseWord(const std::string& word, MouseStep* step) {
  for (const NamedMouseStep& named : kNamedMouseSteps) {
    if (SameIgnoringCase(word, named.name)) {
      step->kind = named.kind;
      step->buttons = named.buttons;
      return true;
    }
  }
  // The shortest form, mouse:0:0, has nine characters.
  if (word.size() < 9 || !SameIgnoringCase(word.substr(0, 6), "mouse:")) return false;
  size_t colon = word.find(':', 6);
  // The column is all that follows the second colon, so a third colon fails as a non-digit. The
  // kind is set only after both numbers parse: a refused word may leave a row behind, but the step
  // still counts as a key.
  if (colon == std::string::npos || !ParseSmall(word.substr(6, colon - 6), &step->row) ||
      !ParseSmall(word.substr(colon + 1), &step->col)) {
    return false;
  }
  step->kind = MouseStep::Kind::kMoveTo;
  return true;
}

}  // namespace

bool ParseKeyScript(const std::string& script, std::vector<Key>* keys, std::string* error) {
  keys->clear();
  std::vector<ScriptStep> steps;
  if (!ParseScript(script, &steps, error)) return false;
  for (const ScriptStep& step : steps) {
    // The keys before the mouse action are already in *keys when this returns false.
    if (step.IsMouse()) {
      *error = "KORVEL_KEYS: \"" + MouseStepName(step.mouse) + "\" is a mouse action, not a key";
      return false;
    }
    keys->push_back(step.key);
  }
  return true;
}

bool ParseScript(const std::string& script, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  size_t i = 0;
  while (i < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end]))) ++end;
    std::string word = script.substr(i, end - i);
    ScriptStep step;
    // The order matters little for the result, since no word is valid as both, but a step taken as
    // a mouse action keeps its key at zero.
    if (!ParseMouseWord(word, &step.mouse) && !ParseWord(word, &step.key)) {
      *error = "KORVEL_KEYS: \"" + word +
               "\" is not a key (a single character, a key name such as Enter, F1 or Ctrl-A, "
               "or key:CC:SS) nor a mouse action (MouseLeft, MouseUp, mouse:ROW:COL, ...)";
      return false;
    }
    steps->push_back(step);
    i = end;
  }
  return true;
}

// Buttons are compared as well as the kind, since all four presses share kPress. A step without a
// name, such as one of kind kNone, gives "mouse:?".
std::string MouseStepName(const MouseStep& step) {
  for (const NamedMouseStep& named : kNamedMouseSteps) {
    if (named.kind == step.kind && named.buttons == step.buttons) return named.name;
  }
  if (step.kind == MouseStep::Kind::kMoveTo) {
    return "mouse:" + std::to_string(step.row) + ":" + std::to_string(step.col);
  }
  return "mouse:?";
}

bool StandardKey(Key* key) {
  // Keys with an Alt combination an 83-key keyboard lacks (F0h), and scan codes above the
  // last such a keyboard has (Ctrl-PgUp, 84h), are passed over.
  if (key->scan > 0x84 && key->scan != 0xE0) return false;
  // With scan code 0 the byte is a typed code page 437 character, not a mark of an extended key,
  // so F0h here and E0h below are left as they are.
  if (key->character == 0xF0 && key->scan != 0) return false;
  if (key->character == 0xE0 && key->scan != 0) key->character = 0x00;
  // The keypad's Enter and slash come as the main keys'.
  if (key->scan == 0xE0) key->scan = key->character == '/' ? 0x35 : 0x1C;
  return true;
}

std::string KeyName(Key key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return named.name;
  }
  // The scan code tells control letters from named keys with the same character: 0Dh with 1Ch was
  // already found as Enter, while 0Dh with 32h is Ctrl-M.
  if (key.character >= 1 && key.character <= 26 &&
      key.scan == ScanCodeOf('a' + key.character - 1)) {
    return std::string("Ctrl-") + static_cast<char>('A' + key.character - 1);
  }
  if (key.character >= 0x21 && key.character <= 0x7E && key.scan == ScanCodeOf(key.character)) {
    return std::string(1, static_cast<char>(key.character));
  }
  // The form ParseWord reads back, used for a character typed with scan code 0 too: E1h becomes
  // key:e1:00.
  char text[16];
  std::snprintf(text, sizeof text, "key:%02x:%02x", key.character, key.scan);
  return text;
}

}  // namespace sim
