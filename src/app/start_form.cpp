#include "app/start_form.h"

namespace korvel {

void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText) {
  (void)fileName;  // the file the form's Save & Run rewrites
  dirText.Clear();
  dirText.Append(record.Drive());
  dirText.Append(':');
  dirText.Append(record.Directory());
  paramText.Assign(record.Parameters());
  ApplyStartOverrides(record, dirText, paramText);
}

}  // namespace korvel
