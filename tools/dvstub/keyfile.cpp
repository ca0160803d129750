// dvstub-keys SCRIPT FILE: writes the keys of a key script (the simulated PC's KORVEL_KEYS) as
// the DESQview stand-in reads them: one little-endian word per key, scan code high, character
// low. Exit 1 with a message for a script the simulated PC would refuse, or one longer than the
// stand-in holds.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/keys.h"

namespace {
constexpr size_t kKeySlots = 512;  // KEY_SLOTS in dvstub.asm
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dvstub-keys SCRIPT FILE\n");
    return 2;
  }
  std::vector<sim::Key> keys;
  std::string error;
  if (!sim::ParseKeyScript(argv[1], &keys, &error)) {
    std::fprintf(stderr, "dvstub-keys: %s\n", error.c_str());
    return 1;
  }
  if (keys.size() > kKeySlots) {
    std::fprintf(stderr, "dvstub-keys: %zu keys, the stand-in holds %zu\n", keys.size(), kKeySlots);
    return 1;
  }
  std::string words;
  for (const sim::Key& key : keys) {
    words += static_cast<char>(key.character);
    words += static_cast<char>(key.scan);
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(words.data(), 1, words.size(), out) != words.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "dvstub-keys: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
