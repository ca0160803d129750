// Keyboard input: every key the interactive screens read comes through one replaceable key
// source, and the last key read stays in LastChar and LastScan for the caller to inspect.
#pragma once

#include "pc/base.h"

namespace korvel {

// Character code of the last key read; 0 for an extended key.
extern uint8_t LastChar;
// BIOS scan code of the last key read: an extended key's identity.
extern uint8_t LastScan;

// Waits for the next key and sets LastChar and LastScan. A replacement may hand in keys that
// were never typed (the mouse does) by setting both.
using KeySourceRoutine = void (*)();
extern KeySourceRoutine KeySource;

// Scan codes of the extended keys the field editor and the pick list act on.
enum KeyScan : uint8_t {
  kbAltU = 22,
  kbEnterScan = 28,
  kbEscScan = 1,
  kbF1 = 59,
  kbF10 = 68,
  kbHome = 71,
  kbUp = 72,
  kbPgUp = 73,
  kbLeft = 75,
  kbRight = 77,
  kbEnd = 79,
  kbDown = 80,
  kbPgDn = 81,
  kbIns = 82,
  kbDel = 83,
  kbCtrlLeft = 115,
  kbCtrlRight = 116,
  kbCtrlEnd = 117,
  kbCtrlPgDn = 118,
  kbCtrlHome = 119,
  kbCtrlPgUp = 132,
};

// Calls KeySource once and answers LastChar: exactly one key of the source per call.
uint8_t ReadKeyCode();
// The default key source: the BIOS keyboard read (int 16h AH=00h); waits for a key.
void BiosKeySource();

}  // namespace korvel
