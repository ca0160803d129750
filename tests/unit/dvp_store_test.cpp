// The .DVP store: reading a record, the journal's name, a save, and every state a cut-off save
// can leave, as the next read finds it.
#include "app/dvp_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <memory>
#include <string>

#include "machine_fixture.h"
#include "pc/dos.h"

namespace korvel {
namespace {

using fixture::S;

std::string Record(char fill) {
  return std::string(416, fill);
}

bool Exists(const std::string& name) {
  struct stat info;
  return stat((fixture::DriveFolder() + "/" + name).c_str(), &info) == 0;
}

// The journal a save of `target` from `old` to `fresh` writes, cut to `keep` bytes (all of it by
// default). Its layout is a file format: a journal left by one version is finished by the next.
std::string JournalBytes(const std::string& target, const std::string& old,
                         const std::string& fresh, size_t keep = std::string::npos) {
  std::string journal = "KORVEL JOURNAL\r\n";
  journal += target + std::string(13 - target.size(), '\0');
  journal += old + fresh;
  uint16_t sum = 0;
  for (char c : journal) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  journal += static_cast<char>(sum & 0xFF);
  journal += static_cast<char>(sum >> 8);
  journal += "OK";
  return journal.substr(0, keep);
}

TEST(ReadDvp, OpenReadAndCloseAreTested) {
  fixture::Start();
  std::string image(416, '\x11');
  fixture::PutFile("A.DVP", image + "extra");
  fixture::PutFile("SHORT.DVP", image.substr(0, 400));
  DvpRecord record;
  EXPECT_EQ(ReadDvp("A.DVP", record), DvpReadResult::kOk);
  EXPECT_EQ(record.bytes[415], 0x11);
  EXPECT_EQ(ReadDvp("SHORT.DVP", record), DvpReadResult::kReadError);
  EXPECT_EQ(ReadDvp("NONE.DVP", record), DvpReadResult::kNotFound);
  EXPECT_EQ(fixture::Requests(0x21)[0].in.ax, 0x3D00) << "opened for reading only";
}

TEST(ReadDvp, AMissingFileIsOneOpenAndNothingElse) {
  fixture::Start();
  // Files of the user's that an older scheme would have taken for its own, and a journal of this
  // very name: none is touched when the file itself is not there.
  fixture::PutFile("WORK.DV$", Record('N'));
  fixture::PutFile("WORK.DV#", Record('O'));
  fixture::PutFile("KORVEL.JNL", JournalBytes("WORK.DVP", Record('O'), Record('N')));
  DvpRecord record;
  EXPECT_EQ(ReadDvp("WORK.DVP", record), DvpReadResult::kNotFound);
  std::vector<sim::Request> dos = fixture::Requests(0x21);
  ASSERT_EQ(dos.size(), 1u);
  EXPECT_EQ(dos[0].in.ax, 0x3D00);
  EXPECT_EQ(fixture::FileText("WORK.DV$"), Record('N'));
  EXPECT_EQ(fixture::FileText("WORK.DV#"), Record('O'));
  EXPECT_TRUE(Exists("KORVEL.JNL"));
  // A wildcard is not even given to DOS.
  EXPECT_EQ(ReadDvp("*.DVP", record), DvpReadResult::kNotFound);
  EXPECT_EQ(ReadDvp("WOR?.DVP", record), DvpReadResult::kNotFound);
  EXPECT_EQ(fixture::Requests(0x21).size(), 1u);
}

TEST(DvpJournalName, BesideTheFileWithItsNameAsDosCutsIt) {
  struct Case {
    const char* file;
    const char* journal;  // nullptr: no journal, so no save
    const char* target;
  } cases[] = {
      {"WP-PIF.DVP", "KORVEL.JNL", "WP-PIF.DVP"},
      {"C:\\DV\\EDIT.TXT", "C:\\DV\\KORVEL.JNL", "EDIT.TXT"},
      {"..\\A.B\\WP", "..\\A.B\\KORVEL.JNL", "WP"},  // a full stop in the directory only
      {"C:WP.", "C:KORVEL.JNL", "WP"},
      {"ABCDEFGHIJ.DVP", "KORVEL.JNL", "ABCDEFGH.DVP"},
      {"WORK.DVPX", "KORVEL.JNL", "WORK.DVP"},
      {"work.dvp", "KORVEL.JNL", "WORK.DVP"},
      {"KORVEL.JNL", nullptr, nullptr},  // the journal itself
      {"C:\\KORVEL.JNLX", nullptr, nullptr},
      {"C:\\", nullptr, nullptr},
      {".DVP", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    pc::String<79> journal;
    pc::String<12> target;
    bool named = DvpJournalName(c.file, journal, target);
    EXPECT_EQ(named, c.journal != nullptr) << c.file;
    if (!named || c.journal == nullptr) continue;
    EXPECT_EQ(S(journal), c.journal) << c.file;
    EXPECT_EQ(S(target), c.target) << c.file;
  }
  std::string deep = std::string(69, 'D') + "\\WP.DVP";  // 70 characters and KORVEL.JNL
  pc::String<79> journal;
  pc::String<12> target;
  EXPECT_FALSE(DvpJournalName(pc::TextView(deep.data(), 76), journal, target));
  deep = std::string(68, 'D') + "\\WP.DVP";
  EXPECT_TRUE(DvpJournalName(pc::TextView(deep.data(), 75), journal, target));
}

// What the next read makes of each state a cut-off save can leave, and of a journal that is not
// this file's to act on.
TEST(ReadDvp, FinishesOnlyItsOwnCutOffSave) {
  const std::string oldRecord = Record('O'), newRecord = Record('N'), other = Record('X');
  struct Case {
    const char* what;
    std::string file;     // WORK.DVP before the read
    std::string journal;  // KORVEL.JNL before the read
    std::string fileAfter;
    bool journalAfter;
  } cases[] = {
      {"cut off before the file was touched: finished", oldRecord + "tail",
       JournalBytes("WORK.DVP", oldRecord, newRecord), newRecord, false},
      {"cut off in the write", newRecord.substr(0, 100),
       JournalBytes("WORK.DVP", oldRecord, newRecord), newRecord, false},
      {"cut off before the tail went", newRecord + "tail",
       JournalBytes("WORK.DVP", oldRecord, newRecord), newRecord, false},
      {"cut off before the journal went", newRecord, JournalBytes("WORK.DVP", oldRecord, newRecord),
       newRecord, false},
      {"written since by another program, which wins", other,
       JournalBytes("WORK.DVP", oldRecord, newRecord), other, false},
      {"the journal cut off: the file was never touched", oldRecord,
       JournalBytes("WORK.DVP", oldRecord, newRecord, 500), oldRecord, false},
      {"a journal of another file with the same base name", oldRecord,
       JournalBytes("WORK.DVX", oldRecord, newRecord), oldRecord, true},
      {"a journal of another file cut off", oldRecord,
       JournalBytes("WORK.DVX", oldRecord, newRecord, 500), oldRecord, true},
      {"a file of the user's under the journal's name", oldRecord,
       "KORVEL JOURNAL of my own\r\n" + newRecord, oldRecord, true},
      {"a journal with a damaged mark", oldRecord,
       JournalBytes("WORK.DVP", oldRecord, newRecord).substr(0, 861) + "XXOK", oldRecord, false},
  };
  for (const Case& c : cases) {
    fixture::Start();
    fixture::PutFile("WORK.DVP", c.file);
    fixture::PutFile("KORVEL.JNL", c.journal);
    DvpRecord record;
    EXPECT_EQ(ReadDvp("WORK.DVP", record), DvpReadResult::kOk) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.bytes), 416), c.fileAfter.substr(0, 416))
        << c.what;
    EXPECT_EQ(fixture::FileText("WORK.DVP"), c.fileAfter) << c.what;
    EXPECT_EQ(Exists("KORVEL.JNL"), c.journalAfter) << c.what;
    if (c.journalAfter) {
      EXPECT_EQ(fixture::FileText("KORVEL.JNL"), c.journal) << c.what;
    }
  }
}

