// Files the tools read and write on the user's behalf: a file is read only when it is a regular
// file of at most a stated size (a device or FIFO would never end or block), and a file is
// written so that a failure leaves what stood at its path as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

namespace front {

// The whole of the regular file at `path`, at most `limit` bytes; false, with a message naming
// it as `what` ("the font"), when it cannot be read, is no regular file or is larger.
[[nodiscard]] bool ReadRegularFile(const std::string& path, uint64_t limit, const std::string& what,
                                   std::string* text, std::string* error);

// Writes the file at `path` through `write`, which writes to the stream it gets and answers
// false with a message when it cannot. A regular file (or none) at `path` is replaced only by a
// whole new one: it is written to a temporary file beside it, closed, and then renamed over it
// (through symbolic links, over the file they lead to), keeping the old file's permissions.
// Anything else there (a device, a FIFO, a descriptor's link such as /dev/stdout to a deleted
// file) is written as it stands and never removed. On failure, the path holds what it held.
[[nodiscard]] bool ReplaceFile(const std::string& path,
                               const std::function<bool(std::FILE*, std::string*)>& write,
                               std::string* error);

// A file a tool reads, and what it is to the user ("the snapshot file").
struct Input {
  std::string path;
  const char* what;
};

// False, with a message, when `output` (given as `option`, "--output") is the very file of one
// of the inputs: the same device and inode, also through a symbolic or a hard link, so that
// writing it would destroy what is read. Paths that do not exist are no input.
[[nodiscard]] bool OutputIsNoInput(const std::string& option, const std::string& output,
                                   std::initializer_list<Input> inputs, std::string* error);

}  // namespace front
