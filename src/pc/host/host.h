// The Linux build's machine: one simulated PC per process, behind the door of pc/door.h.
#pragma once

#include <string>

#include "sim/console.h"
#include "sim/machine.h"

namespace pc {
namespace host {

// Creates the machine with `settings` and boots it with the command tail. Called once, before
// the program runs. The machine talks to the host through `console` (which must live until the
// process ends), or through its standard console when none is given.
void StartMachine(const sim::Settings& settings, const std::string& tail,
                  sim::ConsoleAdapter* console = nullptr);

// The machine, or nullptr before StartMachine.
sim::Machine* CurrentMachine();

// When the run is over (the program ended or the machine stopped it): releases what the run
// holds and ends the process with the run's exit status. Returns otherwise.
void EndProcessIfOver();

}  // namespace host
}  // namespace pc
