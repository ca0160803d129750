/*
 * Models a DESQview desktop (windows, mailboxes, recent sounds and error texts) and keeps it in a
 * JSON file that several processes can share. Requests change a Desktop in memory, by starting
 * programs from their records or by applying command streams to a window. Serialize and Parse turn
 * it into the file's text and back, with a quick reader for the exact layout written and a general
 * JSON parser for other layouts. DesktopStore guards the file: a change goes through Lock, Load,
 * Save and Unlock in that order, and a cache of the last text and desktop spares needless parsing
 * and writing.
 */
#include "sim/desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/cp437.h"
#include "sim/text.h"

namespace sim {
namespace {

// DESQview streams: 1Bh, the type, a length word, the commands.
constexpr uint8_t kStreamStart = 0x1B;
constexpr uint8_t kWindowStream = 0x00;
constexpr uint8_t kManagerStream = 0x10;
// Window stream commands (position, size and origin take a row and a column).
constexpr uint8_t kWinPosition = 0xC2, kWinSize = 0xC3, kWinOrigin = 0xC4;
constexpr uint8_t kWinFrameOn = 0xD6, kWinFrameOff = 0xD7, kWinRedraw = 0xE4;
// Manager stream commands.
constexpr uint8_t kMgrForegroundOnly = 0x86, kMgrBackgroundToo = 0x87;
constexpr uint8_t kMgrTopInSystem = 0xC0, kMgrToForeground = 0xC1, kMgrTopInApp = 0xC2;
constexpr uint8_t kMgrShow = 0xC6, kMgrHide = 0xC7, kMgrSuspend = 0xC8, kMgrToBackground = 0xC9;

// ---- the state file ----------------------------------------------------------------------------
//
// One JSON document: {"format": "korvel-desktop 2", "next": SEGMENT, "windows": [...],
// "mailboxes": [...], "sounds": [...], "errors": [...]}, the windows and the rest as
// korvel-desktop --json shows them. Handles and segments are four hex digits; texts are the
// code page 437 bytes as UTF-8, which gives every byte back; the record is its hex digits. A
// document that does not parse whole, or lacks a field, is a damaged desktop.

using Document = nlohmann::ordered_json;

// Both readers refuse a file with another value here, and Load then replaces it with a fresh
// desktop.
constexpr const char* kFormat = "korvel-desktop 2";

// These words are stored in the state file as well as shown by Describe, so changing one makes
// existing files unreadable.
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

// Finds the value by comparing with VisibilityName, so the two cannot disagree. A new Visibility
// value has to join this list, or files that hold it count as damaged.
bool VisibilityNamed(const std::string& name, Visibility* v) {
  for (Visibility each : {Visibility::kShown, Visibility::kHidden, Visibility::kSuspended}) {
    if (name == VisibilityName(each)) {
      *v = each;
      return true;
    }
  }
  return false;
}

// The reading side of WriteDesktop for the state file; throws on a missing or mistyped field.
struct Reader {
  // Once false it stays false: each check is combined with the earlier result, and FromDocument
  // looks at it at the end, after reading all fields.
  bool ok = true;

