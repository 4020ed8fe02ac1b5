/*
 * Turns an update's list of changes into the bytes of its journal and back. EncodeJournal writes
 * the entries behind a fixed header and fills in their length and CRC-32 last; DecodeJournal
 * checks the header, then the CRC-32, and only then walks the entries with Reader. Encoding checks
 * nothing, so callers must hand it entries that decoding would accept. Both directions share the
 * offsets and flag bits below, which therefore have to change together.
 */
#include "patchjournal.h"

#include <cstring>
#include <set>

#include "bclle.h"
#include "crc32.h"
#include "patchname.h"

namespace {

constexpr unsigned char MAGIC[4] = {'Q', 'N', 'J', '3'};
// The state's complement has no name of its own and lies at STATE_AT + 4, that is 8. ENTRIES_AT is
// also the length of the header.
constexpr std::size_t STATE_AT = 4, COUNT_AT = 12, LENGTH_AT = 16, CRC_AT = 20, ENTRIES_AT = 24;
constexpr std::uint32_t FLAG_EXISTED = 1, FLAG_AT_RESTART = 2, FLAG_REMOVAL = 4, FLAG_NEW_FOLDER = 8,
                        FLAG_GONE_FOLDER = 16;
constexpr std::uint32_t KIND_FLAGS = FLAG_REMOVAL | FLAG_NEW_FOLDER | FLAG_GONE_FOLDER;
constexpr std::uint32_t KNOWN_FLAGS = FLAG_EXISTED | FLAG_AT_RESTART | KIND_FLAGS;

std::uint32_t KindFlag(JournalKind kind)
{
    switch (kind) {
    case JournalKind::File: return 0;
    case JournalKind::Removal: return FLAG_REMOVAL;
    case JournalKind::NewFolder: return FLAG_NEW_FOLDER;
    case JournalKind::GoneFolder: return FLAG_GONE_FOLDER;
    }
    return 0;
}

// At most one kind bit may be set: 4 is a removal, but 4 + 8 = 12 matches no case and is refused.
// A file is the absence of all three bits.
bool KindOfFlags(std::uint32_t flags, JournalKind& kind)
{
    switch (flags & KIND_FLAGS) {
    case 0: kind = JournalKind::File; return true;
    case FLAG_REMOVAL: kind = JournalKind::Removal; return true;
    case FLAG_NEW_FOLDER: kind = JournalKind::NewFolder; return true;
    case FLAG_GONE_FOLDER: kind = JournalKind::GoneFolder; return true;
    default: return false;
    }
}

void Put32(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    unsigned char word[4];
    BCL_Put32(word, value);
    bytes.insert(bytes.end(), word, word + 4);
}

// Reads the stored bytes forward, refusing to pass their end.
class Reader {
public:
    // Keeps a reference, so the bytes must outlive the reader. The end must lie between ENTRIES_AT
    // and the size of the bytes, or the unsigned subtractions below would wrap.
    Reader(const std::vector<unsigned char>& bytes, std::size_t end) : bytes(bytes), end(end) {}
    bool Word(std::uint32_t& value)
    {
        if (end - at < 4)
            return false;
        value = BCL_Get32(bytes.data() + at);
        at += 4;
        return true;
    }
    bool Name(std::string& name)
    {
        if (end - at < 2)
            return false;
        const std::size_t length = BCL_Get16(bytes.data() + at);
        at += 2;
        if (end - at < length)
            return false;
        name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        // A path with a zero byte inside is refused, because the path check reads it through
        // c_str() and would never see what follows that byte.
        return name.find('\0') == std::string::npos;
    }
    bool AtEnd() const { return at == end; }

private:
    const std::vector<unsigned char>& bytes;
    std::size_t end;
    std::size_t at = ENTRIES_AT;
};

} // namespace

