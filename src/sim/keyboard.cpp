#include "sim/keyboard.h"

#include <cstdio>
#include <vector>

namespace sim {
namespace {

// A polling program with no key to come gives up after this many looks (key polls, mouse
// reads and time-slice releases together).
constexpr int kIdlePollLimit = 1000;

// The key by its name, and what the program was given for it.
std::string Describe(const char* how, Key key, Key given) {
  char text[80];
  std::snprintf(text, sizeof text, "%s %s (%02Xh, scan %02Xh)", how, KeyName(key).c_str(),
                given.character, given.scan);
  return text;
}

}  // namespace

Keyboard::Keyboard(Core& core, Video& video) : core_(core), video_(video) {
  const Settings& settings = core.settings();
  scripted_ = settings.keysScripted;
  if (!scripted_) return;
  std::vector<ScriptStep> parsed;
  std::string error;
  if (!ParseScript(settings.keys, &parsed, &error)) core.Stop("korvel: " + error, 125);
  steps_.assign(parsed.begin(), parsed.end());
}

bool Keyboard::NextKey(bool wait, Key* key, bool* ended) {
  *ended = false;
  // A mouse action before the key: the key comes once the mouse has taken it, unless nothing
  // reads the mouse or the program waits for the keyboard alone.
  while (!steps_.empty() && steps_.front().IsMouse()) {
    if (mouseListening_ && !wait) return false;
    steps_.pop_front();
  }
  if (!steps_.empty()) {
    *key = steps_.front().key;
    if (wait) steps_.pop_front();
    return true;
  }
  if (scripted_) {
    *ended = true;
    return false;
  }
  ConsoleAdapter::KeyRead got = core_.console().ReadKey(wait, key);
  if (got == ConsoleAdapter::KeyRead::kKey) {
    // A key looked at stays until it is read.
    if (!wait) steps_.push_back(ScriptStep{*key, {}});
    return true;
  }
  if (got == ConsoleAdapter::KeyRead::kRefused) {
    core_.Stop("korvel: " + core_.console().Refusal(), 125);
    got = ConsoleAdapter::KeyRead::kEnded;
  }
  *ended = got == ConsoleAdapter::KeyRead::kEnded;
  return false;
}

void Keyboard::Service(Call& call) {
  Registers& r = call.regs;
  Key key;
  bool ended;
  // AH=00h and 01h serve an 83-key keyboard's program: the keys it lacks are passed over and
  // the grey keys come as the keypad's; 10h and 11h give every key as it is.
  bool standard = call.ah() < 0x10;
  switch (call.ah()) {
    case 0x00:
    case 0x10: {
      video_.Snapshot("key " + std::to_string(++keyReads_));
      video_.NotifyIfChanged();
      Key given;
      do {
        if (!NextKey(true, &key, &ended)) {
          call.what = "read key: none left";
          core_.Stop(core_.console().Interactive()
                         ? "korvel: the program waits for a key but the terminal has ended"
                         : "korvel: the program waits for a key but the keys ran out",
                     125);
          return;
        }
        given = key;
      } while (standard && !StandardKey(&given));
      idlePolls_ = 0;
      r.ax = static_cast<uint16_t>(given.scan << 8 | given.character);
      if (call.described) call.what = Describe("read key", key, given);
      video_.Snapshot("after key " + std::to_string(keyReads_));
      return;
    }
    case 0x02:
    case 0x12:
      // No shift, control or alternate key is held down.
      r.ax &= 0xFF00;
      call.what = "shift flags: none";
      return;
    case 0x01:
    case 0x11:
      video_.NotifyIfChanged();
      while (NextKey(false, &key, &ended)) {
        Key given = key;
        if (standard && !StandardKey(&given)) {
          // Taken out of the buffer unseen, as the BIOS does.
          steps_.pop_front();
          continue;
        }
        idlePolls_ = 0;
        r.flags &= ~0x0040;
        r.ax = static_cast<uint16_t>(given.scan << 8 | given.character);
        if (call.described) call.what = Describe("key waiting:", key, given);
        return;
      }
      r.flags |= 0x0040;
      call.what = "key waiting: none";
      waitedForInput_ = true;
      if (ended) CountIdle();
      return;
  }
  core_.Unserviced(call);
}

bool Keyboard::TakeMouseStep(MouseStep* step) {
  if (!waitedForInput_ || steps_.empty() || !steps_.front().IsMouse()) return false;
  waitedForInput_ = false;
  *step = steps_.front().mouse;
  steps_.pop_front();
  idlePolls_ = 0;
  return true;
}

void Keyboard::NothingFound() {
  if (ScriptEnded()) CountIdle();
}

void Keyboard::CountIdle() {
  if (++idlePolls_ >= kIdlePollLimit) {
    core_.Stop("korvel: the program keeps looking for a key but the keys ran out", 125);
  }
}

}  // namespace sim