  uint16_t Segment(const Document& field) {
    uint32_t value = 0;
    ok = ParseHex(field.get<std::string>(), 4, &value) && ok;
    return static_cast<uint16_t>(value);
  }
  std::string Text(const Document& field) { return Utf8ToCp437(field.get<std::string>()); }
  // A whole number from 0 to `limit`; anything else (a fraction, a number too large for any
  // integer type) is a damaged file, never converted.
  int Number(const Document& field, int limit) {
    // The type is tested first, so get is not reached for a negative number or a fraction. The
    // comparison is done in 64 bits, before anything is narrowed to int.
    bool whole =
        field.is_number_unsigned() && field.get<uint64_t>() <= static_cast<uint64_t>(limit);
    ok = whole && ok;
    return whole ? static_cast<int>(field.get<uint64_t>()) : 0;
  }
};

// The DOS window (once) and its mailbox are part of every desktop.
bool HasItsDosWindow(const Desktop& d) {
  // The conditional binds loosest, so each window adds 1 when both tests hold and 0 otherwise. Two
  // windows that claim to be the DOS window give 2 and fail.
  int own = 0;
  for (const Window& w : d.windows) own += w.own && w.handle == kOwnWindowSegment ? 1 : 0;
  bool mailbox = false;
  for (const Mailbox& m : d.mailboxes) mailbox = mailbox || m.handle == kOwnMailboxSegment;
  return own == 1 && mailbox;
}

// Fills a local desktop and copies it out at the very end, so the caller's is untouched on
// failure. A missing or mistyped field throws out of here, and Parse catches it.
bool FromDocument(const Document& in, Desktop* desktop) {
  Desktop d;
  Reader r;
  if (!in.is_object() || in.at("format") != kFormat) return false;
  d.nextSegment = r.Segment(in.at("next"));
  for (const Document& f : in.at("windows")) {
    Window w;
    w.handle = r.Segment(f.at("handle"));
    w.own = f.at("own").get<bool>();
    w.title = r.Text(f.at("title"));
    w.path = r.Text(f.at("path"));
    w.drive = r.Text(f.at("drive"));
    w.directory = r.Text(f.at("directory"));
    w.parameters = r.Text(f.at("parameters"));
    w.row = r.Number(f.at("row"), 0xFF);
    w.col = r.Number(f.at("col"), 0xFF);
    w.rows = r.Number(f.at("rows"), 0xFF);
    w.cols = r.Number(f.at("cols"), 0xFF);
    w.originRow = r.Number(f.at("originRow"), 0xFF);
    w.originCol = r.Number(f.at("originCol"), 0xFF);
    w.frame = f.at("frame").get<bool>();
    w.justify = f.at("justify").get<bool>();
    r.ok = VisibilityNamed(f.at("state").get<std::string>(), &w.visibility) && r.ok;
    std::string layer = f.at("layer").get<std::string>();
    r.ok = (layer == "foreground" || layer == "background") && r.ok;
    w.foreground = layer == "foreground";
    w.foregroundOnly = f.at("foregroundOnly").get<bool>();
    w.order = r.Number(f.at("order"), 0xFFFF);
    w.redraws = r.Number(f.at("redraws"), 999999);
    w.mailbox = r.Segment(f.at("mailbox"));
    r.ok = ParseHexBytes(f.at("record").get<std::string>(), &w.record) && r.ok;
    // Either no record at all, as for the DOS window that Fresh makes, or one of full size; a
    // partial record is damage.
    r.ok = (w.record.empty() || w.record.size() == kRecordSize) && r.ok;
    d.windows.push_back(w);
  }
  for (const Document& f : in.at("mailboxes")) {
    Mailbox m;
    m.handle = r.Segment(f.at("handle"));
    m.window = r.Segment(f.at("window"));
    m.name = r.Text(f.at("name"));
    d.mailboxes.push_back(m);
  }
  for (const Document& f : in.at("sounds")) {
    // The casts lose nothing, as Number has already held both values to FFFFh. A missing "speaker"
    // counts as false, while the other two fields must be there.
    d.sounds.push_back(Sound{static_cast<uint16_t>(r.Number(f.at("frequency"), 0xFFFF)),
                             static_cast<uint16_t>(r.Number(f.at("duration"), 0xFFFF)),
                             f.value("speaker", false)});
  }
  for (const Document& f : in.at("errors")) {
    d.errors.push_back(ErrorText{r.Segment(f.at("window")), r.Text(f.at("text"))});
  }
  if (!r.ok || !HasItsDosWindow(d)) return false;
  *desktop = d;
  return true;
}

// The state file as WriteDesktop lays it out, read in one pass, each member where the writer
// puts it. Any other layout of the same JSON is left to the general parser (FromDocument). A
// text read here counts only when the desktop read writes back as that very text, so both
// readers agree on every file: what this one takes is exactly what Serialize writes, which
// FromDocument reads as the same desktop.
class WrittenReader {
 public:
  explicit WrittenReader(const std::string& text) : text_(text) {}

