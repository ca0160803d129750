#include "front/desktop_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using front::ComposeDesktop;

// A program screen whose every cell tells where it is: the character is 'A' + row, the
// attribute the column.
sim::ScreenView NumberedScreen() {
  sim::ScreenView screen;
  for (int row = 0; row < sim::ScreenView::kRows; ++row) {
    for (int col = 0; col < screen.columns; ++col) {
      screen.At(row, col) =
          sim::ScreenCell{static_cast<uint8_t>('A' + row), static_cast<uint8_t>(col)};
    }
  }
  return screen;
}

sim::Window& Own(sim::Desktop& desktop) {
  return *desktop.FindWindow(sim::kOwnWindowSegment);
}

// The text of `length` cells of row `row` from column `col`.
std::string Text(const sim::ScreenView& screen, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(screen.At(row, col + i).character);
  return text;
}

constexpr uint8_t kShade = 0xB0;

TEST(ComposeDesktop, FullScreenWindowShowsTheScreenAsItIs) {
  sim::Desktop desktop = sim::Desktop::Fresh();
  sim::ScreenView own = NumberedScreen();
  own.cursorRow = 3;
  own.cursorColumn = 7;
  sim::ScreenView shown = ComposeDesktop(desktop, own);
  for (int row = 0; row < sim::ScreenView::kRows; ++row) {
    for (int col = 0; col < own.columns; ++col) {
      EXPECT_EQ(shown.At(row, col).character, own.At(row, col).character) << row << "," << col;
      EXPECT_EQ(shown.At(row, col).attribute, own.At(row, col).attribute) << row << "," << col;
    }
  }
  EXPECT_EQ(shown.cursorRow, 3);
  EXPECT_EQ(shown.cursorColumn, 7);
  EXPECT_EQ(shown.cursorShape, own.cursorShape);
}

TEST(ComposeDesktop, WindowAtItsPositionWithFrameAndOrigin) {
  sim::Desktop desktop = sim::Desktop::Fresh();
  sim::Window& w = Own(desktop);
  w.row = 1, w.col = 53, w.rows = 7, w.cols = 26, w.originRow = 2, w.originCol = 3;
  sim::ScreenView own = NumberedScreen();
  own.cursorRow = 2;  // the view's first cell
  own.cursorColumn = 3;
  sim::ScreenView shown = ComposeDesktop(desktop, own);

  struct Case {
    int row, col;
    uint8_t character, attribute;
  } cases[] = {
      {1, 53, 'C', 3},      // the view's first cell is the screen's (2, 3)
      {7, 78, 'I', 28},     // its last is (8, 28)
      {0, 52, 0xC9, 0x1F},  // the frame one cell outside, titled, double as the top window
      {0, 54, ' ', 0x1F},     {0, 55, 'D', 0x1F},  {0, 79, 0xBB, 0x1F},   {8, 52, 0xC8, 0x1F},
      {8, 79, 0xBC, 0x1F},    {4, 52, 0xBA, 0x1F}, {4, 51, kShade, 0x13},  // the desktop around it
      {12, 10, kShade, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.col);
    EXPECT_EQ(shown.At(c.row, c.col).character, c.character);
    EXPECT_EQ(shown.At(c.row, c.col).attribute, c.attribute);
  }
  EXPECT_EQ(Text(shown, 0, 54, 5), " DOS ");
  EXPECT_EQ(shown.cursorRow, 1);
  EXPECT_EQ(shown.cursorColumn, 53);

  // Without its frame the window shows only its contents; a cursor outside the view is hidden.
  w.frame = false;
  own.cursorRow = 0;
  shown = ComposeDesktop(desktop, own);
  EXPECT_EQ(shown.At(0, 52).character, kShade);
  EXPECT_EQ(shown.At(1, 53).character, 'C');
  EXPECT_TRUE(shown.CursorHidden());
}

TEST(ComposeDesktop, ViewBeyondTheScreenIsBlankAndEdgesClip) {
  sim::Desktop desktop = sim::Desktop::Fresh();
  sim::Window& w = Own(desktop);
  w.row = 20, w.col = 70, w.rows = 10, w.cols = 20, w.originRow = 23, w.originCol = 75;
  sim::ScreenView shown = ComposeDesktop(desktop, NumberedScreen());
  EXPECT_EQ(shown.At(20, 70).character, 'X');  // screen row 23, column 75
  EXPECT_EQ(shown.At(21, 74).character, 'Y');  // screen row 24, column 79
  EXPECT_EQ(shown.At(22, 70).character, ' ');  // below the screen's last row
  EXPECT_EQ(shown.At(20, 75).character, ' ');  // right of its last column
  EXPECT_EQ(shown.At(24, 79).character, ' ');
}

TEST(ComposeDesktop, OtherWindowsAreTitledBoxesAndHiddenOnesAreNotDrawn) {
  sim::Desktop desktop = sim::Desktop::Fresh();
  std::string record(sim::kRecordSize, '\0');
  record.replace(2, 30, "Editor                        ");
  record[0xEB] = 5, record[0xEC] = 10, record[0x180] = 4, record[0x181] = 20;
  uint16_t editor = desktop.StartProgram(record);
  ASSERT_NE(editor, 0);
  sim::ScreenView own = NumberedScreen();

  // The editor is on top of the full-screen DOS window: its frame double, its inside blank.
  sim::ScreenView shown = ComposeDesktop(desktop, own);
  EXPECT_EQ(Text(shown, 4, 9, 11), "\xC9\xCD Editor \xCD");
  EXPECT_EQ(Text(shown, 5, 10, 20), std::string(20, ' '));
  EXPECT_EQ(shown.At(9, 30).character, 0xBC);
  EXPECT_EQ(shown.At(3, 9).character, 'D');  // the DOS window around it

  // Once the DOS window is on top, the editor's frame is single and partly covered.
  desktop.ApplyStreams(&Own(desktop), std::string("\x1B\x10\x01\x00\xC0", 5));
  sim::Window& w = Own(desktop);
  w.row = 6, w.col = 0, w.rows = 2, w.cols = 15;
  shown = ComposeDesktop(desktop, own);
  EXPECT_EQ(Text(shown, 4, 9, 11), "\xDA\xC4 Editor \xC4");
  EXPECT_EQ(shown.At(6, 14).character, 'A');  // the DOS window covers the editor's left edge
  EXPECT_EQ(shown.At(6, 16).character, ' ');  // past its frame, inside the editor

  // The program's cursor shows in its window, unless a window above covers its cell.
  own.cursorRow = 1, own.cursorColumn = 12;
  shown = ComposeDesktop(desktop, own);
  EXPECT_EQ(shown.cursorRow, 7);
  EXPECT_EQ(shown.cursorColumn, 12);
  EXPECT_FALSE(shown.CursorHidden());
  desktop.ApplyStreams(desktop.FindWindow(editor), std::string("\x1B\x10\x01\x00\xC0", 5));
  shown = ComposeDesktop(desktop, own);
  EXPECT_TRUE(shown.CursorHidden());
  EXPECT_EQ(shown.At(7, 12).character, ' ');

  // A hidden or suspended window is not drawn at all.
  desktop.FindWindow(editor)->visibility = sim::Visibility::kSuspended;
  w.visibility = sim::Visibility::kHidden;
  shown = ComposeDesktop(desktop, own);
  for (int row = 0; row < sim::ScreenView::kRows; ++row) {
    EXPECT_EQ(Text(shown, row, 0, 80), std::string(80, static_cast<char>(kShade))) << row;
  }
  EXPECT_TRUE(shown.CursorHidden());
}

}  // namespace
