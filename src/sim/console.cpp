#include "sim/console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "sim/cp437.h"

namespace sim {
namespace {

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again and a partial one continues from `done`; any other
    // failure drops the rest silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string ConsoleText(const std::string& cp437) {
  std::string out, run;
  for (char c : cp437) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\t') {
      // Line feed and tab have glyphs too, so the run before them is converted first and they are
      // added unchanged.
      out += Cp437GlyphsToUtf8(run);
      run.clear();
      out += c;
    } else {
      run += c;
    }
  }
  return out + Cp437GlyphsToUtf8(run);
}

void StandardConsole::Output(const std::string& text) {
  WriteAll(STDOUT_FILENO, text);
}

void StandardConsole::ErrorOutput(const std::string& text) {
  WriteAll(STDERR_FILENO, text);
}

void StandardConsole::Message(const std::string& line) {
  WriteAll(STDERR_FILENO, line + "\n");
}

ConsoleAdapter::KeyRead StandardConsole::ReadKey(bool, Key*) {
  return KeyRead::kEnded;
}

void StandardConsole::Bell() {
  // Due is asked last because a true answer uses up the bell.
  if (isatty(STDOUT_FILENO) && bells_.Due()) WriteAll(STDOUT_FILENO, "\a");
}

bool BellPacer::Due() {
  auto now = std::chrono::steady_clock::now();
  // A refused bell leaves last_ alone, so steady requests still ring every 250 ms.
  if (rung_ && now - last_ < std::chrono::milliseconds(250)) return false;
  rung_ = true;
  last_ = now;
  return true;
}

ConsoleAdapter::KeyRead RecordingConsole::ReadKey(bool, Key* key) {
  if (keys.empty()) return KeyRead::kEnded;
  *key = keys.front();
  keys.erase(keys.begin());
  return KeyRead::kKey;
}

}  // namespace sim
