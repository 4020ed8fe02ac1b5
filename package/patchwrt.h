// PatchWriter: builds a package file. Construction writes a placeholder
// header; AddFile appends one file at a time; destruction writes the final
// header (texts and checksums as set by then) and closes the file.
#ifndef PATCHWRT_H
#define PATCHWRT_H

#include <cstdio>

#include "patchpkg.h"

class PatchWriter : public PatchPackage {
public:
    // Creates (or empties) the package file; raises int errno when it cannot.
    // When `sound` is given, the destructor stores there 1 when every write
    // to the package succeeded and 0 otherwise, so that a caller can tell a
    // complete package from one that must not be shipped.
    explicit PatchWriter(const CHAR* fileName, INT* sound = nullptr);
    virtual ~PatchWriter();

    // Appends the file at `path` as the next entry, named after the part of
    // the path behind its last \, / or :. 0 when the file cannot be read or
    // the package cannot be written; nothing is added for a missing file.
    virtual INT AddFile(const CHAR* path);

    // Refuses a 65th value: the header has 64 slots.
    INT AddChecksum(ULONG value) override;

    // 0 once a write to the package has failed.
    INT QuerySound() const { return !writeFailed; }

private:
    INT WriteOut(const void* data, std::size_t length);

    std::FILE* stream = nullptr;
    INT* soundOut;
    INT writeFailed = 0;
    INT checksumCount = 0;
};

#endif
