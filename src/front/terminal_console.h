// korvel's consoles in a terminal. TerminalConsole shows the PC screen live in the terminal
// (through Terminal) and takes the PC's keys from it. The terminal is taken over when the
// program first waits or looks for a key, so a run that never reads one prints its console
// lines as usual; text written while the screen is shown comes after it is left. LineConsole,
// for a terminal that gives the keys but does not show the output (standard output elsewhere),
// writes as the standard console does and takes the keys typed.
#pragma once

#include <memory>
#include <string>

#include "front/line_keys.h"
#include "front/terminal.h"
#include "sim/console.h"
#include "sim/machine.h"

namespace front {

class TerminalConsole : public sim::ConsoleAdapter {
 public:
  void Output(const std::string& text) override { terminal_.Write(1, text); }
  void ErrorOutput(const std::string& text) override { terminal_.Write(2, text); }
  void Message(const std::string& line) override { terminal_.Write(2, line + "\n"); }
  // Refused when the terminal cannot show the screen: keys typed blind are no use.
  KeyRead ReadKey(bool wait, sim::Key* key) override;
  std::string Refusal() const override;
  bool ReadPointer(sim::PointerEvent* event) override;
  bool Interactive() const override { return true; }
  void ScreenChanged(const sim::ScreenView& screen) override { terminal_.Show(screen); }
  void Bell() override { terminal_.Bell(); }
  void Restore() override;
  void UseView(View view, const std::string& desktopPath) { terminal_.UseView(view, desktopPath); }
  void UseMouse(bool on) { terminal_.UseMouse(on); }

 private:
  Terminal terminal_;
  bool refused_ = false;  // the terminal cannot show the screen
  bool over_ = false;     // restored: the run is over
};

// The standard console, with the keys typed at the terminal on standard input.
class LineConsole : public sim::StandardConsole {
 public:
  KeyRead ReadKey(bool wait, sim::Key* key) override;
  bool Interactive() const override { return true; }
  void Restore() override { keys_.Restore(); }

 private:
  LineKeys keys_;
};

// The console for korvel's run: the terminal's when standard input and output are a terminal
// and no key script is set, else a LineConsole when standard input is a terminal, else nullptr
// (the machine's standard console). The adapter lives
// until the process ends. It shows the view KORVEL_VIEW names; a value it does not know ends
// the process with a message and exit status 125, as the machine's own settings do.
sim::ConsoleAdapter* ConsoleForRun(const sim::Settings& settings);

}  // namespace front
