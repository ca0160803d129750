// korvel-desktop: shows the DESQview desktop that the runs of korvel share, in words for users
// or as JSON for tests, or as a picture of the screen as DESQview shows it, and can replace it
// by a fresh one.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "front/desktop_view.h"
#include "front/files.h"
#include "front/font.h"
#include "front/picture.h"
#include "front/snapshot.h"
#include "sim/desktop.h"
#include "sim/desktop_store.h"
#include "sim/text.h"

namespace {

constexpr const char* kUsage =
    "Usage: korvel-desktop [--json] [--reset] [--help]\n"
    "       korvel-desktop --png FILE [--screen SNAPSHOTS [--snapshot N]] [--font FILE]\n"
    "Shows the simulated DESQview desktop that runs of korvel share: its windows, their\n"
    "mailboxes, the programs started, the last sounds and error windows.\n"
    "  --json        print it as JSON\n"
    "  --reset       replace it by a fresh desktop (one DOS window, no names, sounds or errors)\n"
    "  --png FILE    draw the screen as DESQview shows it as a PNG image (8 x 16 pixels per\n"
    "                character): the windows at their places, sizes and frames, the program's\n"
    "                window showing its screen through its view origin\n"
    "  --screen SNAPSHOTS\n"
    "                the program's screen from a file of snapshots (KORVEL_SCREEN); without it\n"
    "                the program's window is empty\n"
    "  --snapshot N  which snapshot: 1 is the first, -1 (the default) the last\n"
    "  --font FILE   the unifont .hex file to take the glyphs from\n"
    "                (default /usr/share/unifont/unifont.hex)\n"
    "  --help        show this text\n"
    "The desktop is the file named by KORVEL_DESKTOP, else $XDG_RUNTIME_DIR/korvel-desktop,\n"
    "else $HOME/.korvel-desktop.\n";

// Reads the snapshot and the font first and writes last, so a failure in either input leaves
// whatever stands at the PNG's path alone. With no snapshot file named, the default-built screen
// goes to ComposeDesktop and index plays no part.
bool WritePicture(const sim::Desktop& desktop, const std::string& png,
                  const std::string& screenPath, long index, const std::string& fontPath,
                  std::string* error) {
  sim::ScreenView screen;
  if (!screenPath.empty() && !front::ReadSnapshot(screenPath, index, &screen, error)) return false;
  front::Font font;
  if (!font.Load(fontPath, error)) return false;
  return front::WritePng(front::Render(front::ComposeDesktop(desktop, screen), font), png, error);
}

// Ends a run whose command line is wrong: main returns this 2, keeping it apart from the 1 for a
// desktop or picture that fails.
int Refuse(const std::string& message) {
  std::cerr << "korvel-desktop: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false, reset = false, snapshotGiven = false;
  std::string png, screenPath, fontPath = front::Font::kUnifontPath;
  long index = -1;
  // The options that take a value, and what the value is.
  const struct {
    const char* name;
    const char* value;
    std::string* into;
  } kValued[] = {
      {"--png", "a file name", &png},
      {"--screen", "a file of snapshots", &screenPath},
      {"--snapshot", "a snapshot number", nullptr},
      {"--font", "a font file", &fontPath},
  };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
      continue;
    }
    if (std::strcmp(argv[i], "--reset") == 0) {
      reset = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << kUsage;
      return 0;
    }
    bool known = false;
    for (const auto& option : kValued) {
      if (std::strcmp(argv[i], option.name) != 0) continue;
      known = true;
      if (i + 1 >= argc) return Refuse(std::string(option.name) + " needs " + option.value);
      const char* value = argv[++i];
      if (option.into != nullptr) {
        *option.into = value;
      } else if (front::ParseSnapshotIndex(value, &index)) {
        snapshotGiven = true;
      } else {
        return Refuse(std::string("--snapshot needs a snapshot number (1 the first, -1 the "
                                  "last), not ") +
                      sim::Printable(value));
      }
    }
    if (!known) return Refuse("unknown option " + sim::Printable(argv[i]));
  }
  if (snapshotGiven && screenPath.empty()) {
    return Refuse("--snapshot picks a snapshot of the file --screen names; give --screen");
  }

  sim::DesktopStore store(sim::DesktopPathFromEnvironment());
  std::string error;
  if (!png.empty() && !front::OutputIsNoInput("--png", png,
                                              {{store.path(), "the desktop file"},
                                               {store.path() + ".lock", "the desktop's lock file"},
                                               {screenPath, "the snapshot file"},
                                               {fontPath, "the font"}},
                                              &error)) {
    std::cerr << "korvel-desktop: " << sim::Printable(error) << "\n";
    return 1;
  }
  sim::Desktop desktop;
  bool ok = store.Lock(&error);
  if (ok && reset) {
    desktop = sim::Desktop::Fresh();
    ok = store.Save(desktop, &error);
  } else if (ok) {
    // Only a look: the file is never written, not even when missing or damaged.
    ok = store.Look(&desktop, &error);
  }
  store.Unlock();
  if (!ok) {
    std::cerr << "korvel-desktop: " << sim::Printable(error) << "\n";
    return 1;
  }
  if (!png.empty()) {
    if (!WritePicture(desktop, png, screenPath, index, fontPath, &error)) {
      std::cerr << "korvel-desktop: " << sim::Printable(error) << "\n";
      return 1;
    }
  } else if (json) {
    std::cout << desktop.ToJson();
  } else if (!reset) {
    std::cout << "Desktop " << store.path() << "\n" << desktop.Describe();
  }
  return 0;
}
