/*
 * Checks the drive type and system version queries against the Windows or Wine system the tests
 * run on. Drive paths are asked about directly, and a letter without a drive is picked from the
 * system's own drive mask at run time. The version test rewrites a machine-wide registry value
 * through a guard object, whose constructor saves the old value and whose destructor puts it back,
 * then compares the version numbers with those of GetVersionExA. It needs write access to
 * HKEY_LOCAL_MACHINE and must not run beside another test that reads or sets the same value.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "bclsys.h"

namespace {

TEST(SystemWin32, DriveTypes)
{
    EXPECT_EQ(BCL_QueryDriveType("\\\\nosuchserver\\share\\file.txt"), BDRIVE_REMOTE);
    EXPECT_EQ(BCL_QueryDriveType("C:\\windows"), BDRIVE_FIXED);
    EXPECT_EQ(BCL_QueryDriveType("c:\\windows"), BDRIVE_FIXED);
    EXPECT_EQ(BCL_QueryDriveType("c:"), BDRIVE_FIXED);

    // Bit 0 of the mask is drive A, so a letter's bit is letter - 'A'. The loop has no break and
    // runs downwards, so the lowest free letter wins: with C, D and Z in use it ends on 'E'. A, B
    // and C are not tried.
    const DWORD drives = GetLogicalDrives();
    char unused = 0;
    for (char letter = 'Z'; letter >= 'D'; --letter)
        if (!(drives & (1u << (letter - 'A'))))
            unused = letter;
    ASSERT_NE(unused, 0) << "every drive letter is in use";
    const char upper[] = {unused, ':', '\\', '\0'};
    const char lower[] = {static_cast<char>(unused - 'A' + 'a'), ':', '\\', '\0'};
    EXPECT_EQ(BCL_QueryDriveType(upper), BDRIVE_UNKNOWN);
    EXPECT_EQ(BCL_QueryDriveType(lower), BDRIVE_UNKNOWN);

    // Characters that name no drive letter.
    for (const char* path : {"1:\\", "~:\\", "", "\\single"})
        EXPECT_EQ(BCL_QueryDriveType(path), BDRIVE_UNKNOWN) << path;
}

// Sets the product type of the build's own Wine prefix for one test and
// puts the old value back.
class ProductType {
public:
    ProductType()
    {
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", 0,
                                  nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        char value[64] = {};
        // One byte is held back, so the zeroed last byte ends the text even if the registry value
        // was stored without its NUL.
        DWORD size = sizeof value - 1;
        hadValue = RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                   ERROR_SUCCESS;
        saved = value;
    }
    ~ProductType()
    {
        if (hadValue)
            Set(saved.c_str());
        else
            RegDeleteValueA(key, "ProductType");
        RegCloseKey(key);
    }
    // A copy would restore the value and close the key a second time.
    ProductType(const ProductType&) = delete;
    ProductType& operator=(const ProductType&) = delete;

    void Set(const char* text)
    {
        // The size of a REG_SZ value counts its NUL, hence the + 1. A failed ASSERT leaves Set but
        // not the test that called it.
        ASSERT_EQ(RegSetValueExA(key, "ProductType", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(strlen(text) + 1)),
                  ERROR_SUCCESS);
    }
    void Remove() { RegDeleteValueA(key, "ProductType"); }

private:
    HKEY key = nullptr;
    bool hadValue = false;
    std::string saved;
};

TEST(SystemWin32, OSVersionOfTheNTFamily)
{
    OSVERSIONINFOA own{};
    own.dwOSVersionInfoSize = sizeof own;
    ASSERT_TRUE(GetVersionExA(&own));
    ASSERT_EQ(own.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT)) << "Wine runs as the NT family";

    ProductType product;
    struct Case {
        const char* productType;
        UCHAR expected;
    };
    // The match with "ServerNT" ignores case but must cover the whole value: "SERVERNTX" catches a
    // comparison of the first eight characters, and the last case a value longer than a short read
    // buffer.
    for (const Case c : {Case{"WinNT", BOS_WINNT}, Case{"ServerNT", BOS_WINNT_SERVER},
                         Case{"servernt", BOS_WINNT_SERVER}, Case{"SERVERNT", BOS_WINNT_SERVER},
                         Case{"LanmanNT", BOS_WINNT}, Case{"SERVERNTX", BOS_WINNT},
                         Case{"ServerNT and more than twenty bytes", BOS_WINNT}}) {
        product.Set(c.productType);
        // The odd start value of minor shows up a query that never writes it, even where the real
        // minor version is 0.
        ULONG major = 0, minor = 99;
        EXPECT_EQ(BCL_QueryOSVersion(&major, &minor), c.expected) << c.productType;
        EXPECT_EQ(major, own.dwMajorVersion);
        EXPECT_EQ(minor, own.dwMinorVersion);
    }
    product.Remove();
    EXPECT_EQ(BCL_QueryOSVersion(nullptr, nullptr), BOS_WINNT) << "no product type";
}

} // namespace
