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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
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

// xterm's mouse reports: presses and releases (1000), every pointer motion, buttons held or not
// (1003), in the SGR form that names the button released (1006). The reports are read here, not
// by ncurses, whose events do not tell a move from a drag.
constexpr char kMouseOn[] = "\033[?1000h\033[?1003h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1000l";
// How long the rest of a mouse report that came cut short is waited for.
constexpr int kReportRestMs = 30;

// The cursor's shape (DECSCUSR, ESC [ n SP q): a steady block, a steady underline, and the
// terminal's own default, which every end gives back.
constexpr int kBlockShape = 2;
constexpr int kUnderlineShape = 4;
constexpr char kDefaultShape[] = "\033[0 q";

void AppendReset(const char* text, size_t length) {
  if (resetLength + length > sizeof resetText) return;
  std::memcpy(resetText + resetLength, text, length);
  resetLength += length;
}

// Whether the terminal takes DECSCUSR: its terminfo entry says so (the Ss capability, as
// xterm's and tmux's have), or it runs inside tmux, which takes it whatever TERM says.
bool TakesCursorShapes() {
  const char* shape = tigetstr("Ss");
  if (shape != nullptr && shape != reinterpret_cast<const char*>(-1)) return true;
  const char* tmux = std::getenv("TMUX");
  return tmux != nullptr && *tmux != 0;
}

// What the terminal shows when it is smaller than the screen: the size needed first and every
// line short, so that the point survives in the smallest pane.
std::vector<std::string> SizeMessage(int neededColumns, int neededRows, int columns, int rows) {
  return {
      "PC screen: " + std::to_string(neededColumns) + " x " + std::to_string(neededRows),
      "this one: " + std::to_string(columns) + " x " + std::to_string(rows),
      "Make it larger.",
  };
}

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
  bool shapes = false;                          // the terminal takes DECSCUSR
  int shape = 0;                                // the shape last set; 0: the terminal's own
  sim::BellPacer bells;

  // Sets the cursor's shape (kBlockShape, kUnderlineShape) unless it has it already.
  void SetShape(int wanted);

  void Draw();
  // Reads what the terminal sends, waiting up to timeoutMs (-1: no limit) for the first input,
  // then all that follows at once: a resize redraws, mouse reports become pointer events (see
  // TakeReports), the rest waits in `pending`. False when nothing came (*ended: input ended).
  bool Fill(int timeoutMs, bool* ended, bool* tookMouse);
  // Takes the mouse reports out of `pending`; input from `fresh` on that is no report is a key,
  // which releases a button the driver still holds (PointerDecoder::Release).
  bool TakeReports(size_t fresh);
  void AddPointerEvents(const std::vector<sim::PointerEvent>& events);
  // Reads all input waiting: mouse reports decoded, keys kept for ReadKey.
  void Drain();
  void LearnSequences();
  // Reads one input, waiting up to timeoutMs; false when none came (*ended at the end). A mouse
  // report, already decoded, is the input KEY_MOUSE.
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
  if (s.mouse) AppendReset(kMouseOff, sizeof kMouseOff - 1);
  s.shapes = TakesCursorShapes();
  if (s.shapes) AppendReset(kDefaultShape, sizeof kDefaultShape - 1);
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
  if (s.mouse) {
    // The reports reach Fill as they are sent: ncurses is not to take their beginning for its
    // mouse key.
    const char* report = tigetstr("kmous");
    if (report != nullptr && report != reinterpret_cast<const char*>(-1)) define_key(report, 0);
    fflush(stdout);
    WriteAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);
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
    const std::vector<std::string> lines = SizeMessage(picture.columns, kRows, COLS, LINES);
    int count = static_cast<int>(lines.size());
    int top = LINES > count ? (LINES - count) / 2 : 0;
    for (int i = 0; i < count && top + i < LINES; ++i) {
      int width = static_cast<int>(lines[i].size());
      int col = width < COLS ? (COLS - width) / 2 : 0;
      mvaddnstr(top + i, col, lines[i].c_str(), COLS - col);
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
  } else if (shapes) {
    curs_set(1);
    move(picture.cursorRow, picture.cursorColumn);
  } else {
    // Without DECSCUSR the terminal's "very visible" cursor is the nearest to a block.
    if (curs_set(cursor == CursorStyle::kBlock ? 2 : 1) == ERR) curs_set(1);
    move(picture.cursorRow, picture.cursorColumn);
  }
  refresh();
  if (shapes && cursor != CursorStyle::kHidden) {
    SetShape(cursor == CursorStyle::kBlock ? kBlockShape : kUnderlineShape);
  }
}

