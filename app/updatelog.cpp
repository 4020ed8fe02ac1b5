#include "updatelog.h"

#include <cstdio>
#include <cstring>
#include <vector>

UpdateLog g_log;

namespace {

constexpr UINT PRODUCT_CODE_PAGE = 1252;

std::string Utf8Of(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Utf8FromCodePage(const CHAR* text, UINT codePage)
{
    const int length = static_cast<int>(std::strlen(text));
    if (length == 0)
        return {};
    const int size = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (size <= 0)
        return {};
    std::vector<wchar_t> wide(static_cast<std::size_t>(size));
    MultiByteToWideChar(codePage, 0, text, length, wide.data(), size);
    return Utf8Of(wide.data(), size);
}

std::string LocalTimeStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return stamp;
}

} // namespace

bool UpdateLog::Open(const CHAR* name)
{
    Close();
    // FILE_APPEND_DATA alone: every write goes to the end of the file, even
    // when another run appends to the same log meanwhile.
    file = CreateFileA(name, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

void UpdateLog::Close()
{
    if (IsOpen())
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

void UpdateLog::Write(const std::string& event)
{
    std::lock_guard<std::mutex> lock(writing);
    if (!IsOpen())
        return;
    const std::string line = LocalTimeStamp() + " " + event + "\r\n";
    DWORD written = 0;
    // A log that cannot be written to does not stop the update.
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string ProductTextUtf8(const CHAR* text)
{
    return Utf8FromCodePage(text, PRODUCT_CODE_PAGE);
}

std::string SystemTextUtf8(const CHAR* text)
{
    return Utf8FromCodePage(text, CP_ACP);
}

std::string SystemErrorText(ULONG code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length && text) {
        DWORD end = length;
        while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' '))
            --end;
        out = Utf8Of(text, static_cast<int>(end));
    }
    if (text)
        LocalFree(text);
    return out.empty() ? "system error " + std::to_string(code) : out;
}

std::string ProgramPathUtf8()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof *path);
    return Utf8Of(path, static_cast<int>(length));
}
