// The BIOS of the simulated PC: video services over the text screen, the keyboard, the mouse
// driver that is not there, and the speaker behind timer channel 2 and port 61h.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "sim/cp437.h"
#include "sim/json.h"
#include "sim/machine_state.h"

namespace sim {
namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr int kRows = 25;
constexpr uint16_t kScreenBytes = 4000;

bool TextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

std::string Shown(const std::string& cp437) {
  return Cp437ToUtf8(cp437);
}

}  // namespace

// ---- video -------------------------------------------------------------------------------------

uint8_t Machine::State::Columns() {
  // Whatever the program stores here, the width comes out as 40 or 80, so cell arithmetic has no
  // zero divisor.
  uint8_t columns = Peek(kBiosData, 0x4A);
  return columns == 40 ? 40 : 80;
}

// Rewrites the BIOS data area that the rest of the video code works from: Columns, the cursor
// calls and function 0Fh read their answers back from these bytes, not from members of the
// machine.
void Machine::State::SetVideoMode(uint8_t mode, bool clear) {
  uint8_t columns = mode <= 1 ? 40 : 80;
  Poke(kBiosData, 0x49, mode);
  PokeWord(kBiosData, 0x4A, columns);
  PokeWord(kBiosData, 0x4C, columns == 40 ? 0x0800 : 0x1000);
  PokeWord(kBiosData, 0x4E, 0);
  for (uint16_t page = 0; page < 8; ++page) PokeWord(kBiosData, 0x50 + page * 2, 0);
  PokeWord(kBiosData, 0x60, mode == 7 ? 0x0B0C : 0x0607);
  Poke(kBiosData, 0x62, 0);
  PokeWord(kBiosData, 0x63, mode == 7 ? 0x3B4 : 0x3D4);
  Poke(kBiosData, 0x84, kRows - 1);
  PokeWord(kBiosData, 0x85, mode == 7 ? 14 : 16);
  // An active shadow buffer stays the screen across a mode change, and the clearing below then
  // acts on it.
  if (!shadowActive) screenSegment = mode == 7 ? 0xB000 : 0xB800;
  if (clear) {
    // A cell is a character byte followed by its attribute byte. All 4000 bytes are blanked even
    // at 40 columns, where the visible rows take up 2000.
    for (uint16_t i = 0; i < kScreenBytes; i += 2) {
      Poke(screenSegment, i, ' ');
      Poke(screenSegment, static_cast<uint16_t>(i + 1), 0x07);
    }
  }
}

void Machine::State::Cell(int row, int col, uint8_t character, uint8_t attribute) {
  int columns = Columns();
  // Positions off the screen are dropped, so callers need not check. At 80 columns, row 2, column
  // 5 is at offset (2 * 80 + 5) * 2 = 330, its attribute at 331.
  if (row < 0 || row >= kRows || col < 0 || col >= columns) return;
  uint16_t at = static_cast<uint16_t>((row * columns + col) * 2);
  Poke(screenSegment, at, character);
  Poke(screenSegment, static_cast<uint16_t>(at + 1), attribute);
}

// Moves the text of a rectangle, both corners included, by copying cells within screen memory;
// rows left without a source become spaces in `attribute`.
void Machine::State::Scroll(int top, int left, int bottom, int right, int lines, uint8_t attribute,
                            bool up) {
  int columns = Columns();
  if (bottom >= kRows) bottom = kRows - 1;
  if (right >= columns) right = columns - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // With lines equal to the height no source row lies inside the rectangle, so the loop below
  // blanks all of it. Zero asks for this too.
  if (lines == 0 || lines > height) lines = height;
  // Rows are filled from the side the text moves towards, so every source row is read before
  // it is overwritten.
  int step = up ? 1 : -1;
  int first = up ? top : bottom;
  for (int i = 0; i < height; ++i) {
    int row = first + i * step;
    int from = row + step * lines;
    // Scrolling rows 0 to 24 up by 1, row 0 takes row 1 and row 23 takes row 24; row 24 would need
    // row 25, which is outside, so it is blanked.
    bool kept = from >= top && from <= bottom;
    for (int col = left; col <= right; ++col) {
      if (kept) {
        uint16_t at = static_cast<uint16_t>((from * columns + col) * 2);
        Cell(row, col, Peek(screenSegment, at), Peek(screenSegment, static_cast<uint16_t>(at + 1)));
      } else {
        Cell(row, col, ' ', attribute);
      }
    }
  }
}

// This pair handles page 0, whose cursor the writing functions use. Functions 02h and 03h reach
// the other pages by themselves.
void Machine::State::CursorOf(int* row, int* col) {
  *col = Peek(kBiosData, 0x50);
  *row = Peek(kBiosData, 0x51);
}

