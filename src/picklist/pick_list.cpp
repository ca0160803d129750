// The browse state lives in this unit for the length of one RunPickList call. Invariants while
// a run is on: `top` is shown on list row 1 and `bottom` on row `rowsShown`; `current` lies
// between them on row `currentRow`; `litRow` is the row where `lit` was last drawn highlighted
// (0: no highlighted row needs restoring).
#include "picklist/pick_list.h"

#include "cmdline/cmdline.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace korvel {

ItemList PickItems;
uint16_t ItemCount = 0;

namespace {

// An item's payload: the mark flag, the text's length, the text.
constexpr uint16_t kItemHeader = sizeof(ListNode) + 2;

uint8_t& Mark(ListNode* item) {
  return item->Payload()[0];
}

pc::TextView Text(ListNode* item) {
  return pc::TextView(reinterpret_cast<const char*>(item->Payload() + 2), item->Payload()[1]);
}

constexpr pc::TextView kMarked("\xFE", 1);
constexpr pc::TextView kUnmarked(" ", 1);
// The frame's right edge, where the scroll arrows stand.
constexpr pc::TextView kRightEdge(FrameStyle + 4, 1);
// The arrows go through WriteAt's escape, which shows the next character as it is.
constexpr pc::TextView kUpArrow("\x1B\x18", 2);
constexpr pc::TextView kDownArrow("\x1B\x19", 2);

struct Browse {
  int16_t row = 0, col = 0, height = 0, width = 0;
  uint16_t frameAttr = 0, textAttr = 0, highAttr = 0;
  ListNode* current = nullptr;
  int16_t currentRow = 0;
  ListNode* top = nullptr;
  ListNode* bottom = nullptr;
  int16_t rowsShown = 0;
  ListNode* lit = nullptr;
  int16_t litRow = 0;
  bool done = false, cancelled = false;
};
Browse b;

void DrawRow(ListNode* item, int16_t r, bool lit) {
  pc::TextView text = Text(item);
  SetAttr(b.textAttr | 0x0808);
  WriteAt(r - 1, 0, Mark(item) != 0 ? kMarked : kUnmarked);
  SetAttr(lit ? b.highAttr : b.textAttr);
  // The label cut or filled up with blanks to the list's width (at most the 90 WriteAt takes).
  char label[90];
  uint8_t width = static_cast<uint8_t>(b.width);
  if (width > sizeof label) width = sizeof label;
  uint8_t shown = text.Length() < width ? text.Length() : width;
  __builtin_memcpy(label, text.data(), shown);
  __builtin_memset(label + shown, ' ', width - shown);
  WriteAt(r - 1, 1, pc::TextView(label, width));
  if (!lit) {
    uint8_t p = HotLetterPos(text);
    if (p > 0) {
      SetAttr(b.textAttr ^ 0x0808);
      WriteAt(r - 1, p, text.Sub(static_cast<uint8_t>(p - 1), 1));
    }
  }
  SetAttr(b.textAttr);
}

// The scroll arrows sit on the right frame edge, outside the list region.
void DrawArrows() {
  SaveCursorContext();
  SetRegion(0, 0, 25, 80);
  SetAttr(b.frameAttr);
  int16_t edge = b.col + b.width + 3;
  WriteAt(b.row + 1, edge, b.top->prev == nullptr ? kRightEdge : kUpArrow);
  WriteAt(b.row + b.height, edge, b.bottom->next == nullptr ? kRightEdge : kDownArrow);
  RestoreCursorContext();
}

void HighlightRow(int16_t r) {
  if (b.litRow > 0) DrawRow(b.lit, b.litRow, false);
  b.lit = b.current;
  b.litRow = r;
  b.currentRow = r;
  DrawRow(b.current, r, true);
  DrawArrows();
}

void RedrawList() {
  pc::ConsoleClear();
  b.rowsShown = 0;
  for (ListNode* item = b.top; item != nullptr && b.rowsShown < b.height; item = item->next) {
    b.bottom = item;
    ++b.rowsShown;
    DrawRow(item, b.rowsShown, false);
    if (item == b.current) b.currentRow = b.rowsShown;
  }
  b.litRow = 0;
  HighlightRow(b.currentRow);
}

void GoToItem(ListNode* item) {
  b.current = item;
  ListNode* shown = b.top;
  for (int16_t r = 1; r <= b.height && shown != nullptr; ++r, shown = shown->next) {
    if (shown == item) {
      HighlightRow(r);
      return;
    }
  }
  b.top = item;
  RedrawList();
}

// The rows move down one line and a new first row comes free: the view starts one item
// earlier. The bottom item drops out unless the window had empty rows.
void ShiftDown() {
  b.top = b.top->prev;
  if (b.rowsShown == b.height) {
    b.bottom = b.bottom->prev;
  } else {
    ++b.rowsShown;
  }
  GotoRowCol(0, 0);
  pc::ConsoleInsertLine();
}

// The rows move up one line; only called with the window full.
void ShiftUp() {
  b.top = b.top->next;
  b.bottom = b.bottom->next;
  GotoRowCol(0, 0);
  pc::ConsoleDeleteLine();
}

void LineUp() {
  if (b.current->prev == nullptr) return;
  b.current = b.current->prev;
  if (b.currentRow == 1) {
    // The old bar moved to row 2 with the rows; the new item is drawn lit on row 1 below.
    ShiftDown();
    b.litRow = 2;
  } else {
    --b.currentRow;
  }
  HighlightRow(b.currentRow);
}

void LineDown() {
  if (b.current->next == nullptr) {
    DrawRow(b.current, b.litRow, true);
    return;
  }
  b.current = b.current->next;
  if (b.currentRow == b.height) {
    ShiftUp();
    b.litRow = b.height - 1;
  } else {
    ++b.currentRow;
  }
  HighlightRow(b.currentRow);
}

// The view moves one item toward the start; the bar stays on its item while it stays visible.
void ScrollBack() {
  if (b.top->prev == nullptr) return;
  ShiftDown();
  DrawRow(b.top, 1, false);
  if (b.currentRow < b.height) {
    ++b.currentRow;
    b.litRow = b.currentRow;
    DrawArrows();
  } else {
    b.litRow = 0;
    b.current = b.current->prev;
    HighlightRow(b.height);
  }
}

void ScrollForward() {
  if (b.bottom->next == nullptr) return;
  ShiftUp();
  DrawRow(b.bottom, b.height, false);
  if (b.currentRow == 1) {
    b.current = b.current->next;
    b.litRow = 0;
    HighlightRow(1);
  } else {
    --b.currentRow;
    b.litRow = b.currentRow;
    DrawArrows();
  }
}

void PageUp() {
  for (int16_t i = 1; i < b.height; ++i) {
    if (b.top->prev != nullptr) b.top = b.top->prev;
    if (b.current->prev != nullptr) b.current = b.current->prev;
  }
  RedrawList();
}

void PageDown() {
  b.top = b.bottom;
  for (int16_t i = 1; i < b.height; ++i) {
    if (b.current->next != nullptr) b.current = b.current->next;
  }
  RedrawList();
}

void FirstVisibleRow() {
  b.current = b.top;
  HighlightRow(1);
}

void LastVisibleRow() {
  b.current = b.bottom;
  HighlightRow(b.rowsShown);
}

void FirstItem() {
  b.top = PickItems.first;
  b.current = PickItems.first;
  RedrawList();
}

void LastPage() {
  b.bottom = PickItems.last;
  b.top = PickItems.last;
  for (int16_t i = 1; i < b.height && b.top->prev != nullptr; ++i) b.top = b.top->prev;
  b.current = PickItems.last;
  RedrawList();
}

void SetEveryMark(uint8_t mark) {
  for (ListNode* item = PickItems.first; item != nullptr; item = item->next) Mark(item) = mark;
  RedrawList();
}

void Reject() {
  SoundCue(7);
}

void Choose() {
  b.done = true;
}

void Cancel() {
  b.cancelled = true;
}

void HotLetter(char key) {
  if (InHotKeySet(key)) {
    for (ListNode* item = PickItems.first; item != nullptr; item = item->next) {
      pc::TextView text = Text(item);
      uint8_t p = HotLetterPos(text);
      if (p > 0 && text[static_cast<uint8_t>(p - 1)] == key) {
        b.done = true;
        GoToItem(item);
        return;
      }
    }
  }
  Reject();
}

// One key of the table: a character, or an extended key (character 0) by its scan code.
struct KeyAction {
  uint8_t character;
  uint8_t scan;
  void (*act)();
};

// Plain characters among the keys: control codes the table names.
constexpr uint8_t kCtrlC = 0x03, kCtrlE = 0x05, kCtrlR = 0x12, kCtrlT = 0x14, kCtrlU = 0x15,
                  kCtrlW = 0x17, kCtrlX = 0x18, kCtrlZ = 0x1A, kEnter = 0x0D, kEsc = 0x1B,
                  kSpace = 0x20, kChoose80 = 0x80;

constexpr KeyAction kKeyTable[] = {
    {0, kbUp, LineUp},
    {kCtrlE, 0, LineUp},
    {0, kbDown, LineDown},
    {kCtrlX, 0, LineDown},
    {kSpace, 0, LineDown},
    {0, kbPgUp, PageUp},
    {kCtrlR, 0, PageUp},
    {0, kbPgDn, PageDown},
    {kCtrlC, 0, PageDown},
    {0, kbCtrlPgUp, ScrollBack},
    {kCtrlW, 0, ScrollBack},
    {0, kbCtrlPgDn, ScrollForward},
    {kCtrlZ, 0, ScrollForward},
    {0, kbHome, FirstVisibleRow},
    {0, kbEnd, LastVisibleRow},
    {0, kbCtrlHome, FirstItem},
    {0, kbCtrlEnd, LastPage},
    {0, kbLeft, Reject},
    {0, kbRight, Reject},
    {0, kbCtrlLeft, Reject},
    {0, kbCtrlRight, Reject},
    {0, 0, Choose},  // character 0 with scan code 0: Ctrl-Break as the keyboard BIOS gives it
    {kCtrlT, 0, [] { SetEveryMark(1); }},
    {kCtrlU, 0, [] { SetEveryMark(0); }},
    {kEnter, 0, Choose},
    {kChoose80, 0, Choose},
    {kEsc, 0, Cancel},
};

void ActOn(uint8_t key) {
  for (const KeyAction& entry : kKeyTable) {
    if (entry.character == key && (key != 0 || entry.scan == LastScan)) {
      entry.act();
      return;
    }
  }
  // Extended keys the table does not name do nothing; every other character is a hot letter.
  if (key != 0) HotLetter(static_cast<char>(key));
}

uint16_t ItemSize(pc::TextView text) {
  return static_cast<uint16_t>(kItemHeader + text.Length());
}

}  // namespace

