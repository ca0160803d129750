// Pop-up windows: a stack of framed windows over the text screen. Opening one saves the whole
// screen and the toolkit's display state; closing it puts both back exactly, so windows nest to
// any depth the heap allows. The exit handler closes every window still open.
#pragma once

#include "pc/base.h"
#include "pc/heap.h"
#include "pc/text.h"
#include "screen/screen.h"

namespace korvel {

constexpr uint16_t kScreenBytes = 4000;

// One open window: the state at the moment it opened, and the screen under it.
struct SavedWindow {
  pc::HeapLink<SavedWindow> link;  // the window opened before this one; nil for the first
  Region region;
  uint8_t cursorX, cursorY;  // console position within the region's window, 1-based
  uint16_t attrWord;
  uint16_t colorTable[kColorSets][kColorEntries];
  int16_t fieldCode, entryFieldCode;
  uint8_t cursorShape;
  uint8_t mouseMode;
  uint8_t screen[kScreenBytes];
};

// The newest open window; nil when none is open.
extern SavedWindow* TopWindow;

// Top-left corner, top edge, top-right corner, left edge, right edge, bottom-left corner,
// bottom edge, bottom-right corner: double lines across, single lines down.
constexpr char FrameStyle[9] = "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE";
// Framed windows cast a shadow that only repaints attributes.
constexpr uint16_t kShadowAttr = 0x0707;

// Empty window stack; installs WindowsExit. After ScreenInit, before the pick list and mouse.
void WindowsInit();
// Closes every open window, newest first; then the handler before it.
void WindowsExit();
// Saves screen and state and pushes a window; frame row and col, height and width include both
// frame lines. Wider and taller than 2: frame in frameAttr, the title (first 90 characters)
// centred in it, a shadow, the interior blanked in textAttr, the region the whole window and
// textAttr current. MouseMode is kMouseOrdinary inside. The window must lie on the screen.
void OpenWindow(int16_t row, int16_t col, int16_t height, int16_t width, pc::TextView title,
                uint16_t frameAttr, uint16_t textAttr);
// Pops the newest window: screen, region, cursor, colours, field codes, cursor shape and mouse
// mode as they were. A window must be open.
void CloseWindow();

}  // namespace korvel
