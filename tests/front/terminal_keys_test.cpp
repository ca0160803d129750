// Terminal input to PC keys: each as the PC keyboard BIOS delivers it (character, scan code).
#include "front/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace front {
namespace {

// `afterEsc` says that an Esc came just before the input, which turns a letter into its Alt key.
// `character` and `scan` count only when `known` is true.
struct Case {
  const char* what;
  TerminalInput input;
  bool afterEsc;
  bool known;
  uint8_t character, scan;
};

// Above KEY_MAX, so it cannot coincide with a key code that curses predefines.
constexpr int kLearnedCode = KEY_MAX + 7;

TEST(KeyDecoder, TurnsTerminalInputIntoPcKeys) {
  // The first member of an input tells a curses key code (true) from a character (false). Alt keys
  // and function keys carry character 00h and are told apart by scan code, the grey cursor keys
  // carry E0h. A character no PC key types, such as U+00E9, comes as its code page 437 byte, 82h,
  // with scan code 0.
  const Case cases[] = {
      {"a", {false, 'a'}, false, true, 0x61, 0x1E},
      {"A", {false, 'A'}, false, true, 0x41, 0x1E},
      {"1", {false, '1'}, false, true, 0x31, 0x02},
      {"~", {false, '~'}, false, true, 0x7E, 0x29},
      {"space", {false, ' '}, false, true, 0x20, 0x39},
      {"CR is Enter", {false, '\r'}, false, true, 0x0D, 0x1C},
      {"LF is Enter", {false, '\n'}, false, true, 0x0D, 0x1C},
      {"keypad Enter", {true, KEY_ENTER}, false, true, 0x0D, 0x1C},
      {"Tab", {false, '\t'}, false, true, 0x09, 0x0F},
      {"DEL is Backspace", {false, 0x7F}, false, true, 0x08, 0x0E},
      {"Ctrl-H is Backspace", {false, 0x08}, false, true, 0x08, 0x0E},
      {"KEY_BACKSPACE", {true, KEY_BACKSPACE}, false, true, 0x08, 0x0E},
      {"Esc", {false, 0x1B}, false, true, 0x1B, 0x01},
      {"Ctrl-A", {false, 0x01}, false, true, 0x01, 0x1E},
      {"Ctrl-Y", {false, 0x19}, false, true, 0x19, 0x15},
      {"Ctrl-C is the PC's Ctrl-C", {false, 0x03}, false, true, 0x03, 0x2E},
      {"Ctrl-\\ is the PC's Ctrl-\\", {false, 0x1C}, false, true, 0x1C, 0x2B},
      {"Up", {true, KEY_UP}, false, true, 0xE0, 0x48},
      {"Left", {true, KEY_LEFT}, false, true, 0xE0, 0x4B},
      {"Home", {true, KEY_HOME}, false, true, 0xE0, 0x47},
      {"End", {true, KEY_END}, false, true, 0xE0, 0x4F},
      {"PgUp", {true, KEY_PPAGE}, false, true, 0xE0, 0x49},
      {"PgDn", {true, KEY_NPAGE}, false, true, 0xE0, 0x51},
      {"Ins", {true, KEY_IC}, false, true, 0xE0, 0x52},
      {"Del", {true, KEY_DC}, false, true, 0xE0, 0x53},
      {"F1", {true, KEY_F(1)}, false, true, 0x00, 0x3B},
      {"F10", {true, KEY_F(10)}, false, true, 0x00, 0x44},
      {"learned Ctrl-Left", {true, kLearnedCode}, false, true, 0xE0, 0x73},
      {"Alt-U", {false, 'u'}, true, true, 0x00, 0x16},
      {"Alt-X from X", {false, 'X'}, true, true, 0x00, 0x2D},
      {"e acute", {false, 0xE9}, false, true, 0x82, 0x00},
      {"box corner", {false, 0x2554}, false, true, 0xC9, 0x00},
      {"Alt and a digit is no one key", {false, '1'}, true, false, 0, 0},
      {"Alt and a key code is no one key", {true, KEY_UP}, true, false, 0, 0},
      {"an unknown key code", {true, KEY_F(11)}, false, false, 0, 0},
      {"a character outside code page 437", {false, 0x4E2D}, false, false, 0, 0},
      {"NUL", {false, 0x00}, false, false, 0, 0},
  };
  KeyDecoder decoder;
  // Must come before the decoding: this is what gives the made-up code a meaning, whereas
  // KEY_F(11), which nobody taught the decoder, is refused.
  decoder.Learn(kLearnedCode, "Ctrl-Left");
  for (const Case& c : cases) {
    sim::Key key;
    bool known = decoder.Decode(c.input, c.afterEsc, &key);
    EXPECT_EQ(known, c.known) << c.what;
    // A refused input promises nothing about `key`, so it is compared only when a key was both
    // expected and given.
    if (known && c.known) {
      EXPECT_EQ(key, (sim::Key{c.character, c.scan}))
          << c.what << ": got " << int(key.character) << "," << int(key.scan);
    }
  }
}

// The line console's bytes go through the same decoder: the same keys as what ncurses reads.
TEST(DecodeTerminalBytes, BytesBecomeTheKeysTheTerminalConsoleSees) {
  // The bytes may hold more than one key; the decoder takes one from the front and leaves the
  // rest. In "\x1b[3~x" it takes 4 bytes for Del and the x stays for the next call.
  struct ByteCase {
    const char* bytes;
    // True when no more bytes will follow, which settles an unfinished start: "\x1bO" is then
    // Alt-O with 2 bytes taken, while without it the decoder waits, as "\x1bOA" would be Up.
    bool final;
    // Bytes used up, also when they give no key, so that a caller gets past an unknown sequence.
    // "\x1b[1\r" takes 3 and keeps the CR as an Enter of its own; Esc before a digit takes 1, as
    // Alt with a digit is no key, and the digit stays.
    size_t taken;
    bool known;
    uint8_t character, scan;
  } cases[] = {
      {"\x1b[A", false, 3, true, 0xE0, 0x48},
      {"\x1bOA", false, 3, true, 0xE0, 0x48},
      {"\x1b[1;5D", false, 6, true, 0xE0, 0x73},
      {"\x1b[5D", false, 4, true, 0xE0, 0x73},
      {"\x1b[5;5~", false, 6, true, 0xE0, 0x84},
      {"\x1bOP", false, 3, true, 0x00, 0x3B},
      {"\x1b[[E", false, 4, true, 0x00, 0x3F},
      {"\x1b[21~", false, 5, true, 0x00, 0x44},
      {"\x1b[3~x", false, 4, true, 0xE0, 0x53},
      {"\x1bu", false, 2, true, 0x00, 0x16},
      {"\x1bx", false, 2, true, 0x00, 0x2D},
      {"\x1b"
       "1",
       false, 1, true, 0x1B, 0x01},
      {"\x1bO", true, 2, true, 0x00, 0x18},
      {"\x1bOz", false, 3, false, 0, 0},
      {"\x1b[1;2A", false, 6, false, 0, 0},
      {"\x1b[99~Q", false, 5, false, 0, 0},
      {"\x1b[1\r", false, 3, false, 0, 0},
      {"\x1b[1;", true, 4, false, 0, 0},
      {"\x7f", false, 1, true, 0x08, 0x0E},
      {"\r", false, 1, true, 0x0D, 0x1C},
      {"\n", false, 1, true, 0x0D, 0x1C},
      {"\x03", false, 1, true, 0x03, 0x2E},
      {"\x1b", true, 1, true, 0x1B, 0x01},
      {"q", false, 1, true, 0x71, 0x10},
      {"\xC3\xA9", false, 2, true, 0x82, 0x00},
      {"\xE2\x95\x94", false, 3, true, 0xC9, 0},
      {"\xE4\xB8\xAD", false, 3, false, 0, 0},
      {"\xC3", true, 1, false, 0, 0},
      {"\x1c", false, 1, true, 0x1C, 0x2B},
      {"\x00", false, 1, false, 0, 0},
  };
  KeyDecoder decoder;
  for (const ByteCase& c : cases) {
    // A string built from a literal that begins with NUL would be empty, so the one NUL byte is
    // made by count.
    std::string bytes = *c.bytes == 0 ? std::string(1, '\0') : c.bytes;
    sim::Key key;
    bool known;
    // The message skips the first byte, so a failure does not send a raw Esc sequence to the
    // terminal that shows it.
    EXPECT_EQ(DecodeTerminalBytes(bytes, c.final, decoder, &key, &known), c.taken) << c.bytes + 1;
    EXPECT_EQ(known, c.known) << c.bytes + 1;
    if (known && c.known) {
      EXPECT_EQ(key, (sim::Key{c.character, c.scan}))
          << c.bytes + 1 << ": got " << int(key.character) << "," << int(key.scan);
    }
  }
  // The start of a sequence or of a character waits for the rest.
  sim::Key key;
  bool known;
  // Some of these starts also stand in the table above with `final` set, where they are used up:
  // Esc alone becomes the Esc key, and the lone C3h is dropped as no key. Here 0 bytes taken means
  // that they must be kept and offered again with more behind them.
  for (const char* start : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\xC3", "\xE2\x95"}) {
    EXPECT_EQ(DecodeTerminalBytes(start, false, decoder, &key, &known), 0u) << start + 1;
  }
}

// Every sequence names a key the key script knows, and no sequence means two keys.
TEST(KeyDecoder, SequenceTablesNameKnownKeysOnce) {
  std::map<std::string, std::string> seen;
  // Both tables go into one map, so a sequence listed once in each is found as well.
  for (const auto* table : {&KnownSequences(), &ExtendedCapabilities()}) {
    for (const KeySequence& entry : *table) {
      NamedKey(entry.pcKey);  // ends the test loudly for an unknown name
      // emplace leaves an entry that is already there alone, so for a repeated sequence `at`
      // points to the first key and `fresh` is false. Two different keys fail both checks below;
      // the same key listed again fails only the second.
      auto [at, fresh] = seen.emplace(entry.sequence, entry.pcKey);
      EXPECT_TRUE(fresh || at->second == entry.pcKey) << entry.sequence + 1;
      EXPECT_TRUE(fresh) << "listed twice: " << entry.sequence + 1;
    }
  }
}

TEST(KeyDecoder, SequencesGiveThePcKeysOfTheirNames) {
  struct Expected {
    const char* sequence;
    uint8_t scan;
  };
  // The 5 after the semicolon is the terminal's way of saying that Ctrl is held (1 plus 4), so
  // "\033[1;5D" is Ctrl-Left, scan code 73h.
  const Expected expected[] = {
      {"\033[1;5D", 0x73}, {"\033[1;5C", 0x74}, {"\033[1;5H", 0x77}, {"\033[1;5F", 0x75},
      {"\033[5;5~", 0x84}, {"\033[6;5~", 0x76}, {"\033[[A", 0x3B},   {"\033[21~", 0x44},
  };
  for (const Expected& e : expected) {
    // Without this flag a sequence missing from the table would pass, since the loop would then
    // compare nothing.
    bool found = false;
    for (const KeySequence& entry : KnownSequences()) {
      if (std::string(entry.sequence) != e.sequence) continue;
      found = true;
      // F1 and F10 as any keyboard gives them, the others as the grey keys of an enhanced one.
      uint8_t character = e.scan == 0x3B || e.scan == 0x44 ? 0x00 : 0xE0;
      EXPECT_EQ(NamedKey(entry.pcKey), (sim::Key{character, e.scan})) << e.sequence + 1;
    }
    EXPECT_TRUE(found) << e.sequence + 1;
  }
}

TEST(PointerDecoder, ReportsBecomeMovesAndHeldButtons) {
  // `row` and `col` are the pointer's place on the terminal, while the events carry the distance
  // moved since the report before.
  struct Report {
    int row, col;
    mmask_t mask;
    std::vector<sim::PointerEvent> events;  // rows, cols, buttons
  };
  // The reports run in this order through one decoder, so each result depends on those above it.
  // From (10, 40) to (12, 37) is 2 rows down and 3 columns left. Held buttons add up as bits:
  // button 1 is 1, button 3 is 2 and button 2 is 4, so 1 and 3 together give 3. The wheel reports
  // stand at column 50, yet their events have 0 columns.
  const Report reports[] = {
      {10, 40, REPORT_MOUSE_POSITION, {}},  // the first report only places the pointer
      {12, 37, REPORT_MOUSE_POSITION, {{2, -3, 0}}},
      {12, 37, REPORT_MOUSE_POSITION, {}},  // nothing moved, nothing changed
      {12, 37, BUTTON1_PRESSED, {{0, 0, 1}}},
      {11, 37, REPORT_MOUSE_POSITION, {{-1, 0, 1}}},  // a drag keeps the button held
      {11, 37, BUTTON3_PRESSED, {{0, 0, 3}}},
      {11, 37, BUTTON1_RELEASED, {{0, 0, 2}}},
      {11, 37, BUTTON3_RELEASED, {{0, 0, 0}}},
      {11, 37, BUTTON2_CLICKED, {{0, 0, 4}, {0, 0, 0}}},  // a click: pressed, then released
      {11, 50, BUTTON4_PRESSED, {{-1, 0, 0}}},            // the wheel: one row, wherever it is
      {11, 50, BUTTON5_PRESSED, {{1, 0, 0}}},
  };
  PointerDecoder decoder;
  for (const Report& r : reports) {
    std::vector<sim::PointerEvent> events;
    decoder.Decode(r.row, r.col, r.mask, &events);
    SCOPED_TRACE(testing::Message() << "report at " << r.row << "," << r.col << " mask " << r.mask);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(events.size(), r.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].rows, r.events[i].rows) << i;
      EXPECT_EQ(events[i].cols, r.events[i].cols) << i;
      EXPECT_EQ(events[i].buttons, r.events[i].buttons) << i;
    }
  }
}

