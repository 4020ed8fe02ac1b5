// The headers of an executable, as stored (all fields little-endian):
//
//   offset 0           "MZ" ... offset 0x3C: u32 offset of the PE signature
//   PE signature       "PE\0\0"
//   file header        20 bytes: machine, section count (u16 at 2), symbol
//                      table offset and count (u32 at 8 and 12), optional
//                      header size (u16 at 16), characteristics (u16 at 18)
//   optional header    magic 0x10B (PE32) or 0x20B (PE32+); alignments, image
//                      size, header size, checksum; then the data directory:
//                      N entries of {address, size}, N stored at 92 (PE32)
//                      or 108 (PE32+)
//   section table      40 bytes per section: name, virtual size, address,
//                      stored size, file offset, ..., flags (u32 at 36)
//
// Every offset and size is checked against the file before it is used.
#include "bclpe.h"

#include <algorithm>
#include <cstring>

#include "bclle.h"
#include "bcltext.h"

namespace {

// Keeps the section table that Read allocates to at most 96 * 40 = 3840 bytes, whatever the header
// claims.
constexpr std::uint32_t MAX_SECTIONS = 96;
constexpr std::uint32_t MAX_DIRECTORIES = 16;
constexpr std::uint32_t MAX_FILE_ALIGNMENT = 0x10000;

// Subtracting 1 flips the lowest set bit and those below it, so 0x200 & 0x1FF is 0 but 0x300 &
// 0x2FF is 0x200. Zero needs its own test: it would pass the mask and later be a divisor in
// ReadSection.
bool PowerOfTwo(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Numbers count from 1 in messages, so index 0 named .text reads "section 1 (.text)".
std::string SectionName(const BCL_PeSection& section, std::size_t index)
{
    return "section " + std::to_string(index + 1) + " (" + section.name + ")";
}

// Reads the header fields of the optional header's fixed part.
bool ReadOptionalHeader(BCL_ByteSource& file, BCL_PeImage& image, std::uint16_t optionalSize,
                        std::string& fault)
{
    // Room for the longer fixed part and 16 directory entries: 112 + 128 = 240 bytes.
    unsigned char opt[112 + 8 * MAX_DIRECTORIES] = {};
    // Only the magic is read at first, because it decides how long the fixed part must be.
    if (optionalSize < 2 || !file.ReadAt(image.optionalHeaderOffset, opt, 2)) {
        fault = "the optional header lies beyond the end of the file";
        return false;
    }
    const std::uint16_t magic = BCL_Get16(opt);
    if (magic != 0x10B && magic != 0x20B) {
        fault = "the optional header's magic " + BCL_HexText(magic) + " is neither PE32 nor PE32+";
        return false;
    }
    image.pe32Plus = magic == 0x20B;
    const std::uint32_t fixed = image.pe32Plus ? 112 : 96;
    if (optionalSize < fixed) {
        fault = "the optional header is " + std::to_string(optionalSize) + " bytes, too short for its fields";
        return false;
    }
    // A header may declare up to 65535 bytes; the cap keeps the read inside the 240-byte buffer.
    const std::uint32_t stored = std::min<std::uint32_t>(optionalSize, sizeof opt);
    if (!file.ReadAt(image.optionalHeaderOffset, opt, stored)) {
        fault = "the optional header runs past the end of the file";
        return false;
    }
    image.sizeOfInitializedData = BCL_Get32(opt + BCL_PE_OPT_INITIALIZED_DATA);
    image.sectionAlignment = BCL_Get32(opt + 32);
    image.fileAlignment = BCL_Get32(opt + 36);
    image.sizeOfImage = BCL_Get32(opt + BCL_PE_OPT_SIZE_OF_IMAGE);
    image.sizeOfHeaders = BCL_Get32(opt + 60);
    image.checksum = BCL_Get32(opt + BCL_PE_OPT_CHECKSUM);
    // The entry count is the last field of the fixed part: 96 - 4 = 92 or 112 - 4 = 108.
    const std::uint32_t count = BCL_Get32(opt + fixed - 4);
    // Dividing the room avoids the overflow that 8 * count could have. A PE32 header of 224 bytes
    // has room for (224 - 96) / 8 = 16 entries, so a count of 17 fails. The subtraction cannot go
    // below zero after the length check above.
    if (count > (optionalSize - fixed) / 8) {
        fault = "the data directory claims " + std::to_string(count) + " entries; the optional header holds "
                + std::to_string((optionalSize - fixed) / 8);
        return false;
    }
    image.directoryOffset = image.optionalHeaderOffset + fixed;
    image.directories.clear();
    // Entries past the sixteenth are accepted but not kept, which also keeps the reads inside opt.
    for (std::uint32_t i = 0; i < std::min(count, MAX_DIRECTORIES); ++i)
        image.directories.push_back({BCL_Get32(opt + fixed + 8 * i), BCL_Get32(opt + fixed + 8 * i + 4)});
    // Beyond 64 KiB a file alignment would pad each section with up to
    // gigabytes of zeros when the file is rewritten.
    if (!PowerOfTwo(image.fileAlignment) || !PowerOfTwo(image.sectionAlignment)
        || image.fileAlignment > image.sectionAlignment || image.fileAlignment > MAX_FILE_ALIGNMENT) {
        fault = "the alignments (file " + BCL_HexText(image.fileAlignment) + ", sections " + BCL_HexText(image.sectionAlignment)
                + ") are not powers of two with the file's no larger than the sections' and 64 KiB";
        return false;
    }
    return true;
}

// Needs fileSize, headersEnd and a non-zero sectionAlignment in the image, so Read calls it only
// after the headers have passed their checks.
bool ReadSection(const unsigned char* at, std::size_t index, const BCL_PeImage& image, BCL_PeSection& section,
                 std::string& fault)
{
    std::memcpy(section.name, at, 8);
    section.virtualSize = BCL_Get32(at + BCL_PE_SEC_VIRTUAL_SIZE);
    section.address = BCL_Get32(at + BCL_PE_SEC_ADDRESS);
    section.storedSize = BCL_Get32(at + BCL_PE_SEC_STORED_SIZE);
    section.fileOffset = BCL_Get32(at + BCL_PE_SEC_FILE_OFFSET);
    section.flags = BCL_Get32(at + 36);
    const std::string name = SectionName(section, index);
    // With no stored bytes the file offset means nothing, so any value is accepted there.
    if (section.storedSize != 0) {
        // The sum is taken in 64 bits: in 32, 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass as
        // inside the file.
        if (std::uint64_t(section.fileOffset) + section.storedSize > image.fileSize) {
            fault = name + ": its stored bytes (" + BCL_HexText(section.storedSize) + " at " + BCL_HexText(section.fileOffset)
                    + ") run past the end of the file (" + BCL_HexText(image.fileSize) + " bytes)";
            return false;
        }
        if (section.fileOffset < image.headersEnd) {
            fault = name + ": its stored bytes at " + BCL_HexText(section.fileOffset) + " overlap the headers";
            return false;
        }
    }
    if (section.address % image.sectionAlignment != 0) {
        fault = name + ": its address " + BCL_HexText(section.address) + " is not aligned to "
                + BCL_HexText(image.sectionAlignment);
        return false;
    }
    if (std::uint64_t(section.address) + section.Extent() > 0xFFFFFFFFu) {
        fault = name + ": it reaches beyond the 4 GiB an image can address";
        return false;
    }
    return true;
}

// Sections lie in memory in ascending order without overlapping, and their
// stored bytes do not overlap in the file.
bool CheckSectionOrder(const BCL_PeImage& image, std::string& fault)
{
    const auto& s = image.sections;
    // Comparing neighbours is enough: if each section starts at or after the end of the one
    // before, no two can overlap. After a section at 0x1000 with an extent of 0x1800, which ends
    // at 0x2800, an address of 0x2000 fails and 0x3000 passes; gaps are allowed.
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i].address < std::uint64_t(s[i - 1].address) + s[i - 1].Extent()) {
            fault = SectionName(s[i], i) + ": its address " + BCL_HexText(s[i].address) + " lies inside or before "
                    + SectionName(s[i - 1], i - 1);
            return false;
        }
    // File order may differ from memory order, so indices are sorted by file offset while the
    // sections stay in place and messages keep their table numbers. Sections without stored bytes
    // are left out.
    std::vector<std::size_t> stored;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].storedSize)
            stored.push_back(i);
    std::sort(stored.begin(), stored.end(), [&](std::size_t a, std::size_t b) {
        return s[a].fileOffset < s[b].fileOffset;
    });
    for (std::size_t k = 1; k < stored.size(); ++k) {
        const BCL_PeSection& before = s[stored[k - 1]];
        // Two equal offsets are caught whichever way the sort left them, since both sizes are
        // non-zero.
        if (s[stored[k]].fileOffset < std::uint64_t(before.fileOffset) + before.storedSize) {
            fault = SectionName(s[stored[k]], stored[k]) + ": its stored bytes overlap those of "
                    + SectionName(before, stored[k - 1]);
            return false;
        }
    }
    return true;
}

} // namespace

