#include "cmdline/cmdline.h"

#include "desqview/desqview.h"
#include "pc/dos.h"

namespace korvel {

pc::String<128> CommandLine;
pc::String<128> ArgumentLine;

const char SwitchStopChars[] = " ,-/;";

namespace {

bool IsSwitchStop(char c) {
  for (const char* stop = SwitchStopChars; *stop != 0; ++stop) {
    if (*stop == c) return true;
  }
  return false;
}

// The name with a leading slash, cut to 80 characters.
pc::String<80> SwitchName(pc::TextView name) {
  pc::String<80> key(name);
  if (key.Empty() || key[0] != '/') key.Insert(0, "/");
  return key;
}

// Looks for "name=" in the upper-cased command line; on success `value` holds what follows it.
bool FindSwitchValue(pc::TextView name, pc::Str& value) {
  pc::String<81> key(SwitchName(name));
  UpperCase(key);
  key.Append('=');
  pc::String<128> line(CommandLine);
  UpperCase(line);
  int at = line.Find(key);
  if (at < 0) return false;
  uint8_t start = static_cast<uint8_t>(at + key.Length());
  uint8_t end = start;
  while (end < CommandLine.Length() && !IsSwitchStop(CommandLine[end])) ++end;
  value.Assign(CommandLine.Sub(start, static_cast<uint8_t>(end - start)));
  return true;
}

uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0xFF;
}

}  // namespace

void CmdLineInit() {
  DvDetect();
  pc::String<128> tail;
  pc::CommandTail(tail);
  SetCommandTail(tail);
}

void SetCommandTail(pc::TextView tail) {
  CommandLine = tail;
  ArgumentLine = CommandLine;
  // A slash takes itself and everything up to the next blank with it; the blank stays.
  uint8_t i = 0;
  while (i < ArgumentLine.Length()) {
    if (ArgumentLine[i] != '/') {
      ++i;
      continue;
    }
    uint8_t end = i;
    while (end < ArgumentLine.Length() && ArgumentLine[end] != ' ') ++end;
    ArgumentLine.Delete(i, static_cast<uint8_t>(end - i));
  }
}

pc::String<255> NextWord(pc::Str& s) {
  bool quoted = false;
  for (uint8_t i = 0; i < s.Length(); ++i) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\t' || c == ',' || c == ';' || c == '=')) {
      s[i] = ' ';
    }
  }
  uint8_t blanks = 0;
  while (blanks < s.Length() && s[blanks] == ' ') ++blanks;
  s.Delete(0, blanks);

  pc::String<255> word;
  if (!s.Empty() && s[0] == '"') {
    s.Delete(0, 1);
    int close = s.Find('"');
    if (close < 0) {
      word = s;
      s.Clear();
    } else {
      word = s.Sub(0, static_cast<uint8_t>(close));
      s.Delete(0, static_cast<uint8_t>(close + 1));
    }
  } else {
    int blank = s.Find(' ');
    uint8_t length = blank < 0 ? s.Length() : static_cast<uint8_t>(blank);
    word = s.Sub(0, length);
    s.Delete(0, length);
  }
  return word;
}

pc::String<80> ParamWord(int n, pc::TextView fallback) {
  pc::String<128> rest(ArgumentLine);
  pc::String<80> word;
  for (int i = 0; i < n; ++i) {
    word = NextWord(rest);
    if (word.Empty()) break;
  }
  if (word.Empty()) word = fallback;
  return word;
}

bool SwitchPresent(pc::TextView name) {
  pc::String<80> key(SwitchName(name));
  UpperCase(key);
  pc::String<128> line(CommandLine);
  UpperCase(line);
  return line.Find(key) >= 0;
}

pc::String<80> SwitchValue(pc::TextView name, pc::TextView fallback) {
  pc::String<80> value;
  if (!FindSwitchValue(name, value)) value = fallback;
  return value;
}

int16_t SwitchNumber(pc::TextView name, int16_t fallback) {
  pc::String<80> value;
  return FindSwitchValue(name, value) ? StrToInt(value) : fallback;
}

void UpperCase(pc::Str& s) {
  for (uint8_t i = 0; i < s.Length(); ++i) {
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  }
}

int16_t StrToInt(pc::TextView s) {
  s = s.Left(20);
  uint8_t i = 0;
  while (i < s.Length() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.Length() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  uint8_t base = 10;
  if (i < s.Length() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.Length()) return 0;
  // The magnitude may reach 2^31 only for a negative value.
  uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t value = 0;
  for (; i < s.Length(); ++i) {
    uint8_t digit = DigitValue(s[i]);
    if (digit >= base) return 0;
    if (value > (limit - digit) / base) return 0;
    value = value * base + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

int16_t MinInt(int16_t a, int16_t b) {
  return a < b ? a : b;
}

void DefaultExtension(pc::Str& name, pc::TextView ext) {
  if (name.Find('.') >= 0) return;
  name.Append('.');
  name.Append(ext.Left(10));
  name.Truncate(79);
}

uint8_t CharClass(char c) {
  uint8_t code = static_cast<uint8_t>(c);
  if (code >= '0' && code <= '9') return kCharDigit;
  if (code >= 'A' && code <= 'Z') return kCharUpper;
  if (code >= 'a' && code <= 'z') return kCharLower;
  if (code < 32) return kCharControl;
  if (code >= 128) return kCharHigh;
  return kCharOther;
}

pc::String<255> PadRight(pc::TextView s, uint8_t length, char fill) {
  pc::String<255> padded(s.Left(length));
  while (padded.Length() < length) padded.Append(fill);
  return padded;
}

pc::String<255> FromAsciiz(const void* p, uint8_t limit) {
  return pc::AsciizView(p, limit);
}

void ToAsciiz(pc::TextView s, void* p) {
  pc::CopyAsciiz(s, p);
}

}  // namespace korvel
