// Fuzz target: a key script for the program's interactive screens. The first byte picks the
// screen (the Start form, the menu's pick list, the usage screen), the rest is the script.
#include "sim/keys.h"

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return -1;
  static const char* const kTails[] = {" start wp", " menu main", " /nom menu main", " x"};
  fuzz::Input input;
  input.files = fuzz::StandardFiles();
  input.tail = kTails[data[0] % 4];
  input.keys = fuzz::Text(data + 1, size - 1, 1023);
  std::vector<sim::ScriptStep> steps;
  std::string error;
  if (!sim::ParseScript(input.keys, &steps, &error)) return -1;
  input.maySave = true;
  fuzz::Run(input);
  return 0;
}
