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

pc::String<80> AboutMenu(pc::TextView before, pc::TextView after) {
  pc::String<80> text(before);
  text.Append(menuName);
  text.Append(after);
  return text;
}

}  // namespace

pc::String<255> MenuItem(pc::Str& line, pc::Str& label) {
  label.Assign(NextWord(line));
  pc::String<255> item(PadRight(label, kLabelWidth, ' '));
  item.Append(line);
  return item;
}

bool LoadMenu() {
  menuName = ParamWord(2, "");
  UpperCase(menuName);
  if (menuName.Empty()) ShowUsage();
  DefaultExtension(menuName, "MNU");
  pc::TextFile file;
  if (!file.Open(menuName)) return false;
  pc::String<255> line;
  while (file.ReadLine(line)) {
    pc::String<40> label;
    pc::String<255> item = MenuItem(line, label);
    if (label.Empty()) continue;
    if (!MenuItemFits(item)) {
      file.Close();
      ReportError(AboutMenu("Not enough memory for menu ", "."));
    }
    AddMenuItem(item);
  }
  file.Close();
  return true;
}

void MenuCommand() {
  if (!LoadMenu()) return;
  if (PickItems.first == nullptr) {
    ShowError(AboutMenu("Menu ", " has no entries."));
    return;
  }
  DvJustify(false);
  DvSetOrigin(DvOwnWindowSelector, 0, 0);
  // The list's rows and its two frame lines.
  uint16_t rows = ItemCount < kListRows ? ItemCount + 2 : kListRows + 2;
  DvSetSize(DvOwnWindowSelector, rows, kWindowCols);
  DvSetPosition(DvOwnWindowSelector, kWindowRow, kWindowCol);
  DvRedraw(DvOwnWindowSelector);
  pc::String<255> choice = RunPickList(0, 0, kListRows, kLabelWidth, "", 0x0000, 0x0707, 0x7070);
  if (choice[0] == '*') return;
  OpenDvp(choice.Sub(kLabelWidth), false);
}

}  // namespace korvel
