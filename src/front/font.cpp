/*
 * Turns the text of a .hex font file into a table of bitmaps indexed by PC character code. Load
 * reads the whole file through ReadRegularFile, keeps the lines whose code one of the 256
 * characters maps to, has ParseBitmap decode each, and succeeds once no character is left without
 * a glyph.
 */
#include "front/font.h"

#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>

#include "front/files.h"
#include "sim/cp437.h"

namespace front {
namespace {

// The bitmap part of a .hex line; false unless it is an 8 x 16 glyph (32 hex digits).
bool ParseBitmap(const std::string& digits, Font::Glyph* glyph) {
  if (digits.size() != 2 * Font::kHeight) return false;
  for (int row = 0; row < Font::kHeight; ++row) {
    const char* first = digits.data() + 2 * row;
    auto [stop, problem] = std::from_chars(first, first + 2, (*glyph)[row], 16);
    // from_chars stops at the first non-digit: "1G" gives 1 with stop one short, so the line is
    // refused.
    if (problem != std::errc() || stop != first + 2) return false;
  }
  return true;
}

}  // namespace

bool Font::Load(const std::string& path, std::string* error) {
  std::set<uint32_t> wanted;
  for (int c = 0; c < 256; ++c) wanted.insert(sim::Cp437Glyph(static_cast<uint8_t>(c)));
  std::string text;
  if (!ReadRegularFile(path, kLargestFile, "the font", &text, error)) return false;
  std::istringstream in(text);
  std::array<bool, 256> found{};
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    uint32_t code = 0;
    if (std::sscanf(line.c_str(), "%x:", &code) != 1) continue;
    if (wanted.count(code) == 0) continue;
    Glyph glyph;
    if (!ParseBitmap(line.substr(colon + 1), &glyph)) continue;
    // No break on a match: wanted holds a code once, yet several characters may share it and each
    // needs its copy.
    for (int c = 0; c < 256; ++c) {
      if (sim::Cp437Glyph(static_cast<uint8_t>(c)) == code) {
        glyphs_[c] = glyph;
        found[c] = true;
      }
    }
  }
  for (int c = 0; c < 256; ++c) {
    if (!found[c]) {
      char which[48];
      std::snprintf(which, sizeof which, "character %02Xh (U+%04X)", c,
                    sim::Cp437Glyph(static_cast<uint8_t>(c)));
      *error = "the font " + path + " has no 8 x 16 glyph for " + which;
      return false;
    }
  }
  return true;
}

}  // namespace front
