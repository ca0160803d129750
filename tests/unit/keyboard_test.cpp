// Keyboard input through the replaceable key source.
#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace korvel {
namespace {

TEST(ReadKeyCode, BiosKeysAndAReplacedSource) {
  fixture::Start(fixture::Options().Keys("F1 a"));
  KeySource = BiosKeySource;
  // An extended key such as F1 has no character: the code is 0 and only LastScan tells which key
  // it was.
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(LastScan, kbF1);
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(LastScan, 0x1E);

  // A source reports its key through these two globals; ReadKeyCode then returns the character.
  KeySource = [] {
    LastChar = 27;
    LastScan = kbEscScan;
  };
  EXPECT_EQ(ReadKeyCode(), 27);
  EXPECT_EQ(LastScan, 1);
  KeySource = BiosKeySource;
}

}  // namespace
}  // namespace korvel
