#include "bclpestamp.h"

#include <algorithm>
#include <cstdio>

#include "bclle.h"
#include "bcltext.h"

namespace {

// The page of the loaders that map an image from its file.
constexpr std::uint64_t PAGE_SIZE = 0x1000;

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// 1 when the `count` bytes at `offset` (a few at most) are all zero.
bool ZerosAt(BCL_ByteSource& file, std::uint64_t offset, std::uint64_t count)
{
    std::vector<unsigned char> bytes(count);
    if (!file.ReadAt(offset, bytes.data(), bytes.size()))
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

std::string SectionName(const BCL_PeImage& image, std::size_t index)
{
    return "section " + std::to_string(index + 1) + " (" + image.sections[index].name + ")";
}

// The entry of integer key `id` in `table`, added in its place among the
// integer keys (ascending) when there is none.
BCL_ResourceEntry& EntryFor(BCL_ResourceTable& table, std::uint32_t id)
{
    if (BCL_ResourceEntry* found = table.Find(BCL_ResourceKey::Id(id)))
        return *found;
    auto at = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const BCL_ResourceEntry& e) { return !e.key.named && e.key.id > id; });
    at = table.entries.insert(at, BCL_ResourceEntry{BCL_ResourceKey::Id(id), nullptr, {}});
    return *at;
}

// Makes resource type/name one entry of language 0 of `size` bytes; its data.
const BCL_ResourceData* SetResource(BCL_ResourceTable& root, std::uint32_t type, std::uint32_t name,
                                    std::uint32_t size)
{
    BCL_ResourceEntry& byType = EntryFor(root, type);
    if (!byType.table)
        byType.table = std::make_unique<BCL_ResourceTable>();
    BCL_ResourceEntry& byName = EntryFor(*byType.table, name);
    if (!byName.table)
        byName.table = std::make_unique<BCL_ResourceTable>();
    // Every other language goes, so that no loader finds an old one.
    byName.table->entries.clear();
    BCL_ResourceEntry& language = EntryFor(*byName.table, 0);
    language.data.size = size;
    return &language.data;
}

// The bytes of every resource of the file. Distinct resources cannot hold
// more than the file does: more means that their data is shared, and a
// copy of each would multiply it.
std::uint64_t ResourceBytes(const BCL_ResourceTable& table)
{
    std::uint64_t sum = 0;
    for (const BCL_ResourceEntry& e : table.entries)
        sum += e.table ? ResourceBytes(*e.table) : e.data.size;
    return sum;
}

constexpr const char* kDirectoryNames[] = {
    "export table", "import table", "resource table", "exception table", "certificate table",
    "base relocation table", "debug directory", "architecture data", "global pointer", "TLS table",
    "load configuration", "bound import table", "import address table", "delay import table",
    "runtime header", "reserved entry"};

} // namespace

bool BCL_PeStamp::Plan(BCL_ByteSource& exe, std::uint32_t type, std::uint32_t name, std::uint64_t size,
                       std::string& fault)
{
    *this = BCL_PeStamp();
    payloadSize = size;
    if (size > 0xFFFFFFFFu) {
        fault = "a resource holds at most 4 GiB - 1 bytes";
        return false;
    }
    if (!image.Read(exe, fault) || !resources.Read(exe, image, fault))
        return false;
    const BCL_PeDirectory table = image.Directory(BCL_PE_RESOURCE_TABLE);
    if (table.address == 0 && table.size == 0) {
        fault = "the executable has no resource section to hold the resource";
        return false;
    }
    const int holder = image.SectionAt(table.address);
    if (holder < 0) {
        fault = "the resource table's address " + BCL_HexText(table.address) + " lies in no section";
        return false;
    }
    resourceIndex = static_cast<std::size_t>(holder);
    const BCL_PeSection& rsrc = image.sections[resourceIndex];
    if (table.address != rsrc.address) {
        fault = "the resource tables do not begin " + SectionName(image, resourceIndex)
                + ", which holds other data too";
        return false;
    }
    if (rsrc.storedSize == 0) {
        fault = SectionName(image, resourceIndex) + ", the resource section, has no stored bytes";
        return false;
    }
    if (ResourceBytes(resources.Root()) > image.fileSize) {
        fault = "the resources add up to more bytes than the file holds (their data overlaps)";
        return false;
    }
    const BCL_ResourceData* payload = SetResource(resources.Root(), type, name, static_cast<std::uint32_t>(size));
    if (!section.Lay(resources.Root(), rsrc.address, payload, fault))
        return false;
    newVirtualSize = section.QuerySize();
    newStoredSize = static_cast<std::uint32_t>(AlignUp(newVirtualSize, image.fileAlignment));
    // The section begins on a page of the file (a multiple of the file
    // alignment too, both being powers of two), so that a loader can map
    // the resources from the file and read only the pages used: Wine reads
    // a section whose file offset is not on a page wholly into memory,
    // which for a package of hundreds of MB is all of it.
    newFileOffset = AlignUp(rsrc.fileOffset, std::max<std::uint64_t>(image.fileAlignment, PAGE_SIZE));
    if (newStoredSize < newVirtualSize || newFileOffset + newStoredSize > 0xFFFFFFFFu) {
        fault = "the executable would pass the 4 GiB its file offsets can count";
        return false;
    }
    return PlanSections(fault) && PlanDirectories(exe, fault) && PlanFile(exe, fault);
}

