/*
 * Switches the terminal on standard input to raw mode for the length of one look or wait, and
 * turns the bytes that arrive into keys. Bytes collect in bytes_ and are decoded from its front; a
 * key found by a look stays in ready_ for the next read. The saved settings and signal actions are
 * file-wide, because a signal handler has to reach them.
 */
#include "front/line_keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace front {
namespace {

// The terminal's settings before raw mode, for the signal handler as well.
struct termios savedTerminal;
volatile sig_atomic_t terminalRaw = 0;
struct sigaction savedActions[4];
constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalNow() {
  if (terminalRaw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalRaw = 0;
  }
}

// The signal stays blocked while this handler runs, so the raised one arrives on return and meets
// the action from before raw mode.
void OnSignal(int signal) {
  RestoreTerminalNow();
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
  raise(signal);
}

}  // namespace

LineKeys::~LineKeys() {
  Restore();
}

void LineKeys::Restore() {
  if (!terminalRaw) return;
  RestoreTerminalNow();
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
}

void LineKeys::Raw() {
  if (terminalRaw) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &savedActions[i]);
  struct termios raw = savedTerminal;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set before the switch, so that a signal arriving between the two still puts the settings back.
  terminalRaw = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

bool LineKeys::Fill(int timeoutMs) {
  if (ended_) return false;
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  int ready = poll(&p, 1, timeoutMs);
  // A timeout or an interrupted poll is not the end of input.
  if (ready <= 0) return true;
  char buffer[64];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  bytes_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool LineKeys::TakeKey(bool final, sim::Key* key) {
  while (!bytes_.empty()) {
    bool known;
    size_t taken = DecodeTerminalBytes(bytes_, final, decoder_, key, &known);
    // Nothing taken means more bytes are needed; an unknown sequence is dropped and the loop goes
    // on.
    if (taken == 0) return false;
    bytes_.erase(0, taken);
    if (known) return true;
  }
  return false;
}

bool LineKeys::Waiting() {
  if (!ready_.empty()) return true;
  Raw();
  Fill(0);
  sim::Key key;
  bool got = TakeKey(false, &key);
  if (!got && !bytes_.empty()) {
    // The beginning of an escape sequence: the rest follows at once or not at all.
    Fill(30);
    got = TakeKey(false, &key) || TakeKey(true, &key);
  }
  Restore();
  if (got) ready_.push_back(key);
  return got;
}

bool LineKeys::Read(sim::Key* key) {
  if (!ready_.empty()) {
    *key = ready_.front();
    ready_.erase(ready_.begin());
    return true;
  }
  Raw();
  bool got = false;
  while (!got) {
    got = TakeKey(false, key);
    if (got) break;
    if (!bytes_.empty()) {
      Fill(30);
      got = TakeKey(false, key) || TakeKey(true, key);
      continue;
    }
    if (!Fill(-1)) break;
  }
  Restore();
  return got;
}

}  // namespace front
