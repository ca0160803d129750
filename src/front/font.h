// The PC's text-mode font: an 8 x 16 glyph for each of the 256 code page 437 characters, taken
// from a unifont .hex file (one line per Unicode character, "XXXX:" and its bitmap in hex).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace front {

class Font {
 public:
  static constexpr int kWidth = 8;
  static constexpr int kHeight = 16;
  using Glyph = std::array<uint8_t, kHeight>;  // one byte per pixel row, bit 7 the left pixel

  // Where Debian's unifont package puts the file.
  static constexpr const char* kUnifontPath = "/usr/share/unifont/unifont.hex";

  // The font file is a regular file of at most this size (Debian's unifont.hex is 3.6 MiB).
  static constexpr uint64_t kLargestFile = 16 * 1024 * 1024;

  // Reads the glyphs of all 256 characters from the .hex file at `path`. False, with a message,
  // when the file does not open, is no regular file or larger than kLargestFile, or lacks an
  // 8 x 16 glyph for one of them.
  [[nodiscard]] bool Load(const std::string& path, std::string* error);

  const Glyph& Of(uint8_t character) const { return glyphs_[character]; }

 private:
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace front
