#include "app/start_form.h"

#include "app/dvp_store.h"
#include "app/report.h"
#include "pc/dos.h"
#include "pc/exitchain.h"
#include "screen/field_editor.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace korvel {

namespace {

// The form's window and its items, in positions of the window's region (frame included).
constexpr int16_t kFormRows = 7, kFormColumns = 65;
constexpr int16_t kLabelCol = 2, kFieldCol = 13, kFieldWidth = 50;
constexpr int16_t kDirectoryRow = 1, kParametersRow = 3, kKeyLineRow = 5;
constexpr int16_t kDirectoryField = 1, kParametersField = 2;
// Code 14 flips the intensity: the key names stand out.
constexpr char kKeyLine[] =
    "\x0E"
    "F1\x0E Run      \x0E"
    "F3\x0E Save & Run      \x0E"
    "Esc\x0E Quit";

enum class Outcome : uint8_t { kEditing, kSaveAndRun, kRun, kQuit };

}  // namespace

void StartForm(DvpRecord& record, pc::TextView fileName, pc::Str& dirText, pc::Str& paramText) {
  pc::String<79> currentDir;
  pc::CurrentDirectory(currentDir);

  OpenWindow(0, 0, kFormRows, kFormColumns, "", 0x0000, 0x0707);
  SetColorSet(0, {0, 0x0F0F, 0x7070, 0, 0, 0});
  WriteAt(kDirectoryRow, kLabelCol, "Directory");
  WriteAt(kParametersRow, kLabelCol, "Parameters");
  WriteCentered(kKeyLineRow, kKeyLine);

  dirText.Clear();
  dirText.Append(record.Drive());
  dirText.Append(':');
  dirText.Append(record.Directory());
  paramText.Assign(record.Parameters());
  // What the fields show before any key: a field that shows the same at the end was not edited.
  const pc::String<kFieldWidth> dirShown(dirText.Sub(0, kFieldWidth));
  const pc::String<kFieldWidth> paramShown(paramText.Sub(0, kFieldWidth));
  ShowField(kParametersRow, kFieldCol, kFieldWidth, paramText);

  FieldCode = kDirectoryField;
  Outcome outcome = Outcome::kEditing;
  while (outcome == Outcome::kEditing) {
    switch (FieldCode) {
      case 0:  // back from the first field wraps to the last
        FieldCode = kParametersField;
        break;
      case kDirectoryField:
        EditField(kDirectoryRow, kFieldCol, -kFieldWidth, dirText, "", true);
        // Without a drive the current drive goes in front.
        if (dirText.Length() < 2 || dirText[1] != ':') {
          dirText.Insert(0, currentDir.Sub(0, 2));
          ShowField(kDirectoryRow, kFieldCol, kFieldWidth, dirText);
        }
        break;
      case kParametersField:
        EditField(kParametersRow, kFieldCol, -kFieldWidth, paramText, "", false);
        break;
      case kParametersField + 1:  // on from the last field wraps to the first
        FieldCode = kDirectoryField;
        break;
      case kFieldEsc:
        outcome = Outcome::kQuit;
        break;
      case kFieldF1:
        outcome = Outcome::kRun;
        break;
      case kFieldF3:
        outcome = Outcome::kSaveAndRun;
        break;
      default:
        RejectKey();
        break;
    }
  }
  CloseWindow();
  if (outcome == Outcome::kQuit) pc::Halt(1);

  // Only what was edited goes into the record, as the form shows it; a text not edited keeps its
  // bytes as read, however long (the fields show 50 characters, the record's hold 64).
  record.SetDrive(dirText[0]);
  if (dirText.Sub(0, kFieldWidth).Sub(2) != dirShown.Sub(2)) record.SetDirectory(dirText.Sub(2));
  if (paramText.Sub(0, kFieldWidth) != paramShown) record.SetParameters(paramText);
  // Told as errors are, but the run goes on.
  if (outcome == Outcome::kSaveAndRun && !SaveDvp(fileName, record)) {
    ShowError("Could not save ", fileName);
  }
}

}  // namespace korvel
