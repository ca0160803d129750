/*
 * Reads keys through the replaceable KeySource, by default the BIOS, which leaves LastChar and
 * LastScan for the callers.
 */
#include "screen/keyboard.h"

#include "pc/door.h"

namespace korvel {

uint8_t LastChar = 0;
uint8_t LastScan = 0;
KeySourceRoutine KeySource = BiosKeySource;

uint8_t ReadKeyCode() {
  KeySource();
  return LastChar;
}

void BiosKeySource() {
  pc::Registers regs;
  regs.ax = 0x0000;
  pc::Interrupt(0x16, regs);
  LastChar = regs.al();
  LastScan = regs.ah();
}

}  // namespace korvel
