// The BIOS video services over the text screen, and the view of the screen.
#include "sim/video.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/cp437.h"

namespace sim {
namespace {

// The BIOS data area's video fields.
constexpr uint16_t kBiosData = 0x0040;
// Offsets within segment 0040h. Mode, columns, cursor and cursor shape are read back from here
// whenever they are needed, so a value poked into this memory takes effect at the next service or
// view.
constexpr uint16_t kBdaMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaPageSize = 0x4C;
constexpr uint16_t kBdaPageStart = 0x4E;
constexpr uint16_t kBdaCursors = 0x50;  // eight pages, column then row
constexpr uint16_t kBdaCursorShape = 0x60;
constexpr uint16_t kBdaActivePage = 0x62;
constexpr uint16_t kBdaCrtcPort = 0x63;
constexpr uint16_t kBdaLastRow = 0x84;
constexpr uint16_t kBdaCharHeight = 0x85;

// 64 KB from B0000h, which takes in both the monochrome cells at B000h and the colour cells at
// B800h.
constexpr uint32_t kTextLinear = 0xB0000;
constexpr uint32_t kTextBytes = 0x10000;
// 4096 bytes, enough for 25 rows of 80 cells at two bytes each (4000).
constexpr uint32_t kShadowBytes = 0x1000;

bool TextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

}  // namespace

// Compares all cells, even those a 40-column screen does not use. That works for views made by
// Video::View, which leaves the unused cells at their defaults.
bool ScreenView::operator==(const ScreenView& other) const {
  if (mode != other.mode || columns != other.columns || segment != other.segment ||
      cursorRow != other.cursorRow || cursorColumn != other.cursorColumn ||
      cursorShape != other.cursorShape) {
    return false;
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].character != other.cells[i].character ||
        cells[i].attribute != other.cells[i].attribute) {
      return false;
    }
  }
  return true;
}

// The bus receives pointers into text_ and shadow_, so neither may be resized while it is
// attached. The screen file is opened for appending, so earlier snapshots in it remain; a run that
// has already ended does not open it.
Video::Video(Core& core) : core_(core), bus_(core.bus()), text_(kTextBytes), shadow_(kShadowBytes) {
  bus_.Attach(MemoryArea{kTextLinear, kTextBytes, text_.data()});
  bus_.Attach(MemoryArea{Linear(Machine::kShadowSegment, 0), kShadowBytes, shadow_.data()});
  const std::string& path = core.settings().screenPath;
  if (!path.empty() && !core.ended()) {
    snapshotFd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (snapshotFd_ < 0) {
      core.Stop("korvel: cannot open the screen file " + path + ": " + std::strerror(errno), 125);
    }
  }
}

// Closing can report a failure through core_, so the Core has to outlive this object.
Video::~Video() {
  CloseSnapshots();
}

void Video::Boot(uint8_t mode) {
  SetMode(mode, true);
}

// Whatever the data area holds, the answer is 40 or 80. Row arithmetic and the 80-column
// ScreenView rely on that, even after a program has stored some other width.
uint8_t Video::Columns() {
  return bus_.Peek(kBiosData, kBdaColumns) == 40 ? 40 : 80;
}

uint8_t Video::Mode() {
  return bus_.Peek(kBiosData, kBdaMode);
}

