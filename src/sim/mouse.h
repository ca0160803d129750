// The mouse driver of the simulated PC: int 33h functions 0 to 4 over the mouse actions of the
// key script (KORVEL_KEYS). KORVEL_MOUSE decides whether there is one: absent (the vector is 0),
// present, or broken (the vector is set but the reset does not answer FFFFh).
//
// Positions are in the driver's units, 8 to a text cell on both axes, over the 80 x 25 screen.
// A button the script presses shows in one read and is released at the next. Without a script
// the host's mouse (the terminal's) drives it: each read takes one of its events, which moves
// the driver's own position by as many cells as the pointer moved and holds the buttons as the
// host holds them.
#pragma once

#include <cstdint>

#include "sim/core.h"
#include "sim/keyboard.h"

namespace sim {

class Mouse {
 public:
  Mouse(Core& core, Keyboard& keyboard);

  // Sets the driver's interrupt vector when there is a driver.
  void Boot();
  // int 33h.
  void Service(Call& call);

 private:
  void Apply(const MouseStep& step);

  Core& core_;
  Keyboard& keyboard_;
  MouseSetting setting_;
  int x_ = 320, y_ = 96;  // the driver's units
  uint8_t buttons_ = 0;
  bool scriptPress_ = false;  // buttons_ came from the script: released at the next read
  int cursorLevel_ = -1;      // shown when 0
};

}  // namespace sim
