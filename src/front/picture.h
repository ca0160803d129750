// A picture of the PC's text screen: the cells drawn with the text-mode font in the 16 PC
// colours, and the cursor as the BIOS has it, into an RGB image that can be written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/font.h"

namespace front {

// The text screen as the video memory and the BIOS hold it.
struct TextScreen {
  int rows = 25;
  int columns = 80;
  // One character (code page 437) and one attribute per cell, row by row. Attribute: bits 0-3
  // foreground (bit 3 intensity), 4-6 background, 7 blink.
  std::vector<uint8_t> characters = std::vector<uint8_t>(25 * 80, ' ');
  std::vector<uint8_t> attributes = std::vector<uint8_t>(25 * 80, 0x07);
  int cursorRow = 0;
  int cursorColumn = 0;
  // The cursor shape as the BIOS keeps it: first scan line in the high byte, last in the low
  // one; bit 13 set hides the cursor. Monochrome mode 7 counts 14 scan lines, the others 8.
  uint16_t cursorShape = 0x0607;
  uint8_t mode = 3;
};

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

// The colour of each of the 16 attribute values, as the colour adapters show them.
Rgb PcColour(int index);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes per pixel, row by row from the top

  Rgb At(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Draws the screen: each cell 8 x 16 pixels, glyph pixels in the foreground colour, the rest
// in the background colour; blinking characters as they look in the blink's visible phase. The
// cursor, unless hidden or off the screen, fills its scan lines (scaled to the 16 pixel rows)
// of its cell in that cell's foreground colour. The screen's vectors must hold rows x columns
// cells.
Image Render(const TextScreen& screen, const Font& font);

// Writes the image as a PNG file; false, with a message, when it cannot.
[[nodiscard]] bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace front
