// The simplest host side of the machine: a flat megabyte of memory and a stack of words. The
// Linux door keeps the machine's memory in one, and tests drive the machine with both.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim/machine.h"

namespace sim {

// 1 MiB of real-mode memory; addresses wrap at 1 MiB as without the A20 line. The pages are
// zero and come into being when first touched, so a short run pays only for what it uses.
class FlatMemory : public Memory {
 public:
  FlatMemory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {}
  uint8_t Read(uint16_t segment, uint16_t offset) override { return bytes_[At(segment, offset)]; }
  void Write(uint16_t segment, uint16_t offset, uint8_t value) override {
    bytes_[At(segment, offset)] = value;
  }
  uint8_t* Byte(uint16_t segment, uint16_t offset) { return &bytes_[At(segment, offset)]; }

 private:
  static constexpr size_t kSize = 1 << 20;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  static size_t At(uint16_t segment, uint16_t offset) {
    return (static_cast<size_t>(segment) * 16 + offset) & (kSize - 1);
  }
  std::unique_ptr<uint8_t[], Free> bytes_;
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
