// A broken invariant on Linux: the place on standard error, then abort, so that a debugger or a
// core dump shows where. The machine first gives up what the run holds (the desktop's lock, the
// terminal's raw mode).
#include <cstdio>
#include <cstdlib>

#include "pc/base.h"
#include "pc/sim_door/host.h"

namespace pc {

void VerifyFailed(const char* file, int line) {
  if (sim::Machine* machine = host::CurrentMachine()) machine->Finish();
  std::fprintf(stderr, "korvel: internal error at %s:%d\n", file, line);
  std::abort();
}

}  // namespace pc
