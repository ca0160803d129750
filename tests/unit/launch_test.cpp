// Program launching: OPEN's name rules, the record's fields and START's overrides.
#include "app/launch.h"

#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"

namespace korvel {
namespace {

using fixture::S;

// A two-letter name gets -PIF, and longer names are cut to eight characters. The extension starts
// at the first full stop after the directory part: fewer than three characters give way to DVP,
// more are cut to three. So "A.B.C" keeps its file name, since "B.C" counts as an extension of
// three.
TEST(ResolveDvpName, NameWordToFileName) {
  struct Case {
    const char* word;
    const char* name;
    const char* file;
  } cases[] = {
      {"WP", "WP-PIF", "WP-PIF.DVP"},
      {"WP.DVP", "WP-PIF", "WP-PIF.DVP"},  // the -PIF rule also with an extension
      {"EDIT", "EDIT", "EDIT.DVP"},
      {"EDIT.X", "EDIT", "EDIT.DVP"},
      {"EDIT.", "EDIT", "EDIT.DVP"},
      {"EDIT.TX", "EDIT", "EDIT.DVP"},
      {"EDIT.TXT", "EDIT", "EDIT.TXT"},
      {"EDIT.TEXT", "EDIT", "EDIT.TEX"},
      {"C:\\DV\\WP", "WP-PIF", "C:\\DV\\WP-PIF.DVP"},
      {"C:WP", "WP-PIF", "C:WP-PIF.DVP"},
      {"..\\A.B\\EDIT", "EDIT", "..\\A.B\\EDIT.DVP"},  // a full stop in the directory part
      {"A.B.C", "A", "A.B.C"},
      {"LONGFILENAME", "LONGFILE", "LONGFILE.DVP"},
      {"", "", ".DVP"},
      {"W", "W", "W.DVP"},
  };
  for (const Case& c : cases) {
    DvpName resolved = ResolveDvpName(c.word);
    EXPECT_EQ(S(resolved.name), c.name) << c.word;
    EXPECT_EQ(S(resolved.fileName), c.file) << c.word;
  }
}

TEST(ResolveDvpName, DirectoryPartKeeps67) {
  // The directory part is 71 characters here, 70 letters and the backslash. Keeping 67 drops the
  // backslash too, so the name follows the letters directly. 67 plus a full 8.3 name of 12 makes
  // 79.
  std::string word = std::string(70, 'D') + "\\WP";
  DvpName resolved = ResolveDvpName(pc::TextView(word.data(), static_cast<uint8_t>(word.size())));
  EXPECT_EQ(S(resolved.fileName), std::string(67, 'D') + "WP-PIF.DVP");
}

// A record whose every byte differs from its neighbours, so a stray write shows.
DvpRecord Patterned() {
  DvpRecord record;
  for (int i = 0; i < DvpRecord::kSize; ++i) {
    // Setting the lowest bit makes each byte odd and therefore never zero, so a text field in this
    // record has no end mark of its own. The first two bytes are 41 and 115.
    record.bytes[i] = static_cast<uint8_t>((i * 73 + 41) | 1);
  }
  return record;
}

// The range is half open: `from` may change, `to` may not. What lies inside it is not looked at
// here, so callers check that themselves.
void ExpectUnchangedOutside(const DvpRecord& before, const DvpRecord& after, int from, int to) {
  for (int i = 0; i < DvpRecord::kSize; ++i) {
    if (i >= from && i < to) continue;
    EXPECT_EQ(before.bytes[i], after.bytes[i]) << "byte " << i;
  }
}

// The directory takes bytes 101 to 164 and the parameters 165 to 228. A text of 99 characters is
// cut to 63 so that the zero byte still fits in the last place. "\WP" with its zero byte fills 101
// to 104 and leaves 105 as it was.
TEST(DvpRecordFields, TextsStayInsideTheirSixtyFourBytes) {
  const DvpRecord original = Patterned();
  DvpRecord record = original;
  std::string longText(99, 'L');
  record.SetDirectory(pc::TextView(longText.data(), 99));
  EXPECT_EQ(S(record.Directory()), std::string(63, 'L'));
  EXPECT_EQ(record.bytes[164], 0);
  ExpectUnchangedOutside(original, record, 101, 165);

  record = original;
  record.SetParameters(pc::TextView(longText.data(), 99));
  EXPECT_EQ(S(record.Parameters()), std::string(63, 'L'));
  EXPECT_EQ(record.bytes[228], 0);
  ExpectUnchangedOutside(original, record, 165, 229);

  record = original;
  record.SetDirectory("\\WP");
  EXPECT_EQ(S(record.Directory()), "\\WP");
  EXPECT_EQ(record.bytes[105], original.bytes[105]) << "the bytes after the zero byte stay";
  ExpectUnchangedOutside(original, record, 101, 105);
}

TEST(DvpRecordFields, FieldIsReadWithinItsSixtyFourBytes) {
  // No zero byte anywhere: each field is its own 64 bytes, the parameters read nothing of the
  // screen mode and what follows.
  DvpRecord record = Patterned();
  EXPECT_EQ(S(record.Directory()), std::string(reinterpret_cast<char*>(record.bytes) + 101, 64));
  EXPECT_EQ(S(record.Parameters()), std::string(reinterpret_cast<char*>(record.bytes) + 165, 64));
  // With a zero byte put in at offset 20 the text ends there, although the field goes on.
  record.bytes[101 + 20] = 0;
  EXPECT_EQ(record.Directory().Length(), 20);
}

TEST(ApplyStartOverrides, DriveDirectoryAndParameters) {
  struct Case {
    const char* dirText;
    const char* paramText;
    char drive;
    const char* directory;
    const char* parameters;
  } cases[] = {
      {"C:\\WORK", "", 'C', "\\WORK", ""},  // empty parameters clear the stored ones
      {"d:\\x", "/X", 'd', "\\x", "/X"},    // the drive as typed
      {"C:", "P", 'C', "", "P"},
      {"/Q", "", 'E', "/Q", ""},  // no drive: the stored drive stays
      {"\\WORK", "A B", 'E', "\\WORK", "A B"},
  };
  for (const Case& c : cases) {
    DvpRecord record = Patterned();
    // No case names drive E or these old texts, so a value left over from here cannot be mistaken
    // for an override.
    record.SetDrive('E');
    record.SetDirectory("\\OLD");
    record.SetParameters("OLDPARAM");
    // Copied after the setters have run, so the comparison below shows only what
    // ApplyStartOverrides wrote. Its range starts at 100 to let the drive byte change as well.
    const DvpRecord before = record;
    ApplyStartOverrides(record, c.dirText, c.paramText);
    EXPECT_EQ(record.Drive(), c.drive) << c.dirText;
    EXPECT_EQ(S(record.Directory()), c.directory) << c.dirText;
    EXPECT_EQ(S(record.Parameters()), c.parameters) << c.dirText;
    ExpectUnchangedOutside(before, record, 100, 229);
  }
}

}  // namespace
}  // namespace korvel
