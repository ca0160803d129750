// The text console over the video BIOS, video memory and the keyboard BIOS.
//
// The console keeps its own copy of the window and the cursor (absolute, 0-based) and tells the
// BIOS where the cursor is only when the two differ at the end of an operation. Text goes to the
// screen in runs that never cross the window's right edge and never hold CR, LF, BS or BEL,
// which the console acts on itself; so the BIOS's own wrapping and control handling never come
// into play.
//
// Through the BIOS, only services of the original PC BIOS are used (the XT has no write-string,
// AH=13h): a run is first filled with blanks in ConsoleAttr (AH=09h, CX = its length), then its
// characters are put in with teletype (AH=0Eh), which keeps each cell's attribute; a gap of two
// or more blanks is a cursor move (AH=02h) and a run of three or more equal characters a fill.
// Teletype on the screen's bottom-right cell would scroll the screen, so that cell is written with
// AH=09h.
#include "pc/console.h"

namespace pc {

uint8_t ConsoleAttr = 0x07;
bool ConsoleDirectWrite = true;
FarAddress VideoBuffer = {0xB800, 0};
uint8_t ConsoleColumns = 80;

namespace {

constexpr uint8_t kRows = 25;
constexpr uint8_t kMaxColumns = 80;
// A BIOS cursor row that no screen has: the BIOS cursor must be set before it is relied on.
constexpr uint8_t kUnknownRow = 0xFF;
// From this many equal characters on, one fill and a cursor move cost less than teletype.
constexpr uint8_t kFillFrom = 3;

struct Rect {
  uint8_t left, top, right, bottom;
};

Rect window = {0, 0, kMaxColumns - 1, kRows - 1};
uint8_t cursorRow = 0, cursorCol = 0;
uint8_t biosRow = kUnknownRow, biosCol = 0;
uint8_t startAttr = 0x07;
bool mirrorStdout = false;
bool scanPending = false;
uint8_t pendingScan = 0;

// Inlined, so that a call's constant registers go straight in and the unused ones are never
// copied out: the cursor moves and fills of text through the BIOS are most of its calls.
__attribute__((always_inline)) inline void Video(Registers& regs) {
  Interrupt(0x10, regs);
}

// Reads mode and columns from the BIOS and points VideoBuffer at the mode's memory.
void ReadMode() {
  Registers regs;
  regs.ax = 0x0F00;
  Video(regs);
  ConsoleColumns = regs.ah() == 40 ? 40 : kMaxColumns;
  VideoBuffer = {static_cast<uint16_t>(regs.al() == 7 ? 0xB000 : 0xB800), 0};
}

Rect WholeScreen() {
  return {0, 0, static_cast<uint8_t>(ConsoleColumns - 1), kRows - 1};
}

void SetBiosCursor(uint8_t row, uint8_t col) {
  Registers regs;
  regs.ax = 0x0200;
  regs.dx = static_cast<uint16_t>(row << 8 | col);
  Video(regs);
  biosRow = row;
  biosCol = col;
}

__attribute__((always_inline)) inline void SyncCursor() {
  if (biosRow != cursorRow || biosCol != cursorCol) SetBiosCursor(cursorRow, cursorCol);
}

// BIOS scroll up (06h) or down (07h) of `lines` lines (0 = blank all) in rows top..bottom of
// the window's columns, filling with ConsoleAttr.
void Scroll(uint8_t function, uint8_t lines, uint8_t top, uint8_t bottom) {
  Registers regs;
  regs.ax = static_cast<uint16_t>(function << 8 | lines);
  regs.bx = static_cast<uint16_t>(ConsoleAttr << 8);
  regs.cx = static_cast<uint16_t>(top << 8 | window.left);
  regs.dx = static_cast<uint16_t>(bottom << 8 | window.right);
  Video(regs);
}

void LineFeed() {
  if (cursorRow < window.bottom) {
    ++cursorRow;
  } else {
    Scroll(0x06, 1, window.top, window.bottom);
  }
}

// AH=09h: `count` copies of `c` in ConsoleAttr from the BIOS cursor, which stays.
void Fill(char c, uint8_t count) {
  Registers regs;
  regs.ax = static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c));
  regs.bx = ConsoleAttr;
  regs.cx = count;
  Video(regs);
}

