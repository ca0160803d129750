// The simulated PC's own parts, where the program's scenarios cannot easily look: the key script,
// DOS names on host folders (cut to 8.3, refused characters, wildcards), DOS's attributes,
// critical errors and Ctrl-Break with and without the program's handlers, DESQview streams applied
// to a window, the desktop file, the trace of message calls, and critical regions that keep other
// runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/bus.h"
#include "sim/console.h"
#include "sim/desktop.h"
#include "sim/desktop_store.h"
#include "sim/dosfiles.h"
#include "sim/flat.h"
#include "sim/keys.h"
#include "sim/machine.h"
#include "sim/screen.h"
#include "sim/text.h"

namespace sim {
namespace {

// ---- fixtures --------------------------------------------------------------------------------

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the name it picks over the X's, so the template must be a writable array and
    // not a string literal.
    char name[] = "/tmp/sim-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  // Deletes the whole tree but does not follow links, so a link in one folder leaves its target in
  // another alone. A subfolder made read-only must be writable again before this runs.
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Put(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::path full = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(full.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete when the path is returned.
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
  }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A machine on a desktop file of its own, with DESQview present; `adjust` changes its settings
// before it starts.
struct Pc {
  explicit Pc(const std::string& desktop, const std::string& trace = "",
              ConsoleAdapter* console = nullptr,
              const std::function<void(Settings&)>& adjust = nullptr) {
    settings.desktopPath = desktop;
    settings.tracePath = trace;
    settings.keysScripted = console == nullptr;
    if (adjust) adjust(settings);
    machine = console != nullptr ? std::make_unique<Machine>(settings, memory, *console)
                                 : std::make_unique<Machine>(settings, memory);
    machine->Boot("");
  }
  Registers Call(uint8_t number, Registers regs, std::vector<uint16_t> push = {}) {
    stack.words = push;
    machine->Interrupt(number, regs, stack);
    return regs;
  }
  Registers Dv(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Registers r;
    r.ax = ax, r.bx = bx, r.cx = cx;
    return Call(0x15, r);
  }
  Settings settings;
  FlatMemory memory;
  WordStack stack;
  std::unique_ptr<Machine> machine;
};

Desktop LoadDesktop(const std::string& path) {
  DesktopStore store(path);
  std::string error;
  Desktop desktop;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The load happens under the lock, and a missing or damaged file is written
  // afresh by it.
  EXPECT_TRUE(store.Lock(&error)) << error;
  EXPECT_TRUE(store.Load(&desktop, &error)) << error;
  store.Unlock();
  return desktop;
}

// ---- the address space -------------------------------------------------------------------------

// A block read or write is as many byte accesses, wherever it lies: in the host's memory, in a
// device's, across the edge between them, wrapping in its segment or at 1 MiB.
TEST(Bus, BlocksAreTheirBytesOneAfterTheOther) {
  // AFFF:0000 is linear AFFF0h: 16 bytes fall in host memory and 48 in the device. BFFF:0000
  // crosses the other edge. 2000:FFF0 goes on at 2000:0000 after 16 bytes, and FFFF:0000 goes on
  // at linear 0. The last case moves nothing.
  struct Case {
    uint16_t segment, offset;
    size_t count;
  } cases[] = {{0x1000, 0x0100, 300}, {0xB800, 0x0010, 100}, {0xAFFF, 0x0000, 64},
               {0xBFFF, 0x0000, 64},  {0x2000, 0xFFF0, 64},  {0xFFFF, 0x0000, 64},
               {0xB000, 0x0000, 0}};
  for (const Case& c : cases) {
    FlatMemory blockHost, byteHost;
    ZeroedBytes blockVideo(0x10000), byteVideo(0x10000);
    Bus block(blockHost), byByte(byteHost);
    block.Attach(MemoryArea{0xB0000, 0x10000, blockVideo.data()});
    byByte.Attach(MemoryArea{0xB0000, 0x10000, byteVideo.data()});
    std::vector<uint8_t> bytes(c.count);
    // Seven is odd, so 256 bytes in a row all differ, and a byte put in the wrong place shows up.
    for (size_t i = 0; i < c.count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    block.WriteBytes(c.segment, c.offset, bytes.data(), bytes.size());
    for (size_t i = 0; i < c.count; ++i) {
      // The cast wraps the offset within its segment, which is the behaviour the block write has
      // to match.
      byByte.Poke(c.segment, static_cast<uint16_t>(c.offset + i), bytes[i]);
    }
    std::string where = Hex4(c.segment) + ":" + Hex4(c.offset);
    EXPECT_EQ(std::memcmp(blockVideo.data(), byteVideo.data(), 0x10000), 0) << where;
    for (uint32_t linear = 0; linear < 0x100000; linear += 0x10) {
      auto segment = static_cast<uint16_t>(linear >> 4);
      for (uint16_t offset = 0; offset < 0x10; ++offset) {
        if (blockHost.Read(segment, offset) != byteHost.Read(segment, offset)) {
          ADD_FAILURE() << where << ": host byte " << Hex4(segment) << ":" << offset;
          // Ends the outer loop as well, so a misplaced block gives one failure and not one for
          // each differing byte of the megabyte.
          linear = 0x100000;
          break;
        }
      }
    }
    std::vector<uint8_t> back(c.count);
    block.ReadBytes(c.segment, c.offset, back.data(), back.size());
    EXPECT_EQ(back, bytes) << where;
    EXPECT_EQ(block.ReadBytes(c.segment, c.offset, c.count),
              std::string(bytes.begin(), bytes.end()))
        << where;
  }
}

// ---- the key script ----------------------------------------------------------------------------

TEST(KeyScript, WordsBecomeTheKeyboardsPairs) {
  struct Case {
    const char* word;
    Key key;
  } cases[] = {
      {"a", {0x61, 0x1E}},          {"Y", {0x59, 0x15}},         {"1", {0x31, 0x02}},
      {"!", {0x21, 0x02}},          {";", {0x3B, 0x27}},         {"?", {0x3F, 0x35}},
      {"\\", {0x5C, 0x2B}},         {"Enter", {0x0D, 0x1C}},     {"esc", {0x1B, 0x01}},
      {"Tab", {0x09, 0x0F}},        {"Backspace", {0x08, 0x0E}}, {"Space", {0x20, 0x39}},
      {"F1", {0x00, 0x3B}},         {"F10", {0x00, 0x44}},       {"Up", {0xE0, 0x48}},
      {"PgDn", {0xE0, 0x51}},       {"Del", {0xE0, 0x53}},       {"Ctrl-A", {0x01, 0x1E}},
      {"ctrl-z", {0x1A, 0x2C}},     {"Ctrl-Home", {0xE0, 0x77}}, {"Ctrl-End", {0xE0, 0x75}},
      {"Ctrl-PgUp", {0xE0, 0x84}},  {"Ctrl-PgDn", {0xE0, 0x76}}, {"Ctrl-Left", {0xE0, 0x73}},
      {"Ctrl-Right", {0xE0, 0x74}}, {"Alt-U", {0x00, 0x16}},     {"key:00:00", {0x00, 0x00}},
      {"key:E0:48", {0xE0, 0x48}},  {"\xC3\xA9", {0x82, 0x00}},  // é, code page 437 82h
  };
  for (const Case& c : cases) {
    std::vector<Key> keys;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.word, &keys, &error)) << c.word << ": " << error;
    ASSERT_EQ(keys.size(), 1u) << c.word;
    EXPECT_EQ(keys[0].character, c.key.character) << c.word;
    EXPECT_EQ(keys[0].scan, c.key.scan) << c.word;
  }
}

TEST(KeyScript, BlanksSeparateAndMalformedWordsAreNamed) {
  std::vector<Key> keys;
  std::string error;
  ASSERT_TRUE(ParseKeyScript("  a\tEnter \n Esc  ", &keys, &error));
  EXPECT_EQ(keys.size(), 3u);
  ASSERT_TRUE(ParseKeyScript("", &keys, &error));
  EXPECT_TRUE(keys.empty());
  for (const char* bad : {"Foo", "F13", "Ctrl-1", "key:0:00", "key:zz:00", "key:00:000", "ab"}) {
    EXPECT_FALSE(ParseKeyScript(std::string("a ") + bad, &keys, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

// ---- DOS names -------------------------------------------------------------------------------

class DosNames : public ::testing::Test {
 protected:
  DosNames() {
    c_.Put("wp-pif.dvp", "record");
    c_.Put("Menus/Main.MNU", "menu");
    d_.Put("x.txt", "on d");
    // Indexed by drive letter from A, so 2 is C: and 3 is D:. The others stay empty, which makes
    // E: a drive that does not exist.
    std::string folders[26];
    folders[2] = c_.path();
    folders[3] = d_.path();
    files_ = std::make_unique<DosFiles>(folders);
  }
  TempFolder c_, d_;
  std::unique_ptr<DosFiles> files_;
};

TEST_F(DosNames, MapOntoHostFilesIgnoringCase) {
  struct Case {
    std::string name;
    uint16_t error;
    std::string host;  // relative to C: unless it starts with '/'
  } cases[] = {
      {"WP-PIF.DVP", 0, "wp-pif.dvp"},
      {"wp-pif.dvp", 0, "wp-pif.dvp"},
      {"C:\\MENUS\\MAIN.MNU", 0, "Menus/Main.MNU"},
      {"menus/main.mnu", 0, "Menus/Main.MNU"},
      {"\\MENUS\\..\\WP-PIF.DVP", 0, "wp-pif.dvp"},
      {"MENUS\\.\\MAIN.MNU", 0, "Menus/Main.MNU"},
      {"WP-PIF.DVP.", 0, "wp-pif.dvp"},
      {"MENUS\\NONE.MNU", kDosFileNotFound, ""},
      {"NODIR\\MAIN.MNU", kDosPathNotFound, ""},
      {"WP-PIF.DVP\\X", kDosPathNotFound, ""},
      {"..\\WP-PIF.DVP", kDosPathNotFound, ""},
      {"E:X.TXT", kDosPathNotFound, ""},
      {"W*.DVP", kDosPathNotFound, ""},
      {std::string(76, 'A') + ".DVP", kDosPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(files_->Resolve(c.name, false, &host), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(host, c_.path() + "/" + c.host) << c.name;
    }
  }
  std::string host;
  ASSERT_EQ(files_->Resolve("d:\\X.TXT", false, &host), 0);
  EXPECT_EQ(host, d_.path() + "/x.txt");
  // A new file keeps the name as the program wrote it, in an existing folder.
  ASSERT_EQ(files_->Resolve("MENUS\\NEW.MNU", true, &host), 0);
  EXPECT_EQ(host, c_.path() + "/Menus/NEW.MNU");
}

TEST_F(DosNames, FilesOpenReadWriteAndRefuseAsDosDoes) {
  uint16_t handle = 0;
  std::string data;
  uint16_t written;
  ASSERT_EQ(files_->Open("WP-PIF.DVP", 2, &handle), 0);
  EXPECT_GE(handle, DosFiles::kFirstHandle);
  ASSERT_EQ(files_->Read(handle, 100, &data), 0);
  EXPECT_EQ(data, "record");
  EXPECT_EQ(files_->Close(handle), 0);
  // Once closed, the number is free and no longer names a file, so a second close is an error.
  EXPECT_EQ(files_->Close(handle), kDosInvalidHandle);

  // A read-only file opens for reading only; a write-only handle cannot read.
  chmod((c_.path() + "/wp-pif.dvp").c_str(), 0444);
  EXPECT_EQ(files_->Open("WP-PIF.DVP", 2, &handle), kDosAccessDenied);
  EXPECT_EQ(files_->Open("WP-PIF.DVP", 1, &handle), kDosAccessDenied);
  EXPECT_EQ(files_->Create("WP-PIF.DVP", 0, &handle), kDosAccessDenied);
  ASSERT_EQ(files_->Open("WP-PIF.DVP", 0, &handle), 0);
  EXPECT_EQ(files_->Write(handle, "no", &written), kDosAccessDenied);
  EXPECT_EQ(files_->Close(handle), 0);
  EXPECT_EQ(files_->Open("MENUS", 0, &handle), kDosAccessDenied);

  // Create truncates; writing nothing cuts the file at the current position.
  ASSERT_EQ(files_->Create("MENUS\\MAIN.MNU", 0, &handle), 0);
  ASSERT_EQ(files_->Write(handle, "abcdef", &written), 0);
  EXPECT_EQ(written, 6);
  ASSERT_EQ(files_->Close(handle), 0);
  EXPECT_EQ(ReadFile(c_.path() + "/Menus/Main.MNU"), "abcdef");
  ASSERT_EQ(files_->Open("MENUS\\MAIN.MNU", 2, &handle), 0);
  ASSERT_EQ(files_->Read(handle, 2, &data), 0);
  // The read moved the position to 2, so the empty write leaves the first two of the six bytes.
  ASSERT_EQ(files_->Write(handle, "", &written), 0);
  ASSERT_EQ(files_->Close(handle), 0);
  EXPECT_EQ(ReadFile(c_.path() + "/Menus/Main.MNU"), "ab");

  // Handles 5-19 are the program's.
  std::vector<uint16_t> open;
  while (files_->Open("MENUS\\MAIN.MNU", 0, &handle) == 0) open.push_back(handle);
  // Each open takes a handle of its own even for the same file, and 19 - 5 + 1 makes 15.
  EXPECT_EQ(open.size(), 15u);
  EXPECT_EQ(files_->Open("MENUS\\MAIN.MNU", 0, &handle), kDosTooManyOpenFiles);
}

// Host files that are no DOS files, links, names beyond ASCII and read-only folders: each with
// the answer DOS must give, and none of them may block.
TEST_F(DosNames, OddHostFilesGetTheAnswersDosWouldGive) {
  const std::string c = c_.path();
  // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be found
  // out without such an open.
  ASSERT_EQ(mkfifo((c + "/pipe.dvp").c_str(), 0666), 0);
  std::filesystem::create_directory(c + "/folder.dvp");
  std::filesystem::create_symlink(d_.path() + "/x.txt", c + "/out.dvp");
  std::filesystem::create_symlink(d_.path(), c + "/outdir");
  std::filesystem::create_symlink("wp-pif.dvp", c + "/in.dvp");
  // The link's target does not exist. Creating through it would make a file in the D: folder,
  // outside the drive; the test looks for that file at the end.
  std::filesystem::create_symlink(d_.path() + "/made.txt", c + "/dangling.txt");
  c_.Put("\xC3\xA9.dvp", "e acute");  // é.dvp
  c_.Put("CAF\xC3\x89.DVP", "cafe");  // CAFÉ.DVP
  c_.Put("ro/file.txt", "kept");
  chmod((c + "/ro").c_str(), 0555);
  // Making a device node needs privileges. Where it fails, the case that uses it is passed over.
  bool device = mknod((c + "/null.dvp").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  enum How { kRead, kReadWrite, kCreate };
  // A link is followed only while it stays inside the drive's folder: IN.DVP opens, OUT.DVP and
  // OUTDIR look as if they were not there. Creating over something that exists but is no ordinary
  // file is refused as access denied, where reading a pipe or device says not found.
  struct Case {
    const char* name;
    How how;
    uint16_t error;
  } cases[] = {
      {"PIPE.DVP", kRead, kDosFileNotFound},
      {"PIPE.DVP", kReadWrite, kDosFileNotFound},
      {"PIPE.DVP", kCreate, kDosAccessDenied},
      {"FOLDER.DVP", kRead, kDosAccessDenied},
      {"FOLDER.DVP", kCreate, kDosAccessDenied},
      {"NULL.DVP", kRead, kDosFileNotFound},
      {"OUT.DVP", kRead, kDosFileNotFound},
      {"OUTDIR\\X.TXT", kRead, kDosPathNotFound},
      {"OUTDIR\\NEW.TXT", kCreate, kDosPathNotFound},
      {"DANGLING.TXT", kCreate, kDosAccessDenied},
      {"IN.DVP", kRead, 0},
      {"\x82.DVP", kRead, 0},         // é
      {"\x90.DVP", kRead, 0},         // É finds é
      {"caf\x82.dvp", kRead, 0},      // café finds CAFÉ
      {"\x82T\x82.TXT", kCreate, 0},  // été.TXT
      {"RO\\FILE.TXT", kRead, 0},
      {"RO\\FILE.TXT", kCreate, kDosAccessDenied},
      {"RO\\NEW.TXT", kCreate, kDosAccessDenied},
  };
  alarm(10);  // a blocked open fails the test instead of hanging it
  for (const Case& k : cases) {
    if (!device && std::string(k.name) == "NULL.DVP") continue;
    uint16_t handle = 0;
    uint16_t error = k.how == kCreate ? files_->Create(k.name, 0, &handle)
                                      : files_->Open(k.name, k.how == kRead ? 0 : 2, &handle);
    EXPECT_EQ(error, k.error) << Shown(k.name);
    if (error == 0) {
      EXPECT_EQ(files_->Close(handle), 0);
    }
  }
  // Without this the pending alarm would kill the process during some later test.
  alarm(0);
  EXPECT_TRUE(std::filesystem::exists(c + "/\xC3\xA9T\xC3\xA9.TXT")) << "created in UTF-8";
  EXPECT_FALSE(std::filesystem::exists(d_.path() + "/made.txt")) << "nothing made outside";
  EXPECT_EQ(ReadFile(c + "/ro/file.txt"), "kept");
  // The fixture could not delete the file in this folder while it is read-only.
  chmod((c + "/ro").c_str(), 0755);
}

// DOS cuts each part of a name to 8.3 without a word, and refuses the characters it keeps out
// of names: the same file is found, made or refused as a real DOS would.
TEST_F(DosNames, NamesAreCutTo8Dot3AndRefusedCharactersRefused) {
  c_.Put("abcdefgh.dvp", "cut");
  c_.Put("LongDire/x.txt", "deep");
  struct Case {
    std::string name;
    uint16_t error;
    std::string host;
  } opened[] = {
      {"ABCDEFGHIJ.DVP", 0, "abcdefgh.dvp"},
      {"ABCDEFGH.DVPX", 0, "abcdefgh.dvp"},
      {"LONGDIRECTORY\\X.TXTS", 0, "LongDire/x.txt"},
      {"ABCDEFGHI", kDosFileNotFound, ""},
      {"A.B.DVP", kDosPathNotFound, ""},
      {".DVP", kDosPathNotFound, ""},
      {"W?-PIF.DVP", kDosPathNotFound, ""},
      {"MEN*\\MAIN.MNU", kDosPathNotFound, ""},
  };
  for (const Case& c : opened) {
    std::string host;
    EXPECT_EQ(files_->Resolve(c.name, false, &host), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(host, c_.path() + "/" + c.host) << c.name;
    }
  }
  for (char refused : std::string("\"+,:;<=>[]|*?\x01\x1f", 15)) {
    std::string name = std::string("WP") + refused + "X.DVP";
    uint16_t handle = 0;
    EXPECT_EQ(files_->Create(name, 0, &handle), kDosPathNotFound) << Shown(name);
    EXPECT_EQ(files_->Open(name, 0, &handle), kDosPathNotFound) << Shown(name);
  }
  // What is made takes the cut name.
  uint16_t handle = 0;
  ASSERT_EQ(files_->Create("WORK.DVPX", 0, &handle), 0);
  EXPECT_EQ(files_->Close(handle), 0);
  ASSERT_EQ(files_->Create("MENUS\\LONGNAME1234.MNU", 0, &handle), 0);
  EXPECT_EQ(files_->Close(handle), 0);
  EXPECT_EQ(files_->Rename("WORK.DVP", "RENAMEDFILE.DVPX"), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(c_.path())) {
    names.push_back(entry.path().string().substr(c_.path().size() + 1));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LongDire", "LongDire/x.txt", "Menus",
                                             "Menus/LONGNAME.MNU", "Menus/Main.MNU", "RENAMEDF.DVP",
                                             "abcdefgh.dvp", "wp-pif.dvp"}));
}

// Wildcards in delete and rename match as DOSBox's FAT driver matches them: a delete takes every
// file that matches, a rename the first match in name order, to the new name as it stands.
TEST_F(DosNames, WildcardsMatchInDeleteAndRenameOnly) {
  for (const char* name : {"a.dv$", "B.DV$", "AB.DV$", "B.DV#", "work.dvp", "longername.dv$"}) {
    c_.Put(name, name);
  }
  std::filesystem::create_directory(c_.path() + "/D.DV$");
  c_.Put("ro.dv$", "kept");
  chmod((c_.path() + "/ro.dv$").c_str(), 0444);
  auto exists = [&](const std::string& host) {
    return std::filesystem::exists(c_.path() + "/" + host);
  };

  // `?` matches one character or none at the end of a part; `*` the rest of the part.
  int deleted = 0;
  EXPECT_EQ(files_->Delete("?.DV$", &deleted), 0);
  EXPECT_EQ(deleted, 2);  // A.DV$ and B.DV$, not AB.DV$
  EXPECT_FALSE(exists("a.dv$"));
  EXPECT_FALSE(exists("B.DV$"));
  EXPECT_EQ(files_->Delete("*.DV$", &deleted), 0);
  EXPECT_EQ(deleted, 1);  // AB.DV$; the read-only file and the directory stay
  EXPECT_FALSE(exists("AB.DV$"));
  EXPECT_TRUE(exists("ro.dv$") && exists("D.DV$") && exists("longername.dv$"));
  EXPECT_EQ(files_->Delete("*.DV$", &deleted), kDosAccessDenied);  // only the read-only one
  EXPECT_EQ(files_->Delete("*.XYZ", &deleted), kDosFileNotFound);
  EXPECT_EQ(files_->Delete("NO*\\*.DV$", &deleted), kDosPathNotFound);

  // A rename to a wildcard name that matches an entry is refused; one that matches none makes an
  // entry of that very name.
  EXPECT_EQ(files_->Rename("*.DV#", "*.DVP"), kDosAccessDenied);
  std::string renamed;
  EXPECT_EQ(files_->Rename("*.DV#", "*.NEW", &renamed), 0);
  EXPECT_EQ(renamed, "B.DV#");
  EXPECT_TRUE(exists("*.NEW"));
  EXPECT_EQ(files_->Rename("W*", "WORKS.DVP"), kDosFileNotFound);  // W* is W*.: no extension
  EXPECT_EQ(files_->Rename("W*.*", "WORKS.DVP", &renamed), 0);
  EXPECT_EQ(renamed, "work.dvp");
  EXPECT_TRUE(exists("WORKS.DVP"));
  EXPECT_EQ(files_->Rename("Q*.*", "X.DVP"), kDosFileNotFound);
  chmod((c_.path() + "/ro.dv$").c_str(), 0644);
}

// ---- DOS calls as the program makes them ------------------------------------------------------

// A machine whose drive C is a folder of its own, with the given faults (KORVEL_FAULT), its console
// recorded and its trace kept; names and data go through 2000:0000.
struct DosPc {
  explicit DosPc(const std::vector<DosFault>& faults = {}) {
    std::filesystem::create_directory(folder.path() + "/c");
    pc = std::make_unique<Pc>(folder.path() + "/desktop", folder.path() + "/trace", &console,
                              [&](Settings& s) {
                                s.drives[2] = folder.path() + "/c";
                                s.faults = faults;
                              });
  }
  Registers Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, const std::string& bytes = "") {
    for (size_t i = 0; i <= bytes.size(); ++i) {
      pc->memory.Write(0x2000, static_cast<uint16_t>(i), i < bytes.size() ? bytes[i] : 0);
    }
    Registers r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.ds = 0x2000;
    return pc->Call(0x21, r);
  }
  std::string Host(const std::string& name) const { return folder.path() + "/c/" + name; }
  // The `what` of every request traced so far.
  std::vector<std::string> Said() {
    std::vector<std::string> out;
    std::istringstream lines(ReadFile(folder.path() + "/trace"));
    for (std::string line; std::getline(lines, line);) {
      out.push_back(nlohmann::json::parse(line).value("what", ""));
    }
    return out;
  }
  TempFolder folder;
  RecordingConsole console;
  std::unique_ptr<Pc> pc;
};

bool Carry(const Registers& r) {
  return (r.flags & 1) != 0;
}

TEST(DosCalls, AttributesCommitAndAZeroByteWriteAsDosHasThem) {
  DosPc dos;
  // Create takes its attributes in CX, archive always among them.
  Registers r = dos.Dos(0x3C00, 0, kDosHidden, "WP.DVP");
  ASSERT_FALSE(Carry(r));
  uint16_t handle = r.ax;
  EXPECT_FALSE(Carry(dos.Dos(0x4000, handle, 4, "ABCD")));
  EXPECT_FALSE(Carry(dos.Dos(0x6800, handle)));
  EXPECT_FALSE(Carry(dos.Dos(0x3E00, handle)));
  EXPECT_EQ(dos.Dos(0x6800, handle).ax, kDosInvalidHandle);
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "WP.DVP").cx, kDosHidden | kDosArchive);

  // A write of nothing cuts the file where the handle is.
  handle = dos.Dos(0x3D02, 0, 0, "WP.DVP").ax;
  EXPECT_EQ(dos.Dos(0x3F00, handle, 2).ax, 2);
  r = dos.Dos(0x4000, handle, 0);
  EXPECT_FALSE(Carry(r));
  EXPECT_EQ(r.ax, 0);
  dos.Dos(0x3E00, handle);
  EXPECT_EQ(ReadFile(dos.Host("WP.DVP")), "AB");

  // Read-only is the host's write bits; hidden, system and archive are kept beside the file,
  // also through a rename, and a write sets archive again.
  struct Case {
    uint16_t set, got;
  } cases[] = {{kDosReadOnly | kDosSystem, kDosReadOnly | kDosSystem},
               {0, 0},
               {kDosHidden | kDosSystem | kDosArchive, kDosHidden | kDosSystem | kDosArchive},
               {kDosArchive, kDosArchive}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Carry(dos.Dos(0x4301, 0, c.set, "WP.DVP"))) << c.set;
    EXPECT_EQ(dos.Dos(0x4300, 0, 0, "WP.DVP").cx, c.got) << c.set;
    struct stat info;
    ASSERT_EQ(stat(dos.Host("WP.DVP").c_str(), &info), 0);
    EXPECT_EQ((info.st_mode & 0222) == 0, (c.set & kDosReadOnly) != 0) << c.set;
  }
  dos.Dos(0x4301, 0, kDosHidden, "WP.DVP");
  Registers rename;
  rename.ax = 0x5600, rename.ds = 0x2000, rename.dx = 0, rename.es = 0x2000, rename.di = 7;
  for (size_t i = 0; i < 14; ++i)
    dos.pc->memory.Write(0x2000, static_cast<uint16_t>(i), "WP.DVP\0OLD.DVP"[i]);
  dos.pc->memory.Write(0x2000, 14, 0);
  EXPECT_FALSE(Carry(dos.pc->Call(0x21, rename)));
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "OLD.DVP").cx, kDosHidden);
  for (size_t i = 0; i < 14; ++i)
    dos.pc->memory.Write(0x2000, static_cast<uint16_t>(i), "OLD.DVP\0WP.DVP"[i]);
  rename.di = 8;
  EXPECT_FALSE(Carry(dos.pc->Call(0x21, rename)));
  handle = dos.Dos(0x3D01, 0, 0, "WP.DVP").ax;
  dos.Dos(0x4000, handle, 1, "x");
  dos.Dos(0x3E00, handle);
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "WP.DVP").cx, kDosHidden | kDosArchive);

  // Directories, what is missing, and what 4301h cannot set.
  std::filesystem::create_directory(dos.Host("DIR"));
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "DIR").cx, kDosDirectory);
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "NONE.DVP").ax, kDosFileNotFound);
  EXPECT_EQ(dos.Dos(0x4300, 0, 0, "NODIR\\WP.DVP").ax, kDosPathNotFound);
  EXPECT_EQ(dos.Dos(0x4301, 0, kDosDirectory, "WP.DVP").ax, kDosAccessDenied);
  EXPECT_EQ(dos.Dos(0x4301, 0, 0, "DIR").ax, kDosAccessDenied);
  EXPECT_EQ(dos.Dos(0x4302, 0, 0, "WP.DVP").ax, kDosInvalidFunction);

  dos.pc->machine->Finish();
  std::vector<std::string> said = dos.Said();
  auto has = [&](const std::string& text) {
    return std::find(said.begin(), said.end(), text) != said.end();
  };
  EXPECT_TRUE(has("DOS create WP.DVP: handle 5"));
  EXPECT_TRUE(has("DOS commit handle 5"));
  EXPECT_TRUE(has("DOS commit handle 5: error 6 (invalid handle)"));
  EXPECT_TRUE(has("DOS write handle 5: 0 bytes, the file cut at 2"));
  EXPECT_TRUE(has("DOS attributes of WP.DVP: 22h (hidden, archive)"));
  EXPECT_TRUE(has("DOS set attributes of WP.DVP to 05h (read-only, system)"));
  EXPECT_TRUE(has("DOS attributes of NONE.DVP: error 2 (not found)"));
}

