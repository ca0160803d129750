// The field editor on the simulated PC: the key table (text and FieldCode after a key
// sequence), insert mode, the negative width, pictures, upper-casing, the cues, the INSERT
// indicator and the abort question.
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keyboard.h"
#include "toolkit_fixture.h"

namespace korvel {
namespace {

constexpr int16_t kRow = 3, kCol = 10;

// The two results EditField leaves behind, gathered so that one call can be checked for both.
struct Edited {
  std::string text;
  int16_t fieldCode;
};

// Edits `text` in a field at (3, 10) of the whole screen with the keys of `script`.
Edited Edit(const std::string& text, int16_t width, const std::string& script,
            int16_t fieldCode = 2, const std::string& picture = "", bool upcase = false) {
  fixture::StartToolkit(fixture::Options().Keys(script).WithoutDesqview());
  pc::String<90> field(fixture::View(text));
  // FieldCode is a global that serves as entry code and is overwritten with the exit code, so it
  // has to be set before each call.
  FieldCode = fieldCode;
  EditField(kRow, kCol, width, field, fixture::View(picture), upcase);
  return {std::string(field.data(), field.Length()), FieldCode};
}

struct KeyCase {
  const char* keys;
  const char* text;
  int16_t width;
  const char* result;
  int16_t fieldCode;  // entry code 2
};

TEST(EditField, TheKeyTable) {
  // Typing overwrites unless insert is on; with Ins, a z in the full five-cell "abcde" gives
  // "zabcd", the last character falling out. Ctrl-Q pairs work by bits: d is 64h, its low five
  // bits are 4, the same as Ctrl-D or D. With entry code 2 a result of 1 may be one less (Up) or
  // field 1 itself (Ctrl-Home); the EntryCodes test tells these apart.
  const KeyCase cases[] = {
      // Editing keys; the typed x shows where the cursor stood.
      {"Right x Enter", "hello", 10, "hxllo", 3},
      {"Ctrl-D Ctrl-D Ctrl-S x Enter", "hello", 10, "hxllo", 3},
      {"End x Enter", "abc", 10, "abcx", 3},
      {"Ctrl-F Left x Enter", "abc", 10, "abx", 3},
      {"End Ctrl-A x Enter", "abc", 10, "xbc", 3},
      {"End Home x Enter", "abc", 10, "xbc", 3},
      {"End Right Right x Enter", "abc", 10, "abcx", 3},
      {"Del Enter", "abc", 10, "bc", 3},
      {"Ctrl-G Enter", "abc", 10, "bc", 3},
      {"End Del Enter", "abc", 10, "abc", 3},
      {"End Backspace Enter", "abc", 10, "ab", 3},
      {"Backspace Enter", "abc", 10, "abc", 3},
      {"Right Right Ctrl-T Enter", "abcdef", 10, "ab", 3},
      {"Ctrl-Y z Enter", "abc", 10, "z", 3},
      {"x y Ctrl-U Enter", "abc", 10, "abc", 3},
      {"x Alt-U Enter", "abc", 10, "abc", 3},
      {"Ins z Enter", "abc", 10, "zabc", 3},
      {"Ctrl-V z Ctrl-V y Enter", "abc", 10, "zybc", 3},
      {"Ins z Enter", "abcde", 5, "zabcd", 3},
      // WordStar's ^Q pairs, by the low five bits of the second key.
      {"Ctrl-Q d x Enter", "abc", 10, "abcx", 3},
      {"End Ctrl-Q S x Enter", "abc", 10, "xbc", 3},
      {"Right Ctrl-Q Ctrl-Y Enter", "abc", 10, "a", 3},
      {"Ctrl-Q Z x Enter", "abc", 10, "xbc", 3},
      {"Ctrl-Q R", "abc", 10, "abc", 1},
      {"Ctrl-Q e", "abc", 10, "abc", 1},
      {"Ctrl-Q C", "abc", 10, "abc", 0},
      {"Ctrl-Q x", "abc", 10, "abc", 0},
      // Keys that end the editing.
      {"Enter", "abc", 10, "abc", 3},
      {"Ctrl-X", "abc", 10, "abc", 3},
      {"Down", "abc", 10, "abc", 3},
      {"Up", "abc", 10, "abc", 1},
      {"Ctrl-E", "abc", 10, "abc", 1},
      {"Ctrl-Home", "abc", 10, "abc", 1},
      {"Ctrl-End", "abc", 10, "abc", 0},
      {"Tab", "abc", 10, "abc", 998},
      {"Esc", "abc", 10, "abc", 999},
      {"F1", "abc", 10, "abc", 901},
      {"F10", "abc", 10, "abc", 910},
      {"PgUp", "abc", 10, "abc", 991},
      {"PgDn", "abc", 10, "abc", 992},
      {"Ctrl-PgUp", "abc", 10, "abc", 993},
      {"Ctrl-PgDn", "abc", 10, "abc", 994},
      {"Ctrl-Left", "abc", 10, "abc", 900},
      // The negative width empties the field on a printable first key only.
      {"x Enter", "hello", -10, "x", 3},
      {"Right x Enter", "hello", -10, "hxllo", 3},
      {"Enter", "abcdefghij", 5, "abcde", 3},
  };
  for (const KeyCase& c : cases) {
    Edited e = Edit(c.text, c.width, c.keys);
    EXPECT_EQ(e.text, c.result) << c.keys << " on \"" << c.text << "\"";
    EXPECT_EQ(e.fieldCode, c.fieldCode) << c.keys << " on \"" << c.text << "\"";
  }
}

// Enter adds one to the code the field starts with: 999 is first turned into 1 and gives 2, while
// 900 gives 901. Ctrl-Home at field 1 and Ctrl-End at code 0 have nowhere to go, so editing goes
// on and the Enter after them decides the code.
TEST(EditField, EntryCodes) {
  EXPECT_EQ(Edit("a", 5, "Enter", 999).fieldCode, 2) << "a code above 900 starts as field 1";
  EXPECT_EQ(Edit("a", 5, "Enter", 900).fieldCode, 901) << "900 itself stays";
  EXPECT_EQ(Edit("a", 5, "Ctrl-Home Enter", 1).fieldCode, 2) << "already field 1: no end";
  EXPECT_EQ(Edit("a", 5, "Up", 1).fieldCode, 0);
  EXPECT_EQ(Edit("a", 5, "Ctrl-End Enter", 0).fieldCode, 1);
}

TEST(EditField, PictureUpperCaseAndRefusedKeys) {
  // The picture "0_9" is a range, so the underscore itself is refused just like the a. Two refused
  // keys mean cue 7 twice, and only 5 and 9 reach the field.
  Edited digits = Edit("", 10, "a 5 _ 9 Enter", 2, "0_9");
  EXPECT_EQ(digits.text, "59");
  std::vector<std::pair<int, int>> twice = fixture::Cue(7);
  for (auto tone : fixture::Cue(7)) twice.push_back(tone);
  fixture::ExpectTones(twice);

  EXPECT_EQ(Edit("", 10, "a b Enter", 2, "", true).text, "AB");
  EXPECT_EQ(Edit("", 10, "Ctrl-B Enter").text, "") << "a control code without a meaning";
  fixture::ExpectTones(fixture::Cue(7));
}

TEST(EditField, AFieldTypedFullHandsOver) {
  // No Enter in the script: the d fills the fourth and last cell, and that alone ends the editing
  // with the next field's code and cue 1.
  Edited e = Edit("abc", 4, "End d");
  EXPECT_EQ(e.text, "abcd");
  EXPECT_EQ(e.fieldCode, 3);
  fixture::ExpectTones(fixture::Cue(1));

  e = Edit("ab", 4, "End x y");
  EXPECT_EQ(e.text, "abxy") << "the last cell still takes a key";
  EXPECT_EQ(e.fieldCode, 3);

  // In a field that is already full the x is refused with cue 7, yet the field still hands over
  // with cue 1. The tones are compared in that order.
  e = Edit("abcd", 4, "End x");
  EXPECT_EQ(e.text, "abcd");
  EXPECT_EQ(e.fieldCode, 3);
  std::vector<std::pair<int, int>> both = fixture::Cue(7);
  for (auto tone : fixture::Cue(1)) both.push_back(tone);
  fixture::ExpectTones(both);
}

TEST(EditField, TheFieldOnTheScreenBeforeAndAfter) {
  fixture::StartToolkit(fixture::Options().Keys("Right Right x Enter").WithoutDesqview());
  SetColorSet(0, {0, 0x0F0F, 0x7070, 0, 0, 0});
  pc::String<90> text("abcdef");
  FieldCode = 1;
  EditField(kRow, kCol, 8, text, "", false);
  // Nine characters are read for a field of eight, so the last blank lies just outside it. The
  // field's own cells end up in 0Fh, the low byte of the second colour given above.
  EXPECT_EQ(fixture::Text(kRow, kCol, 9), "abxdef   ");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fixture::Attr(kRow, kCol + i), 0x0F) << i;
  EXPECT_EQ(fixture::Attr(kRow, kCol + 8), 0x07) << "nothing past the field";
  // Bit 5 of the cursor's start line (20h in the high byte) switches the cursor off on a PC text
  // screen.
  EXPECT_EQ(fixture::CursorShape(), 0x2000) << "the cursor is hidden again";
}

// What the screen showed each time the editor asked for a key.
std::vector<std::string> indicatorAtKey;
std::vector<uint8_t> fieldAttrAtKey;

// Runs whenever the editor wants a key and takes its samples before fetching one, so each entry
// shows the screen as the previous key left it.
void WatchingKeySource() {
  indicatorAtKey.push_back(fixture::Text(0, 73, 6));
  fieldAttrAtKey.push_back(fixture::Attr(kRow, kCol));
  BiosKeySource();
}

TEST(EditField, TheInsertIndicatorComesAndGoes) {
  fixture::StartToolkit(fixture::Options().Keys("Ins a Tab").WithoutDesqview());
  SetRegion(0, 0, 25, 80);
  SetAttr(0x1E1E);
  // The digits start at column 70, so the six cells sampled from column 73 hold "345678" until the
  // indicator covers them.
  WriteAt(0, 70, "0123456789");
  // The first 160 bytes of the image are row 0, characters and attributes alike, so the comparison
  // at the end also catches a colour that was not put back.
  std::string before = fixture::Screen(fixture::Segment()).substr(0, 160);
  indicatorAtKey.clear();
  fieldAttrAtKey.clear();
  KeySource = WatchingKeySource;
  pc::String<90> text("xyz");
  FieldCode = 1;
  EditField(kRow, kCol, 10, text, "", false);
  // KeySource is a global that outlives this test, so it has to be put back or later tests would
  // go on filling these vectors.
  KeySource = BiosKeySource;
  // Three keys are read, hence three samples: before Ins the digits are intact, and before a and
  // before Tab the indicator is up.
  std::vector<std::string> expected = {"345678", "INSERT", "INSERT"};
  EXPECT_EQ(indicatorAtKey, expected);
  EXPECT_EQ(fieldAttrAtKey[2], 0x70) << "the field keeps the editing colour";
  EXPECT_EQ(text.View(), "axyz");
  EXPECT_EQ(FieldCode, 998);
  EXPECT_EQ(fixture::Screen(fixture::Segment()).substr(0, 160), before)
      << "Tab with insert on takes the indicator away";
}

TEST(AbortPrompt, AnsweredNoTheEditingGoesOn) {
  // The character 1 is 31h, whose low five bits are 11h, the code of Ctrl-Q, so it brings up the
  // abort question. The first Enter answers no and does not end the field; x then overwrites the
  // second character, where Right had left the cursor.
  fixture::StartToolkit(fixture::Options().Keys("Right Ctrl-Q 1 Enter x Enter").WithoutDesqview());
  std::string bottom = fixture::Screen(fixture::Segment()).substr(24 * 160);
  pc::String<90> text("abc");
  FieldCode = 1;
  EditField(kRow, kCol, 10, text, "", false);
  EXPECT_EQ(text.View(), "axc") << "the answer was used up and the cursor stayed";
  EXPECT_EQ(fixture::Screen(fixture::Segment()).substr(24 * 160), bottom);
  fixture::ExpectTones(fixture::Cue(3));
}

// The exit status keeps only the low eight bits of the code: 300 - 256 = 44. The machine is
// started inside the statement because gtest runs it in a child process, whose end does not stop
// the other tests.
TEST(AbortPromptDeathTest, AnsweredYesTheProgramEndsWith300) {
  EXPECT_EXIT(
      {
        fixture::StartToolkit(fixture::Options().Keys("Ctrl-Q q y").WithoutDesqview());
        pc::String<90> text("abc");
        FieldCode = 1;
        EditField(kRow, kCol, 10, text, "", false);
      },
      testing::ExitedWithCode(44), "");
}

// An underscore between two characters spans the range from one to the other; at either end of the
// picture it stands for itself, and a doubled one between two characters yields a single literal
// underscore.
TEST(ExpandPicture, Ranges) {
  const struct {
    const char* picture;
    const char* allowed;
  } cases[] = {
      {"a_e", "abcde"}, {"0_9", "0123456789"}, {"a__b", "a_b"}, {"ab_c", "abc"},
      {"_ab", "_ab"},   {"ab_", "ab_"},        {"x", "x"},      {"", ""},
  };
  for (const auto& c : cases) {
    pc::String<90> allowed = ExpandPicture(c.picture);
    EXPECT_EQ(std::string(allowed.data(), allowed.Length()), c.allowed) << c.picture;
  }
  // The range from 01h to FFh would give 255 characters, so the result is cut to what the string
  // can hold.
  EXPECT_EQ(ExpandPicture("\x01_\xFF").Length(), 90) << "at most 90 characters";
}

}  // namespace
}  // namespace korvel
