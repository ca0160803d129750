// The runtime above the door: heap, exit chain and DOS services, on the simulated PC (the
// console has its own tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/console.h"
#include "pc/door.h"
#include "pc/dos.h"
#include "pc/dos_layout.h"
#include "pc/exitchain.h"
#include "pc/heap.h"
#include "pc/sim_door/host.h"
#include "picklist/item_list.h"
#include "screen/windows.h"

namespace pc {
namespace {

std::string S(TextView v) {
  return std::string(v.data(), v.Length());
}

class HeapTest : public testing::Test {
 protected:
  // The heap is one global state, so each test begins by pointing it at this object's own arena,
  // which drops whatever an earlier test left allocated.
  void SetUp() override { HeapInit(arena_, sizeof arena_); }
  alignas(16) char arena_[2048];
};

TEST_F(HeapTest, FirstFitReusesAndMergesFreedBlocks) {
  // Taken while the arena is untouched; the check at the end reaches this value again only if
  // every freed block merged back into one.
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
  // Neither freed block holds 200 bytes alone, so getting address a back proves that the two were
  // joined.
  EXPECT_EQ(HeapAlloc(200), a) << "a and b merged";
  HeapFree(a);
  HeapFree(c);
  HeapFree(nullptr);
  EXPECT_EQ(HeapMaxAvail(), all);
  EXPECT_EQ(HeapAlloc(all), a) << "the whole arena again";
}

TEST_F(HeapTest, AFreedBlockBeforeTheLastOneIsStillFoundFirst) {
  void* block[6];
  for (void*& p : block) p = HeapAlloc(100);
  HeapFree(block[4]);
  HeapFree(block[1]);
  EXPECT_EQ(HeapAlloc(100), block[1]) << "the lower of the two freed blocks";
  EXPECT_EQ(HeapAlloc(100), block[4]);
  void* after = HeapAlloc(100);
  EXPECT_GT(after, block[5]) << "past the last block";
  HeapFree(block[2]);
  HeapFree(block[0]);
  // Block 1 goes last, with free neighbours on both sides, so this one call has to merge in both
  // directions.
  HeapFree(block[1]);
  EXPECT_EQ(HeapAlloc(250), block[0]) << "three freed neighbours merged";
  // With eight-byte headers and sizes rounded up to eight, the three blocks span 3 * 112 = 336
  // bytes. The 250 take 264 of them, and the 72 left hold 60 bytes behind a header.
  EXPECT_LT(HeapAlloc(60), block[3]) << "the rest of the three";
}

TEST_F(HeapTest, BlocksDoNotOverlap) {
  std::vector<char*> blocks;
  for (int i = 0; i < 10; ++i) {
    // 37 is no multiple of eight, so the heap must round the size up for the next block to stay
    // aligned. The contents are checked only after all ten blocks are filled, so that a later
    // block running over an earlier one would show.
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
  fixture::Start();
  // Start has just given the program another arena, so the small one must be set again, after it.
  HeapInit(arena_, sizeof arena_);
  ConsoleInit();
  // The statement runs in a child process, so this heap is still whole for the next check. There
  // 4096 bytes exceed the arena at once; the loop below fills it block by block instead.
  EXPECT_EXIT(HeapAlloc(4096), testing::ExitedWithCode(1), "^Out of memory.\r\n$");
  EXPECT_EXIT(
      {
        for (;;) HeapAlloc(100);
      },
      testing::ExitedWithCode(1), "^Out of memory.\r\n$");
}

// A growable arena: the heap asks for more only when no free block fits, a step at a time, and
// ends the program when the memory cannot be had.
alignas(16) char growable[16 * 1024];
std::vector<uintptr_t> grownTo;
size_t growLimit = 0;
// The heap calls this with the new end it wants. The request is recorded before it is decided, so
// refused ones count in grownTo as well.
bool GrowInto(void* end) {
  uintptr_t offset = static_cast<char*>(end) - growable;
  grownTo.push_back(offset);
  return offset <= growLimit;
}

TEST(HeapGrowth, GrowsOnlyWhenNothingFitsAndStopsAtTheLimit) {
  fixture::Start();  // before the heap: a fresh machine comes with a fresh heap arena
  grownTo.clear();
  // The limit lies below the 16 KiB of the array, so that the refusal at the end comes from
  // GrowInto and not from the heap's own maximum.
  growLimit = 10 * 1024;
  HeapInit(growable, 0, sizeof growable, GrowInto);
  EXPECT_TRUE(grownTo.empty()) << "no memory asked for before the first allocation";
  char* a = static_cast<char*>(HeapAlloc(100));
  ASSERT_EQ(grownTo.size(), 1u);
  EXPECT_GE(grownTo[0], 4096u) << "a step of at least a pop-up window's 4 KiB";
  EXPECT_EQ(a, growable + 8) << "the first block, behind its eight-byte header";
  HeapAlloc(3000);
  EXPECT_EQ(grownTo.size(), 1u) << "the step still holds it";
  // The first two blocks take 112 + 3008 = 3120 bytes; 5008 more end at 8128, past a 4 KiB first
  // step but within the 10 KiB limit.
  char* big = static_cast<char*>(HeapAlloc(5000));
  EXPECT_EQ(grownTo.size(), 2u);
  std::fill(big, big + 5000, 'x');
  EXPECT_LE(big + 5000, growable + grownTo.back()) << "the block lies inside the grown arena";
  ConsoleInit();
  // This block would end at 8128 + 6008 = 14136, inside the array but over the limit of 10240.
  EXPECT_EXIT(HeapAlloc(6000), testing::ExitedWithCode(1), "^Out of memory.\r\n$");
}

// The structures kept on the heap take as many bytes here as in KORVEL.COM, and the heap holds
// as many: so a run that fills it ends alike on both builds.
static_assert(sizeof(korvel::ListNode) == kDosListNodeBytes, "a list node as on DOS");
static_assert(sizeof(korvel::SavedWindow) == kDosSavedWindowBytes, "a saved window as on DOS");

TEST(HeapOfTheLinuxBuild, HoldsExactlyWhatKorvelComHolds) {
  fixture::Start();
  host::StartHeap();
  EXPECT_EQ(HeapMaxAvail(), 0u) << "it starts empty and grows, as on DOS";
  // With the eight-byte header this comes to one byte more than the heap has, while the request
  // for kDosHeapBytes - 8 fills it exactly.
  EXPECT_FALSE(HeapCanAlloc(kDosHeapBytes - 7)) << "one grain more than the heap's bytes";
  void* all = HeapTryAlloc(kDosHeapBytes - 8);
  EXPECT_NE(all, nullptr) << "the whole heap, behind one block header";
  // Even an empty block needs a header, and no room is left for one. HeapTryAlloc answers null
  // where HeapAlloc would end the program.
  EXPECT_EQ(HeapTryAlloc(0), nullptr);
  HeapFree(all);
}

ExitHandler previousOfFirst = nullptr;
ExitHandler previousOfSecond = nullptr;

void FirstHandler() {
  SetExitHandler(previousOfFirst);
  std::fputs("first;", stderr);
}

void SecondHandler() {
  // The handler unlinks itself first; otherwise the Halt below would enter it again without end.
  SetExitHandler(previousOfSecond);
  std::fputs("second;", stderr);
  // A handler that ends the program again carries on the same chain, with its code.
  Halt(7);
}

// DOS takes an exit code of one byte: 300 is 12Ch, and its low byte 2Ch is 44. In the second case
// the 7 from SecondHandler replaces the 1 that started the chain.
TEST(ExitChainDeathTest, HandlersRunNewestFirstThenDosGetsTheLowByte) {
  fixture::Start();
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

TEST(DoorDeathTest, AnAccessPastWhatWasLentStopsTheRun) {
  fixture::Start();
  char lent[4] = {'a', 'b', 'c', 'd'};
  FarAddress at = AddressOf(lent, sizeof lent);
  // Offset 3 is the last of the four lent bytes; offset 4 is the first one refused, for reads and
  // writes alike.
  EXPECT_EQ(PeekByte({at.segment, 3}), 'd');
  EXPECT_EXIT(PeekByte({at.segment, 4}), testing::ExitedWithCode(125),
              "reaches past the 4 bytes the program lent there");
  EXPECT_EXIT(PokeByte({at.segment, 0xFFFF}, 0), testing::ExitedWithCode(125), "past the 4 bytes");
  // A request that reads past the object stops the run as well: a name without its zero byte.
  char name[3] = {'A', 'B', 'C'};
  at = AddressOf(name, sizeof name);
  Registers regs;
  // Function 3Dh opens the file whose name is at DS:DX, and looks for the zero byte that ends the
  // name.
  regs.ax = 0x3D00;
  regs.ds = at.segment;
  regs.dx = at.offset;
  EXPECT_EXIT(Interrupt(0x21, regs), testing::ExitedWithCode(125), "past the 3 bytes");
}

TEST(Dos, CommandTailFromThePsp) {
  fixture::Start(fixture::Options().Tail(" OPEN WP"));
  String<128> tail;
  CommandTail(tail);
  EXPECT_EQ(S(tail), " OPEN WP");
}

TEST(Dos, CurrentDirectoryHasDriveColonBackslash) {
  fixture::Start();
  String<79> dir;
  CurrentDirectory(dir);
  EXPECT_EQ(S(dir), "C:\\");
  EXPECT_EQ(CurrentDrive(), 'C');

  // DOS answers without the drive and the leading backslash.
  fixture::Answer([](uint8_t number, Registers& r, sim::Stack&) {
    // Only the current directory request (AH=47h) is answered here; with false, every other one
    // goes on to the machine.
    if (number != 0x21 || r.ah() != 0x47) return false;
    const char path[] = "WORK\\SUB";
    // The array's size counts the closing zero, so nine bytes are written and the path arrives
    // terminated.
    for (uint16_t i = 0; i < sizeof path; ++i) {
      PokeByte({r.ds, static_cast<uint16_t>(r.si + i)}, static_cast<uint8_t>(path[i]));
    }
    // A clear carry flag is how DOS reports success.
    r.flags = 0;
    return true;
  });
  CurrentDirectory(dir);
  EXPECT_EQ(S(dir), "C:\\WORK\\SUB");
}

TEST(Dos, FilesOpenCreateReadWriteClose) {
  fixture::Start();
  EXPECT_EQ(FileOpen("NONE", OpenMode::kRead), 0);
  FileHandle out = FileCreate("NEW.DVP");
  ASSERT_NE(out, 0);
  EXPECT_EQ(FileWrite(out, "abc", 3), 3);
  EXPECT_TRUE(FileClose(out));
  // The handle is no longer open, so a second close must report failure.
  EXPECT_FALSE(FileClose(out));
  EXPECT_EQ(fixture::FileText("NEW.DVP"), "abc");
  FileHandle in = FileOpen("NEW.DVP", OpenMode::kRead);
  char buffer[8];
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 3);
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 0);
  EXPECT_EQ(FileWrite(in, "x", 1), -1) << "opened for reading only";
  EXPECT_TRUE(FileClose(in));
}

std::vector<std::string> ReadLines(const std::string& content) {
  fixture::Start();
  fixture::PutFile("T.MNU", content);
  TextFile file;
  EXPECT_TRUE(file.Open("T.MNU"));
  std::vector<std::string> lines;
  String<255> line;
  while (!file.AtEnd()) {
    EXPECT_TRUE(file.ReadLine(line));
    lines.push_back(S(line));
  }
  // Once AtEnd is true, a further ReadLine must answer false rather than give an empty line.
  EXPECT_FALSE(file.ReadLine(line));
  file.Close();
  return lines;
}

TEST(TextFile, LineEndsAndTheEndOfText) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ReadLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  // The last CR LF ends line b and does not begin a fourth, empty line.
  EXPECT_EQ(ReadLines("a\r\n\r\nb\r\n"), (Lines{"a", "", "b"}));
  // The literal is split because c is a hex digit and would otherwise be read as part of the \x
  // escape.
  EXPECT_EQ(ReadLines("a\r\nb\x1A"
                      "c\r\n"),
            (Lines{"a", "b"}))
      << "Ctrl-Z ends the text";
  EXPECT_EQ(ReadLines(""), Lines{});
  // A CR LF split across two buffer fills is one line end.
  std::string first(127, 'x');
  // The 127 letters and the CR make 128 bytes, which leaves the LF as the first byte of the next
  // fill.
  EXPECT_EQ(ReadLines(first + "\r\nnext"), (Lines{first, "next"}));
}

TEST(TextFile, CharactersBeyondTheCapacityAreSkipped) {
  fixture::Start();
  fixture::PutFile("T", std::string(300, 'a') + "\r\nb\r\n");
  TextFile file;
  ASSERT_TRUE(file.Open("T"));
  String<10> line;
  EXPECT_TRUE(file.ReadLine(line));
  EXPECT_EQ(S(line), std::string(10, 'a'));
  // The first call must have consumed the 290 letters that did not fit, or this one would return
  // more of them.
  EXPECT_TRUE(file.ReadLine(line));
  EXPECT_EQ(S(line), "b");
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  EXPECT_FALSE(file.Open("MISSING"));
}

}  // namespace
}  // namespace pc
