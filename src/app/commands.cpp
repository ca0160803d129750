#include "app/commands.h"

#include "app/launch.h"
#include "app/menu.h"
#include "app/window_commands.h"
#include "cmdline/cmdline.h"
#include "desqview/desqview.h"
#include "mouse/mouse.h"
#include "pc/console.h"
#include "pc/exitchain.h"
#include "pc/startup.h"
#include "picklist/pick_list.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace korvel {

pc::String<8> CommandWord;

namespace {

// The start-ups of the units, in the order their dependencies need: the console first, then
// the command line (which detects DESQview), the screen output and the pop-up windows, whose
// exit handler thus runs before the screen's, the pick list, and last the mouse, which replaces
// the key source the screen output installed.
void StartUnits() {
  pc::ConsoleInit();
  CmdLineInit();
  ScreenInit();
  WindowsInit();
  PickListInit();
  MouseInit();
}

// Ends the run through ReportError unless the mailbox named by the switch's value (upper-cased,
// at most 40 characters) exists or not as `mustExist` says. No switch, no look-up.
void RefuseUnless(pc::TextView switchName, bool mustExist, pc::TextView refusal) {
  // Without the switch's name on the line there is no value to take; most lines have none.
  if (!SwitchPresent(switchName)) return;
  pc::String<40> name(SwitchValue(switchName, ""));
  UpperCase(name);
  if (name.Empty() || (DvFindMailbox(name) != 0) == mustExist) return;
  pc::String<80> message(" MailBox name: ");
  message.Append(name);
  message.Append(refusal);
  ReportError(message);
}

void WriteBanner() {
  pc::ConsoleWriteLine(" KORVEL version 1.21");
  pc::ConsoleWriteLine(" by the KORVEL developers, December 2026");
}

}  // namespace

// The seven commands without arguments act on the own window straight from the table.
const Command CommandTable[] = {
    {"OPEN", OpenCommand},
    {"START", StartCommand},
    {"MENU", MenuCommand},
    {"BEEP", BeepCommand},
    {"HIDE", [] { DvHide(DvOwnWindowSelector); }},
    {"SHOW", [] { DvShow(DvOwnWindowSelector); }},
    {"FRAME", FrameCommand},
    {"JUSTIFY", JustifyCommand},
    {"NAME", NameCommand},
    {"SUSPEND", [] { DvSuspend(DvOwnWindowSelector); }},
    {"RESIZE", ResizeCommand},
    {"WAIT", WaitCommand},
    {"FOREONLY", ForeOnlyCommand},
    {"GOBACK", [] { DvGoBackground(DvOwnWindowSelector); }},
    {"GOFORE", [] { DvGoForeground(DvOwnWindowSelector); }},
    {"TOP", [] { DvTopInApp(DvOwnWindowSelector); }},
    {"TOPSYS", [] { DvTopInSystem(DvOwnWindowSelector); }},
    {"?", ShowUsage},
};
const uint8_t kCommandCount = sizeof(CommandTable) / sizeof(CommandTable[0]);

void CheckMailboxConditions() {
  RefuseUnless(kSwitchNotIf, false, " exists. ");
  RefuseUnless(kSwitchOnlyIf, true, " does not exist. ");
}

uint8_t MatchCommand() {
  CommandWord = ParamWordView(1, "?");
  UpperCase(CommandWord);
  // The word must be a prefix of the entry: equal characters, and the entry not shorter.
  const char* word = CommandWord.data();
  uint8_t length = CommandWord.Length();
  if (length == 0) return 0;
  // The "?" entry ends the search: every word that no other entry takes selects it.
  const uint8_t usage = kCommandCount - 1;
  uint8_t index = 0;
  for (; index < usage; ++index) {
    const char* entry = CommandTable[index].name;
    if (entry[0] != word[0]) continue;
    uint8_t i = 1;
    while (i < length && entry[i] != 0 && entry[i] == word[i]) ++i;
    if (i == length) break;
  }
  return index;
}

void DispatchCommand() {
  CommandTable[MatchCommand()].run();
}

}  // namespace korvel

extern "C" void ProgramMain() {
  using namespace korvel;
  StartUnits();
  ClearScreenAtExit = false;
  DvRequireDesqview();
  pc::ConsoleAttr = 0x07;
  QuietMode = SwitchPresent(kSwitchQuiet);
  if (!QuietMode) WriteBanner();
  CheckMailboxConditions();
  DispatchCommand();
  pc::Halt(0);
}
