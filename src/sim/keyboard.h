// The keyboard part of the simulated PC: int 16h over the keys of the run's key script
// (KORVEL_KEYS) or, without one, the keys the console adapter brings from the host.
#pragma once

#include <deque>
#include <string>

#include "sim/core.h"
#include "sim/keys.h"
#include "sim/video.h"

namespace sim {

class Keyboard {
 public:
  // Reads the key script of the settings; a malformed one stops the run.
  Keyboard(Core& core, Video& video);

  // int 16h.
  void Service(Call& call);

 private:
  // The next key: true with it, false when none is there (`wait`: none will come).
  bool NextKey(bool wait, Key* key, bool* ended);

  Core& core_;
  Video& video_;
  bool scripted_ = false;
  std::deque<Key> keys_;  // what the script has left, or a host key looked at but not read
  int keyReads_ = 0;
  int idlePolls_ = 0;
};

}  // namespace sim
