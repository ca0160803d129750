// The desktop as a model: its windows, mailboxes, sounds and error texts, the programs started
// on it and the DESQview streams that change its windows.
#include "sim/desktop.h"

#include <algorithm>
#include <cstdio>

#include "sim/text.h"

namespace sim {
namespace {

// DESQview streams: 1Bh, the type, a length word, the commands.
constexpr uint8_t kStreamStart = 0x1B;
constexpr uint8_t kWindowStream = 0x00;
constexpr uint8_t kManagerStream = 0x10;
// Window stream commands (position, size and origin take a row and a column).
constexpr uint8_t kWinPosition = 0xC2, kWinSize = 0xC3, kWinOrigin = 0xC4;
// These three take no arguments and fill one byte each.
constexpr uint8_t kWinFrameOn = 0xD6, kWinFrameOff = 0xD7, kWinRedraw = 0xE4;
// Manager stream commands.
constexpr uint8_t kMgrForegroundOnly = 0x86, kMgrBackgroundToo = 0x87;
constexpr uint8_t kMgrTopInSystem = 0xC0, kMgrToForeground = 0xC1, kMgrTopInApp = 0xC2;
constexpr uint8_t kMgrShow = 0xC6, kMgrHide = 0xC7, kMgrSuspend = 0xC8, kMgrToBackground = 0xC9;

}  // namespace

// The window and its mailbox name each other by segment, and both must be there: Parse refuses a
// desktop without them. The handle counter keeps its default, the first segment after these two.
Desktop Desktop::Fresh() {
  Desktop desktop;
  Window own;
  own.handle = kOwnWindowSegment;
  own.own = true;
  own.mailbox = kOwnMailboxSegment;
  own.title = "DOS";
  own.drive = "C";
  desktop.windows.push_back(own);
  desktop.mailboxes.push_back(Mailbox{kOwnMailboxSegment, kOwnWindowSegment, ""});
  return desktop;
}

// The pointer goes into the vector, so it is valid only until a window is added; StartProgram may
// move them all.
Window* Desktop::FindWindow(uint16_t segment) {
  for (Window& w : windows) {
    if (w.handle == segment) return &w;
  }
  return nullptr;
}

// As with FindWindow, adding a mailbox may invalidate the pointer.
Mailbox* Desktop::FindMailbox(uint16_t segment) {
  for (Mailbox& m : mailboxes) {
    if (m.handle == segment) return &m;
  }
  return nullptr;
}

const Mailbox* Desktop::FindMailboxNamed(const std::string& name) const {
  // Mailboxes without a name store an empty one, so an empty search would otherwise find the first
  // of those.
  if (name.empty()) return nullptr;
  for (const Mailbox& m : mailboxes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Windows and mailboxes draw their segments from one range, so a handle has to be looked up in
// both lists.
bool Desktop::IsObject(uint16_t segment) const {
  for (const Window& w : windows) {
    if (w.handle == segment) return true;
  }
  for (const Mailbox& m : mailboxes) {
    if (m.handle == segment) return true;
  }
  return false;
}

// Takes two handles from the counter, one for the window and one for its mailbox. On a fresh
// desktop the first program gets 3A40h and 3A60h, and the counter moves to 3A80h. Nothing changes
// when 0 is returned.
uint16_t Desktop::StartProgram(const std::string& record) {
  // A record of the wrong size also gives 0. The counter comes from the state file, and one below
  // the first free segment would hand out the DOS window's handles again. The upper test leaves
  // room for the mailbox: the last pair is 7FC0h and 7FE0h.
  if (record.size() != kRecordSize || nextSegment < kFirstFreeHandleSegment ||
      nextSegment > kLastHandleSegment - kHandleStep) {
    return 0;
  }
  Window w;
  w.handle = nextSegment;
  w.mailbox = static_cast<uint16_t>(nextSegment + kHandleStep);
  nextSegment = static_cast<uint16_t>(nextSegment + 2 * kHandleStep);
  w.title = RecordTitle(record);
  w.path = RecordText(record, kRecordPath, kRecordTextSize);
  w.drive = record[kRecordDrive] == '\0' ? "" : std::string(1, record[kRecordDrive]);
  w.directory = RecordText(record, kRecordDirectory, kRecordTextSize);
  w.parameters = RecordText(record, kRecordParameters, kRecordTextSize);
  w.record = record;
  // Read unsigned, so that a row or column above 127 does not turn negative.
  auto byte = [&](size_t at) { return static_cast<uint8_t>(record[at]); };
  w.row = byte(kRecordWindowRow);
  w.col = byte(kRecordWindowColumn);
  // A size of zero means the record gives none and the default applies; a zero row or column above
  // is a real position.
  w.rows = byte(kRecordWindowRows) != 0 ? byte(kRecordWindowRows) : kDefaultWindowRows;
  w.cols = byte(kRecordWindowColumns) != 0 ? byte(kRecordWindowColumns) : kDefaultWindowColumns;
  // 0 marks a window that has no place in the order yet, which BringToTop relies on.
  w.order = 0;
  windows.push_back(w);
  mailboxes.push_back(Mailbox{w.mailbox, w.handle, ""});
  // Takes the stored element, not `w`: BringToTop compares addresses, and a change to the local
  // copy would be lost.
  BringToTop(windows.back());
  return w.handle;
}

// Only windows that were above this one move down a place, so the order stays without gaps. With
// A, B, C at 1, 2, 3, raising B gives A 2, B 1, C 3. For a new window with order 0 every other one
// moves down.
void Desktop::BringToTop(Window& window) {
  for (Window& w : windows) {
    if (&w != &window && (window.order == 0 || w.order < window.order)) ++w.order;
  }
  window.order = 1;
}

// Leaves the other windows and the order alone, so several windows can be in the foreground at
// once.
void Desktop::MakeForeground(Window& window) {
  window.foreground = true;
}

// Walks the streams one after another, applying each command as it is read and collecting its
// description. Commands before an unreadable one therefore stay in effect. For example, 1Bh 00h
// 03h 00h C3h 0Ah 28h sets 10 rows and 40 columns and returns "size 10x40". With no target the
// words are the same.
std::string Desktop::ApplyStreams(Window* target, const std::string& bytes) {
  std::vector<std::string> said;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  char text[64];
  size_t i = 0;
  while (i < bytes.size()) {
    // Without a start byte and a full four-byte header there is no length to find the next stream
    // by, so reading ends here.
    if (byte(i) != kStreamStart || i + 4 > bytes.size()) {
      std::snprintf(text, sizeof text, "%zu bytes that are no stream", bytes.size() - i);
      said.push_back(text);
      break;
    }
    uint8_t type = byte(i + 1);
    // The length has its low byte first: 2Ch 01h is 300.
    size_t count = byte(i + 2) | byte(i + 3) << 8;
    // Clamped to the bytes at hand, so a length that is too large cannot lead the loops past the
    // end.
    size_t start = i + 4, end = std::min(bytes.size(), start + count);
    bool cutShort = start + count > bytes.size();
    size_t p = start;
    if (type == kWindowStream) {
      while (p < end) {
        uint8_t command = byte(p);
        bool twoArguments = command == kWinPosition || command == kWinSize || command == kWinOrigin;
        // Both arguments must lie before `end`, or they would be taken from the next stream's
        // header.
        if (twoArguments && p + 2 >= end) {
          std::snprintf(text, sizeof text, "window command %02Xh without its arguments", command);
          said.push_back(text);
          p = end;
          break;
        }
        int a = twoArguments ? byte(p + 1) : 0, b = twoArguments ? byte(p + 2) : 0;
        switch (command) {
          case kWinPosition:
            std::snprintf(text, sizeof text, "position %d,%d", a, b);
            // The comma puts both assignments under the `if`; as two statements the second would
            // run with a null target.
            if (target) target->row = a, target->col = b;
            break;
          case kWinSize:
            std::snprintf(text, sizeof text, "size %dx%d", a, b);
            if (target) target->rows = a, target->cols = b;
            break;
          case kWinOrigin:
            std::snprintf(text, sizeof text, "origin %d,%d", a, b);
            if (target) target->originRow = a, target->originCol = b;
            break;
          case kWinFrameOn:
            std::snprintf(text, sizeof text, "frame on");
            if (target) target->frame = true;
            break;
          case kWinFrameOff:
            std::snprintf(text, sizeof text, "frame off");
            if (target) target->frame = false;
            break;
          case kWinRedraw:
            std::snprintf(text, sizeof text, "redraw");
            if (target) ++target->redraws;
            break;
          default:
            // Its length is unknown, so the rest of the stream cannot be read.
            std::snprintf(text, sizeof text, "unknown window command %02Xh", command);
            said.push_back(text);
            // The `continue` goes to the outer loop and skips the shared push below, as the text
            // has been added already.
            p = end;
            continue;
        }
        said.push_back(text);
        p += twoArguments ? 3 : 1;
      }
    } else if (type == kManagerStream) {
      // Every manager command is a single byte without arguments.
      for (; p < end; ++p) {
        uint8_t command = byte(p);
        const char* name = nullptr;
        switch (command) {
          case kMgrForegroundOnly:
            name = "run only in the foreground";
            if (target) target->foregroundOnly = true;
            break;
          case kMgrBackgroundToo:
            name = "run in the background too";
            if (target) target->foregroundOnly = false;
            break;
          case kMgrTopInSystem:
            name = "top in the system";
            if (target) BringToTop(*target);
            break;
          case kMgrToForeground:
            name = "to the foreground";
            if (target) MakeForeground(*target);
            break;
          // Has the same effect here as top in the system: the model keeps one order for all
          // windows.
          case kMgrTopInApp:
            name = "top in its application";
            if (target) BringToTop(*target);
            break;
          case kMgrShow:
            name = "show";
            // Shown, hidden and suspended share one field, so showing a window also ends a
            // suspension, and hiding a suspended one replaces that state.
            if (target) target->visibility = Visibility::kShown;
            break;
          case kMgrHide:
            name = "hide";
            if (target) target->visibility = Visibility::kHidden;
            break;
          case kMgrSuspend:
            name = "suspend";
            if (target) target->visibility = Visibility::kSuspended;
            break;
          case kMgrToBackground:
            name = "to the background";
            // The window keeps its place in the order.
            if (target) target->foreground = false;
            break;
        }
        if (name == nullptr) {
          std::snprintf(text, sizeof text, "unknown manager command %02Xh", command);
          said.push_back(text);
          // Ends this stream only; the next one is still read.
          p = end;
          break;
        }
        said.push_back(name);
      }
    } else {
      // The length is known even when the type is not, so the commands are skipped and reading
      // goes on behind them.
      std::snprintf(text, sizeof text, "stream of unknown type %02Xh", type);
      said.push_back(text);
    }
    if (cutShort) said.push_back("stream cut short");
    if (count == 0) said.push_back("empty stream");
    // `end` is at least four bytes past the start of this stream, so the loop moves on even when
    // the stream is empty.
    i = end;
  }
  std::string out;
  for (const std::string& s : said) out += (out.empty() ? "" : ", ") + s;
  // Each stream or stray remainder adds at least one phrase, so "nothing" comes back only for
  // empty input.
  return out.empty() ? "nothing" : out;
}

void Desktop::AddSound(uint16_t frequency, uint16_t duration, bool speaker) {
  sounds.push_back(Sound{frequency, duration, speaker});
  // The oldest entry is at the front; adding a 51st sound drops it.
  if (sounds.size() > kSoundsKept) sounds.erase(sounds.begin());
}

void Desktop::AddError(uint16_t window, const std::string& text) {
  errors.push_back(ErrorText{window, text});
  if (errors.size() > kErrorsKept) errors.erase(errors.begin());
}

bool operator==(const Window& a, const Window& b) {
  return a.handle == b.handle && a.own == b.own && a.mailbox == b.mailbox && a.title == b.title &&
         a.path == b.path && a.drive == b.drive && a.directory == b.directory &&
         a.parameters == b.parameters && a.record == b.record && a.row == b.row && a.col == b.col &&
         a.rows == b.rows && a.cols == b.cols && a.originRow == b.originRow &&
         a.originCol == b.originCol && a.frame == b.frame && a.justify == b.justify &&
         a.visibility == b.visibility && a.foreground == b.foreground &&
         a.foregroundOnly == b.foregroundOnly && a.order == b.order && a.redraws == b.redraws;
}

bool operator==(const Mailbox& a, const Mailbox& b) {
  return a.handle == b.handle && a.window == b.window && a.name == b.name;
}

// `speaker` counts because it sets the unit: 100 ticks and 100 milliseconds are different sounds.
bool operator==(const Sound& a, const Sound& b) {
  return a.frequency == b.frequency && a.duration == b.duration && a.speaker == b.speaker;
}

bool operator==(const ErrorText& a, const ErrorText& b) {
  return a.window == b.window && a.text == b.text;
}

// The lists are compared element by element with the operators above, so the same entries in
// another sequence make the desktops differ.
bool operator==(const Desktop& a, const Desktop& b) {
  return a.nextSegment == b.nextSegment && a.windows == b.windows && a.mailboxes == b.mailboxes &&
         a.sounds == b.sounds && a.errors == b.errors;
}

}  // namespace sim
