// The plan of an update: its entries as the package's check found them,
// and the steps it will take in the product's folder, computed from them
// and from what the folder holds, before anything is written. Also the
// questions asked of the folder before an update: whether it already
// holds every file of the package, and whether each delta's base is the
// file the delta was made from.
#ifndef PATCHPLAN_H
#define PATCHPLAN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patchjournal.h"
#include "patchresult.h"
#include "patchtree.h"
#include "patchwalk.h"

// The path of an entry, kept by the plan's PatchNames: a pointer where a
// string would be, as a package may hold a great many.
class EntryName {
public:
    EntryName() = default;
    explicit EntryName(const char* text) : text(text) {}
    const char* Text() const { return text; }
    operator std::string() const { return text; }
    bool operator==(const std::string& other) const { return other == text; }
    bool operator!=(const std::string& other) const { return other != text; }

private:
    const char* text = "";
};

// Keeps the plan's names, each NUL-ended, in blocks that never move.
class PatchNames {
public:
    EntryName Keep(const char* name);
    void Clear();

private:
    static constexpr std::size_t BLOCK = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t used = BLOCK; // of the last block
};

// An entry of the package as the check found it: its name, what its file
// takes from the record, its content's recorded CRC-32 (0: none), its
// plain size and content CRC-32 (where known).
// Its fields in the order that packs it: a package may hold a great many.
struct PlannedEntry {
    EntryName name;
    DeltaBaseInfo base; // a delta's: the file it applies to
    EntryName baseName; // that file's path, when it is another than the entry's ("")
    std::uint64_t size = 0;
    EntryFileInfo info;
    std::uint32_t recordedCrc = 0;
    std::uint32_t crc = 0;
    EntryKind kind = EntryKind::File;
    bool crcKnown = false;
    // A delta's file already holds the entry's content (an update of the
    // folder that stopped half way, or was finished by hand): it is left
    // as it is. CompareBases finds it.
    bool inPlace = false;

    // The path of a delta's base in the folder.
    EntryName BasePath() const { return *baseName.Text() ? baseName : name; }
};

// Collects the plan's entries from the check's walk.
class PlanCollector : public PatchWalkVisitor {
public:
    PlanCollector(std::vector<PlannedEntry>& plan, PatchNames& names) : plan(plan), names(names) {}
    const char* OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t offset) override;
    void OnDeltaBase(const DeltaBaseInfo& base, const std::string& baseName) override;
    void OnChunk(const ChunkHeader& chunk) override;
    void OnEntryEnd(std::uint32_t contentCrc, bool known) override;

private:
    std::vector<PlannedEntry>& plan;
    PatchNames& names;
    bool firstChunk = false;
};

// The steps of an update in the commit's order: the folders to make
// (outermost first), one for each entry of the package that is not in
// place already (in its order, from `firstEntry` on), the folders the removals leave empty (innermost
// first). Their staging numbers are not given yet.
struct PlanSteps {
    std::vector<JournalEntry> steps;
    std::size_t firstEntry = 0;
    std::uint64_t needed = 0; // bytes staging needs on the folder's volume
};

// Looks at every file and folder the plan touches, before anything is
// written: a file that cannot be written, a link, a name reached through
// another (a short alias), a file where a folder must be, or too little
// free space stops the update (false, with `refusal` telling why); a file
// another process has in use waits for the next restart; a file to remove
// that is missing needs nothing.
bool SurveyFolder(PatchTree& tree, const std::vector<PlannedEntry>& plan, PlanSteps& steps,
                  PatchApplyResult& refusal);

// The size and CRC-32 of the file `name` of `folder`, read whole, never
// through a link; of the product file `path` of the tree.
PatchStatus ReadSizeAndCrc(PatchFileSystem& fs, const BCL_HeldFolder& folder, const std::string& name,
                           std::uint64_t& size, std::uint32_t& crc);
PatchStatus ReadSizeAndCrc(PatchTree& tree, const std::string& path, std::uint64_t& size, std::uint32_t& crc);

// Whether the folder already holds every file of the package with its
// size, CRC-32, attributes and write date (the same update was applied before). AfterRestart:
// some of them are in place only once the files an earlier run of it
// scheduled for the next restart are. Partly (PatchUpdate::IsUpToDate
// alone): not every file is, but the main file already holds the version
// this update installs.
enum class PatchUpToDate { No, Yes, AfterRestart, Partly };
class PatchWaiting {
public:
    virtual ~PatchWaiting() = default;
    // Whether an earlier run scheduled `target` for the next restart: for
    // a file it replaces, the size and CRC-32 of what takes its place.
    virtual bool Waits(const std::string& target, std::uint64_t& size, std::uint32_t& crc) = 0;
};
// Whether a file found in the folder has the attributes a file keeps
// (BCL_QueryKeptAttrs) and the write date (to FAT's two seconds) of the
// entry; an entry without a date is not compared by date.
bool HoldsEntryInfo(const BCL_NodeInfo& node, const EntryFileInfo& info);

// Up to date also means each file's attributes and write date.
// A failure to read a file other than its being missing is the status.
PatchStatus CompareFolder(PatchTree& tree, const std::vector<PlannedEntry>& plan, PatchWaiting& waiting,
                          PatchUpToDate& verdict);

// Whether every file a delta entry applies to is in the folder as the
// package recorded it (its size and CRC-32), or already holds the entry's
// content (marked inPlace).
enum class PatchBaseVerdict { Sound, Missing, Modified, Unreadable };
struct PatchBaseCheck {
    PatchBaseVerdict verdict = PatchBaseVerdict::Sound;
    std::string file;   // the first delta entry whose base is not sound
    PatchStatus status; // Unreadable: why
    // Modified: what the file holds, what the delta was made from, what
    // the update puts in its place.
    std::uint64_t foundSize = 0, baseSize = 0, newSize = 0;
    std::uint32_t foundCrc = 0, baseCrc = 0, newCrc = 0;
};
PatchBaseCheck CompareBases(PatchTree& tree, std::vector<PlannedEntry>& plan);

#endif
