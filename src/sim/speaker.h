// The PC speaker of the simulated PC: timer channel 2 (ports 42h, 43h) and port 61h. Each time
// the speaker starts, stops or changes pitch the trace gets a line.
#pragma once

#include <cstdint>

#include "sim/core.h"

namespace sim {

class Speaker {
 public:
  explicit Speaker(Core& core) : core_(core) {}

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

 private:
  void Update();

  Core& core_;
  uint8_t port61_ = 0;
  bool lowByteNext_ = true;
  uint8_t lowByte_ = 0;
  uint16_t divisor_ = 0;
  bool sounding_ = false;
  unsigned hz_ = 0;
};

}  // namespace sim
