// The spine of the program: start-up, the quiet and conditional switches, matching of the
// command word, dispatch, the usage screen, the error report and the exit codes.
//
// Exit codes: 0 when the command handler returns; 1 for DESQview absent, a refused /NOTIF or
// /ONLYIF, the usage screen and every error report.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// True when the command line holds /Q: no banner, error texts on the console.
extern bool QuietMode;
// The first word of ArgumentLine, upper-cased, at most 8 characters; "?" when there is none.
extern pc::String<8> CommandWord;

// One command: its full name and the routine that runs it.
struct Command {
  const char* name;
  void (*run)();
};
constexpr uint8_t kCommandCount = 18;
// The index of the "?" entry, which every unmatched word selects.
constexpr uint8_t kUsageCommand = 17;
// Searched in index order; the first entry that the typed word is a prefix of wins.
extern const Command CommandTable[kCommandCount];

constexpr uint8_t kUsageLines = 23;
// The usage screen's lines in the PC character set, without the blank each is shown after.
extern const char* const UsageTable[kUsageLines];

// The usage screen until a key is pressed, then a cleared screen and exit code 1.
[[noreturn]] void ShowUsage();
// Cuts the text to 80; shows " " + text on the console under /Q, else in a DESQview error
// window as " " + text + " "; exit code 1.
[[noreturn]] void ReportError(pc::TextView text);
// /NOTIF first, then /ONLYIF: returns only when the mailbox conditions allow the run.
void CheckMailboxConditions();
// Sets CommandWord from ArgumentLine and answers its index in CommandTable (17 when unmatched).
uint8_t MatchCommand();
// Runs the handler of the matched command.
void DispatchCommand();

}  // namespace korvel