bool InHotKeySet(char c) {
  uint8_t code = static_cast<uint8_t>(c);
  return (code >= 0x21 && code <= 0x39) || (code >= 0x41 && code <= 0x5A);
}

uint8_t HotLetterPos(pc::TextView text) {
  for (uint8_t i = 0; i < text.Length(); ++i) {
    if (InHotKeySet(text[i])) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

void PickListInit() {
  ListInit(PickItems);
}

void AddMenuItem(pc::TextView text) {
  ItemCount = PickItems.first == nullptr ? 1 : static_cast<uint16_t>(ItemCount + 1);
  ListNode* item = ListAdd(PickItems, ItemSize(text));
  Mark(item) = 0;
  item->Payload()[1] = text.Length();
  __builtin_memcpy(item->Payload() + 2, text.data(), text.Length());
}

bool MenuItemFits(pc::TextView text) {
  // Room for the item and, after it, for the window the run opens; with a margin for the
  // heap's own block header.
  return pc::HeapCanAlloc(ItemSize(text) + sizeof(SavedWindow) + 64);
}

pc::String<255> RunPickList(int16_t row, int16_t col, int16_t height, int16_t width,
                            pc::TextView title, uint16_t frameAttr, uint16_t textAttr,
                            uint16_t highAttr) {
  if (height < 0) {
    height = static_cast<int16_t>(-height);
  } else if (ItemCount < static_cast<uint16_t>(height)) {
    height = static_cast<int16_t>(ItemCount);
  }
  pc::String<255> result("*");
  // Nothing to show: no window, nothing chosen.
  if (PickItems.first == nullptr || height == 0) {
    ListDispose(PickItems);
    return result;
  }
  b = Browse();
  b.row = row;
  b.col = col;
  b.height = height;
  b.width = width;
  b.frameAttr = frameAttr;
  b.textAttr = textAttr;
  b.highAttr = highAttr;
  OpenWindow(row, col, static_cast<int16_t>(height + 2), static_cast<int16_t>(width + 4), title,
             frameAttr, textAttr);
  SetRegion(static_cast<int16_t>(row + 1), static_cast<int16_t>(col + 1), height,
            static_cast<int16_t>(width + 1));
  SetCursorShape(0);
  MouseMode = 1;
  ListRewind(PickItems);
  ListNext(PickItems, b.current);
  b.top = b.current;
  b.litRow = 0;
  RedrawList();
  SetAttr(textAttr);
  while (!b.done && !b.cancelled) {
    uint8_t key = ReadKeyCode();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    ActOn(key);
  }
  if (!b.cancelled) result = Text(b.current);
  CloseWindow();
  ListDispose(PickItems);
  return result;
}

}  // namespace korvel
