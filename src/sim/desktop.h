// The DESQview desktop that every run of the program shares: the windows (the DOS window in
// which the program runs, and the programs it started), their mailboxes, and what DESQview was
// asked to sound and to show in error windows, and the DESQview streams that change it. Its
// state file's format is desktop_file.cpp; the file and its lock are sim/desktop_store.h.
#pragma once

#include <cstdint>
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

  // The state file's text, and back (desktop_file.cpp); Parse is false for anything that is not
  // a whole file.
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

}  // namespace sim
