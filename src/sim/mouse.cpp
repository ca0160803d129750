/*
 * Answers int 33h from a position, a button mask and a cursor counter held between calls. Reset
 * sets all of them, and each read (function 3) takes at most one new action, from the key script
 * or else from the host's pointer, before it reports the result. Positions are kept in driver
 * units and held within the 80 x 25 text screen. Boot belongs after the interrupt table is laid
 * out, since it overwrites one vector in it.
 */
#include "sim/mouse.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr int kUnitsPerCell = 8;
// The last unit inside the last cell: 80 * 8 - 1 = 639 across, and 25 * 8 - 1 = 199 down.
constexpr int kMaxX = 80 * kUnitsPerCell - 1;
constexpr int kMaxY = 25 * kUnitsPerCell - 1;
// Where the driver points after a reset: the middle of the screen.
constexpr int kHomeX = 320;
// 320 / 8 is column 40 and 96 / 8 is row 12, counted from 0.
constexpr int kHomeY = 96;

std::string Position(int x, int y, uint8_t buttons) {
  char text[80];
  std::snprintf(text, sizeof text, "%d,%d (row %d, column %d), buttons %02Xh", x, y,
                y / kUnitsPerCell, x / kUnitsPerCell, buttons);
  return text;
}

}  // namespace

Mouse::Mouse(Core& core, Keyboard& keyboard)
    : core_(core), keyboard_(keyboard), setting_(core.settings().mouse) {}

void Mouse::Boot() {
  // An absent driver keeps the zero vector Machine::Boot wrote. A broken one gets a vector like a
  // working one, and only its silence in Service gives it away.
  if (setting_ == MouseSetting::kAbsent) return;
  // The driver's entry: the BIOS's IRET serves, since the machine services int 33h itself.
  core_.bus().PokeWord(0, 0x33 * 4, 0xFF53);
  core_.bus().PokeWord(0, 0x33 * 4 + 2, 0xF000);
}

void Mouse::Apply(const MouseStep& step) {
  switch (step.kind) {
    case MouseStep::Kind::kPress:
      buttons_ = step.buttons;
      // Makes the next read release the button, so a scripted press lasts for exactly one read.
      scriptPress_ = true;
      break;
    case MouseStep::Kind::kRowUp:
      y_ = std::max(0, y_ - kUnitsPerCell);
      break;
    case MouseStep::Kind::kRowDown:
      y_ = std::min(kMaxY, y_ + kUnitsPerCell);
      break;
    case MouseStep::Kind::kMoveTo:
      x_ = std::min(kMaxX, step.col * kUnitsPerCell);
      y_ = std::min(kMaxY, step.row * kUnitsPerCell);
      break;
    case MouseStep::Kind::kNone:
      break;
  }
}

void Mouse::Service(Call& call) {
  Registers& r = call.regs;
  // Comes before the function switch, so without a working driver even an unknown function returns
  // quietly and does not stop the run.
  if (setting_ != MouseSetting::kPresent) {
    // A driver that does not answer leaves every register as it was.
    if (call.described)
      call.what = setting_ == MouseSetting::kBroken ? "mouse driver: not answering"
                                                    : "mouse driver: none installed";
    return;
  }
  MouseStep step;
  switch (r.ax) {
    case 0x0000:
      x_ = kHomeX;
      y_ = kHomeY;
      buttons_ = 0;
      scriptPress_ = false;
      cursorLevel_ = -1;
      r.ax = 0xFFFF;
      r.bx = 3;
      keyboard_.MouseListening();
      call.what = "mouse reset: installed, 3 buttons";
      return;
    case 0x0001:
      // Hides add up and shows undo them one by one, never above 0. After two hides from a visible
      // cursor the level is -2, so the first show gives -1, still hidden, and the second gives 0.
      if (cursorLevel_ < 0) ++cursorLevel_;
      if (call.described)
        call.what = cursorLevel_ == 0 ? "mouse cursor shown" : "mouse cursor: show (still hidden)";
      return;
    case 0x0002:
      --cursorLevel_;
      call.what = "mouse cursor hidden";
      return;
    case 0x0003: {
      PointerEvent host;
      if (scriptPress_) {
        // The release uses up this read: the script's next action waits for the following one, so
        // the program sees the button go up first.
        buttons_ = 0;  // pressed at the read before: released now
        scriptPress_ = false;
      } else if (keyboard_.TakeMouseStep(&step)) {
        Apply(step);
        if (call.described) call.what = MouseStepName(step) + ": ";
      } else if (!core_.settings().keysScripted && core_.console().ReadPointer(&host)) {
        x_ = std::clamp(x_ + host.cols * kUnitsPerCell, 0, kMaxX);
        y_ = std::clamp(y_ + host.rows * kUnitsPerCell, 0, kMaxY);
        buttons_ = host.buttons;
        call.what = "terminal mouse: ";
      } else {
        // Nothing new on this read: the keyboard is told, and the old position and buttons are
        // reported again.
        keyboard_.NothingFound();
      }
      r.bx = buttons_;
      r.cx = static_cast<uint16_t>(x_);
      r.dx = static_cast<uint16_t>(y_);
      if (call.described) call.what = "mouse read: " + call.what + Position(x_, y_, buttons_);
      return;
    }
    case 0x0004:
      // CX and DX are unsigned, so only the upper bound needs a check: CX = 1000 becomes 639. The
      // buttons stay as they were.
      x_ = std::min<int>(kMaxX, r.cx);
      y_ = std::min<int>(kMaxY, r.dx);
      if (call.described) call.what = "mouse moved to " + Position(x_, y_, buttons_);
      return;
  }
  core_.Unserviced(call);
}

}  // namespace sim