// The faults KORVEL_FAULT can make beside a DOS error: a critical error, by default the one of a
// write-protected disk, and Ctrl-Break.
TEST(Settings, FaultsNameAnErrorACriticalErrorOrCtrlBreak) {
  struct Case {
    const char* value;
    bool good;
    DosFault::Kind kind;
    uint16_t error;
  } cases[] = {{"40:1:1D", true, DosFault::kError, 0x1D},
               {"40:1:critical", true, DosFault::kCritical, 0x00},
               {"3D:2:critical:02", true, DosFault::kCritical, 0x02},
               {"41:3:break", true, DosFault::kBreak, 0},
               {"40:1:critical:0D", false, DosFault::kError, 0},
               {"40:1:critical:", false, DosFault::kError, 0},
               {"40:1:brake", false, DosFault::kError, 0},
               {"4C:1:break", false, DosFault::kError, 0}};
  for (const Case& c : cases) {
    setenv("KORVEL_FAULT", c.value, 1);
    std::string error;
    testing::internal::CaptureStderr();
    Settings settings = Settings::FromEnvironment(&error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.empty(), c.good) << c.value;
    if (c.good) {
      ASSERT_EQ(settings.faults.size(), 1u) << c.value;
      EXPECT_EQ(settings.faults[0].kind, c.kind) << c.value;
      EXPECT_EQ(settings.faults[0].error, c.error) << c.value;
    }
  }
  unsetenv("KORVEL_FAULT");
}

