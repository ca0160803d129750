// The single-line field editor: EditField shows one text field, lets the user edit it with
// control keys, WordStar keys and the PC cursor keys, and leaves in FieldCode which field the
// form should edit next or which command key ended the editing.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// Before EditField: the number of the field to edit (fields count from 1). EditField returns as
// soon as it differs from EntryFieldCode, leaving one of the codes below or EntryFieldCode +- 1
// (next, previous field), 1 (first field) or 0 (last field).
extern int16_t FieldCode;
// FieldCode when editing began (values above 900 read as 1); RejectKey goes back to it.
extern int16_t EntryFieldCode;

constexpr int16_t kFieldOtherKey = 900;  // an extended key without a meaning of its own
constexpr int16_t kFieldF1 = 901;        // F1 to F10 are 901 to 910
constexpr int16_t kFieldF3 = 903;
constexpr int16_t kFieldPgUp = 991;
constexpr int16_t kFieldPgDn = 992;
constexpr int16_t kFieldCtrlPgUp = 993;
constexpr int16_t kFieldCtrlPgDn = 994;
constexpr int16_t kFieldTab = 998;
constexpr int16_t kFieldEsc = 999;

// The six cells under the INSERT indicator (row 0, columns 73 to 78) while it shows.
extern uint8_t InsertSave[12];

// Edits `text` (its first |width| characters, |width| at most 90) at (row, col) of the region.
// A negative width empties the field when the first key is a printable character. `picture`
// lists the characters that may be typed (ExpandPicture; empty: every code from 32 up);
// `upcase` types a-z as A-Z. On return `text` is the edited text, at most |width| long.
void EditField(int16_t row, int16_t col, int16_t width, pc::Str& text, pc::TextView picture,
               bool upcase);
// Shows a field not being edited: code 24, the text cut or padded to `width`; cursor to it.
void ShowField(int16_t row, int16_t col, int16_t width, pc::TextView text);
// FieldCode := EntryFieldCode and the rejection cue: the form edits the same field again.
void RejectKey();
// The characters a picture allows: "__" is one underscore, a single "_" between p and n adds the
// codes from p + 1 to n - 1, anything else stands for itself (an underscore at either end too).
// At most 90 characters.
pc::String<90> ExpandPicture(pc::TextView picture);
// "Abort? [y/N]" on the bottom line: Y or y ends the program with exit code 300 (DOS sees 44),
// any other key takes the question away and is used up.
void AbortPrompt();

}  // namespace korvel
