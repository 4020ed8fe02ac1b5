/*
 * Decides which names and paths an update may use, and finds paths in a package that clash with
 * one another. The checks build up: IsPlainFileName judges one name, IsPlainRelativePath applies
 * it and IsReservedName to each component, and IsPlainEntryPath adds the limits for stored paths.
 * EntryPathSet keeps the accepted paths and their folders in a hash table over one text buffer.
 * Names are compared through FoldCharacter, so the checks and the set agree on which names are
 * equal.
 */
#include "patchname.h"

#include <cstring>

namespace {

constexpr unsigned char SUPERSCRIPT_ONE = 0xB9, SUPERSCRIPT_TWO = 0xB2, SUPERSCRIPT_THREE = 0xB3;

// Takes an unsigned char because a signed one would make 0xE9 negative, and an accented letter
// would be refused as a control character.
bool IsRefusedCharacter(unsigned char c)
{
    return c < 0x20 || std::strchr("\\/:<>\"|?*", c) != nullptr;
}

// Upper case in the ANSI code page (1252): ASCII, the accented letters
// 0xE0-0xFE but the division sign, and the four letters of 0x9A-0xFF whose
// capitals lie elsewhere.
unsigned char FoldCharacter(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    // 0xE9 becomes 0xC9. The division sign 0xF7 is left out because 0xF7 - 0x20 is 0xD7, the
    // multiplication sign, and two different names would become equal.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A; // s caron
    case 0x9C: return 0x8C; // oe
    case 0x9E: return 0x8E; // z caron
    case 0xFF: return 0x9F; // y diaeresis
    default: return c;
    }
}

bool IsDeviceName(const CHAR* name)
{
    // Windows takes the part before the first dot, less trailing spaces and
    // dots, as the device name: "nul.txt" and "COM1 .log" are devices too.
    std::string base(name, std::strcspn(name, "."));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.pop_back();
    base = FoldFileName(base.c_str());

    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    // Exactly four characters: COM1 is a device, COM10 is an ordinary name.
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    // Windows also takes the superscript digits 1, 2 and 3 as port numbers, here as their bytes in
    // code page 1252.
    return (digit >= '0' && digit <= '9') || digit == SUPERSCRIPT_ONE || digit == SUPERSCRIPT_TWO
           || digit == SUPERSCRIPT_THREE;
}

bool IsHexDigits(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return !text.empty();
}

} // namespace

bool IsStagingName(const std::string& name)
{
    // 3 for USE, 4 or 8 hex digits and 4 for the extension, as in USE001A.NEW with 11. This test
    // also keeps the substr calls below within the name.
    if (name.size() != 11 && name.size() != 15)
        return false;
    const std::string folded = FoldFileName(name.c_str());
    const std::string extension = folded.substr(folded.size() - 4);
    return folded.compare(0, 3, "USE") == 0 && (extension == ".NEW" || extension == ".OLD")
           && IsHexDigits(name.substr(3, name.size() - 7));
}

INT IsReservedName(const CHAR* name)
{
    // The name is folded first, so the two constants must be written in upper case to match.
    const std::string folded = FoldFileName(name);
    return folded == UPDATE_FOLDER_NAME || folded == JOURNAL_NAME || IsStagingName(name);
}

INT IsPlainFileName(const CHAR* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return 0;
    for (const CHAR* p = name; *p; ++p)
        if (IsRefusedCharacter(static_cast<unsigned char>(*p)))
            return 0;
    const CHAR last = name[std::strlen(name) - 1];
    // Windows drops trailing dots and spaces, so "a.txt." would reach the file a.txt under a name
    // that compares as different.
    if (last == '.' || last == ' ')
        return 0;
    return !IsDeviceName(name);
}

INT IsPlainRelativePath(const CHAR* path)
{
    if (!path || !*path)
        return 0;
    // Every component, between separators, must be a plain name: an empty
    // one (a leading separator, \\server, a\\b) is refused too.
    const CHAR* start = path;
    for (;;) {
        const std::size_t length = std::strcspn(start, "\\/");
        const std::string component(start, length);
        // Reserved names are refused at every depth, not only at the top. A trailing separator
        // fails as well, since it leaves an empty last component.
        if (!IsPlainFileName(component.c_str()) || IsReservedName(component.c_str()))
            return 0;
        if (start[length] == '\0')
            return 1;
        start += length + 1;
    }
}

