// The Start form: START without a directory word lets the user see and edit the directory and
// the parameters of the program's record before it starts.
#pragma once

#include "app/launch.h"
#include "pc/text.h"

namespace korvel {

// Fills `dirText` (drive, colon, directory) and `paramText` from the record. For now the record
// stays as stored and the program starts with it; the pop-up form that lets the user edit the
// texts (F1 run, F3 save and run, Esc quit with exit code 1) and puts them into the record with
// ApplyStartOverrides takes this place.
void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText);

}  // namespace korvel