// The sections after the resource section in memory move by the change of
// its aligned size; only discardable ones may.
bool BCL_PeStamp::PlanSections(std::string& fault)
{
    const BCL_PeSection& rsrc = image.sections[resourceIndex];
    const std::uint64_t oldEnd = AlignUp(rsrc.address + rsrc.Extent(), image.sectionAlignment);
    const std::uint64_t newEnd = AlignUp(rsrc.address + std::uint64_t(newVirtualSize), image.sectionAlignment);
    addressShift = static_cast<std::int64_t>(newEnd) - static_cast<std::int64_t>(oldEnd);
    for (std::size_t i = resourceIndex + 1; i < image.sections.size(); ++i) {
        if (!(image.sections[i].flags & BCL_PE_SECTION_DISCARDABLE)) {
            fault = SectionName(image, i) + " follows the resource section in memory and is not discardable: "
                    "the program may use it at its address, so it cannot move";
            return false;
        }
    }
    const BCL_PeSection& last = image.sections.back();
    if (static_cast<std::int64_t>(last.address + last.Extent()) + addressShift > 0xFFFFFFFFll) {
        fault = "the image would pass the 4 GiB it can address";
        return false;
    }
    return true;
}

// Each data directory entry either stays where it is, or lies in a
// section that moves and is the base relocation table, which moves with it.
bool BCL_PeStamp::PlanDirectories(BCL_ByteSource& exe, std::string& fault)
{
    for (unsigned i = 0; i < image.directories.size(); ++i) {
        const BCL_PeDirectory d = image.directories[i];
        if (i == BCL_PE_RESOURCE_TABLE || i == BCL_PE_CERTIFICATE_TABLE || (d.address == 0 && d.size == 0))
            continue;
        const int at = image.SectionAt(d.address);
        if (at < 0 || static_cast<std::size_t>(at) < resourceIndex)
            continue;
        if (static_cast<std::size_t>(at) == resourceIndex) {
            fault = std::string("the ") + kDirectoryNames[i] + " lies in the resource section, which is laid out anew";
            return false;
        }
        if (i != BCL_PE_BASE_RELOCATIONS) {
            fault = std::string("the ") + kDirectoryNames[i] + " lies in " + SectionName(image, at)
                    + ", which would move";
            return false;
        }
    }
    return CheckRelocations(exe, fault);
}

// A section that moves keeps its bytes as they are, and the resource section
// is laid out anew: the base relocations must not fix up places in either.
bool BCL_PeStamp::CheckRelocations(BCL_ByteSource& exe, std::string& fault) const
{
    const BCL_PeDirectory relocations = image.Directory(BCL_PE_BASE_RELOCATIONS);
    if (relocations.size == 0)
        return true;
    std::uint64_t offset = 0;
    if (!image.AddressToOffset(relocations.address, relocations.size, offset)) {
        fault = "the base relocation table does not lie in the stored bytes of a section";
        return false;
    }
    const std::uint32_t firstChanged = image.sections[resourceIndex].address;
    for (std::uint64_t at = 0; at + 8 <= relocations.size;) {
        unsigned char block[8];
        if (!exe.ReadAt(offset + at, block, sizeof block))
            break;
        const std::uint32_t page = BCL_Get32(block), blockSize = BCL_Get32(block + 4);
        if (blockSize < 8 || blockSize > relocations.size - at) {
            fault = "the base relocation block at " + BCL_HexText(relocations.address + at) + " has a size of "
                    + BCL_HexText(blockSize) + ", which does not fit the table";
            return false;
        }
        if (page >= firstChanged) {
            fault = "base relocations fix up the page at " + BCL_HexText(page)
                    + ", in the resource section or a section that would move";
            return false;
        }
        at += blockSize;
    }
    return true;
}

