// The text console: an 80 x 25 screen with a current window, a cursor and an attribute.
//
// Positions are 1-based and relative to the current window (at start-up the whole screen).
// Text goes straight into video memory while `ConsoleDirectWrite` is on, and through the video
// BIOS otherwise (under a multitasker that keeps a virtual screen for the program). Whatever
// `ConsoleWrite` shows is also copied to DOS standard output when that is redirected to a file,
// so batch files can capture the program's messages.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace pc {

// Attribute used by ConsoleClear, ConsoleInsertLine, ConsoleDeleteLine and ConsoleWrite.
extern uint8_t ConsoleAttr;
// On at start-up; when off, ConsoleWrite goes through the video BIOS instead of video memory.
extern bool ConsoleDirectWrite;

// Reads the video mode, the cursor and the attribute under it; the window is the whole screen.
void ConsoleInit();
// Ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25; else the new window, cursor at
// its top-left.
void ConsoleWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// Ignored outside the window.
void ConsoleGotoXY(uint8_t x, uint8_t y);
uint8_t ConsoleWhereX();
uint8_t ConsoleWhereY();
// Blanks the window in ConsoleAttr and puts the cursor at its top-left.
void ConsoleClear();
// Inserts or deletes a line at the cursor row within the window; the new blank line takes
// ConsoleAttr.
void ConsoleInsertLine();
void ConsoleDeleteLine();
// Modes 0-3 and 7 unchanged, 3 for any other; whole-screen window, start-up attribute,
// direct writing on.
void ConsoleTextMode(uint8_t mode);
// Text at the cursor in ConsoleAttr, wrapping at the window's right edge and scrolling the
// window at its bottom. CR and LF move the cursor, BEL and BS act as on a terminal.
void ConsoleWrite(TextView text);
// ConsoleWrite of the text followed by CR LF.
void ConsoleWriteLine(TextView text);
// True when a key is waiting.
bool ConsoleKeyPressed();
// Waits for a key: its character, or 0 for an extended key, whose scan code the next call
// returns.
uint8_t ConsoleReadKey();

// The PC speaker and a millisecond delay.
void SpeakerOn(uint16_t hertz);
void SpeakerOff();
void DelayMs(uint16_t milliseconds);

}  // namespace pc