// Turns bytes into the character inputs that a terminal read would give. The cast keeps a byte
// above 7Fh from becoming negative where char is signed.
std::deque<TerminalInput> Inputs(const std::string& bytes) {
  std::deque<TerminalInput> inputs;
  for (char c : bytes) inputs.push_back(TerminalInput{false, static_cast<unsigned char>(c)});
  return inputs;
}

TEST(MouseReports, BothFormsGiveTheCellAndWhatHappened) {
  struct Case {
    const char* bytes;
    int taken;  // 0: no report, -1: its beginning only
    int row, col;
    unsigned long mask;
    // Set when the report itself says that no button is down, which a drag does not. The older
    // form's release does not name its button, so its mask is 0 and this flag is all it tells.
    bool noneHeld;
  };
  // The newer form is button;column;row counted from 1, with M for a press and m for a release:
  // "<0;11;12M" is column 10, row 11. The older form has three bytes, each 32 too high: '+' is 43,
  // so 43 - 32 - 1 = column 10. In the button number, 32 marks a move, 64 the wheel and 16 Ctrl,
  // so 35 is 32 + 3, a move with no button.
  const Case cases[] = {
      {"\033[<0;11;12M", 11, 11, 10, BUTTON1_PRESSED, false},
      {"\033[<2;11;12m", 11, 11, 10, BUTTON3_RELEASED, false},
      {"\033[<1;1;1M", 9, 0, 0, BUTTON2_PRESSED, false},
      {"\033[<32;80;25M", 12, 24, 79, REPORT_MOUSE_POSITION, false},  // a drag
      {"\033[<35;80;25M", 12, 24, 79, REPORT_MOUSE_POSITION, true},   // a move, no button held
      {"\033[<64;5;6M", 10, 5, 4, BUTTON4_PRESSED, false},            // the wheel
      {"\033[<65;5;6M", 10, 5, 4, BUTTON5_PRESSED, false},
      {"\033[<16;5;6Mx", 10, 5, 4, BUTTON1_PRESSED, false},  // Ctrl held: the same press
      {"\033[M +,", 6, 11, 10, BUTTON1_PRESSED, false},      // the older form
      {"\033[M#+,", 6, 11, 10, 0, true},                     // its release of every button
      {"\033[MC+,", 6, 11, 10, REPORT_MOUSE_POSITION, true},
      {"\033[<0;11", -1, 0, 0, 0, false},
      {"\033[M +", -1, 0, 0, 0, false},
      {"\033[", -1, 0, 0, 0, false},
      {"\033", -1, 0, 0, 0, false},
      {"\033[A", 0, 0, 0, 0, false},
      {"\033[<0;11;12X", 0, 0, 0, 0, false},
      {"\033[<0;11M", 0, 0, 0, 0, false},
      {"\033u", 0, 0, 0, 0, false},
      {"a", 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    MouseReport report;
    EXPECT_EQ(ParseMouseReport(Inputs(c.bytes), 0, &report), c.taken) << c.bytes + 1;
    // Only a complete report fills in the fields; for 0 and -1 the return value is the whole
    // answer.
    if (c.taken <= 0) continue;
    EXPECT_EQ(report.row, c.row) << c.bytes + 1;
    EXPECT_EQ(report.col, c.col) << c.bytes + 1;
    EXPECT_EQ(report.mask, c.mask) << c.bytes + 1;
    EXPECT_EQ(report.noneHeld, c.noneHeld) << c.bytes + 1;
  }
  // A report further on, behind a key.
  MouseReport report;
  // The result counts from the given start and not from the front: the 9 inputs of the report,
  // without the x before it.
  EXPECT_EQ(ParseMouseReport(Inputs("x\033[<0;3;4M"), 1, &report), 9);
  EXPECT_EQ(report.row, 3);
}

TEST(PointerDecoder, ALostReleaseComesWithTheNextSignOfNoButton) {
  PointerDecoder decoder;
  std::vector<sim::PointerEvent> events;
  decoder.Release(&events);
  EXPECT_TRUE(events.empty()) << "nothing held, nothing to release";
  decoder.Decode(5, 5, BUTTON1_PRESSED, &events);
  decoder.Decode(5, 5, BUTTON3_PRESSED, &events);
  // Drops the events of the two presses, so the count below is that of Release alone.
  events.clear();
  // Both buttons go up in a single event with 0 held and no movement, not in one event for each
  // button.
  decoder.Release(&events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].buttons, 0);
  EXPECT_EQ(events[0].rows, 0);
  events.clear();
  // The first release left nothing held, so repeating it must stay silent; a caller may thus
  // release at every sign of no button.
  decoder.Release(&events);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace front
