#include "app/launch.h"

#include "app/dvp_store.h"
#include "app/report.h"
#include "app/start_form.h"
#include "app/window_commands.h"
#include "cmdline/cmdline.h"
#include "pc/console.h"
#include "pc/dos.h"

namespace korvel {

DvHandle LastStartedApp = 0;

namespace {

// The directory word and the parameter word of START, from the raw tail. The command word,
// the file name and the directory are the first three words once the program's own switches
// are taken out (each with the rest of its blank-delimited stretch, as in ArgumentLine); the
// parameters are the next word of the tail as typed after the directory, so a switch of the
// started program, or one of ours placed there, reaches the program.
void StartWords(pc::Str& dirText, pc::Str& paramText) {
  char kept[128];
  uint8_t rawAt[128];  // where each character of `kept` stands in CommandLine
  uint8_t n = 0, length = CommandLine.Length();
  for (uint8_t i = 0; i < length;) {
    if (CommandLine[i] == '/' && (i == 0 || CommandLine[i - 1] == ' ')) {
      uint8_t end = i;
      while (end < length && CommandLine[end] != ' ') ++end;
      if (IsOwnSwitch(CommandLine.Sub(i, static_cast<uint8_t>(end - i)))) {
        i = end;
        continue;
      }
    }
    rawAt[n] = i;
    kept[n++] = CommandLine[i++];
  }
  // The words are taken in place, as NextWord takes them one after the other.
  char* after = kept;
  uint8_t left = n;
  TakeFirstWord(after, left);
  TakeFirstWord(after, left);
  dirText.Assign(TakeFirstWord(after, left));
  uint8_t used = static_cast<uint8_t>(n - left);
  pc::String<128> rest(CommandLine.Sub(used < n ? rawAt[used] : length));
  char* parameters = rest.data();
  uint8_t parametersLength = rest.Length();
  paramText.Assign(TakeFirstWord(parameters, parametersLength));
}

void ShowFileError(pc::TextView before, pc::TextView fileName, pc::TextView after) {
  pc::String<255> text(before);
  text.Append(fileName);
  text.Append(after);
  DvErrorWindow(DvOwnWindow(), text, 0, 0, false, 0);
}

}  // namespace

DvpName ResolveDvpName(pc::TextView word) {
  word = word.Left(79);
  int split = -1;
  for (uint8_t i = 0; i < word.Length(); ++i) {
    if (word[i] == '\\' || word[i] == ':') split = i;
  }
  uint8_t restAt = static_cast<uint8_t>(split + 1);
  pc::String<67> directory(word.Left(restAt));
  pc::TextView rest = word.Sub(restAt);
  int dot = rest.Find('.');
  uint8_t nameLength = dot < 0 ? rest.Length() : static_cast<uint8_t>(dot);

  DvpName result;
  result.name = rest.Left(nameLength);
  pc::String<4> extension(rest.Sub(nameLength));
  // A two-letter name is a DESQview program key: WP stands for WP-PIF.DVP.
  if (result.name.Length() == 2) result.name.Append("-PIF");
  if (extension.Length() < 4) extension.Assign(".DVP");
  result.fileName = directory;
  result.fileName.Append(result.name);
  result.fileName.Append(extension);
  return result;
}

void OpenCommand() {
  for (int n = 2;; ++n) {
    pc::String<79> word(ParamWord(n, ""));
    UpperCase(word);
    if (word.Empty()) return;
    if (CharClass(word[0]) == kCharDigit) {
      WaitTenths(StrToInt(word));
    } else if (word == "H") {
      HideLastStarted();
    } else {
      OpenDvp(word, true);
    }
  }
}

void OpenDvp(pc::TextView words, bool announce) {
  // The words are taken in place, one after the other, as NextWord takes them.
  pc::String<255> taken(words);
  char* rest = taken.data();
  uint8_t length = taken.Length();
  DvpName file = ResolveDvpName(TakeFirstWord(rest, length));
  if (announce) {
    DvRedraw(DvOwnWindowSelector);
    pc::String<17> line(" Opening ");
    line.Append(file.name);
    pc::ConsoleWriteLine(line);
  }

  DvpRecord record;
  DvpReadResult read = ReadDvp(file.fileName, record);
  if (read == DvpReadResult::kNotFound) {
    ShowFileError(" ", file.fileName, " not found. ");
    return;
  }
  if (read == DvpReadResult::kReadError) {
    ShowFileError(" Error reading: ", file.fileName, " ");
    return;
  }

  pc::String<67> directory(TakeFirstWord(rest, length));
  pc::String<255> parameters(TakeFirstWord(rest, length));
  if (directory.Length() >= 2 && directory[1] == ':') {
    record.SetDrive(directory[0]);
    directory.Delete(0, 2);
  }
  // "*" or no directory word keeps the stored directory.
  if (!directory.Empty() && directory != "*") record.SetDirectory(directory);
  if (!parameters.Empty()) record.SetParameters(parameters);
  LastStartedApp = DvStartApp(record);
}

void HideLastStarted() {
  // The program may end between the test and the hide unless no other task runs meanwhile.
  DvBeginCritical();
  if (DvIsObject(LastStartedApp)) DvHide(LastStartedApp);
  DvEndCritical();
  DvRedraw(DvOwnWindowSelector);
}

void StartCommand() {
  pc::String<79> fileName(ParamWord(2, ""));
  UpperCase(fileName);
  if (fileName.Empty()) ShowUsage();
  DefaultExtension(fileName, "DVP");

  DvpRecord record;
  DvpReadResult read = ReadDvp(fileName, record);
  // In the words of OPEN's error window, but as an error report: nothing was started.
  if (read == DvpReadResult::kNotFound) ReportError("", fileName, " not found.");
  if (read == DvpReadResult::kReadError) ReportError("Error reading: ", fileName);

  pc::String<128> dirText, paramText;
  StartWords(dirText, paramText);
  if (dirText.Empty()) {
    StartForm(record, fileName, dirText, paramText);
  } else {
    ApplyStartOverrides(record, dirText, paramText);
  }
  LastStartedApp = DvStartApp(record);
}

void ApplyStartOverrides(DvpRecord& record, pc::TextView dirText, pc::TextView paramText) {
  if (dirText.Length() >= 2 && dirText[1] == ':') {
    record.SetDrive(dirText[0]);
    dirText = dirText.Sub(2);
  }
  record.SetDirectory(dirText.Left(99));
  record.SetParameters(paramText);
}

}  // namespace korvel
