// The .DVP program files on disk: a record read, and a record saved so that no moment of the
// save, cut off by a power cut or a reset, and no single failing DOS call loses the file.
//
// A save first writes a journal, KORVEL.JNL in the file's directory: a header, the file's name,
// the record the file held, the new record and a mark over all of it, written in one piece and
// committed. Only then is the file itself written over in place (opened for writing, so its
// attributes stay), cut to the 416 bytes and committed, and the journal removed. A journal left
// behind goes back only to the file it names: onto a file that still holds the old record or
// does not hold a whole one, the new record is written again; a file that holds the new record
// only loses the journal; a file that holds anything else was changed since by another program,
// which wins. No other file is ever created, renamed or deleted.
#pragma once

#include "desqview/desqview.h"
#include "pc/base.h"
#include "pc/text.h"

namespace korvel {

enum class DvpReadResult : uint8_t { kOk, kNotFound, kReadError };

// Opens the file for reading, reads its first record and closes it: kNotFound when it does not
// open (a name holding a wildcard among them), kReadError when the read or the close fails (a
// file shorter than 416 bytes among them). A file that opened is followed by one look for a
// journal of its own; only when one stands there is a save that was cut off finished first,
// inside a critical region, and the file read again. A file that does not open changes nothing.
[[nodiscard]] DvpReadResult ReadDvp(pc::TextView fileName, DvpRecord& record);

// Replaces the file's record with `record`, inside a critical region. False, with the file as
// it was, when it may not be written (read only, missing, its journal's name taken by a file
// that is no journal) or the journal cannot be written whole; true when the file holds the new
// record, or when a failing call left the journal whole, so that the next read finishes the
// save. A checksum byte that was right for the old record is made right for the new one.
[[nodiscard]] bool SaveDvp(pc::TextView fileName, const DvpRecord& record);

// The journal beside a file and the file's own name as the journal names it: the directory
// part of `fileName` (through its last backslash or colon) followed by KORVEL.JNL, and the name
// part upper-cased and cut to eight characters and an extension of three, as DOS cuts it. False
// when the file has no name part, is named KORVEL.JNL itself or the journal's name does not fit.
[[nodiscard]] bool DvpJournalName(pc::TextView fileName, pc::String<79>& journal,
                                  pc::String<12>& target);

// The low byte of the sum of the record's bytes 02h-170h, which DESQview keeps in byte 01h.
uint8_t DvpChecksum(const DvpRecord& record);

}  // namespace korvel
