#include "patchpkg.h"

#include <cstring>

namespace {

void CopyIntoField(char* field, std::size_t fieldSize, const CHAR* text)
{
    std::size_t length = text ? std::strlen(text) : 0;
    if (length > fieldSize - 1)
        length = fieldSize - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

const CHAR* CopyOutOfField(const char* field, std::size_t fieldSize, CHAR* buffer)
{
    if (!buffer)
        return field;
    // The field always holds its NUL (cleared image, bounded setters), but a
    // header read from a package may not: never copy past the field.
    std::size_t length = strnlen(field, fieldSize - 1);
    std::memcpy(buffer, field, length);
    buffer[length] = '\0';
    return buffer;
}

} // namespace

PatchPackage::PatchPackage()
{
    // During construction this virtual call reaches PatchPackage's own Clear, not an override.
    Clear();
}

INT PatchPackage::Clear()
{
    header = PackageHeader{};
    header.size = PACKAGE_HEADER_SIZE;
    return checksums.DeleteAll();
}

void PatchPackage::SetTargetName(const CHAR* text)
{
    CopyIntoField(header.targetName, sizeof header.targetName, text);
}

const CHAR* PatchPackage::QueryTargetName(CHAR* buffer)
{
    return CopyOutOfField(header.targetName, sizeof header.targetName, buffer);
}

void PatchPackage::SetDescription(const CHAR* text)
{
    CopyIntoField(header.description, sizeof header.description, text);
}

const CHAR* PatchPackage::QueryDescription(CHAR* buffer)
{
    return CopyOutOfField(header.description, sizeof header.description, buffer);
}

void PatchPackage::SetSecondName(const CHAR* text)
{
    CopyIntoField(header.secondName, sizeof header.secondName, text);
}

const CHAR* PatchPackage::QuerySecondName(CHAR* buffer)
{
    return CopyOutOfField(header.secondName, sizeof header.secondName, buffer);
}

INT PatchPackage::AddChecksum(ULONG value)
{
    return checksums.Append(value);
}

INT PatchPackage::FindChecksum(ULONG value)
{
    // Starts from the head wherever an earlier walk left the cursor.
    checksums.GotoHead();
    return checksums.Find(value);
}

std::vector<ULONG> PatchPackage::QueryChecksumValues()
{
    std::vector<ULONG> values;
    if (checksums.GotoHead()) {
        do {
            ULONG value = 0;
            checksums.QueryData(&value);
            values.push_back(value);
        } while (checksums.GotoNext());
    }
    return values;
}
