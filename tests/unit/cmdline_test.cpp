// The command line unit: switch removal, word splitting, switch look-up and the string helpers.
#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "desqview/desqview.h"
#include "machine_fixture.h"
#include "pc/console.h"

namespace korvel {
namespace {

using fixture::S;

// A slash and what follows it go, up to the next blank, and the blank itself stays: " OPEN WP /Q
// 20" keeps two blanks before 20. A slash inside a word cuts that word short, so "a/b/c" becomes
// "a".
TEST(SwitchRemoval, EverySlashTakesTheRestOfItsStretch) {
  struct Case {
    const char* tail;
    const char* arguments;
  } cases[] = {
      {" OPEN WP /Q 20", " OPEN WP  20"},
      {" WP/X", " WP"},
      {" /Q beep", "  beep"},
      {" a/b/c d", " a d"},
      {" \"x /y z\" w", " \"x  z\" w"},  // quotes do not protect a switch
      {" OPEN x/", " OPEN x"},
      {"/", ""},
      {" no switches", " no switches"},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    // One call fills both globals: CommandLine keeps the tail as typed, switches included, and
    // ArgumentLine gets the copy without them, from which words are counted.
    EXPECT_EQ(S(CommandLine), c.tail);
    EXPECT_EQ(S(ArgumentLine), c.arguments) << "tail: " << c.tail;
  }
}

TEST(SwitchRemoval, TailIsCutTo128) {
  std::string tail(" " + std::string(140, 'x'));
  SetCommandTail(pc::TextView(tail.data(), static_cast<uint8_t>(tail.size())));
  EXPECT_EQ(CommandLine.Length(), 128);
}

// The word is taken off the front of the text and the blank that ended it stays with the rest. In
// "BEEP 440,2" the comma becomes a blank at once, though it lies behind the word returned;
// separators between quotes are kept.
TEST(NextWord, SplitsAndLeavesTheRest) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {" OPEN WP", "OPEN", " WP"},
      {"BEEP 440,2", "BEEP", " 440 2"},  // separators turn into blanks over the whole text
      {"\tx;y=z", "x", " y z"},
      {"\"a b,c\" d", "a b,c", " d"},
      {"\"a\"b c", "a", "b c"},  // what follows the closing quote stays in front
      {"\"abc def", "abc def", ""},
      {"\"\" x", "", " x"},
      {"   ", "", ""},
      {"", "", ""},
      {"a\"b c\"d", "a\"b", " c\"d"},    // a quote inside a word does not group
      {"a\"b,c\" d", "a\"b,c\"", " d"},  // but keeps its separators
      {"x \"a,b\" c,d", "x", " \"a,b\" c d"},
      {"x \"a,b", "x", " \"a,b"},  // an unclosed quote protects to the end
      // The end of a word is looked for four characters at a time.
      {"abcdefgh ijk", "abcdefgh", " ijk"},
      {"abcde,fghij", "abcde", " fghij"},
      {"\"abcdefg\"hijk", "abcdefg", "hijk"},
      {"\"abcdefghij", "abcdefghij", ""},
  };
  for (const Case& c : cases) {
    pc::String<255> s(c.text);
    pc::String<255> word = NextWord(s);
    EXPECT_EQ(S(word), c.word) << "text: " << c.text;
    EXPECT_EQ(S(s), c.rest) << "text: " << c.text;
  }
}

