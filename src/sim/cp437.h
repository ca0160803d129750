// Code page 437, the PC's character set, and UTF-8, the host's.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Bytes 00h-7Fh are ASCII (control characters included); 80h-FFh become their code page 437
// characters.
std::string Cp437ToUtf8(const std::string& text);

// The inverse: characters without a code page 437 byte become '?'; bytes that are not valid
// UTF-8 are taken over unchanged.
std::string Utf8ToCp437(const std::string& text);
// As Utf8ToCp437 into `out`, but false at the first character that has no code page 437 byte or
// byte that is not UTF-8, which `refused` then names and says why ("\"日\" (U+65E5) is not a
// code page 437 character", "the byte E9h is not UTF-8").
[[nodiscard]] bool Utf8ToCp437Exactly(const std::string& text, std::string* out,
                                      std::string* refused);

// The character the PC screen shows for a code page 437 byte, as a Unicode code point: the
// graphic characters of 01h-1Fh and 7Fh (smileys, card suits, arrows, the house), a blank for 00h.
uint32_t Cp437Glyph(uint8_t byte);

// As Utf8ToCp437, but the graphic characters of 01h-1Fh and 7Fh also become their bytes: reads
// back text written with the glyphs the screen shows.
std::string GlyphsToCp437(const std::string& text);

// Every byte as its screen glyph, in UTF-8: nothing of the text can act on a terminal.
std::string Cp437GlyphsToUtf8(const std::string& text);

}  // namespace sim
