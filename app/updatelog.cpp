#include "updatelog.h"

#include <cstring>

UpdateLog g_log;

namespace {

constexpr UINT PRODUCT_CODE_PAGE = 1252;
// The longest line the program makes is a refused command line: the
// program's path and an argument of up to 32767 characters, at most three
// UTF-8 bytes each. A piece that would not fit is left out whole.
constexpr int LINE_CAPACITY = 128 * 1024;
constexpr int LINE_END_SIZE = 2; // CR LF
constexpr int WIDE_CAPACITY = 32 * 1024;
constexpr DWORD PROGRAM_PATH_CAPACITY = MAX_PATH * 4;
static_assert(PROGRAM_PATH_CAPACITY <= WIDE_CAPACITY);

// A run holds the lock for one write; waiting longer means it has hung.
constexpr DWORD APPEND_LOCK_WAIT_MS = 2000;

// Puts one line together in buffers of its own, so that writing the log
// never allocates.
class LineBuilder {
public:
    // A line of the log: the time and the process first.
    void Start();
    void StartBare() { length = 0; }
    void Add(const LogPiece& piece);
    // The line with its CR LF.
    const char* End(DWORD& size);

private:
    void Add(const char* text, int count);
    void Add(const char* text) { Add(text, static_cast<int>(std::strlen(text))); }
    // Writes each control byte of the `count` bytes at the line's end as
    // \xNN and adds them to it; false, with none added, when they do not fit.
    bool Escape(int count);
    void AddNumber(std::uint64_t value, unsigned base, int minimumDigits);
    void AddDecimal(std::int64_t value);
    // False when the text was empty or did not fit.
    bool AddUtf8Of(const wchar_t* text, int count);
    void AddCodePageText(const CHAR* text, UINT codePage);
    void AddSystemError(ULONG code);
    void AddProgramPath();
    void AddUnquoted(const LogPiece& piece);

    int Room() const { return LINE_CAPACITY - LINE_END_SIZE - length; }

    char line[LINE_CAPACITY];
    wchar_t wide[WIDE_CAPACITY]; // the UTF-16 form of the text being converted
    int length = 0;
};

// Where the append lock's byte lies, as LockFileEx takes it.
OVERLAPPED AppendLockRange()
{
    OVERLAPPED range = {};
    range.Offset = static_cast<DWORD>(LOG_APPEND_LOCK_OFFSET);
    range.OffsetHigh = static_cast<DWORD>(LOG_APPEND_LOCK_OFFSET >> 32);
    return range;
}

// One line at a time, for every log: the lock guards the builder.
SRWLOCK g_writing = SRWLOCK_INIT;
LineBuilder g_line;

void LineBuilder::Start()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    length = 0;
    AddNumber(now.wYear, 10, 4);
    Add("-");
    AddNumber(now.wMonth, 10, 2);
    Add("-");
    AddNumber(now.wDay, 10, 2);
    Add(" ");
    AddNumber(now.wHour, 10, 2);
    Add(":");
    AddNumber(now.wMinute, 10, 2);
    Add(":");
    AddNumber(now.wSecond, 10, 2);
    // Two runs that write one log are told apart by their process ids.
    Add(" [");
    AddNumber(GetCurrentProcessId(), 10, 1);
    Add("] ");
}

void LineBuilder::Add(const LogPiece& piece)
{
    if (piece.quoted)
        Add("\"");
    AddUnquoted(piece);
    if (piece.quoted)
        Add("\"");
}

const char* LineBuilder::End(DWORD& size)
{
    line[length] = '\r';
    line[length + 1] = '\n';
    size = static_cast<DWORD>(length + LINE_END_SIZE);
    return line;
}

void LineBuilder::Add(const char* text, int count)
{
    if (count > Room())
        return;
    std::memcpy(line + length, text, static_cast<std::size_t>(count));
    Escape(count);
}

