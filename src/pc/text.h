// Length-prefixed byte strings of at most 255 characters in the PC character set.
//
// Every string variable has a declared capacity (`String<N>`) and every way of storing text into
// one truncates: assigning, appending or inserting a longer text keeps the characters that fit
// and drops the rest. The capacities are part of the program's behaviour, so they stay visible
// in the types. Positions are 0-based.
#pragma once

#include "pc/base.h"

namespace pc {

// Selects the overloads that take a zero-terminated text by pointer, so that a string literal
// goes to the array overloads, which know its length when compiling.
template <typename T>
struct IsCharPointer {
  static constexpr bool kValue = false;
};
template <>
struct IsCharPointer<const char*> {
  static constexpr bool kValue = true;
};
template <>
struct IsCharPointer<char*> {
  static constexpr bool kValue = true;
};
template <bool B>
struct EnableIf {};
template <>
struct EnableIf<true> {
  using Type = int;
};
template <typename T>
using IfCharPointer = typename EnableIf<IsCharPointer<T>::kValue>::Type;

// A read-only view of characters owned elsewhere: a string, a literal or a record field.
class TextView {
 public:
  constexpr TextView() = default;
  constexpr TextView(const char* data, uint8_t length) : data_(data), length_(length) {}
  // A string literal (or a constant array holding exactly a zero-terminated text): its length
  // is known when compiling.
  template <size_t N>
  constexpr TextView(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
      : data_(literal), length_(static_cast<uint8_t>(N - 1)) {
    static_assert(N >= 1 && N <= 256, "a text of at most 255 characters");
  }
  // A buffer is not a literal: its text may end anywhere in it.
  template <size_t N>
  TextView(char (&buffer)[N]) = delete;
  // A zero-terminated text by pointer, its length counted now; more than 255 characters is a
  // programming error.
  template <typename T, IfCharPointer<T> = 0>
  TextView(T text) : TextView(FromCString(text)) {}  // NOLINT(google-explicit-constructor)
  static TextView FromCString(const char* text);

  constexpr const char* data() const { return data_; }
  constexpr uint8_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  constexpr char operator[](uint8_t i) const { return data_[i]; }
  // The characters from `start` on, at most `count` of them (cut at the end of the view).
  TextView Sub(uint8_t start, uint8_t count = 255) const;
  // The first `count` characters (the whole view when shorter).
  TextView Left(uint8_t count) const { return Sub(0, count); }
  // Position of the first `c` at or after `from`, or -1.
  int Find(char c, uint8_t from = 0) const;
  // Position of the first occurrence of `needle`, or -1; an empty needle is found at 0.
  int Find(TextView needle) const;

  friend bool operator==(TextView a, TextView b);
  friend bool operator!=(TextView a, TextView b) { return !(a == b); }

 private:
  const char* data_ = "";
  uint8_t length_ = 0;
};

// The storage-independent part of a string: every operation that changes text truncates at the
// capacity. Not used on its own; `String<N>` supplies the storage.
class Str {
 public:
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;

  operator TextView() const { return TextView(data(), length_); }  // NOLINT
  TextView View() const { return TextView(data(), length_); }
  // The characters lie right behind this header: String<N> holds them there.
  const char* data() const { return reinterpret_cast<const char*>(this) + sizeof(Str); }
  // The characters, to change in place (the length stays).
  char* data() { return reinterpret_cast<char*>(this) + sizeof(Str); }
  uint8_t Length() const { return length_; }
  uint8_t Capacity() const { return capacity_; }
  bool Empty() const { return length_ == 0; }
  char operator[](uint8_t i) const { return data()[i]; }
  char& operator[](uint8_t i) { return data()[i]; }
  TextView Sub(uint8_t start, uint8_t count = 255) const { return View().Sub(start, count); }
  int Find(char c, uint8_t from = 0) const { return View().Find(c, from); }
  int Find(TextView needle) const { return View().Find(needle); }

  // Replaces the text, keeping what fits.
  [[gnu::noinline]] void Assign(TextView text);
  // Appends, keeping what fits.
  [[gnu::noinline]] void Append(TextView text);
  void Append(char c);
  // Inserts before position `at` (at most the length); characters pushed past the capacity
  // are lost.
  [[gnu::noinline]] void Insert(uint8_t at, TextView text);
  // Removes up to `count` characters from position `at`; nothing when `at` is past the end.
  [[gnu::noinline]] void Delete(uint8_t at, uint8_t count);
  // Cuts the text to at most `length` characters.
  void Truncate(uint8_t length);
  void Clear() { length_ = 0; }
  // Makes the first `length` characters of the storage the text (at most the capacity), for a
  // text written into data() in place.
  void SetLength(uint8_t length) { length_ = length < capacity_ ? length : capacity_; }

 protected:
  explicit Str(uint8_t capacity) : capacity_(capacity) {}

 private:
  uint8_t capacity_;
  uint8_t length_ = 0;
};

// The parameter is not called Capacity: Str::Capacity() would hide it inside the class.
template <uint8_t N>
class String : public Str {
 public:
  String() : Str(N) {}
  String(TextView text) : Str(N) { Assign(text); }  // NOLINT
  template <size_t M>
  String(const char (&literal)[M]) : String(TextView(literal)) {}  // NOLINT
  template <typename T, IfCharPointer<T> = 0>
  String(T text) : String(TextView(text)) {}  // NOLINT
  String(const String& other) : Str(N) { Assign(other); }
  String& operator=(const String& other) {
    Assign(other);
    return *this;
  }
  String& operator=(TextView text) {
    Assign(text);
    return *this;
  }
  template <size_t M>
  String& operator=(const char (&literal)[M]) {
    return *this = TextView(literal);
  }
  // The same characters as Str's, reached through the member, whose size the compiler sees.
  const char* data() const { return storage_; }
  char* data() { return storage_; }
  char operator[](uint8_t i) const { return storage_[i]; }
  char& operator[](uint8_t i) { return storage_[i]; }

 private:
  char storage_[N];
};
static_assert(sizeof(String<1>) == sizeof(Str) + 1 && sizeof(String<255>) == sizeof(Str) + 255,
              "a string's characters lie right behind its header");

inline bool operator==(const Str& a, TextView b) {
  return a.View() == b;
}
inline bool operator!=(const Str& a, TextView b) {
  return !(a.View() == b);
}

// Scanning text four characters at a time: the four bytes from `p` as one value, and whether
// one of them is zero, `c` or below `limit` (at most 128). Each answer is exact for the four
// bytes together, not for which of them it is.
inline uint32_t FourBytes(const char* p) {
  uint32_t x;
  __builtin_memcpy(&x, p, 4);
  return x;
}
inline bool AnyZeroByte(uint32_t x) {
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}
inline bool AnyByteIs(uint32_t x, uint8_t c) {
  return AnyZeroByte(x ^ (c * 0x01010101u));
}
inline bool AnyByteBelow(uint32_t x, uint8_t limit) {
  return ((x - limit * 0x01010101u) & ~x & 0x80808080u) != 0;
}

// Length of a zero-terminated text, at most `limit`.
uint8_t CStringLength(const char* text, uint8_t limit = 255);
// The bytes at `p` up to the first zero byte among the first `limit`; empty when none of those
// is zero.
TextView AsciizView(const void* p, uint8_t limit);
// Copies the characters of `text` to `p`, then one zero byte: Length + 1 bytes.
void CopyAsciiz(TextView text, void* p);

}  // namespace pc
