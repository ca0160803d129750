// The Start form: START without a directory word shows the directory and the parameters of the
// program's record in a pop-up window for editing, then runs the program (F1), saves the edited
// record into its .DVP file and runs it (F3), or gives up (Esc).
#pragma once

#include "desqview/desqview.h"
#include "pc/text.h"

namespace korvel {

// Shows the form over the screen and lets the user edit. Returns after Run or Save & Run with
// the edited texts in `dirText` and `paramText` and put into the record: the drive from the
// first character, the directory from the third and the parameters, each text only when its
// field shows something else than at first (a field not edited keeps its bytes as read); after
// Save & Run the file holds the record as its only content, or, when it could not be
// saved, is left as it was and the user is told. Esc ends the program with exit code 1; the
// screen under the form comes back in every case.
void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText);

}  // namespace korvel
