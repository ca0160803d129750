// The command line and the small string routines every unit leans on.
//
// The command tail is captured once at start-up: `CommandLine` exactly as typed and
// `ArgumentLine` with the switch text taken out. Word routines work on copies; nothing here
// changes either line afterwards. Widths are part of the behaviour: 128 for both lines, 80 for
// words and switch values, 79 for file names.
#pragma once

#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

// The command tail as DOS hands it over, without the carriage return; cut to 128 characters.
extern pc::String<128> CommandLine;
// CommandLine with every slash and the rest of its blank-delimited stretch removed.
extern pc::String<128> ArgumentLine;

// The characters that end a switch value: blank, comma, hyphen, slash, semicolon.
extern const char SwitchStopChars[];

// The program's own switches, each spelled here once: the names SwitchPresent, SwitchValue
// and SwitchNumber are asked for, and (kOwnSwitches) the forms START leaves out of its words.
// A switch with a value is typed as "name=value"; its name is a view of the typed form
// "name=" without the "=", which stays right behind the name in memory.
constexpr pc::TextView ValueSwitch(pc::TextView typed) {
  return pc::TextView(typed.data(), static_cast<uint8_t>(typed.Length() - 1));
}
constexpr pc::TextView TypedWithValue(pc::TextView name) {
  return pc::TextView(name.data(), static_cast<uint8_t>(name.Length() + 1));
}
constexpr pc::TextView kSwitchQuiet = "/Q";                      // no banner; errors on the console
constexpr pc::TextView kSwitchNoMouse = "/NOM";                  // the mouse left out
constexpr pc::TextView kSwitchOnlyIf = ValueSwitch("/ONLYIF=");  // run only if the mailbox exists
constexpr pc::TextView kSwitchNotIf = ValueSwitch("/NOTIF=");    // run only if it does not
constexpr pc::TextView kSwitchRepeat = ValueSwitch("/R=");       // BEEP's count
constexpr pc::TextView kOwnSwitches[] = {
    kSwitchQuiet, kSwitchNoMouse, TypedWithValue(kSwitchOnlyIf), TypedWithValue(kSwitchNotIf),
    TypedWithValue(kSwitchRepeat)};
// True when `word`, a blank-delimited stretch of the tail that starts with a slash, is one of
// kOwnSwitches, case ignored: the whole word, or for a form that ends in "=" its start.
bool IsOwnSwitch(pc::TextView word);

// Start-up of the unit: detects DESQview (DvDetect), then captures the DOS command tail.
void CmdLineInit();
// Sets CommandLine to `tail` (cut to 128) and ArgumentLine to it without its switches. The
// start-up captures the DOS tail through here; tests give their own.
void SetCommandTail(pc::TextView tail);

// Turns TAB, comma, semicolon and equals sign outside double quotes into blanks all over `s`,
// then removes and returns its first word (a quoted word without its quotes). What followed
// the word stays at the front of `s`. Empty when `s` holds no word or an empty quoted word.
pc::String<255> NextWord(pc::Str& s);
// NextWord in place, without copies: blanks the separators outside double quotes in the
// `length` characters at `text` and answers their first word, a view into them; `text` and
// `length` then hold what follows the word, to take the next word from as NextWord would.
pc::TextView TakeFirstWord(char*& text, uint8_t& length);
// The n-th word (1 = the first) of ArgumentLine, cut to 80; `fallback` when there are fewer
// words or an empty word comes first.
pc::String<80> ParamWord(int n, pc::TextView fallback);
// ParamWord's word, not cut: a view of the parsed tail (or `fallback`), valid until the next
// SetCommandTail.
pc::TextView ParamWordView(int n, pc::TextView fallback);
// True when the switch (a slash is put in front when missing) occurs anywhere in CommandLine,
// case ignored.
bool SwitchPresent(pc::TextView name);
// The text after "name=" in CommandLine, case as typed, up to a SwitchStopChars character;
// `fallback` when "name=" is not there. At most 80 characters.
pc::String<80> SwitchValue(pc::TextView name, pc::TextView fallback);
// StrToInt of the switch's value; `fallback` when the switch is absent.
int16_t SwitchNumber(pc::TextView name, int16_t fallback);

// Changes a-z to A-Z in place; every other code stays.
void UpperCase(pc::Str& s);
// Decimal or $hexadecimal with an optional sign, leading blanks allowed, nothing after the
// digits; the low 16 bits of the value. 0 for anything else and beyond the signed 32-bit range.
int16_t StrToInt(pc::TextView s);
int16_t MinInt(int16_t a, int16_t b);
// Appends "." + ext (ext cut to 10, the result to 79) unless the name has a full stop anywhere.
void DefaultExtension(pc::Str& name, pc::TextView ext);
// The classes of CharClass.
constexpr uint8_t kCharDigit = 0;    // 0-9
constexpr uint8_t kCharUpper = 1;    // A-Z
constexpr uint8_t kCharLower = 2;    // a-z
constexpr uint8_t kCharControl = 3;  // codes 0-31
constexpr uint8_t kCharHigh = 4;     // codes 128-255
constexpr uint8_t kCharOther = 5;    // blank, punctuation, code 127
// The class of a character: kCharDigit ... kCharOther.
uint8_t CharClass(char c);
// Exactly `length` characters: `s` cut or filled up with `fill`.
pc::String<255> PadRight(pc::TextView s, uint8_t length, char fill);
// The bytes at `p` up to the first zero byte among the first `limit` (at most 255); empty when
// none of those is zero.
pc::String<255> FromAsciiz(const void* p, uint8_t limit = 255);
// Copies the characters of `s` to `p`, then one zero byte: Length(s) + 1 bytes.
void ToAsciiz(pc::TextView s, void* p);

inline int16_t ChooseInt(bool cond, int16_t a, int16_t b) {
  return cond ? a : b;
}
inline uint8_t ChooseByte(bool cond, uint8_t a, uint8_t b) {
  return cond ? a : b;
}
inline pc::TextView ChooseStr(bool cond, pc::TextView a, pc::TextView b) {
  return cond ? a : b;
}

}  // namespace korvel
