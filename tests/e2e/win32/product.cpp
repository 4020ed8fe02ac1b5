/*
 * Sets up and reads back what the end-to-end tests work on: product folders, registry values under
 * HKLM and updater executables. A folder is recorded as a map that tests compare before and after
 * a run, with ReadFolder taking its bytes from ReadAll. A package goes from BuildPackage to
 * StampUpdater, which runs patchtool as a child process, while WriteRawPackage stamps bytes
 * straight into a copy of the updater. No state is kept in memory between calls, so whatever a
 * test leaves on disk or in the registry stays until it is removed.
 */
#include "product.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "bclpestamp.h"
#include "crc32.h"
#include "e2e.h"
#include "patchres.h"
#include "patchwrt.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* PRODUCT_KEY = "Software\\Veltrix\\QNII_Eval";
constexpr const char* SESSION_KEY = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* PENDING_VALUE = "PendingFileRenameOperations";

ULONGLONG Seconds(const FILETIME& time)
{
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    // FILETIME counts 100 ns units, so 25000000 gives 2 seconds.
    return ((ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime) / 10000000ull;
}

} // namespace

std::vector<std::uint8_t> ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FolderState ReadFolder(const std::string& folder)
{
    FolderState state;
    std::error_code error;
    // A missing folder gives an empty state instead of an exception. Subfolders are recorded too,
    // by name, attributes and time but without content, so a leftover folder shows up in a
    // comparison.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().string();
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data))
            continue;
        state[entry.path().filename().string()] = {ReadAll(file), data.dwFileAttributes, Seconds(data.ftLastWriteTime)};
    }
    return state;
}

ULONGLONG FolderWriteTime(const std::string& folder)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // On failure the test is marked failed but goes on, and the zeroed data makes the result 0.
    EXPECT_TRUE(GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &data)) << folder;
    return (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void CopyFolder(const std::string& from, const std::string& to)
{
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string target = (fs::path(to) / entry.path().filename()).string();
        // FALSE lets the copy replace an existing file. A failed assertion leaves this function
        // but not the calling test.
        ASSERT_TRUE(CopyFileA(entry.path().string().c_str(), target.c_str(), FALSE)) << target;
    }
}

void MakeFile(const std::string& file, const std::vector<std::uint8_t>& content, const SYSTEMTIME& written,
              DWORD attributes)
{
    // An existing read-only file could not be opened for writing below. For a new file this call
    // fails, which does no harm.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    {
        // The inner block closes the stream before the dates are set: a later flush would change
        // the last write, and the open below shares the file with nobody.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good()) << file;
    }
    FILETIME local, utc;
    SystemTimeToFileTime(&written, &local);
    // Files store UTC: 08:00 in a zone one hour ahead is kept as 07:00.
    LocalFileTimeToFileTime(&local, &utc);
    HANDLE handle = CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file;
    SetFileTime(handle, &utc, &utc, &utc);
    CloseHandle(handle);
    SetFileAttributesA(file.c_str(), attributes);
}

void MakeOtherVersion(const std::string& file)
{
    std::vector<std::uint8_t> content = ReadAll(file);
    content.push_back(0);
    // The third field is the day of the week, which the conversion ignores; this is 1 January
    // 2024, 08:00.
    const SYSTEMTIME written{2024, 1, 0, 1, 8, 0, 0, 0};
    MakeFile(file, content, written);
}

void RemoveFolder(const std::string& folder)
{
    std::error_code error;
    // Windows refuses to delete read-only files, so the attribute is cleared at every depth before
    // the removal. Errors are dropped, so a missing folder is fine.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(folder, error);
}

bool ProductKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void DeleteProductKey()
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, PRODUCT_KEY);
}

