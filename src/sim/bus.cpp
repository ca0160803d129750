/*
 * Reads and writes blocks, words and texts that may lie in a device's own bytes or in the host's
 * memory. Where sorts a block first: one inside a single device area is copied directly, one clear
 * of the areas goes to the host in one call, and the rest is done byte by byte through Peek and
 * Poke, which choose the owner and wrap the offset for each byte.
 */
#include "sim/bus.h"

#include <cstring>

namespace sim {

uint16_t Bus::PeekWord(uint16_t segment, uint16_t offset) {
  // Low byte first. The second offset wraps, so a word at FFFFh has its high byte at offset 0.
  return static_cast<uint16_t>(Peek(segment, offset) |
                               Peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void Bus::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, static_cast<uint8_t>(value));
  Poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

Bus::Span Bus::Where(uint16_t segment, uint16_t offset, size_t count, uint8_t** device) {
  // At offset FFF0h, 16 bytes still fit; a 17th would wrap to offset 0.
  if (offset + count > 0x10000) return Span::kMixed;
  uint32_t first = Linear(segment, offset);
  for (const MemoryArea& area : areas_) {
    // The subtraction is unsigned: an address below the area becomes a huge number and fails the
    // test.
    if (first - area.linear < area.size && first + count <= area.linear + area.size) {
      *device = area.bytes + (first - area.linear);
      return Span::kDevice;
    }
    if (first < area.linear + area.size && area.linear < first + count) return Span::kMixed;
  }
  return Span::kHost;
}

std::string Bus::ReadBytes(uint16_t segment, uint16_t offset, size_t count) {
  std::string bytes(count, '\0');
  ReadBytes(segment, offset, reinterpret_cast<uint8_t*>(bytes.data()), count);
  return bytes;
}

void Bus::ReadBytes(uint16_t segment, uint16_t offset, uint8_t* to, size_t count) {
  if (count == 0) return;
  uint8_t* device = nullptr;
  switch (Where(segment, offset, count, &device)) {
    case Span::kDevice:
      std::memcpy(to, device, count);
      return;
    case Span::kHost:
      host_.ReadBytes(segment, offset, to, count);
      return;
    case Span::kMixed:
      for (size_t i = 0; i < count; ++i) to[i] = Peek(segment, static_cast<uint16_t>(offset + i));
      return;
  }
}

void Bus::WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes) {
  WriteBytes(segment, offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void Bus::WriteBytes(uint16_t segment, uint16_t offset, const uint8_t* from, size_t count) {
  if (count == 0) return;
  uint8_t* device = nullptr;
  switch (Where(segment, offset, count, &device)) {
    case Span::kDevice:
      std::memcpy(device, from, count);
      return;
    case Span::kHost:
      host_.WriteBytes(segment, offset, from, count);
      return;
    case Span::kMixed:
      for (size_t i = 0; i < count; ++i) Poke(segment, static_cast<uint16_t>(offset + i), from[i]);
      return;
  }
}

bool Bus::ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit, std::string* text) {
  text->clear();
  // Looks at limit + 1 bytes, so a text of exactly `limit` characters still finds its zero.
  for (size_t i = 0; i <= limit; ++i) {
    uint8_t c = Peek(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) return true;
    *text += static_cast<char>(c);
  }
  return false;
}

}  // namespace sim