// Without a handler of the program's, a critical error gets COMMAND.COM's question, and a batch
// file's run takes Abort: the program ends there, the call never returns to it, and a batch file
// sees ERRORLEVEL 0 as after a success. This is why KORVEL sets a handler of its own.
TEST(DosCalls, ACriticalErrorWithoutAHandlerAsksAndEndsTheProgram) {
  struct Case {
    uint8_t service;
    uint16_t code;
    const char* said;
  } cases[] = {{0x40, 0x00, "Write protect error writing drive C"},
               {0x3D, 0x02, "Not ready error reading drive C"}};
  for (const Case& c : cases) {
    DosPc dos({DosFault{c.service, 1, c.code, DosFault::kCritical}});
    uint16_t handle = dos.Dos(0x3C00, 0, 0, "WP.DVP").ax;
    if (c.service == 0x40) {
      dos.Dos(0x4000, handle, 4, "ABCD");
    } else {
      dos.Dos(0x3D00, 0, 0, "WP.DVP");
    }
    EXPECT_TRUE(dos.pc->machine->Ended()) << c.said;
    EXPECT_EQ(dos.pc->machine->ExitStatus(), 0) << c.said;
    EXPECT_EQ(dos.console.errorOutput, std::string("\n") + c.said + "\nAbort, Retry, Fail?A\n");
    EXPECT_EQ(ReadFile(dos.Host("WP.DVP")), "");
  }
}

