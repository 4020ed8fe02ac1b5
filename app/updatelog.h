// The log an administrator asks for with /LOG=file: a UTF-8 text, one line
// per event, each beginning with the local time ("2026-12-18 19:20:31").
// The file is appended to, or created when missing, so that repeated runs
// add to one log. Both modes write it; nothing is written while it is closed.
#ifndef UPDATELOG_H
#define UPDATELOG_H

#include <windows.h>

#include <mutex>
#include <string>

class UpdateLog {
public:
    UpdateLog() = default;
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;
    ~UpdateLog() { Close(); }

    // Opens `file` for appending, others allowed to read and append too;
    // false when it cannot be opened (the log then stays closed).
    bool Open(const CHAR* file);
    void Close();
    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }

    // Adds one line: the local time, a space, `event` (UTF-8) and CR LF.
    // Any thread may write; each line reaches the file whole.
    void Write(const std::string& event);

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    std::mutex writing;
};

// The run's log: closed unless /LOG= named a file that could be opened.
extern UpdateLog g_log;

// Texts of the product (the package's names and description, code page
// 1252) and of the system (code page of the system, such as folders and
// the command line), as UTF-8 for the log.
std::string ProductTextUtf8(const CHAR* text);
std::string SystemTextUtf8(const CHAR* text);
// The system's text for a system error code, without its line end.
std::string SystemErrorText(ULONG code);
// The path of this program.
std::string ProgramPathUtf8();

#endif
