// PatchFileReader: loads a package's header and walks its entries, over the
// source of its bytes it owns (patchsrc.h): a file or a range of one here,
// a buffer (PatchMemoryReader) or a module's resource (PatchResourceReader).
// Every read of the package goes through its cursor over that source
// (patchcursor.h). The one-entry operations, ExtractEntry and CheckTarget,
// are patchext.cpp's.
#ifndef PATCHRDR_H
#define PATCHRDR_H

#include <cstdint>
#include <memory>

#include "patchchunk.h"
#include "patchcursor.h"
#include "patchfs.h"
#include "patchpkg.h"
#include "patchsrc.h"

// The Windows system error codes that PatchFileReader::QueryEntryError gives
// for a failure of the package rather than of the system, and for one the
// system gave no code for.
constexpr ULONG ENTRY_ERROR_NOT_ENOUGH_MEMORY = 8; // no buffers for the chunks
constexpr ULONG ENTRY_ERROR_INVALID_DATA = 13;     // the chunks are damaged or cut short
constexpr ULONG ENTRY_ERROR_CRC = 23;              // the content misses its recorded CRC-32
constexpr ULONG ENTRY_ERROR_GEN_FAILURE = PATCH_ERROR_GEN_FAILURE;      // the system gave no code
constexpr ULONG ENTRY_ERROR_INVALID_NAME = 123;    // not a plain file name

// Told how far ExtractEntry has got, chunk by chunk: a progress display
// follows a large file through its chunks rather than jumping from entry to
// entry.
class PatchExtractObserver {
public:
    virtual ~PatchExtractObserver() = default;
    // A chunk of the current entry holding `plainBytes` bytes of content has
    // been written, or, for an entry that gets no output, passed over. Not
    // called for a damaged chunk.
    virtual void OnChunkDone(std::uint32_t plainBytes) = 0;
};

class PatchFileReader : public PatchPackage {
public:
    // Opens and loads the package; QueryOpenError tells whether it could.
    explicit PatchFileReader(const CHAR* fileName);
    // The package stored in bytes [start, start + length) of the file (the
    // resource of an executable); the file must hold all of them, else the
    // open fails with EINVAL.
    PatchFileReader(const CHAR* fileName, std::uint64_t start, std::uint64_t length);
    // The package of `source`, opened and loaded: QueryOpenError gives errno
    // (EIO when it says nothing) when the source cannot be opened.
    explicit PatchFileReader(std::unique_ptr<PatchSource> source);

    // How the construction went: 0 when the package is open with a header;
    // the standard library's error number when its source cannot be opened
    // (ENAMETOOLONG for a name over 1023 characters); -1 when no header can
    // be read. A reader that is not open reads no entry.
    int QueryOpenError() const { return openError; }

    // The source's own operations (PatchSource), for callers that read the
    // package's bytes themselves. The reader's walk reads the source, not
    // these: a package held elsewhere, or failing as a test needs, is a
    // source of its own given to the constructor.
    virtual INT Open();
    virtual INT Rewind();
    virtual INT Read(void* destination, ULONG count, ULONG* bytesRead);
    virtual INT Close();

    std::uint64_t QuerySize() const { return source->QuerySize(); }
    INT QueryReadFailed() const { return source->QueryReadFailed(); }