// With a handler of the program's, DOS calls it with the error as DOS describes it and acts on
// its answer: fail (error 53h, the real error through 59h), retry (the call carried out), ignore
// (not allowed for these errors: taken for fail) or abort (the program ends). A handler that
// does not keep the registers DOS relies on stops the run.
TEST(DosCalls, AProgramsCriticalErrorHandlerDecides) {
  struct Case {
    uint8_t answer;
    bool clobbers;
    bool carry;
    uint16_t ax;      // after the write
    uint16_t detail;  // the extended error
    int status;       // -1: the run goes on
  } cases[] = {{3, false, true, kDosFail, 0x13, -1},
               {1, false, false, 4, 0, -1},
               {0, false, true, kDosFail, 0x13, -1},
               {2, false, false, 0, 0, 0},
               {3, true, false, 0, 0, 125}};
  for (const Case& c : cases) {
    DosPc dos({DosFault{0x40, 1, 0x00, DosFault::kCritical}});
    std::vector<Registers> calls;
    dos.pc->machine->SetProgramCall([&](uint16_t segment, uint16_t offset, Registers& regs) {
      EXPECT_EQ(segment, 0x3000);
      EXPECT_EQ(offset, 0x0010);
      calls.push_back(regs);
      regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | c.answer);
      if (c.clobbers) regs.bx = 0;
      return true;
    });
    Registers v;
    v.ax = 0x2524, v.ds = 0x3000, v.dx = 0x0010;
    dos.pc->Call(0x21, v);
    uint16_t handle = dos.Dos(0x3C00, 0, 0, "WP.DVP").ax;
    Registers r = dos.Dos(0x4000, handle, 4, "ABCD");
    std::string which = "answer " + std::to_string(c.answer);
    ASSERT_EQ(calls.size(), 1u) << which;
    // A disk error while writing, in the data; fail and retry allowed, ignore not; drive C.
    EXPECT_EQ(calls[0].ax, 0x1F02) << which;
    EXPECT_EQ(calls[0].di, 0x0000) << which;
    EXPECT_EQ(calls[0].bx, handle) << which;
    EXPECT_EQ(calls[0].cx, 4) << which;
    if (c.status >= 0) {
      EXPECT_TRUE(dos.pc->machine->Ended()) << which;
      EXPECT_EQ(dos.pc->machine->ExitStatus(), c.status) << which;
      EXPECT_EQ(ReadFile(dos.Host("WP.DVP")), "") << which;
      continue;
    }
    EXPECT_FALSE(dos.pc->machine->Ended()) << which;
    EXPECT_EQ(Carry(r), c.carry) << which;
    EXPECT_EQ(r.ax, c.ax) << which;
    if (c.carry) {
      EXPECT_EQ(dos.Dos(0x5900).ax, c.detail) << which;
    }
    dos.Dos(0x3E00, handle);
    EXPECT_EQ(ReadFile(dos.Host("WP.DVP")), c.carry ? "" : "ABCD") << which;
    EXPECT_EQ(dos.console.errorOutput, "") << which;
  }
}

// Ctrl-Break at a call: DOS's own handler ends the program (after "^C"); the program's decides:
// a return with IRET lets DOS carry the call out, one with carry set (RETF) ends the program.
TEST(DosCalls, CtrlBreakGoesToTheProgramsHandler) {
  for (int handler : {0, 1, 2}) {  // none, one that goes on, one that asks for the end
    DosPc dos({DosFault{0x40, 1, 0, DosFault::kBreak}});
    dos.pc->machine->SetProgramCall([&](uint16_t, uint16_t, Registers& regs) {
      regs.flags = handler == 2 ? 1 : 0;
      return true;
    });
    if (handler != 0) {
      Registers v;
      v.ax = 0x2523, v.ds = 0x3000;
      dos.pc->Call(0x21, v);
    }
    uint16_t handle = dos.Dos(0x3C00, 0, 0, "WP.DVP").ax;
    Registers r = dos.Dos(0x4000, handle, 4, "ABCD");
    std::string which = "handler " + std::to_string(handler);
    EXPECT_EQ(dos.pc->machine->Ended(), handler != 1) << which;
    if (handler == 1) {
      EXPECT_EQ(r.ax, 4) << which;
      dos.Dos(0x3E00, handle);
    }
    EXPECT_EQ(ReadFile(dos.Host("WP.DVP")), handler == 1 ? "ABCD" : "") << which;
    EXPECT_EQ(dos.console.output, handler == 0 ? "^C\n" : "") << which;
  }
}

// DOS keeps the vectors of program end, Ctrl-Break and critical errors in the PSP and puts them
// back from there when the program ends.
TEST(DosCalls, VectorsAreSetAndPutBackFromThePspAtTheEnd) {
  DosPc dos;
  Bus bus(dos.pc->memory);
  uint16_t defaultOffset = bus.PeekWord(0, 0x24 * 4),
           defaultSegment = bus.PeekWord(0, 0x24 * 4 + 2);
  EXPECT_EQ(bus.PeekWord(Machine::kPspSegment, 0x12), defaultOffset);
  EXPECT_EQ(bus.PeekWord(Machine::kPspSegment, 0x14), defaultSegment);
  Registers v;
  v.ax = 0x2524, v.ds = 0x3000, v.dx = 0x0010;
  dos.pc->Call(0x21, v);
  v = Registers();
  v.ax = 0x3524;
  v = dos.pc->Call(0x21, v);
  EXPECT_EQ(v.es, 0x3000);
  EXPECT_EQ(v.bx, 0x0010);
  v = Registers();
  v.ax = 0x4C00;
  dos.pc->Call(0x21, v);
  EXPECT_EQ(bus.PeekWord(0, 0x24 * 4), defaultOffset);
  EXPECT_EQ(bus.PeekWord(0, 0x24 * 4 + 2), defaultSegment);
}

