/*
 * Converts between bytes, hex digits and text for the trace, the settings and the DOS command
 * tail. The parsers share HexDigit and report bad input by returning false, while the other
 * functions always give back a string.
 */
#include "sim/text.h"

#include "sim/cp437.h"

namespace sim {

constexpr size_t kTailLimit = 127;

// Digits are filled from the right and higher ones are cut off: 1234h in two digits is "34".
std::string Hex(uint32_t value, int digits, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = symbols[value & 15];
  return text;
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) out += Hex2(static_cast<uint8_t>(c));
  return out;
}

std::string Counted(long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `value` is written only on success; more than eight digits would overflow its 32 bits.
bool ParseHex(const std::string& text, int digits, uint32_t* value) {
  if (text.size() != static_cast<size_t>(digits)) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (HexDigit(c) < 0) return false;
    v = v * 16 + static_cast<uint32_t>(HexDigit(c));
  }
  *value = v;
  return true;
}

// On a bad digit `bytes` holds the pairs before it, so use it only when the result is true.
bool ParseHexBytes(const std::string& text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::string Shown(const std::string& cp437) {
  return Cp437GlyphsToUtf8(cp437);
}

std::string Printable(const std::string& utf8) {
  std::string out;
  // Bytes of a multi-byte UTF-8 character are 80h or above, so going byte by byte never splits
  // one.
  for (char c : utf8) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += Cp437GlyphsToUtf8(std::string(1, c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string CommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) tail += " " + argument;
  // Converted before it is cut, so the limit counts code page 437 bytes and not the longer UTF-8
  // ones.
  tail = Utf8ToCp437(tail);
  if (tail.size() > kTailLimit) tail.resize(kTailLimit);
  return tail;
}

}  // namespace sim
