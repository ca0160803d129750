#include "front/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <deque>
#include <vector>

#include "front/desktop_view.h"
#include "front/terminal_keys.h"
#include "front/terminal_look.h"

namespace front {
namespace {

// What a signal handler needs to give the terminal back: the settings from before ncurses took
// it, and the control strings that leave the alternate screen and show the cursor again.
struct termios savedSettings;
char resetText[256];
size_t resetLength = 0;
volatile sig_atomic_t taken = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// The actions from before ncurses, which installs handlers of its own for some of these signals
// that end the process with another exit status.
struct sigaction savedActions[kSignalCount];
bool actionsSaved = false;

// Console text written while the PC screen is shown (standard output, standard error), kept
// where the signal handler can still write it out. Beyond 64 KiB a stream's text is dropped.
constexpr size_t kKeptCapacity = 1 << 16;
char keptText[2][kKeptCapacity];
volatile sig_atomic_t keptLength[2] = {0, 0};

void WriteAll(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Writes out and forgets the kept text.
void WriteKept() {
  for (int stream = 0; stream < 2; ++stream) {
    WriteAll(stream + 1, keptText[stream], static_cast<size_t>(keptLength[stream]));
    keptLength[stream] = 0;
  }
}

void RestoreSignals() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
}

void OnSignal(int signal) {
  if (taken) {
    WriteAll(STDOUT_FILENO, resetText, resetLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    taken = 0;
    WriteKept();
  }
  RestoreSignals();
  raise(signal);
}

void AppendCapability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  size_t length = std::strlen(text);
  if (resetLength + length > sizeof resetText) return;
  std::memcpy(resetText + resetLength, text, length);
  resetLength += length;
}

// xterm's report of every pointer motion, buttons held or not; ncurses asks only for clicks and
// drags.
constexpr char kAllMotionOn[] = "\033[?1003h";
constexpr char kAllMotionOff[] = "\033[?1003l";

// While the desktop is shown, a wait for a key looks this often whether another run changed it.
constexpr int kDesktopLookMs = 200;
// Mouse events waiting for the driver beyond this many lose the oldest.
constexpr size_t kPointerEventsKept = 256;

// Key codes for sequences ncurses does not know on this terminal start above its own.
constexpr int kFirstOwnKeyCode = KEY_MAX + 1;

}  // namespace

struct Terminal::State {
  SCREEN* screen = nullptr;
  bool active = false;
  ColourScheme scheme{TerminalColours{}};
  KeyDecoder decoder;
  sim::ScreenView shown;
  bool hasShown = false;
  std::deque<TerminalInput> pending;  // read but not yet decoded
  View view = View::kScreen;
  std::string desktopPath;
  PointerDecoder pointer;
  std::deque<sim::PointerEvent> pointerEvents;  // decoded, not yet read by the mouse driver
  bool mouse = false;                           // the terminal's mouse is the PC's
  struct stat drawnDesktop {};                  // the desktop file as it was last drawn

  void Draw();
  // Decodes the mouse report ncurses announced with KEY_MOUSE.
  void TakeMouse();
  // Reads all input waiting: mouse reports decoded, keys kept for ReadKey.
  void Drain();
  void LearnSequences();
  // Reads one input, waiting up to timeoutMs; false when none came (*ended at the end).
  bool Next(int timeoutMs, TerminalInput* input, bool* ended);
  // Next, and while the desktop is shown a redraw whenever its file changes meanwhile.
  bool NextWatching(int timeoutMs, TerminalInput* input, bool* ended);
  // The desktop file is no longer the one last drawn (each change renames a new file over it).
  bool DesktopChanged() const;
  // After an Esc: when `first` and what came with it are the rest of a control sequence
  // (ESC [ parameters final, or ESC O final), takes it all and says so.
  bool SkipsSequence(TerminalInput first);
};

Terminal::Terminal() : state_(std::make_unique<State>()) {}

Terminal::~Terminal() {
  Leave();
  if (state_->screen != nullptr) delscreen(state_->screen);
}

bool Terminal::Active() const {
  return state_->active;
}

bool Terminal::Enter() {
  State& s = *state_;
  if (s.active) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  std::setlocale(LC_CTYPE, "");
  bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
  if (!actionsSaved) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], nullptr, &savedActions[i]);
    actionsSaved = true;
  }
  if (s.screen == nullptr) {
    s.screen = newterm(nullptr, stdout, stdin);
    if (s.screen == nullptr) return false;
    const char* moveCursor = tigetstr("cup");
    if (moveCursor == nullptr || moveCursor == reinterpret_cast<const char*>(-1)) {
      // A terminal that cannot place text (a dumb one) cannot show the screen.
      endwin();
      delscreen(s.screen);
      s.screen = nullptr;
      return false;
    }
  } else {
    set_term(s.screen);
    refresh();
  }
  resetLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  if (s.mouse && resetLength + sizeof kAllMotionOff - 1 <= sizeof resetText) {
    std::memcpy(resetText + resetLength, kAllMotionOff, sizeof kAllMotionOff - 1);
    resetLength += sizeof kAllMotionOff - 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, nullptr);
  taken = 1;

  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  TerminalColours colours;
  colours.unicode = unicode;
  if (has_colors() && start_color() == OK) {
    colours.colours = COLORS;
    colours.pairs = COLOR_PAIRS;
  }
  s.scheme = ColourScheme(colours);
  for (int pair = 0; pair < s.scheme.PairCount(); ++pair) {
    int foreground, background;
    s.scheme.PairColours(pair, &foreground, &background);
    if (pair == 0) {
      assume_default_colors(foreground, background);
    } else {
      init_pair(static_cast<short>(pair), static_cast<short>(foreground),
                static_cast<short>(background));
    }
  }
  s.LearnSequences();
  mouseinterval(0);  // presses and releases as they come, not resolved into clicks
  if (s.mouse && mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) != 0) {
    fflush(stdout);
    WriteAll(STDOUT_FILENO, kAllMotionOn, sizeof kAllMotionOn - 1);
  }
  s.active = true;
  if (s.hasShown) s.Draw();
  return true;
}