void SetInstallPathValue(DWORD type, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size counts the ending NUL: a text of 7 characters is stored as 8 bytes. The bytes are
    // the same whatever type the caller passes.
    RegSetValueExA(key, "InstallPath", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

std::vector<std::string> PendingRenames()
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, PENDING_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
        // The two extra zero bytes guarantee that the last text ends inside the buffer even if the
        // stored value lacks its NULs.
        std::vector<char> data(size + 2, '\0');
        if (RegQueryValueExA(key, PENDING_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size)
            == ERROR_SUCCESS) {
            // REG_MULTI_SZ: texts ended by NUL, the last one empty.
            for (size_t at = 0; at < size;) {
                // For the five bytes a, NUL, b, NUL, NUL, `at` goes 0, 2, 4, 5 and yields "a", "b"
                // and an empty text, which is dropped below. Empty texts between others stay, as
                // an empty second name means a delete.
                std::string text(data.data() + at);
                at += text.size() + 1;
                names.push_back(text);
            }
            while (!names.empty() && names.back().empty())
                names.pop_back();
        }
    }
    RegCloseKey(key);
    return names;
}

void ClearPendingRenames()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, PENDING_VALUE);
    RegCloseKey(key);
}

bool BuildPackage(const std::string& packageFile, const PackageContents& contents)
{
    INT sound = 0;
    try {
        PatchWriter writer(packageFile.c_str(), &sound);
        writer.SetTargetName(contents.target.c_str());
        writer.SetDescription(contents.description.c_str());
        for (const std::string& accepted : contents.acceptedFiles) {
            ULONG crc = 0;
            if (!FileCrc32(accepted.c_str(), crc) || !writer.AddChecksum(crc))
                return false;
        }
        for (const std::string& file : contents.files)
            if (!writer.AddFile(file.c_str()))
                return false;
    } catch (int) {
        return false;
    }
    // Read after the writer has been destroyed, so a result it stores as late as its destructor
    // still counts.
    return sound == 1;
}

namespace {

// Runs a program to its end; its exit code, or none.
std::optional<DWORD> RunToEnd(const std::string& exe, std::string commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes a writable command line, hence the parameter passed by value.
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    std::optional<DWORD> code;
    if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        GetExitCodeProcess(info.hProcess, &exit);
        code = exit;
    } else {
        // After two minutes the program is ended and `code` stays empty, so 99 is not reported.
        // The second wait gives it time to be gone, and its files released, before the caller goes
        // on.
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, WAIT_MS);
    }
    CloseHandle(info.hProcess);
    return code;
}

} // namespace

bool StampUpdater(const std::string& packageFile, const std::string& updaterOut)
{
    const std::string tool = PatchtoolExe();
    const std::string command = "\"" + tool + "\" stamp \"" + UpdaterExe() + "\" \"" + packageFile + "\" -o \""
                                + updaterOut + "\"";
    // An empty optional never equals 0, so a tool that did not start or timed out counts as
    // failed, like a non-zero exit code.
    return RunToEnd(tool, command) == DWORD{0};
}

bool WriteRawPackage(const std::vector<std::uint8_t>& package, const std::string& updaterOut)
{
    // The stamp patchtool uses, without its check of the package.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> updater(std::fopen(UpdaterExe().c_str(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(updaterOut.c_str(), "wb"), std::fclose);
    if (!updater || !out)
        return false;
    BCL_StreamBytes exe(updater.get());
    BCL_PeStamp stamp;
    std::string fault;
    const bool written =
        stamp.Plan(exe, PACKAGE_RESOURCE, PACKAGE_RESOURCE, package.size(), fault)
        && stamp.Write(exe, out.get(),
                       [&](BCL_ImageWriter& writer) { return writer.Write(package.data(), package.size()) != 0; },
                       fault);
    EXPECT_TRUE(written) << fault;
    // Buffered bytes may fail to reach the disk until the close, so its result counts. release()
    // keeps the pointer from closing the file twice; if writing failed, the pointer closes it.
    return written && std::fclose(out.release()) == 0;
}