  // Moves on only when the whole literal matches; a text that ends early compares unequal. Because
  // a miss leaves the position alone, Bool and List can try one literal after another at the same
  // place.
  bool Literal(const char* expected) {
    size_t length = std::strlen(expected);
    if (text_.compare(at_, length, expected) != 0) return false;
    at_ += length;
    return true;
  }
  // A JSON string with the escapes StateWriter uses and no others.
  bool String(std::string* out) {
    if (!Literal("\"")) return false;
    out->clear();
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash at the very end of the text yields '\0', which matches no escape and so fails
      // the string.
      char escaped = at_ < text_.size() ? text_[at_++] : '\0';
      uint32_t code = 0;
      if (escaped == '"' || escaped == '\\') {
        out->push_back(escaped);
      } else if (escaped == 'u' && ParseHex(text_.substr(at_, 4), 4, &code) && code < 0x20) {
        at_ += 4;
        out->push_back(static_cast<char>(code));
      } else {
        return false;
      }
    }
    return false;
  }
  bool Text(std::string* cp437) {
    std::string utf8;
    if (!String(&utf8)) return false;
    *cp437 = Utf8ToCp437(utf8);
    return true;
  }
  bool Segment(uint16_t* segment) {
    std::string digits;
    uint32_t value = 0;
    if (!String(&digits) || !ParseHex(digits, 4, &value)) return false;
    *segment = static_cast<uint16_t>(value);
    return true;
  }
  // A whole number from 0 to `limit`, as Reader::Number takes them.
  bool Number(int* number, int limit) {
    size_t first = at_;
    long value = 0;
    // Stopping after seven digits keeps the value within a long and is still one digit more than
    // the largest limit used, 999999. An eighth digit stays unread and makes the next Literal
    // fail. Leading zeros get through here: 007 reads as 7, and the final comparison in
    // ReadWritten turns the text down.
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - first < 7) {
      value = value * 10 + (text_[at_++] - '0');
    }
    if (at_ == first || value > limit) return false;
    *number = static_cast<int>(value);
    return true;
  }
  bool Bool(bool* value) {
    if (Literal("true")) {
      *value = true;
      return true;
    }
    *value = false;
    return Literal("false");
  }
  // A list whose every element `item` reads.
  template <typename Item>
  bool List(Item item) {
    // "[]" is done at once. After a comma another element must follow, so a trailing comma fails
    // in `item`.
    if (!Literal("[")) return false;
    if (Literal("]")) return true;
    do {
      if (!item()) return false;
    } while (Literal(","));
    return Literal("]");
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  // A reference, not a copy: the text must outlive the reader.
  const std::string& text_;
  size_t at_ = 0;
};

// Tries the exact layout and leaves `desktop` alone unless everything fits. False does not mean
// that the file is damaged, just that Parse must ask the general parser.
bool ReadWritten(const std::string& text, Desktop* desktop) {
  WrittenReader in(text);
  Desktop d;
  std::string format;
  auto window = [&] {
    Window w;
    std::string state, layer, record;
    // The chain stops at the first piece that does not fit, leaving the later members at their
    // defaults. The window is still appended below, which does no harm: List then fails and the
    // whole local desktop is dropped.
    bool read =
        in.Literal("{\"handle\":") && in.Segment(&w.handle) && in.Literal(",\"own\":") &&
        in.Bool(&w.own) && in.Literal(",\"title\":") && in.Text(&w.title) &&
        in.Literal(",\"path\":") && in.Text(&w.path) && in.Literal(",\"drive\":") &&
        in.Text(&w.drive) && in.Literal(",\"directory\":") && in.Text(&w.directory) &&
        in.Literal(",\"parameters\":") && in.Text(&w.parameters) && in.Literal(",\"row\":") &&
        in.Number(&w.row, 0xFF) && in.Literal(",\"col\":") && in.Number(&w.col, 0xFF) &&
        in.Literal(",\"rows\":") && in.Number(&w.rows, 0xFF) && in.Literal(",\"cols\":") &&
        in.Number(&w.cols, 0xFF) && in.Literal(",\"originRow\":") &&
        in.Number(&w.originRow, 0xFF) && in.Literal(",\"originCol\":") &&
        in.Number(&w.originCol, 0xFF) && in.Literal(",\"frame\":") && in.Bool(&w.frame) &&
        in.Literal(",\"justify\":") && in.Bool(&w.justify) && in.Literal(",\"state\":") &&
        in.String(&state) && VisibilityNamed(state, &w.visibility) && in.Literal(",\"layer\":") &&
        in.String(&layer) && (layer == "foreground" || layer == "background") &&
        in.Literal(",\"foregroundOnly\":") && in.Bool(&w.foregroundOnly) &&
        in.Literal(",\"order\":") && in.Number(&w.order, 0xFFFF) && in.Literal(",\"redraws\":") &&
        in.Number(&w.redraws, 999999) && in.Literal(",\"mailbox\":") && in.Segment(&w.mailbox) &&
        in.Literal(",\"record\":") && in.String(&record) && ParseHexBytes(record, &w.record) &&
        (w.record.empty() || w.record.size() == kRecordSize) && in.Literal("}");
    w.foreground = layer == "foreground";
    d.windows.push_back(w);
    return read;
  };
  auto mailbox = [&] {
    Mailbox m;
    bool read = in.Literal("{\"handle\":") && in.Segment(&m.handle) && in.Literal(",\"window\":") &&
                in.Segment(&m.window) && in.Literal(",\"name\":") && in.Text(&m.name) &&
                in.Literal("}");
    d.mailboxes.push_back(m);
    return read;
  };
  auto sound = [&] {
    // Number fills an int, so the values are read into ints and narrowed afterwards; the limit of
    // FFFFh makes that lossless.
    int frequency = 0, duration = 0;
    bool speaker = false;
    bool read = in.Literal("{\"frequency\":") && in.Number(&frequency, 0xFFFF) &&
                in.Literal(",\"duration\":") && in.Number(&duration, 0xFFFF) &&
                in.Literal(",\"speaker\":") && in.Bool(&speaker) && in.Literal("}");
    d.sounds.push_back(
        Sound{static_cast<uint16_t>(frequency), static_cast<uint16_t>(duration), speaker});
    return read;
  };
  auto error = [&] {
    ErrorText e;
    bool read = in.Literal("{\"window\":") && in.Segment(&e.window) && in.Literal(",\"text\":") &&
                in.Text(&e.text) && in.Literal("}");
    d.errors.push_back(e);
    return read;
  };
  bool read = in.Literal("{\"format\":") && in.String(&format) && format == kFormat &&
              in.Literal(",\"next\":") && in.Segment(&d.nextSegment) &&
              in.Literal(",\"windows\":") && in.List(window) && in.Literal(",\"mailboxes\":") &&
              in.List(mailbox) && in.Literal(",\"sounds\":") && in.List(sound) &&
              in.Literal(",\"errors\":") && in.List(error) && in.Literal("}\n") && in.AtEnd();
  // Writing the desktop back comes last because it is the costliest test and needs a complete
  // desktop. It refuses texts that mean the same but are spelt differently, such as a row of 007,
  // which would be written as 7.
  if (!read || !HasItsDosWindow(d) || d.Serialize() != text) return false;
  *desktop = std::move(d);
  return true;
}

// Compact JSON, written as it goes: a comma before every member or element but the first.
struct StateWriter {
  std::string text;
  // True when the next item takes no comma: at the start, after an opening bracket and after a
  // key.
  bool first = true;