bool LineBuilder::Escape(int count)
{
    // UTF-8 holds bytes below 0x80 only as characters of their own.
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    int controls = 0;
    for (int i = length; i < length + count; ++i)
        controls += isControl(static_cast<unsigned char>(line[i]));
    const int size = count + 3 * controls;
    if (size > Room())
        return false;
    // From the end backwards, so that each byte moves once.
    for (int from = length + count - 1, to = length + size - 1; from >= length; --from) {
        const unsigned char c = static_cast<unsigned char>(line[from]);
        if (!isControl(c)) {
            line[to--] = static_cast<char>(c);
            continue;
        }
        line[to--] = "0123456789abcdef"[c & 15];
        line[to--] = "0123456789abcdef"[c >> 4];
        line[to--] = 'x';
        line[to--] = '\\';
    }
    length += size;
    return true;
}

void LineBuilder::AddNumber(std::uint64_t value, unsigned base, int minimumDigits)
{
    char digits[24];
    int count = 0;
    do {
        digits[sizeof digits - ++count] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value || count < minimumDigits);
    Add(digits + sizeof digits - count, count);
}

void LineBuilder::AddDecimal(std::int64_t value)
{
    if (value < 0)
        Add("-");
    AddNumber(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value), 10, 1);
}

bool LineBuilder::AddUtf8Of(const wchar_t* text, int count)
{
    // Room 0 would ask for the size instead of converting.
    if (count <= 0 || Room() <= 0)
        return false;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, count, line + length, Room(), nullptr, nullptr);
    return size > 0 && Escape(size);
}

void LineBuilder::AddCodePageText(const CHAR* text, UINT codePage)
{
    const int count = static_cast<int>(std::strlen(text));
    if (count == 0)
        return;
    AddUtf8Of(wide, MultiByteToWideChar(codePage, 0, text, count, wide, WIDE_CAPACITY));
}

void LineBuilder::AddSystemError(ULONG code)
{
    wchar_t* text = nullptr;
    const DWORD count = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    bool added = false;
    if (count && text) {
        DWORD end = count;
        while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' '))
            --end;
        added = AddUtf8Of(text, static_cast<int>(end));
    }
    if (text)
        LocalFree(text);
    if (!added) {
        Add("system error ");
        AddNumber(code, 10, 1);
    }
}

void LineBuilder::AddProgramPath()
{
    const DWORD count = GetModuleFileNameW(nullptr, wide, PROGRAM_PATH_CAPACITY);
    AddUtf8Of(wide, static_cast<int>(count));
}

void LineBuilder::AddUnquoted(const LogPiece& piece)
{
    switch (piece.kind) {
    case LogPiece::Kind::Utf8:
        Add(piece.text);
        break;
    case LogPiece::Kind::ProductText:
        AddCodePageText(piece.text, PRODUCT_CODE_PAGE);
        break;
    case LogPiece::Kind::SystemText:
        AddCodePageText(piece.text, CP_ACP);
        break;
    case LogPiece::Kind::SystemError:
        AddSystemError(static_cast<ULONG>(piece.number));
        break;
    case LogPiece::Kind::Decimal:
        AddDecimal(static_cast<std::int64_t>(piece.number));
        break;
    case LogPiece::Kind::UnsignedDecimal:
        AddNumber(piece.number, 10, 1);
        break;
    case LogPiece::Kind::Hex32:
        Add("0x");
        AddNumber(static_cast<std::uint32_t>(piece.number), 16, 8);
        break;
    case LogPiece::Kind::ProgramPath:
        AddProgramPath();
        break;
    }
}

} // namespace