// Clears the image, then fills it front to back, each step relying on values the earlier ones have
// checked. On false, `fault` holds the reason and the image may be partly filled, so its fields
// are meaningful only after true.
bool BCL_PeImage::Read(BCL_ByteSource& file, std::string& fault)
{
    *this = BCL_PeImage();
    fileSize = file.QuerySize();
    if (fileSize > 0xFFFFFFFFu) {
        // Its offsets are 32 bits: no executable reaches that far.
        fault = "the file is larger than the 4 GiB an executable's offsets can count";
        return false;
    }
    unsigned char dos[64];
    if (!file.ReadAt(0, dos, sizeof dos)) {
        fault = "the file is " + std::to_string(fileSize) + " bytes long, too short for an executable's headers";
        return false;
    }
    if (dos[0] != 'M' || dos[1] != 'Z') {
        fault = "the file does not begin with the MZ signature of an executable";
        return false;
    }
    const std::uint32_t peOffset = BCL_Get32(dos + 0x3C);
    unsigned char pe[24];
    if (!file.ReadAt(peOffset, pe, sizeof pe)) {
        fault = "the PE header offset " + BCL_HexText(peOffset) + " lies beyond the end of the file";
        return false;
    }
    if (std::memcmp(pe, "PE\0\0", 4) != 0) {
        fault = "no PE signature at " + BCL_HexText(peOffset);
        return false;
    }
    fileHeaderOffset = peOffset + 4;
    // The file header begins after the four signature bytes, hence the 4 added to each field
    // offset.
    const std::uint16_t sectionCount = BCL_Get16(pe + 4 + 2);
    symbolTable = BCL_Get32(pe + 4 + BCL_PE_FILE_SYMBOL_TABLE);
    symbolCount = BCL_Get32(pe + 4 + 12);
    const std::uint16_t optionalSize = BCL_Get16(pe + 4 + 16);
    characteristics = BCL_Get16(pe + 4 + 18);
    optionalHeaderOffset = peOffset + 24;
    if (!ReadOptionalHeader(file, *this, optionalSize, fault))
        return false;

    if (sectionCount > MAX_SECTIONS) {
        fault = "the file header claims " + std::to_string(sectionCount) + " sections, more than an image may have";
        return false;
    }
    // The table is found by the declared optional header size, not by the fields understood, so
    // extra bytes there do no harm. With the PE header at 0x80, the optional header starts at
    // 0x98; a size of 0xE0 puts the table at 0x178, and three sections end it at 0x1F0.
    sectionTableOffset = optionalHeaderOffset + optionalSize;
    headersEnd = sectionTableOffset + sectionCount * BCL_PE_SECTION_HEADER_SIZE;
    std::vector<unsigned char> table(sectionCount * BCL_PE_SECTION_HEADER_SIZE);
    if (!file.ReadAt(sectionTableOffset, table.data(), table.size())) {
        fault = "the section table runs past the end of the file";
        return false;
    }
    // In that example a header size of 0x200 passes and 0x1E0 fails.
    if (sizeOfHeaders < headersEnd || sizeOfHeaders > fileSize) {
        fault = "the header size " + BCL_HexText(sizeOfHeaders) + " does not cover the section table (which ends at "
                + BCL_HexText(headersEnd) + ") or runs past the end of the file";
        return false;
    }
    sections.resize(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i)
        if (!ReadSection(&table[i * BCL_PE_SECTION_HEADER_SIZE], i, *this, sections[i], fault))
            return false;
    return CheckSectionOrder(*this, fault);
}

