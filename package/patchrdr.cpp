#include "patchrdr.h"

#include <cerrno>
#include <cstring>

#include "bclin.h"
#include "bclout.h"

PatchFileReader::PatchFileReader()
    : entryBuffer(new unsigned char[ENTRY_BUFFER_SIZE]())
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
        throw static_cast<int>(ENAMETOOLONG);
    std::memcpy(fileName, name, length + 1);

    if (!Open())
        throw static_cast<int>(errno);
    if (!LoadHeader()) {
        Close();
        throw -1;
    }
}

PatchFileReader::~PatchFileReader()
{
    SyncFolderIfPending(); // a walk given up before its end
    entryBuffer.reset();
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
    if (!open || count == 0)
        return 0;
    const std::uint64_t left = sourceSize - position;
    const std::size_t n = std::fread(destination, 1, count < left ? count : static_cast<std::size_t>(left), stream);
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

INT PatchFileReader::ReadExactly(void* destination, ULONG count)
{
    ULONG got = 0;
    return Read(destination, count, &got) && got == count;
}

// Reads the size word, then `size` bytes of header from the start into a
// cleared image, so that a smaller header leaves the fields beyond it empty.
// A header cut short is accepted unless `requireComplete`; a size word cut
// short, a header too small to hold its own size word or a size over the
// image's 2556 bytes never is.
INT PatchFileReader::ReadHeaderImage(INT requireComplete)
{
    std::uint32_t size = 0;
    if (!Rewind() || !ReadExactly(&size, sizeof size))
        return 0;
    if (size < sizeof size || size > PACKAGE_HEADER_SIZE)
        return 0;
    Rewind();
    std::memset(&header, 0, sizeof header);
    ULONG got = 0;
    if (!Read(&header, size, &got))
        return 0;
    if (requireComplete && got != size)
        return 0;
    header.size = size;
    // Text fields read from a package need not end inside their field.
    header.targetName[sizeof header.targetName - 1] = '\0';
    header.secondName[sizeof header.secondName - 1] = '\0';
    header.description[sizeof header.description - 1] = '\0';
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
    dataEnded = 0;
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
    if (!open || dataEnded)
        return nullptr;
    std::uint32_t length = 0;
    if (!ReadExactly(&length, sizeof length))
        return nullptr;
    // Unsigned: a length under the minimum must not wrap into a huge read.
    if (length < ENTRY_MIN_LENGTH || length > ENTRY_MAX_LENGTH)
        return nullptr;
    unsigned char* record = entryBuffer.get();
    std::memset(record, 0, ENTRY_BUFFER_SIZE);
    if (!ReadExactly(record + 4, length - 4))
        return nullptr;
    // The name fills the record exactly: n characters and its NUL.
    const EntryRecord& entry = QueryEntryRecord();
    const std::size_t nameLength = length - ENTRY_FIXED_SIZE;
    if (entry.name[nameLength] != '\0' || std::memchr(entry.name, '\0', nameLength))
        return nullptr;
    std::memcpy(name, entry.name, nameLength + 1);
    return name;
}

PATCH_CHUNK_FAULT PatchFileReader::ReadChunk(ChunkHeader& chunk, unsigned char* data)
{
    if (!ReadExactly(&chunk, sizeof chunk))
        return CHUNK_HEADER_CUT;
    PATCH_CHUNK_FAULT fault = CheckChunkHeader(chunk);
    if (fault != CHUNK_OK)
        return fault;
    // A last chunk may be empty: its Read of 0 bytes is no fault.
    if (chunk.storedLength != 0 && !ReadExactly(data, chunk.storedLength))
        return CHUNK_DATA_CUT;
    return CHUNK_OK;
}
