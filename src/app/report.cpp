/*
 * Ends a run with exit code 1 after telling the user why, or shows an error and lets the run go
 * on. Both error routines share one path: ReportError calls ShowError and then halts, so text
 * building and the choice between console and window stand in one place. The usage screen is
 * separate and is written to the console from a constant table.
 */
#include "app/report.h"

#include "desqview/desqview.h"
#include "pc/console.h"
#include "pc/exitchain.h"

namespace korvel {

bool QuietMode = false;

namespace {

// A usage line stored with the blank that ShowUsage writes before it: the table's view starts
// after the blank, and ShowUsage hands the console the line with it in one piece.
template <size_t N>
constexpr pc::TextView AfterBlank(const char (&text)[N]) {
  // N counts the leading blank and the closing zero, so the view is N - 2 long: " Top" has N = 5
  // and gives the 3 characters "Top".
  return pc::TextView(text + 1, static_cast<uint8_t>(N - 2));
}

}  // namespace

const pc::TextView UsageTable[] = {
    AfterBlank(" Usage: KORVEL  Command  < required >  [ optional ]  /switches"),
    AfterBlank(" \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4  "
               "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
               "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
               "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
               "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4-"),
    AfterBlank(" Open         <dvp file name> [,nn (delay)] [,H (Hide)] . . . "),
    AfterBlank(" Start        <dvp file name> [d:\\path] [parameters]"),
    AfterBlank(" Menu         <mnu file name>"),
    AfterBlank(" Beep         [freq], [duration] . . . /R=n (repeat)"),
    AfterBlank(" Hide         none."),
    AfterBlank(" SHow         none."),
    AfterBlank(" Frame        ON \xB3 OFF"),
    AfterBlank(" Justify      ON \xB3 OFF                (follow cursor)"),
    AfterBlank(" FOreonly     ON \xB3 OFF                (run only in foreground)"),
    AfterBlank(" Name         <mail box name>"),
    AfterBlank(" SUspend      none.                   (suspend and hide task)"),
    AfterBlank(" Resize       <row>, <col>, <length>, <width>"),
    AfterBlank(" Wait         [10th secs]             (default 10 = 1 second )"),
    AfterBlank(" Goback       none.                   (go to background)"),
    AfterBlank(" GOFore       none.                   (go to foreground)"),
    AfterBlank(" Top          none.                   (window top on app)"),
    AfterBlank(" TOPSys       none.                   (make top in system)"),
    AfterBlank(" switches     /Q                      (quiet-no error windows)"),
    AfterBlank("              /R=n                    (repeat for beep command)"),
    AfterBlank("              /ONLYIF=<mail box name> (execute ONLY IF name exists)"),
    AfterBlank("              /NOTIF=<mail box name>  (do NOT exec IF name exists)"),
};
static_assert(sizeof(UsageTable) / sizeof(UsageTable[0]) == kUsageLines,
              "kUsageLines counts the lines of UsageTable");

// Does not look at QuietMode, so the key wait happens under /Q too. Callers such as ReadOnOff rely
// on this never returning: their next statement would take a bad word as OFF.
void ShowUsage() {
  pc::ConsoleAttr = 0x07;
  pc::ConsoleClear();
  for (pc::TextView line : UsageTable) {
    // Stepping back one character is valid only because AfterBlank made every entry; a view of a
    // plain literal would start before its array.
    pc::ConsoleWriteLine(pc::TextView(line.data() - 1, static_cast<uint8_t>(line.Length() + 1)));
  }
  // Holds the text on the screen, which the next call clears.
  pc::ConsoleReadKey();
  pc::ConsoleClear();
  pc::Halt(1);
}

void ReportError(pc::TextView text, pc::TextView name, pc::TextView after) {
  ShowError(text, name, after);
  pc::Halt(1);
}

void ShowError(pc::TextView text, pc::TextView name, pc::TextView after) {
  // The 80 characters are shared in order, so the end is lost first: "Could not save " takes 15
  // and leaves 65 for the name.
  pc::String<80> message(text);
  message.Append(name);
  message.Append(after);
  if (QuietMode) {
    pc::String<81> line(" ");
    line.Append(message);
    pc::ConsoleWriteLine(line);
  } else {
    // 82 holds a full message of 80 and both blanks.
    pc::String<82> shown(" ");
    shown.Append(message);
    shown.Append(' ');
    DvErrorWindow(DvOwnWindow(), shown, 0, 0, false, 0);
  }
}

}  // namespace korvel
