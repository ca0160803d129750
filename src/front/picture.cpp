/*
 * Draws a text screen into an RGB image in memory and stores that as a PNG. Render paints each
 * cell from its glyph and attribute, then lays the cursor on top; WritePng hands the finished
 * pixels to libpng inside ReplaceFile's callback. Both rely on one layout: rows from top to
 * bottom, three bytes a pixel, no padding.
 */
#include "front/picture.h"

#include <png.h>

#include "front/files.h"

namespace front {

Rgb PcColour(int index) {
  static constexpr Rgb kPalette[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  return kPalette[index & 0x0F];
}

namespace {

// The pixel rows of a cell that the cursor fills: [*first, *last], or false when it is hidden.
bool CursorRows(const sim::ScreenView& screen, int* first, int* last) {
  if (screen.CursorHidden()) return false;
  // The high byte of the shape is the first scan line and the low byte the last, counted in a cell
  // of 8 lines (14 in monochrome) and scaled to the glyph's 16 rows. On a colour screen 0x0607
  // gives start 6 and end 7, so pixel rows 6 * 16 / 8 = 12 to 8 * 16 / 8 - 1 = 15.
  int start = screen.cursorShape >> 8 & 0x1F, end = screen.cursorShape & 0x1F;
  int lines = screen.Monochrome() ? 14 : 8;
  if (start > end || start >= lines) return false;
  if (end >= lines) end = lines - 1;
  *first = start * Font::kHeight / lines;
  *last = (end + 1) * Font::kHeight / lines - 1;
  return true;
}

// Does no range check: callers must keep x and y inside the image.
void Put(Image& image, int x, int y, Rgb colour) {
  size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
  image.rgb[i] = colour.red;
  image.rgb[i + 1] = colour.green;
  image.rgb[i + 2] = colour.blue;
}

}  // namespace

Image Render(const sim::ScreenView& screen, const Font& font) {
  Image image;
  image.width = screen.columns * Font::kWidth;
  image.height = sim::ScreenView::kRows * Font::kHeight;
  image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
  for (int row = 0; row < sim::ScreenView::kRows; ++row) {
    for (int col = 0; col < screen.columns; ++col) {
      const sim::ScreenCell& cell = screen.At(row, col);
      uint8_t attribute = cell.attribute;
      // Bit 7 of the attribute is left out, so 0x9F is white on blue just as 0x1F is.
      Rgb foreground = PcColour(attribute & 0x0F), background = PcColour(attribute >> 4 & 0x07);
      const Font::Glyph& glyph = font.Of(cell.character);
      for (int y = 0; y < Font::kHeight; ++y) {
        for (int x = 0; x < Font::kWidth; ++x) {
          bool lit = glyph[y] & (0x80 >> x);
          Put(image, col * Font::kWidth + x, row * Font::kHeight + y,
              lit ? foreground : background);
        }
      }
    }
  }
  int first, last;
  // CursorRows must be asked first, since first and last are set only when it returns true.
  if (CursorRows(screen, &first, &last) && screen.cursorRow >= 0 &&
      screen.cursorRow < sim::ScreenView::kRows && screen.cursorColumn >= 0 &&
      screen.cursorColumn < screen.columns) {
    Rgb colour = PcColour(screen.At(screen.cursorRow, screen.cursorColumn).attribute & 0x0F);
    for (int y = first; y <= last; ++y) {
      for (int x = 0; x < Font::kWidth; ++x) {
        Put(image, screen.cursorColumn * Font::kWidth + x, screen.cursorRow * Font::kHeight + y,
            colour);
      }
    }
  }
  return image;
}

bool WritePng(const Image& image, const std::string& path, std::string* error) {
  return ReplaceFile(
      path,
      [&](std::FILE* stream, std::string* why) {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(image.width);
        png.height = static_cast<png_uint_32>(image.height);
        png.format = PNG_FORMAT_RGB;
        // The zero row stride tells libpng that the rows are packed without gaps.
        if (png_image_write_to_stdio(&png, stream, 0, image.rgb.data(), 0, nullptr)) return true;
        *why = png.message;
        png_image_free(&png);
        return false;
      },
      error);
}

}  // namespace front
