// The command table and its dispatch, and the program's start-up around them: the quiet and
// conditional switches, matching of the command word and the exit codes (the usage screen and
// the error report are app/report.h).
//
// Exit codes: 0 when the command handler returns; 1 for DESQview absent, a refused /NOTIF or
// /ONLYIF, the usage screen and every error report.
#pragma once

#include "app/report.h"
#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// The first word of ArgumentLine, upper-cased, at most 8 characters; "?" when there is none.
extern pc::String<8> CommandWord;

// One command: its full name and the routine that runs it.
struct Command {
  const char* name;
  void (*run)();
};
// Searched in index order; the first entry that the typed word is a prefix of wins. The last
// entry is "?", which every unmatched word selects.
extern const Command CommandTable[];
// The entries of CommandTable, counted from it.
extern const uint8_t kCommandCount;

// /NOTIF first, then /ONLYIF: returns only when the mailbox conditions allow the run.
void CheckMailboxConditions();
// Sets CommandWord from ArgumentLine and answers its index in CommandTable (the last, "?", when
// unmatched).
uint8_t MatchCommand();
// Runs the handler of the matched command.
void DispatchCommand();

}  // namespace korvel
