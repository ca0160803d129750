// korvel-dvp: shows the fields of a DESQview program file (.DVP) in words, and sets them, making
// a new record when the file does not exist. A file that is not one whole record is refused and
// left as it was; a new file is written beside the old one and then takes its name, so the file
// is either the old record or the whole new one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "front/files.h"
#include "sim/program_record.h"
#include "sim/text.h"

namespace {

constexpr uint64_t kReadLimit = 1 << 20;

constexpr const char* kUsage =
    "Usage: korvel-dvp FILE [FIELD=VALUE...]\n"
    "Shows the fields of the DESQview program file FILE (a 416-byte .DVP record); with\n"
    "FIELD=VALUE words, sets those fields first, making a new record when FILE does not\n"
    "exist. Texts are UTF-8 and stored in code page 437; a value that does not fit its\n"
    "field is refused and the file left as it was. The fields:\n";

void ShowUsage(std::ostream& out) {
  out << kUsage;
  for (size_t i = 0; i < sim::kRecordFieldCount; ++i) {
    const sim::RecordField& f = sim::kRecordFields[i];
    std::string name = f.name;
    name.resize(16, ' ');
    out << "  " << name << f.meaning;
    if (f.kind == sim::RecordFieldKind::kByte || f.kind == sim::RecordFieldKind::kWord) {
      out << "; 0 to " << f.most;
    } else if (f.kind == sim::RecordFieldKind::kText) {
      out << "; at most " << f.size - 1 << " characters";
    } else if (f.kind == sim::RecordFieldKind::kPaddedText) {
      out << "; at most " << f.size << " characters";
    }
    out << "\n";
  }
}

void Show(const std::string& record) {
  for (size_t i = 0; i < sim::kRecordFieldCount; ++i) {
    const sim::RecordField& f = sim::kRecordFields[i];
    std::string label = std::string(f.name) + ":";
    label.resize(16, ' ');
    std::cout << label << sim::Printable(sim::RecordFieldValue(record, f));
    bool number = f.kind == sim::RecordFieldKind::kByte || f.kind == sim::RecordFieldKind::kWord;
    if (number) std::cout << "  (" << f.meaning << ")";
    std::cout << "\n";
  }
  uint8_t stored = static_cast<uint8_t>(record[sim::kRecordChecksum]);
  uint8_t right = sim::RecordChecksum(record);
  std::cout << "checksum:       " << sim::Hex(stored, 2, true) << "h"
            << (stored == right ? ", right"
                                : ", not the sum of its bytes (" + sim::Hex(right, 2, true) + "h)")
            << "\n";
}

int Fail(const std::string& message) {
  std::cerr << "korvel-dvp: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '\0') {
    ShowUsage(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 2 : 0;
  }
  std::string path = argv[1];

  struct Assignment {
    const sim::RecordField* field;
    std::string value;
  };
  std::vector<Assignment> assignments;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    size_t equals = word.find('=');
    if (equals == std::string::npos) {
      std::cerr << "korvel-dvp: \"" << sim::Printable(word) << "\" is not FIELD=VALUE\n";
      ShowUsage(std::cerr);
      return 2;
    }
    const sim::RecordField* field = sim::FindRecordField(word.substr(0, equals));
    if (field == nullptr) {
      std::cerr << "korvel-dvp: no field \"" << sim::Printable(word.substr(0, equals)) << "\"\n";
      ShowUsage(std::cerr);
      return 2;
    }
    assignments.push_back({field, word.substr(equals + 1)});
  }

  std::string record, error;
  struct stat old {};
  bool existed = stat(path.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) return Fail("cannot read " + path + ": " + std::strerror(errno));
  if (!existed && assignments.empty()) return Fail(path + ": no such file");
  // Anything larger than this is no record either; it is read only to say how large it is.
  if (existed && !front::ReadRegularFile(path, kReadLimit, "the file", &record, &error)) {
    return Fail(error);
  }
  if (existed && record.size() != sim::kRecordSize) {
    return Fail(path + " is not a program record: it holds " + std::to_string(record.size()) +
                " bytes, a record " + std::to_string(sim::kRecordSize) +
                (assignments.empty() ? "" : "; the file is as it was"));
  }
  if (assignments.empty()) {
    Show(record);
    return 0;
  }

  if (existed) {
    if (access(path.c_str(), W_OK) != 0) {
      return Fail(path + " is read-only; the file is as it was");
    }
  } else {
    record = sim::EmptyRecord();
  }
  for (const Assignment& a : assignments) {
    if (!sim::SetRecordField(&record, *a.field, a.value, &error)) {
      return Fail(sim::Printable(error) +
                  (existed ? "; the file is as it was" : "; nothing written"));
    }
  }
  record[sim::kRecordChecksum] = static_cast<char>(sim::RecordChecksum(record));
  auto write = [&record](std::FILE* stream, std::string*) {
    return std::fwrite(record.data(), 1, record.size(), stream) == record.size();
  };
  if (!front::ReplaceFile(path, write, &error)) {
    return Fail(error + (existed ? "; the file is as it was" : "; nothing written"));
  }
  Show(record);
  return 0;
}
