/*
 * Measures, searches and edits byte strings whose lengths fit in a uint8_t. A TextView only points
 * at characters owned elsewhere, so cutting or searching one copies nothing. The Str methods
 * change their storage in place and clamp each amount to the room left before any byte moves, so
 * length_ never passes capacity_.
 */
#include "pc/text.h"

namespace pc {

uint8_t CStringLength(const char* text, uint8_t limit) {
  uint8_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

TextView AsciizView(const void* p, uint8_t limit) {
  const char* bytes = static_cast<const char*>(p);
  uint8_t n = CStringLength(bytes, limit);
  // Reaching the limit means no zero byte was found, so the text counts as unterminated and is
  // dropped whole rather than cut.
  return n < limit ? TextView(bytes, n) : TextView();
}

void CopyAsciiz(TextView text, void* p) {
  char* bytes = static_cast<char*>(p);
  for (uint8_t i = 0; i < text.Length(); ++i) bytes[i] = text[i];
  bytes[text.Length()] = 0;
}

TextView TextView::FromCString(const char* text) {
  TextView view(text, CStringLength(text));
  // The count stops at 255, so a longer text shows a nonzero byte here and fails the check.
  KORVEL_VERIFY(text[view.length_] == 0);
  return view;
}

TextView TextView::Sub(uint8_t start, uint8_t count) const {
  // Without this, length_ - start would go negative and wrap to a large count.
  if (start >= length_) return TextView(data_ + length_, 0);
  uint8_t rest = static_cast<uint8_t>(length_ - start);
  return TextView(data_ + start, count < rest ? count : rest);
}

int TextView::Find(char c, uint8_t from) const {
  for (unsigned i = from; i < length_; ++i) {
    if (data_[i] == c) return static_cast<int>(i);
  }
  return -1;
}

int TextView::Find(TextView needle) const {
  // Keeps the unsigned subtraction below from wrapping.
  if (needle.length_ > length_) return -1;
  unsigned last = length_ - needle.length_;
  for (unsigned i = 0; i <= last; ++i) {
    if (Sub(static_cast<uint8_t>(i), needle.length_) == needle) return static_cast<int>(i);
  }
  return -1;
}

bool operator==(TextView a, TextView b) {
  return a.length_ == b.length_ && __builtin_memcmp(a.data_, b.data_, a.length_) == 0;
}

// The copies below move bytes with memmove: a source that is part of the string itself
// (s.Assign(s.Sub(2)), s.Append(s)) is read before it is overwritten.

void Str::Assign(TextView text) {
  uint8_t n = text.Length() < capacity_ ? text.Length() : capacity_;
  __builtin_memmove(data(), text.data(), n);
  length_ = n;
}

void Str::Append(TextView text) {
  unsigned room = capacity_ - length_;
  unsigned n = text.Length() < room ? text.Length() : room;
  __builtin_memmove(data() + length_, text.data(), n);
  length_ = static_cast<uint8_t>(length_ + n);
}

void Str::Append(char c) {
  if (length_ < capacity_) data()[length_++] = c;
}

void Str::Insert(uint8_t at, TextView text) {
  if (at > length_) at = length_;
  unsigned room = capacity_ - at;
  unsigned take = text.Length() < room ? text.Length() : room;
  unsigned tail = length_ - at;
  // With capacity 10, inserting "XYZ" at 6 into "abcdefgh" gives room 4, take 3, tail 2 and
  // keepTail 1: "abcdefXYZg", the "h" lost.
  unsigned keepTail = tail < room - take ? tail : room - take;
  // Only a text taken from this very string needs a copy: moving the tail would change it.
  char copy[255];
  const char* from = text.data();
  if (from + take > data() && from < data() + capacity_) {
    __builtin_memcpy(copy, from, take);
    from = copy;
  }
  // The tail moves first, since the new text is written over its old place.
  __builtin_memmove(data() + at + take, data() + at, keepTail);
  __builtin_memcpy(data() + at, from, take);
  length_ = static_cast<uint8_t>(at + take + keepTail);
}

void Str::Delete(uint8_t at, uint8_t count) {
  if (at >= length_) return;
  unsigned rest = length_ - at;
  // Clamped so that rest - n cannot wrap: length 5, at 3, count 9 removes 2.
  unsigned n = count < rest ? count : rest;
  __builtin_memmove(data() + at, data() + at + n, rest - n);
  length_ = static_cast<uint8_t>(length_ - n);
}

void Str::Truncate(uint8_t length) {
  if (length < length_) length_ = length;
}

}  // namespace pc
