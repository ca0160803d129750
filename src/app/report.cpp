#include "app/report.h"

#include "desqview/desqview.h"
#include "pc/console.h"
#include "pc/exitchain.h"

namespace korvel {

bool QuietMode = false;

const pc::TextView UsageTable[kUsageLines] = {
    "Usage: KORVEL  Command  < required >  [ optional ]  /switches",
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4  "
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4-",
    "Open         <dvp file name> [,nn (delay)] [,H (Hide)] . . . ",
    "Start        <dvp file name> [d:\\path] [parameters]",
    "Menu         <mnu file name>",
    "Beep         [freq], [duration] . . . /R=n (repeat)",
    "Hide         none.",
    "SHow         none.",
    "Frame        ON \xB3 OFF",
    "Justify      ON \xB3 OFF                (follow cursor)",
    "FOreonly     ON \xB3 OFF                (run only in foreground)",
    "Name         <mail box name>",
    "SUspend      none.                   (suspend and hide task)",
    "Resize       <row>, <col>, <length>, <width>",
    "Wait         [10th secs]             (default 10 = 1 second )",
    "Goback       none.                   (go to background)",
    "GOFore       none.                   (go to foreground)",
    "Top          none.                   (window top on app)",
    "TOPSys       none.                   (make top in system)",
    "switches     /Q                      (quiet-no error windows)",
    "             /R=n                    (repeat for beep command)",
    "             /ONLYIF=<mail box name> (execute ONLY IF name exists)",
    "             /NOTIF=<mail box name>  (do NOT exec IF name exists)",
};

void ShowUsage() {
  pc::ConsoleAttr = 0x07;
  pc::ConsoleClear();
  for (pc::TextView line : UsageTable) {
    pc::String<81> text(" ");
    text.Append(line);
    pc::ConsoleWriteLine(text);
  }
  pc::ConsoleReadKey();
  pc::ConsoleClear();
  pc::Halt(1);
}

void ReportError(pc::TextView text) {
  ShowError(text);
  pc::Halt(1);
}

void ShowError(pc::TextView text) {
  pc::String<80> message(text);
  if (QuietMode) {
    pc::String<81> line(" ");
    line.Append(message);
    pc::ConsoleWriteLine(line);
  } else {
    pc::String<82> shown(" ");
    shown.Append(message);
    shown.Append(' ');
    DvErrorWindow(DvOwnWindow(), shown, 0, 0, false, 0);
  }
}

}  // namespace korvel
