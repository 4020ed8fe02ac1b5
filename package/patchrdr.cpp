#include "patchrdr.h"

#include <cerrno>
#include <cstring>

#include "patchtree.h"

PatchFileReader::PatchFileReader(std::unique_ptr<PatchSource> ownSource, int silentOpenError)
    : entry(new EntryRecord()), source(std::move(ownSource)), cursor(*source)
{
    OpenAndLoad(silentOpenError);
}

PatchFileReader::PatchFileReader(std::unique_ptr<PatchSource> ownSource)
    : PatchFileReader(std::move(ownSource), EIO)
{
}

PatchFileReader::PatchFileReader(const CHAR* name, std::unique_ptr<PatchSource> fileSource)
    : entry(new EntryRecord()), source(std::move(fileSource)), cursor(*source)
{
    if (std::strlen(name) >= NAME_FIELD_SIZE) {
        openError = ENAMETOOLONG;
        return;
    }
    OpenAndLoad(EIO);
}

PatchFileReader::PatchFileReader(const CHAR* name, std::uint64_t start, std::uint64_t length)
    : PatchFileReader(name, std::make_unique<PatchFileSource>(name, start, length))
{
}

PatchFileReader::PatchFileReader(const CHAR* name)
    : PatchFileReader(name, std::make_unique<PatchFileSource>(name))
{
}

void PatchFileReader::OpenAndLoad(int silentOpenError)
{
    if (!source->Open()) {
        openError = errno ? errno : silentOpenError;
        return;
    }
    if (!LoadHeader()) {
        source->Close();
        openError = -1;
    }
}

PatchFileReader::~PatchFileReader()
{
    SyncFolderIfPending(); // a walk given up before its end
    entry.reset();
    source->Close();
}

INT PatchFileReader::Open()
{
    return source->Open();
}

INT PatchFileReader::Rewind()
{
    return source->Rewind();
}

INT PatchFileReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    return source->Read(destination, count, bytesRead);
}

INT PatchFileReader::Close()
{
    return source->Close();
}

// Reads the header from the start into a cleared image, so that a smaller
// header leaves the fields beyond it empty. A header cut short is accepted
// unless `requireComplete`; a size word cut short, a header too small to
// hold its own size word or a size over the image's 2556 bytes never is.
INT PatchFileReader::ReadHeaderImage(INT requireComplete)
{
    PackageHeader read;
    if (cursor.ReadHeader(read, requireComplete != 0) != PatchStep::Found)
        return 0;
    header = read;
    return 1;
}

INT PatchFileReader::LoadHeader()
{
    if (!ReadHeaderImage(0))
        return 0;
    for (std::uint32_t value : header.checksums) {
        if (value != 0)
            AddChecksum(value);
    }
    return 1;
}

CHAR* PatchFileReader::FirstEntry(CHAR* name)
{
    if (!source->IsOpen() || !ReadHeaderImage(1))
        return nullptr;
    return NextEntry(name);
}

CHAR* PatchFileReader::NextEntry(CHAR* name)
{
    CHAR* found = ReadEntryRecord(name);
    if (!found)
        SyncFolderIfPending();
    return found;
}

void PatchFileReader::SyncFolderIfPending()
{
    if (!folderSyncPending)
        return;
    folderSyncPending = 0;
    // The files are in place either way; a failed sync cannot undo that.
    PatchTree tree(FileSystem());
    if (tree.Open("").Succeeded())
        FileSystem().Sync(tree.Root());
}

CHAR* PatchFileReader::ReadEntryRecord(CHAR* name)
{
    if (!source->IsOpen() || cursor.NextRecord(*entry) != PatchStep::Found)
        return nullptr;
    entry->length = 0; // the length word is not kept
    std::memcpy(name, entry->name, std::strlen(entry->name) + 1);
    return name;
}

PATCH_CHUNK_FAULT PatchFileReader::ReadChunk(ChunkHeader& chunk, unsigned char* data)
{
    // Once the walk has met a fault, no further chunk header can be read.
    if (cursor.Faulted())
        return CHUNK_HEADER_CUT;
    if (cursor.NextChunk(chunk, data) == PatchStep::Found)
        return CHUNK_OK;
    return cursor.ChunkFault() == CHUNK_OK ? CHUNK_HEADER_CUT : cursor.ChunkFault();
}
