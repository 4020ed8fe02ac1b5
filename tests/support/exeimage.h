// Lays out a small executable by hand, field by field, so that tests can
// make sound and damaged ones without a linker: the headers, a code section,
// a resource section holding the given resources (its stored size unaligned,
// as the GNU linker leaves it), and the parts a stamp moves or leaves out: a
// discardable base relocation section after it, a symbol table and its
// strings after the sections, a certificate table at the end.
#ifndef TEST_EXEIMAGE_H
#define TEST_EXEIMAGE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bclperes.h"

using Bytes = std::vector<std::uint8_t>;

// The header checksum computed the plain way, word by word with the carry
// folded back each time: what the stamp's running sum must agree with.
inline std::uint32_t ReferenceChecksum(const Bytes& file, std::uint32_t checksumOffset)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return ((sum & 0xFFFF) + (sum >> 16)) + static_cast<std::uint32_t>(file.size());
}

inline std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

class ExeImage {
public:
    struct Resource {
        BCL_ResourceKey type, name;
        std::uint32_t language;
        Bytes data;
    };

    // Resources in stored order: named keys first, integer keys ascending.
    std::vector<Resource> resources;
    bool relocations = true; // a .reloc section after .rsrc
    std::uint32_t relocationFlags = 0x42000040; // discardable, readable data
    bool symbols = true;
    Bytes certificate; // none when empty
    std::uint32_t rootOffset = 0; // bytes of the resource section before its root table

    // Fixed places of the layout.
    static constexpr std::uint32_t PE_OFFSET = 0x40;
    static constexpr std::uint32_t OPTIONAL_OFFSET = PE_OFFSET + 24;
    static constexpr std::uint32_t DIRECTORY_OFFSET = OPTIONAL_OFFSET + 96;
    static constexpr std::uint32_t SECTION_TABLE = OPTIONAL_OFFSET + 224;
    static constexpr std::uint32_t CHECKSUM_OFFSET = OPTIONAL_OFFSET + 64;
    static constexpr std::uint32_t TEXT_FILE = 0x200, TEXT_ADDRESS = 0x1000;
    static constexpr std::uint32_t RSRC_FILE = 0x400, RSRC_ADDRESS = 0x2000;

    // Where the parts went (set by Build): resource offsets are counted
    // from the root table, by path "type/name/language".
    std::map<std::string, std::uint32_t> tableAt, nameAt, dataEntryAt, dataAt;
    std::uint32_t rsrcSize = 0, relocFile = 0, relocAddress = 0, symbolFile = 0, certificateFile = 0;

    static std::string KeyText(const BCL_ResourceKey& k)
    {
        return k.named ? std::string(k.name.begin(), k.name.end()) : std::to_string(k.id);
    }

    // A section header's field (`field` bytes into header `index`).
    static std::uint32_t SectionField(unsigned index, unsigned field) { return SECTION_TABLE + 40 * index + field; }

