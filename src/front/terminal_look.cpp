#include "front/terminal_look.h"

#include "sim/cp437.h"

namespace front {
namespace {

// The terminal's colour numbers for the PC's: the ANSI order puts red before blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colours in the 256-colour cube (16 + 36 r + 6 g + b, levels 0, 95, 135, 175, 215,
// 255): AAh is nearest 175, 55h nearest 95.
constexpr int kCubeOfPc[16] = {16, 19, 34, 37, 124, 127, 130, 145,
                               59, 63, 83, 87, 203, 207, 227, 231};

}  // namespace

ColourScheme::ColourScheme(TerminalColours terminal) : unicode_(terminal.unicode) {
  if (terminal.colours >= 256 && terminal.pairs >= 16 * 8) {
    depth_ = Depth::kPalette;
  } else if (terminal.colours >= 16 && terminal.pairs >= 16 * 8) {
    depth_ = Depth::kSixteen;
  } else if (terminal.colours >= 8 && terminal.pairs >= 8 * 8) {
    depth_ = Depth::kEight;
  } else {
    depth_ = Depth::kNone;
  }
}

int ColourScheme::PairCount() const {
  switch (depth_) {
    case Depth::kNone:
      return 0;
    case Depth::kEight:
      return 8 * 8;
    default:
      return 16 * 8;
  }
}

int ColourScheme::TerminalColour(int pcColour) const {
  switch (depth_) {
    case Depth::kPalette:
      return kCubeOfPc[pcColour];
    case Depth::kSixteen:
      return kAnsiOfPc[pcColour & 7] + (pcColour & 8);
    default:
      return kAnsiOfPc[pcColour & 7];
  }
}

// A pair's number is background x foregrounds + (foreground XOR 7), which makes pair 0 the
// ordinary light grey on black.
void ColourScheme::PairColours(int pair, int* foreground, int* background) const {
  int foregrounds = depth_ == Depth::kEight ? 8 : 16;
  *foreground = TerminalColour((pair % foregrounds) ^ 7);
  *background = TerminalColour(pair / foregrounds);
}

CellLook ColourScheme::Look(uint8_t character, uint8_t attribute) const {
  CellLook look;
  uint32_t glyph = sim::Cp437Glyph(character);
  look.glyph = unicode_ || glyph < 0x80 ? glyph : '?';
  int foreground = attribute & 0x0F, background = attribute >> 4 & 0x07;
  look.blink = (attribute & 0x80) != 0;
  switch (depth_) {
    case Depth::kNone:
      // Light on dark, or dark on light where the background is lit.
      look.reverse = background != 0;
      look.bold = (foreground & 8) != 0;
      break;
    case Depth::kEight:
      look.pair = background * 8 + ((foreground & 7) ^ 7);
      look.bold = (foreground & 8) != 0;
      break;
    default:
      look.pair = background * 16 + (foreground ^ 7);
      break;
  }
  return look;
}

CursorStyle CursorStyleOf(const sim::ScreenView& screen) {
  int first = screen.cursorShape >> 8 & 0x1F, last = screen.cursorShape & 0x1F;
  bool onScreen = screen.cursorRow >= 0 && screen.cursorRow < sim::ScreenView::kRows &&
                  screen.cursorColumn >= 0 && screen.cursorColumn < screen.columns;
  if (screen.CursorHidden() || first > last || !onScreen) return CursorStyle::kHidden;
  int lines = screen.Monochrome() ? 14 : 8;
  return (last - first + 1) * 4 > lines ? CursorStyle::kBlock : CursorStyle::kUnderline;
}

}  // namespace front
