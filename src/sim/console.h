// The simulated PC's console adapter: everything that passes between the machine and the host's
// own input and output. The machine writes the program's standard output and standard error and
// its own messages here, asks it for keys when no key script is set, and tells it when the
// screen changed. The standard adapter (lines on the process's standard output and error, no
// keys) and a recording one for tests are here; the front ends (src/front) add the terminal's:
// the one that draws the PC screen live, and the one that takes keys typed at a terminal while
// the lines go on as the standard adapter writes them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sim/keys.h"
#include "sim/screen.h"

namespace sim {

// What the host's mouse did, as the terminal reports it: a move by whole text cells (the
// wheel counts as one row) and the buttons held afterwards (bit 0 left, bit 1 right, bit 2
// middle).
struct PointerEvent {
  int rows = 0, cols = 0;
  uint8_t buttons = 0;
};

class ConsoleAdapter {
 public:
  virtual ~ConsoleAdapter() = default;

  // Text the program writes to standard output (DOS handles 0 and 1, int 21h AH=09h) and to
  // standard error (handle 2): UTF-8, carriage returns dropped, control codes other than line
  // feed and tab shown as their code page 437 glyphs.
  virtual void Output(const std::string& text) = 0;
  virtual void ErrorOutput(const std::string& text) = 0;
  // One message of the machine itself (why it stopped a run, a damaged desktop file, the text
  // of a DESQview error window), without its line end.
  virtual void Message(const std::string& line) = 0;

  enum class KeyRead { kKey, kNone, kEnded, kRefused };
  // The next key typed on the host, asked only when the run has no key script. With `wait` it
  // blocks until a key comes or input ends (kKey or kEnded); without it, it answers at once or
  // after a short pause (kKey or kNone; kEnded when no key can ever come). kRefused: keys are
  // not to be read here at all (a terminal that cannot show the screen); Refusal says why.
  virtual KeyRead ReadKey(bool wait, Key* key) = 0;
  virtual std::string Refusal() const { return {}; }
  // The next thing the host's mouse did, asked by the mouse driver when the run has no key
  // script; false when nothing is waiting. It never waits.
  virtual bool ReadPointer(PointerEvent* event) {
    (void)event;
    return false;
  }
  // True when a person types the keys (a terminal), for the machine's messages.
  virtual bool Interactive() const = 0;

  // The screen a person would see changed: called after an interrupt or a key wait found it
  // different from the last time, and once at the end of the run; only when ShowsScreen.
  virtual void ScreenChanged(const ScreenView& screen) = 0;
  // False for an adapter that shows no picture of the screen: the machine then spares itself
  // looking for changes.
  virtual bool ShowsScreen() const { return true; }

  // The PC sounded: a speaker tone or a DESQview sound. An adapter on a terminal rings its
  // bell (see BellPacer).
  virtual void Bell() {}

  // Puts the host's terminal back as it was. Called at every end of a run, possibly more than
  // once; an adapter that changes the terminal also restores it on a fatal signal.
  virtual void Restore() = 0;
};

// Spaces a terminal's bells: a burst of tones (a BEEP of many, the simulated clock running them
// out at once) rings once, and no more than four bells a second ring in all.
class BellPacer {
 public:
  // True when a bell may ring now; it then counts as rung.
  bool Due();

 private:
  std::chrono::steady_clock::time_point last_{};
  bool rung_ = false;
};

// Output and messages straight to the process's standard output and error, no keys (input has
// ended), no picture of the screen.
class StandardConsole : public ConsoleAdapter {
 public:
  void Output(const std::string& text) override;
  void ErrorOutput(const std::string& text) override;
  void Message(const std::string& line) override;
  KeyRead ReadKey(bool wait, Key* key) override;
  bool Interactive() const override { return false; }
  void ScreenChanged(const ScreenView&) override {}
  bool ShowsScreen() const override { return false; }
  // Rings when standard output is a terminal.
  void Bell() override;
  void Restore() override {}

 private:
  BellPacer bells_;
};

// For tests: keeps everything in memory, takes keys from a list and counts the screens.
class RecordingConsole : public ConsoleAdapter {
 public:
  void Output(const std::string& text) override { output += text; }
  void ErrorOutput(const std::string& text) override { errorOutput += text; }
  void Message(const std::string& line) override { messages.push_back(line); }
  KeyRead ReadKey(bool wait, Key* key) override;
  bool Interactive() const override { return false; }
  void ScreenChanged(const ScreenView& screen) override {
    lastScreen = screen;
    ++screenChanges;
  }
  void Restore() override { ++restores; }

  std::string output, errorOutput;
  std::vector<std::string> messages;
  std::vector<Key> keys;  // taken from the front
  ScreenView lastScreen;
  int screenChanges = 0;
  int restores = 0;
};

// Console text for a UTF-8 host: carriage returns dropped, line feeds and tabs kept, the other
// control codes (and DEL) shown as the glyphs the PC screen has for them.
std::string ConsoleText(const std::string& cp437);

}  // namespace sim
