// Screen output: text with embedded colour codes written straight into the screen image under a
// current region, one colour table for colour and monochrome screens, the cursor shape, a
// message on the bottom line and the sound cues.
//
// Rows and columns given to WriteAt, WriteCentered, RepeatChar, PaintAttr and GotoRowCol are
// 0-based and relative to ScreenRegion; the console window always mirrors the region. Colours are
// attribute words: the high byte is used on a colour text screen (VideoClass 0), the low byte on
// monochrome and black-and-white screens.
#pragma once

#include "pc/base.h"
#include "pc/console.h"
#include "pc/text.h"

namespace korvel {

// 0 colour text (modes 1 and 3), 2 black-and-white text (modes 0 and 2), 1 monochrome (others).
extern uint8_t VideoClass;
// The screen image the toolkit draws in: the console's, which ScreenInit points at DESQview's
// shadow buffer when DESQview is present.
using pc::VideoBuffer;

struct Region {
  int16_t top, left, height, width;  // absolute, 0-based
};
extern Region ScreenRegion;

// The word last given to SetAttr, and the byte WriteAt writes and ClearRegion fills with.
extern uint16_t CurrentAttrWord;
extern uint8_t CurrentAttr;

constexpr uint8_t kColorSets = 2;
constexpr uint8_t kColorEntries = 6;
// Set 0 is selected by codes 20, 24, 25, 8, 12, 9 (entries 1 to 6), set 1 by codes 1 to 6.
extern uint16_t ColorTable[kColorSets][kColorEntries];
// Control codes of set 0 by role.
constexpr char kCodeFieldShown = 24;   // a form field not being edited
constexpr char kCodeFieldEdited = 25;  // the field being edited
constexpr char kCodeAttention = 8;     // an attention message
constexpr char kCodeMessage = 12;      // a plain message
constexpr char kCodeInsert = 9;        // the INSERT indicator
constexpr char kCodeBlink = 11;        // flips the blink bit of CurrentAttr
constexpr char kCodeIntensity = 14;    // flips the intensity bit of CurrentAttr
constexpr char kCodeEscape = 27;       // the next character is written whatever its code

// The shape last set: kCursorHidden, kCursorUnderline or kCursorBlock.
extern uint8_t CursorShape;
constexpr uint8_t kCursorHidden = 0;
constexpr uint8_t kCursorUnderline = 1;
constexpr uint8_t kCursorBlock = 2;  // the lower block, while the field editor inserts
// A copy of the bottom screen line, taken while a message covers it.
extern uint8_t MessageLineSave[160];
// On after ScreenInit; the start-up switches it off so the screen stays at the end.
extern bool ClearScreenAtExit;
// kMouseOrdinary or kMousePickList; read by the mouse key source.
extern uint8_t MouseMode;
constexpr uint8_t kMouseOrdinary = 0;  // ordinary input: the right button gives Esc
constexpr uint8_t kMousePickList = 1;  // inside a pick list: moves and both buttons give keys

// Once at start-up, after the command line: video class and buffer (80 columns forced, the
// DESQview shadow buffer taken when DesqviewPresent), the cursor hidden where it stands, the
// colour tables, the default key source and the exit handler ScreenExit.
void ScreenInit();
// The exit handler: cursor shape 1, console attribute 07h, the screen cleared if
// ClearScreenAtExit; then the handler before it.
void ScreenExit();

// Stores the region and makes the console window mirror it (cursor at its top-left).
void SetRegion(int16_t top, int16_t left, int16_t height, int16_t width);
// Cursor to the region's (row, col); ignored outside the region.
void GotoRowCol(int16_t row, int16_t col);
// CurrentAttrWord := word; CurrentAttr and ConsoleAttr := its half for VideoClass.
void SetAttr(uint16_t word);
// Entry i of set `set` takes words[i] unless that is 0.
void SetColorSet(uint8_t set, const uint16_t (&words)[kColorEntries]);

// Writes at most 90 characters of text from (row, col), acting on colour codes, ESC quoting and
// clipping at the region's right edge (a negative col writes nothing); the cursor ends after
// the last character written. The colour the codes leave stays in force.
void WriteAt(int16_t row, int16_t col, pc::TextView text);
// WriteAt centred in the region's width, counting only characters that show.
void WriteCentered(int16_t row, pc::TextView text);
// WriteAt of `count` (at most 80) copies of `c`; nothing when count <= 0.
void RepeatChar(int16_t row, int16_t col, int16_t count, char c);
// Recolours the rectangle's cells that lie on the screen (inside the region or not).
void PaintAttr(int16_t row, int16_t col, int16_t height, int16_t width, uint16_t word);
// Absolute coordinates: blanks the rectangle in CurrentAttr through the BIOS.
void ClearRegion(int16_t row, int16_t col, int16_t height, int16_t width);
// kCursorHidden, kCursorUnderline or kCursorBlock; nothing when already that shape.
void SetCursorShape(uint8_t shape);
// Remembers cursor, CurrentAttrWord and region (one level) and makes the region the screen.
void SaveCursorContext();
void RestoreCursorContext();
// Takes any earlier message off the bottom line; shows `text` centred there, in the attention
// colour with kCueAttention when mode != 0, else in the message colour. An empty text only
// restores.
void ShowMessage(pc::TextView text, int16_t mode);
constexpr int16_t kMessagePlain = 0;
constexpr int16_t kMessageAttention = -1;  // or any other mode but 0
// Plays one of the cues below; any other number plays nothing.
void SoundCue(uint8_t number);
constexpr uint8_t kCueFieldFull = 1;    // a field typed full
constexpr uint8_t kCueAttention = 3;    // a message in the attention colour
constexpr uint8_t kCueRejectedKey = 7;  // a key refused

}  // namespace korvel