// Writes the data area as the BIOS would leave it for the mode and picks the segment the cells
// live in. Mode 1, for example, gives 40 columns and a page of 0800h bytes; mode 7 gives 80
// columns, 1000h bytes and the monochrome port 3B4h. The caller has checked that the mode is a
// text mode.
void Video::SetMode(uint8_t mode, bool clear) {
  uint8_t columns = mode <= 1 ? 40 : 80;
  bus_.Poke(kBiosData, kBdaMode, mode);
  bus_.PokeWord(kBiosData, kBdaColumns, columns);
  bus_.PokeWord(kBiosData, kBdaPageSize, columns == 40 ? 0x0800 : 0x1000);
  bus_.PokeWord(kBiosData, kBdaPageStart, 0);
  for (uint16_t page = 0; page < 8; ++page) bus_.PokeWord(kBiosData, kBdaCursors + page * 2, 0);
  bus_.PokeWord(kBiosData, kBdaCursorShape, mode == 7 ? 0x0B0C : 0x0607);
  bus_.Poke(kBiosData, kBdaActivePage, 0);
  bus_.PokeWord(kBiosData, kBdaCrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
  bus_.Poke(kBiosData, kBdaLastRow, kRows - 1);
  bus_.PokeWord(kBiosData, kBdaCharHeight, mode == 7 ? 14 : 16);
  // Once a program has the DESQview shadow buffer, a mode change leaves the screen there, and the
  // clearing below then blanks the shadow buffer.
  if (!shadowActive_) screenSegment_ = mode == 7 ? kMonoSegment : kColourSegment;
  if (clear) {
    uint8_t* cells = ScreenBytes(screenSegment_);
    for (uint16_t i = 0; i < kScreenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
}

// Gives the memory behind a segment without going over the bus. Any segment but the shadow one
// must lie in the text area: B800h becomes offset 8000h in text_, while a segment below B000h
// would wrap to a huge index.
uint8_t* Video::ScreenBytes(uint16_t segment) {
  return segment == Machine::kShadowSegment ? shadow_.data()
                                            : &text_[Linear(segment, 0) - kTextLinear];
}

// Two bytes to a cell, character first: row 2, column 5 of 80 columns is at (2 * 80 + 5) * 2 =
// 330, its attribute at 331. The position is not checked here, unlike in Cell.
uint8_t Video::CharAt(int row, int col) {
  return bus_.Peek(screenSegment_, static_cast<uint16_t>((row * Columns() + col) * 2));
}

uint8_t Video::AttrAt(int row, int col) {
  return bus_.Peek(screenSegment_, static_cast<uint16_t>((row * Columns() + col) * 2 + 1));
}

// Positions off the screen are dropped without a word. BiosSetCursor stores any row and column, so
// a write at the cursor may well ask for one.
void Video::Cell(int row, int col, uint8_t character, uint8_t attribute) {
  int columns = Columns();
  if (row < 0 || row >= kRows || col < 0 || col >= columns) return;
  uint16_t at = static_cast<uint16_t>((row * columns + col) * 2);
  bus_.Poke(screenSegment_, at, character);
  bus_.Poke(screenSegment_, static_cast<uint16_t>(at + 1), attribute);
}

// Moves the rectangle's rows by `lines` and fills the rows set free with blanks in `attribute`.
// Bottom and right are cut to the screen; a rectangle left empty by that does nothing. Top and
// left must not be negative.
void Video::Scroll(int top, int left, int bottom, int right, int lines, uint8_t attribute,
                   bool up) {
  int columns = Columns();
  if (bottom >= kRows) bottom = kRows - 1;
  if (right >= columns) right = columns - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Zero lines means clear: with lines equal to the height no row has a source inside the
  // rectangle, so all of them are blanked. More lines than the height come to the same.
  if (lines == 0 || lines > height) lines = height;
  // Rows are filled from the side the text moves towards, so every source row is read before
  // it is overwritten.
  int step = up ? 1 : -1;
  int first = up ? top : bottom;
  auto at = [&](int row, int col) { return static_cast<uint16_t>((row * columns + col) * 2); };
  for (int i = 0; i < height; ++i) {
    int row = first + i * step;
    int from = row + step * lines;
    // Scrolling rows 0 to 24 up by one, row 0 takes row 1, and row 24 would take row 25, which is
    // outside and so gives blanks. The source offset is worked out for such a row too, but not
    // read.
    bool kept = from >= top && from <= bottom;
    for (int col = left; col <= right; ++col) {
      uint16_t to = at(row, col);
      uint16_t source = at(from, col);
      bus_.Poke(screenSegment_, to, kept ? bus_.Peek(screenSegment_, source) : ' ');
      bus_.Poke(screenSegment_, static_cast<uint16_t>(to + 1),
                kept ? bus_.Peek(screenSegment_, static_cast<uint16_t>(source + 1)) : attribute);
    }
  }
}

// The cursor of page 0, the page the screen is drawn from; the other pages' cursors are handled in
// BiosSetCursor and BiosGetCursor.
void Video::CursorOf(int* row, int* col) {
  *col = bus_.Peek(kBiosData, kBdaCursors);
  *row = bus_.Peek(kBiosData, kBdaCursors + 1);
}

void Video::SetCursor(int row, int col) {
  bus_.Poke(kBiosData, kBdaCursors, static_cast<uint8_t>(col));
  bus_.Poke(kBiosData, kBdaCursors + 1, static_cast<uint8_t>(row));
}

// Writes one character and moves the caller's row and col, not the cursor in the data area:
// callers store that themselves with SetCursor. Bell, backspace and carriage return leave at once,
// as they cannot move the position below the last row.
void Video::Teletype(uint8_t character, int* row, int* col, bool useAttribute, uint8_t attribute) {
  int columns = Columns();
  switch (character) {
    case 0x07:  // the bell
      return;
    case 0x08:
      if (*col > 0) --*col;
      return;
    case 0x0D:
      *col = 0;
      return;
    // A line feed keeps the column and goes on to the scroll test.
    case 0x0A:
      ++*row;
      break;
    default: {
      // Without an attribute of its own the character takes the one already in the cell. A cursor
      // off the screen has no cell to read, so 07h stands in, and Cell then drops the write.
      uint8_t kept = *row < kRows && *col < columns ? AttrAt(*row, *col) : 0x07;
      Cell(*row, *col, character, useAttribute ? attribute : kept);
      // At column 79 of 80 the character is written, the column becomes 80 and wraps to 0 on the
      // next row; on row 24 that leads to the scroll below.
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
    // The column has already moved here: it is 0 after a wrap and unchanged after a line feed. It
    // is held to the last column because the stored cursor may lie beyond it.
    uint8_t fill = AttrAt(last, *col < columns ? *col : columns - 1);
    Scroll(0, 0, last, columns - 1, 1, fill, true);
    *row = last;
  }
}

// The BIOS video services and DESQview's two, by AH.
const Video::VideoService Video::kServices[] = {
    {0x00, &Video::BiosSetMode},         {0x01, &Video::BiosCursorShape},
    {0x02, &Video::BiosSetCursor},       {0x03, &Video::BiosGetCursor},
    {0x04, &Video::BiosLightPen},        {0x05, &Video::BiosActivePage},
    {0x06, &Video::BiosScroll},          {0x07, &Video::BiosScroll},
    {0x08, &Video::BiosReadCell},        {0x09, &Video::BiosWriteCells},
    {0x0A, &Video::BiosWriteCharacters}, {0x0B, &Video::BiosPalette},
    {0x0C, &Video::BiosWritePixel},      {0x0D, &Video::BiosReadPixel},
    {0x0E, &Video::BiosTeletype},        {0x0F, &Video::BiosGetMode},
    {0x13, &Video::BiosWriteString},     {0xFE, &Video::DvShadowBuffer},
    {0xFF, &Video::DvUpdateShadow},
};

// Splits the registers into bytes once for all handlers and sends the call to the one registered
// for AH; an AH without an entry goes to the core as unserviced. Adding a service takes a handler
// and a line in kServices, the table here follows from that.
void Video::Service(Call& call) {
  // Indexed by AH once: the teletype call alone comes some hundred times a run.
  static const std::array<void (Video::*)(VideoCall&), 256> kByAh = [] {
    std::array<void (Video::*)(VideoCall&), 256> byAh{};
    for (const VideoService& service : kServices) byAh[service.ah] = service.run;
    return byAh;
  }();
  Registers& r = call.regs;
  // Filled by position, so the order has to match the fields of VideoCall.
  VideoCall v{call,
              r,
              call.ah(),
              call.al(),
              static_cast<uint8_t>(r.bx >> 8),
              static_cast<uint8_t>(r.bx),
              static_cast<uint8_t>(r.cx >> 8),
              static_cast<uint8_t>(r.cx),
              static_cast<uint8_t>(r.dx >> 8),
              static_cast<uint8_t>(r.dx),
              0,
              0};
  // The handlers get page 0's cursor as a working copy. Changing v.row or v.col moves nothing on
  // the screen until SetCursor is called.
  CursorOf(&v.row, &v.col);
  if (kByAh[v.ah] != nullptr) {
    (this->*kByAh[v.ah])(v);
  } else {
    core_.Unserviced(call);
  }
}

// Bit 7 of AL asks to keep the cells: 03h sets mode 3 and clears, 83h sets mode 3 and leaves the
// text. Graphics modes are unserviced and change nothing.
void Video::BiosSetMode(VideoCall& v) {
  Call& call = v.call;
  uint8_t al = v.al;
  uint8_t mode = al & 0x7F;
  if (!TextMode(mode)) return core_.Unserviced(call);
  SetMode(mode, (al & 0x80) == 0);
  call.Say("video set mode %u", mode);
}

void Video::BiosCursorShape(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  bus_.PokeWord(kBiosData, kBdaCursorShape, r.cx);
  call.Say("video cursor shape %04Xh%s", r.cx, (r.cx & 0x2000) ? " (hidden)" : "");
}

void Video::BiosSetCursor(VideoCall& v) {
  Call& call = v.call;
  uint8_t bh = v.bh;
  uint8_t dh = v.dh;
  uint8_t dl = v.dl;
  if (bh == 0) {
    SetCursor(dh, dl);
  } else if (bh < 8) {
    // Pages 1 to 7 have their cursor noted but nothing is drawn there. The limit matters: page 8
    // would land on 50h + 16 = 60h, the cursor shape. The low byte of the word is the column, the
    // order CursorOf reads.
    bus_.PokeWord(kBiosData, kBdaCursors + bh * 2, static_cast<uint16_t>(dh << 8 | dl));
  }
  call.Say("video set cursor %u,%u", dh, dl);
}

void Video::BiosGetCursor(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  uint8_t bh = v.bh;
  // The BIOS data area keeps the column first: DL column, DH row.
  uint16_t at = static_cast<uint16_t>(kBdaCursors + (bh & 7) * 2);
  r.dx = static_cast<uint16_t>(bus_.Peek(kBiosData, static_cast<uint16_t>(at + 1)) << 8 |
                               bus_.Peek(kBiosData, at));
  r.cx = bus_.PeekWord(kBiosData, kBdaCursorShape);
  call.Say("video get cursor: %u,%u, shape %04Xh", r.dx >> 8, r.dx & 0xFF, r.cx);
}

// Serves 06h (up) and 07h (down). Each call counts in scrolls_ for the next snapshot, clearing
// included, whereas scrolls caused by the teletype do not. CH,CL is the top left corner, DH,DL the
// bottom right, both inside the rectangle.
void Video::BiosScroll(VideoCall& v) {
  Call& call = v.call;
  uint8_t ah = v.ah;
  uint8_t al = v.al;
  uint8_t bh = v.bh;
  uint8_t ch = v.ch;
  uint8_t cl = v.cl;
  uint8_t dh = v.dh;
  uint8_t dl = v.dl;
  ++scrolls_;
  Scroll(ch, cl, dh, dl, al, bh, ah == 0x06);
  if (al == 0) {
    call.Say("video clear %u,%u to %u,%u with attribute %02Xh", ch, cl, dh, dl, bh);
  } else {
    call.Say("video scroll %u,%u to %u,%u %s by %u", ch, cl, dh, dl, ah == 0x06 ? "up" : "down",
             al);
  }
}

void Video::BiosReadCell(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  int& row = v.row;
  int& col = v.col;
  uint8_t character = CharAt(row, col);
  uint8_t attribute = AttrAt(row, col);
  r.ax = static_cast<uint16_t>(attribute << 8 | character);
  call.Say("video read cell %d,%d: %02Xh attribute %02Xh", row, col, character, attribute);
}

// Treats the screen as one run of cells, so a long count flows on to the next rows and stops at
// the end. From row 24, column 78 of 80 the start is 1998, and a count of 5 writes two cells. The
// cursor stays where it is.
void Video::BiosWriteCells(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  uint8_t al = v.al;
  uint8_t bl = v.bl;
  int& row = v.row;
  int& col = v.col;
  int columns = Columns();
  int start = row * columns + col;
  for (int i = 0; i < r.cx && start + i < kRows * columns; ++i) {
    Cell((start + i) / columns, (start + i) % columns, al, bl);
  }
  call.Say("video write %02Xh attribute %02Xh %u times at %d,%d", al, bl, r.cx, row, col);
}

void Video::BiosWriteCharacters(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  uint8_t al = v.al;
  int& row = v.row;
  int& col = v.col;
  // As 09h, but every cell keeps its attribute.
  int columns = Columns();
  int start = row * columns + col;
  for (int i = 0; i < r.cx && start + i < kRows * columns; ++i) {
    int at = start + i;
    Cell(at / columns, at % columns, al, AttrAt(at / columns, at % columns));
  }
  call.Say("video write %02Xh %u times at %d,%d", al, r.cx, row, col);
}

// AH 0 is the answer for "not triggered"; AL is left as it came.
void Video::BiosLightPen(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  // No light pen is fitted: it is never triggered.
  r.ax &= 0x00FF;
  call.what = "video light pen: not triggered";
}

// The page is only noted: drawing and View stay with the same cells whatever page is asked for.
void Video::BiosActivePage(VideoCall& v) {
  Call& call = v.call;
  uint8_t al = v.al;
  // One text page is kept; the BIOS data area notes the page asked for.
  bus_.Poke(kBiosData, kBdaActivePage, al & 7);
  call.Say("video active page %u", al & 7);
}

void Video::BiosPalette(VideoCall& v) {
  Call& call = v.call;
  call.what = "video palette: no change in text mode";
}

void Video::BiosWritePixel(VideoCall& v) {
  Call& call = v.call;
  call.what = "video write pixel: none in text mode";
}

// The answer is colour 0 in AL, with AH unchanged.
void Video::BiosReadPixel(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  r.ax &= 0xFF00;
  call.what = "video read pixel: none in text mode";
}

void Video::BiosTeletype(VideoCall& v) {
  Call& call = v.call;
  uint8_t al = v.al;
  int& row = v.row;
  int& col = v.col;
  // No attribute is passed on, so the cell keeps its colours. The new position has to be stored
  // afterwards, since Teletype changes only the working copy.
  Teletype(al, &row, &col, false, 0);
  SetCursor(row, col);
  call.Say("video teletype %02Xh", al);
}

// AH holds the columns and AL the mode, so mode 3 answers 5003h. BH is set to page 0 and BL is
// kept.
void Video::BiosGetMode(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  r.ax = static_cast<uint16_t>(Columns() << 8 | Mode());
  r.bx = static_cast<uint16_t>(r.bx & 0x00FF);
  call.Say("video get mode: %u, %u columns", r.ax & 0xFF, r.ax >> 8);
}

// Bit 0 of AL moves the cursor to the end of the string; bit 1 means that an attribute follows
// each character, otherwise BL colours them all. Control codes act as in the teletype call. The
// string starts at DH,DL, not at the cursor.
void Video::BiosWriteString(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  uint8_t al = v.al;
  uint8_t bl = v.bl;
  uint8_t dh = v.dh;
  uint8_t dl = v.dl;
  int& row = v.row;
  int& col = v.col;
  bool withAttributes = (al & 2) != 0;
  // CX counts characters, so a string with attributes is twice as many bytes.
  std::string bytes = bus_.ReadBytes(r.es, r.bp, withAttributes ? r.cx * 2u : r.cx);
  call.Data(bytes);
  int savedRow = row, savedCol = col;
  row = dh;
  col = dl;
  std::string shown;
  for (uint16_t i = 0; i < r.cx; ++i) {
    uint8_t character = static_cast<uint8_t>(bytes[withAttributes ? i * 2 : i]);
    uint8_t attribute = withAttributes ? static_cast<uint8_t>(bytes[i * 2 + 1]) : bl;
    // Only a start off the screen can trip this: from a position on the screen Teletype wraps and
    // scrolls and so ends on it again.
    if (row >= kRows || col >= Columns()) break;
    Teletype(character, &row, &col, true, attribute);
    shown += static_cast<char>(character);
  }
  if (al & 1) {
    SetCursor(row, col);
  } else {
    SetCursor(savedRow, savedCol);
  }
  if (call.described)
    call.what = "video write string at " + std::to_string(dh) + "," + std::to_string(dl) + ": \"" +
                Shown(shown) + "\"";
}

// Gives the program the shadow buffer's address in ES:DI and from then on takes the screen from
// there. Without DESQview both registers keep their values, which is how a program learns that
// there is none.
void Video::DvShadowBuffer(VideoCall& v) {
  Call& call = v.call;
  Registers& r = v.r;
  if (!core_.settings().dvPresent) {
    call.what = "video shadow buffer: none without DESQview";
    return;
  }
  // Only the first request copies; a later one gets the same address and finds its text untouched.
  // The copy must come before screenSegment_ changes, or the buffer would be copied on to itself.
  if (!shadowActive_) {
    // The virtual screen starts as a copy of what the program's window showed.
    std::memcpy(shadow_.data(), ScreenBytes(screenSegment_), kScreenBytes);
    shadowActive_ = true;
    screenSegment_ = Machine::kShadowSegment;
  }
  r.es = Machine::kShadowSegment;
  r.di = 0;
  if (call.described) call.what = "video shadow buffer: " + Hex4(Machine::kShadowSegment) + ":0000";
}

// Nothing has to be copied here, as View reads the shadow buffer itself once it is in use.
void Video::DvUpdateShadow(VideoCall& v) {
  Call& call = v.call;
  call.what = "video update shadow buffer";
}

ScreenView Video::View() {
  ScreenView view;
  view.mode = Mode();
  view.columns = Columns();
  view.segment = screenSegment_;
  CursorOf(&view.cursorRow, &view.cursorColumn);
  view.cursorShape = bus_.PeekWord(kBiosData, kBdaCursorShape);
  // The screen is the video part's own memory: read it directly, not byte by byte on the bus.
  const uint8_t* cells = ScreenBytes(screenSegment_);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < view.columns; ++col) {
      // The memory packs rows by the current width while ScreenView keeps 80 cells to a row, so a
      // 40-column screen has to be spread out: row 1 starts at cell 40 in memory and at cell 80 in
      // the view.
      const uint8_t* cell = cells + (row * view.columns + col) * 2;
      view.At(row, col) = ScreenCell{cell[0], cell[1]};
    }
  }
  return view;
}

// Tells the console about the screen when it differs from the one told last; the first time there
// is none to compare with, so it is told in any case. A console that shows no screen is spared the
// copying.
void Video::NotifyIfChanged() {
  if (!core_.console().ShowsScreen()) return;
  ScreenView now = View();
  if (lastTold_ && now == *lastTold_) return;
  lastTold_ = now;
  core_.console().ScreenChanged(now);
}

// Adds the program's own writes to the text area or the shadow buffer to the count for the next
// snapshot. The first byte's address decides for the whole write.
void Video::ProgramWrote(uint32_t linear, int size) {
  uint32_t shadow = Linear(Machine::kShadowSegment, 0);
  if ((linear >= kTextLinear && linear < kTextLinear + kTextBytes) ||
      (linear >= shadow && linear < shadow + kShadowBytes)) {
    videoBytes_ += size;
  }
}

// Appends one JSON line with the screen and the reason for the snapshot. The two counters start
// again from zero here, so each line tells what happened since the one before. Without an open
// screen file it returns at once and the counters run on.
void Video::Snapshot(const std::string& when) {
  if (snapshotFd_ < 0) return;
  ScreenView view = View();
  Core::Document snapshot = {{"when", when},
                             {"mode", view.mode},
                             {"segment", Hex4(view.segment)},
                             {"cursor", {view.cursorRow, view.cursorColumn}},
                             {"cursorShape", Hex4(view.cursorShape)},
                             {"videoBytes", videoBytes_},
                             {"scrolls", scrolls_}};
  videoBytes_ = 0;
  scrolls_ = 0;
  // Filled apart and added last: a reference into the document would not survive adding a key.
  Core::Document text = Core::Document::array();
  Core::Document attributes = Core::Document::array();
  for (int row = 0; row < kRows; ++row) {
    std::string characters, colours;
    for (int col = 0; col < view.columns; ++col) {
      characters += static_cast<char>(view.At(row, col).character);
      // Two hex digits a cell, so an 80-column row gives 160 digits, and the attribute of column n
      // starts at digit 2n.
      colours += Hex2(view.At(row, col).attribute);
    }
    text.push_back(Cp437ToUtf8(characters));
    attributes.push_back(colours);
  }
  snapshot["text"] = std::move(text);
  snapshot["attributes"] = std::move(attributes);
  // Indent -1 keeps the document on one line. Bytes that are not valid UTF-8, as `when` might
  // hold, are replaced, where the default would throw.
  std::string line = snapshot.dump(-1, ' ', false, Core::Document::error_handler_t::replace) + "\n";
  std::string why;
  if (!WriteLine(snapshotFd_, line, &why)) {
    // Closed before the failure is reported, so that later snapshots return at their first test
    // and do not fail again.
    CloseSnapshots();
    core_.OutputFailed("the screen file", core_.settings().screenPath, why);
  }
}

// May be called more than once: the descriptor is marked closed before close runs, so a second
// call does nothing. The result of close is checked because some systems report a failed write
// only then.
void Video::CloseSnapshots() {
  if (snapshotFd_ < 0) return;
  int fd = snapshotFd_;
  snapshotFd_ = -1;
  if (close(fd) != 0) {
    core_.OutputFailed("the screen file", core_.settings().screenPath, std::strerror(errno));
  }
}

}  // namespace sim
