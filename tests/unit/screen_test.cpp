// Screen output on the simulated PC: colour codes, clipping, centring, painting, the message
// line, the cursor shapes, the colour halves and the start-up.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace korvel {
namespace {

using fixture::Attr;
using fixture::Char;

// attrs may be shorter than shown: cells past its end have only their character checked, which is
// why the cases that write nothing give an empty list.
struct WriteCase {
  const char* name;
  std::string text;
  int16_t col;
  std::string shown;  // the cells from column 0 of the region, '.' where nothing was written
  std::vector<uint8_t> attrs;  // attribute of each of those cells
};

TEST(WriteAt, ControlCodesEscapeAndClipping) {
  const uint8_t n = 0x17;  // the start-up attribute on a colour screen
  // The shown strings one cell longer than the region, or ending in '.', also cover cells that
  // must stay as the fresh screen left them: a blank in attribute 07h.
  const WriteCase cases[] = {
      {"plain", "AB", 0, "AB", {n, n}},
      {"set 1 entry 1, then set 0 entry 3 (code 25)", "\x01X\x19Y", 0, "XY", {0x4E, 0x70}},
      {"intensity flip on and off", "\x0EX\x0EY", 0, "XY", {n ^ 0x08, n}},
      {"blink flip", "\x0BX", 0, "X", {n ^ 0x80}},
      {"ESC writes the next code as a glyph", "\x1B\x01Z", 0, "\x01Z", {n, n}},
      {"ESC at the end writes nothing", "A\x1B", 0, "A.", {n, 0x07}},
      {"cut at the region's right edge", "ABCDEFG", 2, "..ABC.", {0x07, 0x07, n, n, n, 0x07}},
      {"a column equal to the width writes nothing", "A", 5, ".....", {}},
      {"a negative column writes nothing", "AB", -1, "..", {}},
  };
  for (const WriteCase& c : cases) {
    fixture::StartToolkit();
    // Both halves of the word are 4Eh, so code 1 gives 4Eh whichever half the screen uses. Code 25
    // reads set 0, which keeps its start-up colours.
    SetColorSet(1, {0x4E4E, 0, 0, 0, 0, 0});
    // Row 1, column 0 of this region is screen row 4, column 10. The region is five columns wide,
    // so its last column is 14.
    SetRegion(3, 10, 4, 5);
    WriteAt(1, c.col, fixture::View(c.text));
    for (size_t i = 0; i < c.shown.size(); ++i) {
      uint8_t want = c.shown[i] == '.' ? ' ' : static_cast<uint8_t>(c.shown[i]);
      EXPECT_EQ(Char(4, 10 + static_cast<int>(i)), want) << c.name << ", cell " << i;
      if (i < c.attrs.size()) {
        EXPECT_EQ(Attr(4, 10 + static_cast<int>(i)), c.attrs[i]) << c.name << ", cell " << i;
      }
    }
    // Column 15 is the first one right of the region. In the clipping case A, B and C take columns
    // 12 to 14, and D would land here.
    EXPECT_EQ(Char(4, 15), ' ') << c.name << ": nothing beyond the region";
  }
}

TEST(WriteAt, TheCodesLeaveTheirColourInForceAndTheCursorAfterTheText) {
  fixture::StartToolkit();
  SetRegion(0, 0, 25, 80);
  // The literal is in two pieces because a hex escape takes every hex digit that follows it:
  // joined, "\x0Cab" would be one escape.
  WriteAt(2, 4,
          "\x0C"
          "ab");
  // This starts at column 6, right after "ab", and holds no code, so its colour can come only from
  // the write before.
  WriteAt(2, 6, "c");
  EXPECT_EQ(Attr(2, 6), 0x1F) << "code 12's colour stays for the next write";
  EXPECT_EQ(CurrentAttrWord, 0x1F0F);
  EXPECT_EQ(pc::ConsoleAttr, 0x1F);
  EXPECT_EQ(fixture::Cursor(), std::make_pair(2, 7));
}

TEST(WriteCentered, CountsOnlyWhatShows) {
  fixture::StartToolkit();
  SetRegion(0, 0, 25, 80);
  SetAttr(0x0707);
  // Six of the 45 characters are codes 0Eh, each flipping the intensity, so the key names come out
  // in 0Fh and the rest in 07h.
  const std::string keyLine =
      "\x0E"
      "F1\x0E Run      \x0E"
      "F3\x0E Save & Run      \x0E"
      "Esc\x0E Quit";
  ASSERT_EQ(keyLine.size(), 45u);
  // 45 - 6 = 39 characters show, so the line starts at (80 - 39) / 2 = 20; counting the codes
  // would put it at 17.
  WriteCentered(5, fixture::View(keyLine));
  EXPECT_EQ(fixture::Text(5, 20, 39), "F1 Run      F3 Save & Run      Esc Quit");
  EXPECT_EQ(Attr(5, 20), 0x0F);
  EXPECT_EQ(Attr(5, 22), 0x07);
  EXPECT_EQ(Attr(5, 32), 0x0F);
  EXPECT_EQ(Attr(5, 51), 0x0F) << "Esc";
  EXPECT_EQ(Attr(5, 54), 0x07);

  // ESC and the code it quotes count once: (80 - 3) / 2 = 38.
  WriteCentered(7,
                "\x1B\x01"
                "ab");
  EXPECT_EQ(Char(7, 38), 0x01);
  EXPECT_EQ(fixture::Text(7, 39, 2), "ab");
}

TEST(PaintAttr, OnlyCellsOnTheScreenChangeAndCharactersStay) {
  fixture::StartToolkit();
  SetRegion(0, 0, 25, 80);
  WriteAt(23, 78, "xy");
  // The rectangle spans rows 23 to 27 and columns 77 to 86; only rows 23 and 24 and columns 77 to
  // 79 exist. A colour screen uses the high half, 07h, so "xy" goes from 17h to 07h.
  PaintAttr(23, 77, 5, 10, 0x0770);  // runs off the bottom and the right edge
  for (int row = 23; row < 25; ++row) {
    for (int col = 77; col < 80; ++col) EXPECT_EQ(Attr(row, col), 0x07) << row << "," << col;
  }
  EXPECT_EQ(fixture::Text(23, 78, 2), "xy");
  EXPECT_EQ(Attr(24, 0), 0x07);
  EXPECT_EQ(Attr(0, 0), 0x07) << "nothing wraps to the next row or the top";
  EXPECT_EQ(Attr(23, 76), 0x07);

  PaintAttr(1, 1, 0, 5, 0x7070);
  PaintAttr(1, 1, 2, -1, 0x7070);
  EXPECT_EQ(Attr(1, 1), 0x07) << "an empty rectangle paints nothing";
}

TEST(ShowMessage, OverAFrameLineAndBack) {
  fixture::StartToolkit();
  SetRegion(0, 0, 25, 80);
  SetAttr(0x1E1E);
  RepeatChar(24, 0, 80, '\xCD');
  // Taken after the frame line is drawn, as this is the picture that the empty message at the end
  // has to bring back.
  std::string before = fixture::Screen(fixture::Segment());
  SetRegion(2, 3, 10, 20);
  pc::ConsoleGotoXY(4, 5);

  ShowMessage("Abort? [y/N]", -1);
  // With a blank on each side the text is 14 wide and starts at (80 - 14) / 2 = 33. The two marks
  // stand just outside it and keep the line's 1Eh.
  EXPECT_EQ(fixture::Text(24, 33, 14), " Abort? [y/N] ");
  EXPECT_EQ(Char(24, 32), 0x10);
  EXPECT_EQ(Char(24, 47), 0x11);
  EXPECT_EQ(Attr(24, 32), 0x1E);
  EXPECT_EQ(Attr(24, 47), 0x1E);
  EXPECT_EQ(Attr(24, 33), 0x17) << "the attention colour";
  fixture::ExpectTones(fixture::Cue(3));
  EXPECT_EQ(pc::ConsoleWhereX(), 4) << "the cursor and region come back";
  EXPECT_EQ(ScreenRegion.left, 3);

  // An empty message takes the shown one down, so the whole image, characters and attributes, must
  // equal the earlier one.
  ShowMessage("", 0);
  EXPECT_EQ(fixture::Screen(fixture::Segment()), before);
}

TEST(ShowMessage, APlainMessageReplacesTheLastOne) {
  fixture::StartToolkit();
  // Wider than the message after it, so that the blanks around "hi" prove the old ends are gone.
  ShowMessage(" long message text ", -1);
  ShowMessage("hi", 0);
  // A blank on each side makes "hi" 4 wide: it starts at column 38 and the h is at 39.
  EXPECT_EQ(fixture::Text(24, 30, 20), "         hi         ") << "(80 - 4) / 2 = 38";
  EXPECT_EQ(Attr(24, 38), 0x1F) << "the message colour";
  EXPECT_EQ(fixture::Tones().size(), 6u) << "only the attention message sounds";
}

struct ShapeCase {
  uint8_t mode;
  uint8_t shape;
  // The cursor lines as the BIOS takes them in CX: first scan line in the high byte, last in the
  // low. 2000h has the bit set that hides the cursor.
  uint16_t cx;
};

TEST(SetCursorShape, ScanLinesByVideoClass) {
  const ShapeCase cases[] = {{3, 1, 0x0607}, {3, 2, 0x0407}, {7, 1, 0x0C0D},
                             {7, 2, 0x0A0D}, {2, 2, 0x0407}, {7, 0, 0x2000}};
  for (const ShapeCase& c : cases) {
    fixture::StartToolkit(fixture::Options().Video(c.mode).WithoutDesqview());
    EXPECT_EQ(fixture::CursorShape(), 0x2000) << "start-up hides the cursor";
    // Start-up leaves the cursor hidden, so shape 0 goes through shape 1 first; otherwise hiding
    // it would change nothing.
    SetCursorShape(c.shape == 0 ? 1 : c.shape);
    SetCursorShape(c.shape);
    size_t calls = fixture::VideoFunctions().size();
    SetCursorShape(c.shape);
    EXPECT_EQ(fixture::VideoFunctions().size(), calls) << "the same shape again: no call";
    EXPECT_EQ(fixture::CursorShape(), c.cx) << "mode " << int(c.mode) << " shape " << int(c.shape);
  }
}

TEST(SetAttr, TheHalfOfTheWordFollowsTheVideoClass) {
  const struct {
    uint8_t mode;
    uint8_t videoClass;
    uint16_t segment;
    uint8_t attr;
  } cases[] = {
      {3, 0, 0xB800, 0x17}, {7, 1, 0xB000, 0x07}, {2, 2, 0xB800, 0x07}, {1, 0, 0xB800, 0x17}};
  for (const auto& c : cases) {
    fixture::StartToolkit(fixture::Options().Video(c.mode).WithoutDesqview());
    EXPECT_EQ(VideoClass, c.videoClass) << "mode " << int(c.mode);
    EXPECT_EQ(VideoBuffer.segment, c.segment) << "mode " << int(c.mode);
    // The halves differ so that the choice shows: class 0 takes the high one, 17h, and classes 1
    // and 2 the low one, 07h.
    SetAttr(0x1707);
    EXPECT_EQ(CurrentAttr, c.attr) << "mode " << int(c.mode);
    PaintAttr(0, 0, 1, 1, 0x1707);
    EXPECT_EQ(Attr(0, 0, c.segment), c.attr) << "mode " << int(c.mode);
  }
}

// The class by the BIOS mode at start-up (the 40-column modes become their 80-column twins and
// keep their class), and the video memory and cursor lines that go with it.
TEST(ScreenInit, TheVideoClassFollowsTheMode) {
  struct Case {
    uint8_t mode;
    uint8_t videoClass;
    uint16_t segment;
    uint16_t cursorLines;
  } cases[] = {
      {0, 2, 0xB800, 0x0607}, {1, 0, 0xB800, 0x0607}, {2, 2, 0xB800, 0x0607},
      {3, 0, 0xB800, 0x0607}, {7, 1, 0xB000, 0x0C0D},
  };
  for (const Case& c : cases) {
    fixture::StartToolkit(fixture::Options().Video(c.mode).WithoutDesqview());
    EXPECT_EQ(VideoClass, c.videoClass) << "mode " << int{c.mode};
    EXPECT_EQ(VideoBuffer.segment, c.segment) << "mode " << int{c.mode};
    // Start-up hides the cursor, so a visible shape must be set before the class's scan lines can
    // be read.
    SetCursorShape(1);
    EXPECT_EQ(fixture::CursorShape(), c.cursorLines) << "mode " << int{c.mode};
  }
}

TEST(ScreenInit, FortyColumnsBecomeEightyAndDesqviewGivesItsBuffer) {
  fixture::StartToolkit(fixture::Options().Video(1).WithoutDesqview());
  // 40h:49h is the BIOS data byte that holds the current video mode.
  EXPECT_EQ(pc::PeekByte({0x40, 0x49}), 3);
  EXPECT_EQ(pc::ConsoleColumns, 80);

  // The start-up is spelled out here instead of calling StartToolkit, because the cursor has to be
  // moved before ScreenInit runs.
  fixture::Start();
  pc::Registers regs;
  // BIOS video function 2 sets the cursor, with the row in DH and the column in DL: row 5, column
  // 6.
  regs.ax = 0x0200;
  regs.dx = 0x0506;
  pc::Interrupt(0x10, regs);
  pc::SetExitHandler(nullptr);
  pc::ConsoleInit();
  pc::ConsoleDirectWrite = false;
  DesqviewPresent = true;
  ScreenInit();
  EXPECT_NE(VideoBuffer.segment, 0xB800);
  EXPECT_FALSE(pc::ConsoleDirectWrite);
  EXPECT_EQ(fixture::Cursor(), std::make_pair(5, 6)) << "the cursor stays where it was";
  WriteAt(0, 0, "shadow");
  EXPECT_EQ(fixture::Text(0, 0, 6, VideoBuffer.segment), "shadow");
  EXPECT_EQ(fixture::Text(0, 0, 6, 0xB800), "      ");

  // The shape and the colour are moved away from their defaults so that ScreenExit has something
  // to put back.
  SetCursorShape(2);
  pc::ConsoleAttr = 0x4F;
  ClearScreenAtExit = false;
  ScreenExit();
  EXPECT_EQ(fixture::CursorShape(), 0x0607);
  EXPECT_EQ(pc::ConsoleAttr, 0x07);
  EXPECT_EQ(fixture::Text(0, 0, 6, VideoBuffer.segment), "shadow") << "not cleared";
}

TEST(SoundCue, TheRejectionAndFullFieldCues) {
  fixture::StartToolkit();
  SoundCue(kCueRejectedKey);
  SoundCue(kCueFieldFull);
  // Cue 7 is the default branch of the fixture's Cue. The two lists are joined in the order of the
  // calls.
  std::vector<std::pair<int, int>> expected = fixture::Cue(7);
  for (auto tone : fixture::Cue(1)) expected.push_back(tone);
  fixture::ExpectTones(expected);
}

}  // namespace
}  // namespace korvel
