// The DESQview desktop that every run of the program shares: the windows (the DOS window in
// which the program runs, and the programs it started), their mailboxes, and what DESQview was
// asked to sound and to show in error windows. It lives in a state file; every request that
// reads or changes it holds an exclusive lock on "<file>.lock" for the whole read-modify-write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/program_record.h"

namespace sim {

// Handles are segment:0000. The DOS window and its mailbox exist on every desktop; windows of
// started programs and their mailboxes get segments from a counter kept in the file.
constexpr uint16_t kOwnWindowSegment = 0x3A00;
constexpr uint16_t kOwnMailboxSegment = 0x3A20;
constexpr uint16_t kFirstFreeHandleSegment = 0x3A40;
constexpr uint16_t kHandleStep = 0x20;
constexpr uint16_t kLastHandleSegment = 0x7FE0;
constexpr size_t kSoundsKept = 50;
constexpr size_t kErrorsKept = 20;

enum class Visibility { kShown, kHidden, kSuspended };

struct Window {
  uint16_t handle = 0;
  bool own = false;
  uint16_t mailbox = 0;
  // Texts in code page 437, from the program record (the DOS window has fixed ones).
  std::string title, path, drive, directory, parameters;
  std::string record;  // the whole 416-byte record as received; empty for the DOS window
  int row = 0, col = 0, rows = 25, cols = 80, originRow = 0, originCol = 0;
  bool frame = true, justify = true;
  Visibility visibility = Visibility::kShown;
  bool foreground = true;
  bool foregroundOnly = false;
  int order = 1;  // 1 = top
  int redraws = 0;
};

struct Mailbox {
  uint16_t handle = 0;
  uint16_t window = 0;
  std::string name;  // code page 437; empty: no name
};

// A sound: one DESQview asked for (duration in clock ticks), or a tone of the PC speaker the
// program played itself (`speaker`, duration in milliseconds of the simulated clock).
struct Sound {
  uint16_t frequency = 0, duration = 0;
  bool speaker = false;
};

struct ErrorText {
  uint16_t window = 0;
  std::string text;  // code page 437
};

struct Desktop {
  uint16_t nextSegment = kFirstFreeHandleSegment;
  std::vector<Window> windows;
  std::vector<Mailbox> mailboxes;
  std::vector<Sound> sounds;      // oldest first, at most kSoundsKept
  std::vector<ErrorText> errors;  // oldest first, at most kErrorsKept

  // One DOS window with its unnamed mailbox, nothing else.
  static Desktop Fresh();

  // The state file's text, and back; Parse is false for anything that is not a whole file.
  std::string Serialize() const;
  [[nodiscard]] static bool Parse(const std::string& text, Desktop* desktop);
  // What korvel-desktop prints: JSON for tests, or sentences for users.
  std::string ToJson() const;
  std::string Describe() const;

  Window* FindWindow(uint16_t segment);
  Mailbox* FindMailbox(uint16_t segment);
  // The first mailbox with exactly this name (case counts); nullptr for none or an empty name.
  const Mailbox* FindMailboxNamed(const std::string& name) const;
  bool IsObject(uint16_t segment) const;

  // A new window for the program of a 416-byte record, on top and in the foreground, with a
  // mailbox of its own; returns its segment, or 0 when no handle is left.
  uint16_t StartProgram(const std::string& record);
  // Applies the DESQview streams in `bytes` to `target` (nullptr: an unknown handle, nothing
  // changes) and returns what they ask for in words ("hide", "size 10x40, origin 0,0").
  std::string ApplyStreams(Window* target, const std::string& bytes);

  void AddSound(uint16_t frequency, uint16_t duration, bool speaker = false);
  void AddError(uint16_t window, const std::string& text);

 private:
  void BringToTop(Window& window);
  void MakeForeground(Window& window);
};

// Equal when every field is: a desktop equal to the one in the state file needs no writing. A
// field added to these structs is compared in desktop.cpp too.
bool operator==(const Window& a, const Window& b);
bool operator==(const Mailbox& a, const Mailbox& b);
bool operator==(const Sound& a, const Sound& b);
bool operator==(const ErrorText& a, const ErrorText& b);
bool operator==(const Desktop& a, const Desktop& b);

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
