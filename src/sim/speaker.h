// The PC speaker of the simulated PC: timer channel 2 (ports 42h, 43h) and port 61h. Each time
// the speaker starts, stops or changes pitch the trace gets a line; each tone that ends is handed
// on with its length on the simulated clock.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core.h"

namespace sim {

class Speaker {
 public:
  using ToneEnded = std::function<void(unsigned hz, uint32_t milliseconds)>;
  Speaker(Core& core, ToneEnded toneEnded) : core_(core), toneEnded_(std::move(toneEnded)) {}

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // The run is over: a tone still sounding ends here.
  void Finish();

 private:
  void Update();

  Core& core_;
  ToneEnded toneEnded_;
  uint64_t toneStart_ = 0;
  uint8_t port61_ = 0;
  bool lowByteNext_ = true;
  uint8_t lowByte_ = 0;
  uint16_t divisor_ = 0;
  bool sounding_ = false;
  unsigned hz_ = 0;
};

}  // namespace sim