// Where the bytes after the resource section go in the file, and what of
// the end of the file is left out (a certificate table).
bool BCL_PeStamp::PlanFile(BCL_ByteSource& exe, std::string& fault)
{
    const BCL_PeSection& rsrc = image.sections[resourceIndex];
    const std::uint64_t resourceEnd = std::uint64_t(rsrc.fileOffset) + rsrc.storedSize;
    tailEnd = image.fileSize;
    std::uint64_t storedEnd = image.sizeOfHeaders;
    for (const BCL_PeSection& s : image.sections)
        if (s.storedSize)
            storedEnd = std::max<std::uint64_t>(storedEnd, std::uint64_t(s.fileOffset) + s.storedSize);

    const BCL_PeDirectory certificates = image.Directory(BCL_PE_CERTIFICATE_TABLE);
    if (certificates.address != 0 || certificates.size != 0) {
        if (std::uint64_t(certificates.address) + certificates.size != image.fileSize
            || certificates.address < storedEnd) {
            fault = "the certificate table (" + BCL_HexText(certificates.size) + " bytes at " + BCL_HexText(certificates.address)
                    + ") is not the last bytes of the file, after every section";
            return false;
        }
        signatureOffset = certificates.address;
        tailEnd = certificates.address;
    }
    // The zeros that pad the section's stored bytes up to the file alignment
    // belong to the section; whatever else follows it is kept.
    std::uint64_t padEnd = std::min(AlignUp(resourceEnd, image.fileAlignment), tailEnd);
    if (image.symbolTable >= resourceEnd)
        padEnd = std::min<std::uint64_t>(padEnd, image.symbolTable);
    for (const BCL_PeSection& s : image.sections)
        if (s.storedSize && s.fileOffset >= resourceEnd)
            padEnd = std::min<std::uint64_t>(padEnd, s.fileOffset);
    tailStart = resourceEnd < padEnd && ZerosAt(exe, resourceEnd, padEnd - resourceEnd) ? padEnd : resourceEnd;
    if (image.symbolTable != 0) {
        if (image.symbolTable >= rsrc.fileOffset && image.symbolTable < tailStart) {
            fault = "the symbol table lies inside the resource section's stored bytes";
            return false;
        }
        if (image.symbolTable >= tailEnd && RemovesSignature()) {
            fault = "the symbol table lies inside the certificate table";
            return false;
        }
    }
    // The bytes after the section move by a multiple of the file alignment,
    // so that each section in them stays aligned; with nothing after it the
    // file ends with the section.
    const std::int64_t need = static_cast<std::int64_t>(newFileOffset) + newStoredSize
                              - static_cast<std::int64_t>(tailStart);
    const std::int64_t alignment = image.fileAlignment;
    if (tailStart >= tailEnd)
        fileShift = need;
    else
        fileShift = need >= 0 ? (need + alignment - 1) / alignment * alignment : -(-need / alignment * alignment);
    if (static_cast<std::int64_t>(tailEnd) + fileShift > 0xFFFFFFFFll) {
        fault = "the executable would pass the 4 GiB its file offsets can count";
        return false;
    }
    return true;
}

