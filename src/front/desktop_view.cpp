#include "front/desktop_view.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/desktop_store.h"

namespace front {
namespace {

constexpr int kRows = sim::ScreenView::kRows;
constexpr int kColumns = sim::ScreenView::kMaxColumns;

// The desktop behind the windows: a light shade, cyan on blue.
constexpr sim::ScreenCell kBackground{0xB0, 0x13};
// An empty cell inside a window.
constexpr sim::ScreenCell kBlank{' ', 0x07};
constexpr uint8_t kTopFrame = 0x1F;    // bright white on blue
constexpr uint8_t kOtherFrame = 0x17;  // light grey on blue
constexpr uint16_t kHiddenCursor = 0x2000;

struct FrameGlyphs {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, across, down;
};
constexpr FrameGlyphs kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr FrameGlyphs kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

// Writes a cell of the composed screen; cells off the screen are dropped.
void Put(sim::ScreenView& screen, int row, int col, sim::ScreenCell cell) {
  if (row < 0 || row >= kRows || col < 0 || col >= kColumns) return;
  screen.At(row, col) = cell;
}

// The frame one cell outside the contents at (row, col) of rows x cols, with the title written
// into its top line after the corner.
void DrawFrame(sim::ScreenView& screen, const sim::Window& w, bool top) {
  const FrameGlyphs& g = top ? kDouble : kSingle;
  uint8_t attribute = top ? kTopFrame : kOtherFrame;
  int up = w.row - 1, down = w.row + w.rows, left = w.col - 1, right = w.col + w.cols;
  for (int col = w.col; col < right; ++col) {
    Put(screen, up, col, {g.across, attribute});
    Put(screen, down, col, {g.across, attribute});
  }
  for (int row = w.row; row < down; ++row) {
    Put(screen, row, left, {g.down, attribute});
    Put(screen, row, right, {g.down, attribute});
  }
  Put(screen, up, left, {g.topLeft, attribute});
  Put(screen, up, right, {g.topRight, attribute});
  Put(screen, down, left, {g.bottomLeft, attribute});
  Put(screen, down, right, {g.bottomRight, attribute});
  if (w.title.empty() || w.cols < 3) return;
  std::string title = " " + w.title + " ";
  int room = w.cols - 1;
  if (static_cast<int>(title.size()) > room) title.resize(static_cast<size_t>(room));
  for (size_t i = 0; i < title.size(); ++i) {
    Put(screen, up, w.col + 1 + static_cast<int>(i), {static_cast<uint8_t>(title[i]), attribute});
  }
}

}  // namespace

bool ViewFromEnvironment(View* view, std::string* error) {
  const char* value = std::getenv("KORVEL_VIEW");
  std::string text = value == nullptr ? "" : value;
  if (text.empty() || text == "screen") {
    *view = View::kScreen;
  } else if (text == "desktop") {
    *view = View::kDesktop;
  } else {
    *error = "korvel: KORVEL_VIEW must be screen or desktop";
    return false;
  }
  return true;
}

sim::ScreenView ComposeDesktop(const sim::Desktop& desktop, const sim::ScreenView& own) {
  sim::ScreenView out;
  out.mode = own.Monochrome() ? own.mode : 3;
  out.columns = kColumns;
  out.segment = own.segment;
  out.cursorShape = kHiddenCursor;
  out.cells.fill(kBackground);

  std::vector<const sim::Window*> shown;
  for (const sim::Window& w : desktop.windows) {
    if (w.visibility == sim::Visibility::kShown) shown.push_back(&w);
  }
  // Bottom first; the lowest order is on top.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const sim::Window* a, const sim::Window* b) { return a->order > b->order; });
  const sim::Window* cursorWindow = nullptr;  // the window that shows the cursor, while it does
  for (const sim::Window* w : shown) {
    bool top = w == shown.back();
    if (w->frame) DrawFrame(out, *w, top);
    for (int r = 0; r < w->rows; ++r) {
      for (int c = 0; c < w->cols; ++c) {
        int row = w->originRow + r, col = w->originCol + c;
        bool inside = w->own && row < kRows && col < own.columns;
        Put(out, w->row + r, w->col + c, inside ? own.At(row, col) : kBlank);
      }
    }
    if (cursorWindow != nullptr) {
      // A window above the program's covers its cursor when its box holds the cursor's cell.
      int frame = w->frame ? 1 : 0;
      bool covered = out.cursorRow >= w->row - frame && out.cursorRow < w->row + w->rows + frame &&
                     out.cursorColumn >= w->col - frame &&
                     out.cursorColumn < w->col + w->cols + frame;
      if (covered) out.cursorShape = kHiddenCursor, cursorWindow = nullptr;
    }
    if (!w->own) continue;
    int row = own.cursorRow - w->originRow, col = own.cursorColumn - w->originCol;
    bool visible = !own.CursorHidden() && row >= 0 && row < w->rows && col >= 0 && col < w->cols &&
                   w->row + row < kRows && w->col + col < kColumns;
    out.cursorRow = visible ? w->row + row : 0;
    out.cursorColumn = visible ? w->col + col : 0;
    out.cursorShape = visible ? own.cursorShape : kHiddenCursor;
    cursorWindow = visible ? w : nullptr;
  }
  return out;
}

sim::Desktop ReadDesktop(const std::string& path) {
  sim::Desktop desktop = sim::Desktop::Fresh();
  // Only a regular file of a sane size is read: a path to a pipe must not block the terminal.
  std::string why;
  if (!sim::DesktopFileUsable(path, &why)) return desktop;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return desktop;
  std::string text(std::istreambuf_iterator<char>(in), {});
  sim::Desktop parsed;
  return sim::Desktop::Parse(text, &parsed) ? parsed : desktop;
}

}  // namespace front
