// PatchStagedFile: the new content of one product file, written beside it
// under a staging name and made whole on the disk before it may take the
// product file's place. Until it is released, it is removed again when it
// goes out of scope, so a failure leaves nothing behind.
#ifndef PATCHSTAGE_H
#define PATCHSTAGE_H

#include <cstdio>
#include <string>

#include "patchfs.h"

// "USE", the number's four lower-case hexadecimal digits and ".NEW" (the
// staging name), or ".OLD" (where the old file waits for the commit).
// Numbers over 0xFFFF take eight digits.
std::string StagingName(ULONG number, const char* extension = ".NEW");

class PatchStagedFile {
public:
    explicit PatchStagedFile(PatchFileSystem& fs) : fs(fs) {}
    PatchStagedFile(const PatchStagedFile&) = delete;
    PatchStagedFile& operator=(const PatchStagedFile&) = delete;
    ~PatchStagedFile() { Discard(); }

    // Creates `path` exclusively for writing. The system's code on failure
    // (PATCH_ERROR_FILE_EXISTS when the name is taken).
    ULONG Create(const std::string& path);

    // One write call per chunk; the first failure spoils the whole file and
    // is kept.
    void Write(const void* data, std::size_t length);

    // Makes the file whole on the disk: its data flushed to the device
    // (else a power cut after it replaces the product file can leave that
    // empty or zero-filled), the entry's attributes and dates given through
    // the open stream (by name they would reach whatever the name has come
    // to mean), then closed. 0 when every byte reached the disk; otherwise
    // the first failure's code. Attributes and dates that cannot be set
    // are no failure: their code goes to `infoError`.
    ULONG Finish(const EntryFileInfo& info, ULONG& infoError);

    // The file is no longer ours to remove (it has been moved or handed to
    // the system).
    void Release() { path.clear(); }
    // Closes and removes it.
    void Discard();

    const std::string& Path() const { return path; }
    ULONG Error() const { return error; }

private:
    // Keeps the first failure's code: what follows it only cleans up.
    void Keep(ULONG code)
    {
        if (code && !error)
            error = code;
    }

    PatchFileSystem& fs;
    std::string path;
    std::FILE* stream = nullptr;
    ULONG error = 0;
};

#endif