// Words count from 1 on ArgumentLine, so in " OPEN WP /Q 20" the third word is 20 and the fourth
// gives the fallback. A word and a fallback alike are cut to 80 characters.
TEST(ParamWord, CountsWordsOfTheArgumentLine) {
  std::string long90(90, 'L');
  std::string tailLong = " A " + long90;
  struct Case {
    std::string tail;
    int n;
    std::string fallback;
    std::string expected;
  } cases[] = {
      {" OPEN WP /Q 20", 1, "", "OPEN"},
      {" OPEN WP /Q 20", 3, "", "20"},
      {" OPEN WP /Q 20", 4, "none", "none"},
      {" BEEP 440,2", 3, "", "2"},
      {" X \"\" Y", 2, "D", "D"},
      {" X \"\" Y", 3, "D", "D"},  // an empty quoted word ends the list
      {" \"A B\" C", 1, "", "A B"},
      {"", 1, "?", "?"},
      {tailLong, 2, "", std::string(80, 'L')},
      {" A", 2, long90, std::string(80, 'L')},
  };
  for (const Case& c : cases) {
    SetCommandTail(pc::TextView(c.tail.data(), static_cast<uint8_t>(c.tail.size())));
    pc::TextView fallback(c.fallback.data(), static_cast<uint8_t>(c.fallback.size()));
    EXPECT_EQ(S(ParamWord(c.n, fallback)), c.expected) << "tail: " << c.tail << " n=" << c.n;
  }
}

// The words are found once at start-up; every word must still be the one that NextWord, applied
// again and again to a copy of ArgumentLine, gives (quotes count afresh from each word's start).
TEST(ParamWord, SameAsRepeatedNextWord) {
  const char* tails[] = {
      " a\"b c,d\" e f",  " \"x,y\" z,,w",     " one;two=three\tfour",
      " \"open",          " a \"\" b",         " q\"r s\"t u\"v,w x",
      " ,,, lead",        " \"a\"\"b\" c",     " x=\"y z\"=w v",
      " p/q r \"s/t\" u", " a,b;;c==d\te  f,", "g",
  };
  for (const char* tail : tails) {
    SetCommandTail(tail);
    pc::String<128> rest(ArgumentLine);
    for (int n = 1; n <= 12; ++n) {
      pc::String<80> word(NextWord(rest));
      pc::String<80> expected(word.Empty() ? pc::TextView("-") : word.View());
      EXPECT_EQ(S(ParamWord(n, "-")), S(expected)) << "tail: " << tail << " n=" << n;
      // An empty word ends ParamWord's list for good, but NextWord would go on: with " a "" b" it
      // gives a, then an empty word, and a third call would return b. The comparison therefore has
      // to stop here.
      if (word.Empty()) break;
    }
  }
}

// The name may come without its slash, but the line must have one: Q is found in "/Q" and not in
// "q". Neither the end of the switch nor what precedes it matters, so /quiet and abc/qx both count
// as /Q.
TEST(Switches, PresentIsASubstringSearchIgnoringCase) {
  struct Case {
    const char* tail;
    const char* name;
    bool present;
  } cases[] = {
      {" beep /quiet", "/Q", true}, {" abc/qx", "/Q", true}, {" /Q", "Q", true},
      {" /q", "/Q", true},          {" q", "Q", false},      {" /R=2", "/Q", false},
      {" /NOM", "/nom", true},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    EXPECT_EQ(SwitchPresent(c.name), c.present) << c.tail << " " << c.name;
  }
}

// The name is matched in either case, but the value keeps its own. Blank, comma, semicolon, slash
// and hyphen end a value and a quote does not, so "Mail-Box" yields Mail. An empty value after the
// equals sign is still a value and does not bring in the default.
TEST(Switches, ValueRunsToAStopCharacterWithItsCase) {
  struct Case {
    const char* tail;
    const char* name;
    const char* value;
  } cases[] = {
      {" x /onlyif=Mail-Box", "/ONLYIF", "Mail"},
      {" /ONLYIF= x", "/ONLYIF", ""},
      {" /X=abc,d", "/X", "abc"},
      {" /X=a;b", "/X", "a"},
      {" /X=a/b", "/X", "a"},
      {" /X=AbC", "/x", "AbC"},
      {" /X=5", "X", "5"},
      {" /X=\"a b\"", "/X", "\"a"},
      {" /XY=1", "/X", "DEF"},  // "/X=" is not in the line
      {" nothing", "/X", "DEF"},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    EXPECT_EQ(S(SwitchValue(c.name, "DEF")), c.value) << c.tail;
  }
}

