/*
 * Reads a menu file into the pick list, shows the list in the program's own window and opens the
 * program of the chosen entry. LoadMenu runs first: it fills the list and leaves in menuName the
 * name that the error messages quote. Every item holds its label in a fixed-width column, so the
 * launch words are found again by position alone.
 */
#include "app/menu.h"

#include "app/launch.h"
#include "app/report.h"
#include "cmdline/cmdline.h"
#include "desqview/desqview.h"
#include "pc/dos.h"
#include "picklist/pick_list.h"

namespace korvel {

namespace {

constexpr uint8_t kLabelWidth = 22;
constexpr int16_t kListRows = 21;
// The list window: 22 label columns, the mark column, a blank column and the frame.
constexpr uint16_t kWindowCols = kLabelWidth + 4;
constexpr uint16_t kWindowRow = 1;
constexpr uint16_t kWindowCol = 53;

pc::String<79> menuName;

}  // namespace

namespace {

// The item: the label (at most 40 characters) cut or padded to kLabelWidth, then the rest, cut
// to what the item holds.
void BuildItem(pc::TextView label, pc::TextView rest, pc::Str& item) {
  // Written straight into the item's buffer, so the item needs room for the label column and must
  // not share storage with label or rest.
  char* out = item.data();
  uint8_t shown = label.Length() < kLabelWidth ? label.Length() : kLabelWidth;
  __builtin_memcpy(out, label.data(), shown);
  __builtin_memset(out + shown, ' ', kLabelWidth - shown);
  uint8_t room = static_cast<uint8_t>(item.Capacity() - kLabelWidth);
  uint8_t kept = rest.Length() < room ? rest.Length() : room;
  __builtin_memcpy(out + kLabelWidth, rest.data(), kept);
  item.SetLength(static_cast<uint8_t>(kLabelWidth + kept));
}

}  // namespace

pc::TextView MenuItem(char*& text, uint8_t& length, pc::Str& item) {
  // Taking the word moves text and length past it, so the next line sees only the launch words.
  pc::TextView label = TakeFirstWord(text, length).Left(40);
  BuildItem(label, pc::TextView(text, length), item);
  return label;
}

bool LoadMenu() {
  menuName = ParamWord(2, "");
  UpperCase(menuName);
  if (menuName.Empty()) ShowUsage();
  DefaultExtension(menuName, "MNU");
  pc::TextFile file;
  if (!file.Open(menuName)) return false;
  pc::String<255> line, item;
  while (file.ReadLine(line)) {
    char* rest = line.data();
    uint8_t length = line.Length();
    // A line without a first word adds no entry.
    if (MenuItem(rest, length, item).Empty()) continue;
    // Asked before the item is added; the file is closed first because ReportError ends the run.
    if (!MenuItemFits(item)) {
      file.Close();
      ReportError("Not enough memory for menu ", menuName, ".");
    }
    AddMenuItem(item);
  }
  file.Close();
  return true;
}

void MenuCommand() {
  if (!LoadMenu()) ReportError("", menuName, " not found.");
  if (PickItems.first == nullptr) {
    ShowError("Menu ", menuName, " has no entries.");
    return;
  }
  DvJustify(false);
  DvSetOrigin(DvOwnWindowSelector, 0, 0);
  // The list's rows and its two frame lines.
  uint16_t rows = ItemCount < kListRows ? ItemCount + 2 : kListRows + 2;
  // Five entries give 7 rows; 21 or more give 23.
  DvSetSize(DvOwnWindowSelector, rows, kWindowCols);
  DvSetPosition(DvOwnWindowSelector, kWindowRow, kWindowCol);
  DvRedraw(DvOwnWindowSelector);
  pc::String<255> choice = RunPickList(0, 0, kListRows, kLabelWidth, "", 0x0000, 0x0707, 0x7070);
  if (choice[0] == '*') return;
  // A label "EDIT" is followed by 18 blanks, so cutting 22 characters leaves exactly what followed
  // it in the menu line.
  OpenDvp(choice.Sub(kLabelWidth), false);
}

}  // namespace korvel
