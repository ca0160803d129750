// The text console: an 80 x 25 screen with a current window, a cursor and an attribute.
//
// Positions are 1-based and relative to the current window (at start-up the whole screen).
// Text goes straight into `VideoBuffer` while `ConsoleDirectWrite` is on, and through the video
// BIOS otherwise (under a multitasker that keeps a virtual screen for the program). Only the
// video services every PC BIOS has (int 10h AH 00h-0Fh) are used. Whatever
// `ConsoleWrite` shows is also copied to DOS standard output when that is redirected to a file,
// so batch files can capture the program's messages.
#pragma once

#include "pc/base.h"
#include "pc/door.h"
#include "pc/text.h"

namespace pc {

// Attribute used by ConsoleClear, ConsoleInsertLine, ConsoleDeleteLine and ConsoleWrite.
extern uint8_t ConsoleAttr;
// On at start-up; when off, ConsoleWrite goes through the video BIOS instead of video memory.
extern bool ConsoleDirectWrite;
// The screen image: 25 rows of ConsoleColumns 2-byte cells (character, attribute), B800h:0000
// (B000h:0000 in mode 7) from ConsoleInit and ConsoleTextMode on. The screen toolkit points it
// at a multitasker's buffer for the program; direct writes of the console go there too.
extern FarAddress VideoBuffer;
// Columns of the text mode, as the BIOS reports them (80, or 40 in modes 0 and 1).
extern uint8_t ConsoleColumns;

// Reads the video mode and columns, the cursor and the attribute under it; the window is the
// whole screen.
void ConsoleInit();
// Ignored unless 1 <= x1 <= x2 <= ConsoleColumns and 1 <= y1 <= y2 <= 25; else the new window,
// cursor at its top-left.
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
// direct writing on, VideoBuffer and ConsoleColumns for the new mode.
void ConsoleTextMode(uint8_t mode);
// Text at the cursor in ConsoleAttr, wrapping at the window's right edge and scrolling the
// window at its bottom. CR and LF move the cursor, BEL and BS act as on a terminal. Through the
// BIOS a row's run costs one attribute fill, one teletype call per character but the blanks of
// a gap of two or more, which are one cursor move; a run of three or more equal characters is
// one fill.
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
