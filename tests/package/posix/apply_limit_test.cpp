// A real limit of the system while files are staged: a process whose files
// may not grow past 64 KiB (RLIMIT_FSIZE, as a full disk would stop it)
// applies a package with a larger file. The update fails, names the file
// and the reason, and leaves the folder exactly as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patchapply.h"
#include "patchmem.h"
#include "patchwrt.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The names, bytes and modification times of a folder.
std::map<std::string, std::pair<Bytes, long>> Picture(const std::filesystem::path& folder)
{
    std::map<std::string, std::pair<Bytes, long>> picture;
    for (const std::string& name : FolderNames(folder)) {
        const std::string path = (folder / name).string();
        struct stat info {};
        stat(path.c_str(), &info);
        picture[name] = {ReadBytes(path), static_cast<long>(info.st_mtime)};
    }
    return picture;
}

TEST(ApplyLimit, AFileThatOutgrowsTheLimitChangesNothing)
{
    ScratchDir scratch;
    const std::filesystem::path product = scratch.path / "product";
    std::filesystem::create_directories(product);
    WriteBytes((product / "SMALL.TXT").string(), {'o', 'l', 'd'});
    WriteBytes((product / "LARGE.DAT").string(), Bytes(100, 'o'));
    WriteBytes(scratch.File("SMALL.TXT"), {'n', 'e', 'w'});
    WriteBytes(scratch.File("LARGE.DAT"), RandomBytes(300000, 9));
    {
        PatchWriter writer(scratch.File("p.pkg").c_str());
        ASSERT_TRUE(writer.AddFile(scratch.File("SMALL.TXT").c_str()));
        ASSERT_TRUE(writer.AddFile(scratch.File("LARGE.DAT").c_str()));
    }
    const Bytes package = ReadBytes(scratch.File("p.pkg"));
    const auto before = Picture(product);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's writes past the limit fail with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        update.Check();
        const PatchApplyResult result = update.Apply();
        const bool named = result.end == PatchApplyEnd::Failed && result.failure == PatchFailure::File
                           && result.file == "LARGE.DAT" && result.error == 223; // ERROR_FILE_TOO_LARGE
        _exit(named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the update did not fail on LARGE.DAT with the limit's reason";
    EXPECT_EQ(Picture(product), before);
}

} // namespace
