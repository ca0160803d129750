#include "sim/desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "sim/cp437.h"
#include "sim/json.h"

namespace sim {
namespace {

// ---- the state file ----------------------------------------------------------------------------
//
// A text file of one record per line:
//
//   KORVEL-DESKTOP 1
//   next SEGMENT
//   window HANDLE OWN MAILBOX ROW COL ROWS COLS ORIGINROW ORIGINCOL FRAME JUSTIFY STATE LAYER
//          FOREONLY ORDER REDRAWS TITLE PATH DRIVE DIRECTORY PARAMETERS RECORD   (one line)
//   mailbox HANDLE WINDOW NAME
//   sound FREQUENCY DURATION
//   error WINDOW TEXT
//   end
//
// Handles and segments are four hex digits; numbers and the flags OWN, FRAME, JUSTIFY and
// FOREONLY (0 or 1) are decimal; STATE is shown, hidden or suspended and LAYER fore or back.
// Texts and the record are written as the hex digits of their code page 437 bytes, "-" when
// empty, so that any byte survives. The "end" line shows that the file was written whole.

constexpr const char* kMagic = "KORVEL-DESKTOP 1";

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unhex(const std::string& text, std::string* bytes) {
  bytes->clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

bool ParseSegment(const std::string& text, uint16_t* value) {
  if (text.size() != 4) return false;
  unsigned v = 0;
  for (char c : text) {
    if (HexValue(c) < 0) return false;
    v = v * 16 + static_cast<unsigned>(HexValue(c));
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

bool ParseNumber(const std::string& text, int* value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

std::string SegmentText(uint16_t segment) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", segment);
  return text;
}

const char* VisibilityName(Visibility v) {
  switch (v) {
    case Visibility::kShown:
      return "shown";
    case Visibility::kHidden:
      return "hidden";
    case Visibility::kSuspended:
      return "suspended";
  }
  return "shown";
}

// A zero-terminated field of the record, at most `size` bytes.
std::string RecordText(const std::string& record, size_t at, size_t size) {
  std::string field = record.substr(at, size);
  size_t zero = field.find('\0');
  return zero == std::string::npos ? field : field.substr(0, zero);
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace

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

std::string Desktop::Serialize() const {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "next " << SegmentText(nextSegment) << "\n";
  for (const Window& w : windows) {
    out << "window " << SegmentText(w.handle) << ' ' << (w.own ? 1 : 0) << ' '
        << SegmentText(w.mailbox) << ' ' << w.row << ' ' << w.col << ' ' << w.rows << ' ' << w.cols
        << ' ' << w.originRow << ' ' << w.originCol << ' ' << (w.frame ? 1 : 0) << ' '
        << (w.justify ? 1 : 0) << ' ' << VisibilityName(w.visibility) << ' '
        << (w.foreground ? "fore" : "back") << ' ' << (w.foregroundOnly ? 1 : 0) << ' ' << w.order
        << ' ' << w.redraws << ' ' << Hex(w.title) << ' ' << Hex(w.path) << ' ' << Hex(w.drive)
        << ' ' << Hex(w.directory) << ' ' << Hex(w.parameters) << ' ' << Hex(w.record) << "\n";
  }
  for (const Mailbox& m : mailboxes) {
    out << "mailbox " << SegmentText(m.handle) << ' ' << SegmentText(m.window) << ' ' << Hex(m.name)
        << "\n";
  }
  for (const Sound& s : sounds) out << "sound " << s.frequency << ' ' << s.duration << "\n";
  for (const ErrorText& e : errors) {
    out << "error " << SegmentText(e.window) << ' ' << Hex(e.text) << "\n";
  }
  out << "end\n";
  return out.str();
}

bool Desktop::Parse(const std::string& text, Desktop* desktop) {
  Desktop d;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  bool ended = false, sawNext = false;
  while (std::getline(in, line)) {
    if (ended) {
      if (!line.empty()) return false;
      continue;
    }
    std::vector<std::string> f = Split(line);
    if (f.empty()) continue;
    const std::string& kind = f[0];
    if (kind == "end" && f.size() == 1) {
      ended = true;
    } else if (kind == "next" && f.size() == 2) {
      if (!ParseSegment(f[1], &d.nextSegment)) return false;
      sawNext = true;
    } else if (kind == "window" && f.size() == 23) {
      Window w;
      int n[11];
      int own, frame, justify, foreOnly;
      if (!ParseSegment(f[1], &w.handle) || !ParseNumber(f[2], &own) ||
          !ParseSegment(f[3], &w.mailbox)) {
        return false;
      }
      for (int i = 0; i < 6; ++i) {
        if (!ParseNumber(f[4 + i], &n[i])) return false;
      }
      if (!ParseNumber(f[10], &frame) || !ParseNumber(f[11], &justify) ||
          !ParseNumber(f[14], &foreOnly) || !ParseNumber(f[15], &w.order) ||
          !ParseNumber(f[16], &w.redraws)) {
        return false;
      }
      w.own = own != 0;
      w.row = n[0], w.col = n[1], w.rows = n[2], w.cols = n[3], w.originRow = n[4],
      w.originCol = n[5];
      w.frame = frame != 0;
      w.justify = justify != 0;
      w.foregroundOnly = foreOnly != 0;
      if (f[12] == "shown") {
        w.visibility = Visibility::kShown;
      } else if (f[12] == "hidden") {
        w.visibility = Visibility::kHidden;
      } else if (f[12] == "suspended") {
        w.visibility = Visibility::kSuspended;
      } else {
        return false;
      }
      if (f[13] != "fore" && f[13] != "back") return false;
      w.foreground = f[13] == "fore";
      if (!Unhex(f[17], &w.title) || !Unhex(f[18], &w.path) || !Unhex(f[19], &w.drive) ||
          !Unhex(f[20], &w.directory) || !Unhex(f[21], &w.parameters) || !Unhex(f[22], &w.record)) {
        return false;
      }
      if (!w.record.empty() && w.record.size() != kRecordSize) return false;
      d.windows.push_back(w);
    } else if (kind == "mailbox" && f.size() == 4) {
      Mailbox m;
      if (!ParseSegment(f[1], &m.handle) || !ParseSegment(f[2], &m.window) ||
          !Unhex(f[3], &m.name)) {
        return false;
      }
      d.mailboxes.push_back(m);
    } else if (kind == "sound" && f.size() == 3) {
      int frequency, duration;
      if (!ParseNumber(f[1], &frequency) || !ParseNumber(f[2], &duration) || frequency > 0xFFFF ||
          duration > 0xFFFF) {
        return false;
      }
      d.sounds.push_back(Sound{static_cast<uint16_t>(frequency), static_cast<uint16_t>(duration)});
    } else if (kind == "error" && f.size() == 3) {
      ErrorText e;
      if (!ParseSegment(f[1], &e.window) || !Unhex(f[2], &e.text)) return false;
      d.errors.push_back(e);
    } else {
      return false;
    }
  }
  // The DOS window and its mailbox are part of every desktop.
  int own = 0;
  for (const Window& w : d.windows) own += w.own && w.handle == kOwnWindowSegment ? 1 : 0;
  if (!ended || !sawNext || own != 1 || d.FindMailbox(kOwnMailboxSegment) == nullptr) {
    return false;
  }
  *desktop = d;
  return true;
}

std::string Desktop::ToJson() const {
  Json out;
  out.BeginObject();
  out.Key("windows");
  out.BeginArray();
  for (const Window& w : windows) {
    out.BeginObject();
    out.Field("handle", SegmentText(w.handle));
    out.Field("own", w.own);
    out.Field("title", Cp437ToUtf8(w.title));
    out.Field("path", Cp437ToUtf8(w.path));
    out.Field("drive", Cp437ToUtf8(w.drive));
    out.Field("directory", Cp437ToUtf8(w.directory));
    out.Field("parameters", Cp437ToUtf8(w.parameters));
    out.Field("row", w.row);
    out.Field("col", w.col);
    out.Field("rows", w.rows);
    out.Field("cols", w.cols);
    out.Field("originRow", w.originRow);
    out.Field("originCol", w.originCol);
    out.Field("frame", w.frame);
    out.Field("justify", w.justify);
    out.Field("state", VisibilityName(w.visibility));
    out.Field("layer", w.foreground ? "foreground" : "background");
    out.Field("foregroundOnly", w.foregroundOnly);
    out.Field("order", w.order);
    out.Field("redraws", w.redraws);
    out.Field("mailbox", SegmentText(w.mailbox));
    out.Field("record", w.record.empty() ? "" : Hex(w.record));
    out.EndObject();
  }
  out.EndArray();
  out.Key("mailboxes");
  out.BeginArray();
  for (const Mailbox& m : mailboxes) {
    out.BeginObject();
    out.Field("handle", SegmentText(m.handle));
    out.Field("window", SegmentText(m.window));
    out.Field("name", Cp437ToUtf8(m.name));
    out.EndObject();
  }
  out.EndArray();
  out.Key("sounds");
  out.BeginArray();
  for (const Sound& s : sounds) {
    out.BeginObject();
    out.Field("frequency", s.frequency);
    out.Field("duration", s.duration);
    out.EndObject();
  }
  out.EndArray();
  out.Key("errors");
  out.BeginArray();
  for (const ErrorText& e : errors) {
    out.BeginObject();
    out.Field("window", SegmentText(e.window));
    out.Field("text", Cp437ToUtf8(e.text));
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  return out.Text() + "\n";
}

std::string Desktop::Describe() const {
  std::ostringstream out;
  auto text = [](const std::string& s) { return "\"" + Cp437ToUtf8(s) + "\""; };
  int started = 0;
  for (const Window& w : windows) {
    if (w.own) {
      out << "Window " << SegmentText(w.handle) << ": the DOS window the program runs in, "
          << text(w.title) << "\n";
    } else {
      ++started;
      out << "Window " << SegmentText(w.handle) << ": started program " << text(w.title) << "\n";
      out << "  program " << (w.path.empty() ? "(none)" : text(w.path)) << ", drive "
          << (w.drive.empty() ? "(none)" : Cp437ToUtf8(w.drive)) << ", directory "
          << (w.directory.empty() ? "(none)" : text(w.directory)) << ", parameters "
          << (w.parameters.empty() ? "(none)" : text(w.parameters)) << "\n";
    }
    out << "  " << VisibilityName(w.visibility) << ", in the "
        << (w.foreground ? "foreground" : "background") << ", order " << w.order
        << (w.order == 1 ? " (top)" : "") << ", "
        << (w.foregroundOnly ? "runs only in the foreground" : "runs in the background too")
        << "\n";
    out << "  position row " << w.row << ", column " << w.col << "; size " << w.rows << " rows by "
        << w.cols << " columns; view origin row " << w.originRow << ", column " << w.originCol
        << "\n";
    out << "  frame " << (w.frame ? "on" : "off") << ", justify " << (w.justify ? "on" : "off")
        << " (the view " << (w.justify ? "follows" : "does not follow") << " the cursor), "
        << "redrawn " << w.redraws << (w.redraws == 1 ? " time" : " times") << "\n";
    for (const Mailbox& m : mailboxes) {
      if (m.window != w.handle) continue;
      out << "  mailbox " << SegmentText(m.handle) << ", "
          << (m.name.empty() ? "without a name" : "named " + text(m.name)) << "\n";
    }
  }
  out << "Started programs: " << started << "\n";
  out << "Sounds (latest last):";
  if (sounds.empty()) out << " none";
  out << "\n";
  for (const Sound& s : sounds) {
    out << "  " << s.frequency << " Hz for " << s.duration << " ticks\n";
  }
  out << "Error windows (latest last):";
  if (errors.empty()) out << " none";
  out << "\n";
  for (const ErrorText& e : errors) {
    out << "  over window " << SegmentText(e.window) << ": " << text(e.text) << "\n";
  }
  return out.str();
}

Window* Desktop::FindWindow(uint16_t segment) {
  for (Window& w : windows) {
    if (w.handle == segment) return &w;
  }
  return nullptr;
}

Mailbox* Desktop::FindMailbox(uint16_t segment) {
  for (Mailbox& m : mailboxes) {
    if (m.handle == segment) return &m;
  }
  return nullptr;
}

const Mailbox* Desktop::FindMailboxNamed(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (const Mailbox& m : mailboxes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

bool Desktop::IsObject(uint16_t segment) const {
  for (const Window& w : windows) {
    if (w.handle == segment) return true;
  }
  for (const Mailbox& m : mailboxes) {
    if (m.handle == segment) return true;
  }
  return false;
}

uint16_t Desktop::StartProgram(const std::string& record) {
  if (record.size() != kRecordSize || nextSegment < kFirstFreeHandleSegment ||
      nextSegment > kLastHandleSegment - kHandleStep) {
    return 0;
  }
  Window w;
  w.handle = nextSegment;
  w.mailbox = static_cast<uint16_t>(nextSegment + kHandleStep);
  nextSegment = static_cast<uint16_t>(nextSegment + 2 * kHandleStep);
  std::string title = record.substr(2, 30);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  w.title = title;
  w.path = RecordText(record, 0x24, 64);
  w.drive = record[100] == '\0' ? "" : std::string(1, record[100]);
  w.directory = RecordText(record, 101, 64);
  w.parameters = RecordText(record, 165, 64);
  w.record = record;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(record[at]); };
  w.row = byte(0xEB);
  w.col = byte(0xEC);
  w.rows = byte(0x180) != 0 ? byte(0x180) : 25;
  w.cols = byte(0x181) != 0 ? byte(0x181) : 80;
  w.order = 0;
  windows.push_back(w);
  mailboxes.push_back(Mailbox{w.mailbox, w.handle, ""});
  BringToTop(windows.back());
  return w.handle;
}

void Desktop::BringToTop(Window& window) {
  for (Window& w : windows) {
    if (&w != &window && (window.order == 0 || w.order < window.order)) ++w.order;
  }
  window.order = 1;
}

void Desktop::MakeForeground(Window& window) {
  window.foreground = true;
}

std::string Desktop::ApplyStreams(Window* target, const std::string& bytes) {
  std::vector<std::string> said;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  char text[64];
  size_t i = 0;
  while (i < bytes.size()) {
    if (byte(i) != 0x1B || i + 4 > bytes.size()) {
      std::snprintf(text, sizeof text, "%zu bytes that are no stream", bytes.size() - i);
      said.push_back(text);
      break;
    }
    uint8_t type = byte(i + 1);
    size_t count = byte(i + 2) | byte(i + 3) << 8;
    size_t start = i + 4, end = std::min(bytes.size(), start + count);
    bool cutShort = start + count > bytes.size();
    size_t p = start;
    if (type == 0x00) {
      while (p < end) {
        uint8_t command = byte(p);
        bool twoArguments = command == 0xC2 || command == 0xC3 || command == 0xC4;
        if (twoArguments && p + 2 >= end) {
          std::snprintf(text, sizeof text, "window command %02Xh without its arguments", command);
          said.push_back(text);
          p = end;
          break;
        }
        int a = twoArguments ? byte(p + 1) : 0, b = twoArguments ? byte(p + 2) : 0;
        switch (command) {
          case 0xC2:
            std::snprintf(text, sizeof text, "position %d,%d", a, b);
            if (target) target->row = a, target->col = b;
            break;
          case 0xC3:
            std::snprintf(text, sizeof text, "size %dx%d", a, b);
            if (target) target->rows = a, target->cols = b;
            break;
          case 0xC4:
            std::snprintf(text, sizeof text, "origin %d,%d", a, b);
            if (target) target->originRow = a, target->originCol = b;
            break;
          case 0xD6:
            std::snprintf(text, sizeof text, "frame on");
            if (target) target->frame = true;
            break;
          case 0xD7:
            std::snprintf(text, sizeof text, "frame off");
            if (target) target->frame = false;
            break;
          case 0xE4:
            std::snprintf(text, sizeof text, "redraw");
            if (target) ++target->redraws;
            break;
          default:
            // Its length is unknown, so the rest of the stream cannot be read.
            std::snprintf(text, sizeof text, "unknown window command %02Xh", command);
            said.push_back(text);
            p = end;
            continue;
        }
        said.push_back(text);
        p += twoArguments ? 3 : 1;
      }
    } else if (type == 0x10) {
      for (; p < end; ++p) {
        uint8_t command = byte(p);
        const char* name = nullptr;
        switch (command) {
          case 0x86:
            name = "run only in the foreground";
            if (target) target->foregroundOnly = true;
            break;
          case 0x87:
            name = "run in the background too";
            if (target) target->foregroundOnly = false;
            break;
          case 0xC0:
            name = "top in the system";
            if (target) BringToTop(*target);
            break;
          case 0xC1:
            name = "to the foreground";
            if (target) MakeForeground(*target);
            break;
          case 0xC2:
            name = "top in its application";
            if (target) BringToTop(*target);
            break;
          case 0xC6:
            name = "show";
            if (target) target->visibility = Visibility::kShown;
            break;
          case 0xC7:
            name = "hide";
            if (target) target->visibility = Visibility::kHidden;
            break;
          case 0xC8:
            name = "suspend";
            if (target) target->visibility = Visibility::kSuspended;
            break;
          case 0xC9:
            name = "to the background";
            if (target) target->foreground = false;
            break;
        }
        if (name == nullptr) {
          std::snprintf(text, sizeof text, "unknown manager command %02Xh", command);
          said.push_back(text);
          p = end;
          break;
        }
        said.push_back(name);
      }
    } else {
      std::snprintf(text, sizeof text, "stream of unknown type %02Xh", type);
      said.push_back(text);
    }
    if (cutShort) said.push_back("stream cut short");
    if (count == 0) said.push_back("empty stream");
    i = end;
  }
  std::string out;
  for (const std::string& s : said) out += (out.empty() ? "" : ", ") + s;
  return out.empty() ? "nothing" : out;
}

void Desktop::AddSound(uint16_t frequency, uint16_t duration) {
  sounds.push_back(Sound{frequency, duration});
  if (sounds.size() > kSoundsKept) sounds.erase(sounds.begin());
}

void Desktop::AddError(uint16_t window, const std::string& text) {
  errors.push_back(ErrorText{window, text});
  if (errors.size() > kErrorsKept) errors.erase(errors.begin());
}

// ---- the store ---------------------------------------------------------------------------------

DesktopStore::DesktopStore(std::string path) : path_(std::move(path)) {}

DesktopStore::~DesktopStore() {
  UnlockAll();
  if (lockFd_ >= 0) close(lockFd_);
}

bool DesktopStore::Lock(std::string* error) {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  if (lockFd_ < 0) {
    std::string lockPath = path_ + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
      *error = "cannot open the desktop's lock file " + lockPath + ": " + std::strerror(errno);
      return false;
    }
  }
  while (flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      *error = "cannot lock the desktop " + path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  depth_ = 1;
  return true;
}

void DesktopStore::Unlock() {
  if (depth_ == 0) return;
  if (--depth_ == 0) flock(lockFd_, LOCK_UN);
}

void DesktopStore::UnlockAll() {
  if (depth_ == 0) return;
  depth_ = 0;
  flock(lockFd_, LOCK_UN);
}

bool DesktopStore::Load(Desktop* desktop, std::string* error) {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      return false;
    }
    *desktop = Desktop::Fresh();
    return Save(*desktop, error);
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (Desktop::Parse(text, desktop)) return true;
  std::cerr << "korvel: the desktop " << path_ << " is damaged; it is replaced by a fresh one\n";
  *desktop = Desktop::Fresh();
  return Save(*desktop, error);
}

bool DesktopStore::Save(const Desktop& desktop, std::string* error) {
  std::string aside = path_ + ".new";
  std::string text = desktop.Serialize();
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(aside.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    *error = "cannot write the desktop " + path_ + ": " + std::strerror(errno);
    unlink(aside.c_str());
  }
  return ok;
}

std::string DefaultDesktopPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/korvel-desktop";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.korvel-desktop";
  return ".korvel-desktop";
}

std::string DesktopPathFromEnvironment() {
  const char* path = std::getenv("KORVEL_DESKTOP");
  if (path != nullptr && *path != '\0') return path;
  return DefaultDesktopPath();
}

}  // namespace sim
