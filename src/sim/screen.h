// What the simulated PC's screen shows: a copy of the text cells, the cursor and the mode, as a
// person in front of the PC would see them. The screen snapshots, the terminal front end and the
// picture renderer all read it.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

struct ScreenCell {
  uint8_t character = ' ';  // code page 437
  uint8_t attribute = 0x07;
};

struct ScreenView {
  static constexpr int kRows = 25;
  static constexpr int kMaxColumns = 80;

  uint8_t mode = 3;           // the BIOS video mode: 0-3 colour text, 7 monochrome
  int columns = 80;           // 40 or 80
  uint16_t segment = 0xB800;  // where the cells live: B800h, B000h or the DESQview shadow buffer
  int cursorRow = 0, cursorColumn = 0;
  uint16_t cursorShape = 0x0607;  // start line in the high byte, end line in the low byte
  // Row-major, `columns` cells to a row; cells beyond `columns` in a row are unused.
  std::array<ScreenCell, kRows * kMaxColumns> cells{};

  const ScreenCell& At(int row, int column) const { return cells[row * kMaxColumns + column]; }
  ScreenCell& At(int row, int column) { return cells[row * kMaxColumns + column]; }
  bool Monochrome() const { return mode == 7; }
  // The BIOS hides the cursor when bit 5 of the start line is set (2000h).
  bool CursorHidden() const { return (cursorShape & 0x2000) != 0; }
  bool operator==(const ScreenView& other) const;
  bool operator!=(const ScreenView& other) const { return !(*this == other); }
};

}  // namespace sim
