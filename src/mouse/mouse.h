// Mouse keys: with a mouse driver (int 33h) installed and no /NOM switch, every key read waits
// for a keyboard key or a mouse action and turns the action into a key.
//
// In a pick list (MouseMode kMousePickList) moving the mouse a text row up or down gives Up or
// Down, the left button Enter and the right button Esc; elsewhere the mouse cursor shows while a
// key is awaited and the right button gives Esc. The driver counts 8 positions to a text cell on
// both axes.
#pragma once

#include "pc/base.h"

namespace korvel {

// True when a mouse driver answers: the int 33h vector is set and its reset answers FFFFh.
[[nodiscard]] bool MouseInstalled();
// Start-up of the unit: KeySource := MouseKeySource unless /NOM is given or no driver answers.
// With /NOM the driver is never called.
void MouseInit();
// kShowCursor shows the mouse cursor, kHideCursor hides it.
void MouseCursor(uint8_t hide);
constexpr uint8_t kShowCursor = 0;
constexpr uint8_t kHideCursor = 1;
// The mouse's text cell (0-based) and its button bits (0 left, 1 right, 2 middle).
void MouseRead(uint16_t& row, uint16_t& col, uint8_t& buttons);
// Puts the mouse on a text cell.
void MouseMoveTo(uint16_t row, uint16_t col);
// The key source with the mouse: waits, giving up the time slice between polls, until a key is
// typed or a mouse action gives one, and leaves it in LastChar and LastScan.
void MouseKeySource();

}  // namespace korvel
