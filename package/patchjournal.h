// The journal of an update: the one file that lets the next run finish or
// undo an update that was interrupted (a crash, a power cut, a process that
// was killed) while it changed the product's folder, and that remembers
// what waits for the next restart.
//
// It lies in the update's own folder (patchwork.h), QNUPDATE.TMP\QNUPDATE.JNL,
// which only the update's side can write, and every state is written whole
// as a new file that then replaces the old one: a journal that is there is
// always whole. It lists each change of the update in the order of the
// commit: the folders to make, the files written or removed, the folders
// to remove; each with its path in the product's folder and, for a file,
// the number of its staging names (patchwork.h: its staged file and its
// old copy). Its state tells how far the update had got:
//   Staging     staged files are being written; the product is untouched
//   Committing  every staged file is whole on the disk; files are moving
//   Done        every file is in place but those in use, which are (or, if
//               the run stopped, are to be) scheduled for the next
//               restart; only old copies are left to remove
//   Pending     all is done but what waits for the next restart: the
//               entries left are those the system replaces (their staged
//               files wait) or removes then
//
// Stored bytes, little-endian, written field by field:
//   0  "QNJ3"
//   4  state, 8  its complement
//   12 entry count, 16 n, the bytes of the entries, 20 their CRC-32
//   24 n bytes, per entry: flags (1 it had an old file, 2 it waits for the
//      next restart; its kind: 4 a removal, 8 a folder made, 16 a folder
//      removed, none a file written), its staging number (32 bits; 0 for a
//      folder), its path (a 16-bit length and that many bytes, code page
//      1252, \ between names). Nothing may follow the entries.
// Journals of older updaters ("QNJ1", "QNJ2", in the product's folder
// itself) are never acted on: anyone who could write that folder could
// have written them.
#ifndef PATCHJOURNAL_H
#define PATCHJOURNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "bcltypes.h"

enum class JournalState : std::uint32_t { Staging = 1, Committing = 2, Done = 3, Pending = 4 };

// What an entry of the journal changes: a file written, a file removed, a
// folder made for the files (removed again on undo), a folder that the
// removals left empty and that is removed (made again on undo).
enum class JournalKind { File, Removal, NewFolder, GoneFolder };

struct JournalEntry {
    JournalKind kind = JournalKind::File;
    std::string target;     // the product file (or folder), an entry's path
    ULONG number = 0;       // of its staging names; 0 for a folder
    bool existed = false;   // it had an old file
    bool atRestart = false; // in use: replaced or removed at the next restart

    bool IsFolder() const { return kind == JournalKind::NewFolder || kind == JournalKind::GoneFolder; }
};

std::vector<unsigned char> EncodeJournal(JournalState state, const std::vector<JournalEntry>& entries);

// Why stored bytes are no journal to act on; null when they are one.
// Every path must be an entry's path (the check's rule), every file must
// have a staging number, no two entries one number, and nothing may be
// torn or left over.
const char* DecodeJournal(const std::vector<unsigned char>& bytes, JournalState& state,
                          std::vector<JournalEntry>& entries);

#endif
