// The menu command: one menu line into its label and pick-list item.
#include "app/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "cmdline/cmdline.h"
#include "machine_fixture.h"

namespace korvel {
namespace {

using fixture::S;

// The line taken apart once must give what NextWord gives: the label (cut to 40), the item
// (the label cut or padded to 22, then the rest) and the rest left in the line.
TEST(MenuItem, AsNextWordTakesTheLineApart) {
  const char* lines[] = {
      "Editor, EDIT, C:\\WORK",
      "\"Word Processor\" WP D:\\DOCS /X",
      "  \t Writer WP",
      "\"unclosed label, EDIT",
      "ab\"c, d\" EDIT",
      "\"\" EDIT",
      "",
      ",;=\t",
      "Label=EDIT;C:\\;\"a, b\"",
      "AVeryLongLabelThatGoesOnAndOnPastFortyCharactersForSure EDIT",
      "TwentyTwoCharactersXYZ EDIT",
  };
  for (const char* text : lines) {
    pc::String<255> line(text), reference(text), item;
    char* rest = line.data();
    uint8_t length = line.Length();
    pc::String<40> label(MenuItem(rest, length, item));

    pc::String<40> expectedLabel(NextWord(reference));
    pc::String<255> expectedItem(PadRight(expectedLabel, 22, ' '));
    expectedItem.Append(reference);
    EXPECT_EQ(S(label), S(expectedLabel)) << text;
    EXPECT_EQ(S(item), S(expectedItem)) << text;
    EXPECT_EQ(S(pc::TextView(rest, length)), S(reference)) << text;
  }
}

}  // namespace
}  // namespace korvel