// Another window's save may end between the look and the critical region, leaving a journal
// of another file: what stands there is judged again inside the region.
TEST(ReadDvp, JudgesTheJournalAgainInsideTheCriticalRegion) {
  fixture::Start();
  fixture::PutFile("WORK.DVP", Record('O'));
  fixture::PutFile("WORK.DVX", Record('O'));
  fixture::PutFile("KORVEL.JNL", JournalBytes("WORK.DVP", Record('O'), Record('N')));
  const std::string otherJournal = JournalBytes("WORK.DVX", Record('O'), Record('N'));
  fixture::Answer([&](uint8_t number, pc::Registers& r, sim::Stack&) {
    if (number == 0x15 && r.ax == 0x101B) {
      fixture::PutFile("WORK.DVP", Record('M'));
      fixture::PutFile("KORVEL.JNL", otherJournal);
    }
    return false;
  });
  DvpRecord record;
  EXPECT_EQ(ReadDvp("WORK.DVP", record), DvpReadResult::kOk);
  EXPECT_EQ(fixture::FileText("WORK.DVP"), Record('M'));
  EXPECT_EQ(fixture::FileText("KORVEL.JNL"), otherJournal);
  EXPECT_EQ(record.bytes[0], 'M');
}

DvpRecord FromBytes(const std::string& bytes) {
  DvpRecord record;
  for (int i = 0; i < DvpRecord::kSize; ++i) record.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return record;
}

