// The spine of the program: start-up, the quiet and conditional switches, matching of the
// command word, dispatch and the exit codes (the usage screen and the error report are
// app/report.h).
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
constexpr uint8_t kCommandCount = 18;
// The index of the "?" entry, which every unmatched word selects.
constexpr uint8_t kUsageCommand = 17;
// Searched in index order; the first entry that the typed word is a prefix of wins.
extern const Command CommandTable[kCommandCount];

// /NOTIF first, then /ONLYIF: returns only when the mailbox conditions allow the run.
void CheckMailboxConditions();
// Sets CommandWord from ArgumentLine and answers its index in CommandTable (17 when unmatched).
uint8_t MatchCommand();
// Runs the handler of the matched command.
void DispatchCommand();

}  // namespace korvel
