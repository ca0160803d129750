// PC cells in a terminal: glyphs as Unicode, attributes as colour pairs for what the terminal
// offers.
#include "front/terminal_look.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace front {
namespace {

TEST(ColourScheme, GlyphsAreTheScreensCharacters) {
  // The third member says whether the terminal takes Unicode. With it unset, a character beyond
  // ASCII such as C9h falls back to a question mark below.
  ColourScheme scheme(TerminalColours{256, 256, true});
  EXPECT_EQ(scheme.Look('A', 0x07).glyph, U'A');
  EXPECT_EQ(scheme.Look(0x00, 0x07).glyph, U' ');
  EXPECT_EQ(scheme.Look(0x01, 0x07).glyph, U'\u263A');
  EXPECT_EQ(scheme.Look(0xC9, 0x07).glyph, U'\u2554');
  EXPECT_EQ(scheme.Look(0x7F, 0x07).glyph, U'\u2302');
  ColourScheme ascii(TerminalColours{256, 256, false});
  EXPECT_EQ(ascii.Look(0xC9, 0x07).glyph, U'?');
  EXPECT_EQ(ascii.Look('A', 0x07).glyph, U'A');
}

// Every attribute gets the pair of its colours: the pairs' colours, looked up back, are the
// attribute's foreground and background on the terminal, for each depth.
TEST(ColourScheme, EachAttributeGetsThePairOfItsColours) {
  struct Case {
    TerminalColours terminal;
    int pairs;
    int (*colour)(int pc);  // the terminal colour expected for a PC colour
    bool boldForIntensity;
  };
  // The PC holds blue in bit 0 and red in bit 2, ANSI the other way round, so PC 6 (binary 110)
  // becomes ANSI 3 (binary 011).
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Entries of the xterm 6x6x6 colour cube, 16 + 36r + 6g + b: PC brown, 130, is 16 + 36*3 + 6*1 +
  // 0.
  static constexpr int kCube[16] = {16, 19, 34, 37, 124, 127, 130, 145,
                                    59, 63, 83, 87, 203, 207, 227, 231};
  // 128 pairs are 16 foregrounds on 8 backgrounds. With 8 foregrounds 64 suffice, and bold stands
  // in for the intensity bit; 256 colours with only 64 pairs must take that way too.
  const Case cases[] = {
      {{256, 32767, true}, 128, [](int pc) { return kCube[pc]; }, false},
      {{16, 256, true}, 128, [](int pc) { return kAnsi[pc & 7] + (pc & 8); }, false},
      {{8, 64, true}, 64, [](int pc) { return kAnsi[pc & 7]; }, true},
      {{256, 64, true}, 64, [](int pc) { return kAnsi[pc & 7]; }, true},  // too few pairs
  };
  for (const Case& c : cases) {
    ColourScheme scheme(c.terminal);
    EXPECT_EQ(scheme.PairCount(), c.pairs);
    std::set<int> used;
    for (int attribute = 0; attribute < 256; ++attribute) {
      CellLook look = scheme.Look('x', static_cast<uint8_t>(attribute));
      ASSERT_GE(look.pair, 0);
      ASSERT_LT(look.pair, c.pairs);
      used.insert(look.pair);
      int foreground, background;
      scheme.PairColours(look.pair, &foreground, &background);
      // Bit 7 is blink, so the background keeps three bits: 9Eh is foreground 14 on background 1,
      // blinking.
      int pcForeground = attribute & 0x0F, pcBackground = attribute >> 4 & 0x07;
      EXPECT_EQ(foreground, c.colour(c.boldForIntensity ? pcForeground & 7 : pcForeground))
          << "attribute " << attribute;
      EXPECT_EQ(background, c.colour(pcBackground)) << "attribute " << attribute;
      EXPECT_EQ(look.bold, c.boldForIntensity && (attribute & 0x08)) << attribute;
      EXPECT_EQ(look.blink, (attribute & 0x80) != 0) << attribute;
      EXPECT_FALSE(look.reverse);
    }
    // With the range checks above, this proves that no pair number is left unused.
    EXPECT_EQ(static_cast<int>(used.size()), c.pairs);
    // Pair 0, the terminal's default pair, is the ordinary light grey on black.
    EXPECT_EQ(scheme.Look('x', 0x07).pair, 0);
  }
}

TEST(ColourScheme, WithoutColoursALitBackgroundIsReversed) {
  ColourScheme scheme(TerminalColours{0, 0, true});
  EXPECT_EQ(scheme.PairCount(), 0);
  // The expected looks list glyph, pair, bold, blink and reverse. 1Fh has background 1 and the
  // intensity bit, so it is both reversed and bold.
  const std::pair<uint8_t, CellLook> cases[] = {
      {0x07, {'x', 0, false, false, false}}, {0x0F, {'x', 0, true, false, false}},
      {0x70, {'x', 0, false, false, true}},  {0x1F, {'x', 0, true, false, true}},
      {0x87, {'x', 0, false, true, false}},
  };
  for (const auto& [attribute, expected] : cases) {
    CellLook look = scheme.Look('x', attribute);
    EXPECT_EQ(look.pair, 0);
    EXPECT_EQ(look.bold, expected.bold) << int(attribute);
    EXPECT_EQ(look.blink, expected.blink) << int(attribute);
    EXPECT_EQ(look.reverse, expected.reverse) << int(attribute);
  }
}

TEST(CursorStyle, FollowsTheShapeTheProgramSet) {
  struct Case {
    uint16_t shape;
    uint8_t mode;
    int row;
    CursorStyle style;
  };
  const Case cases[] = {
      {0x0607, 3, 0, CursorStyle::kUnderline}, {0x0407, 3, 0, CursorStyle::kBlock},
      {0x0007, 3, 0, CursorStyle::kBlock},     {0x0C0D, 7, 0, CursorStyle::kUnderline},
      {0x0A0D, 7, 0, CursorStyle::kBlock},     {0x060D, 7, 0, CursorStyle::kBlock},
      {0x2000, 3, 0, CursorStyle::kHidden},    {0x2607, 3, 0, CursorStyle::kHidden},
      {0x0706, 3, 0, CursorStyle::kHidden},    {0x0607, 3, 25, CursorStyle::kHidden},
  };
  for (const Case& c : cases) {
    sim::ScreenView screen;
    screen.cursorShape = c.shape;
    screen.mode = c.mode;
    screen.cursorRow = c.row;
    EXPECT_EQ(CursorStyleOf(screen), c.style) << std::hex << c.shape;
  }
}

}  // namespace
}  // namespace front
