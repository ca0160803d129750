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
  return n < limit ? TextView(bytes, n) : TextView();
}

void CopyAsciiz(TextView text, void* p) {
  char* bytes = static_cast<char*>(p);
  for (uint8_t i = 0; i < text.Length(); ++i) bytes[i] = text[i];
  bytes[text.Length()] = 0;
}

TextView::TextView(const char* literal) : data_(literal), length_(CStringLength(literal)) {
  KORVEL_VERIFY(literal[length_] == 0);
}

TextView TextView::Sub(uint8_t start, uint8_t count) const {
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
  if (needle.length_ > length_) return -1;
  unsigned last = length_ - needle.length_;
  for (unsigned i = 0; i <= last; ++i) {
    if (Sub(static_cast<uint8_t>(i), needle.length_) == needle) return static_cast<int>(i);
  }
  return -1;
}

bool operator==(TextView a, TextView b) {
  if (a.length_ != b.length_) return false;
  for (uint8_t i = 0; i < a.length_; ++i) {
    if (a.data_[i] != b.data_[i]) return false;
  }
  return true;
}

void Str::Assign(TextView text) {
  // The source may be part of this string (s.Assign(s.Sub(2))): copy forward, which is safe
  // because the source never starts before the destination.
  uint8_t n = text.Length() < capacity_ ? text.Length() : capacity_;
  const char* from = text.data();
  for (uint8_t i = 0; i < n; ++i) data_[i] = from[i];
  length_ = n;
}

void Str::Append(TextView text) {
  Insert(length_, text);
}

void Str::Append(char c) {
  if (length_ < capacity_) data_[length_++] = c;
}

void Str::Insert(uint8_t at, TextView text) {
  if (at > length_) at = length_;
  // A copy first: the inserted text may be a view of this very string.
  char copy[255];
  uint8_t count = text.Length();
  for (uint8_t i = 0; i < count; ++i) copy[i] = text[i];
  unsigned room = capacity_ - at;
  unsigned take = count < room ? count : room;
  unsigned tail = length_ - at;
  unsigned keepTail = tail < room - take ? tail : room - take;
  for (unsigned i = keepTail; i-- > 0;) data_[at + take + i] = data_[at + i];
  for (unsigned i = 0; i < take; ++i) data_[at + i] = copy[i];
  length_ = static_cast<uint8_t>(at + take + keepTail);
}

void Str::Delete(uint8_t at, uint8_t count) {
  if (at >= length_) return;
  unsigned rest = length_ - at;
  unsigned n = count < rest ? count : rest;
  for (unsigned i = at; i + n < length_; ++i) data_[i] = data_[i + n];
  length_ = static_cast<uint8_t>(length_ - n);
}

void Str::Truncate(uint8_t length) {
  if (length < length_) length_ = length;
}

}  // namespace pc
