// The runtime above the door: console, heap, exit chain and DOS services, on the fake PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_pc.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/exitchain.h"
#include "pc/heap.h"

namespace pc {
namespace {

std::string S(TextView v) {
  return std::string(v.data(), v.Length());
}

class ConsoleTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::Machine().stdoutIsFile = false;
    ConsoleInit();
    ConsoleDirectWrite = GetParam();
  }
  std::string Row(int row, int from, int count) {
    return std::string(fake::ScreenRow(row) + std::string(80, ' ')).substr(from, count);
  }
  void ExpectCursor(int row, int col) {
    EXPECT_EQ(fake::Machine().cursorRow, row);
    EXPECT_EQ(fake::Machine().cursorCol, col);
  }
};

TEST_P(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsTheWindow) {
  ConsoleWindow(11, 3, 20, 5);  // 10 columns, 3 rows, from screen row 2, column 10
  ConsoleWrite("ABCDEFGHIJKLMN");
  EXPECT_EQ(Row(2, 10, 10), "ABCDEFGHIJ");
  EXPECT_EQ(Row(3, 10, 4), "KLMN");
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 2);
  ExpectCursor(3, 14);

  ConsoleWriteLine("");
  ConsoleWrite("1\r\n2");
  EXPECT_EQ(Row(2, 10, 10), "KLMN      ") << "the window scrolled up one line";
  EXPECT_EQ(Row(3, 10, 10), "1         ");
  EXPECT_EQ(Row(4, 10, 10), "2         ");
  EXPECT_EQ(Row(2, 0, 10), "          ") << "nothing outside the window moves";
  ExpectCursor(4, 11);
  for (const fake::Request& r : fake::RequestsOf(0x10)) {
    if (r.in.ax >> 8 == 0x13) {
      EXPECT_LE((r.in.dx & 0xFF) + r.in.cx, 20) << "run crosses edge";
    }
    if (r.in.ax >> 8 == 0x06 && (r.in.ax & 0xFF) == 1) {
      EXPECT_EQ(r.in.cx, 0x020A);
      EXPECT_EQ(r.in.dx, 0x0413);
    }
  }
}