void PutRunDirect(const char* text, uint8_t count) {
  uint8_t cells[2 * kMaxColumns];
  for (uint8_t i = 0; i < count; ++i) {
    cells[2 * i] = static_cast<uint8_t>(text[i]);
    cells[2 * i + 1] = ConsoleAttr;
  }
  FarAddress at = VideoBuffer;
  at.offset = static_cast<uint16_t>(at.offset + (cursorRow * ConsoleColumns + cursorCol) * 2);
  FarWrite(at, cells, static_cast<uint16_t>(count * 2));
}

// Teletype of `count` characters from the BIOS cursor, which moves on with them.
void Teletype(const char* text, uint8_t count) {
  Registers regs;
  regs.ax = 0x0E00;
  InterruptForEachByte(0x10, regs, text, count);
}

// Where the stretch of characters from `p` that teletype puts in one by one ends: at a gap of
// blanks (the fill has put those in already; a single blank between two characters is put in
// as well, which costs the same one call as moving the cursor over it), at a run of kFillFrom
// or more equal characters (one fill each) or at `end`.
// Both ends need the character after the one looked at to be the same: a second blank or a
// second (and third) equal character. The last character of the run is taken unless a blank.
// Four characters none of which equals the one after it hold no end, and are passed in one step.
// (Kept out of line: inlined, its loop runs short of registers.)
__attribute__((noinline)) const char* TeletypeStretchEnd(const char* p, const char* end) {
  while (end - p >= 5) {
    if (!AnyZeroByte(FourBytes(p) ^ FourBytes(p + 1))) {
      p += 4;
      continue;
    }
    // Two equal neighbours among the four: the end, unless they are letters without a third.
    for (const char* four = p + 4; p != four; ++p) {
      char c = *p;
      if (p[1] == c && (c == ' ' || (end - p >= kFillFrom && p[2] == c))) return p;
    }
  }
  uint16_t left = static_cast<uint16_t>(end - p);
  for (; left > 1; ++p, --left) {
    char c = *p;
    if (p[1] == c && (c == ' ' || (left >= kFillFrom && p[2] == c))) return p;
  }
  if (left == 1 && *p != ' ') ++p;
  return p;
}

void PutRunBios(const char* text, uint8_t count) {
  SyncCursor();
  Fill(' ', count);
  uint8_t lastCol = static_cast<uint8_t>(ConsoleColumns - 1);
  const char* end = text + count;
  const char* p = text;
  for (;;) {
    // Gaps are passed four blanks at a time.
    while (end - p >= 4 && FourBytes(p) == 0x20202020u) p += 4;
    while (p != end && *p == ' ') ++p;
    if (p == end) return;
    uint8_t col = static_cast<uint8_t>(cursorCol + (p - text));
    if (biosRow != cursorRow || biosCol != col) SetBiosCursor(cursorRow, col);
    char c = *p;
    const char* q = p + 1;
    while (q != end && *q == c) ++q;
    if (q - p >= kFillFrom) {
      Fill(c, static_cast<uint8_t>(q - p));
      p = q;
      continue;
    }
    q = TeletypeStretchEnd(q, end);
    uint8_t n = static_cast<uint8_t>(q - p);
    uint8_t stop = static_cast<uint8_t>(col + n);
    // Teletype on the bottom-right cell would scroll the screen; its last one or two equal
    // characters are filled instead, and a fill leaves the cursor alone.
    uint8_t filled = 0;
    if (cursorRow == kRows - 1 && stop - 1 == lastCol) {
      filled = n >= 2 && q[-2] == q[-1] ? 2 : 1;
    }
    Teletype(p, static_cast<uint8_t>(n - filled));
    p = q;
    if (filled != 0) {
      Fill(q[-1], filled);
      biosCol = static_cast<uint8_t>(stop - filled);
      continue;
    }
    biosCol = stop;
    // Past the last column the BIOS cursor has gone on to the next row.
    if (biosCol > lastCol) {
      biosCol = 0;
      ++biosRow;
    }
  }
}

