#include "patchcursor.h"

#include <cstring>

#include "bclle.h"

bool PatchCursor::ReadExactly(void* destination, std::uint32_t count)
{
    auto* to = static_cast<unsigned char*>(destination);
    std::uint32_t done = 0;
    readFailed = 0;
    while (done < count) {
        ULONG got = 0;
        if (!source.Read(to + done, count - done, &got) || got == 0) {
            // Short of the bytes the source holds, it is a read error, not
            // the end of the package.
            readFailed = source.QueryReadFailed() || offset + done < source.QuerySize();
            offset += done;
            return false;
        }
        done += got;
    }
    offset += done;
    return true;
}

PatchStep PatchCursor::Fail(std::uint64_t at, const std::string& text, PATCH_CHUNK_FAULT fault)
{
    faulted = true;
    faultOffset = at;
    faultText = text;
    chunkFault = fault;
    return PatchStep::Fault;
}

PatchStep PatchCursor::FailCut(std::uint64_t at, PATCH_CHUNK_FAULT fault)
{
    if (readFailed)
        fault = CHUNK_READ_ERROR;
    return Fail(at, QueryChunkFaultText(fault), fault);
}

void PatchCursor::RefuseChunk(PATCH_CHUNK_FAULT fault)
{
    Fail(chunkStart, QueryChunkFaultText(fault), fault);
}

PatchStep PatchCursor::ReadHeader(PackageHeader& header, bool requireComplete)
{
    faulted = false;
    readFailed = 0;
    offset = 0;
    header = PackageHeader{};
    unsigned char image[PACKAGE_HEADER_SIZE];
    if (!source.Rewind() || !ReadExactly(image, 4))
        return Fail(0, "no readable header");
    const std::uint32_t size = BCL_Get32(image + HeaderField::SIZE);
    if (size < 4 || size > PACKAGE_HEADER_SIZE)
        return Fail(0, "no readable header");
    if (!source.Rewind())
        return Fail(0, "no readable header");
    offset = 0;
    // As much of the header as there is; a header cut short is taken only
    // when the caller allows it.
    std::uint32_t got = 0;
    while (got < size) {
        ULONG read = 0;
        if (!source.Read(image + got, size - got, &read) || read == 0)
            break;
        got += read;
    }
    offset = got;
    if (got < 4 || (requireComplete && got != size)) {
        readFailed = source.QueryReadFailed();
        return Fail(0, "the package ends inside its header");
    }
    DecodeHeader(image, got, header);
    header.size = size;
    return PatchStep::Found;
}

PatchStep PatchCursor::NextRecord(EntryRecord& record)
{
    if (faulted)
        return PatchStep::Fault;
    const std::uint64_t at = offset;
    if (at == source.QuerySize() && !source.QueryReadFailed())
        return PatchStep::End;
    unsigned char bytes[ENTRY_BUFFER_SIZE] = {};
    const auto notSound = [&] {
        if (readFailed)
            return Fail(at, QueryChunkFaultText(CHUNK_READ_ERROR), CHUNK_READ_ERROR);
        return Fail(at, "no sound entry record here (" + std::to_string(source.QuerySize() - at) + " bytes left)");
    };
    if (!ReadExactly(bytes, 4)) {
        // Nothing at all to read where bytes were expected is a read error;
        // nothing because the package ends here is its end.
        if (!readFailed && offset == at)
            return PatchStep::End;
        return notSound();
    }
    const std::uint32_t length = BCL_Get32(bytes + RecordField::LENGTH);
    // Unsigned: a length under the minimum must not wrap into a huge read.
    if (length < ENTRY_MIN_LENGTH || length > ENTRY_MAX_LENGTH)
        return notSound();
    if (!ReadExactly(bytes + 4, length - 4))
        return notSound();
    // The name fills the record exactly: n characters and its NUL.
    const std::size_t nameLength = length - ENTRY_FIXED_SIZE;
    const unsigned char* name = bytes + RecordField::NAME;
    if (name[nameLength] != 0 || std::memchr(name, 0, nameLength))
        return notSound();
    DecodeRecord(bytes, length, record);
    return PatchStep::Found;
}

PatchStep PatchCursor::NextChunk(ChunkHeader& chunk, unsigned char* data)
{
    if (faulted)
        return PatchStep::Fault;
    const std::uint64_t at = chunkStart = offset;
    unsigned char bytes[CHUNK_HEADER_SIZE];
    if (!ReadExactly(bytes, CHUNK_HEADER_SIZE))
        return FailCut(at, CHUNK_HEADER_CUT);
    chunk = DecodeChunkHeader(bytes);
    const PATCH_CHUNK_FAULT fault = CheckChunkHeader(chunk);
    if (fault != CHUNK_OK)
        return Fail(at, QueryChunkFaultText(fault), fault);
    // A last chunk may be empty: its read of 0 bytes is no fault.
    if (chunk.storedLength != 0 && !ReadExactly(data, chunk.storedLength))
        return FailCut(at, CHUNK_DATA_CUT);
    return PatchStep::Found;
}
