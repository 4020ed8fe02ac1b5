/*
 * Turns a resource tree into the bytes of a section in two passes. The first walks the tables and
 * gives each table, name, data entry and resource an offset; the second fills in the head, which
 * can only be done then because entries point forward to parts placed after them. Offsets are kept
 * in maps keyed by the address of the tree's own nodes, so the tree must stay unchanged while Lay
 * runs. The resources' bytes are not read here: Lay records only where each goes and where it
 * comes from.
 */
#include "bclpersec.h"

#include <deque>
#include <map>

#include "bclle.h"

namespace {

constexpr std::uint32_t HIGH_BIT = 0x80000000u;
constexpr std::uint64_t DATA_ALIGNMENT = 8; // each resource's bytes start on an 8-byte boundary

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    // Rounds up by whole multiples, for example 13 with alignment 8: (13 + 7) / 8 * 8 = 16, while
    // 16 stays 16.
    return (value + alignment - 1) / alignment * alignment;
}

// The tables in the order they are stored: level by level, each level in
// the order of its entries, so that a table's subtables follow it.
std::vector<const BCL_ResourceTable*> TablesInOrder(const BCL_ResourceTable& root)
{
    std::vector<const BCL_ResourceTable*> order;
    // A queue rather than recursion gives the level order: subtables wait behind every table of
    // the level above.
    std::deque<const BCL_ResourceTable*> waiting{&root};
    while (!waiting.empty()) {
        const BCL_ResourceTable* table = waiting.front();
        waiting.pop_front();
        order.push_back(table);
        for (const BCL_ResourceEntry& e : table->entries)
            if (e.table)
                waiting.push_back(e.table.get());
    }
    return order;
}

} // namespace

bool BCL_ResourceSection::Lay(const BCL_ResourceTable& root, std::uint32_t address,
                              const BCL_ResourceData* payload, std::string& fault)
{
    head.clear();
    pieces.clear();
    const std::vector<const BCL_ResourceTable*> tables = TablesInOrder(root);

    // Offsets: every table, then every name, then every data entry.
    std::map<const BCL_ResourceTable*, std::uint32_t> tableAt;
    std::map<const BCL_ResourceEntry*, std::uint32_t> nameAt, dataEntryAt;
    // Counted in 64 bits so that a sum past 4 GiB is seen by the checks below; the narrowed
    // offsets are used only once those have passed.
    std::uint64_t end = 0;
    for (const BCL_ResourceTable* t : tables) {
        tableAt[t] = static_cast<std::uint32_t>(end);
        end += 16 + 8 * std::uint64_t(t->entries.size());
    }
    for (const BCL_ResourceTable* t : tables)
        for (const BCL_ResourceEntry& e : t->entries)
            if (e.key.named) {
                nameAt[&e] = static_cast<std::uint32_t>(end);
                end += 2 + 2 * std::uint64_t(e.key.name.size());
            }
    // Names are 2-byte units and may end off a 4-byte boundary, which the data entries' u32 fields
    // need.
    end = AlignUp(end, 4);
    std::vector<const BCL_ResourceEntry*> leaves;
    for (const BCL_ResourceTable* t : tables)
        for (const BCL_ResourceEntry& e : t->entries)
            if (!e.table) {
                dataEntryAt[&e] = static_cast<std::uint32_t>(end);
                end += 16;
                leaves.push_back(&e);
            }
    // The room left above the section's address, so that address plus offset cannot wrap: at
    // 0xFFFFF000 it is 0xFFF bytes.
    if (end > 0xFFFFFFFFull - address) {
        fault = "the resource tables would reach beyond the 4 GiB an image can address";
        return false;
    }
    // Zero-filled, so the gap between the names and the data entries needs no write of its own.
    head.assign(end, 0);

    // The resources' bytes, the payload last.
    std::map<const BCL_ResourceEntry*, std::uint64_t> bytesAt;
    const BCL_ResourceEntry* payloadLeaf = nullptr;
    for (const BCL_ResourceEntry* leaf : leaves) {
        // The payload is known by the identity of its data object, so `payload` must point into
        // this very tree.
        if (&leaf->data == payload) {
            payloadLeaf = leaf;
            continue;
        }
        // With one type, name and language, all integer keys, three tables of 24 bytes end at 72
        // and the data entry at 88, already a multiple of 8: the resource starts at 88.
        end = AlignUp(end, DATA_ALIGNMENT);
        bytesAt[leaf] = end;
        end += leaf->data.size;
    }
    if (payloadLeaf) {
        end = AlignUp(end, DATA_ALIGNMENT);
        bytesAt[payloadLeaf] = end;
        end += payloadLeaf->data.size;
    }
    if (end > 0xFFFFFFFFull - address) {
        fault = "the resources would reach beyond the 4 GiB an image can address";
        return false;
    }
    size = static_cast<std::uint32_t>(end);
    for (const BCL_ResourceEntry* leaf : leaves)
        if (leaf != payloadLeaf)
            pieces.push_back({static_cast<std::uint32_t>(bytesAt[leaf]), leaf->data.size, leaf->data.fileOffset, false});
    if (payloadLeaf)
        pieces.push_back({static_cast<std::uint32_t>(bytesAt[payloadLeaf]), payloadLeaf->data.size, 0, true});

    // Now every offset is known: the head's bytes.
    for (const BCL_ResourceTable* t : tables) {
        unsigned char* at = &head[tableAt[t]];
        std::uint16_t named = 0;
        for (const BCL_ResourceEntry& e : t->entries)
            named += e.key.named;
        BCL_Put32(at, t->characteristics);
        BCL_Put32(at + 4, t->timeDateStamp);
        BCL_Put16(at + 8, t->majorVersion);
        BCL_Put16(at + 10, t->minorVersion);
        BCL_Put16(at + 12, named);
        BCL_Put16(at + 14, static_cast<std::uint16_t>(t->entries.size() - named));
        at += 16;
        for (const BCL_ResourceEntry& e : t->entries) {
            // Entries are written in the tree's order, unsorted here: the named ones must already
            // stand first, as the two counts above imply.
            BCL_Put32(at, e.key.named ? HIGH_BIT | nameAt[&e] : e.key.id);
            BCL_Put32(at + 4, e.table ? HIGH_BIT | tableAt[e.table.get()] : dataEntryAt[&e]);
            at += 8;
        }
    }
    for (const auto& [entry, offset] : nameAt) {
        unsigned char* at = &head[offset];
        BCL_Put16(at, static_cast<std::uint16_t>(entry->key.name.size()));
        for (std::size_t i = 0; i < entry->key.name.size(); ++i)
            BCL_Put16(at + 2 + 2 * i, static_cast<std::uint16_t>(entry->key.name[i]));
    }
    for (const auto& [entry, offset] : dataEntryAt) {
        unsigned char* at = &head[offset];
        // The one field that holds an image address instead of an offset from the section's start,
        // hence the need to know `address` beforehand.
        BCL_Put32(at, address + static_cast<std::uint32_t>(bytesAt[entry]));
        BCL_Put32(at + 4, entry->data.size);
        BCL_Put32(at + 8, entry->data.codePage);
        BCL_Put32(at + 12, entry->data.reserved);
    }
    return true;
}
