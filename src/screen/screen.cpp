#include "screen/screen.h"

#include "desqview/desqview.h"
#include "pc/door.h"
#include "pc/exitchain.h"
#include "screen/keyboard.h"

namespace korvel {

uint8_t VideoClass = 0;
Region ScreenRegion = {0, 0, 25, 80};
uint16_t CurrentAttrWord = 0x0707;
uint8_t CurrentAttr = 0x07;
// Both set up by ScreenInit before anything reads them.
KORVEL_NOINIT uint16_t ColorTable[kColorSets][kColorEntries];
uint8_t CursorShape = 0;
KORVEL_NOINIT uint8_t MessageLineSave[160];
bool ClearScreenAtExit = false;
uint8_t MouseMode = kMouseOrdinary;

namespace {

constexpr int16_t kRows = 25;
constexpr int16_t kColumns = 80;
constexpr uint16_t kRowBytes = 160;
constexpr uint8_t kTextLimit = 90;
constexpr uint8_t kRepeatLimit = 80;

pc::ExitHandler previousHandler = nullptr;
// MessageLineSave starts out zeroed, as ScreenInit leaves it; the clearing waits for the first
// message, which most runs never show.
bool messageLineCleared = false;

struct CursorContext {
  uint8_t x, y;
  uint16_t attrWord;
  Region region;
};
CursorContext savedContext = {1, 1, 0x0707, {0, 0, kRows, kColumns}};

// Set 0's control codes, entry by entry.
constexpr char kSet0Codes[kColorEntries] = {
    20, kCodeFieldShown, kCodeFieldEdited, kCodeAttention, kCodeMessage, kCodeInsert};

// What each code below 32 does in a text: it takes no cell unless it is kCodeCell. One look-up
// per character tells a cell from a code, so plain text costs no search.
constexpr uint8_t kCodeCell = 0;
constexpr uint8_t kCodeSet0 = 0x10;  // | the set 0 entry it selects
constexpr uint8_t kCodeSet1 = 0x20;  // | the set 1 entry it selects
constexpr uint8_t kCodeFlip = 0x40;  // | 0 for the blink bit, 1 for the intensity bit
constexpr uint8_t kCodeQuote = 0x80;
struct CodeTable {
  uint8_t action[32];
  constexpr CodeTable() : action() {
    for (uint8_t i = 0; i < kColorEntries; ++i) {
      action[static_cast<uint8_t>(kSet0Codes[i])] = static_cast<uint8_t>(kCodeSet0 | i);
      action[1 + i] = static_cast<uint8_t>(kCodeSet1 | i);
    }
    action[static_cast<uint8_t>(kCodeBlink)] = kCodeFlip;
    action[static_cast<uint8_t>(kCodeIntensity)] = kCodeFlip | 1;
    action[static_cast<uint8_t>(kCodeEscape)] = kCodeQuote;
  }
};
constexpr CodeTable kCodes;
static_assert(kCodes.action[20] == kCodeSet0 && kCodes.action[9] == (kCodeSet0 | 5) &&
                  kCodes.action[6] == (kCodeSet1 | 5) && kCodes.action[0] == kCodeCell,
              "the colour codes");

uint8_t CodeAction(char c) {
  return static_cast<uint8_t>(c) < 32 ? kCodes.action[static_cast<uint8_t>(c)] : kCodeCell;
}

// The colour table ScreenInit sets up.
constexpr uint16_t kStartColors[kColorSets][kColorEntries] = {
    {0x1707, 0x1F0F, 0x7070, 0x1707, 0x1F0F, 0x7070},
    {0x1707, 0x1707, 0x1707, 0x1707, 0x1707, 0x1707}};

// Cursor scan lines by shape: monochrome (lines 0-13), then colour and black-and-white (0-7).
constexpr uint16_t kCursorLines[3][2] = {{0x2000, 0x2000}, {0x0C0D, 0x0607}, {0x0A0D, 0x0407}};

struct Tone {
  uint16_t hertz, ms, pauseMs;
};
constexpr Tone kFieldFullTones[] = {{2250, 35, 1}};
constexpr Tone kAttentionTones[] = {{2000, 80, 50}, {2000, 80, 50}, {2000, 80, 50}};
constexpr Tone kRejectedKeyTones[] = {{2500, 20, 7}, {2000, 20, 7}, {1500, 30, 1}};

uint8_t HalfFor(uint16_t word) {
  return static_cast<uint8_t>(VideoClass == 0 ? word >> 8 : word);
}

// A console coordinate (1-based) from a region-relative one; 0, which the console ignores,
// when it does not fit a byte.
uint8_t ConsoleCoordinate(int32_t value) {
  return value >= 1 && value <= 255 ? static_cast<uint8_t>(value) : 0;
}

// GotoRowCol, inlined where text is written.
__attribute__((always_inline)) inline void MoveCursor(int16_t row, int16_t col) {
  pc::ConsoleGotoXY(ConsoleCoordinate(col + 1), ConsoleCoordinate(row + 1));
}

pc::FarAddress CellAddress(int16_t row, int16_t col) {
  pc::FarAddress at = VideoBuffer;
  at.offset = static_cast<uint16_t>(at.offset + row * kRowBytes + col * 2);
  return at;
}

// Codes that select or flip a colour: they take no cell.
bool IsColourCode(char c) {
  uint8_t action = CodeAction(c);
  return action != kCodeCell && action != kCodeQuote;
}

void PlayTones(const Tone* tones, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    pc::SpeakerOn(tones[i].hertz);
    pc::DelayMs(tones[i].ms);
    pc::SpeakerOff();
    pc::DelayMs(tones[i].pauseMs);
  }
}

// Every tone of the table, in order.
template <size_t N>
__attribute__((always_inline)) inline void PlayTones(const Tone (&tones)[N]) {
  PlayTones(tones, N);
}

}  // namespace