TEST(DesktopFile, OnlyARegularFileOfBoundedSizeIsUsed) {
  TempFolder folder;
  std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // One byte over the limit, the smallest size that must be refused.
  std::string big = folder.Put("big", std::string(kLargestDesktopFile + 1, ' '));
  std::string why;
  for (const std::string& path : {std::string("/dev/zero"), fifo, folder.path(), big}) {
    EXPECT_FALSE(DesktopFileUsable(path, &why)) << path;
    DesktopStore store(path);
    Desktop d;
    // Either step may be the one that refuses; what counts is that the two together never give a
    // desktop.
    EXPECT_FALSE(store.Lock(&why) && store.Load(&d, &why)) << path;
    // The run stops at once, before anything is read.
    setenv("KORVEL_DESKTOP", path.c_str(), 1);
    std::string error;
    Settings::FromEnvironment(&error);
    EXPECT_NE(error.find("the desktop"), std::string::npos) << path;
  }
  // The variable belongs to the whole process, so it must not stay set for the tests that follow.
  unsetenv("KORVEL_DESKTOP");
  // A missing file is no error, since the store creates it on the first load.
  EXPECT_TRUE(DesktopFileUsable(folder.path() + "/missing", &why));
}

TEST(Settings, ACurrentDirectoryTooLongForDriveCStopsTheRun) {
  TempFolder folder;
  // The current directory belongs to the whole process, so the change is made in a child. The
  // child leaves by _exit, which runs no destructors and so leaves the folder for the parent to
  // remove; its status tells which step failed.
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(2);
    std::string part(200, 'd');
    // 22 names of 200 characters with their separators make 4422, past the limit of 4096. Going
    // down one relative name at a time keeps each call's own path short.
    for (int i = 0; i < 22; ++i) {
      if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0) _exit(3);
    }
    std::string error;
    Settings::FromEnvironment(&error);
    _exit(error.find("longer than 4096") != std::string::npos ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- streams on a window ---------------------------------------------------------------------

std::string Stream(uint8_t type, std::vector<uint8_t> commands) {
  // ESC, the stream type, then the length of the commands, low byte first. The high byte is fixed
  // at 0, so a stream built here holds at most 255 bytes. Hide, C7h to the manager, comes out as
  // 1B 10 01 00 C7.
  std::string out = {'\x1b', static_cast<char>(type), static_cast<char>(commands.size()), 0};
  for (uint8_t c : commands) out += static_cast<char>(c);
  return out;
}

TEST(Streams, CommandsChangeTheTargetWindow) {
  Desktop d = Desktop::Fresh();
  Window* own = d.FindWindow(kOwnWindowSegment);
  ASSERT_NE(own, nullptr);
  // Arguments follow their command directly: C3h takes rows and columns, C4h the origin's row and
  // column. The returned text names the commands in the order they were carried out.
  EXPECT_EQ(d.ApplyStreams(own, Stream(0x00, {0xC3, 10, 40, 0xC4, 0, 0})),
            "size 10x40, origin 0,0");
  EXPECT_EQ(own->rows, 10);
  EXPECT_EQ(own->cols, 40);
  // Two streams in one write.
  EXPECT_EQ(
      d.ApplyStreams(own, Stream(0x00, {0xC2, 2, 3, 0xC4, 1, 5}) + Stream(0x00, {0xD7, 0xE4})),
      "position 2,3, origin 1,5, frame off, redraw");
  EXPECT_EQ(own->row, 2);
  EXPECT_EQ(own->col, 3);
  EXPECT_EQ(own->originRow, 1);
  EXPECT_EQ(own->originCol, 5);
  EXPECT_FALSE(own->frame);
  EXPECT_EQ(own->redraws, 1);

  // The cases run on one window and build on each other, so their order matters. Suspended stays
  // through the last four, because moving between foreground and background or changing where the
  // program may run does not touch the visibility.
  struct Case {
    uint8_t command;
    const char* said;
    Visibility visibility;
    bool foreground, foregroundOnly;
  } manager[] = {
      {0xC7, "hide", Visibility::kHidden, true, false},
      {0xC6, "show", Visibility::kShown, true, false},
      {0xC8, "suspend", Visibility::kSuspended, true, false},
      {0xC9, "to the background", Visibility::kSuspended, false, false},
      {0xC1, "to the foreground", Visibility::kSuspended, true, false},
      {0x86, "run only in the foreground", Visibility::kSuspended, true, true},
      {0x87, "run in the background too", Visibility::kSuspended, true, false},
  };
  for (const Case& c : manager) {
    EXPECT_EQ(d.ApplyStreams(own, Stream(0x10, {c.command})), c.said);
    EXPECT_EQ(own->visibility, c.visibility) << c.said;
    EXPECT_EQ(own->foreground, c.foreground) << c.said;
    EXPECT_EQ(own->foregroundOnly, c.foregroundOnly) << c.said;
  }
}

TEST(Streams, StartedProgramsStackAndUnknownTargetsChangeNothing) {
  Desktop d = Desktop::Fresh();
  std::string record(kRecordSize, '\0');
  uint16_t first = d.StartProgram(record);
  uint16_t second = d.StartProgram(record);
  EXPECT_EQ(first, kFirstFreeHandleSegment);
  // Starting a program uses up two handles, so the second one lies two steps further on.
  EXPECT_EQ(second, kFirstFreeHandleSegment + 2 * kHandleStep);
  // Order 1 is the window in front: the program started last lies on top and pushes the others
  // back.
  EXPECT_EQ(d.FindWindow(second)->order, 1);
  EXPECT_EQ(d.FindWindow(first)->order, 2);
  EXPECT_EQ(d.FindWindow(kOwnWindowSegment)->order, 3);
  d.ApplyStreams(d.FindWindow(kOwnWindowSegment), Stream(0x10, {0xC0}));
  // The raised window goes to the front and the two that were above it move back one place,
  // keeping their order.
  EXPECT_EQ(d.FindWindow(kOwnWindowSegment)->order, 1);
  EXPECT_EQ(d.FindWindow(second)->order, 2);
  EXPECT_EQ(d.FindWindow(first)->order, 3);

  std::string before = d.Serialize();
  // Commands for a window that does not exist are still decoded and described, so the trace can
  // name them, but they have nothing to act on.
  EXPECT_EQ(d.ApplyStreams(nullptr, Stream(0x10, {0xC7})), "hide");
  EXPECT_EQ(d.ApplyStreams(d.FindWindow(first), Stream(0x00, {0x99, 1})),
            "unknown window command 99h");
  EXPECT_EQ(d.ApplyStreams(d.FindWindow(first), Stream(0x00, {0xC2, 1})),
            "window command C2h without its arguments");
  EXPECT_EQ(d.Serialize(), before);
}

// ---- the desktop file --------------------------------------------------------------------------

TEST(DesktopFile, RoundTripKeepsEveryByte) {
  Desktop d = Desktop::Fresh();
  std::string record;
  // Since 73 is odd, the pattern runs through all 256 byte values before the fixed fields are put
  // in, so any value the file format could not carry would show.
  for (size_t i = 0; i < kRecordSize; ++i) record += static_cast<char>((i * 73 + 41) & 0xFF);
  record[0] = 0;
  std::string title = "W\xA4rd Pro";  // ñ in code page 437
  // The title field is 30 bytes from offset 2, filled up with blanks. The window's title is
  // expected back without them.
  record.replace(2, 30, (title + std::string(30, ' ')).substr(0, 30));
  // A height of 0 asks for the default, so the window gets 25 rows below, while the width of 40 is
  // taken as it stands.
  record[0x180] = 0;
  record[0x181] = 40;
  uint16_t started = d.StartProgram(record);
  ASSERT_NE(started, 0);
  d.FindMailbox(kOwnMailboxSegment)->name = "MAIL\x1b[2J BOX \x81";
  d.AddSound(900, 7);
  d.AddSound(440, 250, true);
  // Blanks, quotes and a backslash just before a quote are the places where a mistake in escaping
  // would end the text early.
  d.AddError(started, "C:\\DIR\\ \"\\\"");
  d.AddError(kOwnWindowSegment, " a \"quoted\" \xC4 text ");
  d.ApplyStreams(d.FindWindow(started), Stream(0x10, {0xC8, 0xC9, 0x86}));

  Desktop back;
  ASSERT_TRUE(Desktop::Parse(d.Serialize(), &back));
  EXPECT_EQ(back.Serialize(), d.Serialize());
  // The store trusts this: a desktop it wrote reads back as the same desktop, field by field.
  EXPECT_TRUE(back == d);
  EXPECT_EQ(back.FindWindow(started)->record, record);
  EXPECT_EQ(back.FindWindow(started)->title, title);
  EXPECT_EQ(back.FindWindow(started)->rows, 25);
  EXPECT_EQ(back.FindWindow(started)->cols, 40);
  EXPECT_EQ(back.FindMailbox(kOwnMailboxSegment)->name, "MAIL\x1b[2J BOX \x81");
  // What a person reads shows control codes as the screen's glyphs, never raw.
  for (const std::string& shown : {back.Describe(), back.ToJson()}) {
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("MAIL\u2190[2J BOX \u00fc"), std::string::npos) << shown;
  }
  EXPECT_NE(back.ToJson().find("\"title\":\"W\xC3\xB1rd Pro\""), std::string::npos);
  EXPECT_NE(back.ToJson().find("\"text\":\" a \\\"quoted\\\" \xE2\x94\x80 text \""),
            std::string::npos);

  // Only the last 50 sounds and 20 error texts stay.
  for (int i = 0; i < 60; ++i) d.AddSound(static_cast<uint16_t>(i), 1);
  for (int i = 0; i < 30; ++i) d.AddError(kOwnWindowSegment, std::to_string(i));
  EXPECT_EQ(d.sounds.size(), kSoundsKept);
  // Of the frequencies 0 to 59 the last 50 remain, so the oldest is 10; the two sounds added first
  // are gone as well. The error texts work out alike, 30 less 20.
  EXPECT_EQ(d.sounds.front().frequency, 10);
  EXPECT_EQ(d.errors.size(), kErrorsKept);
  EXPECT_EQ(d.errors.front().text, "10");
}

