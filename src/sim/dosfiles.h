// DOS drives over host folders, and the files a program opens on them.
//
// Each drive letter with a host folder is a DOS drive whose current directory is its root. A
// DOS name (at most 79 characters, code page 437) is mapped onto a host path one component at
// a time, ignoring case: `WP-PIF.DVP` finds `wp-pif.dvp`. Backslashes (and slashes) separate
// components, `X:` in front names the drive, `.` and `..` work, and no name ever leads out of
// its drive's folder, through a symbolic link neither. Host names are UTF-8 and DOS names code
// page 437, converted alike when a name is looked up and when a file is created. Only regular
// files are DOS files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sim {

// DOS error codes.
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosNotEnoughMemory = 8;
constexpr uint16_t kDosInvalidBlock = 9;
constexpr uint16_t kDosInvalidAccess = 12;
constexpr uint16_t kDosInvalidDrive = 15;
constexpr uint16_t kDosNotSameDevice = 17;
constexpr uint16_t kDosFileExists = 0x50;

class DosFiles {
 public:
  // `folders[i]`: the host folder of drive 'A' + i, empty when there is no such drive.
  explicit DosFiles(const std::string (&folders)[26]);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // The current drive, 0 = A.
  int CurrentDrive() const { return 2; }
  bool DriveExists(int drive) const;

  // The host path of a DOS name; 0, or kDosPathNotFound when a directory on the way (or the
  // drive) does not exist or the name is too long, or kDosFileNotFound when only the last
  // component does not exist and `mayBeNew` is false. With `mayBeNew` a missing last component
  // gives the path a new file would get.
  uint16_t Resolve(const std::string& dosName, bool mayBeNew, std::string* hostPath) const;

  // The file operations of int 21h: 0 or a DOS error code. Handles 5-19 are the program's
  // (0-4 are the standard devices, which the machine serves itself).
  uint16_t Open(const std::string& dosName, uint8_t access, uint16_t* handle);
  // With `exclusive` (function 5Bh) a name that exists is refused with kDosFileExists.
  uint16_t Create(const std::string& dosName, uint16_t attributes, uint16_t* handle,
                  bool exclusive = false);
  uint16_t Read(uint16_t handle, uint16_t count, std::string* data);
  // Writing 0 bytes cuts the file at the current position, as DOS does.
  uint16_t Write(uint16_t handle, const std::string& data, uint16_t* written);
  uint16_t Close(uint16_t handle);
  // Deletes a file: a directory, a read-only file or one in a read-only directory is access
  // denied. Read-only is the host mode without write bits, whoever runs the machine.
  uint16_t Delete(const std::string& dosName);
  // Renames (moves) a file within its drive; access denied when the new name exists or either
  // directory is read-only.
  uint16_t Rename(const std::string& from, const std::string& to);
  // The attributes of a file or directory (function 4300h): 10h a directory, 20h (archive) a
  // file, with 01h when it is read-only.
  uint16_t Attributes(const std::string& dosName, uint16_t* attributes) const;
  // Writes an open file's data to the disk (function 68h).
  uint16_t Commit(uint16_t handle);
  // The drive (0 = A) of an open handle, or -1.
  int DriveOf(uint16_t handle) const;
  // Closes every file (the run is over).
  void CloseAll();

  static constexpr uint16_t kFirstHandle = 5;
  static constexpr uint16_t kHandleCount = 20;

 private:
  struct OpenFile {
    int fd = -1;
    uint8_t access = 0;
    int drive = 0;
  };
  uint16_t FreeHandle() const;
  // Opens `path`, which must be a regular file: the descriptor, -1 (errno set), or kNotRegular.
  static int OpenRegular(const std::string& path, int flags, mode_t mode);
  static constexpr int kNotRegular = -2;
  int DriveOfName(const std::string& dosName) const;

  std::string folders_[26];
  OpenFile files_[kHandleCount];
};

}  // namespace sim
