// Fuzz target: the command tail, any bytes, at most 127 of them, with a program record and a
// menu on drive C: and Enter as the only key.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 127) return -1;
  fuzz::Input input;
  input.tail.assign(reinterpret_cast<const char*>(data), size);
  input.files = fuzz::StandardFiles();
  input.keys = "Enter";
  fuzz::Run(input);
  return 0;
}
