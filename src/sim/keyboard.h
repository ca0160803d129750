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

  // The mouse driver has answered a reset: from now on the script's mouse actions wait for the
  // mouse to take them. Until then nothing reads the mouse, so they are passed over.
  void MouseListening() { mouseListening_ = true; }
  // Takes the mouse action at the front of the script; false when a key comes first, the
  // script holds no more steps, or the program has not looked for a key (and found none) since
  // the last action: the user acts while the program waits for input, so a read of the mouse
  // before that (to note where it is) sees it unmoved.
  bool TakeMouseStep(MouseStep* step);
  // The program looked for input (a key, the mouse, or gave up its time slice) and found none:
  // once the script has run out, enough such looks in a row end the run.
  void NothingFound();

 private:
  // The next key: true with it, false when none is there (`wait`: none will come).
  bool NextKey(bool wait, Key* key, bool* ended);
  bool ScriptEnded() const { return scripted_ && steps_.empty(); }
  // One more look that found nothing with no key to come.
  void CountIdle();

  Core& core_;
  Video& video_;
  bool scripted_ = false;
  bool mouseListening_ = false;
  bool waitedForInput_ = false;  // a key poll found none since the last mouse action
  // What the script has left, or a host key looked at but not read.
  std::deque<ScriptStep> steps_;
  int keyReads_ = 0;
  int idlePolls_ = 0;
};

}  // namespace sim
