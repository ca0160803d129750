/*
 * Turns port writes into tones. Out gathers the timer divisor from two writes and the control bits
 * from port 61h, then calls Update, which compares the result with the last known state, hands on
 * a tone that has ended and traces the change. Finish clears the control bits and takes the same
 * path, so a last tone is reported like the others.
 */
#include "sim/speaker.h"

#include <string>

namespace sim {
namespace {

constexpr uint16_t kPortChannel2 = 0x42;
constexpr uint16_t kPortTimerMode = 0x43;
constexpr uint16_t kPortSystemControl = 0x61;
constexpr uint8_t kRefreshToggle = 0x10;  // port 61h bit 4
constexpr unsigned kTimerHz = 1193182;

}  // namespace

uint8_t Speaker::In(uint16_t port) {
  if (port == kPortSystemControl) {
    // Bit 4 follows the memory refresh and toggles on every read, so delay loops that watch it
    // come to an end.
    port61_ ^= kRefreshToggle;
    return port61_;
  }
  return 0xFF;
}

void Speaker::Out(uint16_t port, uint8_t value) {
  switch (port) {
    // A command for channel 2 also drops a half-written divisor: the next byte is a low byte
    // again.
    case kPortTimerMode:
      // Channel 2 with low byte then high byte.
      if ((value & 0xC0) == 0x80) lowByteNext_ = true;
      break;
    case kPortChannel2:
      if (lowByteNext_) {
        lowByte_ = value;
        lowByteNext_ = false;
      } else {
        divisor_ = static_cast<uint16_t>(value << 8 | lowByte_);
        lowByteNext_ = true;
        Update();
      }
      break;
    case kPortSystemControl:
      // Bit 4 belongs to In, so a program's write cannot change it.
      port61_ = static_cast<uint8_t>((port61_ & kRefreshToggle) | (value & ~kRefreshToggle));
      Update();
      break;
  }
}

void Speaker::Update() {
  bool sounding = (port61_ & 3) == 3;
  // A divisor of 0 counts as 65536, about 18 Hz; 1193 gives 1000 Hz.
  unsigned hz = kTimerHz / (divisor_ == 0 ? 65536u : divisor_);
  // A new divisor while the speaker is silent changes nothing audible, so it is not reported.
  if (sounding == sounding_ && (!sounding || hz == hz_)) return;
  if (sounding_) {
    uint64_t micros = core_.Clock() - toneStart_;
    toneEnded_(hz_, static_cast<uint32_t>(micros / 1000));
  }
  toneStart_ = core_.Clock();
  sounding_ = sounding;
  hz_ = hz;
  if (!core_.Tracing()) return;
  Core::Document line = {
      {"port", "61"},
      {"what", sounding ? "speaker on at " + std::to_string(hz) + " Hz" : "speaker off"}};
  if (sounding) line["frequency"] = hz;
  core_.TraceLine(line);
}

void Speaker::Finish() {
  if (!sounding_) return;
  port61_ &= static_cast<uint8_t>(~3);
  Update();
}

}  // namespace sim
