// The MENU command: a pick list of programs read from a .MNU file.
#pragma once

namespace korvel {

// MENU file: shows the file's entries in a pick list and opens the chosen one. Until the pick
// list exists it shows the usage screen (exit code 1).
void MenuCommand();

}  // namespace korvel
