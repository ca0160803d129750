#include "front/terminal_console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/text.h"

namespace front {
namespace {

// How long a look for a key waits when none is there: a person types slowly, and a polling loop
// need not spin at full speed meanwhile.
constexpr int kLookMs = 5;

}  // namespace

sim::ConsoleAdapter::KeyRead TerminalConsole::ReadKey(bool wait, sim::Key* key) {
  if (over_) return KeyRead::kEnded;
  if (refused_ || (!terminal_.Active() && !terminal_.Enter())) {
    refused_ = true;
    return KeyRead::kRefused;
  }
  bool ended;
  if (terminal_.ReadKey(wait ? -1 : kLookMs, key, &ended)) return KeyRead::kKey;
  return ended ? KeyRead::kEnded : KeyRead::kNone;
}

sim::ConsoleAdapter::KeyRead LineConsole::ReadKey(bool wait, sim::Key* key) {
  if (wait) return keys_.Read(key) ? KeyRead::kKey : KeyRead::kEnded;
  if (keys_.Waiting()) return keys_.Read(key) ? KeyRead::kKey : KeyRead::kEnded;
  if (keys_.Ended()) return KeyRead::kEnded;
  std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  return KeyRead::kNone;
}

std::string TerminalConsole::Refusal() const {
  const char* type = std::getenv("TERM");
  std::string which = type != nullptr && *type != 0 ? "TERM=" + sim::Printable(type) : "TERM unset";
  return "the terminal (" + which + ") cannot show the PC screen; give the keys in KORVEL_KEYS";
}

bool TerminalConsole::ReadPointer(sim::PointerEvent* event) {
  if (over_ || refused_) return false;
  return terminal_.ReadPointer(event);
}

void TerminalConsole::Restore() {
  over_ = true;
  terminal_.Leave();
}

sim::ConsoleAdapter* ConsoleForRun(const sim::Settings& settings) {
  View view;
  std::string error;
  if (!ViewFromEnvironment(&view, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(125);
  }
  if (!isatty(STDIN_FILENO)) return nullptr;
  if (settings.keysScripted || !isatty(STDOUT_FILENO)) {
    // Never destroyed either; the keys give the terminal back at the run's end and on a signal.
    static LineConsole* line = new LineConsole;
    return line;
  }
  // Never destroyed: the machine, itself destroyed at process exit, restores it last.
  static TerminalConsole* console = new TerminalConsole;
  console->UseView(view, settings.desktopPath);
  console->UseMouse(settings.mouse == sim::MouseSetting::kPresent);
  return console;
}

}  // namespace front
