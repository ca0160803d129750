// DOS services of the runtime: the command tail, files, the current directory and program end.
// Each file operation answers whether it succeeded; nothing here reports errors on its own.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace pc {

// The command tail as DOS hands it over (at most 127 characters, normally with a leading blank),
// without the terminating carriage return.
void CommandTail(Str& tail);

// A DOS file handle; 0 is none (handle 0 is standard input, never returned by Open/Create).
using FileHandle = uint16_t;

enum class OpenMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// The calls that take a name are not made at all when it holds a wildcard (`*` or `?`), which
// some DOSes match in delete and rename: such a name is a file that does not open, cannot be
// created, deleted or renamed, and has no attributes.

// Opens an existing file; 0 when it does not open. `name` is a DOS path of at most 79
// characters.
[[nodiscard]] FileHandle FileOpen(TextView name, OpenMode mode);
// Creates a file or truncates an existing one, for writing; 0 on failure.
[[nodiscard]] FileHandle FileCreate(TextView name);
// Creates a file that must not exist yet, for reading and writing (DOS 3.0 and later); 0 on
// failure, also when the name is taken.
[[nodiscard]] FileHandle FileCreateNew(TextView name);
// Reads up to `count` bytes; the number read, or -1 on failure.
[[nodiscard]] int FileRead(FileHandle file, void* buffer, uint16_t count);
// Writes `count` bytes; the number written, or -1 on failure. A count of 0 cuts the file off at
// its position.
[[nodiscard]] int FileWrite(FileHandle file, const void* buffer, uint16_t count);
// Closes; false on failure.
bool FileClose(FileHandle file);
// Has DOS write the file's buffers to the disk (DOS 3.3 and later); false on failure. A DOS that
// does not know the call counts as success: it keeps no buffers a close would not write.
[[nodiscard]] bool FileCommit(FileHandle file);
// The file's attributes (kAttribute...) into `attributes`; 0, or the DOS error (kDosFileNotFound,
// kDosPathNotFound when there is no such file).
[[nodiscard]] uint16_t FileAttributes(TextView name, uint16_t& attributes);

constexpr uint16_t kAttributeReadOnly = 0x01;
constexpr uint16_t kAttributeHidden = 0x02;
constexpr uint16_t kAttributeSystem = 0x04;
constexpr uint16_t kAttributeDirectory = 0x10;
constexpr uint16_t kAttributeArchive = 0x20;
constexpr uint16_t kDosInvalidFunction = 1;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosNoName = 0xFFFF;  // a wildcard in the name: the call was not made
// Deletes a file; false when DOS refuses (not found, read-only, access denied).
[[nodiscard]] bool FileDelete(TextView name);
// Gives a file a new name in the same drive; false when DOS refuses (the new name exists).
[[nodiscard]] bool FileRename(TextView from, TextView to);

// Text files read line by line with a small buffer. Lines end at LF, CR LF or CR; a Ctrl-Z or
// the end of the file ends the text.
class TextFile {
 public:
  // False when the file does not open for reading.
  [[nodiscard]] bool Open(TextView name);
  // Reads the next line; characters past the string's capacity are skipped. False at the end of
  // the file (a last line without a line end is still returned).
  bool ReadLine(Str& line);
  bool AtEnd();
  void Close();

 private:
  bool Fill();
  FileHandle handle_ = 0;
  uint16_t pos_ = 0, count_ = 0;
  bool ended_ = false;
  char buffer_[128];
};

// The current drive letter (A-Z).
char CurrentDrive();
// The current directory of the current drive as drive letter, colon, backslash and path.
void CurrentDirectory(Str& directory);

}  // namespace pc
