// The korvel executable: the program on the simulated PC. The arguments become the DOS command
// tail, the machine is set up from the environment, and the program runs until it ends through
// DOS (or the machine stops it), which ends this process with the run's exit status.
#include <string>
#include <vector>

#include "front/terminal_console.h"
#include "pc/sim_door/host.h"
#include "sim/text.h"

int main(int argc, char** argv) {
  std::string tail = sim::CommandTail(std::vector<std::string>(argv + 1, argv + argc));

  std::string error;
  sim::Settings settings = sim::Settings::FromEnvironment(&error);
  if (!error.empty()) return 125;

  // In a terminal the PC screen is shown live in it.
  pc::host::StartMachine(settings, tail, front::ConsoleForRun(settings));
  pc::host::EndProcessIfOver();
  pc::host::RunProgram();
}
