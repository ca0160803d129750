// The korvel executable: the program on the simulated PC. The arguments become the DOS command
// tail, the machine is set up from the environment, and the program runs until it ends through
// DOS (or the machine stops it), which ends this process with the run's exit status.
#include <string>

#include "front/terminal_console.h"
#include "pc/heap.h"
#include "pc/host/host.h"
#include "pc/startup.h"
#include "sim/cp437.h"

namespace {

// The heap arena the DOS build keeps behind its data; the same size here.
alignas(16) char heapArena[pc::kHeapSize];

}  // namespace

int main(int argc, char** argv) {
  // As DOS hands it over: the arguments joined by single blanks, with a blank in front, in code
  // page 437, at most 127 characters.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  tail = sim::Utf8ToCp437(tail);
  if (tail.size() > 127) tail.resize(127);

  std::string error;
  sim::Settings settings = sim::Settings::FromEnvironment(&error);
  if (!error.empty()) return 125;

  // In a terminal the PC screen is shown live in it.
  pc::host::StartMachine(settings, tail, front::ConsoleForRun(settings));
  pc::host::EndProcessIfOver();
  pc::HeapInit(heapArena, sizeof heapArena);
  ProgramMain();
}
