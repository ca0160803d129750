// The commands that act on the program's own DESQview window, task and mailbox, make sounds
// and wait. Arguments are words 2, 3, ... of ArgumentLine; a missing or malformed required
// argument shows the usage screen (exit code 1).
#pragma once

#include "pc/base.h"

namespace korvel {

// BEEP [freq duration] ...: one DESQview tone per pair (900 and 7 when missing), the whole
// list /R=n times (default once).
void BeepCommand();
// FRAME ON|OFF: frame on or off, then a redraw.
void FrameCommand();
// JUSTIFY ON|OFF: whether the view follows the cursor.
void JustifyCommand();
// NAME name: names the own mailbox, upper-cased; an error report when the name is taken.
void NameCommand();
// RESIZE row col length width, each 0-127: size (origin back to 0, 0), position, redraw.
void ResizeCommand();
// WAIT [tenths]: waits that long on a DESQview timer, one second by default.
void WaitCommand();
// Waits `tenths` tenths of a second on a DESQview timer (the hundredths formed in 32 bits);
// a negative count waits not at all. WAIT and OPEN's delay items.
void WaitTenths(int16_t tenths);
// FOREONLY ON|OFF: whether the task runs only in the foreground.
void ForeOnlyCommand();

}  // namespace korvel
