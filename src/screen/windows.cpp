#include "screen/windows.h"

#include "pc/exitchain.h"
#include "pc/heap.h"
#include "screen/field_editor.h"

namespace korvel {

SavedWindow* TopWindow = nullptr;

namespace {

constexpr uint8_t kTitleLimit = 90;
constexpr char kTitleBefore = '\x10', kTitleAfter = '\x11';

pc::ExitHandler previousHandler = nullptr;

void CopyColours(const uint16_t* from, uint16_t* to) {
  for (uint8_t i = 0; i < kColorSets * kColorEntries; ++i) to[i] = from[i];
}

// One line of the frame: `first`, width - 2 times `middle`, `last`; only the two ends when
// `middle` is 0.
void FrameLine(int16_t row, int16_t col, int16_t width, const char* ends) {
  char line[80];
  uint8_t n = static_cast<uint8_t>(width > 80 ? 80 : width);
  // For a width of 5 this fills line[1] to line[3]; the corners then go into line[0] and line[4].
  if (ends[1] != 0 && n > 2) __builtin_memset(line + 1, ends[1], n - 2);
  line[0] = ends[0];
  line[n - 1] = ends[2];
  if (ends[1] != 0) {
    WriteAt(row, col, pc::TextView(line, n));
  } else {
    // The bytes between the ends are unset here, so the ends go out as two one-character writes
    // and the cells between keep their contents.
    WriteAt(row, col, pc::TextView(line, 1));
    WriteAt(row, static_cast<int16_t>(col + n - 1), pc::TextView(line + n - 1, 1));
  }
}

void DrawFrame(int16_t row, int16_t col, int16_t height, int16_t width, pc::TextView title,
               uint16_t frameAttr, uint16_t textAttr) {
  int16_t bottom = static_cast<int16_t>(row + height - 1);
  int16_t right = static_cast<int16_t>(col + width - 1);

  // The shadow falls outside the window, so the region stays the full screen until frame and
  // shadow are drawn.
  SetRegion(0, 0, 25, 80);
  SetAttr(frameAttr);
  const char sides[3] = {FrameStyle[3], 0, FrameStyle[4]};
  FrameLine(row, col, width, FrameStyle);
  for (int16_t r = static_cast<int16_t>(row + 1); r < bottom; ++r) FrameLine(r, col, width, sides);
  FrameLine(bottom, col, width, FrameStyle + 5);

  // For row 5, column 10, height 6 and width 20, the right strip covers rows 6 to 11 of columns 30
  // and 31, and the bottom strip covers row 11 from column 12 to 31.
  PaintAttr(static_cast<int16_t>(row + 1), static_cast<int16_t>(right + 1), height, 2, kShadowAttr);
  PaintAttr(static_cast<int16_t>(bottom + 1), static_cast<int16_t>(col + 2), 1, width, kShadowAttr);

  SetRegion(row, col, height, width);
  if (!title.Empty()) {
    SetAttr(frameAttr);
    pc::String<kTitleLimit> shown(title);
    // A title that already contains the top-edge character is shown as given; others get a marker
    // on each side.
    if (title.Find(FrameStyle[1]) < 0) {
      shown = pc::TextView(&kTitleBefore, 1);
      shown.Append(title);
      shown.Append(kTitleAfter);
    }
    WriteCentered(0, shown);
  }
  SetAttr(textAttr);
  ClearRegion(static_cast<int16_t>(row + 1), static_cast<int16_t>(col + 1),
              static_cast<int16_t>(height - 2), static_cast<int16_t>(width - 2));
}

}  // namespace

void WindowsInit() {
  TopWindow = nullptr;
  previousHandler = pc::InstallExitHandler(WindowsExit);
}

void WindowsExit() {
  pc::SetExitHandler(previousHandler);
  while (TopWindow != nullptr) CloseWindow();
}

void OpenWindow(int16_t row, int16_t col, int16_t height, int16_t width, pc::TextView title,
                uint16_t frameAttr, uint16_t textAttr) {
  title = title.Left(kTitleLimit);
  auto* saved = static_cast<SavedWindow*>(pc::HeapAlloc(sizeof(SavedWindow)));
  saved->link = TopWindow;
  saved->region = ScreenRegion;
  saved->cursorX = pc::ConsoleWhereX();
  saved->cursorY = pc::ConsoleWhereY();
  saved->attrWord = CurrentAttrWord;
  CopyColours(&ColorTable[0][0], &saved->colorTable[0][0]);
  saved->fieldCode = FieldCode;
  saved->entryFieldCode = EntryFieldCode;
  saved->cursorShape = CursorShape;
  saved->mouseMode = MouseMode;
  pc::FarRead(VideoBuffer, saved->screen, kScreenBytes);
  TopWindow = saved;
  if (height > 2 && width > 2) DrawFrame(row, col, height, width, title, frameAttr, textAttr);
  MouseMode = kMouseOrdinary;
}

void CloseWindow() {
  SavedWindow* saved = TopWindow;
  KORVEL_VERIFY(saved != nullptr);
  pc::FarWrite(VideoBuffer, saved->screen, kScreenBytes);
  TopWindow = saved->link;
  const Region& r = saved->region;
  SetRegion(r.top, r.left, r.height, r.width);
  // The saved position is relative to the region, so the region has to be restored first.
  pc::ConsoleGotoXY(saved->cursorX, saved->cursorY);
  CopyColours(&saved->colorTable[0][0], &ColorTable[0][0]);
  SetAttr(saved->attrWord);
  FieldCode = saved->fieldCode;
  EntryFieldCode = saved->entryFieldCode;
  SetCursorShape(saved->cursorShape);
  MouseMode = saved->mouseMode;
  pc::HeapFree(saved);
}

}  // namespace korvel
