// Program launching: OPEN and START, the names of .DVP files and the program started last.
#pragma once

#include "desqview/desqview.h"
#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// The file an OPEN name word stands for, and the name part OPEN announces.
struct DvpName {
  pc::String<8> name;
  pc::String<79> fileName;
};
// Directory part (through the last backslash or colon, at most 67), name part (to the first
// full stop, at most 8; "-PIF" added to a two-letter name) and extension (at most 4; ".DVP"
// when shorter than 4).
DvpName ResolveDvpName(pc::TextView word);

// The program started last in this run; 0 before the first start and after a failed one.
extern DvHandle LastStartedApp;

// OPEN: words 2, 3, ... of ArgumentLine, each a delay in tenths, H, or a name word.
void OpenCommand();
// Opens one program from a name word, optionally followed by a directory word and a parameter
// word. With `announce`: redraws the own window and writes " Opening " and the name first. A
// file that does not open or read shows in a DESQview error window and nothing starts.
void OpenDvp(pc::TextView words, bool announce);
// Hides the program started last if it still exists, inside a critical region; then redraws
// the own window.
void HideLastStarted();
// START: a .DVP file name, then a directory word and parameters from the raw command tail, or
// the Start form when there is no directory word. A file that does not open or read is reported
// as OPEN's error window words it, through ReportError (exit code 1).
void StartCommand();
// Drive and directory from `dirText` (d:path; without a drive letter and colon the drive stays
// and the whole text is the directory) and the parameters, always, from `paramText`.
void ApplyStartOverrides(DvpRecord& record, pc::TextView dirText, pc::TextView paramText);

}  // namespace korvel
