#include "mouse/mouse.h"

#include "cmdline/cmdline.h"
#include "desqview/desqview.h"
#include "pc/door.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace korvel {

namespace {

constexpr uint8_t kMouseInt = 0x33;
// The driver's functions, in AX.
constexpr uint16_t kDriverReset = 0;
constexpr uint16_t kDriverShowCursor = 1;  // and 2 hides it
constexpr uint16_t kDriverRead = 3;
constexpr uint16_t kDriverMoveTo = 4;
constexpr uint16_t kDriverAnswer = 0xFFFF;
constexpr uint16_t kCellUnits = 8;
// In a pick list every read starts with the mouse on this row; a move off it is a key.
constexpr uint16_t kRestRow = 12;

constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kRightButton = 2;

uint16_t Driver(uint16_t function, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers regs;
  regs.ax = function;
  regs.cx = cx;
  regs.dx = dx;
  pc::Interrupt(kMouseInt, regs);
  return regs.ax;
}

void Produce(uint8_t character, uint8_t scan) {
  LastChar = character;
  LastScan = scan;
}

// Turns one reading into a key; false when it gives none.
bool Translate(uint16_t row, uint8_t buttons) {
  if (buttons == kLeftButton) {
    if (MouseMode != kMousePickList) return false;
    Produce(13, 28);  // Enter
    return true;
  }
  if (buttons == kRightButton) {
    Produce(27, 1);  // Esc
    return true;
  }
  if (buttons != 0 || MouseMode != kMousePickList || row == kRestRow) return false;
  Produce(0, row < kRestRow ? 72 : 80);  // Up, Down
  return true;
}

}  // namespace

bool MouseInstalled() {
  pc::FarAddress vector = {0, kMouseInt * 4};
  if (pc::PeekWord(vector) == 0 && pc::PeekWord({0, kMouseInt * 4 + 2}) == 0) return false;
  return Driver(kDriverReset) == kDriverAnswer;
}

void MouseInit() {
  if (!SwitchPresent(kSwitchNoMouse) && MouseInstalled()) KeySource = MouseKeySource;
}

void MouseCursor(uint8_t hide) {
  Driver(static_cast<uint16_t>(kDriverShowCursor + hide));
}

void MouseRead(uint16_t& row, uint16_t& col, uint8_t& buttons) {
  pc::Registers regs;
  regs.ax = kDriverRead;
  pc::Interrupt(kMouseInt, regs);
  row = regs.dx / kCellUnits;
  col = regs.cx / kCellUnits;
  buttons = regs.bl();
}

void MouseMoveTo(uint16_t row, uint16_t col) {
  Driver(kDriverMoveTo, static_cast<uint16_t>(col * kCellUnits),
         static_cast<uint16_t>(row * kCellUnits));
}

void MouseKeySource() {
  uint8_t mode = MouseMode;
  uint16_t savedRow = 0, savedCol = 0;
  if (mode == kMouseOrdinary) {
    MouseCursor(kShowCursor);
  } else {
    uint8_t ignored;
    MouseRead(savedRow, savedCol, ignored);
    MouseMoveTo(kRestRow, 0);
  }
  for (;;) {
    if (PollKeyOrPause()) {
      BiosKeySource();
      break;
    }
    uint16_t row, col;
    uint8_t buttons;
    MouseRead(row, col, buttons);
    bool produced = Translate(row, buttons);
    // A pass with a button down ends only when every button is up again.
    while (buttons != 0) MouseRead(row, col, buttons);
    if (produced) break;
  }
  if (mode == kMouseOrdinary) {
    MouseCursor(kHideCursor);
  } else {
    MouseMoveTo(savedRow, savedCol);
  }
}

}  // namespace korvel
