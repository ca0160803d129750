// Fuzz target: a menu file (.MNU) of any content, listed by MENU and one of its entries chosen.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  fuzz::Input input;
  input.files = fuzz::StandardFiles();
  input.files.push_back({"FUZZ.MNU", std::string(reinterpret_cast<const char*>(data), size)});
  input.tail = " menu fuzz";
  input.keys = "Down PgDn Up Enter";
  fuzz::Run(input);
  return 0;
}
