// The version information and the application manifests of the shipped
// programs, read back from the built executables the way Windows reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// The path says where the build put the file; fileName is what its version information must claim.
// They are apart because two builds share one name.
struct Program {
    const char* path;
    const char* fileName;
    const char* description;
};

// Cuts at the first dot, "patchtool.exe" to "patchtool", because test names may hold only letters,
// digits and underscores.
std::string ProgramName(const testing::TestParamInfo<Program>& info)
{
    std::string name = info.param.fileName;
    return name.substr(0, name.find('.'));
}

// The version's numbers as the build passed them: major.minor.patch.
struct Version {
    unsigned major = 0, minor = 0, patch = 0;
};

Version BuildVersion()
{
    Version v;
    // Three conversions must succeed; a version such as "2.1" gives two and leaves patch at 0.
    EXPECT_EQ(std::sscanf(QN_VERSION, "%u.%u.%u", &v.major, &v.minor, &v.patch), 3) << QN_VERSION;
    return v;
}

class VersionInfo : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        const DWORD size = GetFileVersionInfoSizeA(GetParam().path, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // filled block.
        ASSERT_GT(size, 0u) << GetParam().path << " has no version resource";
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(GetParam().path, 0, size, block.data()));
    }

    std::string Text(const char* name)
    {
        // The block's name is its language and code page in hexadecimal: 0409, and 04B0 for 1200,
        // the pair the translation test checks.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        char* value = nullptr;
        UINT length = 0;
        // A missing string becomes a visible text, so the comparison fails and prints it.
        if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return "(missing)";
        // The reported length can include the closing zero: "Quillon II" arrives as 11 and is cut
        // to 10. Testing length first avoids looking before the start of an empty value.
        return std::string(value, length && value[length - 1] == '\0' ? length - 1 : length);
    }

    // The queries return pointers into this buffer, so it must keep its size while they are in
    // use.
    std::vector<char> block;
};

TEST_P(VersionInfo, NamesTheProductItsMakerAndTheFile)
{
    EXPECT_EQ(Text("ProductName"), "Quillon II");
    EXPECT_EQ(Text("CompanyName"), "Veltrix Software");
    EXPECT_EQ(Text("FileDescription"), GetParam().description);
    EXPECT_EQ(Text("LegalCopyright"), "Copyright (c) Veltrix Software. All rights reserved.");
    EXPECT_EQ(Text("OriginalFilename"), GetParam().fileName);
}

TEST_P(VersionInfo, CarriesTheBuildsVersionInTextAndNumbers)
{
    EXPECT_EQ(Text("FileVersion"), QN_VERSION);
    EXPECT_EQ(Text("ProductVersion"), QN_VERSION);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Checked before the first access, so the fields below lie within the value.
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const Version v = BuildVersion();
    // Each number takes 16 bits: 2.1.3 gives 0x00020001 here and 0x00030000 in the lower half,
    // whose last part stays 0.
    EXPECT_EQ(fixed->dwFileVersionMS, (v.major << 16) | v.minor);
    EXPECT_EQ(fixed->dwFileVersionLS, v.patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_P(VersionInfo, IsUsEnglishInUnicode)
{
    WORD* pair = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pair), &length));
    // Four bytes are exactly one pair of words, language first and then code page, so no second
    // translation is listed.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 1200);
}

// Two rows share a file name and test names must be unique, so the index leads: 0_qnupdate,
// 1_qnupdate, 2_patchtool.
INSTANTIATE_TEST_SUITE_P(Programs, VersionInfo,
                         testing::Values(Program{QN_UPDATER_EXE, "qnupdate.exe", "Quillon II Update"},
                                         Program{QN_BARE_UPDATER_EXE, "qnupdate.exe", "Quillon II Update"},
                                         Program{QN_PATCHTOOL_EXE, "patchtool.exe", "Quillon II package tool"}),
                         [](const auto& info) { return std::to_string(info.index) + "_" + ProgramName(info); });

// The text of resource type 24, id 1 of `path`; empty when there is none.
std::string ManifestOf(const char* path)
{
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return "";
    std::string text;
    // The name comes before the type in this call.
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        // The text has no promised closing zero, so its length is taken from the resource's size.
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        if (data)
            text.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// Windows builds an activation context from the manifest when it starts
// the program; one that does not parse stops the start.
bool ManifestParses(const char* path)
{
    ACTCTXA context = {};
    context.cbSize = sizeof context;
    // Without this flag lpResourceName would be ignored.
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE handle = CreateActCtxA(&context);
    // Failure is INVALID_HANDLE_VALUE, not null.
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ReleaseActCtx(handle);
    return true;
}

// Looked up as plain text, so case and braces must match the manifest exactly.
constexpr const char* SUPPORTED_OS[] = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10 and 11
};

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(Manifest, TheUpdaterAsksForAnAdministratorAndTheCurrentControls)
{
    for (const char* path : {QN_UPDATER_EXE, QN_BARE_UPDATER_EXE}) {
        const std::string text = ManifestOf(path);
        ASSERT_FALSE(text.empty()) << path << " has no manifest";
        // The tag is left open, so further attributes may follow the level.
        EXPECT_TRUE(Holds(text, "<requestedExecutionLevel level=\"requireAdministrator\"")) << path;
        for (const char* os : SUPPORTED_OS)
            EXPECT_TRUE(Holds(text, (std::string("<supportedOS Id=\"") + os + "\"").c_str())) << os;
        EXPECT_TRUE(Holds(text, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"")) << path;
        EXPECT_TRUE(Holds(text, "publicKeyToken=\"6595b64144ccf1df\"")) << path;
        // Starts at the bracket, so attributes on the opening tag do not matter.
        EXPECT_TRUE(Holds(text, ">true</dpiAware>")) << path;
        EXPECT_TRUE(ManifestParses(path)) << path;
    }
}

TEST(Manifest, PatchtoolRunsWithItsUsersRights)
{
    const std::string text = ManifestOf(QN_PATCHTOOL_EXE);
    ASSERT_FALSE(text.empty()) << "patchtool.exe has no manifest";
    // The program takes the rights of whoever starts it, without asking for more.
    EXPECT_TRUE(Holds(text, "<requestedExecutionLevel level=\"asInvoker\""));
    for (const char* os : SUPPORTED_OS)
        EXPECT_TRUE(Holds(text, (std::string("<supportedOS Id=\"") + os + "\"").c_str())) << os;
    EXPECT_TRUE(ManifestParses(QN_PATCHTOOL_EXE));
}

} // namespace
