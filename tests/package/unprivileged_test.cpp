// Read-only product files. Root may write them anyway, so these cases skip
// themselves where read-only is not enforced; the test run repeats them as
// an unprivileged user.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bclfile.h"
#include "patchmem.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Can this process write a file marked read-only?
bool ReadOnlyIsEnforced(const std::string& probe)
{
    WriteBytes(probe, {'p'});
    BCL_FileInfo info(probe.c_str());
    info.SetAttrs(BATTR_READONLY);
    info.Write();
    std::FILE* f = std::fopen(probe.c_str(), "ab");
    if (f)
        std::fclose(f);
    BCL_FileInfo again(probe.c_str());
    again.SetAttrs(0);
    again.Write();
    std::remove(probe.c_str());
    return f == nullptr;
}

TEST(UnprivilegedExtract, ReadOnlyFileIsLeftUntouchedAndTheNextEntryWritten)
{
    ScratchDir scratch;
    if (!ReadOnlyIsEnforced(scratch.File("probe")))
        GTEST_SKIP() << "read-only files are writable for this user (root): run unprivileged";

    const std::string locked = scratch.File("locked.txt");
    WriteBytes(locked, Bytes(64, 'L'));
    BCL_FileInfo mark(locked.c_str());
    mark.SetAttrs(BATTR_READONLY | BATTR_ARCHIVE);
    mark.Write(); // sets the attributes; the dates then cannot be set
    BCL_FileInfo was(locked.c_str());
    ASSERT_TRUE(was.QueryAttrs() & BATTR_READONLY);

    PackageImage image;
    image.StoredFile("locked.txt", "new content").StoredFile("next.txt", "written");
    std::vector<INT> results;
    std::vector<ULONG> errors;
    {
        ScopedCwd cwd(scratch.path);
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        CHAR name[1024];
        for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
            results.push_back(reader.ExtractEntry());
            errors.push_back(reader.QueryEntryError());
        }
    }
    EXPECT_EQ(results, (std::vector<INT>{0, 1}));
    EXPECT_EQ(errors, (std::vector<ULONG>{5, 0})) << "5: the system's code for access denied";
    EXPECT_EQ(ReadBytes(locked), Bytes(64, 'L'));
    BCL_FileInfo after(locked.c_str());
    EXPECT_EQ(after.QueryAttrs(), was.QueryAttrs());
    EXPECT_TRUE(after.QueryDate(BFILEDATE_WRITE) == was.QueryDate(BFILEDATE_WRITE));
    EXPECT_EQ(ReadBytes(scratch.File("next.txt")), (Bytes{'w', 'r', 'i', 't', 't', 'e', 'n'}));
    EXPECT_EQ(FolderNames(scratch.path), (std::vector<std::string>{"locked.txt", "next.txt"}));

    BCL_FileInfo unlock(locked.c_str()); // let the scratch folder go
    unlock.SetAttrs(0);
    unlock.Write();
}

} // namespace
