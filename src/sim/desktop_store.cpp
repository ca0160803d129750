/*
 * Keeps one desktop in a file that several processes can share, using a lock on a separate file.
 * Lock comes first; Load then reads and parses the text, and Save writes a changed desktop to a
 * second file and renames that over the first. Two pieces of state save work between calls: the
 * cached text and desktop spare a parse when the file reads the same, while loaded_, which ends
 * with the lock, spares a write when nothing changed. The functions at the end pick the path from
 * the environment.
 */
#include "sim/desktop_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/text.h"

namespace sim {

DesktopStore::DesktopStore(std::string path) : path_(std::move(path)) {}

DesktopStore::~DesktopStore() {
  UnlockAll();
  if (lockFd_ >= 0) close(lockFd_);
}

bool DesktopStore::Lock(std::string* error) {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  // The lock sits on a file of its own because Save renames a new file over the desktop: a lock on
  // the desktop itself would stay with the replaced file, and a later opener would lock a
  // different one.
  if (lockFd_ < 0) {
    if (!DesktopFileUsable(path_, error)) return false;
    std::string lockPath = path_ + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
      *error = "cannot open the desktop's lock file " + lockPath + ": " + std::strerror(errno);
      return false;
    }
  }
  // A signal can interrupt the wait, which then starts again. On any other failure depth_ stays 0,
  // so a later Unlock does nothing, and the open descriptor serves the next attempt.
  while (flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      *error = "cannot lock the desktop " + path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  depth_ = 1;
  return true;
}

void DesktopStore::Unlock() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    // Cleared before the lock goes, as another process may rewrite the file from then on. The
    // cache stays, since Load compares it with the text it has just read.
    loaded_ = false;
    flock(lockFd_, LOCK_UN);
  }
}

void DesktopStore::UnlockAll() {
  if (depth_ == 0) return;
  depth_ = 0;
  loaded_ = false;
  flock(lockFd_, LOCK_UN);
}

bool DesktopFileUsable(const std::string& path, std::string* why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    *why = "cannot use the desktop " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = "the desktop " + path + " is not a regular file";
    return false;
  }
  // A file of exactly 1048576 bytes still passes; one byte more is refused.
  if (static_cast<uint64_t>(info.st_size) > kLargestDesktopFile) {
    *why =
        "the desktop " + path + " is larger than " + std::to_string(kLargestDesktopFile) + " bytes";
    return false;
  }
  return true;
}

bool DesktopStore::ReadText(std::string* text, bool* missing, std::string* error) {
  *missing = false;
  if (!DesktopFileUsable(path_, error)) return false;
  // The file was regular a moment ago; opening it must not block even if that changed.
  int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The file can vanish between the check and the open; that counts as missing too, and `text`
    // is left as it was.
    if (errno != ENOENT) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      return false;
    }
    *missing = true;
    return true;
  }
  text->clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read the desktop " + path_ + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    text->append(buffer, static_cast<size_t>(n));
    // Checked again because the file may have grown since stat. The text passes the limit by at
    // most one buffer, 4096 bytes, before reading stops.
    if (text->size() > kLargestDesktopFile) {
      *error = "the desktop " + path_ + " is larger than " + std::to_string(kLargestDesktopFile) +
               " bytes";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

bool DesktopStore::Load(Desktop* desktop, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadText(&text, &missing, error)) return false;
  if (missing) {
    *desktop = Desktop::Fresh();
    return Save(*desktop, error);
  }
  if (cached_ && text == cachedText_) {
    *desktop = cachedDesktop_;
    loaded_ = true;
    return true;
  }
  if (Desktop::Parse(text, desktop)) {
    loaded_ = true;
    cached_ = true;
    cachedText_ = std::move(text);
    cachedDesktop_ = *desktop;
    return true;
  }
  std::string notice =
      "korvel: the desktop " + path_ + " is damaged; it is replaced by a fresh one";
  if (notice_) {
    notice_(notice);
  } else {
    std::fprintf(stderr, "%s\n", Printable(notice).c_str());
  }
  *desktop = Desktop::Fresh();
  return Save(*desktop, error);
}

// Neither the cache nor loaded_ is touched, so a look has no effect on what a later Save decides.
bool DesktopStore::Look(Desktop* desktop, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadText(&text, &missing, error)) return false;
  if (missing) {
    *desktop = Desktop::Fresh();
    return true;
  }
  if (Desktop::Parse(text, desktop)) return true;
  *error = "the desktop " + path_ + " is damaged (the next run of korvel replaces it)";
  return false;
}

bool DesktopStore::Save(const Desktop& desktop, std::string* error) {
  // A request that changed nothing leaves the file alone.
  if (loaded_ && desktop == cachedDesktop_) return true;
  std::string aside = path_ + ".new";
  std::string text = desktop.Serialize();
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  size_t done = 0;
  // write may take only part of the text, so `done` marks where the next call goes on.
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close can report a write error that came late, so it is checked before the rename, while the
  // old file is still in place.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(aside.c_str(), path_.c_str()) != 0) ok = false;
  if (ok) {
    // Without the lock another process could change the file at once, so loaded_ is set only while
    // it is held.
    loaded_ = depth_ > 0;
    // Parse gives back what Serialize wrote (the tests check it), so the text need not be read
    // back to know what it holds.
    cached_ = true;
    cachedText_ = std::move(text);
    cachedDesktop_ = desktop;
  }
  if (!ok) {
    *error = "cannot write the desktop " + path_ + ": " + std::strerror(errno);
    unlink(aside.c_str());
  }
  return ok;
}

// A variable that is set but empty counts as unset. With neither variable, the file is relative to
// the current directory.
std::string DefaultDesktopPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/korvel-desktop";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.korvel-desktop";
  return ".korvel-desktop";
}

std::string DesktopPathFromEnvironment() {
  const char* path = std::getenv("KORVEL_DESKTOP");
  if (path != nullptr && *path != '\0') return path;
  return DefaultDesktopPath();
}

}  // namespace sim
