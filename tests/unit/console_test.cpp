// The console on the simulated PC: windows, wrapping and scrolling, both ways of writing, the
// video services it may use, the keyboard and the speaker.
#include "pc/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_fixture.h"

namespace pc {
namespace {

// Rows and columns here count from 0 over the whole screen, while the console's own count from 1
// inside the window.
std::string Row(int row, int from, int count) {
  return fixture::Text(row, from, count);
}

void ExpectCursor(int row, int col) {
  EXPECT_EQ(fixture::Cursor(), std::make_pair(row, col));
}

// Every int 10h function the console issued lies in the original PC BIOS (AH 00h-0Fh).
void ExpectOnlyPcBiosVideo() {
  for (uint16_t ax : fixture::VideoFunctions()) EXPECT_LE(ax >> 8, 0x0F) << std::hex << ax;
}

// Each TEST_P runs twice, once writing through the BIOS (false) and once straight to video memory
// (true), and both must leave the same screen and cursor.
class ConsoleTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fixture::Start();
    ConsoleInit();
    ConsoleDirectWrite = GetParam();
  }
};

TEST_P(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsTheWindow) {
  ConsoleWindow(11, 3, 20, 5);  // 10 columns, 3 rows, from screen row 2, column 10
  ConsoleWrite("ABCDEFGHIJKLMN");
  EXPECT_EQ(Row(2, 10, 10), "ABCDEFGHIJ");
  EXPECT_EQ(Row(3, 10, 4), "KLMN");
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 2);
  // Column 5 and row 2 in a window that begins at 11, 3 are screen column 10 + 4 = 14 and screen
  // row 2 + 1 = 3.
  ExpectCursor(3, 14);

  // The empty line moves the cursor to the third and last row, so the line feed after 1 has no row
  // left and pushes ABCDEFGHIJ out at the top.
  ConsoleWriteLine("");
  ConsoleWrite("1\r\n2");
  EXPECT_EQ(Row(2, 10, 10), "KLMN      ") << "the window scrolled up one line";
  EXPECT_EQ(Row(3, 10, 10), "1         ");
  EXPECT_EQ(Row(4, 10, 10), "2         ");
  EXPECT_EQ(Row(2, 0, 10), "          ") << "nothing outside the window moves";
  EXPECT_EQ(Row(2, 20, 3), "   ");
  ExpectCursor(4, 11);
  ExpectOnlyPcBiosVideo();
}

TEST_P(ConsoleTest, AFullLineMovesTheCursorToTheNextLine) {
  ConsoleWindow(1, 1, 10, 2);
  ConsoleWrite("0123456789");
  // The wrap happens with the tenth character itself and does not wait for an eleventh.
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 2);
  ExpectCursor(1, 0);
}

TEST_P(ConsoleTest, BackspaceCarriageReturnAndBell) {
  ConsoleGotoXY(1, 10);
  ConsoleWrite("AB\bC\rZ");
  // The backspace only moves the cursor, so C replaces B, and the carriage return lets Z replace
  // A.
  EXPECT_EQ(Row(9, 0, 3), "ZC ");
  ConsoleWrite("\b\b\b");
  EXPECT_EQ(ConsoleWhereX(), 1) << "backspace stops at the window's left edge";
  ConsoleWrite("\a");
  EXPECT_EQ(Row(9, 0, 3), "ZC ") << "BEL shows nothing";
  std::vector<std::pair<int, int>> tones = fixture::Tones();
  ASSERT_FALSE(tones.empty());
  EXPECT_GT(tones.front().first, 0) << "BEL sounds the speaker";
}

TEST_P(ConsoleTest, WritesInTheConsoleAttribute) {
  ConsoleAttr = 0x1E;
  ConsoleGotoXY(5, 1);
  // The text mixes lone characters, a gap, a run of four equal ones and a single blank, which the
  // BIOS way writes differently. The blanks must take the attribute too, even where the cursor
  // merely jumps over them.
  ConsoleWrite("x  yyyy z");
  for (int col = 4; col < 13; ++col) EXPECT_EQ(fixture::Attr(0, col), 0x1E) << col;
  EXPECT_EQ(Row(0, 4, 9), "x  yyyy z");
  EXPECT_EQ(fixture::Attr(0, 13), 0x07);
  ConsoleClear();
  EXPECT_EQ(fixture::Attr(24, 79), 0x1E);
  ExpectCursor(0, 0);
}

TEST_P(ConsoleTest, TheBottomRightCellDoesNotScrollTheScreen) {
  ConsoleWrite("top");
  ConsoleWindow(75, 25, 80, 25);
  ConsoleWrite("abcde");
  EXPECT_EQ(Row(24, 74, 6), "abcde ");
  ConsoleWrite("f");  // the last cell: the window, a single row, scrolls once
  EXPECT_EQ(Row(24, 74, 6), "      ");
  EXPECT_EQ(Row(23, 74, 6), "      ") << "the screen itself must not scroll";
  EXPECT_EQ(Row(0, 0, 3), "top");
  ConsoleWrite("gh");
  EXPECT_EQ(Row(24, 74, 6), "gh    ");
}

