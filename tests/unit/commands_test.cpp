// The spine: command matching, the usage table, the error report and the mailbox conditions.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <string>

#include "cmdline/cmdline.h"
#include "machine_fixture.h"
#include "pc/console.h"

namespace korvel {
namespace {

using fixture::S;

// The typed word has to be the start of an entry's name, and the first such entry in the table
// wins: "t" and "top" give TOP, "tops" gives TOPSYS. A word longer than the name fails, but it is
// first cut to eight characters, which is how FOREONLYX still matches. No match, no word or an
// empty quoted word gives the entry "?".
TEST(MatchCommand, PrefixOfTheFirstEntryInTableOrder) {
  struct Case {
    const char* tail;
    const char* entry;
  } cases[] = {
      {" s", "START"},       {" S", "START"},      {" start", "START"},
      {" sh", "SHOW"},       {" su", "SUSPEND"},   {" topsys", "TOPSYS"},
      {" tops", "TOPSYS"},   {" top", "TOP"},      {" t", "TOP"},
      {" OPENX", "?"},       {" STARTS", "?"},     {" FOREONLYX", "FOREONLY"},
      {" fo", "FOREONLY"},   {" f", "FRAME"},      {" g", "GOBACK"},
      {" go", "GOBACK"},     {" gof", "GOFORE"},   {" o", "OPEN"},
      {" m", "MENU"},        {" b", "BEEP"},       {" h", "HIDE"},
      {" j", "JUSTIFY"},     {" n", "NAME"},       {" r", "RESIZE"},
      {" w", "WAIT"},        {" x", "?"},          {"", "?"},
      {" ?", "?"},           {" /Q beep", "BEEP"}, {" \"\" beep", "?"},
      {" beep,440", "BEEP"}, {" SHOWX", "?"},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    uint8_t index = MatchCommand();
    // A bad index must stop the test here, before it is used to read the table.
    ASSERT_LT(index, kCommandCount);
    EXPECT_STREQ(CommandTable[index].name, c.entry) << "tail: \"" << c.tail << "\"";
  }
}

TEST(MatchCommand, CommandWordIsUpperCasedAndCutToEight) {
  SetCommandTail(" foreonlyxyz on");
  MatchCommand();
  EXPECT_EQ(S(CommandWord), "FOREONLY");
  SetCommandTail("");
  MatchCommand();
  EXPECT_EQ(S(CommandWord), "?");
}

std::string UsageLine(int i) {
  return std::string(UsageTable[i].data(), UsageTable[i].Length());
}

TEST(UsageTable, LinesAndColumns) {
  // Lengths of the 23 lines; the first holds the program's name.
  const int lengths[kUsageLines] = {61, 66, 61, 51, 28, 51, 18, 18, 21, 52, 61, 28,
                                    60, 44, 61, 55, 55, 56, 57, 61, 62, 66, 65};
  for (int i = 0; i < kUsageLines; ++i) {
    std::string line = UsageLine(i);
    EXPECT_EQ(line.size(), static_cast<size_t>(lengths[i])) << "line " << i + 1 << ": " << line;
    // The first two lines are the heading and its rule and do not follow the columns.
    if (i >= 2) {
      // The command column is 13 characters; arguments start at the 14th.
      EXPECT_EQ(line[12], ' ') << "line " << i + 1;
      EXPECT_NE(line[13], ' ') << "line " << i + 1;
    }
  }
  // The parenthesised remarks start at the 38th character.
  for (int i : {10, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
    // These numbers count lines from 1, hence i - 1; the loop above counts from 0.
    EXPECT_EQ(UsageTable[i - 1][37], '(') << "line " << i;
    EXPECT_EQ(UsageTable[i - 1][36], ' ') << "line " << i;
  }
  EXPECT_EQ(UsageLine(0).substr(0, 14), "Usage: KORVEL ");
  EXPECT_EQ(UsageLine(1), std::string(11, '\xC4') + "  " + std::string(52, '\xC4') + "-");
  for (int i : {8, 9, 10}) {
    EXPECT_EQ(UsageLine(i).substr(13, 8), "ON \xB3 OFF") << "line " << i + 1;
  }
}

// DESQview's answer to a mailbox look-up when only `existing` exists.
bool AnswerMailbox(uint8_t number, pc::Registers& r, const std::string& existing) {
  if (number != 0x15 || r.ax != 0x110E) return false;
  bool found = fixture::Lent({r.es, r.di}, r.cx) == existing;
  // BX says whether the name was found, and DS:SI carries the handle, which is zero without a
  // mailbox.
  r.bx = found ? 1 : 0;
  r.ds = found ? 0x6000 : 0;
  r.si = found ? 0x0020 : 0;
  return true;
}

class SpineDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture::Start();
    pc::ConsoleInit();
  }
};

TEST_F(SpineDeathTest, UsageScreenWaitsForAKeyAndEndsWithOne) {
  // The key must be queued before the call, or nothing would end the wait. EXPECT_EXIT runs
  // ShowUsage in a child process and compares what that process writes to stderr.
  fixture::PushKey(0x1C0D);
  std::string expected;
  for (int i = 0; i < kUsageLines; ++i) expected += " " + UsageLine(i) + "\r\n";
  // Everything the screen showed also reaches a redirected standard output.
  EXPECT_EXIT(ShowUsage(), testing::ExitedWithCode(1), testing::Eq(expected));
}

TEST_F(SpineDeathTest, ReportErrorUnderQuietGoesToTheConsole) {
  QuietMode = true;
  EXPECT_EXIT(ReportError(" MailBox name: X exists. "), testing::ExitedWithCode(1),
              "^  MailBox name: X exists. \r\n$");
  // One blank goes before the text and does not count towards the 80 characters kept, so 100
  // letters come out as a line of 81.
  std::string tooLong(100, 'e');
  EXPECT_EXIT(ReportError(pc::TextView(tooLong.data(), 100)), testing::ExitedWithCode(1),
              "^ " + std::string(80, 'e') + "\r\n$");
}

TEST_F(SpineDeathTest, ReportErrorOtherwiseShowsAnErrorWindow) {
  QuietMode = false;
  fixture::Answer([](uint8_t number, pc::Registers& r, sim::Stack& stack) {
    if (number != 0x15) return false;
    if (r.ax == 0x101F) {
      std::string text = fixture::Lent({r.es, r.di}, r.bx & 0xFF);
      // The child process cannot hand variables back to the test, so the window's text and DX go
      // to stderr, where EXPECT_EXIT matches them.
      std::fprintf(stderr, "[%s] dx=%04x", text.c_str(), r.dx);
    } else if (r.ax == 0x1201) {
      // The handle is returned on the stack, high word first, so that the low word is popped
      // first. The 3333 pushed here is the half that must turn up in DX of the window request.
      stack.Push(0x3333);
      stack.Push(0x0000);
    }
    return true;
  });
  EXPECT_EXIT(ReportError("Mail box name X already exists."), testing::ExitedWithCode(1),
              "^\\[ Mail box name X already exists. \\] dx=3333$");
}

TEST_F(SpineDeathTest, NotIfIsTestedBeforeOnlyIf) {
  QuietMode = true;
  // Only A exists, so both conditions fail, and the message about A shows which was looked at
  // first. The names are upper-cased before the look-up, or a would not equal A.
  SetCommandTail(" x /NOTIF=a /ONLYIF=b");
  fixture::Answer(
      [](uint8_t number, pc::Registers& r, sim::Stack&) { return AnswerMailbox(number, r, "A"); });
  EXPECT_EXIT(CheckMailboxConditions(), testing::ExitedWithCode(1),
              "^  MailBox name: A exists. \r\n$");
  SetCommandTail(" x /NOTIF=c /onlyif=mail");
  EXPECT_EXIT(CheckMailboxConditions(), testing::ExitedWithCode(1),
              "^  MailBox name: MAIL does not exist. \r\n$");
}

TEST(MailboxConditions, PassWhenTheyHold) {
  fixture::Start();
  SetCommandTail(" x /NOTIF=gone /onlyif=mail");
  std::vector<std::string> looked;
  fixture::Answer([&looked](uint8_t number, pc::Registers& r, sim::Stack&) {
    // An int 15h request is recorded before its function is looked at, so the comparison below
    // also shows that the conditions make no other int 15h call.
    if (number == 0x15) looked.push_back(fixture::Lent({r.es, r.di}, r.cx));
    return AnswerMailbox(number, r, "MAIL");
  });
  CheckMailboxConditions();
  EXPECT_EQ(looked, (std::vector<std::string>{"GONE", "MAIL"}));

  looked.clear();
  SetCommandTail(" x");
  CheckMailboxConditions();
  EXPECT_TRUE(looked.empty()) << "no switch, no look-up";
}

}  // namespace
}  // namespace korvel
