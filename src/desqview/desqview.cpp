/*
 * Turns each request into registers, stack words or a byte stream and issues the software
 * interrupt that carries it. Plain services go through Direct, or fill pc::Registers themselves
 * when they need a pointer or DX. Object services go through Message, which adds the words pushed
 * and popped around the call. Window and manager commands are built behind a four-byte gap that
 * SendBuilt fills with the header before handing the block's address to Message. DvDetect sets
 * DesqviewPresent, which only DvPause consults here; the other requests go out without looking at
 * it.
 */
#include "desqview/desqview.h"

#include "pc/console.h"
#include "pc/exitchain.h"

namespace korvel {

// Stays false until DvDetect runs. DvCheckInstalled makes its own test and leaves this flag alone.
bool DesqviewPresent = false;

namespace {

constexpr uint8_t kDvInterrupt = 0x15;

// Stream command bytes. Manager streams:
constexpr uint8_t kMgrForegroundOnly = 0x86;
constexpr uint8_t kMgrAlsoBackground = 0x87;
constexpr uint8_t kMgrTopInSystem = 0xC0;
constexpr uint8_t kMgrGoForeground = 0xC1;
// The same byte as kWinPosition; the type in the stream header decides which of the two commands
// it is.
constexpr uint8_t kMgrTopInApp = 0xC2;
constexpr uint8_t kMgrShow = 0xC6;
constexpr uint8_t kMgrHide = 0xC7;
constexpr uint8_t kMgrSuspend = 0xC8;
constexpr uint8_t kMgrGoBackground = 0xC9;
// Window streams:
constexpr uint8_t kWinPosition = 0xC2;
constexpr uint8_t kWinSize = 0xC3;
constexpr uint8_t kWinOrigin = 0xC4;
constexpr uint8_t kWinFrameOn = 0xD6;
constexpr uint8_t kWinFrameOff = 0xD7;
constexpr uint8_t kWinRedraw = 0xE4;

// Message numbers and object selectors of the message services.
constexpr uint8_t kMsgHandle = 0x00;
constexpr uint8_t kMsgNew = 0x01;
constexpr uint8_t kMsgFree = 0x02;
constexpr uint8_t kMsgRead = 0x04;
constexpr uint8_t kMsgWrite = 0x05;
constexpr uint8_t kMsgAddTo = 0x0A;
constexpr uint8_t kMsgSetName = 0x11;
// With this selector the object's handle travels as the last two pushed words, high word first.
constexpr uint8_t kSelHandleOnStack = 0x00;
constexpr uint8_t kSelOwnWindow = 0x01;
constexpr uint8_t kSelOwnMailbox = 0x03;
constexpr uint8_t kSelTimerClass = 0x0B;

pc::Registers Direct(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  pc::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  pc::Interrupt(kDvInterrupt, regs);
  return regs;
}

// Inlined, so that the door sees constant word counts.
inline __attribute__((always_inline)) void Message(uint8_t message, uint8_t selector,
                                                   const uint16_t* push, uint8_t pushCount,
                                                   uint16_t* popped = nullptr,
                                                   uint8_t popCount = 0) {
  pc::Registers regs;
  // The selector stands in both AL and BL: a new timer (message 01h, selector 0Bh) gives AX =
  // 120Bh and BX = 010Bh.
  regs.ax = static_cast<uint16_t>(0x1200 | selector);
  regs.bx = static_cast<uint16_t>(message << 8 | selector);
  pc::InterruptWithStack(kDvInterrupt, regs, push, pushCount, popped, popCount);
}

uint16_t High(uint32_t value) {
  return static_cast<uint16_t>(value >> 16);
}
uint16_t Low(uint32_t value) {
  return static_cast<uint16_t>(value);
}

// A message that leaves a handle on the stack; its low word comes off first.
DvHandle GetHandle(uint8_t message, uint8_t selector) {
  uint16_t popped[2];
  Message(message, selector, nullptr, 0, popped, 2);
  return static_cast<uint32_t>(popped[1]) << 16 | popped[0];
}

// A text field's bytes up to its first zero byte, within the field.
pc::TextView FieldText(const uint8_t* field) {
  // The view points into the record itself, so it must not outlive the record and follows later
  // changes to the field.
  const char* text = reinterpret_cast<const char*>(field);
  return pc::TextView(text, pc::CStringLength(text, DvpRecord::kFieldSize));
}

// The text and its zero byte, cut to the 63 characters a field holds with it.
void StoreField(uint8_t* field, pc::TextView text) {
  // 63 characters and the zero byte fill the field exactly, so a long directory stops short of the
  // parameters at 101 + 64 = 165.
  pc::CopyAsciiz(text.Left(DvpRecord::kFieldSize - 1), field);
}

// Sends the stream in `stream`: four bytes for the header, which this fills in, then `n`
// command bytes (DvSendStream's algorithm without the copy).
void SendBuilt(uint8_t type, DvHandle target, char* stream, uint8_t n) {
  stream[0] = 0x1B;
  stream[1] = static_cast<char>(type);
  // The command length is a 16-bit value, low byte first; n fits in one byte, so the high byte is
  // 0. The header itself is not counted here, but it is in `length` below.
  stream[2] = static_cast<char>(n);
  stream[3] = 0;
  uint16_t length = static_cast<uint16_t>(n + 4);
  pc::FarAddress at = pc::AddressOf(stream, length);
  // DvOwnWindowSelector (1) has high word 0 and becomes the selector itself. A real handle has a
  // segment there and goes on the stack. A target of 0 also yields kSelHandleOnStack, so two zero
  // words are then pushed as its handle.
  uint8_t selector = High(target) == 0 ? static_cast<uint8_t>(target) : kSelHandleOnStack;
  // 32-bit values go high word first. The handle stands last so that a count of 4 leaves it off
  // when a selector names the target.
  uint16_t push[6] = {at.segment, at.offset, 0, length, High(target), Low(target)};
  Message(kMsgWrite, selector, push, selector == kSelHandleOnStack ? 6 : 4);
}

void SendOne(uint8_t type, DvHandle target, uint8_t command) {
  char stream[5] = {0, 0, 0, 0, static_cast<char>(command)};
  SendBuilt(type, target, stream, 1);
}

void SendThree(DvHandle target, uint8_t command, uint16_t a, uint16_t b) {
  // The casts keep the low byte of each argument: 300 would go out as 44.
  char stream[7] = {
      0, 0, 0, 0, static_cast<char>(command), static_cast<char>(a), static_cast<char>(b)};
  SendBuilt(kStreamWindow, target, stream, 3);
}

}  // namespace

pc::TextView DvpRecord::Directory() const {
  return FieldText(bytes + kDirectoryAt);
}

pc::TextView DvpRecord::Parameters() const {
  return FieldText(bytes + kParametersAt);
}

void DvpRecord::SetDirectory(pc::TextView text) {
  StoreField(bytes + kDirectoryAt, text);
}
void DvpRecord::SetParameters(pc::TextView text) {
  StoreField(bytes + kParametersAt, text);
}

void DvDetect() {
  pc::Registers regs;
  // Function 2Bh is the DOS set-date call. CX and DX spell DESQ, which is no valid date, so plain
  // DOS refuses it with AL = FFh and the clock stays as it was.
  regs.ax = 0x2B01;
  regs.cx = 0x4445;  // 'DE'
  regs.dx = 0x5351;  // 'SQ'
  pc::Interrupt(0x21, regs);
  DesqviewPresent = regs.al() != 0xFF;
  if (DesqviewPresent) pc::ConsoleDirectWrite = false;
}

uint16_t DvCheckInstalled() {
  pc::Registers regs;
  regs.ax = 0x2B01;
  // Absence is read from BX here, not from AL: with nobody to fill in a version, the zero set here
  // comes back.
  regs.bx = 0;
  regs.cx = 0x4445;
  regs.dx = 0x5351;
  pc::Interrupt(0x21, regs);
  // Early copies of 2.00 answer with the bytes the other way round.
  uint16_t version = regs.bx == 0x0002 ? 0x0200 : regs.bx;
  if (version != 0) pc::ConsoleDirectWrite = false;
  return version;
}

void DvApiLevel(uint16_t level) {
  Direct(0x110B, level);
}

void DvRequireDesqview() {
  // Asks afresh instead of reading DesqviewPresent, so it does not depend on DvDetect having run.
  if (DvCheckInstalled() == 0) {
    pc::ConsoleWriteLine("DESQview is required!");
    pc::Halt(1);
  }
  DvApiLevel(0x0200);
}

pc::FarAddress DvShadowBuffer(pc::FarAddress screen) {
  pc::Registers regs;
  regs.ax = 0xFE00;
  // ES:DI carries the address both ways; if nothing answers the call, the caller gets its own
  // screen address back.
  regs.es = screen.segment;
  regs.di = screen.offset;
  pc::Interrupt(0x10, regs);
  return {regs.es, regs.di};
}

void DvPause() {
  if (DesqviewPresent) Direct(0x1000);
}

bool DvIsObject(DvHandle handle) {
  pc::Registers regs;
  regs.ax = 0x1016;
  regs.es = High(handle);
  regs.di = Low(handle);
  pc::Interrupt(kDvInterrupt, regs);
  return regs.bx != 0;
}

void DvSound(uint16_t frequency, uint16_t duration) {
  Direct(0x1019, frequency, duration);
}

// Needs a DvEndCritical on every way out; NameCommand ends the region on its error branch before
// it reports.
void DvBeginCritical() {
  Direct(0x101B);
}
void DvEndCritical() {
  Direct(0x101C);
}

uint16_t DvErrorWindow(DvHandle window, pc::TextView text, uint8_t a, uint8_t b, bool flag,
                       uint16_t level) {
  // The characters are handed over where they are; a view holds at most 255.
  pc::FarAddress at = pc::AddressOf(text.data(), text.Length());
  // The level sits above bit 4 and the flag in bit 7: level 2 with the flag gives 64 + 128 = 192.
  // Levels must stay within 0-3, since 4 * 32 already reaches the flag's bit.
  uint8_t options = static_cast<uint8_t>(level * 32 + (flag ? 128 : 0));
  pc::Registers regs;
  regs.ax = 0x101F;
  regs.bx = static_cast<uint16_t>(options << 8 | text.Length());
  regs.cx = static_cast<uint16_t>(b << 8 | a);
  // Only the segment half of the window's handle is passed.
  regs.dx = High(window);
  regs.es = at.segment;
  regs.di = at.offset;
  pc::Interrupt(kDvInterrupt, regs);
  return regs.bx;
}

DvHandle DvStartApp(const DvpRecord& record) {
  constexpr uint16_t kRecordBytes = 0x01A0;  // 416
  pc::FarAddress at = pc::AddressOf(&record, kRecordBytes);
  pc::Registers regs;
  regs.ax = 0x102C;
  regs.bx = kRecordBytes;
  regs.es = at.segment;
  regs.di = at.offset;
  pc::Interrupt(kDvInterrupt, regs);
  // BX brings back just a segment, which becomes a handle with offset 0; a zero BX thus turns into
  // the 0 that means failure.
  return static_cast<uint32_t>(regs.bx) << 16;
}

DvHandle DvFindMailbox(pc::TextView name) {
  pc::FarAddress at = pc::AddressOf(name.data(), name.Length());
  pc::Registers regs;
  regs.ax = 0x110E;
  regs.cx = name.Length();
  regs.es = at.segment;
  regs.di = at.offset;
  pc::Interrupt(kDvInterrupt, regs);
  // DS:SI is taken as the handle only when BX reports a match.
  if (regs.bx == 0) return 0;
  return static_cast<uint32_t>(regs.ds) << 16 | regs.si;
}

void DvJustify(bool on) {
  Direct(0x1111, on ? 1 : 0);
}

DvHandle DvOwnWindow() {
  return GetHandle(kMsgHandle, kSelOwnWindow);
}
DvHandle DvOwnMailbox() {
  return GetHandle(kMsgHandle, kSelOwnMailbox);
}
// Creates a new object at each call, which the caller has to pass to DvFreeObject; the two
// functions above only ask for handles of objects the task already has.
DvHandle DvNewTimer() {
  return GetHandle(kMsgNew, kSelTimerClass);
}

void DvFreeObject(DvHandle handle) {
  uint16_t push[2] = {High(handle), Low(handle)};
  Message(kMsgFree, kSelHandleOnStack, push, 2);
}

uint32_t DvAwaitTimer(DvHandle timer) {
  uint16_t push[2] = {High(timer), Low(timer)};
  uint16_t popped[2];
  // The two answer words are taken off the stack even for a caller that ignores them, as DvWait
  // does.
  Message(kMsgRead, kSelHandleOnStack, push, 2, popped, 2);
  return static_cast<uint32_t>(popped[1]) << 16 | popped[0];
}

void DvStartTimer(DvHandle timer, int32_t hundredths) {
  // The bits are sent unchanged, so a negative count would read as a huge unsigned one; WaitTenths
  // turns negatives into 0 beforehand.
  uint32_t duration = static_cast<uint32_t>(hundredths);
  uint16_t push[4] = {High(duration), Low(duration), High(timer), Low(timer)};
  Message(kMsgAddTo, kSelHandleOnStack, push, 4);
}

void DvNameMailbox(DvHandle mailbox, pc::TextView name) {
  pc::FarAddress at = pc::AddressOf(name.data(), name.Length());
  // The handle is pushed in every case, so `mailbox` must be a real handle such as DvOwnMailbox
  // returns, not a small selector value.
  uint16_t push[6] = {at.segment, at.offset, 0, name.Length(), High(mailbox), Low(mailbox)};
  Message(kMsgSetName, kSelHandleOnStack, push, 6);
}

void DvSendStream(uint8_t type, DvHandle target, pc::TextView commands) {
  // The header must lie directly before the commands in one block, hence the copy; 255 is the
  // longest a view can be.
  char stream[4 + 255];
  __builtin_memcpy(stream + 4, commands.data(), commands.Length());
  SendBuilt(type, target, stream, commands.Length());
}

void DvWait(int32_t hundredths) {
  // The timer belongs to this call alone and is freed once it has run out, so repeated waits do
  // not pile up objects. A count of 0 takes the same four steps.
  DvHandle timer = DvNewTimer();
  DvStartTimer(timer, hundredths);
  DvAwaitTimer(timer);
  DvFreeObject(timer);
}

bool PollKeyOrPause() {
  // The key test comes first, so a waiting key costs no time slice. Without DESQview the pause
  // does nothing and a caller's loop simply polls.
  if (pc::ConsoleKeyPressed()) return true;
  DvPause();
  return false;
}

void DvTopInSystem(DvHandle target) {
  SendOne(kStreamManager, target, kMgrTopInSystem);
}
void DvGoForeground(DvHandle target) {
  SendOne(kStreamManager, target, kMgrGoForeground);
}
void DvTopInApp(DvHandle target) {
  SendOne(kStreamManager, target, kMgrTopInApp);
}
void DvShow(DvHandle target) {
  SendOne(kStreamManager, target, kMgrShow);
}
void DvHide(DvHandle target) {
  SendOne(kStreamManager, target, kMgrHide);
}
void DvSuspend(DvHandle target) {
  SendOne(kStreamManager, target, kMgrSuspend);
}
void DvGoBackground(DvHandle target) {
  SendOne(kStreamManager, target, kMgrGoBackground);
}

void DvForegroundOnly(DvHandle target, bool on) {
  SendOne(kStreamManager, target, on ? kMgrForegroundOnly : kMgrAlsoBackground);
}

void DvFrame(DvHandle target, bool on) {
  SendOne(kStreamWindow, target, on ? kWinFrameOn : kWinFrameOff);
}

void DvSetPosition(DvHandle target, uint16_t row, uint16_t col) {
  SendThree(target, kWinPosition, row, col);
}

void DvSetSize(DvHandle target, uint16_t rows, uint16_t cols) {
  // Two commands in one stream: 20 rows by 60 columns gives C3h 14h 3Ch for the size, then C4h 00h
  // 00h for the origin, six bytes after the header.
  char stream[10] = {0,
                     0,
                     0,
                     0,
                     static_cast<char>(kWinSize),
                     static_cast<char>(rows),
                     static_cast<char>(cols),
                     static_cast<char>(kWinOrigin),
                     0,
                     0};
  SendBuilt(kStreamWindow, target, stream, 6);
}

void DvSetOrigin(DvHandle target, uint16_t row, uint16_t col) {
  SendThree(target, kWinOrigin, row, col);
}

void DvRedraw(DvHandle target) {
  // The frame, size and position streams carry no redraw of their own; FrameCommand and
  // ResizeCommand send this one last.
  SendOne(kStreamWindow, target, kWinRedraw);
}

}  // namespace korvel