void ScreenInit() {
  pc::Registers regs;
  regs.ax = 0x0F00;
  pc::Interrupt(0x10, regs);
  uint8_t mode = regs.al();
  VideoClass = (mode == 1 || mode == 3) ? 0 : (mode == 0 || mode == 2) ? 2 : 1;
  if (regs.ah() == 40) {
    // Modes 0 and 1 become their 80-column twins 2 and 3. The console's way of writing stays
    // what the command line chose for it.
    bool direct = pc::ConsoleDirectWrite;
    pc::ConsoleTextMode(static_cast<uint8_t>(mode + 2));
    pc::ConsoleDirectWrite = direct;
  }
  VideoBuffer = {static_cast<uint16_t>(VideoClass == 1 ? 0xB000 : 0xB800), 0};
  if (DesqviewPresent) VideoBuffer = DvShadowBuffer(VideoBuffer);

  SaveCursorContext();
  pc::ConsoleGotoXY(savedContext.x, savedContext.y);

  KeySource = BiosKeySource;
  MouseMode = kMouseOrdinary;
  ClearScreenAtExit = true;

  CursorShape = kCursorUnderline;
  SetCursorShape(kCursorHidden);

  __builtin_memcpy(ColorTable, kStartColors, sizeof ColorTable);
  SetAttr(0x1707);
  messageLineCleared = false;

  previousHandler = pc::InstallExitHandler(ScreenExit);
}

void ScreenExit() {
  pc::SetExitHandler(previousHandler);
  SetCursorShape(kCursorUnderline);
  pc::ConsoleAttr = 0x07;
  if (ClearScreenAtExit) {
    pc::ConsoleWindow(1, 1, kColumns, kRows);
    pc::ConsoleClear();
  }
}

void SetRegion(int16_t top, int16_t left, int16_t height, int16_t width) {
  ScreenRegion = {top, left, height, width};
  pc::ConsoleWindow(ConsoleCoordinate(left + 1), ConsoleCoordinate(top + 1),
                    ConsoleCoordinate(left + width), ConsoleCoordinate(top + height));
}

void GotoRowCol(int16_t row, int16_t col) {
  MoveCursor(row, col);
}

