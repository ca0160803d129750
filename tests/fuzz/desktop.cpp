// Fuzz target: the simulated desktop's state file, any bytes, as runs of commands that read and
// change it find it.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return -1;
  fuzz::Input input;
  input.files = fuzz::StandardFiles();
  input.hasDesktop = true;
  input.desktop.assign(reinterpret_cast<const char*>(data), size);
  input.tail = " /q /notif=x open wp h 1 wp";
  fuzz::Run(input);
  // The second run finds the desktop the first one left.
  input.hasDesktop = false;
  input.tail = " /q name x";
  fuzz::Run(input);
  input.tail = " resize 1 2 3 4";
  fuzz::Run(input);
  return 0;
}
