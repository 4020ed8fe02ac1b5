// BCL_PeStamp: a copy of an executable file in which one resource (type and
// name) holds other bytes, with every other resource kept. The resource
// section is laid out anew at its address, in the file from the first page
// (4 KiB) at or after where it was; the sections after it in memory
// move with it, which only sections the program does not use at their
// address (discardable ones: base relocations, debugging data) may do.
// The section sizes, the image size, the data directory, the symbol table
// offset and the header checksum follow. A certificate table (an
// Authenticode signature) cannot stay valid and is left out.
#ifndef BCLPESTAMP_H
#define BCLPESTAMP_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "bclpeout.h"
#include "bclpersec.h"

class BCL_PeStamp {
public:
    // Reads `exe` and plans the copy in which resource type/name holds
    // `payloadSize` bytes (in the neutral language, its only one); false
    // with the reason in `fault` when the file cannot carry them.
    bool Plan(BCL_ByteSource& exe, std::uint32_t type, std::uint32_t name, std::uint64_t payloadSize,
              std::string& fault);

    // The planned copy leaves out the executable's certificate table.
    bool RemovesSignature() const { return signatureOffset != 0; }

    // Writes the planned copy of `exe` (the same bytes as given to Plan) to
    // `out` from its start; `writePayload` writes the resource's bytes, all
    // `payloadSize` of them, through the writer it is given. False with
    // the reason in `fault` when a read or write failed or the payload was
    // not its size.
    bool Write(BCL_ByteSource& exe, std::FILE* out, const std::function<bool(BCL_ImageWriter&)>& writePayload,
               std::string& fault) const;

private:
    bool PlanSections(std::string& fault);
    bool PlanDirectories(BCL_ByteSource& exe, std::string& fault);
    bool PlanFile(BCL_ByteSource& exe, std::string& fault);
    bool CheckRelocations(BCL_ByteSource& exe, std::string& fault) const;
    void PatchHeaders(std::vector<unsigned char>& headers) const;

    BCL_PeImage image;
    BCL_PeResources resources;
    BCL_ResourceSection section;
    std::size_t resourceIndex = 0;   // the resource section's index
    std::uint32_t newVirtualSize = 0, newStoredSize = 0;
    std::uint64_t newFileOffset = 0; // of the resource section
    std::int64_t addressShift = 0;   // of the sections after it in memory
    std::uint64_t tailStart = 0;     // the input's bytes after the resource section's
    std::uint64_t tailEnd = 0;       // ... up to here (a certificate table is left out)
    std::int64_t fileShift = 0;      // of those bytes
    std::uint64_t signatureOffset = 0;
    std::uint64_t payloadSize = 0;
};

#endif