// Without "/R=" the default 1 is given. A value that is no number gives 0, and so does an empty
// one; -3 falls in with these because the hyphen already ends the value.
TEST(Switches, NumberDefaultsOnlyWhenAbsent) {
  struct Case {
    const char* tail;
    int16_t number;
  } cases[] = {
      {" beep", 1}, {" /R=x", 0}, {" /R=-3", 0}, {" /R=$1F", 31}, {" /r=2", 2}, {" /R=", 0},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    EXPECT_EQ(SwitchNumber("/R", 1), c.number) << c.tail;
  }
}

// This check is stricter than SwitchPresent: /QX contains /Q but is not an own switch. Q and NOM
// must be the whole word, while R, ONLYIF and NOTIF need the equals sign straight after the name,
// and the value may be empty.
TEST(Switches, OwnSwitchIsAWholeWordOrANameWithItsValue) {
  struct Case {
    const char* word;
    bool own;
  } cases[] = {
      {"/q", true},      {"/Q", true},        {"/QX", false},      {"/q=1", false},
      {"/nom", true},    {"/NOMOUSE", false}, {"/r=3", true},      {"/R=", true},
      {"/R", false},     {"/RX=3", false},    {"/onlyif=x", true}, {"/ONLYIFX=x", false},
      {"/notif=", true}, {"/NOTI=x", false},  {"/X", false},       {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnSwitch(c.word), c.own) << c.word;
}

// One bad character makes the whole result 0, trailing blanks included, while leading blanks are
// skipped. A number outside the 32-bit range also gives 0; otherwise its low 16 bits are taken as
// signed, so 40000 becomes 40000 - 65536 = -25536.
TEST(StrToInt, AcceptsOnlyWholeNumbers) {
  struct Case {
    std::string text;
    int16_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"123", 123},
      {"  42", 42},
      {"42 ", 0},
      {"42x", 0},
      {"1A", 0},  // a hexadecimal digit in a decimal number
      {"9F", 0},
      {"1 2", 0},
      {"+7", 7},
      {"-7", -7},
      {"- 5", 0},
      {"-", 0},
      {"x", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"$", 0},
      {"$G", 0},
      {"$1G", 0},
      {"32767", 32767},
      {"40000", -25536},  // the low 16 bits
      {"65537", 1},
      {"2147483647", -1},  // 7FFFFFFFh
      {"-2147483647", 1},  // 80000001h
      {"2147483649", 0},   // beyond the 32-bit range
      {"$7FFFFFFF", -1},
      {"$80000001", 0},
      {"99999999999", 0},
      {std::string(18, ' ') + "12", 12},
      {std::string(19, ' ') + "12", 1},  // only the first 20 characters count
  };
  for (const Case& c : cases) {
    pc::TextView text(c.text.data(), static_cast<uint8_t>(c.text.size()));
    EXPECT_EQ(StrToInt(text), c.value) << "\"" << c.text << "\"";
  }
}

// A full stop anywhere prevents the addition, so the ".." of a path leaves MAIN without an
// extension. The extension is cut to 10 characters and the result to 79: 77 letters, the full stop
// and one letter of DVP.
TEST(StringHelpers, DefaultExtensionOnlyWithoutAFullStop) {
  struct Case {
    std::string name;
    const char* ext;
    std::string result;
  } cases[] = {
      {"MAIN", "MNU", "MAIN.MNU"},
      {"..\\MENUS\\MAIN", "MNU", "..\\MENUS\\MAIN"},
      {"A.", "DVP", "A."},
      {"A", "ABCDEFGHIJKL", "A.ABCDEFGHIJ"},
      {std::string(77, 'N'), "DVP", std::string(77, 'N') + ".D"},
  };
  for (const Case& c : cases) {
    pc::String<128> name(pc::TextView(c.name.data(), static_cast<uint8_t>(c.name.size())));
    DefaultExtension(name, c.ext);
    EXPECT_EQ(S(name), c.result);
  }
}