void SetAttr(uint16_t word) {
  CurrentAttrWord = word;
  CurrentAttr = HalfFor(word);
  pc::ConsoleAttr = CurrentAttr;
}

void SetColorSet(uint8_t set, const uint16_t (&words)[kColorEntries]) {
  KORVEL_VERIFY(set < kColorSets);
  for (uint8_t i = 0; i < kColorEntries; ++i) {
    if (words[i] != 0) ColorTable[set][i] = words[i];
  }
}

void WriteAt(int16_t row, int16_t col, pc::TextView text) {
  text = text.Left(kTextLimit);
  // The cells written are consecutive, so they go to the screen as one block at the end. A cell
  // is written while the column is inside the region (none from a negative column); the codes
  // after that still change the colour.
  uint8_t cells[2 * kTextLimit];
  uint8_t* cell = cells;
  uint16_t room = static_cast<uint16_t>(col) < static_cast<uint16_t>(ScreenRegion.width)
                      ? static_cast<uint16_t>(ScreenRegion.width - col)
                      : 0;
  uint8_t attr = CurrentAttr;
  const char* p = text.data();
  const char* end = p + text.Length();
  for (; p != end; ++p) {
    char c = *p;
    if (static_cast<uint8_t>(c) < 32) {
      uint8_t action = kCodes.action[static_cast<uint8_t>(c)];
      if (action != kCodeCell) {
        if (action & kCodeSet0) {
          SetAttr(ColorTable[0][action & 7]);
        } else if (action & kCodeSet1) {
          SetAttr(ColorTable[1][action & 7]);
        } else if (action & kCodeFlip) {
          CurrentAttr = static_cast<uint8_t>(CurrentAttr ^ (action & 1 ? 0x08 : 0x80));
        } else {
          if (++p == end) break;
          c = *p;
          goto put;
        }
        attr = CurrentAttr;
        continue;
      }
    }
  put:
    if (room != 0) {
      cell[0] = static_cast<uint8_t>(c);
      cell[1] = attr;
      cell += 2;
      --room;
    }
  }
  uint8_t written = static_cast<uint8_t>(static_cast<uint16_t>(cell - cells) / 2);
  int16_t firstCol = col;
  col = static_cast<int16_t>(col + written);
  // Rows are the caller's to keep on the screen; a cell off the screen is never written.
  int16_t screenRow = static_cast<int16_t>(ScreenRegion.top + row);
  int16_t screenCol = static_cast<int16_t>(ScreenRegion.left + firstCol);
  if (written > 0 && screenRow >= 0 && screenRow < kRows && screenCol >= 0) {
    int16_t room = static_cast<int16_t>(kColumns - screenCol);
    uint8_t count = room <= 0 ? 0 : written > room ? static_cast<uint8_t>(room) : written;
    pc::FarWrite(CellAddress(screenRow, screenCol), cells, static_cast<uint16_t>(count * 2));
  }
  MoveCursor(row, col);
}

void WriteCentered(int16_t row, pc::TextView text) {
  text = text.Left(kTextLimit);
  int16_t shown = 0;
  for (uint8_t i = 0; i < text.Length(); ++i) {
    if (!IsColourCode(text[i])) ++shown;
  }
  WriteAt(row, static_cast<int16_t>((ScreenRegion.width - shown) / 2), text);
}

void RepeatChar(int16_t row, int16_t col, int16_t count, char c) {
  if (count <= 0) return;
  if (count > kRepeatLimit) count = kRepeatLimit;
  char copies[kRepeatLimit];
  for (int16_t i = 0; i < count; ++i) copies[i] = c;
  WriteAt(row, col, pc::TextView(copies, static_cast<uint8_t>(count)));
}

