// A picture of the PC's text screen: the cells drawn with the text-mode font in the 16 PC
// colours, and the cursor as the BIOS has it, into an RGB image that can be written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/font.h"
#include "sim/screen.h"

namespace front {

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

// Draws the screen: each cell 8 x 16 pixels, glyph pixels in the foreground colour (attribute
// bits 0-3), the rest in the background colour (bits 4-6); blinking characters (bit 7) as they
// look in the blink's visible phase. The cursor, unless hidden or off the screen, fills its scan
// lines (of 8, or 14 in monochrome mode 7, scaled to the 16 pixel rows) of its cell in that
// cell's foreground colour.
Image Render(const sim::ScreenView& screen, const Font& font);

// Writes the image as a PNG file, replacing the file at `path` only by a whole picture
// (ReplaceFile); false, with a message, when it cannot, and the path as it was.
[[nodiscard]] bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace front
