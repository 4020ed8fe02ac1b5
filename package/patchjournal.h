// The journal of an update: the one file that lets the next run finish or
// undo an update that was interrupted (a crash, a power cut, a process that
// was killed) while it changed the product's folder.
//
// It lies in the folder itself, as QNUPDATE.JNL, and is held against every
// other opener while its update runs. It is written and flushed to the disk
// before the first staged file is made, and lists for each file of the
// update its name, its staging name, the name its old file is moved to
// during the commit, and whether it had an old file or waits for the next
// restart. Its state word tells how far the update had got:
//   Staging     staged files are being written; the product is untouched
//   Committing  every staged file is whole on the disk; files are moving
//   Done        every file is in place; only old copies are left to remove
//
// Stored bytes, little-endian, written field by field:
//   0  "QNJ2" ("QNJ1": an older updater's, with no kind bits)
//   4  state, 8  its complement (a state word torn by a crash shows)
//   12 entry count, 16 n, the bytes of the entries, 20 their CRC-32
//   24 n bytes, per entry: flags (1 had an old file, 2 replaced at the next
//      restart; its kind: 4 a removal, 8 a folder made, 16 a folder removed,
//      none a file written), then the file's name, its staging name and its
//      old copy's name, each a 16-bit length and that many bytes (a folder
//      has no staging names, a removal no staging name: length 0). Entries
//      stand in the order of the commit: folders made, files, folders
//      removed. Bytes after them (left by a longer journal written over)
//      mean nothing.
#ifndef PATCHJOURNAL_H
#define PATCHJOURNAL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "patchfs.h"
#include "patchname.h"

enum class JournalState : std::uint32_t { Staging = 1, Committing = 2, Done = 3 };

// What an entry of the journal changes: a file written, a file removed, a
// folder made for the files (removed again on undo), a folder that the
// removals left empty and that is removed (made again on undo).
enum class JournalKind { File, Removal, NewFolder, GoneFolder };

struct JournalEntry {
    std::string target; // the product file (or folder), relative to the folder
    std::string staged; // its new content until the commit
    std::string backup; // its old file from the commit until the cleanup
    bool existed = false;   // it had an old file
    bool atRestart = false; // in use: replaced at the next restart
    JournalKind kind = JournalKind::File;
};

std::vector<unsigned char> EncodeJournal(JournalState state, const std::vector<JournalEntry>& entries);
// False for bytes that are no whole journal (torn, cut short, not one).
bool DecodeJournal(const std::vector<unsigned char>& bytes, JournalState& state, std::vector<JournalEntry>& entries);

class PatchJournal {
public:
    PatchJournal(PatchFileSystem& fs, const std::string& folder);
    PatchJournal(const PatchJournal&) = delete;
    PatchJournal& operator=(const PatchJournal&) = delete;
    ~PatchJournal() { Close(); }

    // Opens the journal an earlier run left, held. `found` false when there
    // is none; `busy` when another process holds it (an update of the
    // folder is running). The system's code when it cannot be opened.
    ULONG OpenExisting(bool& found, bool& busy);
    // Reads what it says: false when it is torn or no journal.
    bool Read(JournalState& state, std::vector<JournalEntry>& entries);

    // Makes a new journal, held, and writes `entries` in state Staging, on
    // the disk with its name before this returns. `busy` as for OpenExisting
    // (also when a journal exists already).
    ULONG Create(const std::vector<JournalEntry>& entries, bool& busy);
    // Writes the whole journal again (its entries changed), on the disk.
    ULONG Rewrite(const std::vector<JournalEntry>& entries);
    // Moves on to `state`, on the disk before this returns.
    ULONG SetState(JournalState state);
    // Lets go of the journal and removes it, the removal on the disk.
    ULONG Remove();
    void Close();

    const std::string& Path() const { return path; }
    // 1 once Create has made the file (whether or not it could be written).
    bool Created() const { return created; }

private:
    ULONG WriteAll(const std::vector<unsigned char>& bytes);

    PatchFileSystem& fs;
    std::string folder;
    std::string path;
    std::FILE* stream = nullptr;
    JournalState state = JournalState::Staging;
    bool created = false;
};

#endif
