#include "front/terminal_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace front {
namespace {

// How long a look for a key waits when none is there: a person types slowly, and a polling loop
// need not spin at full speed meanwhile.
constexpr int kLookMs = 5;

}  // namespace

sim::ConsoleAdapter::KeyRead TerminalConsole::ReadKey(bool wait, sim::Key* key) {
  if (over_) return KeyRead::kEnded;
  if (!fallback_ && !terminal_.Active() && !terminal_.Enter()) {
    fallback_ = std::make_unique<sim::StandardConsole>();
  }
  if (fallback_) return fallback_->ReadKey(wait, key);
  bool ended;
  if (terminal_.ReadKey(wait ? -1 : kLookMs, key, &ended)) return KeyRead::kKey;
  return ended ? KeyRead::kEnded : KeyRead::kNone;
}

bool TerminalConsole::ReadPointer(sim::PointerEvent* event) {
  if (over_ || fallback_) return false;
  return terminal_.ReadPointer(event);
}

void TerminalConsole::Restore() {
  over_ = true;
  terminal_.Leave();
  if (fallback_) fallback_->Restore();
}

sim::ConsoleAdapter* ConsoleForRun(const sim::Settings& settings) {
  View view;
  std::string error;
  if (!ViewFromEnvironment(&view, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(125);
  }
  if (settings.keysScripted || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  // Never destroyed: the machine, itself destroyed at process exit, restores it last.
  static TerminalConsole* console = new TerminalConsole;
  console->UseView(view, settings.desktopPath);
  console->UseMouse(settings.mouse == sim::MouseSetting::kPresent);
  return console;
}

}  // namespace front
