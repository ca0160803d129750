/*
 * Converts text between code page 437 bytes and UTF-8 through two tables of code points, where the
 * index gives the byte and the entry the character. AppendUtf8 writes the UTF-8 side and
 * DecodeUtf8 reads it. The plain conversions keep codes below 80h as they are, while the glyph
 * conversions treat 01h-1Fh and 7Fh as pictures. GlyphsToCp437 is a first pass in front of
 * Utf8ToCp437. Nothing but the constant tables is shared between calls.
 */
#include "sim/cp437.h"

#include <cstdint>
#include <cstdio>

namespace sim {
namespace {

// Indexed by byte - 80h: byte 82h is entry 2, U+00E9. No entry occurs twice, so searching the
// table backwards gives one byte per character.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The graphic characters the PC screen shows for 00h-1Fh; 7Fh is the house (U+2302).
constexpr uint16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Lies outside both tables, so each glyph conversion tests for it separately.
constexpr uint16_t kHouse = 0x2302;

// Writes at most three bytes, which covers codes up to FFFFh; the 16-bit table entries and ASCII
// stay within that.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // U+00E9 becomes C3h A9h: the upper bits 3 go into the lead byte, the low six bits 29h into
    // the second.
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // U+2502 becomes E2h 94h 82h.
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; false when the bytes there are not one.
bool DecodeUtf8(const std::string& text, size_t i, uint32_t* code, size_t* length) {
  // Without the cast, bytes from 80h up would be negative where char is signed.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  size_t n;
  uint32_t value;
  if (lead < 0x80) {
    *code = lead;
    *length = 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    value = lead & 0x07;
  } else {
    // A continuation byte (80h-BFh) or F8h-FFh cannot begin a sequence.
    return false;
  }
  // The text ends inside the sequence; checked before the loop reads the later bytes.
  if (i + n > text.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code that needs that many bytes. C0h 80h decodes to 0, below
  // 80h, and is refused as overlong.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[n] || value > 0x10FFFF) return false;
  *code = value;
  *length = n;
  return true;
}

}  // namespace

std::string Cp437ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    AppendUtf8(out, b < 0x80 ? b : kUpperHalf[b - 0x80]);
  }
  return out;
}

// On failure `out` keeps what was converted before the refused place; on success `refused` is left
// untouched.
bool Utf8ToCp437Exactly(const std::string& text, std::string* out, std::string* refused) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code;
    size_t length;
    if (!DecodeUtf8(text, i, &code, &length)) {
      static const char kDigits[] = "0123456789ABCDEF";
      uint8_t b = static_cast<uint8_t>(text[i]);
      *refused = std::string("the byte ") + kDigits[b >> 4] + kDigits[b & 15] + "h is not UTF-8";
      return false;
    }
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else {
      // The index found is the byte's distance from 80h; 128 means no entry matched.
      int k = 0;
      while (k < 128 && kUpperHalf[k] != code) ++k;
      if (k == 128) {
        char number[16];
        std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
        *refused =
            "\"" + text.substr(i, length) + "\" (" + number + ") is not a code page 437 character";
        return false;
      }
      *out += static_cast<char>(0x80 + k);
    }
    i += length;
  }
  return true;
}

std::string Utf8ToCp437(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code;
    size_t length;
    // Only one byte is passed over, so decoding resumes at the very next one: in E9h 41h the E9h
    // is copied and the 41h is still read as "A".
    if (!DecodeUtf8(text, i, &code, &length)) {
      out += text[i++];
      continue;
    }
    i += length;
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 128; ++k) {
      if (kUpperHalf[k] == code) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

uint32_t Cp437Glyph(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  // Must come before the ASCII test, which would return 7Fh itself.
  if (byte == 0x7F) return kHouse;
  if (byte < 0x80) return byte;
  return kUpperHalf[byte - 0x80];
}

std::string GlyphsToCp437(const std::string& text) {
  // The low glyphs become their bytes first; the rest is plain UTF-8.
  std::string plain;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code;
    size_t length;
    if (!DecodeUtf8(text, i, &code, &length)) {
      plain += text[i++];
      continue;
    }
    // 0 stands for "no low glyph". The search starts at 1 because entry 0 is the blank, and a
    // space would otherwise become 00h.
    char byte = 0;
    for (int k = 1; k < 32; ++k) {
      if (kLowGlyphs[k] == code) byte = static_cast<char>(k);
    }
    if (code == kHouse) byte = 0x7F;
    if (byte != 0) {
      plain += byte;
    } else {
      plain.append(text, i, length);
    }
    i += length;
  }
  // The bytes put in above are all below 80h, so this pass leaves them unchanged.
  return Utf8ToCp437(plain);
}

std::string Cp437GlyphsToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) AppendUtf8(out, Cp437Glyph(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace sim