    // Reads the header image and adds its non-empty checksum slots to the list.
    virtual INT LoadHeader();
    virtual ~PatchFileReader();
    virtual INT QueryRestartNeeded() { return restartNeeded; }
    // Reloads the header and reads the first entry record; copies its name
    // into `name` (1024 bytes). Null when there is no (sound) first entry.
    virtual CHAR* FirstEntry(CHAR* name);
    // Reads the next entry record. Null at the end of the package, for a
    // record that is cut short or breaks the format's limits, and after an
    // entry whose chunks were damaged: the walk ends there, and the folder
    // of the files ExtractEntry replaced is synced to the disk.
    virtual CHAR* NextEntry(CHAR* name);
    // Writes the file of the entry read last into the current directory.
    // The new content is staged beside the file and replaces it in one step
    // only when complete and, where the record carries one, of the right
    // CRC-32: on any failure the existing file keeps its content, attributes
    // and dates. A file in use is replaced at the next restart
    // (QueryRestartNeeded then gives 1). The new content is on the disk
    // before it replaces anything. Leaves the position at the next record.
    virtual INT ExtractEntry();
    // Why the last ExtractEntry failed, as a Windows system error code: the
    // one BCL_QueryOSError gave for the failing call on every system, or one
    // of the ENTRY_ERROR_ codes above. 0 after one that succeeded.
    ULONG QueryEntryError() const { return entryError; }
    // 1 when the last ExtractEntry left its file to be replaced at the next
    // restart, because the file was in use.
    INT QueryEntryAtRestart() const { return entryAtRestart; }
    // 1 when the CRC-32 of the target file is one of the accepted checksums
    // (PatchUpdate::CheckTarget's verdict on the current folder, Accepted);
    // 0 also for a target name that could reach outside the current folder.
    virtual INT CheckTarget();
    // The file system through which ExtractEntry and CheckTarget act on the
    // current folder (patchfs.h); null, the default, for the system's. Not
    // owned: it must outlive its use, or be set back to null.
    void SetFileSystem(PatchFileSystem* fileSystem) { chosenFileSystem = fileSystem; }
    // The observer ExtractEntry tells of every chunk; none by default. Not
    // owned: it must outlive its use, or be set back to null.
    void SetExtractObserver(PatchExtractObserver* observer) { extractObserver = observer; }

    // Reads the next chunk of the current entry: its header into `chunk` and
    // its stored data into `data` (CHUNK_SIZE bytes). Any fault (a header or
    // data cut short, a header beyond the format's limits, a read error)
    // means the package must be treated as ending there.
    PATCH_CHUNK_FAULT ReadChunk(ChunkHeader& chunk, unsigned char* data);

    // The record of the entry read last (its length word is not kept).
    const EntryRecord& QueryEntryRecord() const { return *entry; }

    // The cursor through which every operation of the reader walks the
    // package; callers that walk it themselves use it too, and learn from
    // it whether a walk ended at the end of the package or at a fault.
    PatchCursor& QueryCursor() { return cursor; }

protected:
    // For the readers of other sources: opens and loads the package of
    // `source`; `silentOpenError` is QueryOpenError when its Open fails
    // without an errno.
    PatchFileReader(std::unique_ptr<PatchSource> source, int silentOpenError);

    // Reads the size word and the header image from the start of the data.
    INT ReadHeaderImage(INT requireComplete);

    INT restartNeeded = 0;
    std::unique_ptr<EntryRecord> entry;

private:
    // Opens and loads the package (the constructors).
    void OpenAndLoad(int silentOpenError);
    // The file constructors: a name over 1023 characters is refused before
    // anything is opened, since a longer one would be cut into another's.
    PatchFileReader(const CHAR* fileName, std::unique_ptr<PatchSource> source);
    // NextEntry without the end of the walk.
    CHAR* ReadEntryRecord(CHAR* name);

    std::unique_ptr<PatchSource> source;
    PatchCursor cursor;
    // Syncs the current directory when a file in it was replaced since the
    // last sync: once per walk, since one sync covers every rename in it.
    void SyncFolderIfPending();

    // Set by ExtractEntry when it has replaced a file.
    INT folderSyncPending = 0;
    // How the last ExtractEntry went (QueryEntryError, QueryEntryAtRestart).
    ULONG entryError = 0;
    INT entryAtRestart = 0;
    PatchExtractObserver* extractObserver = nullptr;
    PatchFileSystem* chosenFileSystem = nullptr;
    PatchFileSystem systemFileSystem;
    PatchFileSystem& FileSystem() { return chosenFileSystem ? *chosenFileSystem : systemFileSystem; }
    int openError = 0;
};

#endif