void Terminal::State::SetShape(int wanted) {
  if (shape == wanted) return;
  char text[16];
  int length = std::snprintf(text, sizeof text, "\033[%d q", wanted);
  fflush(stdout);
  WriteAll(STDOUT_FILENO, text, static_cast<size_t>(length));
  shape = wanted;
}

bool Terminal::State::Next(int timeoutMs, TerminalInput* input, bool* ended) {
  for (;;) {
    if (!pending.empty()) {
      *input = pending.front();
      pending.pop_front();
      return true;
    }
    bool tookMouse = false;
    bool any = Fill(timeoutMs, ended, &tookMouse);
    if (tookMouse && pending.empty()) {
      *input = TerminalInput{true, KEY_MOUSE};
      return true;
    }
    // Only a resize came: a look ends, a wait goes on.
    if (pending.empty() && (!any || timeoutMs >= 0)) return false;
  }
}

bool Terminal::State::Fill(int timeoutMs, bool* ended, bool* tookMouse) {
  size_t fresh = pending.size();
  bool any = false;
  for (int wait = timeoutMs;; wait = 0) {
    timeout(wait);
    wint_t value;
    int status = get_wch(&value);
    if (status == ERR) {
      if (!any && timeoutMs < 0) *ended = true;
      break;
    }
    any = true;
    TerminalInput input{status == KEY_CODE_YES, static_cast<int>(value)};
    if (input.keyCode && input.value == KEY_RESIZE) {
      if (hasShown) Draw();
      continue;
    }
    pending.push_back(input);
  }
  *tookMouse = TakeReports(fresh);
  return any;
}

bool Terminal::State::TakeReports(size_t fresh) {
  bool took = false, waited = false;
  for (size_t i = 0; i < pending.size();) {
    MouseReport report;
    int taken = mouse ? ParseMouseReport(pending, i, &report) : 0;
    if (taken < 0 && !waited) {
      // The rest of a report cut short follows at once or not at all.
      waited = true;
      timeout(kReportRestMs);
      wint_t value;
      int status = get_wch(&value);
      if (status != ERR) {
        pending.push_back(TerminalInput{status == KEY_CODE_YES, static_cast<int>(value)});
      }
      continue;
    }
    if (taken > 0) {
      std::vector<sim::PointerEvent> events;
      pointer.Decode(report.row, report.col, report.mask, &events);
      if (report.noneHeld) pointer.Release(&events);
      AddPointerEvents(events);
      pending.erase(pending.begin() + static_cast<long>(i),
                    pending.begin() + static_cast<long>(i) + taken);
      if (i < fresh) fresh -= std::min(fresh - i, static_cast<size_t>(taken));
      took = true;
      continue;
    }
    if (i >= fresh) {
      std::vector<sim::PointerEvent> events;
      pointer.Release(&events);
      AddPointerEvents(events);
    }
    ++i;
  }
  return took;
}

void Terminal::State::AddPointerEvents(const std::vector<sim::PointerEvent>& events) {
  pointerEvents.insert(pointerEvents.end(), events.begin(), events.end());
  // A program that does not read the mouse for a while gets its latest doings only.
  while (pointerEvents.size() > kPointerEventsKept) pointerEvents.pop_front();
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

void Terminal::State::Drain() {
  bool ended = false, tookMouse = false;
  (void)Fill(0, &ended, &tookMouse);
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
  if (s.mouse) WriteAll(STDOUT_FILENO, kMouseOff, sizeof kMouseOff - 1);
  if (s.shapes) WriteAll(STDOUT_FILENO, kDefaultShape, sizeof kDefaultShape - 1);
  s.shape = 0;
  s.active = false;
  taken = 0;
  RestoreSignals();
  WriteKept();
}

void Terminal::Bell() {
  if (!state_->bells.Due()) return;
  fflush(stdout);
  WriteAll(STDOUT_FILENO, "\a", 1);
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
