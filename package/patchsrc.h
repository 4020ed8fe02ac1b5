// PatchSource: where a package's bytes come from, and nothing more: a range
// of a file (PatchFileSource, here), a buffer or a module's resource
// (PatchSpanSource, patchspan.h). The cursor (patchcursor.h) reads a
// package through one; the readers (patchrdr.h) own theirs.
#ifndef PATCHSRC_H
#define PATCHSRC_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "bcltypes.h"

class PatchSource {
public:
    virtual ~PatchSource() = default;
    PatchSource(const PatchSource&) = delete;
    PatchSource& operator=(const PatchSource&) = delete;

    // Opens the source at its first byte: 0 with errno set when it cannot be.
    virtual INT Open() = 0;
    // Back to the first byte: 0 when closed or when the source cannot seek.
    virtual INT Rewind() = 0;
    // Reads up to `count` bytes. 1 with *bytesRead set when at least one byte
    // was read; 0 (bytesRead untouched) at the end, on an error, for a count
    // of 0 or when closed.
    virtual INT Read(void* destination, ULONG count, ULONG* bytesRead) = 0;
    // 0 when it was not open.
    virtual INT Close() = 0;

    INT IsOpen() const { return open; }
    // The number of bytes of the package, as the source found it at Open.
    std::uint64_t QuerySize() const { return sourceSize; }
    // 1 when the last Read fell short because the source could not be read
    // (rather than because its bytes ended).
    INT QueryReadFailed() const { return readFailed; }

protected:
    PatchSource() = default;

    INT open = 0;
    std::uint64_t sourceSize = 0; // set by Open
    INT readFailed = 0;           // set by Read
};

// A package in a file: all of it, or bytes [start, start + length) (the
// resource of an executable), read through a buffered stream held against
// writers, never past the package's bytes.
class PatchFileSource : public PatchSource {
public:
    explicit PatchFileSource(const std::string& fileName);
    PatchFileSource(const std::string& fileName, std::uint64_t start, std::uint64_t length);
    ~PatchFileSource() override;

    // EINVAL when the file's bytes cannot be counted or no longer hold the range.
    INT Open() override;
    INT Rewind() override;
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override;
    INT Close() override;

private:
    // Closes the stream of an open that failed, keeping errno.
    INT FailOpen();

    std::string fileName;
    std::FILE* stream = nullptr;
    bool ranged = false;
    std::uint64_t rangeStart = 0, rangeLength = 0;
    std::uint64_t position = 0; // bytes read since the start of the package
};

#endif
