// The runtime above the door: heap, exit chain and DOS services, on the fake PC (the console
// has its own tests on the simulated PC).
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
  EXPECT_EXIT(HeapAlloc(4096), testing::ExitedWithCode(1), "^Out of memory.\r\n$");
  EXPECT_EXIT(
      {
        for (;;) HeapAlloc(100);
      },
      testing::ExitedWithCode(1), "^Out of memory.\r\n$");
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
