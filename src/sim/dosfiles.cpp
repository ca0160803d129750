#include "sim/dosfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/cp437.h"

namespace sim {
namespace {

// The upper and lower case pairs of code page 437 beyond ASCII.
constexpr struct {
  char upper, lower;
} kCasePairs[] = {
    {'\x80', '\x87'}, {'\x9A', '\x81'}, {'\x90', '\x82'}, {'\x8E', '\x84'},
    {'\x8F', '\x86'}, {'\x92', '\x91'}, {'\x99', '\x94'}, {'\xA5', '\xA4'},
};

// A code page 437 name with case folded, so that DOS names match host names of either case.
std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& pair : kCasePairs) {
      if (c == pair.upper) c = pair.lower;
    }
  }
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` whose name, in code page 437, equals the DOS name `name` ignoring case
// (an exact match first, else the first in byte order); empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return "";
  std::string exact = Cp437ToUtf8(name), wanted = Folded(name), best;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (candidate == exact) {
      best = candidate;
      break;
    }
    if (Folded(Utf8ToCp437(candidate)) == wanted && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  closedir(dir);
  return best;
}

// The path with every link resolved; empty when it does not lead anywhere.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  free(real);
  return out;
}

bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

bool IsWildcard(char c) {
  return c == '*' || c == '?';
}

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

// The last component of a DOS name holds a wildcard.
bool WildcardLast(const std::string& dosName) {
  size_t separator = dosName.find_last_of("\\/:");
  return HasWildcard(separator == std::string::npos ? dosName : dosName.substr(separator + 1));
}

// DOS's form of one component of a name (its last full stop already dropped): the name cut to 8
// characters and the extension to 3. False when DOS refuses it: an empty name, a second full
// stop, a control character or one of the characters DOS keeps out of names (`*` and `?` only
// when `wildcards` is false).
bool DosComponent(const std::string& part, bool wildcards, std::string* out) {
  size_t dot = part.find('.');
  std::string name = part.substr(0, dot),
              extension = dot == std::string::npos ? "" : part.substr(dot + 1);
  if (name.empty() || extension.find('.') != std::string::npos) return false;
  for (char c : name + extension) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"+,/:;<=>[\\]|", c) != nullptr ||
        (!wildcards && IsWildcard(c))) {
      return false;
    }
  }
  if (name.size() > 8) name.resize(8);
  if (extension.size() > 3) extension.resize(3);
  *out = extension.empty() ? name : name + "." + extension;
  return true;
}

// A component in the 11 characters of a directory entry, blank padded, a `*` filling the rest of
// its part with `?`, case folded.
std::string EntryForm(const std::string& component) {
  std::string out(11, ' ');
  size_t dot = component.find('.');
  auto fill = [&](const std::string& part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        break;
      }
      out[at + i] = part[i];
    }
  };
  fill(component.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill(component.substr(dot + 1), 8, 3);
  return Folded(out);
}

// The hidden, system and archive bits kept for the host file at `path` (or open as `fd`).
uint16_t StoredAttributes(const std::string& path, int fd, bool directory) {
  uint8_t byte = 0;
  ssize_t n = fd >= 0 ? fgetxattr(fd, kAttributesXattr, &byte, 1)
                      : getxattr(path.c_str(), kAttributesXattr, &byte, 1);
  if (n == 1) return byte & (kDosHidden | kDosSystem | kDosArchive);
  return directory ? 0 : kDosArchive;
}

// Keeps `bits` (hidden, system, archive) for the host file; a file with archive alone keeps
// nothing. False when the host cannot keep them.
bool StoreAttributes(const std::string& path, int fd, uint16_t bits) {
  uint8_t byte = static_cast<uint8_t>(bits & (kDosHidden | kDosSystem | kDosArchive));
  if (byte == kDosArchive) {
    int result =
        fd >= 0 ? fremovexattr(fd, kAttributesXattr) : removexattr(path.c_str(), kAttributesXattr);
    return result == 0 || errno == ENODATA;
  }
  return (fd >= 0 ? fsetxattr(fd, kAttributesXattr, &byte, 1, 0)
                  : setxattr(path.c_str(), kAttributesXattr, &byte, 1, 0)) == 0;
}

// The folder holding `path` has no write bits: DOS may not add or remove names there.
bool ReadOnlyFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

uint16_t ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      return kDosAccessDenied;
  }
}

}  // namespace

DosFiles::DosFiles(const std::string (&folders)[26]) {
  for (int i = 0; i < 26; ++i) folders_[i] = folders[i];
}

DosFiles::~DosFiles() {
  CloseAll();
}

bool DosFiles::DriveExists(int drive) const {
  return drive >= 0 && drive < 26 && !folders_[drive].empty();
}

uint16_t DosFiles::Resolve(const std::string& dosName, bool mayBeNew, std::string* hostPath,
                           bool wildcardsLast) const {
  if (dosName.empty() || dosName.size() > 79) return kDosPathNotFound;
  int drive = CurrentDrive();
  size_t start = 0;
  if (dosName.size() >= 2 && dosName[1] == ':') {
    char letter = dosName[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
    drive = letter - 'A';
    start = 2;
  }
  if (!DriveExists(drive)) return kDosPathNotFound;

  std::vector<std::string> parts;
  std::string part;
  for (size_t i = start; i <= dosName.size(); ++i) {
    if (i == dosName.size() || dosName[i] == '\\' || dosName[i] == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += dosName[i];
    }
  }

  // The current directory of every drive is its root, so relative and absolute names meet.
  std::vector<std::string> path;  // host names below the drive's folder
  auto joined = [&]() {
    std::string out = folders_[drive];
    for (const std::string& p : path) out += "/" + p;
    return out;
  };
  for (size_t k = 0; k < parts.size(); ++k) {
    bool last = k + 1 == parts.size();
    std::string name = parts[k];
    if (name == ".") continue;
    if (name == "..") {
      if (path.empty()) return kDosPathNotFound;
      path.pop_back();
      continue;
    }
    // DOS ignores a full stop that ends a name: EDIT. is EDIT.
    if (name.back() == '.') name.pop_back();
    if (!DosComponent(name, last && wildcardsLast, &name)) return kDosPathNotFound;
    std::string found = FindEntry(joined(), name);
    if (found.empty()) {
      if (!last) return kDosPathNotFound;
      if (!mayBeNew) return kDosFileNotFound;
      path.push_back(Cp437ToUtf8(name));
      break;
    }
    path.push_back(found);
    if (!last && !IsDirectory(joined())) return kDosPathNotFound;
  }
  // Links are followed, but no name may lead out of the drive's folder: the path handed on is
  // the real one, so opening it follows no link that was not checked here.
  std::string root = RealPath(folders_[drive]);
  std::string candidate = joined();
  if (path.empty()) {
    *hostPath = root;
    return 0;
  }
  size_t slash = candidate.rfind('/');
  std::string parent = RealPath(candidate.substr(0, slash));
  if (parent.empty() || !Inside(parent, root)) return kDosPathNotFound;
  struct stat info;
  if (lstat(candidate.c_str(), &info) != 0) {
    *hostPath = parent + candidate.substr(slash);
    return 0;
  }
  std::string real = RealPath(candidate);
  if (real.empty() || !Inside(real, root)) return mayBeNew ? kDosAccessDenied : kDosFileNotFound;
  *hostPath = real;
  return 0;
}

uint16_t DosFiles::FreeHandle() const {
  for (uint16_t h = kFirstHandle; h < kHandleCount; ++h) {
    if (files_[h].fd < 0) return h;
  }
  return 0;
}

uint16_t DosFiles::Open(const std::string& dosName, uint8_t access, uint16_t* handle) {
  access &= 7;
  if (access > 2) return kDosInvalidAccess;
  std::string path;
  if (uint16_t error = Resolve(dosName, false, &path)) return error;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ErrorOf(errno);
  // Only regular files are DOS files: a directory is refused, anything else (a FIFO, a device)
  // is not there. The read-only attribute is the mode's missing write bits, whoever runs.
  if (S_ISDIR(info.st_mode)) return kDosAccessDenied;
  if (!S_ISREG(info.st_mode)) return kDosFileNotFound;
  if (access != 0 && (info.st_mode & 0222) == 0) return kDosAccessDenied;
  uint16_t h = FreeHandle();
  if (h == 0) return kDosTooManyOpenFiles;
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = OpenRegular(path, kFlags[access], 0);
  if (fd < 0) return fd == kNotRegular ? kDosFileNotFound : ErrorOf(errno);
  files_[h] = OpenFile{fd, access, DriveOfName(dosName)};
  *handle = h;
  return 0;
}

uint16_t DosFiles::Create(const std::string& dosName, uint16_t attributes, uint16_t* handle,
                          bool exclusive) {
  // Directories and volume labels are not made with this call.
  if (attributes & (kDosVolume | kDosDirectory)) return kDosAccessDenied;
  std::string path;
  if (uint16_t error = Resolve(dosName, true, &path)) return error;
  // A folder without a write bit is read-only: nothing is created or replaced in it.
  struct stat info;
  if (stat(path.substr(0, path.rfind('/')).c_str(), &info) != 0 || (info.st_mode & 0222) == 0) {
    return kDosAccessDenied;
  }
  if (stat(path.c_str(), &info) == 0) {
    if (exclusive) return kDosFileExists;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) return kDosAccessDenied;
  }
  uint16_t h = FreeHandle();
  if (h == 0) return kDosTooManyOpenFiles;
  int fd = OpenRegular(path, O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), 0666);
  if (fd < 0 && exclusive && errno == EEXIST) return kDosFileExists;
  if (fd < 0) return fd == kNotRegular ? kDosAccessDenied : ErrorOf(errno);
  // The file takes the attributes asked for (an existing one loses its own), archive among them;
  // read-only last, since a host file without write bits keeps no new extended attribute.
  StoreAttributes(path, fd, (attributes & (kDosHidden | kDosSystem)) | kDosArchive);
  if ((attributes & kDosReadOnly) && fstat(fd, &info) == 0) fchmod(fd, info.st_mode & ~0222);
  files_[h] = OpenFile{fd, 2, DriveOfName(dosName), true};
  *handle = h;
  return 0;
}

uint16_t DosFiles::FolderOf(const std::string& dosName, std::string* folder,
                            std::string* last) const {
  if (dosName.empty() || dosName.size() > 79) return kDosPathNotFound;
  size_t start = dosName.size() >= 2 && dosName[1] == ':' ? 2 : 0;
  size_t separator = dosName.find_last_of("\\/");
  size_t cut = separator == std::string::npos || separator < start ? start : separator + 1;
  *last = dosName.substr(cut);
  if (!last->empty() && last->back() == '.') last->pop_back();
  // "C:.", ".", "\\." and "MENUS\\." all name the folder itself.
  if (Resolve(dosName.substr(0, cut) + ".", false, folder) != 0) {
    return kDosPathNotFound;
  }
  if (last->empty() || !IsDirectory(*folder)) return kDosPathNotFound;
  return 0;
}

std::vector<std::string> DosFiles::Matches(const std::string& folder, const std::string& pattern,
                                           bool directoriesToo) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  std::string wanted = EntryForm(pattern);
  while (dirent* entry = readdir(dir)) {
    std::string host = entry->d_name, name = Utf8ToCp437(host), dos;
    if (host == "." || host == "..") continue;
    // Only names DOS could have made are in its directory; links are not followed.
    if (!DosComponent(name, false, &dos) || dos != name) continue;
    std::string form = EntryForm(name);
    bool match = true;
    for (size_t i = 0; i < 11 && match; ++i) match = wanted[i] == '?' || wanted[i] == form[i];
    if (!match) continue;
    struct stat info;
    if (lstat((folder + "/" + host).c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) || (directoriesToo && S_ISDIR(info.st_mode))) found.push_back(host);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

uint16_t DosFiles::Delete(const std::string& dosName, int* deleted) {
  if (deleted != nullptr) *deleted = 0;
  std::string folder, last, pattern;
  if (WildcardLast(dosName)) {
    // As DOSBox's FAT driver does: every file that matches goes.
    if (uint16_t error = FolderOf(dosName, &folder, &last)) return error;
    if (!DosComponent(last, true, &pattern)) return kDosPathNotFound;
    std::vector<std::string> found = Matches(folder, pattern, false);
    if (found.empty()) return kDosFileNotFound;
    if (ReadOnlyFolderOf(folder + "/" + found[0])) return kDosAccessDenied;
    int count = 0;
    for (const std::string& host : found) {
      struct stat info;
      std::string path = folder + "/" + host;
      if (stat(path.c_str(), &info) != 0 || (info.st_mode & 0222) == 0) continue;
      if (unlink(path.c_str()) == 0) ++count;
    }
    if (deleted != nullptr) *deleted = count;
    return count > 0 ? 0 : kDosAccessDenied;
  }
  std::string path;
  if (uint16_t error = Resolve(dosName, false, &path)) return error;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ErrorOf(errno);
  if (S_ISDIR(info.st_mode) || (info.st_mode & 0222) == 0 || ReadOnlyFolderOf(path)) {
    return kDosAccessDenied;
  }
  if (unlink(path.c_str()) != 0) return ErrorOf(errno);
  if (deleted != nullptr) *deleted = 1;
  return 0;
}

uint16_t DosFiles::Rename(const std::string& from, const std::string& to, std::string* renamed) {
  std::string fromPath, toPath, folder, last, pattern;
  if (WildcardLast(from)) {
    // As DOSBox's FAT driver does: the first entry that matches is the one renamed.
    if (uint16_t error = FolderOf(from, &folder, &last)) return error;
    if (!DosComponent(last, true, &pattern)) return kDosPathNotFound;
    std::vector<std::string> found = Matches(folder, pattern, true);
    if (found.empty()) return kDosFileNotFound;
    fromPath = folder + "/" + found[0];
    if (renamed != nullptr) *renamed = Utf8ToCp437(found[0]);
  } else if (uint16_t error = Resolve(from, false, &fromPath)) {
    return error;
  }
  if (WildcardLast(to)) {
    // The new name is written as it stands; one that matches an entry is taken.
    if (uint16_t error = FolderOf(to, &folder, &last)) return error;
    if (!DosComponent(last, true, &pattern)) return kDosPathNotFound;
    if (!Matches(folder, pattern, true).empty()) return kDosAccessDenied;
    toPath = folder + "/" + Cp437ToUtf8(pattern);
  } else if (uint16_t error = Resolve(to, true, &toPath)) {
    return error;
  }
  if (DriveOfName(from) != DriveOfName(to)) return kDosNotSameDevice;
  struct stat info;
  if (stat(toPath.c_str(), &info) == 0) return kDosAccessDenied;
  if (ReadOnlyFolderOf(fromPath) || ReadOnlyFolderOf(toPath)) return kDosAccessDenied;
  if (rename(fromPath.c_str(), toPath.c_str()) != 0) return ErrorOf(errno);
  return 0;
}

uint16_t DosFiles::GetAttributes(const std::string& dosName, uint16_t* attributes) const {
  std::string path;
  if (uint16_t error = Resolve(dosName, false, &path)) return error;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ErrorOf(errno);
  if (S_ISDIR(info.st_mode)) {
    *attributes = kDosDirectory | StoredAttributes(path, -1, true);
    return 0;
  }
  if (!S_ISREG(info.st_mode)) return kDosFileNotFound;
  *attributes = ((info.st_mode & 0222) == 0 ? kDosReadOnly : 0) | StoredAttributes(path, -1, false);
  return 0;
}

uint16_t DosFiles::SetAttributes(const std::string& dosName, uint16_t attributes) {
  if (attributes & ~(kDosReadOnly | kDosHidden | kDosSystem | kDosArchive)) return kDosAccessDenied;
  std::string path;
  if (uint16_t error = Resolve(dosName, false, &path)) return error;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ErrorOf(errno);
  if (S_ISDIR(info.st_mode)) return kDosAccessDenied;
  if (!S_ISREG(info.st_mode)) return kDosFileNotFound;
  // A host file keeps a new extended attribute only while it has a write bit.
  mode_t writable = info.st_mode | 0200 | ((info.st_mode & 0444) >> 1);
  if (chmod(path.c_str(), writable & 07777) != 0) return kDosAccessDenied;
  bool kept = StoreAttributes(path, -1, attributes);
  mode_t final = (attributes & kDosReadOnly) ? writable & ~0222 : writable;
  if (!kept) final = info.st_mode;
  if (chmod(path.c_str(), final & 07777) != 0 || !kept) return kDosAccessDenied;
  return 0;
}

int DosFiles::OpenRegular(const std::string& path, int flags, mode_t mode) {
  // Without blocking, and without following a link put there since the name was resolved; what
  // turns out not to be a regular file is closed again.
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kNotRegular;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int DosFiles::DriveOfName(const std::string& dosName) const {
  return dosName.size() >= 2 && dosName[1] == ':' ? (dosName[0] | 0x20) - 'a' : CurrentDrive();
}

uint16_t DosFiles::Read(uint16_t handle, uint16_t count, std::string* data) {
  data->clear();
  if (handle >= kHandleCount || files_[handle].fd < 0) return kDosInvalidHandle;
  if (files_[handle].access == 1) return kDosAccessDenied;
  data->resize(count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(files_[handle].fd, &(*data)[done], count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kDosAccessDenied;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data->resize(done);
  return 0;
}

uint16_t DosFiles::Write(uint16_t handle, const std::string& data, uint16_t* written,
                         uint32_t* cutAt) {
  *written = 0;
  if (handle >= kHandleCount || files_[handle].fd < 0) return kDosInvalidHandle;
  if (files_[handle].access == 0) return kDosAccessDenied;
  int fd = files_[handle].fd;
  if (!files_[handle].wrote) {
    // DOS sets the archive bit of a file it writes.
    files_[handle].wrote = true;
    uint16_t stored = StoredAttributes("", fd, false);
    if (!(stored & kDosArchive)) StoreAttributes("", fd, stored | kDosArchive);
  }
  if (data.empty()) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(fd, at) != 0) return kDosAccessDenied;
    if (cutAt != nullptr) *cutAt = static_cast<uint32_t>(at);
    return 0;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk is no error to DOS: the call succeeds with the bytes it wrote, none perhaps.
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0) {
      if (done == 0) return kDosAccessDenied;
      break;
    }
    done += static_cast<size_t>(n);
  }
  *written = static_cast<uint16_t>(done);
  return 0;
}

uint16_t DosFiles::Commit(uint16_t handle) {
  if (handle >= kHandleCount || files_[handle].fd < 0) return kDosInvalidHandle;
  return fsync(files_[handle].fd) == 0 ? 0 : kDosAccessDenied;
}

uint16_t DosFiles::Close(uint16_t handle) {
  if (handle >= kHandleCount || files_[handle].fd < 0) return kDosInvalidHandle;
  int result = close(files_[handle].fd);
  files_[handle] = OpenFile{};
  return result == 0 ? 0 : kDosAccessDenied;
}

int DosFiles::DriveOf(uint16_t handle) const {
  if (handle >= kHandleCount || files_[handle].fd < 0) return -1;
  return files_[handle].drive;
}

void DosFiles::CloseAll() {
  for (OpenFile& f : files_) {
    if (f.fd >= 0) close(f.fd);
    f = OpenFile{};
  }
}

}  // namespace sim
