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

// Gives the heap its arena: as many bytes as KORVEL.COM's heap may grow to, growing from none
// as that one does, so that a run fills it alike on both builds. Called before each run of
// the program, after StartMachine.
void StartHeap();

// The start-up of the program once the machine is started, as KORVEL.COM's entry code has it:
// gives the heap its arena (StartHeap), sets the program's critical-error (int 24h) and
// Ctrl-Break (int 23h) handlers through DOS, and runs the program, which ends the run.
[[noreturn]] void RunProgram();

// When the run is over (the program ended or the machine stopped it): releases what the run
// holds and ends the process with the run's exit status, or hands the status to the run-end
// handler when one is set. Returns otherwise.
void EndProcessIfOver();

// A host that runs the program many times in one process (a fuzz target) ends each run in
// `end`, which must not return (it jumps back to where the run began); nullptr: a run's end
// ends the process. When it is called, no object of the door's with a destructor is live.
using RunEnd = void (*)(int status);
void SetRunEnd(RunEnd end);

}  // namespace host
}  // namespace pc
