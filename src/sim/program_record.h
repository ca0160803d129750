// The 416-byte DESQview program record, the contents of a .DVP file: where its fields stand, as
// the simulated DESQview reads them when it starts a program and as korvel-dvp shows and sets
// them. Offsets are from the start of the record; text fields hold code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

constexpr size_t kRecordSize = 416;

// Byte 01h: the low byte of the sum of bytes 02h-170h (many files do not keep it right, and the
// simulated DESQview does not look at it).
constexpr size_t kRecordChecksum = 0x01;
constexpr size_t kRecordChecksummedFirst = 0x02, kRecordChecksummedLast = 0x170;
// The title, blank padded to its 30 bytes.
constexpr size_t kRecordTitle = 0x02, kRecordTitleSize = 30;
// Maximum and minimum memory in KB, little-endian words.
constexpr size_t kRecordMaximumMemory = 0x20, kRecordMinimumMemory = 0x22;
// The program path, start-up directory and parameters: zero-terminated in 64 bytes each.
constexpr size_t kRecordPath = 0x24;
constexpr size_t kRecordDrive = 0x64;  // the start-up drive letter, 0 for none
constexpr size_t kRecordDirectory = 0x65;
constexpr size_t kRecordParameters = 0xA5;
constexpr size_t kRecordTextSize = 64;
// The logical screen's rows and columns.
constexpr size_t kRecordScreenRows = 0xE9, kRecordScreenColumns = 0xEA;
// The window DESQview opens: its row and column on the screen, and its rows and columns
// (0 rows opens 25, 0 columns opens 80).
constexpr size_t kRecordWindowRow = 0xEB, kRecordWindowColumn = 0xEC;
constexpr size_t kRecordWindowRows = 0x180, kRecordWindowColumns = 0x181;
constexpr int kDefaultWindowRows = 25, kDefaultWindowColumns = 80;
// The two keys that open the program from DESQview's Open menu.
constexpr size_t kRecordKeys = 0x171, kRecordKeysSize = 2;

static_assert(kRecordTitle + kRecordTitleSize == kRecordMaximumMemory &&
                  kRecordMinimumMemory + 2 == kRecordPath &&
                  kRecordPath + kRecordTextSize == kRecordDrive &&
                  kRecordDrive + 1 == kRecordDirectory &&
                  kRecordDirectory + kRecordTextSize == kRecordParameters &&
                  kRecordParameters + kRecordTextSize == 0xE5,
              "the record's fields from the title to the parameters lie end to end");
static_assert(kRecordKeys == kRecordChecksummedLast + 1 && kRecordWindowColumns < kRecordSize,
              "the keys follow the checksummed bytes; the window size lies inside the record");

// The title of a record: bytes 02h-1Fh without the blanks and zeros that pad it.
std::string RecordTitle(const std::string& record);

// A zero-terminated text field of `size` bytes at `at`: the bytes before its first zero.
std::string RecordText(const std::string& record, size_t at, size_t size);

// The checksum byte 01h ought to hold for the record's bytes 02h-170h.
uint8_t RecordChecksum(const std::string& record);

// ---- the fields by name, as korvel-dvp shows and sets them ---------------------------------

enum class RecordFieldKind {
  kPaddedText,  // blank padded, every byte usable
  kFixedText,   // zero padded, every byte usable: all its characters or none
  kText,        // zero-terminated: one byte fewer than the field
  kDrive,       // one letter, or empty for none
  kByte,        // a number from 0 to the field's most, at most 255
  kWord,        // a number from 0 to the field's most, at most 65535, little-endian
};

struct RecordField {
  const char* name;
  size_t at;
  size_t size;
  RecordFieldKind kind;
  unsigned long most;   // a number's largest value (what the field means, within its bytes)
  const char* meaning;  // what the field is, for showing it
};

// Every named field, in the order they are shown.
extern const RecordField kRecordFields[];
extern const size_t kRecordFieldCount;

// The field of that name, or nullptr.
const RecordField* FindRecordField(const std::string& name);

// The field's value in the host's words: texts as UTF-8, numbers in decimal.
std::string RecordFieldValue(const std::string& record, const RecordField& field);

// Sets the field of a 416-byte record from `value` (UTF-8 for texts, converted to code page 437).
// Returns false, the record unchanged, when the value does not fit (a character code page 437
// lacks, a text too long, a number out of the field's range), with `error` saying why.
[[nodiscard]] bool SetRecordField(std::string* record, const RecordField& field,
                                  const std::string& value, std::string* error);

// A record without a program: zero bytes but for a blank title.
std::string EmptyRecord();

}  // namespace sim
