#include "patchjournal.h"

#include <cstring>

#include "bclle.h"
#include "crc32.h"

namespace {

// "QNJ1" journals, of updaters that knew files alone, read the same: they
// have no kind bits.
constexpr unsigned char MAGIC[4] = {'Q', 'N', 'J', '2'};
constexpr unsigned char MAGIC_FILES_ONLY[4] = {'Q', 'N', 'J', '1'};
constexpr std::size_t STATE_AT = 4, COUNT_AT = 12, LENGTH_AT = 16, CRC_AT = 20, ENTRIES_AT = 24;
constexpr std::uint32_t FLAG_EXISTED = 1, FLAG_AT_RESTART = 2, FLAG_REMOVAL = 4, FLAG_NEW_FOLDER = 8,
                        FLAG_GONE_FOLDER = 16;
constexpr std::uint32_t KIND_FLAGS = FLAG_REMOVAL | FLAG_NEW_FOLDER | FLAG_GONE_FOLDER;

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

void PutName(std::vector<unsigned char>& bytes, const std::string& name)
{
    unsigned char length[2];
    BCL_Put16(length, static_cast<std::uint16_t>(name.size()));
    bytes.insert(bytes.end(), length, length + 2);
    bytes.insert(bytes.end(), name.begin(), name.end());
}

void PutState(unsigned char* at, JournalState state)
{
    const auto value = static_cast<std::uint32_t>(state);
    BCL_Put32(at, value);
    BCL_Put32(at + 4, ~value);
}

// Reads the stored bytes forward, refusing to pass their end.
class Reader {
public:
    Reader(const std::vector<unsigned char>& bytes, std::size_t end) : bytes(bytes), end(end) {}
    bool Name(std::string& name, bool mayBeEmpty = false)
    {
        if (end - at < 2)
            return false;
        const std::size_t length = BCL_Get16(bytes.data() + at);
        at += 2;
        if (end - at < length)
            return false;
        name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return (mayBeEmpty || !name.empty()) && name.find('\0') == std::string::npos;
    }
    bool Word(std::uint32_t& value)
    {
        if (end - at < 4)
            return false;
        value = BCL_Get32(bytes.data() + at);
        at += 4;
        return true;
    }
    bool AtEnd() const { return at == end; }
    std::size_t at = ENTRIES_AT;

private:
    const std::vector<unsigned char>& bytes;
    std::size_t end;
};

} // namespace

std::vector<unsigned char> EncodeJournal(JournalState state, const std::vector<JournalEntry>& entries)
{
    std::vector<unsigned char> bytes(MAGIC, MAGIC + 4);
    bytes.resize(ENTRIES_AT);
    PutState(bytes.data() + STATE_AT, state);
    BCL_Put32(bytes.data() + COUNT_AT, static_cast<std::uint32_t>(entries.size()));
    for (const JournalEntry& entry : entries) {
        Put32(bytes, (entry.existed ? FLAG_EXISTED : 0) | (entry.atRestart ? FLAG_AT_RESTART : 0)
                         | KindFlag(entry.kind));
        PutName(bytes, entry.target);
        PutName(bytes, entry.staged);
        PutName(bytes, entry.backup);
    }
    const auto length = static_cast<ULONG>(bytes.size() - ENTRIES_AT);
    BCL_Put32(bytes.data() + LENGTH_AT, length);
    BCL_Put32(bytes.data() + CRC_AT, Crc32Update(bytes.data() + ENTRIES_AT, length, 0));
    return bytes;
}

