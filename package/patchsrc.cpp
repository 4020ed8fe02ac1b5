#include "patchsrc.h"

#include <cerrno>

#include "bclin.h"

PatchFileSource::PatchFileSource(const std::string& name)
    : fileName(name)
{
}

PatchFileSource::PatchFileSource(const std::string& name, std::uint64_t start, std::uint64_t length)
    : fileName(name), ranged(true), rangeStart(start), rangeLength(length)
{
}

PatchFileSource::~PatchFileSource()
{
    PatchFileSource::Close();
}

INT PatchFileSource::Open()
{
    // Held against writers: the bytes checked are the bytes applied.
    stream = BCL_OpenHeldInput(fileName.c_str());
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

INT PatchFileSource::FailOpen()
{
    const int error = errno;
    std::fclose(stream);
    stream = nullptr;
    open = 0;
    errno = error;
    return 0;
}

INT PatchFileSource::Rewind()
{
    if (!open)
        return 0;
    std::clearerr(stream);
    if (!BCL_SeekStream(stream, rangeStart))
        return 0;
    position = 0;
    return 1;
}

INT PatchFileSource::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    readFailed = 0;
    if (!open || count == 0)
        return 0;
    const std::uint64_t left = sourceSize - position;
    const std::size_t wanted = count < left ? count : static_cast<std::size_t>(left);
    const std::size_t got = std::fread(destination, 1, wanted, stream);
    // Fewer bytes than the file holds: the system failed to read them.
    if (got < wanted)
        readFailed = 1;
    if (got == 0)
        return 0;
    position += got;
    *bytesRead = static_cast<ULONG>(got);
    return 1;
}

INT PatchFileSource::Close()
{
    if (!open)
        return 0;
    std::fclose(stream);
    stream = nullptr;
    open = 0;
    return 1;
}