TEST_P(ConsoleTest, AFullLineMovesTheCursorToTheNextLine) {
  ConsoleWindow(1, 1, 10, 2);
  ConsoleWrite("0123456789");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_P(ConsoleTest, BackspaceCarriageReturnAndBell) {
  ConsoleGotoXY(1, 10);
  ConsoleWrite("AB\bC\rZ");
  EXPECT_EQ(Row(9, 0, 3), "ZC ");
  ConsoleWrite("\b\b\b");
  EXPECT_EQ(ConsoleWhereX(), 1) << "backspace stops at the window's left edge";
  ConsoleWrite("\a");
  EXPECT_EQ(Row(9, 0, 3), "ZC ") << "BEL shows nothing";
  std::vector<uint8_t> ports = fake::Machine().ports;
  ASSERT_GE(ports.size(), 2u);
  EXPECT_EQ(ports[0], 0x43);
  EXPECT_EQ(ports[1], 0xB6);
}

TEST_P(ConsoleTest, WritesInTheConsoleAttribute) {
  ConsoleAttr = 0x1E;
  ConsoleGotoXY(5, 1);
  ConsoleWrite("x");
  EXPECT_EQ(fake::Machine().cells[0][4][0], 'x');
  EXPECT_EQ(fake::Machine().cells[0][4][1], 0x1E);
  ConsoleClear();
  EXPECT_EQ(fake::Machine().cells[24][79][1], 0x1E);
  ExpectCursor(0, 0);
}

INSTANTIATE_TEST_SUITE_P(BiosAndDirect, ConsoleTest, testing::Bool());

TEST(Console, StartUpAttributeIsTheCellUnderTheCursorWithoutBlink) {
  fake::Reset();
  fake::Machine().cursorRow = 4;
  fake::Machine().cursorCol = 7;
  fake::Machine().cells[4][7][1] = 0x9F;
  ConsoleInit();
  EXPECT_EQ(ConsoleAttr, 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 8);
  EXPECT_EQ(ConsoleWhereY(), 5);
  ConsoleAttr = 0x70;
  ConsoleDirectWrite = false;
  ConsoleTextMode(5);
  EXPECT_EQ(fake::Machine().videoMode, 3) << "unknown modes become mode 3";
  EXPECT_EQ(ConsoleAttr, 0x1F);
  EXPECT_TRUE(ConsoleDirectWrite);
  ConsoleTextMode(7);
  EXPECT_EQ(fake::Machine().videoMode, 7);
}

TEST(Console, WindowAndCursorOutsideAreIgnored) {
  fake::Reset();
  ConsoleInit();
  ConsoleWindow(5, 5, 10, 10);
  for (auto bad : std::vector<std::vector<uint8_t>>{
           {0, 1, 10, 10}, {6, 1, 5, 10}, {1, 1, 81, 10}, {1, 3, 10, 2}, {1, 1, 10, 26}}) {
    ConsoleWindow(bad[0], bad[1], bad[2], bad[3]);
  }
  ConsoleGotoXY(7, 1);
  EXPECT_EQ(ConsoleWhereX(), 1) << "column 7 lies outside a 6-column window";
  ConsoleGotoXY(6, 6);
  EXPECT_EQ(ConsoleWhereX(), 6);
  EXPECT_EQ(ConsoleWhereY(), 6);
  EXPECT_EQ(fake::Machine().cursorRow, 9);
  EXPECT_EQ(fake::Machine().cursorCol, 9);
}

TEST(Console, InsertAndDeleteLineScrollFromTheCursorRow) {
  fake::Reset();
  ConsoleInit();
  ConsoleWindow(3, 4, 12, 8);
  ConsoleGotoXY(1, 2);
  ConsoleInsertLine();
  ConsoleDeleteLine();
  std::vector<fake::Request> video = fake::RequestsOf(0x10);
  ASSERT_GE(video.size(), 2u);
  const pc::Registers& insert = video[video.size() - 2].in;
  const pc::Registers& remove = video.back().in;
  EXPECT_EQ(insert.ax, 0x0701);
  EXPECT_EQ(remove.ax, 0x0601);
  for (const pc::Registers* r : {&insert, &remove}) {
    EXPECT_EQ(r->cx, 0x0402);
    EXPECT_EQ(r->dx, 0x070B);
  }
}

TEST(Console, TextReachesARedirectedStandardOutput) {
  fake::Reset();
  ConsoleInit();
  ConsoleWrite(" Opening ");
  ConsoleWriteLine("WP-PIF");
  EXPECT_EQ(fake::Machine().stdoutText, " Opening WP-PIF\r\n");

  fake::Reset();
  fake::Machine().stdoutIsFile = false;
  ConsoleInit();
  ConsoleWriteLine("x");
  EXPECT_EQ(fake::Machine().stdoutText, "");
}

TEST(Console, ExtendedKeyReadsAsZeroThenScanCode) {
  fake::Reset();
  ConsoleInit();
  fake::Machine().keys = {0x3B00, 0x1E61};
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_TRUE(ConsoleKeyPressed()) << "the scan code is still waiting";
  EXPECT_EQ(ConsoleReadKey(), 0x3B);
  EXPECT_EQ(ConsoleReadKey(), 'a');
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST(Console, SpeakerAndDelay) {
  fake::Reset();
  SpeakerOn(1000);
  std::vector<uint8_t> ports = fake::Machine().ports;
  ASSERT_EQ(ports.size(), 8u);
  EXPECT_EQ(ports[3], 1193 & 0xFF);
  EXPECT_EQ(ports[5], 1193 >> 8);
  EXPECT_EQ(ports[6], 0x61);
  EXPECT_EQ(ports[7] & 3, 3);
  DelayMs(100);
  pc::Registers delay = fake::RequestsOf(0x15).back().in;
  EXPECT_EQ(delay.ax, 0x8600);
  EXPECT_EQ(delay.cx << 16 | delay.dx, 100000);
}

class HeapTest : public testing::Test {
 protected:
  void SetUp() override { HeapInit(arena_, sizeof arena_); }
  alignas(16) char arena_[2048];
};

TEST_F(HeapTest, FirstFitReusesAndMergesFreedBlocks) {
  size_t all = HeapMaxAvail();
  void* a = HeapAlloc(100);
  void* b = HeapAlloc(100);
  void* c = HeapAlloc(100);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  HeapFree(b);
  EXPECT_EQ(HeapAlloc(60), b) << "the first block that fits";
  HeapFree(b);
  HeapFree(a);
  EXPECT_EQ(HeapAlloc(200), a) << "a and b merged";
  HeapFree(a);
  HeapFree(c);
  HeapFree(nullptr);
  EXPECT_EQ(HeapMaxAvail(), all);
  EXPECT_EQ(HeapAlloc(all), a) << "the whole arena again";
}

TEST_F(HeapTest, BlocksDoNotOverlap) {
  std::vector<char*> blocks;
  for (int i = 0; i < 10; ++i) {
    char* p = static_cast<char*>(HeapAlloc(37));
    std::fill(p, p + 37, static_cast<char>(i));
    blocks.push_back(p);
  }
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 37; ++j) ASSERT_EQ(blocks[i][j], i);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % sizeof(void*), 0u);
  }
}

