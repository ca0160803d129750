// The PC screen in the host's terminal, through ncurses: the cells in their glyphs and colours,
// the cursor where and as the program set it, and the terminal's keys as PC keys. The terminal
// is taken over only once Enter is called and is given back as it was at Leave, at the
// destructor, and when a signal ends the process meanwhile.
#pragma once

#include <memory>
#include <string>

#include "sim/keys.h"
#include "sim/screen.h"

namespace front {

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes over the terminal on standard input and output (alternate screen, raw keys) unless it
  // already has; false when ncurses cannot work with it.
  [[nodiscard]] bool Enter();
  bool Active() const;

  // Shows the screen at the terminal's top-left corner; in a terminal smaller than the screen,
  // a message that says so instead. The screen is kept for redrawing after a resize.
  void Show(const sim::ScreenView& screen);

  // Waits up to `timeoutMs` (-1: no limit) for a key; false when none came. *ended is set when
  // the terminal has ended (no key will ever come). A resize meanwhile redraws.
  [[nodiscard]] bool ReadKey(int timeoutMs, sim::Key* key, bool* ended);

  // Gives the terminal back as it was, then writes the text kept meanwhile (see Write).
  void Leave();

  // Writes text to standard output (fd 1) or error (fd 2); while the terminal shows the PC
  // screen, the text is kept and written after Leave, so that it stays readable.
  void Write(int fd, const std::string& text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace front
