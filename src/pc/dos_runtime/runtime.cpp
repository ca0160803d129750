// The C++ language support the compiler expects of the DOS build: operator new and delete on
// the program's heap, the hooks for static objects and pure virtual calls, and the 64-bit
// division helpers, for which no library exists in this mode.
#include "pc/dos_runtime/helper.h"
#include "pc/heap.h"

KORVEL_HELPER void* operator new(size_t size) {
  return pc::HeapAlloc(size);
}
KORVEL_HELPER void* operator new[](size_t size) {
  return pc::HeapAlloc(size);
}
KORVEL_HELPER void operator delete(void* block) noexcept {
  pc::HeapFree(block);
}
KORVEL_HELPER void operator delete[](void* block) noexcept {
  pc::HeapFree(block);
}
KORVEL_HELPER void operator delete(void* block, size_t) noexcept {
  pc::HeapFree(block);
}
KORVEL_HELPER void operator delete[](void* block, size_t) noexcept {
  pc::HeapFree(block);
}

extern "C" {

// The program ends through pc::Halt and never runs the destructors of static objects, so none
// are registered.
void* __dso_handle = nullptr;
KORVEL_HELPER int __cxa_atexit(void (*)(void*), void*, void*) {
  return 0;
}

KORVEL_HELPER void __cxa_pure_virtual() {
  KORVEL_VERIFY(false);
}

// 64-bit shifts, which the compiler calls when it optimises for size; by 0 to 63 bits, on the
// two 32-bit halves.
union Halves {
  uint64_t whole;
  struct {
    uint32_t low, high;
  };
};

KORVEL_HELPER uint64_t __ashldi3(uint64_t value, int bits) {
  Halves v{value}, r{0};
  if (bits >= 32) {
    r.high = v.low << (bits - 32);
  } else if (bits > 0) {
    r.high = v.high << bits | v.low >> (32 - bits);
    r.low = v.low << bits;
  } else {
    r = v;
  }
  return r.whole;
}

KORVEL_HELPER uint64_t __lshrdi3(uint64_t value, int bits) {
  Halves v{value}, r{0};
  if (bits >= 32) {
    r.low = v.high >> (bits - 32);
  } else if (bits > 0) {
    r.low = v.low >> bits | v.high << (32 - bits);
    r.high = v.high >> bits;
  } else {
    r = v;
  }
  return r.whole;
}

KORVEL_HELPER int64_t __ashrdi3(int64_t value, int bits) {
  Halves v{static_cast<uint64_t>(value)}, r{0};
  int32_t high = static_cast<int32_t>(v.high);
  if (bits >= 32) {
    r.low = static_cast<uint32_t>(high >> (bits - 32));
    r.high = static_cast<uint32_t>(high >> 31);
  } else if (bits > 0) {
    r.low = v.low >> bits | v.high << (32 - bits);
    r.high = static_cast<uint32_t>(high >> bits);
  } else {
    r = v;
  }
  return static_cast<int64_t>(r.whole);
}

// Unsigned 64-bit division by shift and subtract; `remainder` may be null.
static uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  KORVEL_VERIFY(divisor != 0);
  uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

KORVEL_HELPER uint64_t __udivdi3(uint64_t a, uint64_t b) {
  return DivideUnsigned(a, b, nullptr);
}

KORVEL_HELPER uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t rest;
  DivideUnsigned(a, b, &rest);
  return rest;
}

// Signed division truncates towards zero; the remainder takes the dividend's sign.
KORVEL_HELPER int64_t __divdi3(int64_t a, int64_t b) {
  uint64_t q = DivideUnsigned(a < 0 ? -static_cast<uint64_t>(a) : a,
                              b < 0 ? -static_cast<uint64_t>(b) : b, nullptr);
  return (a < 0) != (b < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

KORVEL_HELPER int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t rest;
  DivideUnsigned(a < 0 ? -static_cast<uint64_t>(a) : a, b < 0 ? -static_cast<uint64_t>(b) : b,
                 &rest);
  return a < 0 ? -static_cast<int64_t>(rest) : static_cast<int64_t>(rest);
}

}  // extern "C"
