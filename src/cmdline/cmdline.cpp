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

// The characters besides the blank that NextWord turns into blanks outside double quotes.
inline __attribute__((always_inline)) bool IsWordSeparator(char c) {
  return c == '\t' || c == ',' || c == ';' || c == '=';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The tail taken apart once, at start-up: every later look-up of a word or a switch reads
// these instead of scanning the line again.
struct ParsedTail {
  // Where CommandLine holds a slash: a switch name always begins with one, so a look-up
  // compares only at those places.
  uint8_t slashAt[128];
  uint8_t slashCount;
  // The words of ArgumentLine as NextWord gives them one after the other, up to the first
  // empty one, side by side in `text`: word i runs from wordEnd[i - 1] (0 for the first) to
  // wordEnd[i]. A word is made of characters of the line, so `text` never holds more.
  char text[128];
  uint8_t wordEnd[64];
  uint8_t wordCount;
};
// Written by SetCommandTail before anything reads it, and only read below the counts it sets.
KORVEL_NOINIT ParsedTail parsed;

// Where the switch first stands in the command line, case ignored, or -1: a slash, the name
// without a slash of its own (so cut to 79 characters), and an equals sign when `equals`.
int FindSwitch(pc::TextView name, bool equals) {
  const char* key = name.data();
  uint8_t n = name.Length();
  if (n != 0 && key[0] == '/') ++key, --n;
  if (n > 79) n = 79;
  const char* line = CommandLine.data();
  uint8_t length = CommandLine.Length();
  char first = n != 0 ? Upper(key[0]) : '/';
  const uint8_t* at = parsed.slashAt;
  for (uint8_t count = parsed.slashCount; count != 0; ++at, --count) {
    // The slashes stand in order: once the key no longer fits after one, it fits after none.
    if (length - *at <= n + equals) break;
    const char* p = line + *at + 1;
    // Most slashes are followed by another switch's first character.
    if (n != 0 && Upper(*p) != first) continue;
    uint8_t j = 1;
    while (j < n && Upper(p[j]) == Upper(key[j])) ++j;
    if (j >= n && (!equals || p[n] == '=')) return *at;
  }
  return -1;
}

// Looks for "name=" in the command line, case ignored; on success `value` holds what follows
// it, case as typed.
bool FindSwitchValue(pc::TextView name, pc::Str& value) {
  int at = FindSwitch(name, true);
  if (at < 0) return false;
  if (!name.Empty() && name[0] == '/') name = name.Sub(1);
  uint8_t start = static_cast<uint8_t>(at + 2 + name.Left(79).Length());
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
  pc::CommandTail(CommandLine);
  SetCommandTail(CommandLine);
}

void SetCommandTail(pc::TextView text) {
  if (text.data() != CommandLine.data()) CommandLine = text;
  // One pass: a slash takes itself and everything up to the next blank with it (the blank
  // stays); what is left is ArgumentLine, and its words as ParamWord has always found them by
  // NextWord again and again on a copy. Without a double quote NextWord turns every separator
  // into a blank at its first call and its words are the runs between blanks; with quotes each
  // call counts them afresh from its own start, so then the calls are made.
  const char* line = CommandLine.data();
  uint8_t length = CommandLine.Length();
  char* arguments = ArgumentLine.data();
  uint8_t kept = 0, slashes = 0, used = 0, words = 0, wordStart = 0;
  bool inSwitch = false, quotes = false;
  for (uint8_t i = 0; i < length; ++i) {
    char c = line[i];
    if (c == '/') {
      parsed.slashAt[slashes++] = i;
      inSwitch = true;
      continue;
    }
    if (c == ' ') {
      inSwitch = false;
    } else if (inSwitch) {
      continue;
    }
    arguments[kept++] = c;
    if (c != ' ' && !IsWordSeparator(c)) {
      quotes = quotes || c == '"';
      parsed.text[used++] = c;
    } else if (used != wordStart) {
      parsed.wordEnd[words++] = wordStart = used;
    }
  }
  if (used != wordStart) parsed.wordEnd[words++] = used;
  parsed.slashCount = slashes;
  ArgumentLine.SetLength(kept);

  if (quotes) {
    used = words = 0;
    pc::String<128> rest(ArgumentLine);
    for (;;) {
      pc::String<255> word(NextWord(rest));
      if (word.Empty() || words == sizeof parsed.wordEnd) break;
      for (uint8_t i = 0; i < word.Length(); ++i) parsed.text[used++] = word[i];
      parsed.wordEnd[words++] = used;
    }
  }
  parsed.wordCount = words;
}

pc::TextView TakeFirstWord(char*& text, uint8_t& length) {
  // Through a local pointer and length: a store of a character could otherwise change them.
  char* chars = text;
  uint8_t n = length;
  // Every character that matters is below 64: one test passes over letters, and a bit of a
  // mask tells the rest.
  constexpr uint32_t kControls = 1u << '\t';
  constexpr uint32_t kPunctuation = 1u << (',' - 32) | 1u << (';' - 32) | 1u << ('=' - 32);
  bool quoted = false;
  for (char* p = chars; p != chars + n; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c >= 64) continue;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && ((c < 32 ? kControls : kPunctuation) >> (c & 31) & 1) != 0) {
      *p = ' ';
    }
  }
  uint8_t start = 0;
  while (start < n && chars[start] == ' ') ++start;
  // The word ends at the closing quote (or the end when there is none), or at a blank when it
  // does not begin with a quote; what follows a closing quote is the rest.
  uint8_t from = start;
  char stop = ' ';
  if (start < n && chars[start] == '"') {
    from = ++start;
    stop = '"';
  }
  while (n - start >= 4 && !pc::AnyByteIs(pc::FourBytes(chars + start), stop)) start += 4;
  while (start < n && chars[start] != stop) ++start;
  uint8_t cut = stop == '"' && start < n ? static_cast<uint8_t>(start + 1) : start;
  text = chars + cut;
  length = static_cast<uint8_t>(n - cut);
  return pc::TextView(chars + from, static_cast<uint8_t>(start - from));
}