    Bytes Build()
    {
        Bytes tree(rootOffset, 0);
        const Bytes laid = ResourceSection();
        tree.insert(tree.end(), laid.begin(), laid.end());
        Bytes file(RSRC_FILE, 0);
        std::uint16_t sections = 2 + relocations;
        file[0] = 'M';
        file[1] = 'Z';
        Put32(file, 0x3C, PE_OFFSET);
        file[PE_OFFSET] = 'P';
        file[PE_OFFSET + 1] = 'E';
        Put16(file, PE_OFFSET + 4, 0x14C);
        Put16(file, PE_OFFSET + 6, sections);
        Put16(file, PE_OFFSET + 20, 224);
        Put16(file, PE_OFFSET + 22, 0x0102);
        Put16(file, OPTIONAL_OFFSET, 0x10B);
        Put32(file, OPTIONAL_OFFSET + 32, 0x1000);
        Put32(file, OPTIONAL_OFFSET + 36, 0x200);
        Put32(file, OPTIONAL_OFFSET + 60, 0x200);
        Put16(file, OPTIONAL_OFFSET + 68, 3);
        Put32(file, OPTIONAL_OFFSET + 92, 16);
        for (std::uint32_t i = 0; i < 16; ++i) // code, recognisable
            file[TEXT_FILE + i] = static_cast<std::uint8_t>(0xC3 - i);
        Section(file, 0, ".text", 0x10, TEXT_ADDRESS, 0x200, TEXT_FILE, 0x60000020);

        rsrcSize = static_cast<std::uint32_t>(tree.size());
        file.insert(file.end(), tree.begin(), tree.end());
        Section(file, 1, ".rsrc", rsrcSize, RSRC_ADDRESS, rsrcSize, RSRC_FILE, 0x40000040);
        Directory(file, 2, RSRC_ADDRESS + rootOffset, rsrcSize - rootOffset);
        std::uint32_t imageEnd = RSRC_ADDRESS + Align(rsrcSize, 0x1000);
        Pad(file, 0x200);
        if (relocations) {
            relocFile = static_cast<std::uint32_t>(file.size());
            relocAddress = imageEnd;
            const std::uint32_t block[] = {TEXT_ADDRESS, 12, 0x3004};
            file.resize(file.size() + 0x200, 0);
            for (int i = 0; i < 3; ++i)
                Put32(file, relocFile + 4 * i, block[i]);
            Section(file, 2, ".reloc", 12, relocAddress, 0x200, relocFile, relocationFlags);
            Directory(file, 5, relocAddress, 12);
            imageEnd += 0x1000;
        }
        Put32(file, OPTIONAL_OFFSET + 56, imageEnd);
        if (symbols) {
            symbolFile = static_cast<std::uint32_t>(file.size());
            Bytes symbol(36, 0);
            std::copy_n(".text", 5, symbol.begin());
            Put32(symbol, 18 + 4, 4); // the second one's name is in the string table
            file.insert(file.end(), symbol.begin(), symbol.end());
            const std::string strings = "a_long_symbol_name";
            Bytes table(4, 0);
            Put32(table, 0, static_cast<std::uint32_t>(4 + strings.size() + 1));
            table.insert(table.end(), strings.begin(), strings.end());
            table.push_back(0);
            file.insert(file.end(), table.begin(), table.end());
            Put32(file, PE_OFFSET + 12, symbolFile);
            Put32(file, PE_OFFSET + 16, 2);
        }
        if (!certificate.empty()) {
            Pad(file, 8);
            certificateFile = static_cast<std::uint32_t>(file.size());
            file.insert(file.end(), certificate.begin(), certificate.end());
            Directory(file, 4, certificateFile, static_cast<std::uint32_t>(certificate.size()));
        }
        Put32(file, CHECKSUM_OFFSET, ReferenceChecksum(file, CHECKSUM_OFFSET));
        return file;
    }

private:
    static std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }
    static void Pad(Bytes& b, std::size_t a) { b.resize((b.size() + a - 1) / a * a, 0); }

    static void Directory(Bytes& file, unsigned index, std::uint32_t address, std::uint32_t size)
    {
        Put32(file, DIRECTORY_OFFSET + 8 * index, address);
        Put32(file, DIRECTORY_OFFSET + 8 * index + 4, size);
    }

    static void Section(Bytes& file, unsigned index, const char* name, std::uint32_t virtualSize,
                        std::uint32_t address, std::uint32_t stored, std::uint32_t offset, std::uint32_t flags)
    {
        const std::uint32_t at = SECTION_TABLE + 40 * index;
        for (std::size_t i = 0; name[i]; ++i)
            file[at + i] = static_cast<std::uint8_t>(name[i]);
        Put32(file, at + 8, virtualSize);
        Put32(file, at + 12, address);
        Put32(file, at + 16, stored);
        Put32(file, at + 20, offset);
        Put32(file, at + 36, flags);
    }

    // The three levels, in the order the resources were given.
    struct Level {
        std::vector<BCL_ResourceKey> keys;
        std::vector<std::string> paths;
    };

    Bytes ResourceSection()
    {
        tableAt.clear();
        nameAt.clear();
        dataEntryAt.clear();
        dataAt.clear();
        // Paths of the tables and leaves, depth first.
        std::vector<std::string> tables{""};
        std::map<std::string, std::vector<std::pair<BCL_ResourceKey, std::string>>> children;
        std::vector<std::pair<std::string, const Resource*>> leaves;
        for (const Resource& r : resources) {
            const std::string t = KeyText(r.type), n = t + "/" + KeyText(r.name);
            const std::string l = n + "/" + std::to_string(r.language);
            auto add = [&](const std::string& parent, const BCL_ResourceKey& key, const std::string& path) {
                for (const auto& c : children[parent])
                    if (c.second == path)
                        return;
                children[parent].push_back({key, path});
            };
            add("", r.type, t);
            add(t, r.name, n);
            add(n, BCL_ResourceKey::Id(r.language), l);
            leaves.push_back({l, &r});
        }
        std::vector<std::string> order;
        std::vector<std::string> stack{""};
        while (!stack.empty()) {
            const std::string path = stack.back();
            stack.pop_back();
            if (path.size() && std::count(path.begin(), path.end(), '/') == 2)
                continue;
            order.push_back(path);
            const auto& c = children[path];
            for (auto it = c.rbegin(); it != c.rend(); ++it)
                stack.push_back(it->second);
        }
        std::uint32_t end = 0;
        for (const std::string& p : order) {
            tableAt[p] = end;
            end += 16 + 8 * static_cast<std::uint32_t>(children[p].size());
        }
        for (const std::string& p : order)
            for (const auto& c : children[p])
                if (c.first.named) {
                    nameAt[c.second] = end;
                    end += 2 + 2 * static_cast<std::uint32_t>(c.first.name.size());
                }
        end = Align(end, 4);
        for (const auto& leaf : leaves) {
            dataEntryAt[leaf.first] = end;
            end += 16;
        }
        for (const auto& leaf : leaves) {
            dataAt[leaf.first] = end;
            end = Align(end + static_cast<std::uint32_t>(leaf.second->data.size()), 4);
        }
        Bytes b(end, 0);
        for (const std::string& p : order) {
            const auto& c = children[p];
            std::uint16_t named = 0;
            for (const auto& k : c)
                named += k.first.named;
            Put16(b, tableAt[p] + 12, named);
            Put16(b, tableAt[p] + 14, static_cast<std::uint16_t>(c.size() - named));
            for (std::size_t i = 0; i < c.size(); ++i) {
                const std::uint32_t at = tableAt[p] + 16 + 8 * static_cast<std::uint32_t>(i);
                const bool leaf = dataEntryAt.count(c[i].second) != 0;
                Put32(b, at, c[i].first.named ? 0x80000000u | nameAt[c[i].second] : c[i].first.id);
                Put32(b, at + 4, leaf ? dataEntryAt[c[i].second] : 0x80000000u | tableAt[c[i].second]);
            }
        }
        for (const auto& [path, at] : nameAt) {
            const std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            Put16(b, at, static_cast<std::uint16_t>(leaf.size()));
            for (std::size_t i = 0; i < leaf.size(); ++i)
                Put16(b, at + 2 + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(leaf[i]));
        }
        for (const auto& leaf : leaves) {
            Put32(b, dataEntryAt[leaf.first], RSRC_ADDRESS + rootOffset + dataAt[leaf.first]);
            Put32(b, dataEntryAt[leaf.first] + 4, static_cast<std::uint32_t>(leaf.second->data.size()));
            Put32(b, dataEntryAt[leaf.first] + 8, 1252);
            std::copy(leaf.second->data.begin(), leaf.second->data.end(), b.begin() + dataAt[leaf.first]);
        }
        return b;
    }
};

