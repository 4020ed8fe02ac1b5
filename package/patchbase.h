// The base a delta entry decodes against: the product file of the same
// name, opened once for each decoder (so that the apply's workers read it
// without waiting for each other), held against writers, never through a
// link. The first read that fails keeps its status, which the caller may
// take while a worker goes on with a later chunk.
#ifndef PATCHBASE_H
#define PATCHBASE_H

#include <atomic>
#include <memory>
#include <string>

#include "bclthread.h"

#include "delta.h"
#include "patchtree.h"

class PatchBaseReaders {
public:
    explicit PatchBaseReaders(unsigned count);
    ~PatchBaseReaders();
    PatchBaseReaders(const PatchBaseReaders&) = delete;
    PatchBaseReaders& operator=(const PatchBaseReaders&) = delete;

    // Opens the entry's file `path` for each decoder.
    PatchStatus Open(PatchTree& tree, const std::string& path);
    DeltaBase* const* Bases() const { return bases.get(); }
    // The status of the first read that failed; a success when none did.
    PatchStatus Failure();

private:
    class Reader;
    void Keep(const PatchStatus& status);

    unsigned count;
    std::unique_ptr<Reader[]> readers;
    std::unique_ptr<DeltaBase*[]> bases;
    BCL_Lock lock;
    PatchStatus failure;
    std::atomic<bool> failed{false};
};

#endif