pc::String<255> NextWord(pc::Str& s) {
  char* rest = s.data();
  uint8_t length = s.Length();
  pc::String<255> word(TakeFirstWord(rest, length));
  s.Delete(0, static_cast<uint8_t>(s.Length() - length));
  return word;
}

pc::TextView ParamWordView(int n, pc::TextView fallback) {
  if (n < 1 || n > parsed.wordCount) return fallback;
  uint8_t start = n == 1 ? 0 : parsed.wordEnd[n - 2];
  return pc::TextView(parsed.text + start, static_cast<uint8_t>(parsed.wordEnd[n - 1] - start));
}

pc::String<80> ParamWord(int n, pc::TextView fallback) {
  return ParamWordView(n, fallback);
}

// Each look-up first asks whether the line holds a slash at all: most lines hold none.

bool IsOwnSwitch(pc::TextView word) {
  pc::String<128> upper(word);
  UpperCase(upper);
  for (pc::TextView typed : kOwnSwitches) {
    bool prefix = typed[typed.Length() - 1] == '=';
    if (prefix ? upper.Sub(0, typed.Length()) == typed : upper == typed) return true;
  }
  return false;
}

bool SwitchPresent(pc::TextView name) {
  return parsed.slashCount != 0 && FindSwitch(name, false) >= 0;
}

pc::String<80> SwitchValue(pc::TextView name, pc::TextView fallback) {
  pc::String<80> value;
  if (parsed.slashCount == 0 || !FindSwitchValue(name, value)) value = fallback;
  return value;
}

int16_t SwitchNumber(pc::TextView name, int16_t fallback) {
  pc::String<80> value;
  return parsed.slashCount != 0 && FindSwitchValue(name, value) ? StrToInt(value) : fallback;
}

void UpperCase(pc::Str& s) {
  char* chars = s.data();
  uint8_t n = s.Length();
  for (uint8_t i = 0; i < n; ++i) chars[i] = Upper(chars[i]);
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
  uint8_t n = padded.Length();
  __builtin_memset(padded.data() + n, fill, length - n);
  padded.SetLength(length);
  return padded;
}

pc::String<255> FromAsciiz(const void* p, uint8_t limit) {
  return pc::AsciizView(p, limit);
}

void ToAsciiz(pc::TextView s, void* p) {
  pc::CopyAsciiz(s, p);
}

}  // namespace korvel
