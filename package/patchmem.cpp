#include "patchmem.h"

#include "patchspan.h"

namespace {

// More than 4 GiB: a source with no bytes, so that no header can be read.
std::unique_ptr<PatchSource> MemorySourceOf(const void* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return std::make_unique<PatchMemorySource>(nullptr, 0);
    return std::make_unique<PatchMemorySource>(data, static_cast<ULONG>(size));
}

} // namespace

PatchMemoryReader::PatchMemoryReader(const void* bytes, std::size_t length)
    : PatchFileReader(MemorySourceOf(bytes, length), -1)
{
}

PatchMemoryReader::~PatchMemoryReader() = default;
