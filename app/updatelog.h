// The log an administrator asks for with /LOG=file: a UTF-8 text, one line
// per event, each beginning with the local time ("2026-12-18 19:20:31").
// The file is appended to, or created when missing, so that repeated runs
// add to one log. Both modes write it; nothing is written while it is closed.
// A control character of any text (a name, the description, a folder) is
// written as \xNN (\r as \x0d), so that every line is one event: no text
// can end a line or begin another.
#ifndef UPDATELOG_H
#define UPDATELOG_H

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "logplace.h"

// One part of an event: a UTF-8 text as it stands, or a text, a number or a
// path that the log turns into UTF-8 only when it writes the line, into a
// buffer of its own (no allocation, nothing done while the log is closed).
struct LogPiece {
    enum class Kind : unsigned char {
        Utf8,
        ProductText, // code page 1252: the package's names and description
        SystemText,  // the system's code page: folders, the command line
        SystemError, // the system's text for an error code
        Decimal,
        UnsignedDecimal,
        Hex32,       // 0x and eight hex digits, as CRC-32s are written
        ProgramPath, // the path of this program
    };

    LogPiece(const char* utf8) : LogPiece(Kind::Utf8, utf8) {}
    LogPiece(Kind kind, const char* text, std::uint64_t number = 0) : kind(kind), text(text), number(number) {}

    Kind kind;
    bool quoted = false; // written between double quotes
    const char* text;
    std::uint64_t number; // Decimal: a signed number in two's complement
};

inline LogPiece ProductText(const CHAR* text)
{
    return {LogPiece::Kind::ProductText, text};
}

inline LogPiece SystemText(const CHAR* text)
{
    return {LogPiece::Kind::SystemText, text};
}

// Without its line end; "system error N" when the system has no text for it.
inline LogPiece SystemErrorText(ULONG code)
{
    return {LogPiece::Kind::SystemError, nullptr, code};
}

inline LogPiece Decimal(std::int64_t value)
{
    return {LogPiece::Kind::Decimal, nullptr, static_cast<std::uint64_t>(value)};
}

inline LogPiece UnsignedDecimal(std::uint64_t value)
{
    return {LogPiece::Kind::UnsignedDecimal, nullptr, value};
}

inline LogPiece Hex32(ULONG value)
{
    return {LogPiece::Kind::Hex32, nullptr, value};
}

inline LogPiece ProgramPath()
{
    return {LogPiece::Kind::ProgramPath, nullptr};
}

inline LogPiece Quoted(LogPiece piece)
{
    piece.quoted = true;
    return piece;
}

// The pieces as a line of the log writes them (UTF-8, control characters
// as \xNN), without its time and line end: for a message that tells the
// user what the log tells, in the same words (the system's reasons above all).
std::string LogText(std::initializer_list<LogPiece> pieces);

// The runs appending to one log take turns: each holds an exclusive lock on
// this one byte of the file, far beyond any end a log reaches, while it
// writes a line. Locked bytes are kept from other handles' reads and writes,
// so the log's text stays free for readers and for programs that do not lock.
constexpr ULONGLONG LOG_APPEND_LOCK_OFFSET = 1ULL << 62;

class UpdateLog {
public:
    UpdateLog() = default;
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;
    ~UpdateLog() { Close(); }

    // Opens the log at `place` for appending (and reading, which its lock
    // needs), others allowed to read and append too: the file Resolve found,
    // or one made there, of one name only, when there was none. The handle is
    // the file of `place` (LogPlace::IsOpenedBy), or the log stays closed:
    // false, and nothing written (a file this call made is removed). The
    // lines held so far are written first.
    bool Open(const LogPlace& place);
    void Close();
    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }

    // Keeps the lines in memory from now on, until Open writes them or
    // Discard drops them: the wizard's, until its folder is known.
    void Hold();
    void Discard();
    bool IsHolding() const { return holding; }

    // Adds one line: the local time, a space, the event's pieces and CR LF.
    // Any thread may write, and so may other runs appending to the same
    // file: each line reaches it whole, appended under the append lock. A
    // line that waits for the lock longer than a run ever holds it (2 s:
    // that run has hung) is appended without it, and the later lines of this
    // log try the lock once, without waiting.
    void Write(std::initializer_list<LogPiece> event) { Write(event.begin(), event.size()); }
    void Write(const LogPiece* pieces, std::size_t count);
    void Write(const char* event) { Write({LogPiece(event)}); }

private:
    // False when the lock was not had: others hold it too long, or the
    // file cannot be locked (a device); the line is appended all the same.
    bool LockAppend();
    void UnlockAppend();

    // Appends `size` bytes under the append lock.
    void Append(const char* bytes, DWORD size);

    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD lockWaitMs = 0; // how long a line waits for the lock; 0 once a wait ran out
    bool holding = false;
    std::string held;
};

// The run's log: closed unless /LOG= named a file that could be opened.
extern UpdateLog g_log;

#endif
