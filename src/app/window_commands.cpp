#include "app/window_commands.h"

#include "app/report.h"
#include "cmdline/cmdline.h"
#include "desqview/desqview.h"

namespace korvel {

namespace {

// Word 2 as ON (true) or OFF (false), case ignored; anything else shows the usage screen.
bool ReadOnOff() {
  pc::String<4> word(ParamWord(2, ""));
  UpperCase(word);
  if (word == "ON") return true;
  if (word != "OFF") ShowUsage();
  return false;
}

// Word k as a number 0-127; a missing word (128) or one out of range shows the usage screen.
uint8_t ReadCoordinate(int k) {
  uint16_t value = static_cast<uint16_t>(StrToInt(ParamWord(k, "128")));
  if (value > 127) ShowUsage();
  return static_cast<uint8_t>(value);
}

}  // namespace

void BeepCommand() {
  uint16_t count = static_cast<uint16_t>(SwitchNumber(kSwitchRepeat, 1));
  for (uint16_t pass = 0; pass < count; ++pass) {
    int j = 2;
    for (;;) {
      pc::String<10> frequency(ParamWord(j, ChooseStr(j == 2, "900", "")));
      ++j;
      if (frequency.Empty()) break;
      int16_t duration = StrToInt(ParamWord(j, "7"));
      ++j;
      DvSound(static_cast<uint16_t>(StrToInt(frequency)), static_cast<uint16_t>(duration));
    }
  }
}

void FrameCommand() {
  DvFrame(DvOwnWindowSelector, ReadOnOff());
  DvRedraw(DvOwnWindowSelector);
}

void JustifyCommand() {
  DvJustify(ReadOnOff());
}

void NameCommand() {
  pc::String<80> name(ParamWord(2, ""));
  UpperCase(name);
  if (name.Empty()) ShowUsage();
  // Look-up and naming in one region: no other task can take the name in between.
  DvBeginCritical();
  if (DvFindMailbox(name) != 0) {
    DvEndCritical();
    pc::String<255> message("Mail box name ");
    message.Append(name);
    message.Append(" already exists.");
    ReportError(message);
  }
  DvNameMailbox(DvOwnMailbox(), name);
  DvEndCritical();
}

void ResizeCommand() {
  uint8_t row = ReadCoordinate(2);
  uint8_t col = ReadCoordinate(3);
  uint8_t length = ReadCoordinate(4);
  uint8_t width = ReadCoordinate(5);
  DvSetSize(DvOwnWindowSelector, length, width);
  DvSetPosition(DvOwnWindowSelector, row, col);
  DvRedraw(DvOwnWindowSelector);
}

void WaitTenths(int16_t tenths) {
  DvWait(tenths < 0 ? 0 : int32_t{tenths} * 10);
}

void WaitCommand() {
  WaitTenths(StrToInt(ParamWord(2, "10")));
}

void ForeOnlyCommand() {
  DvForegroundOnly(DvOwnWindowSelector, ReadOnOff());
}

}  // namespace korvel
