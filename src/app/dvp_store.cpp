#include "app/dvp_store.h"

#include "cmdline/cmdline.h"
#include "pc/dos.h"
#include "pc/heap.h"

namespace korvel {

namespace {

constexpr char kJournalFile[] = "KORVEL.JNL";
constexpr uint8_t kHeaderSize = 16;
constexpr char kHeader[kHeaderSize + 1] = "KORVEL JOURNAL\r\n";
constexpr uint8_t kTargetSize = 13;  // an 8.3 name and at least one zero byte

// The journal as it stands on the disk, written and read in one piece. `mark` closes it: the sum
// of every byte before it, then "OK"; a journal cut off anywhere lacks it.
struct Journal {
  char header[kHeaderSize];
  char target[kTargetSize];
  DvpRecord old;
  DvpRecord fresh;
  uint8_t mark[4];
};
static_assert(sizeof(Journal) == kHeaderSize + kTargetSize + 2 * DvpRecord::kSize + 4,
              "the journal has no padding");
constexpr uint8_t kNamedSize = kHeaderSize + kTargetSize;  // what tells whose journal it is

// What a save or a recovery works in, from the heap: it is too large for the stack of the Start
// form's run.
struct Work {
  Journal journal;
  DvpRecord current;
};

uint16_t SumBefore(const Journal& journal) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&journal);
  uint16_t sum = 0;
  for (uint16_t i = 0; i < sizeof(Journal) - sizeof journal.mark; ++i) sum += bytes[i];
  return sum;
}

void Seal(Journal& journal) {
  uint16_t sum = SumBefore(journal);
  journal.mark[0] = static_cast<uint8_t>(sum);
  journal.mark[1] = static_cast<uint8_t>(sum >> 8);
  journal.mark[2] = 'O';
  journal.mark[3] = 'K';
}

bool Sealed(const Journal& journal) {
  uint16_t sum = SumBefore(journal);
  return journal.mark[0] == static_cast<uint8_t>(sum) &&
         journal.mark[1] == static_cast<uint8_t>(sum >> 8) && journal.mark[2] == 'O' &&
         journal.mark[3] == 'K' && journal.target[kTargetSize - 1] == 0;
}

