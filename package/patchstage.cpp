/*
 * Builds staging names and carries one staged file from Create through Write to Finish, with
 * Discard removing whatever has not been released.
 */
#include "patchstage.h"

std::string StagingName(ULONG number, const char* extension)
{
    // 0x1A2B gives USE1a2b.NEW, 0x12345 gives USE00012345.NEW.
    const int digits = number > 0xFFFF ? 8 : 4;
    std::string name = "USE";
    for (int i = digits - 1; i >= 0; --i)
        name += "0123456789abcdef"[(number >> (4 * i)) & 0xF];
    return name + extension;
}

ULONG PatchStagedFile::Create(const std::string& name)
{
    Discard();
    error = 0;
    std::FILE* opened = nullptr;
    const ULONG code = fs.CreateNew(name, opened);
    if (code)
        return code;
    stream = opened;
    // Set only once the file has been created, so that Discard never removes a file that already
    // held the name.
    path = name;
    return 0;
}

void PatchStagedFile::Write(const void* data, std::size_t length)
{
    if (stream && !error && length)
        Keep(fs.Write(stream, data, length));
}

ULONG PatchStagedFile::Finish(const EntryFileInfo& info, ULONG& infoError)
{
    infoError = 0;
    if (!stream)
        return error ? error : PATCH_ERROR_GEN_FAILURE;
    if (!error)
        Keep(fs.Flush(stream));
    if (!error)
        infoError = fs.SetInfo(stream, path, info);
    // Closed even after a failure; Keep lets an earlier code stand.
    Keep(fs.Close(stream));
    stream = nullptr;
    return error;
}

void PatchStagedFile::Discard()
{
    if (stream) {
        fs.Close(stream);
        stream = nullptr;
    }
    if (!path.empty()) {
        fs.Remove(path);
        path.clear();
    }
}
