// Base definitions shared by every unit of the program and both builds.
// Freestanding: fixed-width integers, sizes and the invariant check, nothing else.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pc {

// Ends the program because an invariant of the program itself was broken: on DOS with a short
// console message and exit code 255, on Linux loudly (abort). Never returns.
[[noreturn]] void VerifyFailed(const char* file, int line);

}  // namespace pc

// Static storage that the program always writes before it reads it: the DOS start-up leaves it
// as DOS left the memory instead of clearing it with the rest of the static data.
#define KORVEL_NOINIT __attribute__((section(".noinit")))

// Checks an invariant of the program (not an expected failure such as a missing file).
#define KORVEL_VERIFY(cond)                              \
  do {                                                   \
    if (!(cond)) ::pc::VerifyFailed(__FILE__, __LINE__); \
  } while (0)
