// Screen snapshots as the simulated PC writes them (KORVEL_SCREEN): one JSON object per line
// with the text rows as UTF-8, the attributes as hex digits, the cursor and its shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/screen.h"

namespace front {

// A snapshot file is a regular file of at most this size: some 5,000 snapshots of a full
// screen.
constexpr uint64_t kLargestSnapshotFile = 64 * 1024 * 1024;

// Reads the lines of a snapshot file; false, with a message, when it does not open, is no
// regular file or is larger than kLargestSnapshotFile.
[[nodiscard]] bool ReadSnapshotLines(const std::string& path, std::vector<std::string>* lines,
                                     std::string* error);

// Turns one snapshot line into the screen it shows. False, with a message, when the line is not
// a snapshot: not JSON, a field missing or of the wrong kind, not 25 rows of equal lengths of at
// most 80 cells.
[[nodiscard]] bool ParseSnapshot(const std::string& line, sim::ScreenView* screen,
                                 std::string* error);

// Snapshot `index` of the file at `path` (1 the first, -1 the last, -2 the one before). False,
// with a message naming the file and the snapshot, when the file does not open, holds no such
// snapshot or the snapshot is not one.
[[nodiscard]] bool ReadSnapshot(const std::string& path, long index, sim::ScreenView* screen,
                                std::string* error);

// A snapshot index as given on a command line: a whole number other than 0.
[[nodiscard]] bool ParseSnapshotIndex(const char* text, long* index);

}  // namespace front