bool SameBytes(const void* a, const void* b, uint16_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (uint16_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

bool SameRecord(const DvpRecord& a, const DvpRecord& b) {
  return SameBytes(a.bytes, b.bytes, DvpRecord::kSize);
}

pc::TextView TargetOf(const Journal& journal) {
  return pc::TextView(journal.target, pc::CStringLength(journal.target, kTargetSize));
}

// What stands under the journal's name.
enum class Look : uint8_t {
  kNone,        // nothing opens there
  kUnreadable,  // a read or the close failed: what it holds is not known
  kForeign,     // a file that is no journal, never touched
  kPartial,     // a journal whose writing was cut off: its file was not touched yet
  kWhole,       // a whole journal
};

// What a read of the first `size` bytes of a file found: how many it got, and whether the file
// goes on after them (a one-byte read after a full one).
struct Front {
  enum Outcome : uint8_t { kNotOpened, kFailed, kRead } outcome;
  uint16_t got;
  bool longer;
};

Front ReadFront(pc::TextView name, void* buffer, uint16_t size) {
  pc::FileHandle file = pc::FileOpen(name, pc::OpenMode::kRead);
  if (file == 0) return {Front::kNotOpened, 0, false};
  int got = pc::FileRead(file, buffer, size);
  uint8_t more = 0;
  int beyond = got == size ? pc::FileRead(file, &more, 1) : 0;
  bool closed = pc::FileClose(file);
  if (got < 0 || beyond < 0 || !closed) return {Front::kFailed, 0, false};
  return {Front::kRead, static_cast<uint16_t>(got), beyond != 0};
}

Look LoadJournal(pc::TextView name, Journal& journal) {
  Front front = ReadFront(name, &journal, sizeof journal);
  if (front.outcome == Front::kNotOpened) return Look::kNone;
  if (front.outcome == Front::kFailed) return Look::kUnreadable;
  // A journal cut off before its header was whole is still told by what it holds of it.
  uint16_t headerBytes = front.got < kHeaderSize ? front.got : kHeaderSize;
  if (!SameBytes(journal.header, kHeader, headerBytes)) return Look::kForeign;
  if (front.got != sizeof journal || front.longer || !Sealed(journal)) return Look::kPartial;
  return Look::kWhole;
}

// How the file's first record reads.
enum class Held : uint8_t { kFailed, kShort, kExact, kLonger };

Held ReadHeld(pc::TextView name, DvpRecord& record) {
  Front front = ReadFront(name, record.bytes, DvpRecord::kSize);
  if (front.outcome != Front::kRead) return Held::kFailed;
  if (front.got < DvpRecord::kSize) return Held::kShort;
  return front.longer ? Held::kLonger : Held::kExact;
}

// The record written over the file's first 416 bytes, the file cut after them, and committed.
// The file keeps its directory entry and so its attributes.
bool WriteInPlace(pc::TextView name, const DvpRecord& record) {
  pc::FileHandle file = pc::FileOpen(name, pc::OpenMode::kWrite);
  if (file == 0) return false;
  bool written = pc::FileWrite(file, record.bytes, DvpRecord::kSize) == DvpRecord::kSize &&
                 pc::FileWrite(file, record.bytes, 0) == 0 && pc::FileCommit(file);
  if (!pc::FileClose(file)) written = false;
  return written;
}

enum class Written : uint8_t {
  kWhole,   // written, committed and closed
  kNone,    // not made: the name is taken, or the create failed
  kBroken,  // made, but a later call failed: what it holds is not known
};

// The journal is made under a name that must be free, so that no failing call before it can
// have it written over another save's journal or a file of the user's.
Written WriteJournal(pc::TextView name, const Journal& journal) {
  pc::FileHandle file = pc::FileCreateNew(name);
  if (file == 0) return Written::kNone;
  bool written =
      pc::FileWrite(file, &journal, sizeof journal) == static_cast<int>(sizeof journal) &&
      pc::FileCommit(file);
  if (!pc::FileClose(file)) written = false;
  return written ? Written::kWhole : Written::kBroken;
}

// Whether the file is no longer there: DOS says so, and it does not open either, so that one
// failing call cannot pass for a removed file.
bool Gone(pc::TextView name) {
  uint16_t attributes = 0;
  uint16_t error = pc::FileAttributes(name, attributes);
  bool missing = error == pc::kDosFileNotFound || error == pc::kDosPathNotFound ||
                 (error == 0 && (attributes & pc::kAttributeDirectory) != 0);
  if (!missing) return false;
  pc::FileHandle file = pc::FileOpen(name, pc::OpenMode::kRead);
  if (file == 0) return true;
  (void)pc::FileClose(file);
  return false;
}

enum class Settled : uint8_t {
  kNew,      // the file holds the journal's new record
  kOld,      // the journal is given up: the file holds what it held (or is gone)
  kPending,  // a call failed: the journal stays for the next look
};

// Finishes what a whole journal says about `target`, the file it names.
Settled Settle(pc::TextView journalName, pc::TextView target, Work& work) {
  const Journal& journal = work.journal;
  Held held = ReadHeld(target, work.current);
  if (held == Held::kFailed) {
    if (!Gone(target)) return Settled::kPending;
    // The file was removed since: nothing is made in its place.
    (void)pc::FileDelete(journalName);
    return Settled::kOld;
  }
  if (held == Held::kExact && SameRecord(work.current, journal.fresh)) {
    (void)pc::FileDelete(journalName);
    return Settled::kNew;
  }
  bool ours = held == Held::kShort || SameRecord(work.current, journal.old) ||
              SameRecord(work.current, journal.fresh);
  if (!ours) {
    // Written since by another program: that record is newer than the journal's.
    (void)pc::FileDelete(journalName);
    return Settled::kOld;
  }
  if (!WriteInPlace(target, journal.fresh)) return Settled::kPending;
  (void)pc::FileDelete(journalName);
  return Settled::kNew;
}

// The name of the file a journal in the directory of `journalName` names.
bool TargetPath(pc::TextView journalName, const Journal& journal, pc::String<79>& path) {
  uint8_t directory = static_cast<uint8_t>(journalName.Length() - (sizeof kJournalFile - 1));
  pc::TextView name = TargetOf(journal);
  if (directory + name.Length() > path.Capacity()) return false;
  path.Assign(journalName.Left(directory));
  path.Append(name);
  return true;
}

// Whether the journal's name holds a journal of `target`, from its header and name alone.
bool JournalNames(pc::TextView journalName, pc::TextView target) {
  pc::FileHandle file = pc::FileOpen(journalName, pc::OpenMode::kRead);
  if (file == 0) return false;
  char named[kNamedSize];
  bool read = pc::FileRead(file, named, kNamedSize) == kNamedSize;
  if (!pc::FileClose(file)) read = false;
  return read && SameBytes(named, kHeader, kHeaderSize) &&
         pc::TextView(named + kHeaderSize, pc::CStringLength(named + kHeaderSize, kTargetSize)) ==
             target;
}

DvpReadResult ReadOnce(pc::TextView fileName, DvpRecord& record) {
  pc::FileHandle file = pc::FileOpen(fileName, pc::OpenMode::kRead);
  if (file == 0) return DvpReadResult::kNotFound;
  bool ok = pc::FileRead(file, record.bytes, DvpRecord::kSize) == DvpRecord::kSize;
  if (!pc::FileClose(file)) ok = false;
  return ok ? DvpReadResult::kOk : DvpReadResult::kReadError;
}

// SaveDvp's steps, inside its critical region.
bool Save(pc::TextView fileName, pc::TextView journalName, pc::TextView target,
          const DvpRecord& record, Work& work) {
  // A journal another save left in the directory is settled first, onto the file it names. One
  // that does not open now is not written over: the journal below is made only under a free name.
  pc::String<79> leftFor;
  switch (LoadJournal(journalName, work.journal)) {
    case Look::kNone:
      break;
    case Look::kPartial:
      if (!pc::FileDelete(journalName)) return false;
      break;
    case Look::kWhole:
      if (!TargetPath(journalName, work.journal, leftFor) ||
          Settle(journalName, leftFor, work) == Settled::kPending) {
        return false;
      }
      break;
    default:  // a file that is no journal, or one that cannot be read now
      return false;
  }

  // The file must hold a whole record and may be written (DOS would let a read-only file be
  // replaced by name, never opened for writing).
  if (ReadHeld(fileName, work.current) < Held::kExact) return false;
  pc::FileHandle probe = pc::FileOpen(fileName, pc::OpenMode::kWrite);
  if (probe == 0 || !pc::FileClose(probe)) return false;

  Journal& journal = work.journal;
  for (uint8_t i = 0; i < kHeaderSize; ++i) journal.header[i] = kHeader[i];
  for (uint8_t i = 0; i < kTargetSize; ++i) {
    journal.target[i] = i < target.Length() ? target[i] : 0;
  }
  journal.old = work.current;
  journal.fresh = record;
  if (DvpChecksum(journal.old) == journal.old.bytes[1]) {
    journal.fresh.bytes[1] = DvpChecksum(journal.fresh);
  }
  Seal(journal);
  // Unless the journal is whole on the disk, the file is not touched; one that may be whole
  // and cannot be removed is carried through, so that the file ends with the new record.
  Written written = WriteJournal(journalName, journal);
  if (written == Written::kNone) return false;
  if (written == Written::kBroken && pc::FileDelete(journalName)) return false;
  if (WriteInPlace(fileName, journal.fresh)) {
    (void)pc::FileDelete(journalName);
    return true;
  }
  return Settle(journalName, fileName, work) != Settled::kOld;
}

}  // namespace

uint8_t DvpChecksum(const DvpRecord& record) {
  uint8_t sum = 0;
  for (uint16_t i = 0x02; i <= 0x170; ++i) sum = static_cast<uint8_t>(sum + record.bytes[i]);
  return sum;
}

bool DvpJournalName(pc::TextView fileName, pc::String<79>& journal, pc::String<12>& target) {
  uint8_t length = fileName.Length(), nameAt = 0;
  for (uint8_t i = 0; i < length; ++i) {
    if (fileName[i] == '\\' || fileName[i] == ':') nameAt = static_cast<uint8_t>(i + 1);
  }
  // The name part as DOS keeps it: eight characters, a full stop and three, upper-cased; what
  // follows a second full stop is dropped.
  char name[12];
  uint8_t n = 0, kept = 0, room = 8;
  for (uint8_t i = nameAt; i < length; ++i) {
    char c = fileName[i];
    if (c == '.') {
      if (room == 3) break;
      room = 3;
      kept = 0;
      name[n++] = '.';
    } else if (kept < room) {
      name[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      ++kept;
    }
  }
  if (room == 3 && kept == 0) --n;
  target.Assign(pc::TextView(name, n));
  if (target.Empty() || target[0] == '.' || target == kJournalFile) return false;
  if (nameAt + (sizeof kJournalFile - 1) > journal.Capacity()) return false;
  journal.Assign(fileName.Left(nameAt));
  journal.Append(kJournalFile);
  return true;
}

DvpReadResult ReadDvp(pc::TextView fileName, DvpRecord& record) {
  DvpReadResult result = ReadOnce(fileName, record);
  if (result == DvpReadResult::kNotFound) return result;
  pc::String<79> journalName;
  pc::String<12> target;
  if (!DvpJournalName(fileName, journalName, target) || !JournalNames(journalName, target)) {
    return result;
  }
  // A save of this very file was cut off: finished (or given up) while no other window runs, as
  // a save runs, then the file is read again.
  Work* work = static_cast<Work*>(pc::HeapAlloc(sizeof(Work)));
  DvBeginCritical();
  switch (LoadJournal(journalName, work->journal)) {
    case Look::kPartial:
      (void)pc::FileDelete(journalName);
      break;
    case Look::kWhole:
      if (TargetOf(work->journal) == target) (void)Settle(journalName, fileName, *work);
      break;
    default:
      break;
  }
  DvEndCritical();
  pc::HeapFree(work);
  return ReadOnce(fileName, record);
}

bool SaveDvp(pc::TextView fileName, const DvpRecord& record) {
  pc::String<79> journalName;
  pc::String<12> target;
  if (!DvpJournalName(fileName, journalName, target)) return false;
  Work* work = static_cast<Work*>(pc::HeapAlloc(sizeof(Work)));
  DvBeginCritical();
  bool saved = Save(fileName, journalName, target, record, *work);
  DvEndCritical();
  pc::HeapFree(work);
  return saved;
}

}  // namespace korvel