bool DecodeJournal(const std::vector<unsigned char>& bytes, JournalState& state, std::vector<JournalEntry>& entries)
{
    entries.clear();
    if (bytes.size() < ENTRIES_AT
        || (std::memcmp(bytes.data(), MAGIC, 4) != 0 && std::memcmp(bytes.data(), MAGIC_FILES_ONLY, 4) != 0))
        return false;
    const std::uint32_t value = BCL_Get32(bytes.data() + STATE_AT);
    if (BCL_Get32(bytes.data() + STATE_AT + 4) != ~value || value < 1 || value > 3)
        return false;
    const std::uint32_t length = BCL_Get32(bytes.data() + LENGTH_AT);
    if (length > bytes.size() - ENTRIES_AT
        || Crc32Update(bytes.data() + ENTRIES_AT, length, 0) != BCL_Get32(bytes.data() + CRC_AT))
        return false;
    state = static_cast<JournalState>(value);
    const std::uint32_t count = BCL_Get32(bytes.data() + COUNT_AT);
    Reader reader(bytes, ENTRIES_AT + length);
    for (std::uint32_t i = 0; i < count; ++i) {
        JournalEntry entry;
        std::uint32_t flags = 0;
        if (!reader.Word(flags) || !KindOfFlags(flags, entry.kind) || !reader.Name(entry.target))
            return false;
        // A folder has no staging names; a removal has no staged file.
        const bool folder = entry.kind == JournalKind::NewFolder || entry.kind == JournalKind::GoneFolder;
        if (!reader.Name(entry.staged, folder || entry.kind == JournalKind::Removal) || !reader.Name(entry.backup, folder))
            return false;
        entry.existed = (flags & FLAG_EXISTED) != 0;
        entry.atRestart = (flags & FLAG_AT_RESTART) != 0;
        entries.push_back(std::move(entry));
    }
    return reader.AtEnd();
}

PatchJournal::PatchJournal(PatchFileSystem& fileSystem, const std::string& folderPath)
    : fs(fileSystem), folder(folderPath), path(JoinPath(folderPath, JOURNAL_NAME))
{
}

void PatchJournal::Close()
{
    if (stream)
        fs.Close(stream);
    stream = nullptr;
}

ULONG PatchJournal::OpenExisting(bool& found, bool& busy)
{
    Close();
    found = busy = false;
    if (fs.Kind(path) == PatchFileKind::Missing)
        return 0;
    found = true;
    return fs.OpenLocked(path, false, stream, busy);
}

bool PatchJournal::Read(JournalState& read, std::vector<JournalEntry>& entries)
{
    if (!stream || std::fseek(stream, 0, SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, stream)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    if (std::ferror(stream) || !DecodeJournal(bytes, read, entries))
        return false;
    state = read;
    return true;
}

ULONG PatchJournal::WriteAll(const std::vector<unsigned char>& bytes)
{
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        return PATCH_ERROR_GEN_FAILURE;
    if (const ULONG error = fs.Write(stream, bytes.data(), bytes.size()))
        return error;
    return fs.Flush(stream);
}

ULONG PatchJournal::Create(const std::vector<JournalEntry>& entries, bool& busy)
{
    Close();
    busy = false;
    if (const ULONG error = fs.OpenLocked(path, true, stream, busy)) {
        // One that exists already belongs to another run, or is left from
        // one: either way it is not ours to write.
        if (error == PATCH_ERROR_FILE_EXISTS)
            busy = true;
        return error;
    }
    created = true;
    state = JournalState::Staging;
    if (const ULONG error = WriteAll(EncodeJournal(state, entries)))
        return error;
    // Its name on the disk too, before any file it names is made.
    return fs.SyncFolder(folder);
}

ULONG PatchJournal::Rewrite(const std::vector<JournalEntry>& entries)
{
    return WriteAll(EncodeJournal(state, entries));
}

ULONG PatchJournal::SetState(JournalState next)
{
    if (std::fseek(stream, STATE_AT, SEEK_SET) != 0)
        return PATCH_ERROR_GEN_FAILURE;
    unsigned char word[8];
    PutState(word, next);
    if (const ULONG error = fs.Write(stream, word, sizeof word))
        return error;
    if (const ULONG error = fs.Flush(stream))
        return error;
    state = next;
    return 0;
}

ULONG PatchJournal::Remove()
{
    Close();
    if (const ULONG error = fs.Remove(path))
        return error;
    return fs.SyncFolder(folder);
}
