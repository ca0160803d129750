/*
 * Turns what a terminal sends into PC keys and mouse events. Keys come by two routes that meet in
 * KeyDecoder::Decode: inputs already read by ncurses go straight in, while raw bytes pass through
 * DecodeTerminalBytes, which tries the sequence table first. Mouse input takes its own path:
 * ParseMouseReport makes a cell and a button mask of the inputs, and PointerDecoder::Decode makes
 * relative moves of those. PointerDecoder remembers the last cell and the held buttons, so reports
 * must reach it in the order they came.
 */
#include "front/terminal_keys.h"

#include <curses.h>

#include <cstdio>
#include <cstdlib>

#include "sim/cp437.h"

namespace front {

// The name is parsed as a whole key script that must give exactly one key. Anything else aborts
// the process, so callers pass fixed names or characters whose range they have checked.
sim::Key NamedKey(const std::string& name) {
  std::vector<sim::Key> keys;
  std::string error;
  if (!sim::ParseKeyScript(name, &keys, &error) || keys.size() != 1) {
    std::fprintf(stderr, "korvel: no key is named %s\n", name.c_str());
    std::abort();
  }
  return keys[0];
}

// DecodeTerminalBytes takes the longest match, so the order of entries does not matter. The key
// names are resolved only when their sequence arrives: a name the key script does not know aborts
// then, not at start-up.
const std::vector<KeySequence>& KnownSequences() {
  static const std::vector<KeySequence> kSequences = {
      {"\033[A", "Up"},           {"\033OA", "Up"},
      {"\033[B", "Down"},         {"\033OB", "Down"},
      {"\033[C", "Right"},        {"\033OC", "Right"},
      {"\033[D", "Left"},         {"\033OD", "Left"},
      {"\033[H", "Home"},         {"\033OH", "Home"},
      {"\033[1~", "Home"},        {"\033[7~", "Home"},
      {"\033[F", "End"},          {"\033OF", "End"},
      {"\033[4~", "End"},         {"\033[8~", "End"},
      {"\033[2~", "Ins"},         {"\033[3~", "Del"},
      {"\033[5~", "PgUp"},        {"\033[6~", "PgDn"},
      {"\033OP", "F1"},           {"\033OQ", "F2"},
      {"\033OR", "F3"},           {"\033OS", "F4"},
      {"\033[11~", "F1"},         {"\033[12~", "F2"},
      {"\033[13~", "F3"},         {"\033[14~", "F4"},
      {"\033[[A", "F1"},          {"\033[[B", "F2"},
      {"\033[[C", "F3"},          {"\033[[D", "F4"},
      {"\033[[E", "F5"},          {"\033[15~", "F5"},
      {"\033[17~", "F6"},         {"\033[18~", "F7"},
      {"\033[19~", "F8"},         {"\033[20~", "F9"},
      {"\033[21~", "F10"},        {"\033[1;5C", "Ctrl-Right"},
      {"\033[5C", "Ctrl-Right"},  {"\033Oc", "Ctrl-Right"},
      {"\033[1;5D", "Ctrl-Left"}, {"\033[5D", "Ctrl-Left"},
      {"\033Od", "Ctrl-Left"},    {"\033[1;5H", "Ctrl-Home"},
      {"\033[7^", "Ctrl-Home"},   {"\033[1;5F", "Ctrl-End"},
      {"\033[8^", "Ctrl-End"},    {"\033[5;5~", "Ctrl-PgUp"},
      {"\033[5^", "Ctrl-PgUp"},   {"\033[6;5~", "Ctrl-PgDn"},
      {"\033[6^", "Ctrl-PgDn"},
  };
  return kSequences;
}

const std::vector<KeySequence>& ExtendedCapabilities() {
  static const std::vector<KeySequence> kCapabilities = {
      {"kRIT5", "Ctrl-Right"}, {"kLFT5", "Ctrl-Left"}, {"kHOM5", "Ctrl-Home"},
      {"kEND5", "Ctrl-End"},   {"kPRV5", "Ctrl-PgUp"}, {"kNXT5", "Ctrl-PgDn"},
  };
  return kCapabilities;
}

KeyDecoder::KeyDecoder() {
  static const struct {
    int code;
    const char* pcKey;
  } kCursesKeys[] = {
      {KEY_UP, "Up"},       {KEY_DOWN, "Down"},      {KEY_LEFT, "Left"},
      {KEY_RIGHT, "Right"}, {KEY_HOME, "Home"},      {KEY_END, "End"},
      {KEY_PPAGE, "PgUp"},  {KEY_NPAGE, "PgDn"},     {KEY_IC, "Ins"},
      {KEY_DC, "Del"},      {KEY_F(1), "F1"},        {KEY_F(2), "F2"},
      {KEY_F(3), "F3"},     {KEY_F(4), "F4"},        {KEY_F(5), "F5"},
      {KEY_F(6), "F6"},     {KEY_F(7), "F7"},        {KEY_F(8), "F8"},
      {KEY_F(9), "F9"},     {KEY_F(10), "F10"},      {KEY_BACKSPACE, "Backspace"},
      {KEY_ENTER, "Enter"}, {KEY_BTAB, "key:00:0f"},
  };
  // Each name is resolved here, so a wrong one in this table aborts as soon as a decoder is made.
  for (const auto& known : kCursesKeys) Learn(known.code, known.pcKey);
}

void KeyDecoder::Learn(int code, const std::string& pcKey) {
  codes_[code] = NamedKey(pcKey);
}

bool KeyDecoder::Decode(TerminalInput input, bool afterEsc, sim::Key* key) const {
  if (input.keyCode) {
    auto known = codes_.find(input.value);
    // A key code behind an Esc is refused even when known: the caller delivers the Esc first, then
    // decodes this code again with afterEsc false.
    if (known == codes_.end() || afterEsc) return false;
    *key = known->second;
    return true;
  }
  int c = input.value;
  if (afterEsc) {
    // Setting bit 0x20 makes the letter lower case: Q (0x51) becomes q (0x71), so both cases give
    // the same Alt key. Only its scan code is kept; the character is 0.
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) return false;
    *key = sim::Key{0, NamedKey(std::string(1, static_cast<char>(c | 0x20))).scan};
    return true;
  }
  // These cases must come before the Ctrl-letter range, which holds 8, 9, 10 and 13 too: Ctrl-H
  // arrives as Backspace, Ctrl-I as Tab, Ctrl-J and Ctrl-M as Enter.
  switch (c) {
    case '\r':
    case '\n':
      *key = NamedKey("Enter");
      return true;
    case '\t':
      *key = NamedKey("Tab");
      return true;
    case 0x08:
    case 0x7F:
      *key = NamedKey("Backspace");
      return true;
    case 0x1B:
      *key = NamedKey("Esc");
      return true;
    case ' ':
      *key = NamedKey("Space");
      return true;
    case 0x1C:  // Ctrl-\, the terminal's quit key, is the PC's Ctrl-\ (Ctrl-Break: key:00:00)
      *key = sim::Key{0x1C, 0x2B};
      return true;
  }
  // For example, 3 gives 'A' + 3 - 1 = 'C', so Ctrl-C.
  if (c >= 1 && c <= 26) {
    *key = NamedKey(std::string("Ctrl-") + static_cast<char>('A' + c - 1));
    return true;
  }
  if (c > 0x20 && c < 0x7F) {
    *key = NamedKey(std::string(1, static_cast<char>(c)));
    return true;
  }
  // A character beyond ASCII: its code page 437 byte, without a scan code.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (sim::Cp437Glyph(static_cast<uint8_t>(byte)) == static_cast<uint32_t>(c)) {
      *key = sim::Key{static_cast<uint8_t>(byte), 0};
      return true;
    }
  }
  return false;
}

