// Product folders of the scenarios, their recorded state, and the registry
// values the updater reads or leaves behind.
#ifndef E2E_PRODUCT_H
#define E2E_PRODUCT_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FileState {
    std::vector<std::uint8_t> content;
    DWORD attributes = 0;
    ULONGLONG writtenSeconds = 0; // last write, whole seconds (what a package keeps)
    bool operator==(const FileState&) const = default;
};

// Every file of a folder by name.
using FolderState = std::map<std::string, FileState>;

FolderState ReadFolder(const std::string& folder);
// The bytes of a file (none when it cannot be read).
std::vector<std::uint8_t> ReadAll(const std::string& file);
// The folder's own last write, in the system's 100 ns units: any file made,
// renamed or removed in it changes it.
ULONGLONG FolderWriteTime(const std::string& folder);
// Copies every file of `from` into `to`, with its dates.
void CopyFolder(const std::string& from, const std::string& to);

// Writes a file with a given content, last-write time (local, to the
// second) and attributes.
void MakeFile(const std::string& file, const std::vector<std::uint8_t>& content, const SYSTEMTIME& written,
              DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
// Makes `file` a version no package of the scenarios applies to: its own
// bytes and one more.
void MakeOtherVersion(const std::string& file);
// Removes a folder even when some of its files are read-only.
void RemoveFolder(const std::string& folder);

// The folder value of the product key: HKLM\Software\Veltrix\QNII_Eval.
bool ProductKeyExists();
void DeleteProductKey();
void SetInstallPathValue(DWORD type, const std::string& value);

// The replacements waiting for the next restart (pairs of names).
std::vector<std::string> PendingRenames();
void ClearPendingRenames();

// Building and stamping scenario packages.
struct PackageContents {
    std::string target;                    // the main file
    std::vector<std::string> acceptedFiles; // their CRC-32 is accepted
    std::string description;
    std::vector<std::string> files;
};
// Builds the package file; false when the writer failed.
bool BuildPackage(const std::string& packageFile, const PackageContents& contents);
// patchtool stamp: a copy of qnupdate.exe carrying the package.
bool StampUpdater(const std::string& packageFile, const std::string& updaterOut);
// Writes any bytes, sound or not, as the package of a copy of qnupdate.exe.
bool WriteRawPackage(const std::vector<std::uint8_t>& package, const std::string& updaterOut);

#endif
