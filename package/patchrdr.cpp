#include "patchrdr.h"

#include <cerrno>
#include <cstring>

#include "bclin.h"
#include "bclout.h"

PatchFileReader::PatchFileReader()
    : entry(new EntryRecord())
{
}

PatchFileReader::PatchFileReader(const CHAR* name, std::uint64_t start, std::uint64_t length)
    : PatchFileReader()
{
    ranged = 1;
    rangeStart = start;
    rangeLength = length;
    OpenAndLoad(name);
}

PatchFileReader::PatchFileReader(const CHAR* name)
    : PatchFileReader()
{
    OpenAndLoad(name);
}

void PatchFileReader::OpenAndLoad(const CHAR* name)
{
    // A longer name would be cut into the name of another file.
    std::size_t length = std::strlen(name);
    if (length >= sizeof fileName)
        return OpenFailed(ENAMETOOLONG);
    std::memcpy(fileName, name, length + 1);

    if (!Open())
        return OpenFailed(errno ? errno : EIO);
    if (!LoadHeader()) {
        Close();
        OpenFailed(-1);
    }
}

PatchFileReader::~PatchFileReader()
{
    SyncFolderIfPending(); // a walk given up before its end
    entry.reset();
    PatchFileReader::Close();
}

INT PatchFileReader::Open()
{
    // Held against writers: the bytes checked are the bytes applied.
    stream = BCL_OpenHeldInput(fileName);
    open = stream != nullptr;
    std::uint64_t fileSize = 0;
    if (open && !BCL_QueryStreamSize(stream, &fileSize)) {
        errno = EINVAL; // not a file whose bytes can be counted
        return FailOpen();
    }
    if (open && ranged) {
        if (rangeLength > fileSize || rangeStart > fileSize - rangeLength || !BCL_SeekStream(stream, rangeStart)) {
            errno = EINVAL; // the file no longer holds the package's bytes
            return FailOpen();
        }
        fileSize = rangeLength;
    }
    sourceSize = fileSize;
    position = 0;
    return open;
}

INT PatchFileReader::FailOpen()
{
    const int error = errno;
    std::fclose(stream);
    stream = nullptr;
    open = 0;
    errno = error;
    return 0;
}

INT PatchFileReader::Rewind()
{
    if (!open)
        return 0;
    std::clearerr(stream);
    if (!BCL_SeekStream(stream, rangeStart))
        return 0;
    position = 0;
    return 1;
}

INT PatchFileReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    readFailed = 0;
    if (!open || count == 0)
        return 0;
    const std::uint64_t left = sourceSize - position;
    const std::size_t want = count < left ? count : static_cast<std::size_t>(left);
    const std::size_t n = std::fread(destination, 1, want, stream);
    // Fewer bytes than the file holds: the system failed to read them.
    if (n < want)
        readFailed = 1;
    if (n == 0)
        return 0;
    position += n;
    *bytesRead = static_cast<ULONG>(n);
    return 1;
}

INT PatchFileReader::Close()
{
    if (!open)
        return 0;
    std::fclose(stream);
    stream = nullptr;
    open = 0;
    return 1;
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
    if (!open || !ReadHeaderImage(1))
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
    BCL_SyncFolder(".");
}

CHAR* PatchFileReader::ReadEntryRecord(CHAR* name)
{
    if (!open || cursor.NextRecord(*entry) != PatchStep::Found)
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
