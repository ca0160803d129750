// korvel-desktop: shows the DESQview desktop that the runs of korvel share, in words for users
// or as JSON for tests, and can replace it by a fresh one.
#include <cstring>
#include <iostream>
#include <string>

#include "sim/desktop.h"
#include "sim/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: korvel-desktop [--json] [--reset] [--help]\n"
    "Shows the simulated DESQview desktop that runs of korvel share: its windows, their\n"
    "mailboxes, the programs started, the last sounds and error windows.\n"
    "  --json   print it as JSON\n"
    "  --reset  replace it by a fresh desktop (one DOS window, no names, sounds or errors)\n"
    "  --help   show this text\n"
    "The desktop is the file named by KORVEL_DESKTOP, else $XDG_RUNTIME_DIR/korvel-desktop,\n"
    "else $HOME/.korvel-desktop.\n";

}  // namespace

// All options are parsed before the store is touched, so --help and an unknown option end the
// program without taking the lock. Whichever of those two comes first on the command line decides
// the exit code.
int main(int argc, char** argv) {
  bool json = false, reset = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--reset") == 0) {
      reset = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "korvel-desktop: unknown option " << sim::Printable(argv[i]) << "\n" << kUsage;
      return 2;
    }
  }

  sim::DesktopStore store(sim::DesktopPathFromEnvironment());
  std::string error;
  sim::Desktop desktop;
  bool ok = store.Lock(&error);
  // A reset skips Load, so the old desktop plays no part in what is written. Filling `desktop`
  // here also lets --reset --json print the fresh one.
  if (ok && reset) {
    desktop = sim::Desktop::Fresh();
    ok = store.Save(desktop, &error);
  } else if (ok) {
    ok = store.Load(&desktop, &error);
  }
  // Printing needs only the copy in `desktop`, so the lock is given up first and slow output holds
  // up no run of the program.
  store.Unlock();
  if (!ok) {
    std::cerr << "korvel-desktop: " << sim::Printable(error) << "\n";
    return 1;
  }
  // --reset alone succeeds silently.
  if (json) {
    std::cout << desktop.ToJson();
  } else if (!reset) {
    std::cout << "Desktop " << store.path() << "\n" << desktop.Describe();
  }
  return 0;
}