void Terminal::State::LearnSequences() {
  int next = kFirstOwnKeyCode;
  for (const KeySequence& known : KnownSequences()) {
    int code = key_defined(known.sequence);
    if (code == 0 && define_key(known.sequence, next) == OK) code = next++;
    if (code > 0) decoder.Learn(code, known.pcKey);
  }
  for (const KeySequence& capability : ExtendedCapabilities()) {
    const char* sequence = tigetstr(capability.sequence);
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
    int code = key_defined(sequence);
    if (code > 0) decoder.Learn(code, capability.pcKey);
  }
}

void Terminal::Show(const sim::ScreenView& screen) {
  state_->shown = screen;
  state_->hasShown = true;
  if (state_->active) state_->Draw();
}

void Terminal::UseMouse(bool on) {
  state_->mouse = on;
}

void Terminal::UseView(View view, const std::string& desktopPath) {
  state_->view = view;
  state_->desktopPath = desktopPath;
  if (state_->active && state_->hasShown) state_->Draw();
}

bool Terminal::State::DesktopChanged() const {
  struct stat now {};
  stat(desktopPath.c_str(), &now);
  return now.st_ino != drawnDesktop.st_ino || now.st_dev != drawnDesktop.st_dev ||
         now.st_size != drawnDesktop.st_size || now.st_mtim.tv_sec != drawnDesktop.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != drawnDesktop.st_mtim.tv_nsec;
}

void Terminal::State::Draw() {
  erase();
  if (view == View::kDesktop) {
    drawnDesktop = {};
    stat(desktopPath.c_str(), &drawnDesktop);
  }
  const sim::ScreenView picture =
      view == View::kDesktop ? ComposeDesktop(ReadDesktop(desktopPath), shown) : shown;
  constexpr int kRows = sim::ScreenView::kRows;
  if (LINES < kRows || COLS < picture.columns) {
    curs_set(0);
    const std::string lines[] = {
        "The PC screen needs a terminal of " + std::to_string(picture.columns) + " x " +
            std::to_string(kRows) + ";",
        "this one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
        "Make it larger.",
    };
    for (int i = 0; i < 3; ++i) {
      int width = static_cast<int>(lines[i].size());
      int col = width < COLS ? (COLS - width) / 2 : 0;
      mvaddnstr(LINES / 2 - 1 + i, col, lines[i].c_str(), COLS - col);
    }
    refresh();
    return;
  }
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < picture.columns; ++col) {
      const sim::ScreenCell& cell = picture.At(row, col);
      CellLook look = scheme.Look(cell.character, cell.attribute);
      wchar_t text[2] = {static_cast<wchar_t>(look.glyph), 0};
      attr_t attributes = A_NORMAL;
      if (look.bold) attributes |= A_BOLD;
      if (look.blink) attributes |= A_BLINK;
      if (look.reverse) attributes |= A_REVERSE;
      cchar_t character;
      setcchar(&character, text, attributes, static_cast<short>(look.pair), nullptr);
      mvadd_wch(row, col, &character);
    }
  }
  CursorStyle cursor = CursorStyleOf(picture);
  if (cursor == CursorStyle::kHidden) {
    curs_set(0);
  } else {
    if (curs_set(cursor == CursorStyle::kBlock ? 2 : 1) == ERR) curs_set(1);
    move(picture.cursorRow, picture.cursorColumn);
  }
  refresh();
}

bool Terminal::State::Next(int timeoutMs, TerminalInput* input, bool* ended) {
  if (!pending.empty()) {
    *input = pending.front();
    pending.pop_front();
    return true;
  }
  timeout(timeoutMs);
  wint_t value;
  int status = get_wch(&value);
  if (status == ERR) {
    if (timeoutMs < 0) *ended = true;
    return false;
  }
  input->keyCode = status == KEY_CODE_YES;
  input->value = static_cast<int>(value);
  return true;
}