namespace {

// Write access by FILE_APPEND_DATA alone: every write goes to the end of
// the file. LockFileEx asks for read or write data access besides, and
// FILE_READ_DATA keeps the writes at the end.
constexpr DWORD LOG_ACCESS = FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE;
constexpr DWORD LOG_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A reparse point at the log's own name is opened as itself, and refused.
constexpr DWORD LOG_FLAGS = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

enum class Made { Here, ByAnother, Not };
// How often an open waits 10 ms for the run that made the log to let go.
constexpr int MAKER_WAIT_TRIES = 50;

// Makes the missing log of `place` and records its identity there. One that
// is not where the place names it (a folder of its path became a link since
// Resolve) is removed again. DELETE access, for that, is held only here:
// other runs could not open a log held with it.
Made MakeLog(LogPlace& place)
{
    HANDLE made = CreateFileA(place.Path(), LOG_ACCESS | DELETE, LOG_SHARING, nullptr, CREATE_NEW, LOG_FLAGS,
                              nullptr);
    if (made == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Made::ByAnother : Made::Not;
    const bool there = place.IsOpenedBy(made);
    if (there) {
        place.file = IdentityOf(made);
        place.links = 1;
    } else {
        FILE_DISPOSITION_INFO removed = {TRUE};
        SetFileInformationByHandle(made, FileDispositionInfo, &removed, sizeof removed);
    }
    CloseHandle(made);
    return there ? Made::Here : Made::Not;
}

} // namespace

bool UpdateLog::Open(const LogPlace& place)
{
    Close();
    LogPlace target = place;
    if (!target.Exists()) {
        // Another run may make it first: then the file of that name, and
        // of no other (the name is the one the place was judged by).
        const Made made = MakeLog(target);
        if (made == Made::Not
            || (made == Made::ByAnother && !(target.Resolve(place.Path()) && target.links == 1)))
            return false;
    }
    // The run that made it holds it with DELETE access for a moment, and
    // keeps every opener that does not share deleting out meanwhile.
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < MAKER_WAIT_TRIES; ++attempt) {
        opened = CreateFileA(target.Path(), LOG_ACCESS, LOG_SHARING, nullptr, OPEN_EXISTING, LOG_FLAGS, nullptr);
        if (opened != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
            break;
        Sleep(10);
    }
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    if (!target.IsOpenedBy(opened)) {
        CloseHandle(opened);
        return false;
    }
    AcquireSRWLockExclusive(&g_writing);
    file = opened;
    lockWaitMs = APPEND_LOCK_WAIT_MS;
    if (!held.empty())
        Append(held.data(), static_cast<DWORD>(held.size()));
    held = std::string();
    holding = false;
    ReleaseSRWLockExclusive(&g_writing);
    return true;
}

void UpdateLog::Close()
{
    if (IsOpen())
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

void UpdateLog::Hold()
{
    AcquireSRWLockExclusive(&g_writing);
    holding = true;
    ReleaseSRWLockExclusive(&g_writing);
}

void UpdateLog::Discard()
{
    AcquireSRWLockExclusive(&g_writing);
    holding = false;
    held = std::string();
    ReleaseSRWLockExclusive(&g_writing);
}

void UpdateLog::Write(const LogPiece* pieces, std::size_t count)
{
    AcquireSRWLockExclusive(&g_writing);
    if (IsOpen() || holding) {
        g_line.Start();
        for (std::size_t i = 0; i < count; ++i)
            g_line.Add(pieces[i]);
        DWORD size = 0;
        const char* line = g_line.End(size);
        if (IsOpen())
            Append(line, size);
        else
            held.append(line, size);
    }
    ReleaseSRWLockExclusive(&g_writing);
}

std::string LogText(std::initializer_list<LogPiece> pieces)
{
    AcquireSRWLockExclusive(&g_writing);
    g_line.StartBare();
    for (const LogPiece& piece : pieces)
        g_line.Add(piece);
    DWORD size = 0;
    const char* line = g_line.End(size);
    std::string text(line, size - LINE_END_SIZE);
    ReleaseSRWLockExclusive(&g_writing);
    return text;
}

void UpdateLog::Append(const char* bytes, DWORD size)
{
    const bool locked = LockAppend();
    DWORD written = 0;
    // A log that cannot be written to does not stop the update.
    WriteFile(file, bytes, size, &written, nullptr);
    if (locked)
        UnlockAppend();
}

bool UpdateLog::LockAppend()
{
    // Polled rather than waited for: a waiting LockFileEx has no time-out.
    const DWORD start = GetTickCount();
    for (;;) {
        OVERLAPPED range = AppendLockRange();
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
            return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return false;
        if (GetTickCount() - start >= lockWaitMs) {
            lockWaitMs = 0;
            return false;
        }
        Sleep(1);
    }
}

void UpdateLog::UnlockAppend()
{
    OVERLAPPED range = AppendLockRange();
    UnlockFileEx(file, 0, 1, 0, &range);
}
