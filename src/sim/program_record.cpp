/*
 * Converts the fields of a fixed-layout binary record to and from readable text, driven by a table
 * that gives each field's name, offset, size, kind and upper limit. A caller looks a field up by
 * name, then passes the table entry to the reader or the setter, which both switch on its kind.
 * Text is UTF-8 on the caller's side and code page 437 inside the record. The setter changes the
 * field's own bytes and nothing else, so a checksum stored earlier is not brought up to date by
 * it.
 */
#include "sim/program_record.h"

#include <cstring>

#include "sim/cp437.h"

namespace sim {

// The numbers' ranges are what the fields mean: memory a real-mode program can address (1024
// KB at most), and screens and windows within the largest text screen DESQview shows on a PC
// (50 rows, on a VGA, by 80 columns).
const RecordField kRecordFields[] = {
    {"title", kRecordTitle, kRecordTitleSize, RecordFieldKind::kPaddedText, 0,
     "the title DESQview shows"},
    {"program", kRecordPath, kRecordTextSize, RecordFieldKind::kText, 0, "the program it starts"},
    {"drive", kRecordDrive, 1, RecordFieldKind::kDrive, 0, "the start-up drive"},
    {"directory", kRecordDirectory, kRecordTextSize, RecordFieldKind::kText, 0,
     "the start-up directory"},
    {"parameters", kRecordParameters, kRecordTextSize, RecordFieldKind::kText, 0,
     "what the program is given"},
    {"keys", kRecordKeys, kRecordKeysSize, RecordFieldKind::kFixedText, 0,
     "its two keys in DESQview's Open menu, or none"},
    {"maximum-memory", kRecordMaximumMemory, 2, RecordFieldKind::kWord, 1024, "KB at most"},
    {"minimum-memory", kRecordMinimumMemory, 2, RecordFieldKind::kWord, 1024, "KB at least"},
    {"screen-rows", kRecordScreenRows, 1, RecordFieldKind::kByte, 50, "rows of its logical screen"},
    {"screen-columns", kRecordScreenColumns, 1, RecordFieldKind::kByte, 80,
     "columns of its logical screen"},
    {"rows", kRecordWindowRows, 1, RecordFieldKind::kByte, 50, "the window's rows, 0 opens 25"},
    {"columns", kRecordWindowColumns, 1, RecordFieldKind::kByte, 80,
     "the window's columns, 0 opens 80"},
    {"row", kRecordWindowRow, 1, RecordFieldKind::kByte, 49, "the window's row on the screen"},
    {"column", kRecordWindowColumn, 1, RecordFieldKind::kByte, 79,
     "the window's column on the screen"},
};
// Taken from the array itself, so a new table row is found by name without a count to adjust.
const size_t kRecordFieldCount = sizeof kRecordFields / sizeof kRecordFields[0];

namespace {

// A decimal number from 0 to `limit`, nothing else (no sign, no blanks).
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long* value) {
  // Six digits at most keep the sum below 1,000,000, so it cannot overflow before the limit is
  // tested. Leading zeros count as digits: "000050" passes as 50, "0000050" is refused.
  if (text.empty() || text.size() > 6) return false;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > limit) return false;
  *value = n;
  return true;
}

std::string Characters(size_t n) {
  return std::to_string(n) + (n == 1 ? " character" : " characters");
}

}  // namespace

// Gives the title's raw code page 437 bytes, without trailing blanks and zeros; a record too short
// to reach the title gives an empty string.
std::string RecordTitle(const std::string& record) {
  std::string title =
      record.size() > kRecordTitle ? record.substr(kRecordTitle, kRecordTitleSize) : "";
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  return title;
}

// Cuts at the first zero byte, so leftovers behind it are not shown; a field without one is
// returned whole. `at` must not lie beyond the record's end, or substr throws.
std::string RecordText(const std::string& record, size_t at, size_t size) {
  std::string field = record.substr(at, size);
  size_t zero = field.find('\0');
  return zero == std::string::npos ? field : field.substr(0, zero);
}

// Adds the bytes of an inclusive range and keeps the low 8 bits: a sum of 300 gives 44. A shorter
// record is summed as far as it goes.
uint8_t RecordChecksum(const std::string& record) {
  unsigned sum = 0;
  for (size_t i = kRecordChecksummedFirst; i <= kRecordChecksummedLast && i < record.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 80h up could be subtracted.
    sum += static_cast<uint8_t>(record[i]);
  }
  return static_cast<uint8_t>(sum);
}

