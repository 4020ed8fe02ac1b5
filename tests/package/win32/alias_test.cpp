// A name reached through its short (8.3) alias: the folder keeps the file
// under its long name, and an entry that names the alias would write or
// remove a file the package does not name. The apply refuses it, naming
// both, and changes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include "patchapply.h"
#include "patchmem.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

std::string ShortNameOf(const std::string& path)
{
    CHAR alias[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), alias, sizeof alias);
    if (length == 0 || length >= sizeof alias)
        return std::string();
    const std::string full = alias;
    return full.substr(full.find_last_of('\\') + 1);
}

TEST(ShortAlias, AnEntryThatNamesAFilesAliasIsRefusedNamingBoth)
{
    ScratchDir scratch;
    WriteBytes(scratch.File("QNII.EXE"), {'1'});
    WriteBytes(scratch.File("LongFileName.txt"), {'o', 'l', 'd'});
    const std::string alias = ShortNameOf(scratch.File("LongFileName.txt"));
    ASSERT_FALSE(alias.empty());
    ASSERT_NE(alias, "LongFileName.txt") << "the system made no short alias";
    for (bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "a removal" : "a file");
        PackageImage image;
        image.StoredFile("QNII.EXE", "2").StoredFile("LongFileName.txt", "new");
        if (removal)
            image.Record(alias.c_str()).Chunk({}, METHOD_REMOVE, 0, true);
        else
            image.StoredFile(alias.c_str(), "another");
        image.Seal();
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, scratch.path.string(), quiet);
        ASSERT_TRUE(update.Check().sound) << update.Check().fault;
        const PatchApplyResult result = update.Apply();
        EXPECT_EQ(result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(result.failure, PatchFailure::Alias);
        EXPECT_EQ(result.file, alias);
        EXPECT_EQ(result.alias, "LongFileName.txt");
        EXPECT_EQ(ReadBytes(scratch.File("LongFileName.txt")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(ReadBytes(scratch.File("QNII.EXE")), (std::vector<std::uint8_t>{'1'}));
    }
}

} // namespace
