// BCL_PeResources: the resources of a Windows executable file, read from its
// bytes as a tree (type, name, language) without loading the file as a
// program. Every table, name and data entry is checked against the file:
// a crafted file is refused with the reason rather than read outside its
// bytes. The stored layout is described in bclperes.cpp.
#ifndef BCLPERES_H
#define BCLPERES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bclpe.h"

// An entry's key: an integer identifier, or a name (UTF-16 code units).
struct BCL_ResourceKey {
    bool named = false;
    std::uint32_t id = 0;
    std::u16string name;

    static BCL_ResourceKey Id(std::uint32_t value) { return BCL_ResourceKey{false, value, {}}; }
    bool operator==(const BCL_ResourceKey& other) const = default;
};

// Where one resource's bytes are.
struct BCL_ResourceData {
    std::uint32_t address = 0; // relative virtual address, as stored
    std::uint32_t size = 0;
    std::uint32_t codePage = 0;
    std::uint32_t reserved = 0;
    std::uint64_t fileOffset = 0; // checked: all `size` bytes lie in the file
};

struct BCL_ResourceTable;

// A table entry: below the language level it leads to a table, at the
// language level to a resource's data.
struct BCL_ResourceEntry {
    BCL_ResourceKey key;
    std::unique_ptr<BCL_ResourceTable> table;
    BCL_ResourceData data;
};

struct BCL_ResourceTable {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0, minorVersion = 0;
    std::vector<BCL_ResourceEntry> entries; // named ones first, as stored

    // The entry of `key`; null when there is none.
    BCL_ResourceEntry* Find(const BCL_ResourceKey& key);
    const BCL_ResourceEntry* Find(const BCL_ResourceKey& key) const;
};

class BCL_PeResources {
public:
    // Reads the resource tree of `image` (read from `file`); false with the
    // reason in `fault` when it is damaged. A file without resources reads
    // as an empty tree.
    bool Read(BCL_ByteSource& file, const BCL_PeImage& image, std::string& fault);

    const BCL_ResourceTable& Root() const { return root; }
    BCL_ResourceTable& Root() { return root; }
    // The data of resource type/name in its first language; null when the
    // file has no such resource.
    const BCL_ResourceData* Find(std::uint32_t type, std::uint32_t name) const;

private:
    BCL_ResourceTable root;
};

#endif