  void Open(char bracket) {
    Separate();
    text += bracket;
    first = true;
  }
  // The closed list or object is itself an item of the one around it, so whatever follows needs a
  // comma. That is why one flag is enough for any nesting: in {"a":[1,2],"b":3} the comma before
  // "b" comes from this assignment.
  void Close(char bracket) {
    text += bracket;
    first = false;
  }
  // The name is written without escaping, so it must not contain quotes, backslashes or control
  // characters. Returning the writer lets the value be chained on.
  StateWriter& Key(const char* name) {
    Separate();
    text += '"';
    text += name;
    text += "\":";
    first = true;  // the value follows without a comma
    return *this;
  }
  void String(const std::string& utf8) {
    Separate();
    text += '"';
    for (char c : utf8) {
      // Without the cast, a UTF-8 byte above 7Fh could be negative and be taken for a control
      // character.
      unsigned char byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (byte < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        text += escaped;
      } else {
        text += c;
      }
    }
    text += '"';
  }
  void Number(int value) {
    Separate();
    text += std::to_string(value);
  }
  void Bool(bool value) {
    Separate();
    text += value ? "true" : "false";
  }

 private:
  void Separate() {
    if (!first) text += ',';
    first = false;
  }
};

// The desktop's windows, mailboxes, sounds and errors, as members of the object `out` is in;
// `text` turns the PC's texts into the document's. Written field by field, as the state file is
// written at nearly every request and building a document for it costs many times more.
void WriteDesktop(const Desktop& d, std::string (*text)(const std::string&), StateWriter& out) {
  // ReadWritten expects these members in this order and spelling. A member added here must also be
  // added there and in FromDocument; if ReadWritten is forgotten, it refuses each file with such a
  // member and all of them take the slower parser.
  out.Key("windows").Open('[');
  for (const Window& w : d.windows) {
    out.Open('{');
    out.Key("handle").String(Hex4(w.handle));
    out.Key("own").Bool(w.own);
    out.Key("title").String(text(w.title));
    out.Key("path").String(text(w.path));
    out.Key("drive").String(text(w.drive));
    out.Key("directory").String(text(w.directory));
    out.Key("parameters").String(text(w.parameters));
    out.Key("row").Number(w.row);
    out.Key("col").Number(w.col);
    out.Key("rows").Number(w.rows);
    out.Key("cols").Number(w.cols);
    out.Key("originRow").Number(w.originRow);
    out.Key("originCol").Number(w.originCol);
    out.Key("frame").Bool(w.frame);
    out.Key("justify").Bool(w.justify);
    out.Key("state").String(VisibilityName(w.visibility));
    out.Key("layer").String(w.foreground ? "foreground" : "background");
    out.Key("foregroundOnly").Bool(w.foregroundOnly);
    out.Key("order").Number(w.order);
    out.Key("redraws").Number(w.redraws);
    out.Key("mailbox").String(Hex4(w.mailbox));
    out.Key("record").String(HexBytes(w.record));
    out.Close('}');
  }
  out.Close(']');
  out.Key("mailboxes").Open('[');
  for (const Mailbox& m : d.mailboxes) {
    out.Open('{');
    out.Key("handle").String(Hex4(m.handle));
    out.Key("window").String(Hex4(m.window));
    out.Key("name").String(text(m.name));
    out.Close('}');
  }
  out.Close(']');
  out.Key("sounds").Open('[');
  for (const Sound& sound : d.sounds) {
    out.Open('{');
    out.Key("frequency").Number(sound.frequency);
    out.Key("duration").Number(sound.duration);
    out.Key("speaker").Bool(sound.speaker);
    out.Close('}');
  }
  out.Close(']');
  out.Key("errors").Open('[');
  for (const ErrorText& e : d.errors) {
    out.Open('{');
    out.Key("window").String(Hex4(e.window));
    out.Key("text").String(text(e.text));
    out.Close('}');
  }
  out.Close(']');
}

}  // namespace

