#include "screen/field_editor.h"

#include "cmdline/cmdline.h"
#include "pc/door.h"
#include "pc/exitchain.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace korvel {

int16_t FieldCode = 0;
int16_t EntryFieldCode = 0;
uint8_t InsertSave[12] = {};

namespace {

constexpr uint8_t kTextLimit = 90;
constexpr uint16_t kIndicatorAt = 73 * 2;  // row 0, column 73
constexpr uint16_t kAbortCode = 300;

// What a key does to the field or to FieldCode.
enum class Action : uint8_t {
  kSetCode,  // FieldCode := value
  kAddCode,  // FieldCode += value
  kLeft,
  kRight,
  kToStart,
  kToEnd,
  kDeleteAtCursor,
  kDeleteLeft,
  kDeleteToEnd,
  kClear,
  kRestoreEntry,
  kToggleInsert,
  kQuickKey,  // ^Q: the next key says what
  kAbortPrompt,
};

struct KeyAction {
  uint8_t key;
  Action action;
  // Read by kSetCode and kAddCode; 0 fills the column for the other actions.
  int16_t value;
};

// By the character code; any other character is typed.
constexpr KeyAction kCharacterKeys[] = {
    {27, Action::kSetCode, kFieldEsc},  // Esc
    {13, Action::kAddCode, 1},          // Enter
    {24, Action::kAddCode, 1},          // ^X
    {9, Action::kSetCode, kFieldTab},   // Tab
    {5, Action::kAddCode, -1},          // ^E
    {19, Action::kLeft, 0},             // ^S
    {4, Action::kRight, 0},             // ^D
    {1, Action::kToStart, 0},           // ^A
    {6, Action::kToEnd, 0},             // ^F
    {7, Action::kDeleteAtCursor, 0},    // ^G
    {127, Action::kDeleteAtCursor, 0},  // DEL
    {8, Action::kDeleteLeft, 0},        // Backspace
    {20, Action::kDeleteToEnd, 0},      // ^T
    {25, Action::kClear, 0},            // ^Y
    {21, Action::kRestoreEntry, 0},     // ^U
    {22, Action::kToggleInsert, 0},     // ^V
    {17, Action::kQuickKey, 0},         // ^Q
};

// Extended keys by scan code; F1 to F10 give 901 to 910, any other 900.
constexpr KeyAction kExtendedKeys[] = {
    {kbLeft, Action::kLeft, 0},
    {kbRight, Action::kRight, 0},
    {kbUp, Action::kAddCode, -1},
    {kbDown, Action::kAddCode, 1},
    {kbHome, Action::kToStart, 0},
    {kbEnd, Action::kToEnd, 0},
    {kbCtrlHome, Action::kSetCode, 1},
    {kbCtrlEnd, Action::kSetCode, 0},
    {kbIns, Action::kToggleInsert, 0},
    {kbDel, Action::kDeleteAtCursor, 0},
    {kbAltU, Action::kRestoreEntry, 0},
    {kbPgUp, Action::kSetCode, kFieldPgUp},
    {kbPgDn, Action::kSetCode, kFieldPgDn},
    {kbCtrlPgUp, Action::kSetCode, kFieldCtrlPgUp},
    {kbCtrlPgDn, Action::kSetCode, kFieldCtrlPgDn},
};

// The key after ^Q by its low five bits (Q, q and ^Q alike); any other does nothing.
constexpr KeyAction kQuickKeys[] = {
    {5, Action::kSetCode, 1},       // E
    {18, Action::kSetCode, 1},      // R
    {3, Action::kSetCode, 0},       // C
    {24, Action::kSetCode, 0},      // X
    {19, Action::kToStart, 0},      // S
    {4, Action::kToEnd, 0},         // D
    {25, Action::kDeleteToEnd, 0},  // Y
    {17, Action::kAbortPrompt, 0},  // Q
};

template <size_t N>
const KeyAction* Find(const KeyAction (&table)[N], uint8_t key) {
  for (const KeyAction& entry : table) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// One EditField call. pos is 1-based: from 1 to length + 1, never above width + 1.
struct Editor {
  int16_t row, col;
  uint8_t width;
  pc::String<kTextLimit> work;
  pc::String<kTextLimit> entry;
  uint8_t pos;
  bool insert;
  bool upcase;
  pc::String<kTextLimit> allowed;

  void PlaceCursor() { GotoRowCol(row, static_cast<int16_t>(col + pos - 1)); }

  void ShowForEditing() {
    // The leading code takes no cell, and its colour stays in force, so later partial rewrites
    // carry no code. The cursor ends on the first cell, which is why Clear and RestoreEntry set
    // pos to 1.
    pc::String<kTextLimit> shown;
    shown.Append(kCodeFieldEdited);
    shown.Append(PadRight(work, width, ' '));
    WriteAt(row, col, shown);
    GotoRowCol(row, col);
  }

  // The text from pos on, and `blank` blanks after it, written from the cursor cell.
  void RewriteFromCursor(bool blank) {
    pc::String<kTextLimit> rest(work.Sub(static_cast<uint8_t>(pos - 1)));
    // Deleting at pos 2 of "abcd" writes "cd" from there, and the blank covers the old d.
    if (blank) rest.Append(' ');
    WriteAt(row, static_cast<int16_t>(col + pos - 1), rest);
  }

  void Left() {
    if (pos > 1) --pos;
    PlaceCursor();
  }
  void Right() {
    if (pos <= work.Length()) ++pos;
    PlaceCursor();
  }
  void ToStart() {
    pos = 1;
    PlaceCursor();
  }
  void ToEnd() {
    pos = static_cast<uint8_t>(work.Length() + 1);
    PlaceCursor();
  }
  void DeleteAtCursor() {
    work.Delete(static_cast<uint8_t>(pos - 1), 1);
    RewriteFromCursor(true);
    PlaceCursor();
  }
  void DeleteLeft() {
    if (pos == 1) return;
    --pos;
    DeleteAtCursor();
  }
  void DeleteToEnd() {
    work.Truncate(static_cast<uint8_t>(pos - 1));
    RepeatChar(row, static_cast<int16_t>(col + pos - 1),
               static_cast<int16_t>(width - work.Length()), ' ');
    PlaceCursor();
  }
  void Clear() {
    work.Clear();
    pos = 1;
    ShowForEditing();
  }
  void RestoreEntry() {
    work = entry;
    pos = 1;
    ShowForEditing();
  }

  void ToggleInsert() {
    SaveCursorContext();
    insert = !insert;
    pc::FarAddress cells = VideoBuffer;
    cells.offset = static_cast<uint16_t>(cells.offset + kIndicatorAt);
    if (insert) {
      pc::FarRead(cells, InsertSave, sizeof InsertSave);
      WriteAt(0, 73, "\x09INSERT");
      SetCursorShape(kCursorBlock);
    } else {
      pc::FarWrite(cells, InsertSave, sizeof InsertSave);
      SetCursorShape(kCursorUnderline);
    }
    RestoreCursorContext();
  }

  void TypeChar(uint8_t key) {
    if (upcase && key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    char c = static_cast<char>(key);
    if (pos > width || key < 32 || (!allowed.Empty() && allowed.Find(c) < 0)) {
      SoundCue(kCueRejectedKey);
    } else {
      if (insert) {
        work.Insert(static_cast<uint8_t>(pos - 1), pc::TextView(&c, 1));
        work.Truncate(width);
        RewriteFromCursor(false);
      } else {
        if (pos <= work.Length()) {
          work[static_cast<uint8_t>(pos - 1)] = c;
        } else {
          work.Append(c);
        }
        WriteAt(row, static_cast<int16_t>(col + pos - 1), pc::TextView(&c, 1));
      }
      ++pos;
      PlaceCursor();
    }
    // A field typed full hands over to the next one.
    if (pos > width) {
      SoundCue(kCueFieldFull);
      FieldCode = static_cast<int16_t>(FieldCode + 1);
    }
  }

  void Do(const KeyAction& entry) {
    switch (entry.action) {
      case Action::kSetCode:
        FieldCode = entry.value;
        break;
      case Action::kAddCode:
        FieldCode = static_cast<int16_t>(FieldCode + entry.value);
        break;
      case Action::kLeft:
        Left();
        break;
      case Action::kRight:
        Right();
        break;
      case Action::kToStart:
        ToStart();
        break;
      case Action::kToEnd:
        ToEnd();
        break;
      case Action::kDeleteAtCursor:
        DeleteAtCursor();
        break;
      case Action::kDeleteLeft:
        DeleteLeft();
        break;
      case Action::kDeleteToEnd:
        DeleteToEnd();
        break;
      case Action::kClear:
        Clear();
        break;
      case Action::kRestoreEntry:
        RestoreEntry();
        break;
      case Action::kToggleInsert:
        ToggleInsert();
        break;
      case Action::kQuickKey:
        // An extended key reads as 0, which has no entry, so it is used up without effect. The
        // recursion stops after one level because kQuickKeys holds no kQuickKey.
        if (const KeyAction* quick = Find(kQuickKeys, ReadKeyCode() & 0x1F)) Do(*quick);
        break;
      case Action::kAbortPrompt:
        AbortPrompt();
        break;
    }
  }

  void Act(uint8_t key) {
    if (key == 0) {
      if (const KeyAction* entry = Find(kExtendedKeys, LastScan)) {
        Do(*entry);
      } else if (LastScan >= kbF1 && LastScan <= kbF10) {
        // F3, scan code 61, gives 901 + 61 - 59 = 903.
        FieldCode = static_cast<int16_t>(kFieldF1 + LastScan - kbF1);
      } else {
        FieldCode = kFieldOtherKey;
      }
    } else if (const KeyAction* entry = Find(kCharacterKeys, key)) {
      Do(*entry);
    } else {
      TypeChar(key);
    }
  }
};

}  // namespace

void EditField(int16_t row, int16_t col, int16_t width, pc::Str& text, pc::TextView picture,
               bool upcase) {
  pc::String<kTextLimit> pictureCopy(picture);
  bool clearOnFirstKey = width < 0;
  if (width < 0) width = static_cast<int16_t>(-width);
  if (width > kTextLimit) width = kTextLimit;

  Editor e;
  e.row = row;
  e.col = col;
  e.width = static_cast<uint8_t>(width);
  e.insert = false;
  e.upcase = upcase;
  e.entry = text.View().Left(e.width);
  e.work = e.entry;
  e.allowed = ExpandPicture(pictureCopy);
  e.pos = 1;
  e.ShowForEditing();

  if (FieldCode > kFieldOtherKey) FieldCode = 1;
  EntryFieldCode = FieldCode;
  SetCursorShape(kCursorUnderline);

  uint8_t key = ReadKeyCode();
  if (clearOnFirstKey && key >= 32 && key <= 126) e.Clear();
  for (;;) {
    e.Act(key);
    if (FieldCode != EntryFieldCode) break;
    key = ReadKeyCode();
  }

  ShowField(row, col, width, e.work);
  if (e.insert) e.ToggleInsert();
  SetCursorShape(kCursorHidden);
  ShowMessage("", kMessagePlain);
  text.Assign(e.work);
}

void ShowField(int16_t row, int16_t col, int16_t width, pc::TextView text) {
  pc::String<kTextLimit> shown;
  shown.Append(kCodeFieldShown);
  shown.Append(PadRight(text, static_cast<uint8_t>(width), ' '));
  WriteAt(row, col, shown);
  GotoRowCol(row, col);
}

void RejectKey() {
  FieldCode = EntryFieldCode;
  SoundCue(kCueRejectedKey);
}

pc::String<90> ExpandPicture(pc::TextView picture) {
  pc::String<90> allowed;
  uint8_t n = picture.Length();
  for (uint8_t i = 0; i < n; ++i) {
    char c = picture[i];
    // Tested before the range, so a doubled underscore is never the middle of one; the skip keeps
    // its second half from being read again.
    if (c == '_' && i + 1 < n && picture[i + 1] == '_') {
      allowed.Append('_');
      ++i;
    } else if (c == '_' && i > 0 && i + 1 < n) {
      // The characters strictly between its neighbours, which are added as themselves.
      unsigned from = static_cast<uint8_t>(picture[i - 1]) + 1u;
      unsigned to = static_cast<uint8_t>(picture[i + 1]);
      for (unsigned code = from; code < to; ++code) allowed.Append(static_cast<char>(code));
    } else {
      allowed.Append(c);
    }
  }
  return allowed;
}

void AbortPrompt() {
  ShowMessage("Abort? [y/N]", kMessageAttention);
  uint8_t key = ReadKeyCode();
  if (key == 'y' || key == 'Y') {
    GotoRowCol(23, 0);
    pc::Halt(kAbortCode);
  }
  ShowMessage("", kMessagePlain);
}

}  // namespace korvel