bool Terminal::State::NextWatching(int timeoutMs, TerminalInput* input, bool* ended) {
  int left = timeoutMs;
  while (view == View::kDesktop) {
    int slice = left < 0 || left > kDesktopLookMs ? kDesktopLookMs : left;
    if (Next(slice, input, ended)) return true;
    // A terminal that has gone away answers at once, every time.
    struct pollfd in {
      STDIN_FILENO, POLLIN, 0
    };
    if (poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      *ended = timeoutMs < 0;
      return false;
    }
    if (hasShown && DesktopChanged()) Draw();
    if (left >= 0 && (left -= slice) <= 0) return false;
  }
  return Next(left, input, ended);
}

bool Terminal::State::SkipsSequence(TerminalInput first) {
  if (first.keyCode || (first.value != '[' && first.value != 'O')) return false;
  bool ended = false;
  TerminalInput next;
  if (first.value == 'O') {
    // ESC O alone is Alt-O.
    if (!Next(0, &next, &ended)) return false;
    if (!next.keyCode && next.value >= 0x40 && next.value <= 0x7E) return true;
    pending.push_front(next);
    return false;
  }
  // Parameter and intermediate bytes up to the final byte; a sequence cut short ends there.
  while (Next(0, &next, &ended)) {
    if (next.keyCode || next.value < 0x20 || next.value > 0x7E) {
      pending.push_front(next);
      return true;
    }
    if (next.value >= 0x40) return true;
  }
  return true;
}

bool Terminal::ReadKey(int timeoutMs, sim::Key* key, bool* ended) {
  State& s = *state_;
  *ended = false;
  if (!s.active) {
    *ended = true;
    return false;
  }
  for (;;) {
    TerminalInput input;
    if (!s.NextWatching(timeoutMs, &input, ended)) return false;
    if (input.keyCode && input.value == KEY_RESIZE) {
      if (s.hasShown) s.Draw();
      continue;
    }
    if (input.keyCode && input.value == KEY_MOUSE) {
      s.TakeMouse();
      // A look for a key ends here, so that the mouse is read soon.
      if (timeoutMs >= 0) return false;
      continue;
    }
    if (input.keyCode && input.value == KEY_F(12)) {
      s.view = s.view == View::kScreen ? View::kDesktop : View::kScreen;
      if (s.hasShown) s.Draw();
      continue;
    }
    if (!input.keyCode && input.value == 0x1B) {
      // An Esc with a letter right behind it is an Alt-letter; the rest of an escape sequence
      // that ncurses did not know names no PC key and is dropped; anything else stays for the
      // next read.
      TerminalInput next;
      bool nextEnded = false;
      if (s.Next(0, &next, &nextEnded)) {
        if (s.SkipsSequence(next)) continue;
        if (s.decoder.Decode(next, true, key)) return true;
        s.pending.push_back(next);
      }
    }
    if (s.decoder.Decode(input, false, key)) return true;
  }
}

void Terminal::State::TakeMouse() {
  MEVENT report;
  if (getmouse(&report) != OK) return;
  std::vector<sim::PointerEvent> events;
  pointer.Decode(report.y, report.x, static_cast<unsigned long>(report.bstate), &events);
  pointerEvents.insert(pointerEvents.end(), events.begin(), events.end());
  // A program that does not read the mouse for a while gets its latest doings only.
  while (pointerEvents.size() > kPointerEventsKept) pointerEvents.pop_front();
}

void Terminal::State::Drain() {
  timeout(0);
  wint_t value;
  int status;
  while ((status = get_wch(&value)) != ERR) {
    TerminalInput input{status == KEY_CODE_YES, static_cast<int>(value)};
    if (input.keyCode && input.value == KEY_MOUSE) {
      TakeMouse();
    } else if (input.keyCode && input.value == KEY_RESIZE) {
      if (hasShown) Draw();
    } else {
      pending.push_back(input);
    }
  }
}

bool Terminal::ReadPointer(sim::PointerEvent* event) {
  State& s = *state_;
  if (!s.active) return false;
  if (s.pointerEvents.empty()) s.Drain();
  if (s.pointerEvents.empty()) return false;
  *event = s.pointerEvents.front();
  s.pointerEvents.pop_front();
  return true;
}

void Terminal::Leave() {
  State& s = *state_;
  if (!s.active) return;
  endwin();
  if (s.mouse) WriteAll(STDOUT_FILENO, kAllMotionOff, sizeof kAllMotionOff - 1);
  s.active = false;
  taken = 0;
  RestoreSignals();
  WriteKept();
}

void Terminal::Write(int fd, const std::string& text) {
  if (!state_->active) {
    WriteAll(fd, text.data(), text.size());
    return;
  }
  int stream = fd == 2 ? 1 : 0;
  size_t length = static_cast<size_t>(keptLength[stream]);
  size_t n = std::min(text.size(), kKeptCapacity - length);
  std::memcpy(keptText[stream] + length, text.data(), n);
  keptLength[stream] = static_cast<sig_atomic_t>(length + n);
}

}  // namespace front
