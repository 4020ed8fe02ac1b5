// BCL_ResourceSection: a resource tree laid out as the bytes of a resource
// section at a given address (the layout bclperes.cpp describes): its
// tables, names and data entries, built in memory, and where each
// resource's bytes go after them. The bytes themselves are not held: they
// are copied from the executable they come from, and one resource (the
// payload) is written by the caller, as the last bytes of the section.
#ifndef BCLPERSEC_H
#define BCLPERSEC_H

#include <cstdint>
#include <string>
#include <vector>

#include "bclperes.h"

struct BCL_ResourcePiece {
    std::uint32_t sectionOffset = 0;
    std::uint32_t size = 0;
    std::uint64_t fileOffset = 0; // where the bytes are in the source file
    bool payload = false;         // written by the caller instead
};

class BCL_ResourceSection {
public:
    // Lays out `root` for a section at `address`; `payload` is the data of
    // the one leaf that the caller writes (null for none). False with the
    // reason in `fault` when the section would pass the 4 GiB of an image.
    bool Lay(const BCL_ResourceTable& root, std::uint32_t address, const BCL_ResourceData* payload,
             std::string& fault);

    // The tables, names and data entries: the section's first bytes.
    const std::vector<unsigned char>& Head() const { return head; }
    // Each resource's bytes in section order, each after the one before
    // with zeros between (to align it); the payload last.
    const std::vector<BCL_ResourcePiece>& Pieces() const { return pieces; }
    // The section's bytes in all: the end of its last piece.
    std::uint32_t QuerySize() const { return size; }

private:
    std::vector<unsigned char> head;
    std::vector<BCL_ResourcePiece> pieces;
    std::uint32_t size = 0;
};

#endif
