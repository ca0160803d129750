// Screen snapshots as the simulated PC writes them (KORVEL_SCREEN): one JSON object per line
// with the text rows as UTF-8, the attributes as hex digits, the cursor and its shape.
#pragma once

#include <string>
#include <vector>

#include "front/picture.h"

namespace front {

// Reads the lines of a snapshot file; false, with a message, when it does not open.
[[nodiscard]] bool ReadSnapshotLines(const std::string& path, std::vector<std::string>* lines,
                                     std::string* error);

// Turns one snapshot line into a text screen. False, with a message, when the line is not a
// snapshot: not JSON, a field missing or of the wrong kind, rows of unequal or odd lengths.
[[nodiscard]] bool ParseSnapshot(const std::string& line, TextScreen* screen, std::string* error);

}  // namespace front
