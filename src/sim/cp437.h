// Code page 437, the PC's character set, and UTF-8, the host's.
#pragma once

#include <string>

namespace sim {

// Bytes 00h-7Fh are ASCII (control characters included); 80h-FFh become their code page 437
// characters.
std::string Cp437ToUtf8(const std::string& text);

// The inverse: characters without a code page 437 byte become '?'; bytes that are not valid
// UTF-8 are taken over unchanged.
std::string Utf8ToCp437(const std::string& text);

}  // namespace sim
