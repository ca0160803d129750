#include "front/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace front {

bool ReadRegularFile(const std::string& path, uint64_t limit, const std::string& what,
                     std::string* text, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot open " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = what + " " + path + " is not a regular file";
    return false;
  }
  auto tooLarge = [&] {
    *error = what + " " + path + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  };
  if (static_cast<uint64_t>(info.st_size) > limit) return tooLarge();
  // Regular a moment ago; the open must not block even if that changed.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > limit) {
      close(fd);
      return tooLarge();
    }
  }
  close(fd);
  return true;
}

namespace {

bool WriteStream(std::FILE* stream, const std::string& path, bool sync,
                 const std::function<bool(std::FILE*, std::string*)>& write, std::string* error) {
  std::string why;
  bool ok = write(stream, &why);
  ok = std::fflush(stream) == 0 && !std::ferror(stream) && ok;
  // On the disk before it takes the old file's name, so that a power cut leaves one of the two.
  if (ok && sync) ok = fsync(fileno(stream)) == 0;
  int lastError = errno;
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    lastError = errno;
  }
  if (!ok) {
    *error = "cannot write " + path + ": " + (why.empty() ? std::strerror(lastError) : why);
  }
  return ok;
}

}  // namespace

bool ReplaceFile(const std::string& path,
                 const std::function<bool(std::FILE*, std::string*)>& write, std::string* error) {
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  // The new file takes the name of the file the path leads to (through links). What is no
  // regular file, or a file with no name to be found by (a link to the descriptor of a deleted
  // file), is written in place.
  std::string target = path;
  bool inPlace = false;
  if (exists) {
    char resolved[PATH_MAX];
    struct stat found;
    inPlace = !S_ISREG(info.st_mode) || realpath(path.c_str(), resolved) == nullptr ||
              stat(resolved, &found) != 0 || found.st_dev != info.st_dev ||
              found.st_ino != info.st_ino;
    if (!inPlace) target = resolved;
  }
  if (inPlace) {
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    return WriteStream(stream, path, false, write, error);
  }
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~mask));
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  if (!WriteStream(stream, path, true, write, error)) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool OutputIsNoInput(const std::string& option, const std::string& output,
                     std::initializer_list<Input> inputs, std::string* error) {
  struct stat out {};
  if (stat(output.c_str(), &out) != 0) return true;
  for (const Input& input : inputs) {
    struct stat in {};
    if (input.path.empty() || stat(input.path.c_str(), &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      *error = option + " " + output + " is " + input.what + " " + input.path +
               ", which the picture would destroy; nothing written, the file is as it was";
      return false;
    }
  }
  return true;
}

}  // namespace front