TEST(StringHelpers, CharClassOverTheWholeRange) {
  for (int code = 0; code < 256; ++code) {
    int expected = 5;
    if (code >= 128) {
      expected = 4;
    } else if (std::isdigit(code)) {
      expected = 0;
    } else if (std::isupper(code)) {
      expected = 1;
    } else if (std::islower(code)) {
      expected = 2;
    } else if (code < 32) {
      expected = 3;
    }
    // Where char is signed the upper half arrives negative, 200 as -56, and must still come out as
    // class 4.
    EXPECT_EQ(CharClass(static_cast<char>(code)), expected) << "code " << code;
  }
}

TEST(StringHelpers, UpperCaseChangesOnlyAsciiLetters) {
  pc::String<20> s("abz AZ{`@\x81\xE1");
  UpperCase(s);
  EXPECT_EQ(S(s), "ABZ AZ{`@\x81\xE1");
}

TEST(StringHelpers, PadRightGivesExactlyTheLength) {
  EXPECT_EQ(S(PadRight("ABC", 5, '.')), "ABC..");
  EXPECT_EQ(S(PadRight("ABCDEFG", 5, '.')), "ABCDE");
  EXPECT_EQ(S(PadRight("", 0, '.')), "");
  EXPECT_EQ(S(PadRight("Label", 22, ' ')), "Label" + std::string(17, ' '));
}

TEST(StringHelpers, AsciizRoundTripAndLimits) {
  uint8_t bytes[300];
  std::fill(std::begin(bytes), std::end(bytes), 'x');
  EXPECT_EQ(S(FromAsciiz(bytes)), "") << "no zero byte among the first 255";
  bytes[255] = 0;
  EXPECT_EQ(S(FromAsciiz(bytes)), "") << "a zero at the 256th byte is not looked at";
  // Offset 254 is the 255th byte, the last one looked at, so the longest text that can be read is
  // 254 characters.
  bytes[254] = 0;
  EXPECT_EQ(FromAsciiz(bytes).Length(), 254);
  EXPECT_EQ(S(FromAsciiz(bytes, 64)), "") << "the limit keeps a read inside its field";

  ToAsciiz("AB", bytes);
  EXPECT_EQ(bytes[0], 'A');
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 'x') << "only Length + 1 bytes are written";
  EXPECT_EQ(S(FromAsciiz(bytes)), "AB");
}

TEST(StartUp, CapturesTheDosTailAfterDetectingDesqview) {
  fixture::Start(fixture::Options().Tail(" OPEN WP /Q"));
  // The flag is set beforehand so that its clearing can be seen: with DESQview present CmdLineInit
  // turns direct writing off, and without it the flag is left as it was.
  pc::ConsoleDirectWrite = true;
  CmdLineInit();
  EXPECT_TRUE(DesqviewPresent);
  EXPECT_FALSE(pc::ConsoleDirectWrite);
  EXPECT_EQ(S(CommandLine), " OPEN WP /Q");
  EXPECT_EQ(S(ArgumentLine), " OPEN WP ");
  std::vector<sim::Request> dos = fixture::Requests(0x21);
  ASSERT_FALSE(dos.empty());
  EXPECT_EQ(dos[0].in.ax, 0x2B01) << "DESQview is detected first";

  fixture::Start(fixture::Options().WithoutDesqview());
  pc::ConsoleDirectWrite = true;
  CmdLineInit();
  EXPECT_FALSE(DesqviewPresent);
  EXPECT_TRUE(pc::ConsoleDirectWrite);
  EXPECT_EQ(S(CommandLine), "");
}

}  // namespace
}  // namespace korvel
