// The browse state, `Browsing`, lives in this unit for the length of one RunPickList call.
// Invariants while a run is on: `top` is shown on list row 1 and `bottom` on row `rowsShown`;
// `current` lies between them on row `currentRow`; `litRow` is the row where `lit` was last
// drawn highlighted (0: no highlighted row needs restoring).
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

// The list's window and colours, where it stands and how the run ends.
struct BrowseState {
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
BrowseState Browsing;

void DrawRow(ListNode* item, int16_t r, bool lit) {
  pc::TextView text = Text(item);
  SetAttr(Browsing.textAttr | 0x0808);
  WriteAt(r - 1, 0, Mark(item) != 0 ? kMarked : kUnmarked);
  SetAttr(lit ? Browsing.highAttr : Browsing.textAttr);
  // The label cut or filled up with blanks to the list's width (at most the 90 WriteAt takes).
  char label[90];
  uint8_t width = static_cast<uint8_t>(Browsing.width);
  if (width > sizeof label) width = sizeof label;
  uint8_t shown = text.Length() < width ? text.Length() : width;
  __builtin_memcpy(label, text.data(), shown);
  __builtin_memset(label + shown, ' ', width - shown);
  WriteAt(r - 1, 1, pc::TextView(label, width));
  if (!lit) {
    uint8_t p = HotLetterPos(text);
    if (p > 0) {
      SetAttr(Browsing.textAttr ^ 0x0808);
      WriteAt(r - 1, p, text.Sub(static_cast<uint8_t>(p - 1), 1));
    }
  }
  SetAttr(Browsing.textAttr);
}

// The scroll arrows sit on the right frame edge, outside the list region.
void DrawArrows() {
  SaveCursorContext();
  SetRegion(0, 0, 25, 80);
  SetAttr(Browsing.frameAttr);
  int16_t edge = Browsing.col + Browsing.width + 3;
  WriteAt(Browsing.row + 1, edge, Browsing.top->prev == nullptr ? kRightEdge : kUpArrow);
  WriteAt(Browsing.row + Browsing.height, edge,
          Browsing.bottom->next == nullptr ? kRightEdge : kDownArrow);
  RestoreCursorContext();
}

void HighlightRow(int16_t r) {
  if (Browsing.litRow > 0) DrawRow(Browsing.lit, Browsing.litRow, false);
  Browsing.lit = Browsing.current;
  Browsing.litRow = r;
  Browsing.currentRow = r;
  DrawRow(Browsing.current, r, true);
  DrawArrows();
}

void RedrawList() {
  pc::ConsoleClear();
  Browsing.rowsShown = 0;
  for (ListNode* item = Browsing.top; item != nullptr && Browsing.rowsShown < Browsing.height;
       item = item->next) {
    Browsing.bottom = item;
    ++Browsing.rowsShown;
    DrawRow(item, Browsing.rowsShown, false);
    if (item == Browsing.current) Browsing.currentRow = Browsing.rowsShown;
  }
  Browsing.litRow = 0;
  HighlightRow(Browsing.currentRow);
}

void GoToItem(ListNode* item) {
  Browsing.current = item;
  ListNode* shown = Browsing.top;
  for (int16_t r = 1; r <= Browsing.height && shown != nullptr; ++r, shown = shown->next) {
    if (shown == item) {
      HighlightRow(r);
      return;
    }
  }
  Browsing.top = item;
  RedrawList();
}

// The rows move down one line and a new first row comes free: the view starts one item
// earlier. The bottom item drops out unless the window had empty rows.
void ShiftDown() {
  Browsing.top = Browsing.top->prev;
  if (Browsing.rowsShown == Browsing.height) {
    Browsing.bottom = Browsing.bottom->prev;
  } else {
    ++Browsing.rowsShown;
  }
  GotoRowCol(0, 0);
  pc::ConsoleInsertLine();
}

// The rows move up one line; only called with the window full.
void ShiftUp() {
  Browsing.top = Browsing.top->next;
  Browsing.bottom = Browsing.bottom->next;
  GotoRowCol(0, 0);
  pc::ConsoleDeleteLine();
}

void LineUp() {
  if (Browsing.current->prev == nullptr) return;
  Browsing.current = Browsing.current->prev;
  if (Browsing.currentRow == 1) {
    // The old bar moved to row 2 with the rows; the new item is drawn lit on row 1 below.
    ShiftDown();
    Browsing.litRow = 2;
  } else {
    --Browsing.currentRow;
  }
  HighlightRow(Browsing.currentRow);
}

void LineDown() {
  if (Browsing.current->next == nullptr) {
    DrawRow(Browsing.current, Browsing.litRow, true);
    return;
  }
  Browsing.current = Browsing.current->next;
  if (Browsing.currentRow == Browsing.height) {
    ShiftUp();
    Browsing.litRow = Browsing.height - 1;
  } else {
    ++Browsing.currentRow;
  }
  HighlightRow(Browsing.currentRow);
}

// The view moves one item toward the start; the bar stays on its item while it stays visible.
void ScrollBack() {
  if (Browsing.top->prev == nullptr) return;
  ShiftDown();
  DrawRow(Browsing.top, 1, false);
  if (Browsing.currentRow < Browsing.height) {
    ++Browsing.currentRow;
    Browsing.litRow = Browsing.currentRow;
    DrawArrows();
  } else {
    Browsing.litRow = 0;
    Browsing.current = Browsing.current->prev;
    HighlightRow(Browsing.height);
  }
}

void ScrollForward() {
  if (Browsing.bottom->next == nullptr) return;
  ShiftUp();
  DrawRow(Browsing.bottom, Browsing.height, false);
  if (Browsing.currentRow == 1) {
    Browsing.current = Browsing.current->next;
    Browsing.litRow = 0;
    HighlightRow(1);
  } else {
    --Browsing.currentRow;
    Browsing.litRow = Browsing.currentRow;
    DrawArrows();
  }
}

void PageUp() {
  for (int16_t i = 1; i < Browsing.height; ++i) {
    if (Browsing.top->prev != nullptr) Browsing.top = Browsing.top->prev;
    if (Browsing.current->prev != nullptr) Browsing.current = Browsing.current->prev;
  }
  RedrawList();
}

void PageDown() {
  Browsing.top = Browsing.bottom;
  for (int16_t i = 1; i < Browsing.height; ++i) {
    if (Browsing.current->next != nullptr) Browsing.current = Browsing.current->next;
  }
  RedrawList();
}

void FirstVisibleRow() {
  Browsing.current = Browsing.top;
  HighlightRow(1);
}

void LastVisibleRow() {
  Browsing.current = Browsing.bottom;
  HighlightRow(Browsing.rowsShown);
}

void FirstItem() {
  Browsing.top = PickItems.first;
  Browsing.current = PickItems.first;
  RedrawList();
}

void LastPage() {
  Browsing.bottom = PickItems.last;
  Browsing.top = PickItems.last;
  for (int16_t i = 1; i < Browsing.height && Browsing.top->prev != nullptr; ++i)
    Browsing.top = Browsing.top->prev;
  Browsing.current = PickItems.last;
  RedrawList();
}

void SetEveryMark(uint8_t mark) {
  for (ListNode* item = PickItems.first; item != nullptr; item = item->next) Mark(item) = mark;
  RedrawList();
}

void Reject() {
  SoundCue(kCueRejectedKey);
}

void Choose() {
  Browsing.done = true;
}

void Cancel() {
  Browsing.cancelled = true;
}

void HotLetter(char key) {
  if (InHotKeySet(key)) {
    for (ListNode* item = PickItems.first; item != nullptr; item = item->next) {
      pc::TextView text = Text(item);
      uint8_t p = HotLetterPos(text);
      if (p > 0 && text[static_cast<uint8_t>(p - 1)] == key) {
        Browsing.done = true;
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
  Browsing = BrowseState();
  Browsing.row = row;
  Browsing.col = col;
  Browsing.height = height;
  Browsing.width = width;
  Browsing.frameAttr = frameAttr;
  Browsing.textAttr = textAttr;
  Browsing.highAttr = highAttr;
  OpenWindow(row, col, static_cast<int16_t>(height + 2), static_cast<int16_t>(width + 4), title,
             frameAttr, textAttr);
  SetRegion(static_cast<int16_t>(row + 1), static_cast<int16_t>(col + 1), height,
            static_cast<int16_t>(width + 1));
  SetCursorShape(kCursorHidden);
  MouseMode = kMousePickList;
  ListRewind(PickItems);
  ListNext(PickItems, Browsing.current);
  Browsing.top = Browsing.current;
  Browsing.litRow = 0;
  RedrawList();
  SetAttr(textAttr);
  while (!Browsing.done && !Browsing.cancelled) {
    uint8_t key = ReadKeyCode();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    ActOn(key);
  }
  if (!Browsing.cancelled) result = Text(Browsing.current);
  CloseWindow();
  ListDispose(PickItems);
  return result;
}

}  // namespace korvel
