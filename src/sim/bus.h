// The real-mode address space as the machine's devices reach it: the memory the devices keep
// themselves (video memory, the DESQview shadow buffer) and everything else through the host's
// Memory adapter (the interrupt table, the BIOS data area, the PSP, the program's own data).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16 + offset;
}

// `size` bytes that start as zero, fresh pages of the system's: a page is cleared only when it
// is first touched, so a short run pays only for what it uses.
class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::fputs("korvel: out of memory for the machine\n", stderr);
      std::abort();
    }
    bytes_ = static_cast<uint8_t*>(p);
  }
  ~ZeroedBytes() { munmap(bytes_, size_); }
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;

  uint8_t* data() const { return bytes_; }
  uint8_t& operator[](size_t i) const { return bytes_[i]; }

 private:
  size_t size_;
  uint8_t* bytes_;
};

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
  // As many Peeks or Pokes one after the other.
  std::string ReadBytes(uint16_t segment, uint16_t offset, size_t count);
  void ReadBytes(uint16_t segment, uint16_t offset, uint8_t* to, size_t count);
  void WriteBytes(uint16_t segment, uint16_t offset, const std::string& bytes);
  void WriteBytes(uint16_t segment, uint16_t offset, const uint8_t* from, size_t count);
  // A zero-terminated text of at most `limit` characters; false when no zero byte comes.
  [[nodiscard]] bool ReadAsciiz(uint16_t segment, uint16_t offset, size_t limit, std::string* text);

 private:
  uint8_t* DeviceByte(uint32_t linear) {
    for (const MemoryArea& area : areas_) {
      if (linear - area.linear < area.size) return area.bytes + (linear - area.linear);
    }
    return nullptr;
  }

  // Where `count` bytes from segment:offset on are, when they do not wrap within the segment:
  // all in one device area (`*device` their first byte) or all the host's.
  enum class Span { kDevice, kHost, kMixed };
  Span Where(uint16_t segment, uint16_t offset, size_t count, uint8_t** device);

  Memory& host_;
  std::vector<MemoryArea> areas_;
};

}  // namespace sim
