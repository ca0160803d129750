/*
 * Appends JSON to a single string, with two flags placing the commas: each key and value passes
 * through Separate, and Key sets afterKey_ so that the value after its colon gets no comma.
 */
#include "sim/json.h"

#include <cstdio>

namespace sim {

void Json::Separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) text_ += ',';
  first_ = false;
}

void Json::Open(char c) {
  Separate();
  text_ += c;
  first_ = true;
}

void Json::Close(char c) {
  text_ += c;
  // The closed container is itself a value of the level around it, so whatever follows there needs
  // a comma. This lets one flag serve nested levels without a stack.
  first_ = false;
}

void Json::Key(const std::string& key) {
  String(key);
  text_ += ':';
  afterKey_ = true;
}

void Json::String(const std::string& value) {
  Separate();
  text_ += '"';
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        text_ += "\\\"";
        break;
      case '\\':
        text_ += "\\\\";
        break;
      case '\n':
        text_ += "\\n";
        break;
      case '\r':
        text_ += "\\r";
        break;
      case '\t':
        text_ += "\\t";
        break;
      default:
        if (u < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          text_ += escaped;
        } else {
          text_ += c;
        }
    }
  }
  text_ += '"';
}

void Json::Number(long value) {
  Separate();
  text_ += std::to_string(value);
}

void Json::Bool(bool value) {
  Separate();
  text_ += value ? "true" : "false";
}

}  // namespace sim
