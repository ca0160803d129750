// The Start form: START without a directory word lets the user see and edit the directory and
// the parameters of the program's record before it starts.
#pragma once

#include "app/launch.h"
#include "pc/text.h"

namespace korvel {

// Fills `dirText` (drive, colon, directory) and `paramText` from the record and puts them into
// it with ApplyStartOverrides. For now the texts go through unedited; the pop-up form that
// lets the user edit them (F1 run, F3 save and run, Esc quit with exit code 1) takes this place.
void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText);

}  // namespace korvel
