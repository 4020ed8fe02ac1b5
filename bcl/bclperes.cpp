// The resources of an executable, as stored. The resource table entry of
// the data directory gives the address of the root table; it begins a
// section of its own (".rsrc"), and every offset below is counted from it.
//
//   table      16 bytes: characteristics, date stamp (u32 each), major and
//              minor version, the number of named entries, the number of
//              integer entries (u16 each); then that many 8-byte entries,
//              the named ones first, each group in ascending order
//   entry      key (u32): an integer identifier, or with the top bit set the
//              offset of a name; value (u32): with the top bit set the
//              offset of the table one level down, else of a data entry
//   name       u16 count, then that many UTF-16 code units
//   data entry 16 bytes: the resource's address (relative virtual address,
//              not an offset), its size, a code page and a reserved word
//
// The tree has three levels: a table of types, for each type a table of
// names, for each name a table of languages whose entries lead to the data.
// A crafted file may point anywhere: every table, name and data entry is
// read only when it lies in the section's stored bytes, each table only
// once (no loops, no shared tables), and the data only when all of it lies
// in the stored bytes of one section.
#include "bclperes.h"

#include <set>

#include "bclle.h"
#include "bcltext.h"

namespace {

constexpr int LANGUAGE_LEVEL = 2;
constexpr std::size_t MAX_ENTRIES = 262144; // a bound on the memory a crafted tree can claim
constexpr std::uint32_t HIGH_BIT = 0x80000000u;

std::string KeyText(const BCL_ResourceKey& key)
{
    if (!key.named)
        return std::to_string(key.id);
    std::string text = "\"";
    for (char16_t c : key.name)
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return text + "\"";
}

class TreeReader {
public:
    TreeReader(BCL_ByteSource& source, const BCL_PeImage& pe, std::string& why)
        : file(source), image(pe), fault(why)
    {
    }

    // Finds the root table's bytes: false when they are not in the file.
    bool Locate(const BCL_PeDirectory& directory)
    {
        const int index = image.SectionAt(directory.address);
        if (index < 0) {
            fault = "the resource table's address " + BCL_HexText(directory.address) + " lies in no section";
            return false;
        }
        const BCL_PeSection& section = image.sections[index];
        const std::uint64_t into = directory.address - section.address;
        const std::uint64_t stored = std::min<std::uint64_t>(section.storedSize, section.Extent());
        if (into >= stored) {
            fault = "the resource table's address " + BCL_HexText(directory.address)
                    + " lies beyond the stored bytes of its section";
            return false;
        }
        base = section.fileOffset + into;
        limit = stored - into;
        return true;
    }

    bool ReadTable(std::uint32_t offset, int level, const std::string& path, BCL_ResourceTable& table)
    {
        if (!tablesSeen.insert(offset).second) {
            fault = "the resource table at offset " + BCL_HexText(offset) + " is reached twice (a loop or a shared table)";
            return false;
        }
        unsigned char head[16];
        if (!Read(offset, head, sizeof head, "resource table"))
            return false;
        table.characteristics = BCL_Get32(head);
        table.timeDateStamp = BCL_Get32(head + 4);
        table.majorVersion = BCL_Get16(head + 8);
        table.minorVersion = BCL_Get16(head + 10);
        const std::uint32_t named = BCL_Get16(head + 12);
        const std::uint32_t count = named + BCL_Get16(head + 14);
        if (entriesRead + count > MAX_ENTRIES) {
            fault = "the resource tables hold more than " + std::to_string(MAX_ENTRIES) + " entries";
            return false;
        }
        entriesRead += count;
        table.entries.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            unsigned char raw[8];
            if (!Read(offset + 16 + std::uint64_t(8) * i, raw, sizeof raw, "resource table entry"))
                return false;
            if (!ReadEntry(raw, i < named, level, path, table.entries[i]))
                return false;
        }
        return true;
    }

private:
    bool ReadEntry(const unsigned char* raw, bool inNamedGroup, int level, const std::string& path,
                   BCL_ResourceEntry& entry)
    {
        const std::uint32_t key = BCL_Get32(raw);
        const std::uint32_t value = BCL_Get32(raw + 4);
        entry.key.named = (key & HIGH_BIT) != 0;
        if (entry.key.named != inNamedGroup) {
            fault = "resource " + path + ": an entry stands in the wrong group (named and integer keys mixed)";
            return false;
        }
        if (entry.key.named) {
            if (!ReadName(key & ~HIGH_BIT, entry.key.name))
                return false;
        } else {
            entry.key.id = key;
        }
        const std::string here = path.empty() ? KeyText(entry.key) : path + "/" + KeyText(entry.key);
        const bool leadsToTable = (value & HIGH_BIT) != 0;
        if (leadsToTable != (level < LANGUAGE_LEVEL)) {
            fault = "resource " + here + ": " + (leadsToTable ? "a table below the language level"
                                                              : "data above the language level");
            return false;
        }
        if (!leadsToTable)
            return ReadData(value, here, entry.data);
        entry.table = std::make_unique<BCL_ResourceTable>();
        return ReadTable(value & ~HIGH_BIT, level + 1, here, *entry.table);
    }