inline BCL_ResourceKey NamedKey(const char* text)
{
    BCL_ResourceKey k;
    k.named = true;
    for (const char* c = text; *c; ++c)
        k.name += static_cast<char16_t>(*c);
    return k;
}

// The resources most tests use: a named type, a string table, the package in
// two languages, a manifest.
inline ExeImage SampleExe()
{
    const auto named = NamedKey;
    using K = BCL_ResourceKey;
    ExeImage exe;
    exe.resources = {
        {named("TEMPLATES"), named("LETTER"), 0x409, Bytes{'D', 'e', 'a', 'r', ' ', 'S', 'i', 'r'}},
        {K::Id(6), K::Id(7), 0x409, Bytes(34, 0x41)},
        {K::Id(24), K::Id(1), 0x409, Bytes{'<', 'a', 's', 's', 'e', 'm', 'b', 'l', 'y', '/', '>'}},
        {K::Id(100), K::Id(100), 0, Bytes{'o', 'l', 'd', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'}},
        {K::Id(100), K::Id(100), 0x409, Bytes{'o', 'l', 'd', ' ', 'U', 'S'}},
    };
    return exe;
}

// A block of a string table (resource type 6, name id / 16 + 1) as Windows
// stores it: sixteen strings, each a count of UTF-16 code units and the
// units; the texts fill the first places, the rest are empty.
inline Bytes StringBlock(const std::vector<std::u16string>& texts)
{
    Bytes block;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::u16string text = i < texts.size() ? texts[i] : std::u16string();
        block.push_back(static_cast<std::uint8_t>(text.size()));
        block.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        for (char16_t unit : text) {
            block.push_back(static_cast<std::uint8_t>(unit));
            block.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    }
    return block;
}

// What the portable reader makes of an executable's bytes.
struct Read {
    bool ok = false;
    std::string fault;
    BCL_PeImage image;
    BCL_PeResources resources;
};

inline Read ReadExe(const Bytes& file)
{
    Read r;
    BCL_MemoryBytes bytes(file.data(), file.size());
    r.ok = r.image.Read(bytes, r.fault) && r.resources.Read(bytes, r.image, r.fault);
    return r;
}

#endif