// The file is read in the layout Serialize writes; the same JSON laid out otherwise reads the
// same, and a value out of range is damage whatever the layout.
TEST(DesktopFile, EveryLayoutOfTheSameDocumentReadsAlike) {
  Desktop d = Desktop::Fresh();
  // Filling the record with 07h makes its hex text end in 0707, which the case that cuts it short
  // looks for.
  std::string record(kRecordSize, '\x07');
  record[0] = 0;
  d.StartProgram(record);
  d.FindMailbox(kOwnMailboxSegment)->name = "A\x01\"\\\xE1";
  d.AddSound(440, 3, true);
  d.AddError(kOwnWindowSegment, "x");
  const std::string written = d.Serialize();
  // Changes the first place where `from` occurs. If the writer's layout no longer has it, the test
  // fails here, since the case would otherwise check the unchanged text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = written;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"as written", written, true},
      {"indented", nlohmann::ordered_json::parse(written).dump(2) + "\n", true},
      {"members in another order",
       replaced("{\"format\":\"korvel-desktop 2\",\"next\":\"3a80\",",
                "{\"next\":\"3a80\",\"format\":\"korvel-desktop 2\","),
       true},
      {"an escape the writer does not use", replaced("\"name\":\"A", "\"name\":\"\\u0041"), true},
      {"upper-case handle", replaced("\"handle\":\"3a00\"", "\"handle\":\"3A00\""), true},
      {"no line end", written.substr(0, written.size() - 1), true},
      {"row too large", replaced("\"row\":0", "\"row\":256"), false},
      {"negative row", replaced("\"row\":0", "\"row\":-1"), false},
      {"fractional row", replaced("\"row\":0", "\"row\":0.5"), false},
      {"unknown state", replaced("\"state\":\"shown\"", "\"state\":\"gone\""), false},
      {"record cut short", replaced("0707\"", "\""), false},
      {"something after it", written + "{}", false},
      {"cut short", written.substr(0, written.size() / 2), false},
  };
  for (const Case& c : cases) {
    Desktop back;
    ASSERT_EQ(Desktop::Parse(c.text, &back), c.read) << c.what;
    if (c.read) {
      EXPECT_TRUE(back == d) << c.what;
    }
  }
}

TEST(DesktopFile, DamagedFilesAreReplacedByAFreshDesktop) {
  std::string whole = Desktop::Fresh().Serialize();
  Desktop d;
  EXPECT_FALSE(Desktop::Parse(whole.substr(0, whole.size() - 4), &d));  // no "end"
  EXPECT_FALSE(Desktop::Parse("", &d));
  EXPECT_FALSE(Desktop::Parse("KORVEL-DESKTOP 1\nnext 3a40\nend\n", &d));  // no DOS window

  TempFolder folder;
  std::string path = folder.Put("desktop", "garbage\n");
  Desktop loaded = LoadDesktop(path);
  EXPECT_EQ(loaded.Serialize(), whole);
  // Loading a damaged file also repairs it on disk, so the next run reads a good one.
  EXPECT_EQ(ReadFile(path), whole);
  // A missing file is created.
  EXPECT_EQ(LoadDesktop(folder.path() + "/new").Serialize(), whole);
  EXPECT_EQ(ReadFile(folder.path() + "/new"), whole);
}

// ---- the machine -------------------------------------------------------------------------------

TEST(Machine, MessageCallsTraceTheirStackWordsInPushAndPopOrder) {
  TempFolder folder;
  std::string trace = folder.path() + "/trace";
  Pc pc(folder.path() + "/desktop", trace);
  Registers r;
  r.ax = 0x1201, r.bx = 0x0001;
  pc.Call(0x15, r);
  // The handle comes back on the stack as two words, with the segment below the offset.
  EXPECT_EQ(pc.stack.words, (std::vector<uint16_t>{0x3A00, 0x0000}));  // low word on top

  // A hide stream to a started program's window: address, length, then the handle on top.
  pc.memory.Write(0x2000, 0, 0x1B);
  pc.memory.Write(0x2000, 1, 0x10);
  pc.memory.Write(0x2000, 2, 0x01);
  pc.memory.Write(0x2000, 3, 0x00);
  pc.memory.Write(0x2000, 4, 0xC7);
  r.ax = 0x1200, r.bx = 0x0500;
  // Each double word is pushed high word first: the address 2000:0000, the length 0000 0005, the
  // handle 3A40:0000. No program was started, so no window has that handle, and the call is still
  // traced with its data.
  pc.Call(0x15, r, {0x2000, 0x0000, 0x0000, 0x0005, 0x3A40, 0x0000});
  pc.machine->Finish();

  std::istringstream lines(ReadFile(trace));
  std::string own, stream;
  std::getline(lines, own);
  std::getline(lines, stream);
  EXPECT_NE(own.find("\"push\":[],\"pop\":[\"0000\",\"3a00\"]"), std::string::npos) << own;
  EXPECT_NE(stream.find("\"push\":[\"2000\",\"0000\",\"0000\",\"0005\",\"3a40\",\"0000\"],"
                        "\"pop\":[],\"data\":\"1b100100c7\""),
            std::string::npos)
      << stream;
  EXPECT_NE(stream.find("\"what\":\"stream to 3a40 (no such window"), std::string::npos) << stream;
}

