// The program's two documented ends besides a normal one: the usage screen and the error
// report. Every command handler that finds an argument missing or malformed, or an error the
// user must see, ends here; the dispatcher sets QuietMode before any handler runs.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// True when the command line holds /Q: no banner, error texts on the console.
extern bool QuietMode;

// The usage screen's lines in the PC character set, without the blank each is shown after; the
// definition checks that kUsageLines counts them.
constexpr uint8_t kUsageLines = 23;
extern const pc::TextView UsageTable[kUsageLines];

// The usage screen until a key is pressed, then a cleared screen and exit code 1.
[[noreturn]] void ShowUsage();
// Cuts the text (`text`, then `name` and `after`) to 80; shows " " + text on the console under
// /Q, else in a DESQview error window as " " + text + " "; exit code 1.
[[noreturn]] void ReportError(pc::TextView text, pc::TextView name = {}, pc::TextView after = {});
// Shows the text as ReportError does and returns: the run goes on.
void ShowError(pc::TextView text, pc::TextView name = {}, pc::TextView after = {});

}  // namespace korvel