namespace {

// The length of the UTF-8 character that begins with `lead` (1 for a byte that begins none).
size_t Utf8Length(uint8_t lead) {
  // A stray continuation byte such as 0xA9 counts as length 1; CodePoint then answers -1 for it,
  // so it is taken alone as no key.
  return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

// The code point of the `n` bytes of a UTF-8 character; -1 when they are not one.
int CodePoint(const std::string& bytes, size_t n) {
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  if (n == 1) return lead < 0x80 ? lead : -1;
  // The shift leaves the lead byte's own value bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  int value = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    uint8_t next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return -1;
    value = value << 6 | (next & 0x3F);
  }
  return value;
}

}  // namespace

// The caller drops the returned number of bytes and calls again. With final set, bytes that are
// not empty give at least 1, so such a loop ends. *key counts only when *known is true.
size_t DecodeTerminalBytes(const std::string& bytes, bool final, const KeyDecoder& decoder,
                           sim::Key* key, bool* known) {
  *known = true;
  if (bytes.empty()) return 0;
  if (bytes[0] != 0x1B) {
    size_t n = Utf8Length(static_cast<uint8_t>(bytes[0]));
    if (bytes.size() < n) {
      if (!final) return 0;
      n = bytes.size();
    }
    int c = CodePoint(bytes, n);
    *known = c >= 0 && decoder.Decode(TerminalInput{false, c}, false, key);
    return n;
  }
  // The longest sequence of the table that the bytes begin with; none while they may still
  // become a longer one.
  size_t taken = 0;
  const char* pcKey = nullptr;
  for (const KeySequence& known : KnownSequences()) {
    std::string sequence = known.sequence;
    if (bytes.compare(0, sequence.size(), sequence) == 0) {
      // A match does not end the loop, since a later entry may be longer or may still be
      // incomplete.
      if (sequence.size() > taken) taken = sequence.size(), pcKey = known.pcKey;
    } else if (!final && bytes.size() < sequence.size() &&
               sequence.compare(0, bytes.size(), bytes) == 0) {
      return 0;
    }
  }
  if (pcKey != nullptr) {
    *key = NamedKey(pcKey);
    return taken;
  }
  if (bytes.size() == 1) {
    if (!final) return 0;
    *known = decoder.Decode(TerminalInput{false, 0x1B}, false, key);
    return 1;
  }
  char second = bytes[1];
  if (second == '[') {
    // Parameter and intermediate bytes up to the final byte: a sequence that names no PC key.
    // One cut short by another byte ends before it.
    for (size_t i = 2; i < bytes.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      // The odd byte is left for the next call: ESC [ 9 ESC takes three bytes, and the second Esc
      // starts afresh.
      if (c < 0x20 || c > 0x7E) {
        *known = false;
        return i;
      }
      // The Linux console's F1 to F5 begin ESC [ [, so a second bracket right there is not the
      // final byte. ESC [ 9 9 ~ ends at the tilde and takes five.
      if (c >= 0x40 && !(i == 2 && c == '[')) {
        *known = false;
        return i + 1;
      }
    }
    if (!final) return 0;
    *known = false;
    return bytes.size();
  }
  if (second == 'O') {
    // ESC O and a final byte is a sequence; ESC O alone is Alt-O.
    if (bytes.size() == 2 && !final) return 0;
    // With a byte outside this range behind it, as in ESC O 1, the first two bytes fall through to
    // Alt-O and the 1 stays for the next call.
    if (bytes.size() > 2 && bytes[2] >= 0x40 && bytes[2] <= 0x7E) {
      *known = false;
      return 3;
    }
  }
  // Only a letter joins the Esc. ESC 1 takes one byte here as Esc, and the 1 is decoded by the
  // next call.
  if (decoder.Decode(TerminalInput{false, static_cast<uint8_t>(second)}, true, key)) return 2;
  *known = decoder.Decode(TerminalInput{false, 0x1B}, false, key);
  return 1;
}