// Shows `count` characters at the cursor, cut at the end of the screen row.
void PutRun(const char* text, uint8_t count) {
  uint8_t room = static_cast<uint8_t>(ConsoleColumns - cursorCol);
  if (count > room) count = room;
  if (count == 0) return;
  if (ConsoleDirectWrite) {
    PutRunDirect(text, count);
  } else {
    PutRunBios(text, count);
  }
}

void Bell() {
  SpeakerOn(800);
  DelayMs(100);
  SpeakerOff();
}

bool IsConsoleControl(char c) {
  // Text is mostly printable: one comparison lets it through.
  return static_cast<uint8_t>(c) <= '\r' && (c == '\r' || c == '\n' || c == '\b' || c == '\a');
}

// The first console control from `p` on, or `stop`. Four characters none of which is below 14
// hold none, and are passed in one step; from the first four that may hold one, the characters
// are looked at one by one.
const char* NextControl(const char* p, const char* stop) {
  for (uint8_t fours = static_cast<uint8_t>((stop - p) / 4);
       fours != 0 && !AnyByteBelow(FourBytes(p), 14); --fours) {
    p += 4;
  }
  while (p != stop && !IsConsoleControl(*p)) ++p;
  return p;
}

void Show(TextView text) {
  const char* p = text.data();
  const char* end = p + text.Length();
  while (p != end) {
    char c = *p;
    if (IsConsoleControl(c)) {
      if (c == '\r') {
        cursorCol = window.left;
      } else if (c == '\n') {
        LineFeed();
      } else if (c == '\b') {
        if (cursorCol > window.left) --cursorCol;
      } else {
        Bell();
      }
      ++p;
      continue;
    }
    uint8_t room = static_cast<uint8_t>(window.right - cursorCol + 1);
    const char* stop = end - p > room ? p + room : end;
    const char* q = NextControl(p + 1, stop);
    uint8_t run = static_cast<uint8_t>(q - p);
    PutRun(p, run);
    p = q;
    cursorCol = static_cast<uint8_t>(cursorCol + run);
    if (cursorCol > window.right) {
      cursorCol = window.left;
      LineFeed();
    }
  }
}

// Copies the bytes to standard output when that is a file.
void Mirror(TextView text) {
  if (!mirrorStdout || text.Empty()) return;
  Registers regs;
  FarAddress from = AddressOf(text.data(), text.Length());
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = text.Length();
  regs.ds = from.segment;
  regs.dx = from.offset;
  Interrupt(0x21, regs);
}

const char kLineEnd[] = "\r\n";

}  // namespace

void ConsoleInit() {
  ReadMode();

  Registers regs;
  regs.ax = 0x0300;
  Video(regs);
  cursorRow = static_cast<uint8_t>(regs.dx >> 8);
  cursorCol = static_cast<uint8_t>(regs.dx);
  if (cursorRow >= kRows) cursorRow = kRows - 1;
  if (cursorCol >= ConsoleColumns) cursorCol = static_cast<uint8_t>(ConsoleColumns - 1);
  biosRow = cursorRow;
  biosCol = cursorCol;

  regs = Registers();
  regs.ax = 0x0800;
  Video(regs);
  startAttr = static_cast<uint8_t>(regs.ah() & 0x7F);
  ConsoleAttr = startAttr;

  window = WholeScreen();
  ConsoleDirectWrite = true;
  scanPending = false;

  regs = Registers();
  regs.ax = 0x4400;  // IOCTL: device information of standard output
  regs.bx = 1;
  Interrupt(0x21, regs);
  mirrorStdout = !regs.carry() && (regs.dx & 0x80) == 0;
}

void ConsoleWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (x1 < 1 || x1 > x2 || x2 > ConsoleColumns || y1 < 1 || y1 > y2 || y2 > kRows) return;
  window = {static_cast<uint8_t>(x1 - 1), static_cast<uint8_t>(y1 - 1),
            static_cast<uint8_t>(x2 - 1), static_cast<uint8_t>(y2 - 1)};
  cursorRow = window.top;
  cursorCol = window.left;
  SyncCursor();
}

void ConsoleGotoXY(uint8_t x, uint8_t y) {
  unsigned col = window.left + x - 1u;
  unsigned row = window.top + y - 1u;
  if (x < 1 || y < 1 || col > window.right || row > window.bottom) return;
  cursorRow = static_cast<uint8_t>(row);
  cursorCol = static_cast<uint8_t>(col);
  SyncCursor();
}

uint8_t ConsoleWhereX() {
  return static_cast<uint8_t>(cursorCol - window.left + 1);
}
uint8_t ConsoleWhereY() {
  return static_cast<uint8_t>(cursorRow - window.top + 1);
}

void ConsoleClear() {
  Scroll(0x06, 0, window.top, window.bottom);
  cursorRow = window.top;
  cursorCol = window.left;
  SyncCursor();
}

void ConsoleInsertLine() {
  Scroll(0x07, 1, cursorRow, window.bottom);
}
void ConsoleDeleteLine() {
  Scroll(0x06, 1, cursorRow, window.bottom);
}

void ConsoleTextMode(uint8_t mode) {
  if (mode > 3 && mode != 7) mode = 3;
  Registers regs;
  regs.ax = mode;
  Video(regs);
  ReadMode();
  window = WholeScreen();
  ConsoleAttr = startAttr;
  ConsoleDirectWrite = true;
  // Setting the mode homes the cursor.
  cursorRow = cursorCol = 0;
  biosRow = biosCol = 0;
}

void ConsoleWrite(TextView text) {
  Show(text);
  Mirror(text);
  SyncCursor();
}

void ConsoleWriteLine(TextView text) {
  Show(text);
  // What Show makes of CR LF.
  cursorCol = window.left;
  LineFeed();
  Mirror(text);
  Mirror(kLineEnd);
  SyncCursor();
}

bool ConsoleKeyPressed() {
  if (scanPending) return true;
  Registers regs;
  regs.ax = 0x0100;
  Interrupt(0x16, regs);
  return !regs.zero();
}

uint8_t ConsoleReadKey() {
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  Registers regs;
  regs.ax = 0x0000;
  Interrupt(0x16, regs);
  if (regs.al() == 0) {
    scanPending = true;
    pendingScan = regs.ah();
  }
  return regs.al();
}

void SpeakerOn(uint16_t hertz) {
  // The timer counts 1193182 ticks a second; below 19 Hz the divisor does not fit 16 bits.
  uint32_t divisor = hertz > 18 ? 1193182u / hertz : 0xFFFFu;
  PortOut(0x43, 0xB6);
  PortOut(0x42, static_cast<uint8_t>(divisor));
  PortOut(0x42, static_cast<uint8_t>(divisor >> 8));
  PortOut(0x61, static_cast<uint8_t>(PortIn(0x61) | 0x03));
}

void SpeakerOff() {
  PortOut(0x61, static_cast<uint8_t>(PortIn(0x61) & ~0x03));
}

void DelayMs(uint16_t milliseconds) {
  uint32_t micro = static_cast<uint32_t>(milliseconds) * 1000u;
  Registers regs;
  regs.ax = 0x8600;
  regs.cx = static_cast<uint16_t>(micro >> 16);
  regs.dx = static_cast<uint16_t>(micro);
  Interrupt(0x15, regs);
}

}  // namespace pc
