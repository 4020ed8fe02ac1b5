// Another process races the update for its staged files: while the silent
// updater stages and commits the large update, the driver tries again and
// again to put a file of its own in the place of every staged file it can
// see in the update's own folder, and to move and remove them. Each staged
// file is held open without delete sharing from its write until it is moved
// into place through that same handle, so no try reaches one, and the
// product ends exactly new. (Wine keeps no access lists: on Windows the
// folder's own would keep the driver out of it altogether.)
#include "packages.h"
#include "unattended.h"

namespace {

class Race : public SilentScenario {
protected:
    // Every staged or old-copy name of the update's own folder now.
    std::vector<std::string> StagingFiles() const
    {
        std::vector<std::string> files;
        const std::string own = product + "\\QNUPDATE.TMP";
        WIN32_FIND_DATAA bucket;
        HANDLE buckets = FindFirstFileA((own + "\\*").c_str(), &bucket);
        if (buckets == INVALID_HANDLE_VALUE)
            return files;
        do {
            if (!(bucket.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || bucket.cFileName[0] == '.')
                continue;
            const std::string folder = own + "\\" + bucket.cFileName;
            WIN32_FIND_DATAA file;
            HANDLE found = FindFirstFileA((folder + "\\USE*").c_str(), &file);
            if (found == INVALID_HANDLE_VALUE)
                continue;
            do
                files.push_back(folder + "\\" + file.cFileName);
            while (FindNextFileA(found, &file));
            FindClose(found);
        } while (FindNextFileA(buckets, &bucket));
        FindClose(buckets);
        return files;
    }
};

TEST_F(Race, StagedFilesCannotBeSwappedWhileTheUpdateRuns)
{
    const StampedUpdate& update = LargeUpdate();
    ASSERT_FALSE(update.exe.empty());
    const FolderState done = UpdatedState(installed, update);
    const std::string theirs = product + "\\..\\theirs.bin";
    SYSTEMTIME written{};
    GetLocalTime(&written);
    MakeFile(theirs, std::vector<std::uint8_t>(64, 'x'), written);

    UpdaterOptions options;
    options.exe = update.exe;
    options.arguments = "/S /D=" + product;
    UpdaterRun run(options);
    ASSERT_TRUE(run.Started());
    int seen = 0, tries = 0, taken = 0;
    while (run.Running()) {
        for (const std::string& file : StagingFiles()) {
            ++seen;
            tries += 3;
            // A name the update has just let go of (its file moved into
            // place) may be taken: that is no swap. A file the update still
            // holds taken this way would be installed, and show below.
            if (MoveFileExA(theirs.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
                ++taken;
                MakeFile(theirs, std::vector<std::uint8_t>(64, 'x'), written);
            }
            const std::string aside = file + ".away";
            if (MoveFileA(file.c_str(), aside.c_str())) {
                ++taken;
                MoveFileA(aside.c_str(), file.c_str());
            }
            if (DeleteFileA(file.c_str()))
                ++taken;
        }
    }
    EXPECT_EQ(run.WaitExit(0), DWORD{0});
    std::printf("%d staged names seen, %d tries to replace, move or remove them, %d on a name already let go of\n",
                seen, tries, taken);
    EXPECT_GT(seen, 0) << "the race never saw a staged file";
    // Every file new. The driver's own files, put under names the update
    // had let go of, may keep the update's folder until the next run.
    FolderState now = ReadFolder(product);
    now.erase("QNUPDATE.TMP");
    EXPECT_EQ(now, done) << "a staged file was swapped";
    ASSERT_EQ(RunSilent("/S /D=" + product, update.exe), std::optional<DWORD>(0));
    EXPECT_EQ(ReadFolder(product), done);
}

} // namespace