std::vector<unsigned char> EncodeJournal(JournalState state, const std::vector<JournalEntry>& entries)
{
    std::size_t size = ENTRIES_AT;
    // Ten bytes are flags (4), number (4) and path length (2). A file entry for a\b.dll, 7
    // characters, takes 17 bytes and a journal of it alone 41.
    for (const JournalEntry& entry : entries)
        size += 10 + entry.target.size();
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    bytes.assign(MAGIC, MAGIC + 4);
    bytes.resize(ENTRIES_AT);
    const auto value = static_cast<std::uint32_t>(state);
    BCL_Put32(bytes.data() + STATE_AT, value);
    BCL_Put32(bytes.data() + STATE_AT + 4, ~value);
    BCL_Put32(bytes.data() + COUNT_AT, static_cast<std::uint32_t>(entries.size()));
    for (const JournalEntry& entry : entries) {
        Put32(bytes, (entry.existed ? FLAG_EXISTED : 0) | (entry.atRestart ? FLAG_AT_RESTART : 0)
                         | KindFlag(entry.kind));
        Put32(bytes, entry.number);
        unsigned char length[2];
        // The length has 16 bits. Paths that pass IsPlainEntryPath are under 1024 bytes and fit.
        BCL_Put16(length, static_cast<std::uint16_t>(entry.target.size()));
        bytes.insert(bytes.end(), length, length + 2);
        bytes.insert(bytes.end(), entry.target.begin(), entry.target.end());
    }
    const auto length = static_cast<ULONG>(bytes.size() - ENTRIES_AT);
    BCL_Put32(bytes.data() + LENGTH_AT, length);
    BCL_Put32(bytes.data() + CRC_AT, Crc32Update(bytes.data() + ENTRIES_AT, length, 0));
    return bytes;
}

const char* DecodeJournal(const std::vector<unsigned char>& bytes, JournalState& state,
                          std::vector<JournalEntry>& entries)
{
    // A later failure can leave the entries read so far, so the caller may use them only when null
    // is returned.
    entries.clear();
    if (bytes.size() < ENTRIES_AT || std::memcmp(bytes.data(), MAGIC, 4) != 0)
        return "it is not a journal of this updater";
    const std::uint32_t value = BCL_Get32(bytes.data() + STATE_AT);
    // State 2 is stored as 2 and 0xFFFFFFFD. The pair guards the state because the CRC-32 covers
    // only the entries, not the header.
    if (BCL_Get32(bytes.data() + STATE_AT + 4) != ~value || value < 1 || value > 4)
        return "its state word is damaged";
    const std::uint32_t length = BCL_Get32(bytes.data() + LENGTH_AT);
    // The size is at least ENTRIES_AT by now, so the subtraction cannot wrap. Both a cut file and
    // extra bytes fail here.
    if (length != bytes.size() - ENTRIES_AT)
        return "its length does not match";
    if (Crc32Update(bytes.data() + ENTRIES_AT, length, 0) != BCL_Get32(bytes.data() + CRC_AT))
        return "its CRC-32 does not match";
    state = static_cast<JournalState>(value);
    // The count is outside the CRC-32 too, but cannot mislead: one too high runs out of bytes in
    // Reader, and one too low leaves bytes for the AtEnd test.
    const std::uint32_t count = BCL_Get32(bytes.data() + COUNT_AT);
    Reader reader(bytes, ENTRIES_AT + length);
    std::set<ULONG> numbers;
    for (std::uint32_t i = 0; i < count; ++i) {
        JournalEntry entry;
        std::uint32_t flags = 0, number = 0;
        if (!reader.Word(flags) || !reader.Word(number) || !reader.Name(entry.target))
            return "it is cut short";
        entry.number = number;
        if ((flags & ~KNOWN_FLAGS) || !KindOfFlags(flags, entry.kind))
            return "an entry has unknown flags";
        entry.existed = (flags & FLAG_EXISTED) != 0;
        entry.atRestart = (flags & FLAG_AT_RESTART) != 0;
        // Only what the update itself could have written is acted on.
        if (!IsPlainEntryPath(entry.target.c_str()))
            return "an entry's path is not a plain path inside the folder";
        // Folders have no staging files, so they carry number 0 and never wait for a restart.
        // Written and removed files share one set of numbers: a second entry with number 7 is
        // refused, as both would claim the same staging names.
        if (entry.IsFolder() ? (entry.number != 0 || entry.atRestart)
                             : (entry.number == 0 || !numbers.insert(entry.number).second))
            return "an entry's staging number is not one the update gives";
        entries.push_back(std::move(entry));
    }
    if (!reader.AtEnd())
        return "bytes follow its entries";
    return nullptr;
}
