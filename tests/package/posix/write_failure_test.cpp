// An entry whose new content cannot all reach the disk fails, and its
// product file stays as it was. A limit on the size of this process's files
// makes the system refuse the bytes past it: either while the chunks are
// written, or only when the staged file's buffer is flushed before it would
// replace the product file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "patchmem.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// For the scope no file of this process may grow past `bytes`; a write
// beyond fails with EFBIG rather than ending the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedAction = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedAction);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool applied = false;

private:
    rlimit saved{};
    sighandler_t savedAction = SIG_DFL;
};

TEST(WriteFailure, ContentThatCannotReachTheDiskLeavesTheProductFileAlone)
{
    constexpr rlim_t kLimit = 100;
    const struct {
        const char* what;
        int chunks;
        std::uint32_t chunkSize;
    } cases[] = {
        {"refused while the chunks are written", 2, CHUNK_SIZE},
        {"refused only when the buffer is flushed", 1, 1000}, // fits the stream's buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        WriteBytes(scratch.File("QNII.EXE"), Bytes(500, 'o'));
        PackageImage image;
        image.Record("QNII.EXE");
        for (int i = 0; i < c.chunks; ++i)
            image.Chunk(Bytes(c.chunkSize, 'n'), 0, c.chunkSize, i == c.chunks - 1);
        image.StoredFile("next.txt", "within the limit");

        std::vector<INT> results;
        {
            ScopedCwd cwd(scratch.path);
            PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
            FileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.applied);
            CHAR name[1024];
            for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name))
                results.push_back(reader.ExtractEntry());
        }
        EXPECT_EQ(results, (std::vector<INT>{0, 1}));
        EXPECT_EQ(ReadBytes(scratch.File("QNII.EXE")), Bytes(500, 'o'));
        EXPECT_EQ(FolderNames(scratch.path), (std::vector<std::string>{"QNII.EXE", "next.txt"}))
            << "no staged file is left";
    }
}

} // namespace
