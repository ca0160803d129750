// A small JSON writer for the trace and korvel-desktop: objects, arrays, strings (already
// UTF-8), numbers and booleans, written compactly on one line.
#pragma once

#include <string>

namespace sim {

class Json {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The key of the next value inside an object.
  void Key(const std::string& key);
  void String(const std::string& value);
  void Number(long value);
  void Bool(bool value);

  void Field(const std::string& key, const std::string& value) { Key(key), String(value); }
  void Field(const std::string& key, const char* value) { Key(key), String(value); }
  void Field(const std::string& key, int value) { Key(key), Number(value); }
  void Field(const std::string& key, bool value) { Key(key), Bool(value); }

  const std::string& Text() const { return text_; }

 private:
  void Open(char c);
  void Close(char c);
  void Separate();

  std::string text_;
  bool first_ = true;  // no value yet at the current level
  bool afterKey_ = false;
};

}  // namespace sim