// Sets up the one DOS window and its mailbox, which HasItsDosWindow demands of each file read. The
// mailbox starts without a name, so FindMailboxNamed does not find it.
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

// The closing newline is part of the format for ReadWritten, which checks for it and for nothing
// after it.
std::string Desktop::Serialize() const {
  StateWriter out;
  out.Open('{');
  out.Key("format").String(kFormat);
  out.Key("next").String(Hex4(nextSegment));
  WriteDesktop(*this, Cp437ToUtf8, out);
  out.Close('}');
  return out.text + "\n";
}

bool Desktop::Parse(const std::string& text, Desktop* desktop) {
  // Nearly every file is as Serialize wrote it: read that layout directly, and only a file laid
  // out otherwise through the JSON parser.
  if (ReadWritten(text, desktop)) return true;
  // With exceptions switched off, malformed JSON comes back as a discarded value instead of being
  // thrown.
  Document document = Document::parse(text, nullptr, false);
  if (document.is_discarded()) return false;
  // FromDocument throws when a field is missing or has the wrong type; here that becomes the same
  // answer as any other damage.
  try {
    return FromDocument(document, desktop);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Shares WriteDesktop with the state file but passes texts through Shown and leaves out "format"
// and "next". Parse therefore refuses this output: it is for display, not for loading.
std::string Desktop::ToJson() const {
  StateWriter out;
  out.Open('{');
  WriteDesktop(*this, Shown, out);
  out.Close('}');
  return out.text + "\n";
}

std::string Desktop::Describe() const {
  std::ostringstream out;
  auto text = [](const std::string& s) { return "\"" + Shown(s) + "\""; };
  // Counts the windows other than the DOS window, for the summary line below the list.
  int started = 0;
  for (const Window& w : windows) {
    if (w.own) {
      out << "Window " << Hex4(w.handle) << ": the DOS window the program runs in, "
          << text(w.title) << "\n";
    } else {
      ++started;
      out << "Window " << Hex4(w.handle) << ": started program " << text(w.title) << "\n";
      out << "  program " << (w.path.empty() ? "(none)" : text(w.path)) << ", drive "
          << (w.drive.empty() ? "(none)" : Shown(w.drive)) << ", directory "
          << (w.directory.empty() ? "(none)" : text(w.directory)) << ", parameters "
          << (w.parameters.empty() ? "(none)" : text(w.parameters)) << "\n";
    }
    out << "  " << VisibilityName(w.visibility) << ", in the "
        << (w.foreground ? "foreground" : "background") << ", order " << w.order
        << (w.order == 1 ? " (top)" : "") << ", "
        << (w.foregroundOnly ? "runs only in the foreground" : "runs in the background too")
        << "\n";
    out << "  position row " << w.row << ", column " << w.col << "; size " << Counted(w.rows, "row")
        << " by " << Counted(w.cols, "column") << "; view origin row " << w.originRow << ", column "
        << w.originCol << "\n";
    out << "  frame " << (w.frame ? "on" : "off") << ", justify " << (w.justify ? "on" : "off")
        << " (the view " << (w.justify ? "follows" : "does not follow") << " the cursor), "
        << "redrawn " << w.redraws << (w.redraws == 1 ? " time" : " times") << "\n";
    for (const Mailbox& m : mailboxes) {
      // Mailboxes are listed under the window they name, so one whose window is not in the list
      // does not appear.
      if (m.window != w.handle) continue;
      out << "  mailbox " << Hex4(m.handle) << ", "
          << (m.name.empty() ? "without a name" : "named " + text(m.name)) << "\n";
    }
  }
  out << "Started programs: " << started << "\n";
  out << "Sounds (latest last):";
  if (sounds.empty()) out << " none";
  out << "\n";
  for (const Sound& s : sounds) {
    // The unit of the duration depends on the source: milliseconds for the PC speaker, ticks for
    // the others.
    out << "  " << s.frequency << " Hz for "
        << (s.speaker ? std::to_string(s.duration) + " ms on the PC speaker"
                      : Counted(s.duration, "tick"))
        << "\n";
  }
  out << "Error windows (latest last):";
  if (errors.empty()) out << " none";
  out << "\n";
  for (const ErrorText& e : errors) {
    out << "  over window " << Hex4(e.window) << ": " << text(e.text) << "\n";
  }
  return out.str();
}

// The pointer leads into the vector, so it must not be kept across StartProgram, which appends a
// window and may move them all. The same holds for FindMailbox.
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
  // New mailboxes have an empty name; without this test a search for "" would return the first
  // unnamed one. Of several mailboxes with the same name, the first in the list wins.
  if (name.empty()) return nullptr;
  for (const Mailbox& m : mailboxes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Windows and mailboxes draw their segments from one common range, so both lists have to be
// searched.
bool Desktop::IsObject(uint16_t segment) const {
  for (const Window& w : windows) {
    if (w.handle == segment) return true;
  }
  for (const Mailbox& m : mailboxes) {
    if (m.handle == segment) return true;
  }
  return false;
}

// Each program takes two handles, one for its window and one for its mailbox. Returns 0, with
// nothing changed, when the record has the wrong size or the handles have run out.
uint16_t Desktop::StartProgram(const std::string& record) {
  // The upper bound leaves room for the mailbox, one step above the window. The lower bound is
  // needed because "next" in a state file may be any four hex digits.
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
  // The drive is a single character in the record; a zero byte means none, and must not become a
  // string that holds a zero.
  w.drive = record[kRecordDrive] == '\0' ? "" : std::string(1, record[kRecordDrive]);
  w.directory = RecordText(record, kRecordDirectory, kRecordTextSize);
  w.parameters = RecordText(record, kRecordParameters, kRecordTextSize);
  w.record = record;
  // Read as unsigned, so that a row or size above 127 does not turn negative.
  auto byte = [&](size_t at) { return static_cast<uint8_t>(record[at]); };
  w.row = byte(kRecordWindowRow);
  w.col = byte(kRecordWindowColumn);
  // A size of zero in the record asks for the default; a row or column of zero is a real position
  // and is kept.
  w.rows = byte(kRecordWindowRows) != 0 ? byte(kRecordWindowRows) : kDefaultWindowRows;
  w.cols = byte(kRecordWindowColumns) != 0 ? byte(kRecordWindowColumns) : kDefaultWindowColumns;
  // 0 marks a window that has no place in the order yet, which makes BringToTop move all the
  // others down by one.
  w.order = 0;
  windows.push_back(w);
  mailboxes.push_back(Mailbox{w.mailbox, w.handle, ""});
  // Must be given the element in the vector: `w` was copied there, and changing `w` now would be
  // lost.
  BringToTop(windows.back());
  return w.handle;
}

// Moves down just the windows that were above this one, so the order stays without gaps or ties.
// With A, B, C at 1, 2, 3, bringing B up makes A 2 and B 1 and leaves C at 3. The window's own
// order is set after the loop because the loop compares against the old one.
void Desktop::BringToTop(Window& window) {
  for (Window& w : windows) {
    if (&w != &window && (window.order == 0 || w.order < window.order)) ++w.order;
  }
  window.order = 1;
}

// Sets the flag alone: the window's place in the order stays, and other windows in the foreground
// remain there.
void Desktop::MakeForeground(Window& window) {
  window.foreground = true;
}

// Carries out each command as it is read and returns the request in words. Without a target
// nothing is changed but the words are the same. The bytes 1B 00 03 00 C2 05 0A hold one window
// stream of three bytes and give "position 5,10", with row 5 and column 10 set in the target.
// Commands carried out before an unreadable one stay in effect.
std::string Desktop::ApplyStreams(Window* target, const std::string& bytes) {
  std::vector<std::string> said;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  char text[64];
  size_t i = 0;
  while (i < bytes.size()) {
    // A stream needs its four header bytes. Without them there is no length to tell where a next
    // stream would begin, so the rest is counted and dropped.
    if (byte(i) != kStreamStart || i + 4 > bytes.size()) {
      std::snprintf(text, sizeof text, "%zu bytes that are no stream", bytes.size() - i);
      said.push_back(text);
      break;
    }
    uint8_t type = byte(i + 1);
    // The length word has its low byte first: 03 00 is 3.
    size_t count = byte(i + 2) | byte(i + 3) << 8;
    // A stream that promises more bytes than there are is still carried out as far as it goes;
    // `cutShort` adds a remark afterwards.
    size_t start = i + 4, end = std::min(bytes.size(), start + count);
    bool cutShort = start + count > bytes.size();
    size_t p = start;
    if (type == kWindowStream) {
      while (p < end) {
        uint8_t command = byte(p);
        bool twoArguments = command == kWinPosition || command == kWinSize || command == kWinOrigin;
        // Both arguments must lie inside this stream. Testing against `end` keeps a command at the
        // end from taking the header of the next stream as its arguments.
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
            // The continue then ends the while loop. A break would leave just the switch, and the
            // text would be added a second time below.
            p = end;
            continue;
        }
        said.push_back(text);
        p += twoArguments ? 3 : 1;
      }
    } else if (type == kManagerStream) {
      // Manager commands are one byte each, without arguments.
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
          case kMgrTopInApp:
            name = "top in its application";
            if (target) BringToTop(*target);
            break;
          case kMgrShow:
            name = "show";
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
            if (target) target->foreground = false;
            break;
        }
        // Outside the switch, so the break below leaves the loop and the rest of the stream is
        // skipped, as after an unknown window command.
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
    // `end` is at least four bytes past `i`, even for an empty stream, so the loop always moves
    // forward.
    i = end;
  }
  std::string out;
  for (const std::string& s : said) out += (out.empty() ? "" : ", ") + s;
  // Each pass of the loop adds at least one remark, so "nothing" is the answer to an empty request
  // alone.
  return out.empty() ? "nothing" : out;
}

// The newest goes to the back and the oldest leaves from the front, one at most per call. AddError
// works the same way.
void Desktop::AddSound(uint16_t frequency, uint16_t duration, bool speaker) {
  sounds.push_back(Sound{frequency, duration, speaker});
  if (sounds.size() > kSoundsKept) sounds.erase(sounds.begin());
}

void Desktop::AddError(uint16_t window, const std::string& text) {
  errors.push_back(ErrorText{window, text});
  if (errors.size() > kErrorsKept) errors.erase(errors.begin());
}

// Save relies on this to tell whether a request changed anything. A field added to Window must be
// compared here too, or a change to it alone would not reach the file; the same goes for the
// comparisons below.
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

bool operator==(const Sound& a, const Sound& b) {
  return a.frequency == b.frequency && a.duration == b.duration && a.speaker == b.speaker;
}

bool operator==(const ErrorText& a, const ErrorText& b) {
  return a.window == b.window && a.text == b.text;
}

bool operator==(const Desktop& a, const Desktop& b) {
  return a.nextSegment == b.nextSegment && a.windows == b.windows && a.mailboxes == b.mailboxes &&
         a.sounds == b.sounds && a.errors == b.errors;
}

// ---- the store ---------------------------------------------------------------------------------

DesktopStore::DesktopStore(std::string path) : path_(std::move(path)) {}

// The lock has to go first, as unlocking needs the descriptor still open.
DesktopStore::~DesktopStore() {
  UnlockAll();
  if (lockFd_ >= 0) close(lockFd_);
}

// May be nested: the outermost call takes the file lock and inner ones just count, so each
// successful Lock needs its own Unlock. On failure the depth stays 0 and no Unlock is due.
bool DesktopStore::Lock(std::string* error) {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  // The descriptor stays open after Unlock and is used again, so the path is checked and the lock
  // file opened once per store.
  if (lockFd_ < 0) {
    if (!DesktopFileUsable(path_, error)) return false;
    // The lock is on a file of its own because Save replaces the desktop file by renaming. A lock
    // on the old file would not keep out a process that opens the new one.
    std::string lockPath = path_ + ".lock";
    // Close-on-exec matters here: flock belongs to the open file, so a program started with a copy
    // of the descriptor could go on holding the lock.
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
      *error = "cannot open the desktop's lock file " + lockPath + ": " + std::strerror(errno);
      return false;
    }
  }
  // Waits until the present holder lets go; a signal during the wait just starts it again.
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
  if (--depth_ == 0) {
    // Once the lock is gone another process may write the file, so Save may no longer assume that
    // it holds the cached desktop. The cache itself stays, as Load compares its text with the file
    // before using it.
    loaded_ = false;
    flock(lockFd_, LOCK_UN);
  }
}

// Gives up all nested levels at once; the Unlock calls still due then find depth 0 and do nothing.
void DesktopStore::UnlockAll() {
  if (depth_ == 0) return;
  depth_ = 0;
  loaded_ = false;
  flock(lockFd_, LOCK_UN);
}

bool DesktopFileUsable(const std::string& path, std::string* why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // A file that does not exist yet is usable: Load creates it.
    if (errno == ENOENT) return true;
    *why = "cannot use the desktop " + path + ": " + std::strerror(errno);
    return false;
  }
  // stat follows symbolic links, so a link to a regular file passes. A pipe or a device is
  // refused, since reading one may wait forever or never end.
  if (!S_ISREG(info.st_mode)) {
    *why = "the desktop " + path + " is not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kLargestDesktopFile) {
    *why =
        "the desktop " + path + " is larger than " + std::to_string(kLargestDesktopFile) + " bytes";
    return false;
  }
  return true;
}

