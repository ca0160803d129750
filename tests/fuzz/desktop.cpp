// Fuzz target: the simulated desktop's state file, any bytes, as a command that reads and
// changes it finds it. The first byte picks the command, the rest is the file.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16385) return -1;
  static const char* const kTails[] = {" /q /notif=x open wp h 1 wp", " /q name x",
                                       " resize 1 2 3 4", " /onlyif=x beep 1 1"};
  fuzz::Input input;
  input.files = fuzz::StandardFiles();
  input.hasDesktop = true;
  input.desktop.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  input.tail = kTails[data[0] % 4];
  fuzz::Run(input);
  return 0;
}
