// The desktop's state file and its lock: every request that reads or changes the desktop holds
// an exclusive lock on "<file>.lock" for the whole read-modify-write, and a desktop is written
// aside and renamed over the file.
#pragma once

#include <functional>
#include <string>

#include "sim/desktop.h"

namespace sim {

// The state file and its lock. Lock and Unlock nest: only the outermost pair takes and
// releases the lock, so a run inside a critical region (which holds it throughout) never
// tries to take it again.
class DesktopStore {
 public:
  explicit DesktopStore(std::string path);
  ~DesktopStore();
  DesktopStore(const DesktopStore&) = delete;
  DesktopStore& operator=(const DesktopStore&) = delete;

  const std::string& path() const { return path_; }
  // Where a notice goes (a damaged file replaced); standard error unless set.
  void OnNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }
  bool locked() const { return depth_ > 0; }

  // Waits for the lock; false with a message when the lock file cannot be opened.
  [[nodiscard]] bool Lock(std::string* error);
  void Unlock();
  // Gives the lock up whatever the nesting (the run is over).
  void UnlockAll();

  // With the lock held: the desktop in the file. A missing file gives a fresh desktop, which is
  // written at once; a damaged one is replaced by a fresh one with a message on standard error.
  [[nodiscard]] bool Load(Desktop* desktop, std::string* error);
  // With the lock held: the desktop in the file, only read, for a viewer. A missing file gives
  // a fresh desktop, not written; a damaged one is an error.
  [[nodiscard]] bool Look(Desktop* desktop, std::string* error);
  // With the lock held: replaces the file (written aside, then renamed over it), unless it holds
  // this desktop already.
  [[nodiscard]] bool Save(const Desktop& desktop, std::string* error);

 private:
  // The file's text; `missing` when there is no file.
  bool ReadText(std::string* text, bool* missing, std::string* error);

  std::string path_;
  std::function<void(const std::string&)> notice_;
  int lockFd_ = -1;
  int depth_ = 0;
  // Whether the file still holds `cachedText_` since it was read or written under the lock now
  // held; a request that leaves the desktop as it was then writes nothing.
  bool loaded_ = false;
  // The text last read or written and the desktop it holds: a file that reads the same is not
  // parsed again, whoever wrote it.
  bool cached_ = false;
  std::string cachedText_;
  Desktop cachedDesktop_;
};

// The state file is a regular file of at most this size.
constexpr size_t kLargestDesktopFile = 1 << 20;
// True when `path` can be the state file: missing (it is created), or a regular file of at most
// kLargestDesktopFile bytes. Otherwise false, with the reason.
[[nodiscard]] bool DesktopFileUsable(const std::string& path, std::string* why);

// The default state file: $XDG_RUNTIME_DIR/korvel-desktop, else $HOME/.korvel-desktop.
std::string DefaultDesktopPath();
// KORVEL_DESKTOP, else the default.
std::string DesktopPathFromEnvironment();

}  // namespace sim