// The name a DOS call was given in DS:DX.
std::string NameAt(const pc::Registers& r) {
  std::string name = fixture::Lent({r.ds, r.dx}, 80);
  return name.substr(0, name.find('\0'));
}

// Makes the `nth` call of DOS function `ax` (AH, and AL too when `ax` has one) on `name` fail
// with `error`, and answers 4300h for it as `attributesError` when that is not 0.
void FailCall(uint16_t ax, int nth, const std::string& name, uint16_t error,
              uint16_t attributesError = 0) {
  auto seen = std::make_shared<int>(0);
  fixture::Answer([=](uint8_t number, pc::Registers& r, sim::Stack&) {
    if (number != 0x21) return false;
    bool fail = false;
    uint16_t answer = error;
    if ((r.ax == ax || ((ax & 0xFF) == 0 && (r.ax >> 8) == (ax >> 8))) && NameAt(r) == name) {
      fail = ++*seen == nth;
    } else if (attributesError != 0 && r.ax == 0x4300 && NameAt(r) == name) {
      answer = attributesError;
      fail = true;
    }
    if (!fail) return false;
    r.ax = answer;
    r.flags = pc::Registers::kCarryFlag;
    return true;
  });
}

// One failing call, whatever DOS says of the file afterwards, is no reason to give the new
// record up: a read of the file that fails while a journal names it keeps the journal, also
// when DOS then calls the file missing although it opens.
TEST(ReadDvp, AFailingReadOfTheFileKeepsTheJournal) {
  fixture::Start();
  fixture::PutFile("WORK.DVP", Record('O'));
  const std::string left = JournalBytes("WORK.DVP", Record('O'), Record('N'));
  fixture::PutFile("KORVEL.JNL", left);
  FailCall(0x3D00, 2, "WORK.DVP", 5, 2);
  DvpRecord record;
  EXPECT_EQ(ReadDvp("WORK.DVP", record), DvpReadResult::kOk);
  EXPECT_EQ(fixture::FileText("KORVEL.JNL"), left);
  EXPECT_EQ(fixture::FileText("WORK.DVP"), Record('O'));
}

// A failing write of the record is tried again at once from the journal.
TEST(SaveDvp, AFailingWriteOfTheRecordIsTriedAgain) {
  fixture::Start();
  fixture::PutFile("WORK.DVP", Record('O'));
  FailCall(0x3D01, 2, "WORK.DVP", 5);  // the first open for writing is the probe
  EXPECT_TRUE(SaveDvp("WORK.DVP", FromBytes(Record('N'))));
  EXPECT_EQ(fixture::FileText("WORK.DVP"), Record('N'));
  EXPECT_FALSE(Exists("KORVEL.JNL"));
}

