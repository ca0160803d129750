// Every request the program makes of DESQview, and nothing else talks to it.
//
// Direct services are int 15h with AX = 10xxh/11xxh and registers; message services are int 15h
// with AH = 12h, BH = message, BL = AL = object selector, taking arguments pushed before the call
// and leaving results on the stack. The layer keeps no state; DESQview's answers are not tested
// except where an operation says what it returns.
#pragma once

#include "pc/base.h"
#include "pc/door.h"
#include "pc/text.h"

namespace korvel {

// The 416-byte DESQview program information record, the first 416 bytes of a .DVP file. Only
// the drive, directory and parameter fields are ever changed; every other byte reaches DESQview
// (and a rewritten file) exactly as read.
struct DvpRecord {
  static constexpr uint16_t kSize = 416;
  static constexpr uint16_t kDriveAt = 100;
  static constexpr uint16_t kDirectoryAt = 101;
  static constexpr uint16_t kParametersAt = 165;
  // Both text fields are 64 bytes: at most 63 characters and the zero byte.
  static constexpr uint8_t kFieldSize = 64;

  char Drive() const { return static_cast<char>(bytes[kDriveAt]); }
  void SetDrive(char drive) { bytes[kDriveAt] = static_cast<uint8_t>(drive); }
  // The field's text: its bytes up to the first zero byte, or all 64 when it holds none (a
  // record written by another tool may fill a field).
  pc::TextView Directory() const;
  pc::TextView Parameters() const;
  // Stores the text cut to 63 characters and one zero byte; the bytes after it stay.
  void SetDirectory(pc::TextView text);
  void SetParameters(pc::TextView text);

  uint8_t bytes[kSize];
};
static_assert(sizeof(DvpRecord) == 416, "the record is DESQview's 416 bytes");
static_assert(DvpRecord::kDirectoryAt + DvpRecord::kFieldSize == DvpRecord::kParametersAt,
              "the directory field ends where the parameters begin");

// A DESQview object: high word segment, low word offset; 0 = none. As a stream target a value
// with high word 0 is an object selector instead of a handle.
using DvHandle = uint32_t;

// The stream target that selects the window of the program's own task.
constexpr DvHandle DvOwnWindowSelector = 1;

// Set at start-up by DvDetect when DESQview answered the installation check.
extern bool DesqviewPresent;

// Stream types of DvSendStream.
constexpr uint8_t kStreamWindow = 0x00;
constexpr uint8_t kStreamManager = 0x10;

// Installation check: DesqviewPresent := AL is not FFh; when present ConsoleDirectWrite goes off.
void DvDetect();
// Installation check with BX = 0: the version (0002h reads as 0200h), 0 when absent. When
// present ConsoleDirectWrite goes off.
uint16_t DvCheckInstalled();
// Declares the API level the program needs; the answer is not looked at.
void DvApiLevel(uint16_t level);
// Ends the program with "DESQview is required!" and exit code 1 when DESQview is absent;
// otherwise declares API level 2.00.
void DvRequireDesqview();
// The program's shadow buffer for the screen at `screen` (ES:DI after int 10h AH=FEh).
pc::FarAddress DvShadowBuffer(pc::FarAddress screen);

// Gives up the rest of the time slice; nothing when DESQview is absent.
void DvPause();
// True when `handle` is a live DESQview object.
bool DvIsObject(DvHandle handle);
// Queues a tone; DESQview's units.
void DvSound(uint16_t frequency, uint16_t duration);
// No other task runs between these two.
void DvBeginCritical();
void DvEndCritical();
// An error window over `window` holding `text` (cut to 255); answers how it was dismissed.
uint16_t DvErrorWindow(DvHandle window, pc::TextView text, uint8_t a, uint8_t b, bool flag,
                       uint16_t level);
// Starts a program from its 416-byte record; its handle, or 0 when DESQview did not start it.
[[nodiscard]] DvHandle DvStartApp(const DvpRecord& record);
// The mailbox named `name` (cut to 255), or 0 when there is none.
[[nodiscard]] DvHandle DvFindMailbox(pc::TextView name);
// On: the view follows the cursor; off: it stays.
void DvJustify(bool on);

[[nodiscard]] DvHandle DvOwnWindow();
[[nodiscard]] DvHandle DvOwnMailbox();
[[nodiscard]] DvHandle DvNewTimer();
void DvFreeObject(DvHandle handle);
// Waits until the timer has run out; DESQview's 32-bit answer.
uint32_t DvAwaitTimer(DvHandle timer);
// The timer runs out `hundredths` hundredths of a second from now.
void DvStartTimer(DvHandle timer, int32_t hundredths);
// Gives the mailbox a name (cut to 255).
void DvNameMailbox(DvHandle mailbox, pc::TextView name);
// Sends one stream of `type` holding `commands` (cut to 255 bytes) to `target`.
void DvSendStream(uint8_t type, DvHandle target, pc::TextView commands);

// Blocks for `hundredths` hundredths of a second on a DESQview timer of its own.
void DvWait(int32_t hundredths);
// True when a key is waiting; otherwise gives up the time slice and answers false. Reads no key.
bool PollKeyOrPause();

// Manager streams.
void DvTopInSystem(DvHandle target);
void DvGoForeground(DvHandle target);
void DvTopInApp(DvHandle target);
void DvShow(DvHandle target);
void DvHide(DvHandle target);
void DvSuspend(DvHandle target);
void DvGoBackground(DvHandle target);
void DvForegroundOnly(DvHandle target, bool on);

// Window streams; arguments are sent as their low 8 bits.
void DvFrame(DvHandle target, bool on);
void DvSetPosition(DvHandle target, uint16_t row, uint16_t col);
// Also sets the view's origin on the logical screen back to 0, 0.
void DvSetSize(DvHandle target, uint16_t rows, uint16_t cols);
void DvSetOrigin(DvHandle target, uint16_t row, uint16_t col);
void DvRedraw(DvHandle target);

}  // namespace korvel