// Nothing is removed from the inputs, and *report is written only when the result is positive. A
// lone Esc already gives -1, because a report could still follow it.
int ParseMouseReport(const std::deque<TerminalInput>& inputs, size_t start, MouseReport* report) {
  // The bytes of the report's introducer, then its body.
  auto at = [&](size_t i, int* value) {
    // Running out of inputs is told apart from a wrong one: false leads to -1, while a key code
    // reads as -1 and so fails the comparisons, which leads to 0.
    if (start + i >= inputs.size()) return false;
    const TerminalInput& input = inputs[start + i];
    *value = input.keyCode ? -1 : input.value;
    return true;
  };
  int c;
  if (!at(0, &c)) return 0;
  if (c != 0x1B) return 0;
  if (!at(1, &c)) return -1;
  if (c != '[') return 0;
  if (!at(2, &c)) return -1;
  int button, col, row;
  bool released = false;
  size_t taken;
  if (c == 'M') {
    int values[3];
    for (size_t i = 0; i < 3; ++i) {
      if (!at(3 + i, &values[i])) return -1;
      // A value below 32 cannot be part of the older form; this also turns away a key code.
      if (values[i] < 32) return 0;
      values[i] -= 32;
    }
    button = values[0], col = values[1], row = values[2];
    taken = 6;
  } else if (c == '<') {
    int numbers[3] = {0, 0, 0};
    size_t i = 3;
    for (int n = 0;; ++i) {
      if (!at(i, &c)) return -1;
      if (c >= '0' && c <= '9') {
        // Further digits are read but no longer counted, so the number stays at 999999 or less and
        // cannot overflow.
        if (numbers[n] < 100000) numbers[n] = numbers[n] * 10 + (c - '0');
      } else if (c == ';' && n < 2) {
        ++n;
      } else if ((c == 'M' || c == 'm') && n == 2) {
        released = c == 'm';
        break;
      } else {
        return 0;
      }
    }
    button = numbers[0], col = numbers[1], row = numbers[2];
    // ESC [ < 0 ; 5 ; 3 M ends at i = 8 and takes 9 inputs: the left button pressed at row 2,
    // column 4, counted from 0.
    taken = i + 1;
  } else {
    return 0;
  }
  // xterm's buttons 0, 1 and 2 are ncurses' 1 (left), 2 (middle) and 3 (right); 3 is none (the
  // older form's release); 32 marks a move, 64 the wheel. Shift, Alt and Ctrl (4, 8, 16) are
  // left out.
  static const unsigned long kPressed[] = {BUTTON1_PRESSED, BUTTON2_PRESSED, BUTTON3_PRESSED};
  static const unsigned long kReleased[] = {BUTTON1_RELEASED, BUTTON2_RELEASED, BUTTON3_RELEASED};
  int which = button & 3;
  *report = MouseReport{row > 0 ? row - 1 : 0, col > 0 ? col - 1 : 0, 0, false};
  // The wheel and move bits are tested before the plain buttons, as they share the low two bits:
  // 64 is wheel up, not left, and 35 (32 + 3) is a move with no button held.
  if (button & 64) {
    report->mask = which == 0 ? BUTTON4_PRESSED : which == 1 ? BUTTON5_PRESSED : 0;
  } else if (button & 32) {
    report->mask = REPORT_MOUSE_POSITION;
    report->noneHeld = which == 3;
  } else if (which == 3) {
    report->noneHeld = true;
  } else {
    report->mask = released ? kReleased[which] : kPressed[which];
  }
  return static_cast<int>(taken);
}

