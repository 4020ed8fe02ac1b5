// A product file held open by another program is written under a temporary
// name and replaced at the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchapply.h"
#include "patchmem.h"
#include "pkgimage.h"
#include "pendingrenames.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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

// The whole update: however another program holds a product file, the file
// is replaced now when it can be moved aside, and otherwise at the next
// restart; the update never fails on it. A holder that lets others write
// but not remove or move the file looks free to the probe, and is found
// only when the file is moved aside.
TEST(InUse, AnUpdateReplacesAHeldFileNowOrAtRestartAsItsSharingAllows)
{
    const struct {
        const char* holder;
        DWORD access;
        DWORD sharing;
        bool atRestart;
    } cases[] = {
        {"a running program", GENERIC_READ, FILE_SHARE_READ, true},
        {"a reader and writer sharing both", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a reader sharing reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a reader sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
    };
    PackageImage image;
    image.StoredFile("QNII.DLL", "new library").StoredFile("other.txt", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        ScratchDir scratch;
        const std::string held = scratch.File("QNII.DLL");
        WriteBytes(held, Bytes(32, 'o'));
        HANDLE holder = CreateFileA(held.c_str(), c.access, c.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        PatchUpdateObserver quiet;
        PatchApplyResult result;
        {
            // An update holds its folders until it ends.
            PatchUpdate update(reader, scratch.path.string(), quiet);
            ASSERT_TRUE(update.Check().sound);
            result = update.Apply();
        }
        CloseHandle(holder);
        ASSERT_EQ(result.end, PatchApplyEnd::Applied) << result.file << ": " << result.error;
        EXPECT_EQ(result.restartNeeded, c.atRestart);
        EXPECT_EQ(ReadBytes(scratch.File("other.txt")), Bytes{'x'});
        if (c.atRestart) {
            EXPECT_EQ(ReadBytes(held), Bytes(32, 'o')) << "replaced only at the restart";
        } else {
            EXPECT_EQ(ReadBytes(held), (Bytes{'n', 'e', 'w', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y'}));
            // The old copy, removed while its holder still had it open, kept
            // the update's own folder until then; the next run removes that.
            PatchUpdate next(reader, scratch.path.string(), quiet);
            EXPECT_EQ(next.Recover().kind, PatchRecoveryKind::Nothing);
            EXPECT_EQ(FolderNames(scratch.path), (std::vector<std::string>{"QNII.DLL", "other.txt"}))
                << "the old copy is removed";
        }
    }
}

} // namespace
