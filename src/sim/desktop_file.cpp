// The desktop's state file: its text as Serialize writes it and Parse reads it (the layout
// written, read directly, and any other layout of the same JSON through nlohmann/json), and the
// two ways korvel-desktop shows a desktop (JSON for tests, sentences for users).
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/cp437.h"
#include "sim/desktop.h"
#include "sim/text.h"

namespace sim {
namespace {

// One JSON document: {"format": "korvel-desktop 2", "next": SEGMENT, "windows": [...],
// "mailboxes": [...], "sounds": [...], "errors": [...]}, the windows and the rest as
// korvel-desktop --json shows them. Handles and segments are four hex digits; texts are the
// code page 437 bytes as UTF-8, which gives every byte back; the record is its hex digits. A
// document that does not parse whole, or lacks a field, is a damaged desktop.

using Document = nlohmann::ordered_json;

constexpr const char* kFormat = "korvel-desktop 2";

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
    bool whole =
        field.is_number_unsigned() && field.get<uint64_t>() <= static_cast<uint64_t>(limit);
    ok = whole && ok;
    return whole ? static_cast<int>(field.get<uint64_t>()) : 0;
  }
};

// The DOS window (once) and its mailbox are part of every desktop.
bool HasItsDosWindow(const Desktop& d) {
  int own = 0;
  for (const Window& w : d.windows) own += w.own && w.handle == kOwnWindowSegment ? 1 : 0;
  bool mailbox = false;
  for (const Mailbox& m : d.mailboxes) mailbox = mailbox || m.handle == kOwnMailboxSegment;
  return own == 1 && mailbox;
}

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
    if (!Literal("[")) return false;
    if (Literal("]")) return true;
    do {
      if (!item()) return false;
    } while (Literal(","));
    return Literal("]");
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

bool ReadWritten(const std::string& text, Desktop* desktop) {
  WrittenReader in(text);
  Desktop d;
  std::string format;
  auto window = [&] {
    Window w;
    std::string state, layer, record;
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
  if (!read || !HasItsDosWindow(d) || d.Serialize() != text) return false;
  *desktop = std::move(d);
  return true;
}

// Compact JSON, written as it goes: a comma before every member or element but the first.
struct StateWriter {
  std::string text;
  bool first = true;

  void Open(char bracket) {
    Separate();
    text += bracket;
    first = true;
  }
  void Close(char bracket) {
    text += bracket;
    first = false;
  }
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
  Document document = Document::parse(text, nullptr, false);
  if (document.is_discarded()) return false;
  try {
    return FromDocument(document, desktop);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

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

}  // namespace sim