    bool ReadName(std::uint32_t offset, std::u16string& name)
    {
        unsigned char count[2];
        if (!Read(offset, count, sizeof count, "resource name"))
            return false;
        std::vector<unsigned char> units(2 * std::size_t(BCL_Get16(count)));
        // Names may be shared: their sum is bounded, not just each one.
        nameBytesRead += units.size();
        if (nameBytesRead > limit) {
            fault = "the resource names add up to more bytes than the resource section holds";
            return false;
        }
        if (!Read(offset + 2ull, units.data(), units.size(), "resource name"))
            return false;
        name.clear();
        for (std::size_t i = 0; i < units.size(); i += 2)
            name += static_cast<char16_t>(BCL_Get16(&units[i]));
        return true;
    }

    bool ReadData(std::uint32_t offset, const std::string& path, BCL_ResourceData& data)
    {
        unsigned char raw[16];
        if (!Read(offset, raw, sizeof raw, "resource data entry"))
            return false;
        data.address = BCL_Get32(raw);
        data.size = BCL_Get32(raw + 4);
        data.codePage = BCL_Get32(raw + 8);
        data.reserved = BCL_Get32(raw + 12);
        if (!image.AddressToOffset(data.address, data.size, data.fileOffset)) {
            fault = "resource " + path + ": its " + std::to_string(data.size) + " bytes at address "
                    + BCL_HexText(data.address) + " do not lie in the stored bytes of a section";
            return false;
        }
        return true;
    }

    bool Read(std::uint64_t offset, void* into, std::size_t count, const char* what)
    {
        if (count > limit || offset > limit - count || !file.ReadAt(base + offset, into, count)) {
            fault = std::string("the ") + what + " at offset " + BCL_HexText(offset) + " lies outside the resource section";
            return false;
        }
        return true;
    }

    BCL_ByteSource& file;
    const BCL_PeImage& image;
    std::string& fault;
    std::uint64_t base = 0;  // file offset of the root table
    std::uint64_t limit = 0; // stored bytes from there to the end of its section
    std::set<std::uint32_t> tablesSeen;
    std::size_t entriesRead = 0;
    std::uint64_t nameBytesRead = 0;
};

template <typename Table, typename Entry>
Entry* FindIn(Table& table, const BCL_ResourceKey& key)
{
    for (Entry& e : table.entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

} // namespace

BCL_ResourceEntry* BCL_ResourceTable::Find(const BCL_ResourceKey& key)
{
    return FindIn<BCL_ResourceTable, BCL_ResourceEntry>(*this, key);
}

const BCL_ResourceEntry* BCL_ResourceTable::Find(const BCL_ResourceKey& key) const
{
    return FindIn<const BCL_ResourceTable, const BCL_ResourceEntry>(*this, key);
}

bool BCL_PeResources::Read(BCL_ByteSource& file, const BCL_PeImage& image, std::string& fault)
{
    root = BCL_ResourceTable();
    const BCL_PeDirectory directory = image.Directory(BCL_PE_RESOURCE_TABLE);
    if (directory.address == 0 && directory.size == 0)
        return true;
    TreeReader reader(file, image, fault);
    if (reader.Locate(directory) && reader.ReadTable(0, 0, "", root))
        return true;
    root = BCL_ResourceTable();
    return false;
}

const BCL_ResourceData* BCL_PeResources::Find(std::uint32_t type, std::uint32_t name) const
{
    const BCL_ResourceEntry* byType = root.Find(BCL_ResourceKey::Id(type));
    const BCL_ResourceEntry* byName = byType ? byType->table->Find(BCL_ResourceKey::Id(name)) : nullptr;
    if (!byName || byName->table->entries.empty())
        return nullptr;
    return &byName->table->entries.front().data;
}