INSTANTIATE_TEST_SUITE_P(BiosAndDirect, ConsoleTest, testing::Bool());

// The first call fills the cells with blanks in the attribute, because teletype output keeps the
// attribute a cell already has. Function 09h does not move the cursor, so a 0200 follows the
// dashes before c is written. In the second text two dashes are too few for a fill, and the last
// blank, with nothing after it, becomes a move.
TEST(Console, ThroughTheBiosARunCostsAFillAndATeletypePerCharacter) {
  fixture::Start();
  ConsoleInit();
  ConsoleDirectWrite = false;
  ConsoleAttr = 0x1F;
  ConsoleGotoXY(1, 3);
  // A gap of blanks is a cursor move, a single blank between characters a teletype like
  // them; a run of three or more equal characters is one fill.
  struct Case {
    const char* text;
    std::vector<uint16_t> calls;
  };
  const Case cases[] = {
      {"ab   ----------c", {0x0920, 0x0E61, 0x0E62, 0x0200, 0x092D, 0x0200, 0x0E63}},
      {"a b --c ", {0x0920, 0x0E61, 0x0E20, 0x0E62, 0x0E20, 0x0E2D, 0x0E2D, 0x0E63, 0x0200}},
  };
  for (const Case& c : cases) {
    ConsoleGotoXY(1, 3);
    // ConsoleGotoXY makes video calls of its own, so only the calls after this count belong to the
    // text.
    size_t before = fixture::VideoFunctions().size();
    ConsoleWrite(c.text);
    std::vector<uint16_t> calls = fixture::VideoFunctions();
    std::vector<uint16_t> run(calls.begin() + static_cast<long>(before), calls.end());
    EXPECT_EQ(run, c.calls) << c.text;
    std::string text = c.text;
    EXPECT_EQ(Row(2, 0, static_cast<int>(text.size())), text);
    for (int col = 0; col < static_cast<int>(text.size()); ++col) {
      EXPECT_EQ(fixture::Attr(2, col), 0x1F) << c.text << " column " << col;
    }
    ExpectCursor(2, static_cast<int>(text.size()));
  }
}

// The console passes over plain text four characters at a time: a gap, or a line end, is found
// wherever it stands in the text.
TEST(Console, AGapOrALineEndIsFoundAtEveryPlace) {
  fixture::Start();
  ConsoleInit();
  ConsoleDirectWrite = false;
  const std::string letters = "abcdefghijk";
  for (size_t at = 0; at <= letters.size(); ++at) {
    ConsoleGotoXY(1, 3);
    size_t before = fixture::VideoFunctions().size();
    std::string text = letters.substr(0, at) + "  " + letters.substr(at);
    ConsoleWrite(text.c_str());
    std::vector<uint16_t> calls = fixture::VideoFunctions();
    std::vector<uint16_t> run(calls.begin() + static_cast<long>(before), calls.end());
    // At the end of the text the move is the cursor's own, to after the gap.
    std::vector<uint16_t> expected = {0x0920};
    for (size_t i = 0; i < at; ++i) expected.push_back(static_cast<uint16_t>(0x0E00 | text[i]));
    expected.push_back(0x0200);
    for (size_t i = at + 2; i < text.size(); ++i) {
      expected.push_back(static_cast<uint16_t>(0x0E00 | text[i]));
    }
    EXPECT_EQ(run, expected) << "gap at " << at;
    EXPECT_EQ(Row(2, 0, static_cast<int>(text.size())), text);

    ConsoleGotoXY(1, 5);
    std::string lines = letters.substr(0, at) + "\r\n" + letters.substr(at);
    ConsoleWrite(lines.c_str());
    EXPECT_EQ(Row(4, 0, static_cast<int>(at)), letters.substr(0, at)) << "line end at " << at;
    // Longer pieces from earlier rounds remain to the right in this row, so only the cells just
    // written are compared.
    EXPECT_EQ(Row(5, 0, static_cast<int>(letters.size() - at)), letters.substr(at));
  }
}

TEST(Console, ColumnsComeFromTheBios) {
  fixture::Start(fixture::Options().Video(1));
  ConsoleInit();
  EXPECT_EQ(ConsoleColumns, 40);
  ConsoleWindow(1, 1, 41, 25);
  ConsoleGotoXY(40, 1);
  EXPECT_EQ(ConsoleWhereX(), 40) << "a 41-column window does not fit; the screen stays the window";
  // In the last of 40 columns a still fits and b wraps to the next row, which begins at cell 40 of
  // video memory.
  ConsoleWrite("ab");
  EXPECT_EQ(fixture::Char(0, 39), 'a');
  EXPECT_EQ(fixture::Char(0, 40), 'b') << "cells are 40 to a row in memory";
  ConsoleTextMode(3);
  EXPECT_EQ(ConsoleColumns, 80);
}