// The match is exact, case included. The result points into the static table, so nobody frees it;
// an unknown name gives null.
const RecordField* FindRecordField(const std::string& name) {
  for (size_t i = 0; i < kRecordFieldCount; ++i) {
    if (name == kRecordFields[i].name) return &kRecordFields[i];
  }
  return nullptr;
}

// The record must reach past the field's last byte, since the byte reads are not bounds-checked.
std::string RecordFieldValue(const std::string& record, const RecordField& field) {
  auto byte = [&](size_t at) { return static_cast<uint8_t>(record[at]); };
  switch (field.kind) {
    case RecordFieldKind::kPaddedText:
    case RecordFieldKind::kFixedText: {
      std::string text = record.substr(field.at, field.size);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
      return Cp437ToUtf8(text);
    }
    case RecordFieldKind::kText:
      return Cp437ToUtf8(RecordText(record, field.at, field.size));
    case RecordFieldKind::kDrive:
      return byte(field.at) == 0 ? "" : Cp437ToUtf8(std::string(1, record[field.at]));
    case RecordFieldKind::kByte:
      return std::to_string(byte(field.at));
    case RecordFieldKind::kWord:
      // Low byte first: 80h, 02h reads as 128 + 512 = 640.
      return std::to_string(byte(field.at) | byte(field.at + 1) << 8);
  }
  return "";
}

// On failure the record is left untouched, `error` says why and the result is false.
bool SetRecordField(std::string* record, const RecordField& field, const std::string& value,
                    std::string* error) {
  std::string name = field.name;
  switch (field.kind) {
    case RecordFieldKind::kPaddedText:
    case RecordFieldKind::kFixedText:
    case RecordFieldKind::kText: {
      std::string text, refused;
      // Converting first makes the length limits count record bytes: "é" is two bytes in UTF-8 but
      // one here.
      if (!Utf8ToCp437Exactly(value, &text, &refused)) {
        *error = name + ": " + refused;
        return false;
      }
      // A kText field gives up one byte so that a terminating zero always fits.
      size_t limit = field.kind == RecordFieldKind::kText ? field.size - 1 : field.size;
      if (text.size() > limit || text.find('\0') != std::string::npos) {
        *error = name + " holds at most " + Characters(limit) + ", not " + Characters(text.size());
        return false;
      }
      // A fixed field is all its characters or none (the Open menu's keys are two).
      if (field.kind == RecordFieldKind::kFixedText && !text.empty() && text.size() != limit) {
        *error = name + " is " + std::to_string(limit) + " characters or none, not " +
                 Characters(text.size());
        return false;
      }
      char pad = field.kind == RecordFieldKind::kPaddedText ? ' ' : '\0';
      // Padding to the full size overwrites all of a longer old value and keeps the record's
      // length, so later fields stay at their offsets.
      text.resize(field.size, pad);
      record->replace(field.at, field.size, text);
      return true;
    }
    case RecordFieldKind::kDrive: {
      bool letter = value.size() == 1 &&
                    std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ", value[0] & ~0x20) != nullptr;
      if (!value.empty() && !letter) {
        *error = name + " is one letter from A to Z, or empty for none, not \"" + value + "\"";
        return false;
      }
      (*record)[field.at] = value.empty() ? '\0' : static_cast<char>(value[0] & ~0x20);
      return true;
    }
    case RecordFieldKind::kByte:
    case RecordFieldKind::kWord: {
      unsigned long limit = field.most;
      unsigned long n = 0;
      if (!ParseNumber(value, limit, &n)) {
        *error =
            name + " is a number from 0 to " + std::to_string(limit) + ", not \"" + value + "\"";
        return false;
      }
      (*record)[field.at] = static_cast<char>(n & 0xFF);
      if (field.kind == RecordFieldKind::kWord) {
        (*record)[field.at + 1] = static_cast<char>(n >> 8);
      }
      return true;
    }
  }
  return false;
}

// The title is blank-filled, the rest zero. The checksum is computed last, once the title's blanks
// are in place.
std::string EmptyRecord() {
  std::string record(kRecordSize, '\0');
  record.replace(kRecordTitle, kRecordTitleSize, kRecordTitleSize, ' ');
  record[kRecordChecksum] = static_cast<char>(RecordChecksum(record));
  return record;
}

}  // namespace sim