void BCL_PeStamp::PatchHeaders(std::vector<unsigned char>& headers) const
{
    unsigned char* optional = &headers[image.optionalHeaderOffset];
    const BCL_PeSection& rsrc = image.sections[resourceIndex];
    if (rsrc.flags & BCL_PE_SECTION_INITIALIZED_DATA)
        BCL_Put32(optional + BCL_PE_OPT_INITIALIZED_DATA,
                  image.sizeOfInitializedData + newStoredSize - rsrc.storedSize);
    BCL_Put32(optional + BCL_PE_OPT_CHECKSUM, 0); // summed over the written file, then set

    std::uint64_t imageEnd = AlignUp(image.sizeOfHeaders, image.sectionAlignment);
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        const BCL_PeSection& s = image.sections[i];
        unsigned char* header = &headers[image.sectionTableOffset + i * BCL_PE_SECTION_HEADER_SIZE];
        std::uint64_t address = s.address, extent = s.Extent();
        if (i == resourceIndex) {
            BCL_Put32(header + BCL_PE_SEC_VIRTUAL_SIZE, newVirtualSize);
            BCL_Put32(header + BCL_PE_SEC_STORED_SIZE, newStoredSize);
            BCL_Put32(header + BCL_PE_SEC_FILE_OFFSET, static_cast<std::uint32_t>(newFileOffset));
            extent = newVirtualSize;
        } else if (i > resourceIndex) {
            address = s.address + addressShift;
            BCL_Put32(header + BCL_PE_SEC_ADDRESS, static_cast<std::uint32_t>(address));
        }
        if (i != resourceIndex && s.storedSize && s.fileOffset >= tailStart)
            BCL_Put32(header + BCL_PE_SEC_FILE_OFFSET, static_cast<std::uint32_t>(s.fileOffset + fileShift));
        imageEnd = std::max(imageEnd, AlignUp(address + extent, image.sectionAlignment));
    }
    BCL_Put32(optional + BCL_PE_OPT_SIZE_OF_IMAGE, static_cast<std::uint32_t>(imageEnd));

    auto setDirectory = [&](unsigned index, std::uint32_t address, std::uint32_t size) {
        BCL_Put32(&headers[image.directoryOffset + 8 * index], address);
        BCL_Put32(&headers[image.directoryOffset + 8 * index + 4], size);
    };
    setDirectory(BCL_PE_RESOURCE_TABLE, rsrc.address, newVirtualSize);
    if (RemovesSignature())
        setDirectory(BCL_PE_CERTIFICATE_TABLE, 0, 0);
    const BCL_PeDirectory relocations = image.Directory(BCL_PE_BASE_RELOCATIONS);
    const int relocationSection = image.SectionAt(relocations.address);
    if (relocations.size && relocationSection > static_cast<int>(resourceIndex))
        setDirectory(BCL_PE_BASE_RELOCATIONS, static_cast<std::uint32_t>(relocations.address + addressShift),
                     relocations.size);
    if (image.symbolTable != 0 && image.symbolTable >= tailStart)
        BCL_Put32(&headers[image.fileHeaderOffset + BCL_PE_FILE_SYMBOL_TABLE],
                  static_cast<std::uint32_t>(image.symbolTable + fileShift));
}

bool BCL_PeStamp::Write(BCL_ByteSource& exe, std::FILE* out,
                        const std::function<bool(BCL_ImageWriter&)>& writePayload, std::string& fault) const
{
    const BCL_PeSection& rsrc = image.sections[resourceIndex];
    std::vector<unsigned char> headers(image.headersEnd);
    if (!exe.ReadAt(0, headers.data(), headers.size())) {
        fault = "the executable's headers cannot be read again";
        return false;
    }
    PatchHeaders(headers);

    BCL_ImageWriter writer(out);
    // Zeros up to `offset`, which the layout never puts behind the position.
    auto padTo = [&](std::uint64_t offset) {
        return offset >= writer.QueryPosition() && writer.Zeros(offset - writer.QueryPosition());
    };
    bool ordered = true;
    writer.Write(headers.data(), headers.size());
    writer.Copy(exe, image.headersEnd, rsrc.fileOffset - image.headersEnd);
    // The new resource section: its tables, then each resource's bytes.
    ordered = ordered && padTo(newFileOffset);
    writer.Write(section.Head().data(), section.Head().size());
    for (const BCL_ResourcePiece& piece : section.Pieces()) {
        ordered = ordered && padTo(newFileOffset + piece.sectionOffset);
        if (!piece.payload) {
            writer.Copy(exe, piece.fileOffset, piece.size);
            continue;
        }
        const std::uint64_t start = writer.QueryPosition();
        if (writer.IsFailed() || !writePayload(writer)) {
            if (fault.empty())
                fault = writer.IsFailed() ? "the copy could not be written" : "the resource's bytes could not be read";
            return false;
        }
        if (writer.QueryPosition() - start != piece.size) {
            fault = "the resource's bytes came to " + std::to_string(writer.QueryPosition() - start)
                    + ", not the " + std::to_string(piece.size) + " planned";
            return false;
        }
    }
    ordered = ordered && padTo(newFileOffset + newStoredSize);
    ordered = ordered && padTo(static_cast<std::uint64_t>(static_cast<std::int64_t>(tailStart) + fileShift));
    writer.Copy(exe, tailStart, tailEnd - tailStart);
    if (writer.IsFailed() || !ordered) {
        fault = writer.IsReadFailure() ? "the executable could not be read to its end"
                : writer.IsFailed()    ? "the copy could not be written"
                                       : "the layout of the copy came out of order";
        return false;
    }
    unsigned char checksum[4];
    BCL_Put32(checksum, writer.QueryChecksum());
    if (std::fseek(out, static_cast<long>(image.optionalHeaderOffset + BCL_PE_OPT_CHECKSUM), SEEK_SET) != 0
        || std::fwrite(checksum, 1, sizeof checksum, out) != sizeof checksum || std::fflush(out) != 0) {
        fault = "the copy's checksum could not be written";
        return false;
    }
    return true;
}
