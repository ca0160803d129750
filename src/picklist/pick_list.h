// The pick list: one current list of text items, shown in a pop-up window with a highlight bar
// that the keys (and, through the key source, the mouse) move, hot letters that choose an item
// at once, a mark column and scroll arrows on the right frame edge.
//
// Moving the bar by one line redraws only the row it leaves and the row it reaches; a one-line
// move or scroll at the window's edge shifts the rows with the console's line insert or delete
// and draws the new row. Only page moves, jumps and marking the whole list redraw every row.
#pragma once

#include "pc/base.h"
#include "pc/text.h"
#include "picklist/item_list.h"

namespace korvel {

// The current items; empty at start-up and after every run.
extern ItemList PickItems;
// Items added since the list was last empty.
extern uint16_t ItemCount;

// The characters that can be hot letters: 21h to 39h and 41h to 5Ah.
bool InHotKeySet(char c);
// Position (1-based) of the text's first character in the hot-key set; 0 when there is none.
uint8_t HotLetterPos(pc::TextView text);

// Start-up of the unit: an empty current list.
void PickListInit();
// Adds the text (cut to 255) as an unmarked item at the end of the list. Never fails: an
// exhausted heap ends the program.
void AddMenuItem(pc::TextView text);
// True when an item holding `text` can still be added and the list then still shown without
// exhausting the heap.
[[nodiscard]] bool MenuItemFits(pc::TextView text);
// Shows the items in a window at screen row `row`, column `col` (its top-left frame corner) of
// `height` list rows (< 0: exactly -height rows; > 0: at most that many) of `width` text
// columns, and lets the user choose. Answers the chosen item's text, or "*" for Esc; an empty
// list answers "*" without showing anything. The list is empty afterwards.
pc::String<255> RunPickList(int16_t row, int16_t col, int16_t height, int16_t width,
                            pc::TextView title, uint16_t frameAttr, uint16_t textAttr,
                            uint16_t highAttr);

}  // namespace korvel