TEST(Machine, CriticalRegionKeepsOtherRunsOutUntilItEnds) {
  TempFolder folder;
  std::string desktop = folder.path() + "/desktop";
  int ready[2];
  // The pipe tells the parent that the child is inside its region. Without it the parent might ask
  // first and not have to wait.
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    Pc pc(desktop);
    pc.Dv(0x101B);
    if (write(ready[1], "x", 1) != 1) _exit(2);
    // Holds the region for 0.3 seconds. The parent must be kept waiting for more than 0.2, which
    // leaves some room for the time it needs to start.
    usleep(300 * 1000);
    pc.Dv(0x1019, 1, 1);
    pc.Dv(0x101C);
    // Leaves without Finish, so its sound counts only if the end of the region wrote it to the
    // file.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  Pc pc(desktop);
  auto start = std::chrono::steady_clock::now();
  // Blocks here until the child's region ends.
  pc.Dv(0x1019, 2, 2);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_GT(waited, 0.2);
  // The child's sound reached the desktop as its region ended; this run's, with its next
  // request of the desktop.
  EXPECT_EQ(LoadDesktop(desktop).sounds.size(), 1u);
  pc.Dv(0x1016);  // is 0000:0000 an object? (a request that reads the desktop)
  Desktop d = LoadDesktop(desktop);
  ASSERT_EQ(d.sounds.size(), 2u);
  EXPECT_EQ(d.sounds[0].frequency, 1);
  EXPECT_EQ(d.sounds[1].frequency, 2);

  // A run that ends inside a region gives it up: another run gets in (within a time limit).
  pc.Dv(0x101B);
  pc.Dv(0x1019, 3, 3);  // inside its own region the run does not wait for itself
  // The region is not ended by the program. This process goes on living, so it must be Finish that
  // gives the region up, not the end of the process.
  pc.machine->Finish();
  child = fork();
  if (child == 0) {
    // If the region were still held, the alarm would kill the child by a signal, and WIFEXITED
    // would then be false.
    alarm(5);
    Pc other(desktop);
    other.Dv(0x1019, 4, 4);
    _exit(0);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the other run was kept out";
}

TEST(Machine, TheDesktopFileIsReplacedOnlyWhenARequestChangedIt) {
  TempFolder folder;
  std::string desktop = folder.path() + "/desktop";
  Pc pc(desktop);
  // A file put in place of the old one has a new inode number, while one written in place keeps
  // its number. Zero stands for a missing file.
  auto inode = [&]() {
    struct stat info;
    return stat(desktop.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  pc.Dv(0x1111, 1);  // justify on: the fresh desktop has it on already
  ino_t before = inode();
  ASSERT_NE(before, 0u);
  pc.Dv(0x1111, 1);
  EXPECT_EQ(inode(), before) << "nothing changed, nothing written";
  pc.Dv(0x1111, 0);
  EXPECT_NE(inode(), before) << "a change replaces the file";
  EXPECT_FALSE(LoadDesktop(desktop).FindWindow(kOwnWindowSegment)->justify);
}

TEST(Machine, SpeakerTonesLastOnTheSimulatedClockAndReachTheDesktop) {
  TempFolder folder;
  Pc pc(folder.path() + "/desktop");
  auto tone = [&](uint16_t divisor, uint32_t micros) {
    // Programs the PC's timer channel 2 for a square wave, then gives the divisor low byte first.
    // Bits 0 and 1 of port 61h let the timer through to the speaker, and the other bits are kept
    // as read.
    pc.machine->PortOut(0x43, 0xB6);
    pc.machine->PortOut(0x42, static_cast<uint8_t>(divisor));
    pc.machine->PortOut(0x42, static_cast<uint8_t>(divisor >> 8));
    pc.machine->PortOut(0x61, static_cast<uint8_t>(pc.machine->PortIn(0x61) | 3));
    Registers r;
    // INT 15h function 86h waits for the microseconds in CX:DX, high word in CX.
    r.ax = 0x8600, r.cx = static_cast<uint16_t>(micros >> 16), r.dx = static_cast<uint16_t>(micros);
    pc.Call(0x15, r);
  };
  auto start = std::chrono::steady_clock::now();
  tone(1356, 250000);  // 880 Hz for a quarter of a second
  tone(2712, 100000);  // a new pitch ends the tone before it
  pc.machine->PortOut(0x61, static_cast<uint8_t>(pc.machine->PortIn(0x61) & ~3));
  tone(1193, 50000);  // still sounding when the run ends
  pc.machine->Finish();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The three waits add up to 0.4 simulated seconds, so a run that really slept could not stay
  // under this.
  EXPECT_LT(took, 0.2) << "the waits were not waited for real";

  Desktop d = LoadDesktop(folder.path() + "/desktop");
  ASSERT_EQ(d.sounds.size(), 3u);
  // The frequency is the timer's 1193182 Hz divided by the divisor, with the fraction dropped:
  // 1193182 / 1356 is 879.9, so 879 and not 880. The duration is the simulated time up to the next
  // pitch, the speaker's switching off or the end of the run.
  struct {
    uint16_t hz, ms;
  } expected[] = {{879, 250}, {439, 100}, {1000, 50}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.sounds[i].frequency, expected[i].hz) << i;
    EXPECT_EQ(d.sounds[i].duration, expected[i].ms) << i;
    EXPECT_TRUE(d.sounds[i].speaker) << i;
  }
  EXPECT_NE(d.Describe().find("879 Hz for 250 ms on the PC speaker"), std::string::npos);
}

TEST(Machine, HostInputAndOutputPassThroughTheConsoleAdapter) {
  TempFolder folder;
  RecordingConsole console;
  console.keys = {Key{'a', 0x1E}};
  Pc pc(folder.path() + "/desktop", "", &console);
  // Starting up may already have reported the screen, so later counts are taken from here.
  int boot = console.screenChanges;

  // Standard output and error: carriage returns dropped, control codes as their glyphs.
  std::string text = "hi\r\n\x01\x1b[2J";
  for (size_t i = 0; i < text.size(); ++i) {
    pc.memory.Write(0x2000, static_cast<uint16_t>(i), static_cast<uint8_t>(text[i]));
  }
  Registers r;
  // INT 21h function 40h writes CX bytes from DS:DX to the handle in BX. The second call uses the
  // same buffer with handle 2 and a count of 2, so only "hi" reaches the error output.
  r.ax = 0x4000, r.bx = 1, r.cx = static_cast<uint16_t>(text.size()), r.ds = 0x2000;
  pc.Call(0x21, r);
  r.bx = 2, r.cx = 2;
  pc.Call(0x21, r);
  EXPECT_EQ(console.output, "hi\n\u263a\u2190[2J");
  EXPECT_EQ(console.errorOutput, "hi");

  // A cell written through the BIOS is news to the adapter; a request that changes nothing is
  // not.
  r = Registers();
  // BIOS function 09h writes the character in AL, here X, with the attribute in BL at the cursor,
  // without moving it.
  r.ax = 0x0958, r.bx = 0x001E, r.cx = 1;
  pc.Call(0x10, r);
  EXPECT_EQ(console.screenChanges, boot + 1);
  EXPECT_EQ(console.lastScreen.At(0, 0).character, 'X');
  EXPECT_EQ(console.lastScreen.At(0, 0).attribute, 0x1E);
  EXPECT_EQ(pc.machine->Screen().At(0, 0).character, 'X');
  // Function 0Fh only asks for the video mode, so the adapter must not hear of it.
  r.ax = 0x0F00;
  pc.Call(0x10, r);
  EXPECT_EQ(console.screenChanges, boot + 1);

  // Keys come from the adapter without a script; when it has none the run stops with a message.
  r = Registers();
  EXPECT_EQ(pc.Call(0x16, r).ax, 0x1E61);
  // The one key is used up, so this read cannot be answered and ends the run.
  pc.Call(0x16, r);
  EXPECT_TRUE(pc.machine->Ended());
  EXPECT_EQ(pc.machine->ExitStatus(), 125);
  EXPECT_EQ(console.messages,
            std::vector<std::string>{"korvel: the program waits for a key but the keys ran out"});
  pc.machine->Finish();
  EXPECT_GE(console.restores, 1);
}

// ---- the mouse driver and the mouse actions of the key script
// ------------------------------------

TEST(KeyScript, MouseActionsTakeTheirPlaceAmongTheKeys) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(
      ParseScript("a MouseLeft mouseright MouseMiddle MouseBoth MouseUp MouseDown "
                  "mouse:24:79 Enter",
                  &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_FALSE(steps[0].IsMouse());
  EXPECT_FALSE(steps[8].IsMouse());
  // The buttons are bits as the mouse driver reports them: 1 left, 2 right, 4 middle, and so 3 for
  // left and right together.
  struct Want {
    MouseStep::Kind kind;
    uint8_t buttons;
  } want[] = {{MouseStep::Kind::kPress, 1}, {MouseStep::Kind::kPress, 2},
              {MouseStep::Kind::kPress, 4}, {MouseStep::Kind::kPress, 3},
              {MouseStep::Kind::kRowUp, 0}, {MouseStep::Kind::kRowDown, 0},
              {MouseStep::Kind::kMoveTo, 0}};
  for (size_t i = 0; i < 7; ++i) {
    // The first step is the key a, so the mouse actions start at step 1.
    EXPECT_EQ(steps[i + 1].mouse.kind, want[i].kind) << i;
    EXPECT_EQ(steps[i + 1].mouse.buttons, want[i].buttons) << i;
  }
  EXPECT_EQ(steps[7].mouse.row, 24);
  EXPECT_EQ(steps[7].mouse.col, 79);
  for (const char* bad : {"mouse:1", "mouse:a:1", "mouse:1:", "mouse:1:2:3", "MouseSide"}) {
    EXPECT_FALSE(ParseScript(bad, &steps, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  std::vector<Key> keys;
  EXPECT_FALSE(ParseKeyScript("MouseLeft", &keys, &error)) << "a key name, not a mouse action";
}

// A machine with a mouse setting and a script.
struct MousePc {
  MousePc(MouseSetting mouse, const std::string& script) {
    settings.desktopPath = folder.path() + "/desktop";
    settings.keysScripted = true;
    settings.keys = script;
    settings.mouse = mouse;
    machine = std::make_unique<Machine>(settings, memory);
    machine->Boot("");
  }
  Registers Call(uint8_t number, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax, r.cx = cx, r.dx = dx;
    machine->Interrupt(number, r, stack);
    return r;
  }
  // INT 16h function 1 sets the zero flag, 40h, when no key waits. The look also lets the script
  // go on: if a mouse action is next, it happens now and the answer is no key.
  bool KeyWaiting() { return (Call(0x16, 0x0100).flags & 0x0040) == 0; }
  // Function 3: (row, column, buttons) in text cells.
  std::tuple<int, int, int> Read() {
    // The driver counts eight units to a text cell, with the row in DX and the column in CX.
    Registers r = Call(0x33, 3);
    return {r.dx / 8, r.cx / 8, r.bx};
  }
  // Declared first, so the folder is removed only after the machine is gone.
  TempFolder folder;
  Settings settings;
  FlatMemory memory;
  WordStack stack;
  std::unique_ptr<Machine> machine;
};

// Int 16h as an AT BIOS answers it: 10h and 11h give every key as it is, the grey keys with E0h;
// 00h and 01h give a grey key as the keypad's (00h) and pass over F11, F12 and the keys of Alt
// with F0h, taking them out of the buffer.
TEST(KeyboardBios, TheOldFunctionsTranslateOrPassOverWhatAnOldKeyboardLacks) {
  struct Case {
    const char* script;
    uint16_t function;  // 00h/10h read, 01h/11h look
    std::vector<uint16_t> answers;
  } cases[] = {
      {"Up Down key:00:48", 0x1000, {0x48E0, 0x50E0, 0x4800}},
      {"Up Down key:00:48", 0x0000, {0x4800, 0x5000, 0x4800}},
      {"Ctrl-End Ins Del", 0x0000, {0x7500, 0x5200, 0x5300}},
      {"F11 a F12 key:F0:10 Ctrl-PgUp", 0x1000, {0x8500, 0x1E61, 0x8600, 0x10F0, 0x84E0}},
      {"F11 a F12 key:F0:10 Ctrl-PgUp", 0x0000, {0x1E61, 0x8400}},
      {"key:0D:E0 key:2F:E0 key:E0:00", 0x0000, {0x1C0D, 0x352F, 0x00E0}},
      {"key:0D:E0 Up", 0x1000, {0xE00D, 0x48E0}},
      {"F12 Up", 0x0100, {0x4800}},
      {"F12 Up", 0x1100, {0x8600}},
  };
  for (const Case& c : cases) {
    MousePc pc(MouseSetting::kAbsent, c.script);
    std::vector<uint16_t> answers;
    bool look = (c.function & 0x0100) != 0;
    for (size_t i = 0; i < c.answers.size() + 1 && !pc.machine->Ended(); ++i) {
      Registers r = pc.Call(0x16, c.function);
      if (pc.machine->Ended()) break;
      if (look && (r.flags & 0x0040) != 0) break;
      answers.push_back(r.ax);
      if (look) break;
    }
    EXPECT_EQ(answers, c.answers) << c.script << " by " << std::hex << c.function;
    if (!look) {
      EXPECT_TRUE(pc.machine->Ended()) << c.script << ": the keys ran out after them";
    }
  }
  // A key passed over by a look is gone for the read after it.
  MousePc pc(MouseSetting::kAbsent, "F11 a");
  EXPECT_EQ(pc.Call(0x16, 0x0100).ax, 0x1E61);
  EXPECT_EQ(pc.Call(0x16, 0x1000).ax, 0x1E61);
}

TEST(MouseDriver, TheSettingDecidesTheVectorAndTheResetAnswer) {
  struct Case {
    MouseSetting setting;
    bool vectorSet;
    uint16_t resetAnswer;
  } cases[] = {
      {MouseSetting::kAbsent, false, 0x0000},
      {MouseSetting::kPresent, true, 0xFFFF},
      {MouseSetting::kBroken, true, 0x0000},
  };
  for (const Case& c : cases) {
    MousePc pc(c.setting, "");
    // The vector of interrupt 33h lies at 0000:00CC, four bytes for each number. A broken driver
    // has its vector set but answers the reset with 0, so a program cannot go by the vector alone.
    uint32_t vector = pc.memory.Read(0, 0xCC) | pc.memory.Read(0, 0xCD) << 8 |
                      pc.memory.Read(0, 0xCE) << 16 | pc.memory.Read(0, 0xCF) << 24;
    EXPECT_EQ(vector != 0, c.vectorSet) << static_cast<int>(c.setting);
    EXPECT_EQ(pc.Call(0x33, 0).ax, c.resetAnswer) << static_cast<int>(c.setting);
  }
}

TEST(MouseDriver, ActionsComeInScriptOrderWhileTheProgramWaits) {
  MousePc pc(MouseSetting::kPresent, "MouseDown a MouseLeft MouseUp mouse:3:70 MouseBoth");
  // The reset makes the program a mouse user; without it the script's mouse actions would be
  // passed over.
  pc.Call(0x33, 0);
  pc.Call(0x33, 4, 0, 12 * 8);
  EXPECT_EQ(pc.Read(), std::make_tuple(12, 0, 0)) << "no look for a key yet: unmoved";
  // This look carries out MouseDown, which takes the row from 12 to 13, and leaves the a for the
  // next look.
  EXPECT_FALSE(pc.KeyWaiting()) << "the mouse action comes before the key";
  EXPECT_EQ(pc.Read(), std::make_tuple(13, 0, 0));
  EXPECT_TRUE(pc.KeyWaiting());
  EXPECT_EQ(pc.Call(0x16, 0).ax, 0x1E61);
  EXPECT_FALSE(pc.KeyWaiting());
  EXPECT_EQ(pc.Read(), std::make_tuple(13, 0, 1)) << "pressed";
  EXPECT_EQ(pc.Read(), std::make_tuple(13, 0, 0)) << "released at the next read";
  EXPECT_EQ(pc.Read(), std::make_tuple(13, 0, 0)) << "one action for each look for a key";
  EXPECT_FALSE(pc.KeyWaiting());
  EXPECT_EQ(pc.Read(), std::make_tuple(12, 0, 0));
  EXPECT_FALSE(pc.KeyWaiting());
  EXPECT_EQ(pc.Read(), std::make_tuple(3, 70, 0));
  EXPECT_FALSE(pc.KeyWaiting());
  EXPECT_EQ(pc.Read(), std::make_tuple(3, 70, 3));
  // 1000 units would be cell 125 both ways, so the position stops at row 24 and column 79.
  pc.Call(0x33, 4, 1000, 1000);
  EXPECT_EQ(pc.Read(), std::make_tuple(24, 79, 0)) << "moves stop at the screen's edge";
}

TEST(MouseDriver, WithoutAResetTheKeyboardPassesOverMouseActions) {
  MousePc pc(MouseSetting::kPresent, "MouseLeft a MouseRight");
  EXPECT_TRUE(pc.KeyWaiting());
  EXPECT_EQ(pc.Call(0x16, 0).ax, 0x1E61);
  // A program that never reset the driver and keeps looking: the run ends as with no keys.
  for (int i = 0; i < 2000 && !pc.machine->Ended(); ++i) pc.Call(0x16, 0x0100);
  // The limit of 2000 keeps a machine that fails to stop from hanging the test; the run has to end
  // by itself before it.
  EXPECT_TRUE(pc.machine->Ended());
  EXPECT_EQ(pc.machine->ExitStatus(), 125);
}

TEST(MouseDriver, PollingTheMouseAndPausingAfterTheScriptEndsStopsTheRun) {
  MousePc pc(MouseSetting::kPresent, "MouseLeft");
  pc.Call(0x33, 0);
  pc.KeyWaiting();
  EXPECT_EQ(std::get<2>(pc.Read()), 1);
  // The pick list's loop without a key poll: mouse reads and pauses only.
  for (int i = 0; i < 2000 && !pc.machine->Ended(); ++i) {
    // Nothing in this loop asks for a key, so the end of the script has to be noticed from the
    // mouse reads and pauses themselves.
    pc.Read();
    pc.Call(0x15, 0x1000);
  }
  EXPECT_TRUE(pc.machine->Ended());
  EXPECT_EQ(pc.machine->ExitStatus(), 125);
}

// The host's mouse (a terminal's) as the console brings it: one event for each read.
class PointerConsole : public RecordingConsole {
 public:
  // Hands out the events in order, one a call, and says false when none is left, which leaves
  // position and buttons as they were.
  bool ReadPointer(PointerEvent* event) override {
    if (events.empty()) return false;
    *event = events.front();
    events.erase(events.begin());
    return true;
  }
  std::vector<PointerEvent> events;
};

TEST(MouseDriver, TheHostMouseMovesItsOwnPositionAndHoldsItsButtons) {
  TempFolder folder;
  Settings settings;
  settings.desktopPath = folder.path() + "/desktop";
  settings.mouse = MouseSetting::kPresent;
  FlatMemory memory;
  WordStack stack;
  PointerConsole console;
  Machine machine(settings, memory, console);
  machine.Boot("");
  auto call = [&](uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax, r.cx = cx, r.dx = dx;
    machine.Interrupt(0x33, r, stack);
    return std::make_tuple(r.dx / 8, r.cx / 8, static_cast<int>(r.bx));
  };
  call(0);
  call(4, 0, 12 * 8);  // the program sets the position; the host's moves start from there
  // Each event is a move in rows, a move in columns and the buttons now down. From row 12, column
  // 0 the first gives 11 and 3; the last would give -27 and 203 and stops at 0 and 79.
  console.events = {{-1, 3, 0}, {0, 0, 1}, {2, 0, 1}, {0, 0, 0}, {-40, 200, 2}};
  EXPECT_EQ(call(3), std::make_tuple(11, 3, 0));
  EXPECT_EQ(call(3), std::make_tuple(11, 3, 1)) << "pressed";
  EXPECT_EQ(call(3), std::make_tuple(13, 3, 1)) << "held while it moves";
  EXPECT_EQ(call(3), std::make_tuple(13, 3, 0)) << "released";
  EXPECT_EQ(call(3), std::make_tuple(0, 79, 2)) << "moves stop at the screen's edge";
  EXPECT_EQ(call(3), std::make_tuple(0, 79, 2)) << "no event: as it was, still held";
}

TEST(Machine, SnapshotsCountTheVideoBytesAndScrollsSinceTheOneBefore) {
  TempFolder folder;
  Settings settings;
  settings.desktopPath = folder.path() + "/desktop";
  settings.screenPath = folder.path() + "/screens";
  settings.keysScripted = true;
  settings.keys = "a b";
  FlatMemory memory;
  WordStack stack;
  Machine machine(settings, memory);
  machine.Boot("");
  auto call = [&](uint8_t number, uint16_t ax) {
    Registers r;
    r.ax = ax;
    r.dx = 0x0101;
    machine.Interrupt(number, r, stack);
  };
  for (int i = 0; i < 10; ++i) machine.Write(0xB800, static_cast<uint16_t>(i), 'x');
  machine.Write(0x2000, 0, 1);  // not video memory
  // Reports two bytes written to the shadow segment, which count as video bytes: with the ten
  // above that makes 12. The scrolls that follow are counted apart and add nothing to this number.
  machine.ProgramWrote(Linear(Machine::kShadowSegment, 8), 2);
  call(0x10, 0x0601);
  call(0x10, 0x0701);
  // Each key read writes a snapshot line, so the first takes in all the work above and the second,
  // with nothing in between, shows that the counts start again at zero.
  call(0x16, 0x0000);
  call(0x16, 0x0000);
  machine.Finish();
  std::istringstream lines(ReadFile(settings.screenPath));
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(first.find("\"videoBytes\":12,\"scrolls\":2"), std::string::npos) << first;
  EXPECT_NE(second.find("\"videoBytes\":0,\"scrolls\":0"), std::string::npos) << second;
}

}  // namespace
}  // namespace sim