// Succeeds only when the whole range lies in one section; otherwise `offset` is left untouched.
bool BCL_PeImage::AddressToOffset(std::uint32_t address, std::uint32_t size, std::uint64_t& offset) const
{
    for (const BCL_PeSection& s : sections) {
        if (address < s.address)
            continue;
        const std::uint64_t into = address - s.address;
        // Both limits matter: past storedSize there are no bytes in the file, and past Extent()
        // the address is no longer the section's. For a section at 0x2000 with 0x400 bytes stored
        // at 0x600 and an extent no smaller, address 0x2010 with size 0x20 gives 0x610. A size of
        // 0 is accepted even right at the end.
        if (into + size <= s.storedSize && into + size <= s.Extent()) {
            offset = s.fileOffset + into;
            return true;
        }
    }
    return false;
}

// After a successful Read at most one section can match, because overlaps were refused. A match
// does not promise bytes in the file: an address past the stored size can still be found here
// while AddressToOffset refuses it.
int BCL_PeImage::SectionAt(std::uint32_t address) const
{
    // Testing the lower bound first keeps the unsigned subtraction from wrapping.
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (address >= sections[i].address && address - sections[i].address < sections[i].Extent())
            return static_cast<int>(i);
    return -1;
}

// An index past the kept entries yields a default entry instead of reading outside the vector, so
// callers need not know how many the file has.
BCL_PeDirectory BCL_PeImage::Directory(unsigned index) const
{
    return index < directories.size() ? directories[index] : BCL_PeDirectory{};
}
