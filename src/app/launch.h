// Program launching: OPEN and START, the .DVP program record and the program started last.
#pragma once

#include "desqview/desqview.h"
#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

enum class DvpReadResult : uint8_t { kOk, kNotFound, kReadError };

// Opens the file for reading, reads its first record and closes it: kNotFound when
// it does not open, kReadError when the read or the close fails (a file shorter than 416
// bytes among them). A file that does not open may be in the middle of a replace that was cut
// off (SaveDvp): inside a critical region the replace is finished first, from the new record
// when it is whole, otherwise from the old file, and then the file is opened again.
[[nodiscard]] DvpReadResult ReadDvp(pc::TextView fileName, DvpRecord& record);

// Replaces the file with the record, inside a critical region, so that at every moment either
// the file is whole (old or new) or ReadDvp can finish the replace: the record is written whole
// to the new name and closed, the file takes the old name, the new one takes the file's name,
// and the old one goes. False, with the file as it was, when the file may not be written (read
// only) or a step fails before the switch; when the switch fails, the old file is put back.
// True when the file holds the new record, or when the new record is whole under the new name
// and the old file could not be put back either, so that the next ReadDvp takes the new one.
[[nodiscard]] bool SaveDvp(pc::TextView fileName, const DvpRecord& record);

// The names beside a file through which SaveDvp replaces it: the file's extension, cut to two
// characters, followed by '$' for the new record and '#' for the old file (WP-PIF.DVP:
// WP-PIF.DV$ and WP-PIF.DV#; a name without an extension gets WP.$ and WP.#). False when they
// would not fit 79 characters, or when the extension's third character is '$' or '#' (the file
// would be its own replace name).
[[nodiscard]] bool DvpReplaceNames(pc::TextView fileName, pc::String<79>& newName,
                                   pc::String<79>& oldName);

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
