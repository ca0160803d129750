// The PC screen as DESQview shows it: the desktop background, the other windows of the desktop
// as framed, titled boxes, and the window the program runs in at its position and size, with its
// frame, showing the program's screen through its view origin. One picture for the terminal and
// for korvel-desktop's PNG.
#pragma once

#include <string>

#include "sim/desktop.h"
#include "sim/screen.h"

namespace front {

// Which picture the terminal shows: the program's screen as the program wrote it, or the desktop.
enum class View { kScreen, kDesktop };

// KORVEL_VIEW: "screen" (also when unset or empty) or "desktop". False, with a message, for any
// other value.
[[nodiscard]] bool ViewFromEnvironment(View* view, std::string* error);

// The desktop's 80 x 25 screen. Windows are drawn bottom first by their order, hidden and
// suspended ones not at all; the top window gets a double-line frame, the others a single one.
// Each window's position is that of its contents; the frame sits one cell outside and
// everything is clipped at the screen's edge. The program's window shows `own` (cells beyond
// its 25 rows or its columns are blank) and, when its cursor falls inside the view, the cursor;
// otherwise the cursor is hidden.
sim::ScreenView ComposeDesktop(const sim::Desktop& desktop, const sim::ScreenView& own);

// The desktop in the state file at `path` as it is now, read without taking its lock (the file
// is only ever replaced whole). A missing or damaged file reads as a fresh desktop.
sim::Desktop ReadDesktop(const std::string& path);

}  // namespace front