TEST(Console, StartUpAttributeIsTheCellUnderTheCursorWithoutBlink) {
  fixture::Start();
  Registers regs;
  regs.ax = 0x0200;
  regs.dx = 0x0407;
  Interrupt(0x10, regs);
  // A cell is two bytes, character then attribute, and 80 cells make 160 bytes a row. 9Fh without
  // its top bit, the blink, is 1Fh.
  PokeByte({0xB800, 4 * 160 + 7 * 2 + 1}, 0x9F);
  ConsoleInit();
  EXPECT_EQ(ConsoleAttr, 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 8);
  EXPECT_EQ(ConsoleWhereY(), 5);
  // Both settings are changed first to show that ConsoleTextMode puts them back, the attribute to
  // the one found at start-up.
  ConsoleAttr = 0x70;
  ConsoleDirectWrite = false;
  ConsoleTextMode(5);
  EXPECT_EQ(PeekByte({0x40, 0x49}), 3) << "unknown modes become mode 3";
  EXPECT_EQ(ConsoleAttr, 0x1F);
  EXPECT_TRUE(ConsoleDirectWrite);
  ConsoleTextMode(7);
  EXPECT_EQ(PeekByte({0x40, 0x49}), 7);
  EXPECT_EQ(VideoBuffer.segment, 0xB000);
}

TEST(Console, WindowAndCursorOutsideAreIgnored) {
  fixture::Start();
  ConsoleInit();
  ConsoleWindow(5, 5, 10, 10);
  // Each rectangle breaks one rule: column 0, left beyond right, column 81, top beyond bottom, row
  // 26. An accepted one would replace the 6 by 6 window that the checks below rely on.
  for (auto bad : std::vector<std::vector<uint8_t>>{
           {0, 1, 10, 10}, {6, 1, 5, 10}, {1, 1, 81, 10}, {1, 3, 10, 2}, {1, 1, 10, 26}}) {
    ConsoleWindow(bad[0], bad[1], bad[2], bad[3]);
  }
  ConsoleGotoXY(7, 1);
  EXPECT_EQ(ConsoleWhereX(), 1) << "column 7 lies outside a 6-column window";
  ConsoleGotoXY(6, 6);
  EXPECT_EQ(ConsoleWhereX(), 6);
  EXPECT_EQ(ConsoleWhereY(), 6);
  ExpectCursor(9, 9);

  // The edges themselves are allowed: a window of one cell in the bottom-right corner.
  ConsoleWindow(80, 25, 80, 25);
  ExpectCursor(24, 79);
  ConsoleGotoXY(1, 1);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST(Console, InsertAndDeleteLineScrollFromTheCursorRow) {
  fixture::Start();
  ConsoleInit();
  ConsoleWindow(3, 4, 12, 8);
  ConsoleGotoXY(1, 2);
  ConsoleInsertLine();
  ConsoleDeleteLine();
  std::vector<nlohmann::json> trace = fixture::Trace();
  ASSERT_GE(trace.size(), 2u);
  const nlohmann::json& insert = trace[trace.size() - 2]["in"];
  const nlohmann::json& remove = trace.back()["in"];
  EXPECT_EQ(insert["ax"], "0701");
  EXPECT_EQ(remove["ax"], "0601");
  for (const nlohmann::json* r : {&insert, &remove}) {
    // Cursor row 2 in a window from row 4 is screen row 4 counted from 0, so CX 0402 and DX 070B
    // span rows 4 to 7 and columns 2 to 11: from the cursor's row to the window's bottom, leaving
    // the row above alone.
    EXPECT_EQ((*r)["cx"], "0402");
    EXPECT_EQ((*r)["dx"], "070b");
  }
}

TEST(Console, ExtendedKeyReadsAsZeroThenScanCode) {
  fixture::Start(fixture::Options().Keys("F1 a"));
  ConsoleInit();
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_TRUE(ConsoleKeyPressed()) << "the scan code is still waiting";
  EXPECT_EQ(ConsoleReadKey(), 0x3B);
  EXPECT_EQ(ConsoleReadKey(), 'a');
}

TEST(Console, SpeakerAndDelay) {
  fixture::Start();
  SpeakerOn(1000);
  DelayMs(100);
  SpeakerOff();
  std::vector<std::pair<int, int>> tones = fixture::Tones();
  ASSERT_EQ(tones.size(), 2u);
  // The timer takes a whole divisor, 1193182 / 1000 cut to 1193, and the expected tone is worked
  // back from it, here to 1000 again.
  EXPECT_EQ(tones[0], std::make_pair(1193182 / 1193, 100));
  EXPECT_EQ(tones[1].first, 0);
}

}  // namespace
}  // namespace pc