// Has three outcomes: false with an error, true with `missing` set and the text left alone, or
// true with the whole text.
bool DesktopStore::ReadText(std::string* text, bool* missing, std::string* error) {
  *missing = false;
  if (!DesktopFileUsable(path_, error)) return false;
  // The file was regular a moment ago; opening it must not block even if that changed.
  int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // An absent file normally ends up here, as DesktopFileUsable lets it pass; so does one removed
    // since that check.
    if (errno != ENOENT) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      return false;
    }
    *missing = true;
    return true;
  }
  text->clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // The message is put together before close, which could change errno.
    if (n < 0) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    text->append(buffer, static_cast<size_t>(n));
    // Checked again while reading because the file may have grown since its size was looked up.
    // Memory use stays within the limit plus one buffer.
    if (text->size() > kLargestDesktopFile) {
      *error = "the desktop " + path_ + " is larger than " + std::to_string(kLargestDesktopFile) +
               " bytes";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// Besides reading, this repairs: a missing or damaged file is replaced on disk by a fresh desktop,
// so Load can fail on writing too. Setting `loaded_` records that the file is known to hold the
// cached desktop, which lets Save skip an unchanged one.
bool DesktopStore::Load(Desktop* desktop, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadText(&text, &missing, error)) return false;
  if (missing) {
    *desktop = Desktop::Fresh();
    return Save(*desktop, error);
  }
  // The whole text is compared, so a change made by another process is noticed and parsed. An
  // equal text gives the cached desktop without parsing.
  if (cached_ && text == cachedText_) {
    *desktop = cachedDesktop_;
    loaded_ = true;
    return true;
  }
  // The text is moved into the cache after parsing, as Parse still needs it.
  if (Desktop::Parse(text, desktop)) {
    loaded_ = true;
    cached_ = true;
    cachedText_ = std::move(text);
    cachedDesktop_ = *desktop;
    return true;
  }
  std::string notice =
      "korvel: the desktop " + path_ + " is damaged; it is replaced by a fresh one";
  if (notice_) {
    notice_(notice);
  } else {
    std::fprintf(stderr, "%s\n", Printable(notice).c_str());
  }
  *desktop = Desktop::Fresh();
  return Save(*desktop, error);
}