void Machine::State::SetCursor(int row, int col) {
  Poke(kBiosData, 0x50, static_cast<uint8_t>(col));
  Poke(kBiosData, 0x51, static_cast<uint8_t>(row));
}

// Writes one character at the caller's row and col and advances them; storing the result as the
// cursor is left to the caller. Bell, backspace and carriage return cannot move down a row, so
// they return before the scroll check at the end.
void Machine::State::Teletype(uint8_t character, int* row, int* col, bool useAttribute,
                              uint8_t attribute) {
  int columns = Columns();
  switch (character) {
    case 0x07:  // the bell
      return;
    case 0x08:
      // Backspace moves left without erasing, and stops at column 0.
      if (*col > 0) --*col;
      return;
    case 0x0D:
      *col = 0;
      return;
    case 0x0A:
      ++*row;
      break;
    default: {
      uint16_t at = static_cast<uint16_t>((*row * columns + *col) * 2);
      // Read before the cell is overwritten, so plain teletype output keeps the colours already on
      // the screen.
      uint8_t kept = Peek(screenSegment, static_cast<uint16_t>(at + 1));
      Cell(*row, *col, character, useAttribute ? attribute : kept);
      if (++*col >= columns) {
        *col = 0;
        ++*row;
      }
      break;
    }
  }
  if (*row >= kRows) {
    // The new bottom line takes the attribute of the cell the cursor was on.
    int last = kRows - 1;
    // Function 02h stores any column it is given, so the cursor may lie beyond the right edge; the
    // clamp keeps this read on the last row.
    int col0 = *col < columns ? *col : columns - 1;
    uint8_t fill = Peek(screenSegment, static_cast<uint16_t>((last * columns + col0) * 2 + 1));
    Scroll(0, 0, last, columns - 1, 1, fill, true);
    *row = last;
  }
}

