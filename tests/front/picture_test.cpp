// Pictures of the text screen: the font taken from unifont, the cells and the cursor drawn in
// the PC colours, snapshots read back as korvel writes them, and the PNG file.
#include "front/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "front/font.h"
#include "front/snapshot.h"

namespace front {
namespace {

// Loads the font once for the whole test program, since the static initialiser runs on the first
// call alone. The check of `loaded` on each call makes later tests fail too when that one load
// failed. EXPECT is used because ASSERT needs a function returning void.
const Font& UnifontFont() {
  static Font font;
  static bool loaded = [] {
    std::string error;
    bool ok = font.Load(Font::kUnifontPath, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return font;
}

// Each byte of a glyph is one pixel row with a bit per pixel, so the set bits add up to the lit
// pixels; 0 means an empty glyph.
int LitPixels(const Font::Glyph& glyph) {
  int lit = 0;
  for (uint8_t row : glyph) lit += __builtin_popcount(row);
  return lit;
}

TEST(Font, EveryCharacterHasItsOwnGlyphAndOnlyTheBlanksAreEmpty) {
  const Font& font = UnifontFont();
  std::set<Font::Glyph> seen;
  for (int c = 0; c < 256; ++c) {
    bool blank = c == 0x00 || c == 0x20 || c == 0xFF;
    EXPECT_EQ(LitPixels(font.Of(static_cast<uint8_t>(c))) == 0, blank) << "character " << c;
    // The three blanks share one empty glyph, so they stay out of the set; for the rest, an insert
    // that finds an equal glyph already there is a duplicate.
    if (!blank) {
      EXPECT_TRUE(seen.insert(font.Of(static_cast<uint8_t>(c))).second) << "character " << c;
    }
  }
}

TEST(Font, MissingFileOrGlyphsIsAnError) {
  Font font;
  std::string error;
  EXPECT_FALSE(font.Load("/nonexistent/unifont.hex", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // mkstemp writes the real name over the Xs, so this must be an array and not a pointer to a
  // literal.
  char path[] = "/tmp/front-font-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A well-formed entry for 41h alone: the file opens and its line is valid, so the load can fail
  // only for the characters it lacks, of which 00h is the first.
  std::string one = "0041:0000000018242442427E424242420000\n";
  ASSERT_EQ(write(fd, one.data(), one.size()), static_cast<ssize_t>(one.size()));
  close(fd);
  EXPECT_FALSE(font.Load(path, &error));
  EXPECT_NE(error.find("character 00h"), std::string::npos) << error;
  unlink(path);
}

// Every pixel of the cell in one of two colours, the glyph's pixels in `lit`.
void ExpectCell(const Image& image, const Font& font, int row, int col, uint8_t character, Rgb lit,
                Rgb unlit) {
  const Font::Glyph& glyph = font.Of(character);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Bit 7 is the leftmost pixel: x = 0 tests 80h and x = 7 tests 01h. Cell (24, 79) thus
      // covers pixels 632 to 639 across and 384 to 399 down.
      bool on = glyph[y] & (0x80 >> x);
      ASSERT_EQ(image.At(col * 8 + x, row * 16 + y), on ? lit : unlit)
          << "cell " << row << "," << col << " pixel " << x << "," << y;
    }
  }
}

TEST(Render, GlyphsInForegroundOnBackgroundWithBlinkBitIgnoredForTheBackground) {
  const Font& font = UnifontFont();
  sim::ScreenView screen;
  // Bit 13 hides the cursor, which could otherwise fill pixel rows of a cell compared below.
  screen.cursorShape = 0x2000;
  screen.At(0, 0) = {'A', 0x1E};     // yellow on blue
  // The high digit Ch is 1100b: bit 7 is blink and the remaining 4 is red. Were bit 7 taken as
  // brightness, the background would be FF5555h instead of AA0000h.
  screen.At(24, 79) = {0xC9, 0xCA};  // blinking bright green on red
  Image image = Render(screen, font);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  ExpectCell(image, font, 0, 0, 'A', Rgb{0xFF, 0xFF, 0x55}, Rgb{0x00, 0x00, 0xAA});
  ExpectCell(image, font, 24, 79, 0xC9, Rgb{0x55, 0xFF, 0x55}, Rgb{0xAA, 0x00, 0x00});
  // A cell nobody set is a blank on black. Its glyph has no lit pixel, so the grey passed here is
  // never compared.
  ExpectCell(image, font, 12, 40, ' ', Rgb{0xAA, 0xAA, 0xAA}, Rgb{0, 0, 0});
}

TEST(Render, CursorFillsItsScanLinesInTheCellsForeground) {
  struct Case {
    uint16_t shape;
    uint8_t mode;
    int first, last;  // pixel rows filled; first -1: no cursor
  };
  const Case cases[] = {
      {0x0607, 3, 12, 15},  // underline
      {0x0407, 3, 8, 15},   // lower half block
      {0x0007, 3, 0, 15},   // full block
      {0x0C0D, 7, 13, 15},  // monochrome underline, 14 scan lines
      {0x2000, 3, -1, -1},  // hidden
      {0x2607, 3, -1, -1},  // hidden bit with a shape
      {0x0706, 3, -1, -1},  // start after end
  };
  const Font& font = UnifontFont();
  for (const Case& c : cases) {
    sim::ScreenView screen;
    screen.cursorShape = c.shape;
    screen.mode = c.mode;
    screen.cursorRow = 2;
    screen.cursorColumn = 3;
    // A space has no lit pixels, so any white in this cell comes from the cursor.
    screen.At(2, 3) = {' ', 0x4F};  // white on red
    Image image = Render(screen, font);
    for (int y = 0; y < 16; ++y) {
      // With first and last both -1, no y from 0 up satisfies the second half, so the whole cell
      // must stay red.
      bool cursor = y >= c.first && y <= c.last;
      Rgb expected = cursor ? Rgb{0xFF, 0xFF, 0xFF} : Rgb{0xAA, 0x00, 0x00};
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(image.At(3 * 8 + x, 2 * 16 + y), expected)
            << "shape " << std::hex << c.shape << " pixel row " << std::dec << y;
      }
    }
  }
}

// Rows run from 0 to 24, so row 25 is the first one outside. The bottom pixel row is looked at
// because a cursor clamped to row 24 and reaching its last scan line would show there.
TEST(Render, CursorOffTheScreenIsNotDrawn) {
  sim::ScreenView screen;
  screen.cursorRow = 25;
  screen.cursorColumn = 0;
  Image image = Render(screen, UnifontFont());
  for (int x = 0; x < 640; ++x) ASSERT_EQ(image.At(x, 399), (Rgb{0, 0, 0}));
}

// Builds one snapshot line. The arguments go between the JSON quotes as they are, so a caller can
// pass escapes for the parser to undo. The other 24 rows are 80 blanks with 160 hex digits, two
// per cell, which makes their attribute 77h.
std::string Snapshot(const std::string& firstRow, const std::string& firstAttributes) {
  std::string rows = "\"" + firstRow + "\"", colours = "\"" + firstAttributes + "\"";
  for (int i = 1; i < 25; ++i) {
    rows += ",\"" + std::string(80, ' ') + "\"";
    colours += ",\"" + std::string(160, '7') + "\"";
  }
  return "{\"when\":\"key 1\",\"mode\":3,\"segment\":\"b800\",\"cursor\":[1,2],"
         "\"cursorShape\":\"0607\",\"text\":[" +
         rows + "],\"attributes\":[" + colours + "]}";
}

TEST(Snapshot, ReadsCellsCursorAndShape) {
  // Box corner (C9h), the smiley of 01h as its glyph and as the raw byte, then blanks.
  std::string row = "\u2554\u263a\\u0001" + std::string(77, ' ');
  // Two hex digits per cell: 1Eh, 4Fh and 70h for the first three, then 154 zeros for the other
  // 77, which makes the 160 a row needs.
  std::string colours = "1e4f70" + std::string(154, '0');
  sim::ScreenView screen;
  std::string error;
  ASSERT_TRUE(ParseSnapshot(Snapshot(row, colours), &screen, &error)) << error;
  EXPECT_EQ(screen.columns, 80);
  EXPECT_EQ(screen.At(0, 0).character, 0xC9);
  EXPECT_EQ(screen.At(0, 1).character, 0x01);
  EXPECT_EQ(screen.At(0, 2).character, 0x01);
  EXPECT_EQ(screen.At(0, 0).attribute, 0x1E);
  EXPECT_EQ(screen.At(0, 1).attribute, 0x4F);
  EXPECT_EQ(screen.At(0, 2).attribute, 0x70);
  EXPECT_EQ(screen.At(0, 3).attribute, 0x00);
  EXPECT_EQ(screen.At(1, 0).attribute, 0x77);
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(screen.cursorColumn, 2);
  EXPECT_EQ(screen.cursorShape, 0x0607);
  EXPECT_EQ(screen.mode, 3);
}

TEST(Snapshot, MalformedLinesAreRefused) {
  std::string good = Snapshot(std::string(80, ' '), std::string(160, '7'));
  // Changes the first match only, so a replaced row of blanks or digits is the first of its 25 and
  // the others stay valid. `from` must occur in the line, or replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  // Each altered line differs from the good one in a single place. "06g7" and the row with "7x"
  // keep their right lengths, so they can be refused only for the bad digit.
  const std::string cases[] = {
      "not json",
      "[1,2]",
      replaced("\"text\"", "\"txt\""),
      replaced("\"cursor\":[1,2]", "\"cursor\":[1]"),
      replaced("\"0607\"", "\"06g7\""),
      replaced(std::string(160, '7'), std::string(158, '7')),  // a short row of attributes
      replaced(std::string(160, '7'), "7x" + std::string(158, '7')),
      replaced(std::string(80, ' '), std::string(79, ' ')),  // a short row of text
  };
  for (const std::string& line : cases) {
    sim::ScreenView screen;
    std::string error;
    EXPECT_FALSE(ParseSnapshot(line, &screen, &error)) << line.substr(0, 120);
    EXPECT_FALSE(error.empty());
  }
}

// The snapshot the simulated PC writes for the usage screen reads back as that screen.
TEST(Snapshot, ReadsWhatKorvelWrites) {
  char folder[] = "/tmp/front-run-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder, screens = dir + "/screen.jsonl";
  // None of the caller's KORVEL_ settings reach the run.
  std::string command =
      "for v in $(env | sed -n 's/^\\(KORVEL_[A-Z0-9_]*\\)=.*/\\1/p'); do "
      "unset $v; done; cd " +
      dir + " && KORVEL_DESKTOP=" + dir + "/desktop KORVEL_SCREEN=" + screens +
      " KORVEL_KEYS=Enter " + KORVEL_PROGRAM + " xyz >/dev/null";
  // Only a failure to start the shell counts here; the program's own exit status is not judged, as
  // the snapshot file is what the test is about.
  EXPECT_NE(std::system(command.c_str()), -1);
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(ReadSnapshotLines(screens, &lines, &error)) << error;
  ASSERT_FALSE(lines.empty());
  sim::ScreenView screen;
  ASSERT_TRUE(ParseSnapshot(lines[0], &screen, &error)) << error;
  std::string top, second;
  for (int col = 0; col < 14; ++col) {
    top += static_cast<char>(screen.At(0, col).character);
    second += static_cast<char>(screen.At(1, col).character);
  }
  EXPECT_EQ(top, " Usage: KORVEL");
  EXPECT_EQ(second.substr(0, 3), " \xC4\xC4");  // the line is drawn with C4h
  std::system(("rm -rf " + dir).c_str());
}

TEST(Png, WrittenFileReadsBackWithItsPixels) {
  sim::ScreenView screen;
  screen.At(0, 0) = {0xDB, 0x0C};  // full block, light red
  Image image = Render(screen, UnifontFont());
  char path[] = "/tmp/front-png-XXXXXX";
  // Only the unique name is wanted; WritePng gets the path and not this descriptor.
  close(mkstemp(path));
  std::string error;
  ASSERT_TRUE(WritePng(image, path, &error)) << error;
  png_image png{};
  // libpng's simplified reader wants a zeroed structure with the version set before it begins.
  // Reading the header fills in width and height, and the format must be chosen before
  // PNG_IMAGE_SIZE, which then gives 640 * 400 * 3 = 768000 bytes.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path)) << png.message;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 400u);
  // Row stride 0 means tightly packed rows from the top, the layout `image.rgb` must have for the
  // two to be equal.
  EXPECT_EQ(pixels, image.rgb);
  EXPECT_EQ(image.At(2, 8), (Rgb{0xFF, 0x55, 0x55}));
  unlink(path);
  EXPECT_FALSE(WritePng(image, "/nonexistent/x.png", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace front
