// The MENU command: a pick list of programs read from a .MNU file.
//
// A menu file is a text file, one entry a line: a label (the first word; quoted when it holds
// blanks), then what OPEN takes for one program: a .DVP name word, optionally a directory word
// and a parameter word. Lines without a label add no entry.
#pragma once

#include "pc/text.h"

namespace korvel {

// Reads the menu file named by word 2 of ArgumentLine (".MNU" added when the name has no full
// stop) into the pick list's items: false when the file does not open. No name: the usage
// screen. Items that would not leave room to show the list end the run with an error report.
[[nodiscard]] bool LoadMenu();
// MENU file: fits the own DESQview window to the list at the top right, runs the pick list and
// opens the chosen entry as OPEN would (without announcing it). A file that does not open is
// reported through ReportError (exit code 1); a file without entries is reported and the run
// ends; Esc opens nothing.
void MenuCommand();

// The item of the menu line in the `length` characters at `text`, taken apart in place as
// TakeFirstWord takes a word: the label cut to 40 and padded or cut to 22 characters, then the
// rest of the line as NextWord leaves it, into `item`. Answers the label (cut to 40); empty: no
// entry. `text` and `length` then hold the rest.
pc::TextView MenuItem(char*& text, uint8_t& length, pc::Str& item);

}  // namespace korvel
