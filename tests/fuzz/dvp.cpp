// Fuzz target: a program record file (.DVP) of any length, opened by OPEN, started by START
// with a directory, or shown in the Start form and saved by its Save & Run. The first byte picks
// the run, the rest is the file.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4097) return -1;
  static const struct {
    const char* tail;
    const char* keys;
  } kRuns[] = {
      {" open fuzz 1 h", ""},
      {" /q start fuzz d:\\x\\y -p", ""},
      {" start fuzz", "End x Tab Home y F3"},
  };
  const auto& run = kRuns[data[0] % 3];
  fuzz::Input input;
  input.files = fuzz::StandardFiles();
  input.files.push_back(
      {"FUZZ.DVP", std::string(reinterpret_cast<const char*>(data) + 1, size - 1)});
  input.tail = run.tail;
  input.keys = run.keys;
  input.maySave = true;
  fuzz::Run(input);
  return 0;
}
