// PatchWorkspace: the update's own folder, QNUPDATE.TMP in the product's
// folder (on its volume, so that every move of the update is a rename),
// which only the update's side can write (bclheld.h: an access list of its
// own on Windows, mode 0700 on POSIX). It holds the journal
// (patchjournal.h), the lock a run holds while it works, and the staged
// files and old copies of the files the update changes, in folders of at
// most 256 numbers each, so that no folder grows with the update (Wine
// reads a whole folder for every new name): number n's staged file is
// "hhhh\USEnnnn.NEW" and its old copy "hhhh\USEnnnn.OLD", hhhh being n / 256
// in four hexadecimal digits (eight past 0xFFFF).
//
// Before anything in it is read or used, the folder is checked to be the
// update's own: not a link, owned by this program's side, with no access
// for others. One that is not is left as it is and reported.
#ifndef PATCHWORK_H
#define PATCHWORK_H

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "patchtree.h"

// "USE", the number's four lower-case hexadecimal digits and ".NEW" (a
// staged file), or ".OLD" (where the old file waits for the commit's
// end). Numbers over 0xFFFF take eight digits.
std::string StagingName(ULONG number, const char* extension = ".NEW");

// The one maker of staged files: StagingName(number) in `folder`, made
// exclusively. The apply gives each file its number (a name taken is then
// its failure); with `passTaken` a name that exists is passed over, the
// number moving on within four digits, until one is made (at most 0x10000
// tries). `name` is the one tried last.
PatchStatus CreateStagedFile(PatchFileSystem& fs, const BCL_HeldFolder& folder, ULONG number, bool passTaken,
                             BCL_HeldFile& file, std::string& name);

// A staged file or an old copy of the update's own folder. It stays held
// (bclheld.h: on Windows no other process may rename, replace or remove it)
// while the update holds few enough files: Wine gives a process no more
// handles than its server has descriptors. One beyond that is let go of
// once whole, and taken again before it is moved, where it must still be
// the file the update let go of (its number on the volume, which the
// update's own folder and the product's share): none other is ever put in
// a product file's place.
// A file let go of keeps nothing but its number, so that an update of many
// files holds a few bytes for each (a parked file, which POSIX keeps by its
// name alone, is let go of at once).
struct PatchKeptFile {
    // The file, made when first asked for.
    BCL_HeldFile& File()
    {
        if (!held)
            held = std::make_unique<BCL_HeldFile>();
        return *held;
    }
    bool IsOpen() const { return held && held->IsOpen(); }
    // Frees what a closed file held.
    void Forget() { held.reset(); }

    std::unique_ptr<BCL_HeldFile> held;
    std::uint64_t number = 0; // once let go of
    bool numbered = false;
    bool letGo = false;
};

// The most files the update holds at once.
constexpr std::size_t PATCH_HELD_FILES = 512;

// The code of a file of the update's own folder found to be another than
// the one the update let go of: ERROR_FILE_INVALID.
constexpr ULONG PATCH_ERROR_NOT_OURS = 1006;

class PatchWorkspace {
public:
    explicit PatchWorkspace(PatchTree& tree) : tree(tree), fs(tree.FileSystem()) {}
    PatchWorkspace(const PatchWorkspace&) = delete;
    PatchWorkspace& operator=(const PatchWorkspace&) = delete;

    // Opens the update's folder where there is one (`found`), checked to be
    // its own; one that is not gives a failure naming it and `distrust`
    // telling why (nothing in it is used).
    PatchStatus Open(bool& found, std::string& distrust);
    // The same, making the folder when there is none.
    PatchStatus OpenOrMake(std::string& distrust);
    bool IsOpen() const { return folder.IsOpen(); }
    const BCL_HeldFolder& Folder() const { return folder; }

    // Holds the folder for this run: PATCH_ERROR_SHARING_VIOLATION while
    // another run holds it.
    PatchStatus Lock();

    // The journal's bytes, whole (`found` false when there is none).
    PatchStatus ReadJournal(bool& found, std::vector<unsigned char>& bytes);
    // Writes the journal anew: a new file, flushed, put in place of the old
    // one, the folder flushed; a crash leaves the old journal or the new.
    PatchStatus WriteJournal(const std::vector<unsigned char>& bytes);
    PatchStatus RemoveJournal();

    // The folder of number n's names, held; made when `make` and missing.
    PatchStatus Bucket(ULONG number, bool make, const BCL_HeldFolder*& bucket);
    // What number n's staged file (or old copy) is: File, or Missing.
    PatchStatus Look(ULONG number, bool old, BCL_NodeInfo& info);
    // Every bucket made so far flushed.
    PatchStatus SyncBuckets();

    // Keeps `kept` held while fewer than PATCH_HELD_FILES have been kept,
    // else lets go of it, its number noted (a file the system holds no
    // handle of, as POSIX parks them, needs neither). Any thread may call it.
    PatchStatus Keep(PatchKeptFile& kept);
    // Holds the file `name` of `folder` again, opened `how`, when `kept` was
    // let go of: PATCH_ERROR_NOT_OURS when it is no longer the same file.
    PatchStatus Retake(const BCL_HeldFolder& folder, const std::string& name, BCL_HeldOpen how, PatchKeptFile& kept);

    // Removes everything in the folder, then the folder: what an update
    // leaves once nothing of it waits for a restart. A name that cannot be
    // removed is left, with the folder, which then goes at the next restart
    // once it is empty (the next run removes what is left sooner).
    PatchStatus RemoveAll();
    // What is left of the folder goes at the next restart, after the
    // replacements scheduled before: the journal, the lock, every bucket
    // and the folder. Where the system has no such service, the next run
    // removes them.
    void RemoveAtRestart();

private:
    PatchStatus Check(std::string& distrust);

    PatchTree& tree;
    PatchFileSystem& fs;
    BCL_HeldFolder folder;
    BCL_HeldFile lock;
    std::map<ULONG, std::unique_ptr<BCL_HeldFolder>> buckets;
    std::atomic<std::size_t> held{0};
};

#endif
