// DOS drives over host folders, and the files a program opens on them.
//
// Each drive letter with a host folder is a DOS drive whose current directory is its root. A
// DOS name (at most 79 characters, code page 437) is mapped onto a host path one component at
// a time, ignoring case: `WP-PIF.DVP` finds `wp-pif.dvp`. Backslashes (and slashes) separate
// components, `X:` in front names the drive, `.` and `..` work, and no name ever leads out of
// its drive's folder, through a symbolic link neither. Host names are UTF-8 and DOS names code
// page 437, converted alike when a name is looked up and when a file is created. Only regular
// files are DOS files.
//
// Names are held to DOS's rules: each component is cut to 8 characters and its extension to 3
// without a word (ABCDEFGHIJ.DVP is ABCDEFGH.DVP, WORK.DVPX is WORK.DVP), and a component holding
// a control character, one of `" * + , : ; < = > ? [ ] |` or a second full stop is refused
// (path not found). `*` and `?` are matched only where DOSBox's FAT driver matches them: in the
// last component of a delete (every matching file goes) and of a rename's old name (the first
// match in name order takes the new name, which is used as it stands, wildcards and all).
//
// Attributes: read-only is the host mode without write bits, whoever runs the machine; hidden,
// system and archive live in the host file's extended attribute `user.korvel.attributes` (one
// byte, DOS's bits 02h, 04h and 20h), and a file without one has only archive set, as DOS sets it
// on every file it creates or writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// DOS error codes.
constexpr uint16_t kDosInvalidFunction = 1;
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
constexpr uint16_t kDosFail = 0x53;  // a call the critical-error handler failed

// DOS attribute bits.
constexpr uint16_t kDosReadOnly = 0x01;
constexpr uint16_t kDosHidden = 0x02;
constexpr uint16_t kDosSystem = 0x04;
constexpr uint16_t kDosVolume = 0x08;
constexpr uint16_t kDosDirectory = 0x10;
constexpr uint16_t kDosArchive = 0x20;

// The host extended attribute that keeps a file's hidden, system and archive bits.
constexpr char kAttributesXattr[] = "user.korvel.attributes";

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
  // drive) does not exist, the name is too long or a component is refused (a wildcard among
  // them), or kDosFileNotFound when only the last component does not exist and `mayBeNew` is
  // false. With `mayBeNew` a missing last component gives the path a new file would get, its
  // name cut to 8.3; `wildcardsLast` lets the last component hold `*` and `?`, as themselves.
  uint16_t Resolve(const std::string& dosName, bool mayBeNew, std::string* hostPath,
                   bool wildcardsLast = false) const;

  // The file operations of int 21h: 0 or a DOS error code. Handles 5-19 are the program's
  // (0-4 are the standard devices, which the machine serves itself).
  uint16_t Open(const std::string& dosName, uint8_t access, uint16_t* handle);
  // With `exclusive` (function 5Bh) a name that exists is refused with kDosFileExists.
  uint16_t Create(const std::string& dosName, uint16_t attributes, uint16_t* handle,
                  bool exclusive = false);
  uint16_t Read(uint16_t handle, uint16_t count, std::string* data);
  // Writing 0 bytes cuts the file at the current position, as DOS does; `*cutAt` (when given)
  // is that position. A write sets the file's archive bit.
  uint16_t Write(uint16_t handle, const std::string& data, uint16_t* written,
                 uint32_t* cutAt = nullptr);
  // Has the host write the file's data to its disk (int 21h AH=68h).
  uint16_t Commit(uint16_t handle);
  uint16_t Close(uint16_t handle);
  // Deletes a file, or with wildcards in the last component every file that matches
  // (`*deleted` counts them when given): a directory, a read-only file or one in a read-only
  // directory is access denied, and a wildcard that matches no file is file not found.
  uint16_t Delete(const std::string& dosName, int* deleted = nullptr);
  // Renames (moves) a file within its drive; access denied when the new name exists (with
  // wildcards: when it matches an existing entry) or either directory is read-only. With
  // wildcards in the old name's last component the first match in name order is renamed;
  // `*renamed` (when given) is its DOS name.
  uint16_t Rename(const std::string& from, const std::string& to, std::string* renamed = nullptr);
  // The attributes of a file or directory (int 21h AX=4300h).
  uint16_t GetAttributes(const std::string& dosName, uint16_t* attributes) const;
  // Sets a file's read-only, hidden, system and archive bits (int 21h AX=4301h); a directory, or
  // bits beyond those, is access denied.
  uint16_t SetAttributes(const std::string& dosName, uint16_t attributes);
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
    bool wrote = false;  // the archive bit has been set since the open
  };
  uint16_t FreeHandle() const;
  // Opens `path`, which must be a regular file: the descriptor, -1 (errno set), or kNotRegular.
  static int OpenRegular(const std::string& path, int flags, mode_t mode);
  static constexpr int kNotRegular = -2;
  int DriveOfName(const std::string& dosName) const;
  // The host folder holding the last component of `dosName`, and that component.
  uint16_t FolderOf(const std::string& dosName, std::string* folder, std::string* last) const;
  // The host names in `folder` of the entries whose DOS names match the pattern `pattern`, in
  // name order; only regular files unless `directoriesToo`.
  static std::vector<std::string> Matches(const std::string& folder, const std::string& pattern,
                                          bool directoriesToo);

  std::string folders_[26];
  OpenFile files_[kHandleCount];
};

}  // namespace sim