// The reading side without side effects: it creates no file, repairs nothing and leaves the cache
// alone. A damaged file is an error here, where Load would replace it.
bool DesktopStore::Look(Desktop* desktop, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadText(&text, &missing, error)) return false;
  if (missing) {
    *desktop = Desktop::Fresh();
    return true;
  }
  if (Desktop::Parse(text, desktop)) return true;
  *error = "the desktop " + path_ + " is damaged (the next run of korvel replaces it)";
  return false;
}

bool DesktopStore::Save(const Desktop& desktop, std::string* error) {
  // A request that changed nothing leaves the file alone.
  if (loaded_ && desktop == cachedDesktop_) return true;
  // The text is written to a second file, which is then renamed over the desktop. A reader such as
  // Look, which takes no lock, thus finds either the old text or the new one whole, not a part.
  // Being in the same directory keeps the rename within one file system.
  std::string aside = path_ + ".new";
  std::string text = desktop.Serialize();
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    // write may take fewer bytes than offered, so each round goes on from `done`.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure; otherwise the loop could go round forever.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close can report a write that failed late, so it is checked before the rename makes the new
  // file the desktop.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(aside.c_str(), path_.c_str()) != 0) ok = false;
  if (ok) {
    // Without the lock another process may replace the file at any moment, so the next Save must
    // write again.
    loaded_ = depth_ > 0;
    // Parse gives back what Serialize wrote (the tests check it), so the text need not be read
    // back to know what it holds.
    cached_ = true;
    cachedText_ = std::move(text);
    cachedDesktop_ = desktop;
  }
  if (!ok) {
    *error = "cannot write the desktop " + path_ + ": " + std::strerror(errno);
    // Removes the half-made file, after the message has taken errno; the desktop file itself still
    // has its former content.
    unlink(aside.c_str());
  }
  return ok;
}

// Prefers the session's runtime directory, then the home directory, then the current one. A
// variable set to an empty string counts as unset, or the path would start at the root.
std::string DefaultDesktopPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/korvel-desktop";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.korvel-desktop";
  return ".korvel-desktop";
}

// KORVEL_DESKTOP overrides the default place with a full file path, not a directory; empty counts
// as unset here too.
std::string DesktopPathFromEnvironment() {
  const char* path = std::getenv("KORVEL_DESKTOP");
  if (path != nullptr && *path != '\0') return path;
  return DefaultDesktopPath();
}

}  // namespace sim
