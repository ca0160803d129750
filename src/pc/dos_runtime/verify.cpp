// A broken invariant on DOS: a short console line naming the place, then the program's normal
// end with exit code 255, so the exit handlers still restore the screen. Should the check fail
// again on the way out (in the console or an exit handler), the program ends at once through
// DOS with the same code.
#include "pc/base.h"
#include "pc/console.h"
#include "pc/door.h"
#include "pc/exitchain.h"
#include "pc/text.h"

namespace pc {
namespace {

bool failing = false;

void AppendNumber(Str& text, unsigned value) {
  char digits[5];
  uint8_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < sizeof digits);
  while (n > 0) text.Append(digits[--n]);
}

}  // namespace

void VerifyFailed(const char* file, int line) {
  if (!failing) {
    failing = true;
    String<90> text(" Internal error: ");
    text.Append(TextView(file, CStringLength(file, 60)));
    text.Append(' ');
    AppendNumber(text, static_cast<unsigned>(line));
    ConsoleWriteLine(text);
    Halt(kExitInternalError);
  }
  Registers regs;
  regs.ax = 0x4CFF;
  Interrupt(0x21, regs);
  for (;;) {
  }
}

}  // namespace pc
