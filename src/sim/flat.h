// The simplest host side of the machine: a flat megabyte of memory and a stack of words. The
// Linux door keeps the machine's memory in one, and tests drive the machine with both.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/bus.h"
#include "sim/machine.h"

namespace sim {

// 1 MiB of real-mode memory; addresses wrap at 1 MiB as without the A20 line.
class FlatMemory : public Memory {
 public:
  FlatMemory() : bytes_(kSize) {}
  uint8_t Read(uint16_t segment, uint16_t offset) override { return bytes_[At(segment, offset)]; }
  void Write(uint16_t segment, uint16_t offset, uint8_t value) override {
    bytes_[At(segment, offset)] = value;
  }
  void ReadBytes(uint16_t segment, uint16_t offset, uint8_t* to, size_t count) override {
    if (Contiguous(segment, offset, count)) {
      std::memcpy(to, Byte(segment, offset), count);
    } else {
      Memory::ReadBytes(segment, offset, to, count);
    }
  }
  void WriteBytes(uint16_t segment, uint16_t offset, const uint8_t* from, size_t count) override {
    if (Contiguous(segment, offset, count)) {
      std::memcpy(Byte(segment, offset), from, count);
    } else {
      Memory::WriteBytes(segment, offset, from, count);
    }
  }
  uint8_t* Byte(uint16_t segment, uint16_t offset) { return &bytes_[At(segment, offset)]; }
  // Whether the bytes lie one after the other here: no wrap within the segment or at 1 MiB.
  static bool Contiguous(uint16_t segment, uint16_t offset, size_t count) {
    return offset + count <= 0x10000 && At(segment, offset) + count <= kSize;
  }

 private:
  static constexpr size_t kSize = 1 << 20;
  static size_t At(uint16_t segment, uint16_t offset) {
    return (static_cast<size_t>(segment) * 16 + offset) & (kSize - 1);
  }
  ZeroedBytes bytes_;
};

// The words of one message call: the program's pushes in order (the last is the top), the
// machine's results on top of them. Popping an empty stack gives 0.
class WordStack : public Stack {
 public:
  uint16_t Pop() override {
    if (words.empty()) return 0;
    uint16_t word = words.back();
    words.pop_back();
    return word;
  }
  void Push(uint16_t word) override { words.push_back(word); }

  std::vector<uint16_t> words;
};

}  // namespace sim
