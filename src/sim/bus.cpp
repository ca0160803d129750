#include "sim/bus.h"

namespace sim {

uint16_t Bus::PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(Peek(segment, offset) |
                               Peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void Bus::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, static_cast<uint8_t>(value));
  Poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::string Bus::ReadBytes(uint16_t segment, uint16_t offset, size_t count) {
  std::string bytes;
  bytes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(Peek(segment, static_cast<uint16_t>(offset + i)));
  }
  return bytes;
}

void Bus::WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    Poke(segment, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(bytes[i]));
  }
}

bool Bus::ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit, std::string* text) {
  text->clear();
  for (size_t i = 0; i <= limit; ++i) {
    uint8_t c = Peek(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) return true;
    *text += static_cast<char>(c);
  }
  return false;
}

}  // namespace sim
