// DOS services through int 21h: the command tail in the PSP, handle-based files and the current
// directory. A failed call answers with the carry flag set.
#include "pc/dos.h"

#include "pc/door.h"

namespace pc {

namespace {

// DOS functions (AH) of int 21h.
constexpr uint8_t kDosCurrentDrive = 0x19;
constexpr uint8_t kDosCreate = 0x3C;
constexpr uint8_t kDosOpen = 0x3D;
constexpr uint8_t kDosClose = 0x3E;
constexpr uint8_t kDosRead = 0x3F;
constexpr uint8_t kDosWrite = 0x40;
constexpr uint8_t kDosDelete = 0x41;
constexpr uint8_t kDosAttributes = 0x43;
constexpr uint8_t kDosCurrentDirectory = 0x47;
constexpr uint8_t kDosRename = 0x56;
constexpr uint8_t kDosPspSegment = 0x62;
constexpr uint8_t kDosCreateNew = 0x5B;
constexpr uint8_t kDosCommit = 0x68;

// Builds AX from function and subfunction: Function(0x3D, 2) gives 0x3D02, open for reading and
// writing. Calls that use no subfunction leave AL at 0.
constexpr uint16_t Function(uint8_t ah, uint8_t al = 0) {
  return static_cast<uint16_t>(ah << 8 | al);
}

void Dos(Registers& regs) {
  Interrupt(0x21, regs);
}

// A DOS path as DOS wants it: the characters and a zero byte. `wild` when it holds `*` or `?`,
// which no call is given.
struct Asciiz {
  explicit Asciiz(TextView name) {
    // The name is cut to 79 characters, so the zero byte lands at index 79 at the latest, the last
    // byte of `text`.
    uint8_t n = name.Length() < kMax ? name.Length() : kMax;
    for (uint8_t i = 0; i < n; ++i) {
      text[i] = name[i];
      if (name[i] == '*' || name[i] == '?') wild = true;
    }
    text[n] = 0;
  }
  static constexpr uint8_t kMax = 79;
  char text[kMax + 1];
  bool wild = false;
};

// Serves open and both create calls, which all take the name in DS:DX and answer in AX. AX is a
// handle only when carry is clear and an error code otherwise, so carry decides before AX is used.
FileHandle OpenOrCreate(uint16_t ax, TextView name) {
  Asciiz path(name);
  if (path.wild) return 0;
  FarAddress at = AddressOf(path.text, sizeof path.text);
  Registers regs;
  regs.ax = ax;
  regs.cx = 0;  // attributes of a created file: none
  regs.ds = at.segment;
  regs.dx = at.offset;
  Dos(regs);
  return regs.carry() ? 0 : regs.ax;
}

// Read and write share one register layout. The buffer is const for both because only its address
// is taken here; on a read DOS stores through that address.
int Transfer(uint8_t function, FileHandle file, const void* buffer, uint16_t count) {
  FarAddress at = AddressOf(buffer, count);
  Registers regs;
  regs.ax = Function(function);
  regs.bx = file;
  regs.cx = count;
  regs.ds = at.segment;
  regs.dx = at.offset;
  Dos(regs);
  return regs.carry() ? -1 : regs.ax;
}

constexpr char kCtrlZ = 0x1A;

}  // namespace

void CommandTail(Str& tail) {
  Registers regs;
  regs.ax = Function(kDosPspSegment);
  Dos(regs);
  uint8_t length = PeekByte({regs.bx, 0x80});
  // The tail's text has offsets 81h to FFh of the PSP, 127 bytes. The second limit keeps FarRead,
  // which writes straight into the string's storage, within its capacity; SetLength then makes the
  // copied characters count.
  if (length > 127) length = 127;
  if (length > tail.Capacity()) length = tail.Capacity();
  FarRead({regs.bx, 0x81}, tail.data(), length);
  tail.SetLength(length);
}

bool FileDelete(TextView name) {
  Asciiz path(name);
  if (path.wild) return false;
  FarAddress at = AddressOf(path.text, sizeof path.text);
  Registers regs;
  regs.ax = Function(kDosDelete);
  regs.ds = at.segment;
  regs.dx = at.offset;
  Dos(regs);
  return !regs.carry();
}

bool FileRename(TextView from, TextView to) {
  Asciiz oldPath(from), newPath(to);
  if (oldPath.wild || newPath.wild) return false;
  FarAddress oldAt = AddressOf(oldPath.text, sizeof oldPath.text);
  FarAddress newAt = AddressOf(newPath.text, sizeof newPath.text);
  Registers regs;
  regs.ax = Function(kDosRename);
  regs.ds = oldAt.segment;
  regs.dx = oldAt.offset;
  regs.es = newAt.segment;
  regs.di = newAt.offset;
  Dos(regs);
  return !regs.carry();
}

FileHandle FileOpen(TextView name, OpenMode mode) {
  return OpenOrCreate(Function(kDosOpen, static_cast<uint8_t>(mode)), name);
}

FileHandle FileCreate(TextView name) {
  return OpenOrCreate(Function(kDosCreate), name);
}

FileHandle FileCreateNew(TextView name) {
  return OpenOrCreate(Function(kDosCreateNew), name);
}

int FileRead(FileHandle file, void* buffer, uint16_t count) {
  return Transfer(kDosRead, file, buffer, count);
}

int FileWrite(FileHandle file, const void* buffer, uint16_t count) {
  return Transfer(kDosWrite, file, buffer, count);
}

bool FileClose(FileHandle file) {
  Registers regs;
  regs.ax = Function(kDosClose);
  regs.bx = file;
  Dos(regs);
  return !regs.carry();
}

bool FileCommit(FileHandle file) {
  Registers regs;
  regs.ax = Function(kDosCommit);
  regs.bx = file;
  Dos(regs);
  return !regs.carry() || regs.ax == kDosInvalidFunction;
}

// `attributes` is written only on success, so after a nonzero result it still holds the caller's
// value.
uint16_t FileAttributes(TextView name, uint16_t& attributes) {
  Asciiz path(name);
  if (path.wild) return kDosNoName;
  FarAddress at = AddressOf(path.text, sizeof path.text);
  Registers regs;
  regs.ax = Function(kDosAttributes, 0);
  regs.ds = at.segment;
  regs.dx = at.offset;
  Dos(regs);
  if (regs.carry()) return regs.ax;
  attributes = regs.cx;
  return 0;
}

// Equal positions make the first Fill read from the file. A failed open counts as ended, which
// keeps later reads away from handle 0, standard input. The old handle is overwritten, so a file
// still open must be closed first.
bool TextFile::Open(TextView name) {
  handle_ = FileOpen(name, OpenMode::kRead);
  pos_ = count_ = 0;
  ended_ = handle_ == 0;
  return handle_ != 0;
}

// After true, buffer_[pos_] is a valid unread character. The buffer is refilled only once it is
// used up, and a read error ends the text just as the end of the file does.
bool TextFile::Fill() {
  if (ended_) return false;
  if (pos_ < count_) return true;
  int n = FileRead(handle_, buffer_, sizeof buffer_);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  pos_ = 0;
  count_ = static_cast<uint16_t>(n);
  return true;
}

// May read from the file, but consumes nothing: a Ctrl-Z stays at pos_ and the end is remembered
// in ended_.
bool TextFile::AtEnd() {
  if (!Fill()) return true;
  if (buffer_[pos_] == kCtrlZ) ended_ = true;
  return ended_;
}

bool TextFile::ReadLine(Str& line) {
  line.Clear();
  // With unread characters at hand the next one is tested directly; only an empty buffer needs
  // AtEnd, which refills it and makes the same test.
  if (ended_ || (pos_ < count_ ? buffer_[pos_] == kCtrlZ : AtEnd())) {
    ended_ = true;
    return false;
  }
  // The characters up to a line end or Ctrl-Z go into the line one buffer's stretch at a time.
  while (Fill()) {
    const char* from = buffer_ + pos_;
    const char* end = buffer_ + count_;
    const char* p = from;
    // Four characters at a time while none is below 27, past Ctrl-Z, the largest of the three.
    while (end - p >= 4 && !AnyByteBelow(FourBytes(p), kCtrlZ + 1)) p += 4;
    while (p != end && *p != '\n' && *p != '\r' && *p != kCtrlZ) ++p;
    // A stretch is at most the buffer's 128 characters, so its length fits the 8-bit cast. A line
    // of 200 characters starting at a fresh buffer arrives as 128 and then 72.
    line.Append(TextView(from, static_cast<uint8_t>(p - from)));
    pos_ = static_cast<uint16_t>(p - buffer_);
    if (p == end) continue;
    // Text before the Ctrl-Z still counts as a line: "ab" and Ctrl-Z give "ab" now and false on
    // the next call.
    if (*p == kCtrlZ) {
      ended_ = true;
      break;
    }
    ++pos_;
    if (*p != '\r') break;
    // The LF of a CR LF may stand in the next fill of the buffer.
    if (pos_ < count_ ? buffer_[pos_] == '\n' : !AtEnd() && buffer_[pos_] == '\n') ++pos_;
    break;
  }
  return true;
}

// Clearing the handle makes a second Close harmless, and ended_ makes reads after it report the
// end.
void TextFile::Close() {
  if (handle_ != 0) (void)FileClose(handle_);
  handle_ = 0;
  ended_ = true;
}

char CurrentDrive() {
  Registers regs;
  regs.ax = Function(kDosCurrentDrive);
  Dos(regs);
  return static_cast<char>('A' + regs.al());
}

// DOS gives the path without drive or leading backslash, so both are put in first. In the root
// directory of drive C the path is empty and the result is "C:\", which is also what remains there
// when the call fails.
void CurrentDirectory(Str& directory) {
  char path[64];
  path[0] = 0;
  FarAddress at = AddressOf(path, sizeof path);
  directory.Clear();
  directory.Append(CurrentDrive());
  directory.Append(":\\");
  Registers regs;
  regs.ax = Function(kDosCurrentDirectory);
  regs.dx = 0;  // the current drive
  regs.ds = at.segment;
  regs.si = at.offset;
  Dos(regs);
  if (regs.carry()) return;
  directory.Append(TextView(path, CStringLength(path, sizeof path)));
}

}  // namespace pc
