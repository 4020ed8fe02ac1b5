#include "patchbase.h"

// One decoder's stream of the base.
class PatchBaseReaders::Reader : public DeltaBase {
public:
    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        std::uint32_t got = 0;
        PatchStatus status = fs->Read(file, offset, into, length, got);
        if (status.Succeeded() && got == length)
            return true;
        // A base shorter than the delta says was changed since the check.
        if (status.Succeeded())
            status = PatchStatus(PATCH_ERROR_CRC, PatchOp::Read, file.Path());
        owner->Keep(status);
        return false;
    }

    PatchFileSystem* fs = nullptr;
    PatchBaseReaders* owner = nullptr;
    BCL_HeldFile file;
};

PatchBaseReaders::PatchBaseReaders(unsigned count)
    : count(count), readers(new Reader[count]), bases(new DeltaBase*[count])
{
    for (unsigned i = 0; i < count; ++i)
        bases[i] = &readers[i];
}

PatchBaseReaders::~PatchBaseReaders() = default;

PatchStatus PatchBaseReaders::Open(PatchTree& tree, const std::string& path)
{
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(path, place); status.Failed())
        return status;
    for (unsigned i = 0; i < count; ++i) {
        readers[i].fs = &tree.FileSystem();
        readers[i].owner = this;
        if (PatchStatus status = tree.FileSystem().Open(*place.folder, place.name, BCL_HeldOpen::Read, readers[i].file);
            status.Failed())
            return status;
    }
    return PatchStatus();
}

void PatchBaseReaders::Keep(const PatchStatus& status)
{
    BCL_LockHold hold(lock);
    if (!failed.exchange(true))
        failure = status;
}

PatchStatus PatchBaseReaders::Failure()
{
    if (!failed.load())
        return PatchStatus();
    BCL_LockHold hold(lock);
    return failure;
}