void PointerDecoder::Decode(int row, int col, unsigned long mask,
                            std::vector<sim::PointerEvent>* events) {
  // ncurses' buttons 1, 3 and 2 are the PC driver's left, right and middle.
  static const struct {
    mmask_t pressed, released, clicked;
    uint8_t bit;
  } kButtons[] = {
      {BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED, 0x01},
      {BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED, 0x02},
      {BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED, 0x04},
  };
  sim::PointerEvent event;
  if (placed_) event.rows = row - row_, event.cols = col - col_;
  placed_ = true;
  row_ = row, col_ = col;
  // The wheel's step replaces the move, but the cell is already noted above, so the next report is
  // measured from the right place.
  if (mask & BUTTON4_PRESSED) event.rows = -1, event.cols = 0;
  if (mask & BUTTON5_PRESSED) event.rows = 1, event.cols = 0;
  // The state before the report is kept for comparison below. Clicked bits stay out of buttons_,
  // since such a button is up again by the end of the report.
  uint8_t before = buttons_, clicked = 0;
  for (const auto& b : kButtons) {
    if (mask & b.pressed) buttons_ |= b.bit;
    if (mask & b.released) buttons_ &= static_cast<uint8_t>(~b.bit);
    if (mask & b.clicked) clicked |= b.bit;
  }
  event.buttons = static_cast<uint8_t>(buttons_ | clicked);
  // A left click with nothing held gives buttons 0x01 and then 0; another button held throughout
  // stays set in both events.
  if (event.rows != 0 || event.cols != 0 || event.buttons != before) events->push_back(event);
  if (clicked != 0) events->push_back(sim::PointerEvent{0, 0, buttons_});
}

// The noted cell is kept, so the next report still gives a correct move. With no button held this
// does nothing and can be called freely.
void PointerDecoder::Release(std::vector<sim::PointerEvent>* events) {
  if (buttons_ == 0) return;
  buttons_ = 0;
  events->push_back(sim::PointerEvent{0, 0, 0});
}

}  // namespace front