INT IsPlainEntryPath(const CHAR* path)
{
    if (!path || std::strchr(path, '/') || std::strlen(path) >= 1024 || !IsPlainRelativePath(path))
        return 0;
    for (const CHAR* start = path;;) {
        const std::size_t length = std::strcspn(start, "\\");
        if (length > MAX_COMPONENT_LENGTH)
            return 0;
        if (start[length] == '\0')
            return 1;
        start += length + 1;
    }
}

namespace {

// Hashes the folded characters because names that FoldedEqual calls equal must start at the same
// slot; a change to the folding has to reach both.
std::uint32_t FoldedHash(const char* key, std::uint32_t length)
{
    std::uint32_t hash = 2166136261u; // FNV-1a over the folded characters
    for (std::uint32_t i = 0; i < length; ++i)
        hash = (hash ^ FoldCharacter(static_cast<unsigned char>(key[i]))) * 16777619u;
    return hash;
}

bool FoldedEqual(const char* a, const char* b, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        if (a[i] != b[i]
            && FoldCharacter(static_cast<unsigned char>(a[i])) != FoldCharacter(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Gives the slot that holds the key or, if there is none, the empty slot where it belongs. The
// mask needs a table size that is a power of two and not zero, and the search ends only because
// Insert keeps at least half the slots empty.
EntryPathSet::Slot& EntryPathSet::Find(const char* key, std::uint32_t length)
{
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = FoldedHash(key, length) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.offset == EMPTY || (slot.length == length && FoldedEqual(&text[slot.offset], key, length)))
            return slot;
    }
}

void EntryPathSet::Insert(std::uint32_t offset, std::uint32_t length)
{
    // Growing comes before Find, as it would leave a slot reference dangling. With 64 slots the
    // 32nd path still fits (64 > 64 is false); the 33rd doubles the table to 128.
    if ((used + 1) * 2 > slots.size())
        Grow();
    Slot& slot = Find(&text[offset], length);
    if (slot.offset != EMPTY)
        return; // a folder known already keeps the first path below it
    slot = Slot{offset, length};
    ++used;
}

void EntryPathSet::Grow()
{
    std::vector<Slot> previous(slots.empty() ? 64 : slots.size() * 2);
    // After the swap the old slots are in previous and the table is new and empty. Each slot is
    // placed anew because its position depends on the mask; the text does not move.
    previous.swap(slots);
    for (const Slot& slot : previous)
        if (slot.offset != EMPTY)
            Find(&text[slot.offset], slot.length) = slot;
}

// Makes all its checks before it stores anything, so a refused path leaves the table and text as
// they were, and only conflict is set.
const char* EntryPathSet::Add(const std::string& path)
{
    // Offsets have 32 bits, and EMPTY is kept as the mark of a free slot, so no text may start
    // there.
    if (text.size() + path.size() + 1 >= EMPTY)
        return "more paths than a package can hold";
    if (slots.empty())
        Grow();
    const auto length = static_cast<std::uint32_t>(path.size());
    // Reads up to the zero byte, past the slot's own length: for the folder bin, known from
    // bin\a.dll, it names the whole path bin\a.dll.
    auto named = [&](const Slot& slot) { return std::string(&text[slot.offset]); };
    if (const Slot& same = Find(path.data(), length); same.offset != EMPTY) {
        conflict = named(same);
        return IsFile(same) ? "the same path as an earlier entry (names compared without case)"
                            : "a folder of an earlier entry";
    }
    // Looks up every folder above the path: after a file bin, the path bin\a.dll is refused here.
    // In the opposite order, bin is caught above as a folder.
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
        if (const Slot& folder = Find(path.data(), static_cast<std::uint32_t>(at)); folder.offset != EMPTY && IsFile(folder)) {
            conflict = named(folder);
            return "below an earlier entry that is a file";
        }
    }
    const auto offset = static_cast<std::uint32_t>(text.size());
    // The text must be in place before Insert, which hashes the key from there.
    text.insert(text.end(), path.begin(), path.end());
    text.push_back('\0');
    Insert(offset, length);
    // Folders share the path's text with a shorter length: a\b\c is stored once and entered with
    // lengths 5, 1 and 3.
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        Insert(offset, static_cast<std::uint32_t>(at));
    return nullptr;
}

// Folds byte for byte, so the length stays the same and positions in the result match those in the
// name.
std::string FoldFileName(const CHAR* name)
{
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(FoldCharacter(static_cast<unsigned char>(c)));
    return folded;
}

// The result points into the path and lives no longer than it. C:\dir\a.txt and C:a.txt both give
// a.txt; a path that ends in a separator gives an empty name.
const CHAR* PlainNameOf(const CHAR* path)
{
    const CHAR* name = path;
    for (const CHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}
