// A product file held open by another program is written under a temporary
// name and replaced at the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchmem.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pending replacements the system will perform at the next restart, as
// the registry lists them (pairs of NUL-separated names).
std::string PendingRenames()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0, type = 0;
    std::string value;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.resize(size);
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size);
    }
    RegCloseKey(key);
    return value;
}

TEST(InUse, HeldFileGoesToATemporaryNameAndIsReplacedAtRestart)
{
    ScratchDir scratch;
    const std::string held = scratch.File("QNII.DLL");
    WriteBytes(held, Bytes(32, 'o'));
    // Open without write sharing, as a running program holds its files.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    PackageImage image;
    image.StoredFile("QNII.DLL", "new library").StoredFile("other.txt", "x");
    std::vector<INT> results;
    std::vector<INT> atRestart;
    INT restart = -1;
    {
        ScopedCwd cwd(scratch.path);
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        EXPECT_EQ(reader.QueryRestartNeeded(), 0);
        CHAR name[1024];
        for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
            results.push_back(reader.ExtractEntry());
            atRestart.push_back(reader.QueryEntryAtRestart());
        }
        restart = reader.QueryRestartNeeded();
    }
    CloseHandle(holder);

    EXPECT_EQ(results, (std::vector<INT>{1, 1}));
    EXPECT_EQ(atRestart, (std::vector<INT>{1, 0})) << "only the held file waits for the restart";
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(ReadBytes(held), Bytes(32, 'o')) << "the held file is replaced only at restart";

    std::string temporary;
    for (const std::string& n : FolderNames(scratch.path))
        if (n.size() == 11 && n.rfind("USE", 0) == 0 && n.substr(7) == ".NEW")
            temporary = n;
    ASSERT_FALSE(temporary.empty()) << "no USE????.NEW beside the file";
    EXPECT_EQ(ReadBytes(scratch.File(temporary)), (Bytes{'n', 'e', 'w', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y'}));
    EXPECT_NE(PendingRenames().find(temporary), std::string::npos) << "no pending replacement";
}

} // namespace
