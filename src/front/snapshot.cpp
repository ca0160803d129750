/*
 * Turns one line of a JSON-lines file into a ScreenView. ReadSnapshot gets the non-empty lines
 * from ReadSnapshotLines, picks one by index and hands it to ParseSnapshot, which checks the JSON
 * types before converting any field. ParseSnapshotIndex prepares such an index from command-line
 * text. The reading and parsing functions report failure as false with a message in *error.
 */
#include "front/snapshot.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "front/files.h"
#include "sim/cp437.h"
#include "sim/text.h"

namespace front {
namespace {

using nlohmann::json;

// Exactly `text` as a hex number of at most four digits.
bool ParseHex(const std::string& text, uint16_t* value) {
  // Four digits at most always fit the 16-bit value. from_chars takes no sign, blank or "0x", and
  // comparing `stop` with `end` refuses trailing characters, so "1G" fails.
  const char* end = text.data() + text.size();
  if (text.empty() || text.size() > 4) return false;
  auto [stop, problem] = std::from_chars(text.data(), end, *value, 16);
  return problem == std::errc() && stop == end;
}

bool IsStringArray(const json& value) {
  if (!value.is_array() || value.empty()) return false;
  for (const json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

}  // namespace

bool ReadSnapshotLines(const std::string& path, std::vector<std::string>* lines,
                       std::string* error) {
  std::string text;
  if (!ReadRegularFile(path, kLargestSnapshotFile, "the snapshot file", &text, error)) return false;
  std::istringstream in(text);
  lines->clear();
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are not counted, so they do not shift the snapshot numbers.
    if (!line.empty()) lines->push_back(line);
  }
  return true;
}

bool ParseSnapshot(const std::string& line, sim::ScreenView* screen, std::string* error) {
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  json snapshot = json::parse(line, nullptr, false);
  if (snapshot.is_discarded() || !snapshot.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  // On a non-const object, [] adds a null for a missing key, so the type checks below also catch
  // absent fields.
  const json& text = snapshot["text"];
  const json& attributes = snapshot["attributes"];
  const json& cursor = snapshot["cursor"];
  const json& shape = snapshot["cursorShape"];
  const json& mode = snapshot["mode"];
  if (!IsStringArray(text) || !IsStringArray(attributes) || text.size() != sim::ScreenView::kRows ||
      attributes.size() != sim::ScreenView::kRows) {
    *error = "\"text\" and \"attributes\" must be lists of 25 rows";
    return false;
  }
  if (!cursor.is_array() || cursor.size() != 2 || !cursor[0].is_number_integer() ||
      !cursor[1].is_number_integer() || !shape.is_string() || !mode.is_number_unsigned()) {
    *error = "\"cursor\", \"cursorShape\" or \"mode\" is missing or malformed";
    return false;
  }
  sim::ScreenView parsed;
  // Two hex digits make one cell: 160 digits in the first row give 80 columns. An odd digit is
  // lost in the division here but refused in the row loop.
  parsed.columns = static_cast<int>(attributes[0].get<std::string>().size() / 2);
  if (parsed.columns == 0 || parsed.columns > sim::ScreenView::kMaxColumns) {
    *error = "rows must hold 1 to 80 cells";
    return false;
  }
  for (int row = 0; row < sim::ScreenView::kRows; ++row) {
    std::string characters = sim::GlyphsToCp437(text[row].get<std::string>());
    const std::string& colours = attributes[row].get_ref<const std::string&>();
    // The text is counted after conversion to one byte per cell, since a glyph can take several
    // bytes in UTF-8.
    if (colours.size() % 2 != 0 || static_cast<int>(colours.size() / 2) != parsed.columns ||
        static_cast<int>(characters.size()) != parsed.columns) {
      *error = "row " + std::to_string(row) + " does not hold " + std::to_string(parsed.columns) +
               " cells";
      return false;
    }
    for (int col = 0; col < parsed.columns; ++col) {
      uint16_t attribute;
      if (!ParseHex(colours.substr(col * 2, 2), &attribute)) {
        *error = "row " + std::to_string(row) + " has an attribute that is not hex";
        return false;
      }
      parsed.At(row, col) =
          sim::ScreenCell{static_cast<uint8_t>(characters[col]), static_cast<uint8_t>(attribute)};
    }
  }
  if (!ParseHex(shape.get<std::string>(), &parsed.cursorShape)) {
    *error = "\"cursorShape\" is not four hex digits";
    return false;
  }
  // The position is not checked against the screen's size; Render leaves out a cursor that lies
  // off it.
  parsed.cursorRow = cursor[0].get<int>();
  parsed.cursorColumn = cursor[1].get<int>();
  parsed.mode = static_cast<uint8_t>(mode.get<unsigned>());
  *screen = parsed;
  return true;
}

bool ReadSnapshot(const std::string& path, long index, sim::ScreenView* screen,
                  std::string* error) {
  std::vector<std::string> lines;
  if (!ReadSnapshotLines(path, &lines, error)) return false;
  long count = static_cast<long>(lines.size());
  // With 5 snapshots, 2 gives element 1, -1 gives 4 and -5 gives 0; 0, 6 and -6 fall outside and
  // are refused below.
  long chosen = index > 0 ? index - 1 : count + index;
  if (chosen < 0 || chosen >= count) {
    *error = path + " holds " + sim::Counted(count, "snapshot") + ", not snapshot " +
             std::to_string(index);
    return false;
  }
  if (ParseSnapshot(lines[chosen], screen, error)) return true;
  *error = path + ", snapshot " + std::to_string(chosen + 1) + ": " + *error;
  return false;
}

bool ParseSnapshotIndex(const char* text, long* index) {
  char* end = nullptr;
  *index = std::strtol(text, &end, 10);
  // `*index` is overwritten even when the result is false.
  return *text != '\0' && *end == '\0' && *index != 0;
}

}  // namespace front
