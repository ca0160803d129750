// Small text helpers of the simulated PC and its host programs: hex digits, names as the trace
// and korvel-desktop show them, and the DOS command tail made from a host's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// `value` as `digits` hex digits (lower case unless `upper`).
std::string Hex(uint32_t value, int digits, bool upper = false);
inline std::string Hex4(uint16_t value) {
  return Hex(value, 4);
}
inline std::string Hex2(uint8_t value) {
  return Hex(value, 2);
}
// Two lower-case hex digits for each byte.
std::string HexBytes(const std::string& bytes);

// A count and its noun, in the singular for one: Counted(1, "tick") is "1 tick", Counted(7,
// "tick") "7 ticks".
std::string Counted(long count, const std::string& noun);

// The value of a hex digit of either case, or -1.
int HexDigit(char c);
// Exactly `digits` hex digits; false for anything else.
[[nodiscard]] bool ParseHex(const std::string& text, int digits, uint32_t* value);
// Pairs of hex digits back into bytes; false for an odd count or a non-digit.
[[nodiscard]] bool ParseHexBytes(const std::string& text, std::string* bytes);

// A name or text of the PC (code page 437) as the host shows it: UTF-8, every control code as
// its screen glyph, so that nothing in it acts on a terminal.
std::string Shown(const std::string& cp437);

// A host text (UTF-8) for a console line: its control codes (and DEL) shown as the PC screen's
// glyphs for them, everything else unchanged.
std::string Printable(const std::string& utf8);

// The DOS command tail of a host's arguments: each with a blank in front, in code page 437, at
// most 127 characters.
std::string CommandTail(const std::vector<std::string>& arguments);

}  // namespace sim
