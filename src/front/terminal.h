// The PC screen in the host's terminal, through ncurses: the cells in their glyphs and colours,
// the cursor where and as the program set it (its shape through DECSCUSR where the terminal
// takes it), the terminal's keys as PC keys, its mouse as the PC's and its bell for the PC's
// sounds. It shows the program's screen, or the desktop as DESQview shows it; F12 switches. The
// terminal is taken over only once Enter is called and is given back as it was at Leave, at the
// destructor, and when a signal ends the process meanwhile.
#pragma once

#include <memory>
#include <string>

#include "front/desktop_view.h"
#include "sim/console.h"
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
  // already has; false when it cannot show the screen (a terminal type ncurses does not know,
  // or one that cannot place the cursor, such as TERM=dumb).
  [[nodiscard]] bool Enter();
  bool Active() const;

  // Shows the screen at the terminal's top-left corner; in a terminal smaller than the screen,
  // a message that says so instead. The screen is kept for redrawing after a resize.
  void Show(const sim::ScreenView& screen);

  // Which picture Show draws; for the desktop, the state file it reads the windows from at
  // every drawing, and again whenever it changes while a key is awaited.
  void UseView(View view, const std::string& desktopPath);
  // Whether the terminal's mouse is taken for the PC's (set before Enter): only then is the
  // terminal asked to report it, so that it otherwise keeps its own use of the mouse.
  void UseMouse(bool on);

  // Waits up to `timeoutMs` (-1: no limit) for a key; false when none came. *ended is set when
  // the terminal has ended (no key will ever come). A resize meanwhile redraws.
  [[nodiscard]] bool ReadKey(int timeoutMs, sim::Key* key, bool* ended);

  // The next thing the terminal's mouse did (it reads what input is waiting, keeping keys for
  // ReadKey); false when nothing is waiting or the terminal is not taken over. Never waits.
  [[nodiscard]] bool ReadPointer(sim::PointerEvent* event);

  // Gives the terminal back as it was, then writes the text kept meanwhile (see Write).
  void Leave();

  // Writes text to standard output (fd 1) or error (fd 2); while the terminal shows the PC
  // screen, the text is kept and written after Leave, so that it stays readable.
  void Write(int fd, const std::string& text);

  // Rings the terminal's bell (standard output is a terminal), paced by a BellPacer.
  void Bell();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace front
