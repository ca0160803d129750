// How a PC screen cell looks in a terminal: its code page 437 glyph as a Unicode character, and
// its attribute as a colour pair and video attributes, for what the terminal can show.
#pragma once

#include <cstdint>

#include "sim/screen.h"

namespace front {

// What the terminal offers, as ncurses reports it.
struct TerminalColours {
  int colours = 0;      // COLORS; 0 when it has none
  int pairs = 0;        // COLOR_PAIRS
  bool unicode = true;  // the locale's character set is UTF-8
};

struct CellLook {
  uint32_t glyph = ' ';  // the character to show
  int pair = 0;          // colour pair; 0 when the terminal has no colours
  bool bold = false;     // for intensity where the terminal has only 8 colours, or none
  bool blink = false;
  bool reverse = false;  // for a background where the terminal has no colours
};

// The way of showing the PC colours on one terminal: 256 colours get the PC palette (the
// nearest colours of the 6 x 6 x 6 cube), 16 colours the terminal's own 16 in PC order, 8
// colours the dark ones with bold for intensity, none a light-on-dark or a reversed cell.
class ColourScheme {
 public:
  explicit ColourScheme(TerminalColours terminal);

  // Colour pairs to define, numbered 0 to PairCount() - 1. Pair 0, the terminal's default
  // pair, is light grey on black (ncurses sets it through assume_default_colors).
  int PairCount() const;
  // The terminal colours of pair `pair`, foreground and background.
  void PairColours(int pair, int* foreground, int* background) const;

  CellLook Look(uint8_t character, uint8_t attribute) const;

 private:
  enum class Depth { kNone, kEight, kSixteen, kPalette };
  int TerminalColour(int pcColour) const;
  Depth depth_;
  bool unicode_;
};

// The terminal's cursor for the PC's: hidden (also when off the screen or with its first scan
// line after its last), a block when it fills more than a quarter of the cell (the insert-mode
// cursor), an underline otherwise.
enum class CursorStyle { kHidden, kUnderline, kBlock };
CursorStyle CursorStyleOf(const sim::ScreenView& screen);

}  // namespace front
