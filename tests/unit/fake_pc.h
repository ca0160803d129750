// A small PC behind the door for the unit tests: it records every interrupt and answers the
// few services the runtime uses (video BIOS on an 80 x 25 cell array, keyboard queue, DOS
// files in memory, the command tail), and hands DESQview's int 15h to a hook the test sets.
//
// Data handed over with pc::AddressOf gets a segment of its own (offset 0 = the pointer), so a
// test can read what the program passed by address. The end of the program (int 21h AH=4Ch)
// writes what went to standard output onto standard error and ends the process with the code,
// which gtest's EXPECT_EXIT checks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/door.h"
#include "pc/text.h"

namespace fake {

struct Request {
  uint8_t number;
  pc::Registers in;
  std::vector<uint16_t> pushed;  // in push order: the first is the deepest
  // What a DESQview request handed over by address, read at the time of the call: the text of
  // an error window or mailbox look-up, the program record, a stream buffer or a mailbox name.
  std::string data;
};

struct Pc {
  std::vector<Request> requests;
  // Answers int 15h. `stack` holds the pushed words (last = top); the hook may pop them and
  // push results, which the door pops for the program.
  std::function<void(pc::Registers& regs, std::vector<uint16_t>& stack)> desqview;
  // The installation check's answer: AL and BX after int 21h AX=2B01h.
  uint8_t installAl = 0x00;
  uint16_t installBx = 0x022A;

  uint8_t videoMode = 3;
  uint8_t cells[25][80][2];  // character, attribute
  uint8_t cursorRow = 0, cursorCol = 0;
  std::deque<uint16_t> keys;  // scan code << 8 | character

  std::string tail;                          // the DOS command tail
  bool stdoutIsFile = true;                  // IOCTL answer for handle 1
  std::string stdoutText;                    // what int 21h AH=40h wrote to handle 1
  std::map<std::string, std::string> files;  // DOS files by name
  std::vector<uint8_t> ports;                // port writes, as port low byte, value pairs
};

// The machine, fresh for every test (Reset).
Pc& Machine();
void Reset();

// Bytes the program handed over at `at`.
std::vector<uint8_t> Bytes(pc::FarAddress at, size_t count);
std::string Text(pc::FarAddress at, size_t count);

// The requests of interrupt `number` (all when 0xFF).
std::vector<Request> RequestsOf(uint8_t number);
// Screen row `row` as text, trailing blanks removed.
std::string ScreenRow(int row);

// The text of a view, for comparisons and failure messages.
inline std::string S(pc::TextView v) {
  return std::string(v.data(), v.Length());
}

}  // namespace fake
