// Pop-up windows on the simulated PC: frame, title and shadow, nesting, the state each window
// puts back, and the exit handler closing what is still open.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/field_editor.h"
#include "toolkit_fixture.h"

namespace korvel {
namespace {

using fixture::Attr;
using fixture::Char;

std::string Screen() {
  return fixture::Screen(fixture::Segment());
}

// A screen with something in every cell, in attribute 1Eh.
void FillScreen() {
  SetRegion(0, 0, 25, 80);
  SetAttr(0x1E1E);
  for (int16_t row = 0; row < 25; ++row) RepeatChar(row, 0, 80, static_cast<char>('a' + row));
}

TEST(OpenWindow, FrameTitleShadowAndInterior) {
  fixture::StartToolkit();
  FillScreen();
  OpenWindow(2, 4, 5, 12, "Hi", 0x4F4F, 0x0707);
  EXPECT_EQ(fixture::Text(2, 4, 12), "\xD5\xCD\xCD\xCD\x10Hi\x11\xCD\xCD\xCD\xB8");
  EXPECT_EQ(fixture::Text(3, 4, 12), "\xB3          \xB3");
  EXPECT_EQ(fixture::Text(6, 4, 12), "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE");
  EXPECT_EQ(Attr(2, 4), 0x4F);
  EXPECT_EQ(Attr(3, 5), 0x07);
  // The shadow: two columns right of the frame from its second row to one row below it, and
  // the row below it from the frame's third column on; characters stay.
  EXPECT_EQ(Attr(2, 16), 0x1E);
  for (int row = 3; row <= 7; ++row) {
    EXPECT_EQ(Attr(row, 16), 0x07) << row;
    EXPECT_EQ(Attr(row, 17), 0x07) << row;
    EXPECT_EQ(Attr(row, 18), 0x1E) << row;
  }
  EXPECT_EQ(Attr(7, 5), 0x1E);
  EXPECT_EQ(Attr(7, 6), 0x07);
  EXPECT_EQ(Char(7, 6), 'h');
  EXPECT_EQ(ScreenRegion.top, 2);
  EXPECT_EQ(ScreenRegion.width, 12);
  EXPECT_EQ(CurrentAttr, 0x07) << "the text attribute is current";
  CloseWindow();
}

TEST(OpenWindow, TitlesAndEdges) {
  fixture::StartToolkit();
  OpenWindow(0, 0, 3, 10, "\xCDx\xCD", 0x0707, 0x0707);
  EXPECT_EQ(fixture::Text(0, 0, 10), "\xD5\xCD\xCD\xCDx\xCD\xCD\xCD\xCD\xB8")
      << "a title holding the top edge is written as it is";
  CloseWindow();

  // At the bottom-right corner of the screen the shadow falls off and is skipped.
  FillScreen();
  OpenWindow(22, 75, 3, 5, "", 0x0707, 0x0707);
  EXPECT_EQ(fixture::Text(22, 75, 5), "\xD5\xCD\xCD\xCD\xB8");
  EXPECT_EQ(Attr(0, 0), 0x1E) << "nothing wrapped to the top";
  EXPECT_EQ(Attr(23, 0), 0x1E);
  CloseWindow();
}

TEST(OpenWindow, ATinyWindowDrawsNothingButStillSaves) {
  fixture::StartToolkit();
  FillScreen();
  SetRegion(1, 1, 5, 5);
  MouseMode = 1;
  std::string before = Screen();
  OpenWindow(3, 3, 2, 10, "T", 0x4F4F, 0x7070);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(ScreenRegion.top, 1);
  EXPECT_EQ(CurrentAttrWord, 0x1E1E);
  EXPECT_EQ(MouseMode, 0);
  WriteAt(0, 0, "zz");
  CloseWindow();
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(MouseMode, 1);
}

TEST(CloseWindow, NestedWindowsGiveBackEachScreenAndState) {
  fixture::StartToolkit();
  FillScreen();
  SetRegion(2, 3, 10, 20);
  pc::ConsoleGotoXY(4, 5);
  SetAttr(0x3131);
  FieldCode = 7;
  EntryFieldCode = 6;
  SetCursorShape(2);
  MouseMode = 1;
  std::string beforeA = Screen();

  OpenWindow(1, 1, 10, 40, "A", 0x0F0F, 0x1717);
  std::string afterA = Screen();
  EXPECT_EQ(MouseMode, 0);
  SetColorSet(0, {0x1111, 0x2222, 0, 0, 0, 0});
  FieldCode = 2;
  pc::ConsoleGotoXY(3, 3);

  OpenWindow(5, 20, 8, 30, "B", 0x0F0F, 0x7070);
  SetCursorShape(1);
  MouseMode = 1;
  SetColorSet(1, {0x5555, 0, 0, 0, 0, 0});
  EXPECT_NE(Screen(), afterA);
  CloseWindow();
  EXPECT_EQ(Screen(), afterA) << "A with its shadow, as it was";
  EXPECT_EQ(ColorTable[0][0], 0x1111);
  EXPECT_EQ(ColorTable[1][0], 0x1707);
  EXPECT_EQ(FieldCode, 2);
  EXPECT_EQ(MouseMode, 0);
  EXPECT_EQ(CurrentAttrWord, 0x1717);
  EXPECT_EQ(pc::ConsoleWhereX(), 3);
  EXPECT_EQ(TopWindow->link, nullptr);

  CloseWindow();
  EXPECT_EQ(Screen(), beforeA);
  EXPECT_EQ(TopWindow, nullptr);
  EXPECT_EQ(ScreenRegion.top, 2);
  EXPECT_EQ(ScreenRegion.left, 3);
  EXPECT_EQ(pc::ConsoleWhereX(), 4);
  EXPECT_EQ(pc::ConsoleWhereY(), 5);
  EXPECT_EQ(fixture::Cursor(), std::make_pair(6, 6));
  EXPECT_EQ(CurrentAttrWord, 0x3131);
  EXPECT_EQ(ColorTable[0][0], 0x1707);
  EXPECT_EQ(FieldCode, 7);
  EXPECT_EQ(EntryFieldCode, 6);
  EXPECT_EQ(CursorShape, 2);
  EXPECT_EQ(fixture::CursorShape(), 0x0407);
  EXPECT_EQ(MouseMode, 1);
}

std::string screenBeforeWindows;
pc::ExitHandler beforeCheck = nullptr;

// Installed before the windows' handler, so it runs after it: tells whether the screen is back.
void CheckScreenAtExit() {
  pc::SetExitHandler(beforeCheck);
  std::fputs(Screen() == screenBeforeWindows && TopWindow == nullptr ? "screen back\n"
                                                                     : "screen differs\n",
             stderr);
}

TEST(WindowsExitDeathTest, AnEarlyEndClosesEveryWindow) {
  EXPECT_EXIT(
      {
        fixture::Start();
        pc::SetExitHandler(nullptr);
        pc::ConsoleInit();
        DesqviewPresent = false;
        ScreenInit();
        beforeCheck = pc::InstallExitHandler(CheckScreenAtExit);
        WindowsInit();
        FillScreen();
        screenBeforeWindows = Screen();
        OpenWindow(0, 0, 10, 30, "one", 0x0F0F, 0x0707);
        OpenWindow(3, 10, 10, 30, "two", 0x0F0F, 0x0707);
        OpenWindow(6, 20, 10, 30, "three", 0x0F0F, 0x0707);
        pc::Halt(3);
      },
      testing::ExitedWithCode(3), "screen back");
}

}  // namespace
}  // namespace korvel