// Dispatches on AH. A function that is handled puts its trace text in call.what and returns; a
// `break`, or an AH with no case, ends in Unserviced.
void Machine::State::Video(Call& call) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8), al = static_cast<uint8_t>(r.ax);
  uint8_t bh = static_cast<uint8_t>(r.bx >> 8), bl = static_cast<uint8_t>(r.bx);
  uint8_t ch = static_cast<uint8_t>(r.cx >> 8), cl = static_cast<uint8_t>(r.cx);
  uint8_t dh = static_cast<uint8_t>(r.dx >> 8), dl = static_cast<uint8_t>(r.dx);
  char text[160];
  int row, col;
  CursorOf(&row, &col);
  switch (ah) {
    case 0x00: {
      // Bit 7 asks for the screen to be kept: 83h sets mode 3 without clearing.
      uint8_t mode = al & 0x7F;
      if (!TextMode(mode)) break;
      SetVideoMode(mode, (al & 0x80) == 0);
      std::snprintf(text, sizeof text, "video set mode %u", mode);
      call.what = text;
      return;
    }
    case 0x01:
      PokeWord(kBiosData, 0x60, r.cx);
      std::snprintf(text, sizeof text, "video cursor shape %04Xh%s", r.cx,
                    (r.cx & 0x2000) ? " (hidden)" : "");
      call.what = text;
      return;
    case 0x02:
      // Each page has its own cursor word, page 3 at 56h for instance. A page number of 8 or more
      // stores nothing, so the bytes after the eight words stay intact, but the call still counts
      // as serviced.
      if (bh == 0)
        SetCursor(dh, dl);
      else if (bh < 8)
        PokeWord(kBiosData, 0x50 + bh * 2, static_cast<uint16_t>(dh << 8 | dl));
      std::snprintf(text, sizeof text, "video set cursor %u,%u", dh, dl);
      call.what = text;
      return;
    case 0x03: {
      // The BIOS data area keeps the column first: DL column, DH row.
      uint16_t at = static_cast<uint16_t>(0x50 + (bh & 7) * 2);
      r.dx = static_cast<uint16_t>(Peek(kBiosData, static_cast<uint16_t>(at + 1)) << 8 |
                                   Peek(kBiosData, at));
      r.cx = PeekWord(kBiosData, 0x60);
      std::snprintf(text, sizeof text, "video get cursor: %u,%u, shape %04Xh", r.dx >> 8,
                    r.dx & 0xFF, r.cx);
      call.what = text;
      return;
    }
    case 0x06:
    case 0x07:
      if (ah == 0x06) {
        Scroll(ch, cl, dh, dl, al, bh, true);
      } else {
        Scroll(ch, cl, dh, dl, al, bh, false);
      }
      // A count of zero blanks the rectangle in Scroll, so the trace calls it a clear.
      if (al == 0) {
        std::snprintf(text, sizeof text, "video clear %u,%u to %u,%u with attribute %02Xh", ch, cl,
                      dh, dl, bh);
      } else {
        std::snprintf(text, sizeof text, "video scroll %u,%u to %u,%u %s by %u", ch, cl, dh, dl,
                      ah == 0x06 ? "up" : "down", al);
      }
      call.what = text;
      return;
    case 0x08: {
      int columns = Columns();
      uint16_t at = static_cast<uint16_t>((row * columns + col) * 2);
      uint8_t character = Peek(screenSegment, at);
      uint8_t attribute = Peek(screenSegment, static_cast<uint16_t>(at + 1));
      r.ax = static_cast<uint16_t>(attribute << 8 | character);
      std::snprintf(text, sizeof text, "video read cell %d,%d: %02Xh attribute %02Xh", row, col,
                    character, attribute);
      call.what = text;
      return;
    }
    case 0x09: {
      int columns = Columns();
      int start = row * columns + col;
      // The run continues on the next row at the right edge and stops at the end of the screen
      // without scrolling: at 80 columns, a count of 10 from row 24, column 78 writes 2 cells. The
      // cursor stays where it was.
      for (int i = 0; i < r.cx && start + i < kRows * columns; ++i) {
        Cell((start + i) / columns, (start + i) % columns, al, bl);
      }
      std::snprintf(text, sizeof text, "video write %02Xh attribute %02Xh %u times at %d,%d", al,
                    bl, r.cx, row, col);
      call.what = text;
      return;
    }
    case 0x0E:
      Teletype(al, &row, &col, false, 0);
      SetCursor(row, col);
      std::snprintf(text, sizeof text, "video teletype %02Xh", al);
      call.what = text;
      return;
    case 0x0F:
      // AH returns the columns and AL the mode. Clearing BH reports page 0 and leaves BL alone.
      r.ax = static_cast<uint16_t>(Columns() << 8 | Peek(kBiosData, 0x49));
      r.bx = static_cast<uint16_t>(r.bx & 0x00FF);
      std::snprintf(text, sizeof text, "video get mode: %u, %u columns", r.ax & 0xFF, r.ax >> 8);
      call.what = text;
      return;
    case 0x13: {
      // Bit 1 of AL means that each character is followed by its own attribute, which doubles the
      // bytes to read; otherwise BL colours the whole string.
      bool withAttributes = (al & 2) != 0;
      std::string bytes = ReadBytes(r.es, r.bp, withAttributes ? r.cx * 2u : r.cx);
      call.Data(bytes);
      int savedRow = row, savedCol = col;
      row = dh;
      col = dl;
      std::string shown;
      for (uint16_t i = 0; i < r.cx; ++i) {
        uint8_t character = static_cast<uint8_t>(bytes[withAttributes ? i * 2 : i]);
        uint8_t attribute = withAttributes ? static_cast<uint8_t>(bytes[i * 2 + 1]) : bl;
        // In effect this tests the starting position, since Teletype wraps and scrolls and so
        // hands back a position on the screen.
        if (row >= kRows || col >= Columns()) break;
        Teletype(character, &row, &col, true, attribute);
        shown += static_cast<char>(character);
      }
      // Bit 0 of AL leaves the cursor after the text. Without it the cursor returns to where it
      // was before the call.
      if (al & 1) {
        SetCursor(row, col);
      } else {
        SetCursor(savedRow, savedCol);
      }
      call.what = "video write string at " + std::to_string(dh) + "," + std::to_string(dl) +
                  ": \"" + Shown(shown) + "\"";
      return;
    }
    case 0xFE:
      if (!settings.dvPresent) {
        call.what = "video shadow buffer: none without DESQview";
        return;
      }
      // A repeated call returns the same address without copying again, so what the program has
      // drawn in the buffer survives.
      if (!shadowActive) {
        // The virtual screen starts as a copy of what the program's window showed.
        for (uint16_t i = 0; i < kScreenBytes; ++i) {
          Poke(Machine::kShadowSegment, i, Peek(screenSegment, i));
        }
        shadowActive = true;
        // Switched after the copy, which still reads from the old segment. From here on the cell
        // functions work on the buffer.
        screenSegment = Machine::kShadowSegment;
      }
      r.es = Machine::kShadowSegment;
      r.di = 0;
      call.what = "video shadow buffer: " + Hex4(Machine::kShadowSegment) + ":0000";
      return;
    case 0xFF:
      call.what = "video update shadow buffer";
      return;
  }
  Unserviced(call);
}

// ---- keyboard ----------------------------------------------------------------------------------

