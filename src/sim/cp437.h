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

// The character the PC screen shows for byte `c`, as a Unicode code point: the control codes
// and 7Fh have glyphs of their own (01h a smiling face, 1Bh a left arrow), 00h is blank.
uint32_t Cp437Glyph(uint8_t c);
// Every byte as its screen glyph, in UTF-8: nothing of the text can act on a terminal.
std::string Cp437GlyphsToUtf8(const std::string& text);

}  // namespace sim
