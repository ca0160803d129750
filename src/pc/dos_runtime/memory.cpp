// The memory functions the compiler calls for copies and clears of objects. The program's data
// all lies in the one segment DS = ES, so the string instructions need no segment set-up; they
// count in CX and address through SI and DI, which is all a 64 KiB segment holds. Forward copies
// and fills move four bytes a step, then the one to three left over.
#include "pc/base.h"
#include "pc/dos_runtime/helper.h"

extern "C" {

KORVEL_HELPER void* memcpy(void* to, const void* from, size_t count) {
  void* target = to;
  size_t rest = count & 3;
  count >>= 2;
  asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
               : "+D"(target), "+S"(from), "+c"(count)
               : "r"(rest)
               : "memory");
  return to;
}

KORVEL_HELPER void* memmove(void* to, const void* from, size_t count) {
  const char* source = static_cast<const char*>(from);
  char* target = static_cast<char*>(to);
  if (target <= source || target >= source + count) return memcpy(to, from, count);
  // Overlapping with the target above the source: copy from the last byte down.
  source += count - 1;
  target += count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  return to;
}

KORVEL_HELPER void* memset(void* to, int value, size_t count) {
  void* target = to;
  uint32_t fill = static_cast<uint8_t>(value) * 0x01010101u;
  size_t rest = count & 3;
  count >>= 2;
  asm volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
               : "+D"(target), "+c"(count)
               : "a"(fill), "r"(rest)
               : "memory");
  return to;
}

KORVEL_HELPER int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (; count != 0; --count, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
