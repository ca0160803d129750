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

// Control keys by character code.
enum : uint8_t {
  kCtrlA = 1,
  kCtrlD = 4,
  kCtrlE = 5,
  kCtrlF = 6,
  kCtrlG = 7,
  kBackspace = 8,
  kTab = 9,
  kEnter = 13,
  kCtrlQ = 17,
  kCtrlR = 18,
  kCtrlS = 19,
  kCtrlT = 20,
  kCtrlU = 21,
  kCtrlV = 22,
  kCtrlX = 24,
  kCtrlY = 25,
  kEsc = 27,
  kDelete = 127,
  kCtrlC = 3,
};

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
    pc::String<kTextLimit> shown;
    shown.Append(kCodeFieldEdited);
    shown.Append(PadRight(work, width, ' '));
    WriteAt(row, col, shown);
    GotoRowCol(row, col);
  }

  // The text from pos on, and `blank` blanks after it, written from the cursor cell.
  void RewriteFromCursor(bool blank) {
    pc::String<kTextLimit> rest(work.Sub(static_cast<uint8_t>(pos - 1)));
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
      SetCursorShape(2);
    } else {
      pc::FarWrite(cells, InsertSave, sizeof InsertSave);
      SetCursorShape(1);
    }
    RestoreCursorContext();
  }

  void TypeChar(uint8_t key) {
    if (upcase && key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    char c = static_cast<char>(key);
    if (pos > width || key < 32 || (!allowed.Empty() && allowed.Find(c) < 0)) {
      SoundCue(7);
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
      SoundCue(1);
      FieldCode = static_cast<int16_t>(FieldCode + 1);
    }
  }

  // The key after ^Q, by its low five bits: Q, q and ^Q alike.
  void QuickKey(uint8_t key) {
    switch (key & 0x1F) {
      case kCtrlE:
      case kCtrlR:
        FieldCode = 1;
        break;
      case kCtrlC:
      case kCtrlX:
        FieldCode = 0;
        break;
      case kCtrlS:
        ToStart();
        break;
      case kCtrlD:
        ToEnd();
        break;
      case kCtrlY:
        DeleteToEnd();
        break;
      case kCtrlQ:
        AbortPrompt();
        break;
    }
  }

  void ExtendedKey(uint8_t scan) {
    switch (scan) {
      case kbLeft:
        Left();
        return;
      case kbRight:
        Right();
        return;
      case kbUp:
        FieldCode = static_cast<int16_t>(FieldCode - 1);
        return;
      case kbDown:
        FieldCode = static_cast<int16_t>(FieldCode + 1);
        return;
      case kbHome:
        ToStart();
        return;
      case kbEnd:
        ToEnd();
        return;
      case kbCtrlHome:
        FieldCode = 1;
        return;
      case kbCtrlEnd:
        FieldCode = 0;
        return;
      case kbIns:
        ToggleInsert();
        return;
      case kbDel:
        DeleteAtCursor();
        return;
      case kbAltU:
        RestoreEntry();
        return;
      case kbPgUp:
        FieldCode = kFieldPgUp;
        return;
      case kbPgDn:
        FieldCode = kFieldPgDn;
        return;
      case kbCtrlPgUp:
        FieldCode = kFieldCtrlPgUp;
        return;
      case kbCtrlPgDn:
        FieldCode = kFieldCtrlPgDn;
        return;
    }
    if (scan >= kbF1 && scan <= kbF10) {
      FieldCode = static_cast<int16_t>(kFieldF1 + scan - kbF1);
    } else {
      FieldCode = kFieldOtherKey;
    }
  }

  void Act(uint8_t key) {
    switch (key) {
      case kEsc:
        FieldCode = kFieldEsc;
        return;
      case kEnter:
      case kCtrlX:
        FieldCode = static_cast<int16_t>(FieldCode + 1);
        return;
      case kTab:
        FieldCode = kFieldTab;
        return;
      case kCtrlE:
        FieldCode = static_cast<int16_t>(FieldCode - 1);
        return;
      case kCtrlS:
        Left();
        return;
      case kCtrlD:
        Right();
        return;
      case kCtrlA:
        ToStart();
        return;
      case kCtrlF:
        ToEnd();
        return;
      case kCtrlG:
      case kDelete:
        DeleteAtCursor();
        return;
      case kBackspace:
        DeleteLeft();
        return;
      case kCtrlT:
        DeleteToEnd();
        return;
      case kCtrlY:
        Clear();
        return;
      case kCtrlU:
        RestoreEntry();
        return;
      case kCtrlV:
        ToggleInsert();
        return;
      case kCtrlQ:
        QuickKey(ReadKeyCode());
        return;
      case 0:
        ExtendedKey(LastScan);
        return;
    }
    TypeChar(key);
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
  SetCursorShape(1);

  uint8_t key = ReadKeyCode();
  if (clearOnFirstKey && key >= 32 && key <= 126) e.Clear();
  for (;;) {
    e.Act(key);
    if (FieldCode != EntryFieldCode) break;
    key = ReadKeyCode();
  }

  ShowField(row, col, width, e.work);
  if (e.insert) e.ToggleInsert();
  SetCursorShape(0);
  ShowMessage("", 0);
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
  SoundCue(7);
}

pc::String<90> ExpandPicture(pc::TextView picture) {
  pc::String<90> allowed;
  uint8_t n = picture.Length();
  for (uint8_t i = 0; i < n; ++i) {
    char c = picture[i];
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
  ShowMessage("Abort? [y/N]", -1);
  uint8_t key = ReadKeyCode();
  if (key == 'y' || key == 'Y') {
    GotoRowCol(23, 0);
    pc::Halt(kAbortCode);
  }
  ShowMessage("", 0);
}

}  // namespace korvel