void Machine::State::Keyboard(Call& call) {
  Registers& r = call.regs;
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  auto describe = [](const char* how, Key key) {
    char text[80];
    std::snprintf(text, sizeof text, "%s %s (%02Xh, scan %02Xh)", how, KeyName(key).c_str(),
                  key.character, key.scan);
    return std::string(text);
  };
  switch (ah) {
    case 0x00:
    case 0x10: {
      // Taken before the key is fetched, so the snapshot belongs to the moment the program asked
      // for input.
      Snapshot("key " + std::to_string(++keyReads));
      Key key;
      // Queued keys come first; they may be scripted ones or one that an earlier poll took from
      // the terminal. The terminal is read when the queue is empty.
      if (!keys.empty()) {
        key = keys.front();
        keys.pop_front();
      } else if (!terminal || !tty.Read(&key)) {
        call.what = "read key: none left";
        Stop(terminal ? "korvel: the program waits for a key but the terminal has ended"
                      : "korvel: the program waits for a key but the keys ran out",
             125);
        return;
      }
      idlePolls = 0;
      r.ax = static_cast<uint16_t>(key.scan << 8 | key.character);
      call.what = describe("read key", key);
      return;
    }
    // Reports the next key without consuming it, so a following read returns the same one.
    case 0x01:
    case 0x11: {
      Key key;
      bool waiting = false;
      if (!keys.empty()) {
        key = keys.front();
        waiting = true;
      } else if (terminal && tty.Waiting()) {
        // The terminal's key stays with it until it is read.
        waiting = tty.Read(&key);
        // Reading has taken the key off the terminal, so it is put at the front of the queue;
        // otherwise a poll would lose it.
        if (waiting) keys.push_front(key);
      }
      if (waiting) {
        idlePolls = 0;
        // The zero flag, 40h, carries the answer: clear when a key waits, set when none does.
        r.flags &= ~0x0040;
        r.ax = static_cast<uint16_t>(key.scan << 8 | key.character);
        call.what = describe("key waiting:", key);
        return;
      }
      r.flags |= 0x0040;
      call.what = "key waiting: none";
      if (terminal) {
        // A person types slowly; a polling loop need not spin at full speed meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else if (++idlePolls >= 1000) {
        Stop("korvel: the program keeps looking for a key but the keys ran out", 125);
      }
      return;
    }
  }
  Unserviced(call);
}

// ---- mouse -------------------------------------------------------------------------------------

void Machine::State::Mouse(Call& call) {
  // Zero in AX is the answer to the installation check, and every other mouse function gets it as
  // well.
  call.regs.ax = 0;
  call.what = "mouse driver: none installed";
}

// ---- the speaker -------------------------------------------------------------------------------

uint8_t Machine::State::PortRead(uint16_t port) {
  if (port == 0x61) {
    // Bit 4 follows the memory refresh and toggles on every read, so delay loops that watch it
    // come to an end.
    port61 ^= 0x10;
    return port61;
  }
  return 0xFF;
}

void Machine::State::PortWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x43:
      // Channel 2 with low byte then high byte.
      if ((value & 0xC0) == 0x80) pitLowNext = true;
      break;
    case 0x42:
      if (pitLowNext) {
        pitLow = value;
        pitLowNext = false;
      } else {
        // The divisor changes when both bytes are in, so no tone is worked out from half a value.
        // A9h then 04h gives 04A9h = 1193, and 1193182 / 1193 is 1000 Hz.
        pitDivisor = static_cast<uint16_t>(value << 8 | pitLow);
        pitLowNext = true;
        UpdateSpeaker();
      }
      break;
    case 0x61:
      // Bit 4 belongs to the toggle in PortRead, so a write leaves it as it is.
      port61 = static_cast<uint8_t>((port61 & 0x10) | (value & ~0x10));
      UpdateSpeaker();
      break;
  }
}

void Machine::State::UpdateSpeaker() {
  // The tone needs both low bits of port 61h: one gates the timer, the other lets its output
  // through to the speaker.
  bool sounding = (port61 & 3) == 3;
  // A divisor of 0 counts as 65536, the timer's longest period, which gives 18 Hz.
  unsigned hz = 1193182u / (pitDivisor == 0 ? 65536u : pitDivisor);
  // Traces changes alone: on, off, or a new pitch while sounding. A divisor written in silence
  // adds no line; its pitch is worked out again when the speaker is turned on.
  if (sounding == speakerSounding && (!sounding || hz == speakerHz)) return;
  speakerSounding = sounding;
  speakerHz = hz;
  Json json;
  json.BeginObject();
  json.Field("port", "61");
  json.Field("what", sounding ? "speaker on at " + std::to_string(hz) + " Hz" : "speaker off");
  if (sounding) json.Field("frequency", static_cast<int>(hz));
  json.EndObject();
  TraceLine(json.Text());
}

}  // namespace sim