TEST_F(HeapTest, ExhaustionEndsTheProgram) {
  fake::Reset();
  ConsoleInit();
  EXPECT_EXIT(HeapAlloc(4096), testing::ExitedWithCode(203), "^Out of memory.\r\n$");
  EXPECT_EXIT(
      {
        for (;;) HeapAlloc(100);
      },
      testing::ExitedWithCode(203), "^Out of memory.\r\n$");
}

ExitHandler previousOfFirst = nullptr;
ExitHandler previousOfSecond = nullptr;

void FirstHandler() {
  SetExitHandler(previousOfFirst);
  std::fputs("first;", stderr);
}

void SecondHandler() {
  SetExitHandler(previousOfSecond);
  std::fputs("second;", stderr);
  // A handler that ends the program again carries on the same chain, with its code.
  Halt(7);
}

TEST(ExitChainDeathTest, HandlersRunNewestFirstThenDosGetsTheLowByte) {
  fake::Reset();
  EXPECT_EXIT(
      {
        previousOfFirst = InstallExitHandler(FirstHandler);
        Halt(300);
      },
      testing::ExitedWithCode(44), "^first;$");
  EXPECT_EXIT(
      {
        previousOfFirst = InstallExitHandler(FirstHandler);
        previousOfSecond = InstallExitHandler(SecondHandler);
        Halt(1);
      },
      testing::ExitedWithCode(7), "^second;first;$");
}

TEST(Dos, CommandTailFromThePsp) {
  fake::Reset();
  fake::Machine().tail = " OPEN WP";
  String<128> tail;
  CommandTail(tail);
  EXPECT_EQ(S(tail), " OPEN WP");
}

TEST(Dos, CurrentDirectoryHasDriveColonBackslash) {
  fake::Reset();
  String<79> dir;
  CurrentDirectory(dir);
  EXPECT_EQ(S(dir), "C:\\WORK\\SUB");
  EXPECT_EQ(CurrentDrive(), 'C');
}

TEST(Dos, FilesOpenCreateReadWriteClose) {
  fake::Reset();
  EXPECT_EQ(FileOpen("NONE", OpenMode::kRead), 0);
  FileHandle out = FileCreate("NEW.DVP");
  ASSERT_NE(out, 0);
  EXPECT_EQ(FileWrite(out, "abc", 3), 3);
  EXPECT_TRUE(FileClose(out));
  EXPECT_FALSE(FileClose(out));
  EXPECT_EQ(fake::Machine().files["NEW.DVP"], "abc");
  FileHandle in = FileOpen("NEW.DVP", OpenMode::kRead);
  char buffer[8];
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 3);
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 0);
  EXPECT_EQ(FileWrite(in, "x", 1), -1) << "opened for reading only";
  EXPECT_TRUE(FileClose(in));
}

std::vector<std::string> ReadLines(const std::string& content) {
  fake::Reset();
  fake::Machine().files["T.MNU"] = content;
  TextFile file;
  EXPECT_TRUE(file.Open("T.MNU"));
  std::vector<std::string> lines;
  String<255> line;
  while (!file.AtEnd()) {
    EXPECT_TRUE(file.ReadLine(line));
    lines.push_back(S(line));
  }
  EXPECT_FALSE(file.ReadLine(line));
  file.Close();
  return lines;
}

TEST(TextFile, LineEndsAndTheEndOfText) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ReadLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(ReadLines("a\r\n\r\nb\r\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(ReadLines("a\r\nb\x1A"
                      "c\r\n"),
            (Lines{"a", "b"}))
      << "Ctrl-Z ends the text";
  EXPECT_EQ(ReadLines(""), Lines{});
  // A CR LF split across two buffer fills is one line end.
  std::string first(127, 'x');
  EXPECT_EQ(ReadLines(first + "\r\nnext"), (Lines{first, "next"}));
}

TEST(TextFile, CharactersBeyondTheCapacityAreSkipped) {
  fake::Reset();
  fake::Machine().files["T"] = std::string(300, 'a') + "\r\nb\r\n";
  TextFile file;
  ASSERT_TRUE(file.Open("T"));
  String<10> line;
  EXPECT_TRUE(file.ReadLine(line));
  EXPECT_EQ(S(line), std::string(10, 'a'));
  EXPECT_TRUE(file.ReadLine(line));
  EXPECT_EQ(S(line), "b");
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  EXPECT_FALSE(file.Open("MISSING"));
}

}  // namespace
}  // namespace pc
