#include "app/start_form.h"

namespace korvel {

void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText) {
  (void)fileName;  // the file the form's Save & Run rewrites
  dirText.Clear();
  dirText.Append(record.Drive());
  dirText.Append(':');
  dirText.Append(record.Directory());
  paramText.Assign(record.Parameters());
  // Until the texts can be edited the program starts with its record exactly as stored:
  // putting the unedited texts back would only cut them.
}

}  // namespace korvel