TEST(SaveDvp, WritesInPlaceThroughAJournalAndKeepsARightChecksumRight) {
  fixture::Start();
  DvpRecord right = FromBytes(Record('O'));
  right.bytes[1] = DvpChecksum(right);
  std::string rightBytes(reinterpret_cast<char*>(right.bytes), 416);
  fixture::PutFile("RIGHT.DVP", rightBytes + "tail");
  fixture::PutFile("WRONG.DVP", Record('O'));
  DvpRecord edited = right;
  edited.SetDirectory("\\NEW");
  ASSERT_TRUE(SaveDvp("RIGHT.DVP", edited));
  std::string saved = fixture::FileText("RIGHT.DVP");
  ASSERT_EQ(saved.size(), 416u) << "the file is the record alone";
  DvpRecord after = FromBytes(saved);
  EXPECT_EQ(S(after.Directory()), "\\NEW");
  EXPECT_EQ(after.bytes[1], DvpChecksum(after));
  EXPECT_NE(after.bytes[1], right.bytes[1]);
  EXPECT_FALSE(Exists("KORVEL.JNL"));
  // The file is written where it stands, never made anew or renamed.
  for (const sim::Request& request : fixture::Requests(0x21)) {
    uint8_t ah = static_cast<uint8_t>(request.in.ax >> 8);
    EXPECT_NE(ah, 0x56);
    if (ah == 0x3C || ah == 0x41) {
      EXPECT_NE(request.data.find("KORVEL.JNL"), std::string::npos);
    }
  }

  DvpRecord wrong = FromBytes(Record('O'));
  ASSERT_NE(wrong.bytes[1], DvpChecksum(wrong));
  wrong.SetDirectory("\\NEW");
  ASSERT_TRUE(SaveDvp("WRONG.DVP", wrong));
  EXPECT_EQ(static_cast<uint8_t>(fixture::FileText("WRONG.DVP")[1]), 'O') << "left as it was";
}

TEST(SaveDvp, KeepsAHiddenSystemFileHiddenAndSystem) {
  fixture::Start();
  fixture::PutFile("WP.DVP", Record('O'));
  uint8_t hiddenSystem = pc::kAttributeHidden | pc::kAttributeSystem;
  std::string host = fixture::DriveFolder() + "/WP.DVP";
  if (setxattr(host.c_str(), "user.korvel.attributes", &hiddenSystem, 1, 0) != 0) {
    GTEST_SKIP() << "this filesystem keeps no extended attributes";
  }
  ASSERT_TRUE(SaveDvp("WP.DVP", FromBytes(Record('N'))));
  uint16_t attributes = 0;
  ASSERT_EQ(pc::FileAttributes("WP.DVP", attributes), 0);
  EXPECT_EQ(attributes & (pc::kAttributeHidden | pc::kAttributeSystem), hiddenSystem);
  EXPECT_EQ(fixture::FileText("WP.DVP"), Record('N'));
}

TEST(SaveDvp, RefusesWhatItMayNotWriteAndLeavesItAsItWas) {
  const std::string oldRecord = Record('O');
  struct Case {
    const char* what;
    const char* file;
    std::string journal;  // empty: none
  } cases[] = {
      {"a file of the user's under the journal's name", "WORK.DVP", "my own notes\r\n"},
      {"a name holding a wildcard", "WOR?.DVP", ""},
      {"the journal's own name", "KORVEL.JNL", ""},
      {"a file that is not there", "NONE.DVP", ""},
      {"a directory under the journal's name", "WORK.DVP", "/"},
  };
  for (const Case& c : cases) {
    fixture::Start();
    fixture::PutFile("WORK.DVP", oldRecord);
    if (c.journal == "/") {
      mkdir((fixture::DriveFolder() + "/KORVEL.JNL").c_str(), 0755);
    } else if (!c.journal.empty()) {
      fixture::PutFile("KORVEL.JNL", c.journal);
    }
    EXPECT_FALSE(SaveDvp(c.file, FromBytes(Record('N')))) << c.what;
    EXPECT_EQ(fixture::FileText("WORK.DVP"), oldRecord) << c.what;
    EXPECT_FALSE(Exists("NONE.DVP")) << c.what;
    if (c.journal.empty()) {
      EXPECT_FALSE(Exists("KORVEL.JNL")) << c.what;
    } else if (c.journal == "/") {
      EXPECT_TRUE(Exists("KORVEL.JNL")) << c.what;
    } else {
      EXPECT_EQ(fixture::FileText("KORVEL.JNL"), c.journal) << c.what;
    }
  }
}

TEST(SaveDvp, SettlesAnotherFilesJournalFirst) {
  fixture::Start();
  fixture::PutFile("WORK.DVX", Record('O'));
  fixture::PutFile("WORK.DVP", Record('P'));
  fixture::PutFile("KORVEL.JNL", JournalBytes("WORK.DVX", Record('O'), Record('N')));
  ASSERT_TRUE(SaveDvp("WORK.DVP", FromBytes(Record('Q'))));
  EXPECT_EQ(fixture::FileText("WORK.DVX"), Record('N')) << "its own save finished";
  EXPECT_EQ(fixture::FileText("WORK.DVP"), Record('Q'));
  EXPECT_FALSE(Exists("KORVEL.JNL"));
}

}  // namespace
}  // namespace korvel
