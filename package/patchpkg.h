// PatchPackage: the in-memory image of a package header and the list of
// accepted target checksums. Base of the readers and of the writer.
#ifndef PATCHPKG_H
#define PATCHPKG_H

#include <vector>

#include "bcltlist.h"
#include "patchfmt.h"

class PatchPackage {
public:
    PatchPackage(const PatchPackage&) = delete;
    PatchPackage& operator=(const PatchPackage&) = delete;

    // Clears the header image (size 2556) and empties the checksum list.
    // Result: 1 when the list held values, 0 when it was empty already.
    virtual INT Clear();

    // The setters copy at most the field's capacity: a longer text is cut to
    // 1023 characters (names) or 239 (description) and always NUL-terminated.
    virtual void SetTargetName(const CHAR* text);
    // With a buffer (at least the field's size): copies the text into it and
    // returns it; with null: the text inside the header image.
    virtual const CHAR* QueryTargetName(CHAR* buffer);
    virtual void SetDescription(const CHAR* text);
    virtual const CHAR* QueryDescription(CHAR* buffer);
    virtual void SetSecondName(const CHAR* text);
    virtual const CHAR* QuerySecondName(CHAR* buffer);
    virtual INT AddChecksum(ULONG value);
    // Searches the whole list: 1 when the value is accepted, otherwise 0
    // with BERR_CNR_NOT_FOUND in the list's error word.
    virtual INT FindChecksum(ULONG value);

    const PackageHeader& QueryHeader() const { return header; }
    BCL_Cnr_TList<ULONG>& QueryChecksumList() { return checksums; }

    // The accepted checksums head to tail (moves the list's cursor).
    std::vector<ULONG> QueryChecksumValues();

protected:
    PatchPackage();
    // Not virtual: each derived class declares its own virtual destructor.
    ~PatchPackage() = default;

    PackageHeader header;
    BCL_Cnr_TList<ULONG> checksums;
};

#endif
