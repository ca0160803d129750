// The real-mode address space as the machine's devices reach it: the memory the devices keep
// themselves (video memory, the DESQview shadow buffer) and everything else through the host's
// Memory adapter (the interrupt table, the BIOS data area, the PSP, the program's own data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16 + offset;
}

class Bus {
 public:
  explicit Bus(Memory& host) : host_(host) {}

  // Makes `area` the memory at its linear addresses; the device keeps the bytes and outlives
  // the bus. Areas never overlap.
  void Attach(const MemoryArea& area) { areas_.push_back(area); }
  const std::vector<MemoryArea>& Areas() const { return areas_; }

  // Offsets wrap within the segment, as on a real PC.
  uint8_t Peek(uint16_t segment, uint16_t offset) {
    uint8_t* device = DeviceByte(Linear(segment, offset));
    return device != nullptr ? *device : host_.Read(segment, offset);
  }
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* device = DeviceByte(Linear(segment, offset));
    if (device != nullptr) {
      *device = value;
    } else {
      host_.Write(segment, offset, value);
    }
  }
  uint16_t PeekWord(uint16_t segment, uint16_t offset);
  void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
  std::string ReadBytes(uint16_t segment, uint16_t offset, size_t count);
  void WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes);
  // A zero-terminated text of at most `limit` characters; false when no zero byte comes.
  [[nodiscard]] bool ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit, std::string* text);

 private:
  uint8_t* DeviceByte(uint32_t linear) {
    for (const MemoryArea& area : areas_) {
      if (linear - area.linear < area.size) return area.bytes + (linear - area.linear);
    }
    return nullptr;
  }

  Memory& host_;
  std::vector<MemoryArea> areas_;
};

}  // namespace sim
