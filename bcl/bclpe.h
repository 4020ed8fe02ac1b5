// BCL_PeImage: the headers of a Windows executable file (PE32 or PE32+), read
// from its bytes and checked against them: the section table, the data
// directory and the fields that a rewrite of the file must keep right.
#ifndef BCLPE_H
#define BCLPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bclbytes.h"

// Data directory entries by number.
constexpr unsigned BCL_PE_RESOURCE_TABLE = 2;
constexpr unsigned BCL_PE_CERTIFICATE_TABLE = 4; // a file offset, not an address
constexpr unsigned BCL_PE_BASE_RELOCATIONS = 5;

// Section flags and file characteristics.
constexpr std::uint32_t BCL_PE_SECTION_INITIALIZED_DATA = 0x00000040;
constexpr std::uint32_t BCL_PE_SECTION_DISCARDABLE = 0x02000000;
constexpr std::uint16_t BCL_PE_LARGE_ADDRESS_AWARE = 0x0020;

struct BCL_PeSection {
    char name[9] = {};             // the stored 8 bytes; "/n" names a long name
    std::uint32_t virtualSize = 0;
    std::uint32_t address = 0;     // relative virtual address
    std::uint32_t storedSize = 0;  // SizeOfRawData
    std::uint32_t fileOffset = 0;  // PointerToRawData
    std::uint32_t flags = 0;

    // The bytes the section spans in memory: its virtual size, or its stored
    // size when the virtual size is 0.
    std::uint64_t Extent() const { return virtualSize ? virtualSize : storedSize; }
};

struct BCL_PeDirectory {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct BCL_PeImage {
    // Reads the headers; false with the reason in `fault` when they are
    // not those of an executable whose every part lies inside the file.
    bool Read(BCL_ByteSource& file, std::string& fault);

    // The file offset of [address, address + size) when it lies wholly in
    // the stored bytes of one section.
    bool AddressToOffset(std::uint32_t address, std::uint32_t size, std::uint64_t& offset) const;
    // The index of the section whose memory span holds `address`; -1 if none.
    int SectionAt(std::uint32_t address) const;
    // A data directory entry; an empty one beyond the stored entries.
    BCL_PeDirectory Directory(unsigned index) const;

    std::uint64_t fileSize = 0;
    bool pe32Plus = false;
    std::uint16_t characteristics = 0;
    std::uint32_t symbolTable = 0; // file offset of the COFF symbol table, or 0
    std::uint32_t symbolCount = 0;
    std::uint32_t sectionAlignment = 0, fileAlignment = 0;
    std::uint32_t sizeOfImage = 0, sizeOfHeaders = 0, checksum = 0;
    std::uint32_t sizeOfInitializedData = 0;
    std::vector<BCL_PeDirectory> directories;
    std::vector<BCL_PeSection> sections;

    // File offsets of the parts a rewrite changes.
    std::uint32_t fileHeaderOffset = 0;     // after the "PE\0\0" signature
    std::uint32_t optionalHeaderOffset = 0;
    std::uint32_t directoryOffset = 0;      // the first data directory entry
    std::uint32_t sectionTableOffset = 0;
    std::uint32_t headersEnd = 0;           // the end of the section table
};

// Offsets of the fields a rewrite sets, from the start of the optional
// header (the same in PE32 and PE32+).
constexpr std::uint32_t BCL_PE_OPT_INITIALIZED_DATA = 8;
constexpr std::uint32_t BCL_PE_OPT_SIZE_OF_IMAGE = 56;
constexpr std::uint32_t BCL_PE_OPT_CHECKSUM = 64;
// Each section header is 40 bytes: these fields from its start.
constexpr std::uint32_t BCL_PE_SECTION_HEADER_SIZE = 40;
constexpr std::uint32_t BCL_PE_SEC_VIRTUAL_SIZE = 8;
constexpr std::uint32_t BCL_PE_SEC_ADDRESS = 12;
constexpr std::uint32_t BCL_PE_SEC_STORED_SIZE = 16;
constexpr std::uint32_t BCL_PE_SEC_FILE_OFFSET = 20;
// The file header's symbol table pointer, from the file header's start.
constexpr std::uint32_t BCL_PE_FILE_SYMBOL_TABLE = 8;

#endif