void PaintAttr(int16_t row, int16_t col, int16_t height, int16_t width, uint16_t word) {
  uint8_t attr = HalfFor(word);
  int32_t top = ScreenRegion.top + row, left = ScreenRegion.left + col;
  int32_t bottom = top + height, right = left + width;  // exclusive
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > kRows) bottom = kRows;
  if (right > kColumns) right = kColumns;
  if (top >= bottom || left >= right) return;
  uint16_t bytes = static_cast<uint16_t>((right - left) * 2);
  uint8_t cells[kRowBytes];
  for (int32_t r = top; r < bottom; ++r) {
    pc::FarAddress at = CellAddress(static_cast<int16_t>(r), static_cast<int16_t>(left));
    pc::FarRead(at, cells, bytes);
    for (uint16_t i = 1; i < bytes; i += 2) cells[i] = attr;
    pc::FarWrite(at, cells, bytes);
  }
}

void ClearRegion(int16_t row, int16_t col, int16_t height, int16_t width) {
  if (height <= 0 || width <= 0) return;
  pc::Registers regs;
  regs.ax = 0x0600;
  regs.bx = static_cast<uint16_t>(CurrentAttr << 8);
  regs.cx = static_cast<uint16_t>((row & 0xFF) << 8 | (col & 0xFF));
  regs.dx = static_cast<uint16_t>(((row + height - 1) & 0xFF) << 8 | ((col + width - 1) & 0xFF));
  pc::Interrupt(0x10, regs);
}

void SetCursorShape(uint8_t shape) {
  if (shape == CursorShape || shape > kCursorBlock) return;
  pc::Registers regs;
  regs.ax = 0x0100;
  regs.cx = kCursorLines[shape][VideoClass == 1 ? 0 : 1];
  pc::Interrupt(0x10, regs);
  CursorShape = shape;
}

void SaveCursorContext() {
  savedContext = {pc::ConsoleWhereX(), pc::ConsoleWhereY(), CurrentAttrWord, ScreenRegion};
  SetRegion(0, 0, kRows, kColumns);
}

void RestoreCursorContext() {
  const Region& r = savedContext.region;
  SetRegion(r.top, r.left, r.height, r.width);
  pc::ConsoleGotoXY(savedContext.x, savedContext.y);
  SetAttr(savedContext.attrWord);
}

void ShowMessage(pc::TextView text, int16_t mode) {
  pc::String<kTextLimit> message(text);
  SaveCursorContext();
  pc::FarAddress line = CellAddress(kRows - 1, 0);
  uint8_t first[2];
  pc::FarRead(line, first, 2);
  if (!messageLineCleared) {
    __builtin_memset(MessageLineSave, 0, sizeof MessageLineSave);
    messageLineCleared = true;
  }
  if (first[0] != MessageLineSave[0] || first[1] != MessageLineSave[1]) {
    pc::FarRead(line, MessageLineSave, kRowBytes);
  }
  pc::FarWrite(line, MessageLineSave, kRowBytes);
  if (!message.Empty()) {
    if (message[0] != ' ') {
      pc::String<kTextLimit> padded(" ");
      padded.Append(message);
      padded.Append(' ');
      message = padded;
    }
    int16_t length = message.Length();
    int16_t start = static_cast<int16_t>((kColumns - length) / 2);
    // Over a horizontal frame line the message sits between two pointers in the frame's colour.
    uint8_t frame[2];
    pc::FarRead(CellAddress(kRows - 1, 1), frame, 2);
    if (frame[0] == 0xCD || frame[0] == 0xC4) {
      CurrentAttr = frame[1];
      WriteAt(kRows - 1, static_cast<int16_t>(start - 1), "\x10");
      WriteAt(kRows - 1, static_cast<int16_t>(start + length), "\x11");
    }
    SetAttr(ColorTable[0][CodeAction(mode == 0 ? kCodeMessage : kCodeAttention) & 7]);
    WriteAt(kRows - 1, start, message);
    if (mode != 0) SoundCue(kCueAttention);
  }
  RestoreCursorContext();
}

void SoundCue(uint8_t number) {
  switch (number) {
    case kCueFieldFull:
      PlayTones(kFieldFullTones);
      break;
    case kCueAttention:
      PlayTones(kAttentionTones);
      break;
    case kCueRejectedKey:
      PlayTones(kRejectedKeyTones);
      break;
  }
}

}  // namespace korvel
