// A read-only product file, for a user who cannot write it: the update
// never writes it, it moves it aside, so it replaces it like any other and
// puts it back, read-only, on undo. Windows grants the move too (DELETE
// access to a read-only file); Wine refuses a user that access to a file
// without a write bit, so under Wine the update stops naming the file
// (tests/e2e/win32/readonly_test.cpp). Root writes read-only files anyway:
// the test run repeats this as an unprivileged user.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bclfile.h"
#include "faultfs.h"
#include "patchapply.h"
#include "patchmem.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UnprivilegedUpdate, AReadOnlyFileIsReplacedAndPutBackReadOnlyOnUndo)
{
    ScratchDir scratch;
    if (geteuid() == 0)
        GTEST_SKIP() << "read-only files are writable for root: run unprivileged";
    const std::string locked = scratch.File("locked.txt");
    const auto install = [&] {
        WriteBytes(locked, Bytes(64, 'L'));
        BCL_FileInfo mark(locked.c_str());
        mark.SetAttrs(BATTR_READONLY | BATTR_ARCHIVE);
        mark.Write();
    };
    PackageImage image;
    image.StoredFile("locked.txt", "new content");
    const auto apply = [&](PatchFileSystem* fileSystem) {
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, scratch.path.string(), quiet, fileSystem);
        EXPECT_TRUE(update.Check().sound);
        return update.Apply();
    };
    install();
    const PatchApplyResult applied = apply(nullptr);
    EXPECT_EQ(applied.end, PatchApplyEnd::Applied) << applied.file << " " << applied.error;
    EXPECT_EQ(ReadBytes(locked), (Bytes{'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    EXPECT_FALSE(BCL_FileInfo(locked.c_str()).QueryAttrs() & BATTR_READONLY);

    // The new file's move into place fails: the old one goes back.
    std::remove(locked.c_str());
    install();
    FaultyFileSystem faulty;
    faulty.FailAt(FaultyFileSystem::MOVE, 2, 1117); // the move aside, then this one
    const PatchApplyResult undone = apply(&faulty);
    EXPECT_TRUE(faulty.Tripped());
    EXPECT_EQ(undone.end, PatchApplyEnd::Failed) << undone.undoFile << " " << undone.undoError;
    EXPECT_EQ(ReadBytes(locked), Bytes(64, 'L'));
    EXPECT_TRUE(BCL_FileInfo(locked.c_str()).QueryAttrs() & BATTR_READONLY);

    BCL_FileInfo unlock(locked.c_str()); // let the scratch folder go
    unlock.SetAttrs(0);
    unlock.Write();
}

} // namespace
