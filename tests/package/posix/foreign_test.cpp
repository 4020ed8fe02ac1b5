// Another user for real: the update runs as root while a process of user
// nobody, in a product folder it may write, makes what it can to turn the
// update against the machine: a folder in the place of the update's own
// with a forged journal and old copy, links to what it cannot write, a
// staging-named file. None of it is followed or obeyed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "patchapply.h"
#include "patchmem.h"
#include "patchname.h"
#include "pkgimage.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// The same number serves as user id and as group id of nobody.
constexpr uid_t NOBODY = 65534;

std::vector<std::uint8_t> Text(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Runs `act` in a child process as user nobody; true when it succeeded.
bool AsNobody(const std::function<bool()>& act)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once setuid has given up root, the process may no longer change
        // its group.
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(2);
        // _exit skips the exit handlers and destructors that the child inherited from the test
        // process, among them the one that removes the test folder.
        _exit(act() ? 0 : 1);
    }
    int status = 0;
    // A failed fork (-1), a child ended by a signal, one that could not change its user (2) and
    // one whose `act` failed (1) all give false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Write(const fs::path& file, const std::string& text)
{
    // The result tells only that the file exists afterwards, and the error_code keeps exists from
    // throwing in the child.
    std::error_code error;
    WriteBytes(file.string(), Text(text));
    return fs::exists(file, error);
}

TEST(ForeignUser, WhatAnotherUserMakesIsNeitherFollowedNorObeyed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user";
    PackageImage image;
    image.TargetName("QNII.EXE").StoredFile("QNII.EXE", "program 2").StoredFile("bin\\ENGINE.DLL", "engine 2");
    image.Seal();
    const struct {
        const char* what;
        std::function<bool(const fs::path& product, const fs::path& outside)> plant;
        PatchApplyEnd end;
    } cases[] = {
        {"its own folder of the update, with a forged journal and old copy",
         [](const fs::path& product, const fs::path&) {
             const fs::path own = product / UPDATE_FOLDER_NAME;
             // The journal claims an interrupted commit of QNII.EXE and USE0001.OLD offers the
             // bytes to put back. Were it obeyed, the product file would become "the payload"; the
             // checks below expect "program 1".
             const auto journal =
                 EncodeJournal(JournalState::Committing, {{JournalKind::File, "QNII.EXE", 1, true, false}});
             return mkdir(own.c_str(), 0700) == 0 && mkdir((own / "0000").c_str(), 0700) == 0
                    && Write(own / "0000" / "USE0001.OLD", "the payload")
                    && Write(own / JOURNAL_NAME, std::string(journal.begin(), journal.end()));
         },
         PatchApplyEnd::Failed},
        {"a link where a folder of the update stands",
         [](const fs::path& product, const fs::path& outside) {
             // Nobody may remove `bin` because it and the product folder have mode 0777. An update
             // that followed the link would write "engine 2" over the ENGINE.DLL in `outside`,
             // which is why that folder holds a file of the same name.
             return fs::remove_all(product / "bin") > 0 && symlink(outside.c_str(), (product / "bin").c_str()) == 0;
         },
         PatchApplyEnd::Failed},
        {"a link where the update's own folder would be made",
         [](const fs::path& product, const fs::path& outside) {
             return symlink(outside.c_str(), (product / UPDATE_FOLDER_NAME).c_str()) == 0;
         },
         PatchApplyEnd::Failed},
        {"a staging-named file and an older journal",
         [](const fs::path& product, const fs::path&) {
             // These stand in the product folder itself, not in the update's own folder, so the
             // update must succeed and leave USE0001.OLD as it is.
             return Write(product / "USE0001.OLD", "the payload") && Write(product / JOURNAL_NAME, "QNJ2");
         },
         PatchApplyEnd::Applied},
    };
    // Below /tmp: user nobody may not reach the build's own folder (a home
    // of mode 0700, say).
    char base[] = "/tmp/qn-foreign-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    // Cleans up from a destructor because a failing ASSERT returns from the test early.
    struct Removed {
        fs::path path;
        ~Removed() { fs::remove_all(path); }
    } removed{base};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = fs::path(base) / std::to_string(++number);
        const fs::path product = folder / "product";
        const fs::path outside = folder / "root-only";
        fs::create_directories(product / "bin");
        fs::create_directories(outside);
        WriteBytes((product / "QNII.EXE").string(), Text("program 1"));
        WriteBytes((product / "bin" / "ENGINE.DLL").string(), Text("engine 1"));
        WriteBytes((outside / "ENGINE.DLL").string(), Text("root's own"));
        // Modes are set explicitly since those of new folders depend on the umask and mkdtemp
        // makes `base` 0700: nobody must reach `product` and write there, but not enter `outside`.
        ASSERT_EQ(chmod(base, 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(product.c_str(), 0777), 0);
        ASSERT_EQ(chmod((product / "bin").c_str(), 0777), 0);
        ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
        ASSERT_TRUE(AsNobody([&] { return c.plant(product, outside); }));

        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        const PatchRecovery recovery = update.Recover();
        ASSERT_TRUE(update.Check().sound);
        // After a refused recovery Apply is not called, and the default result is what gets
        // compared with the expected end.
        const PatchApplyResult result = recovery.kind == PatchRecoveryKind::Refused ? PatchApplyResult() : update.Apply();
        EXPECT_EQ(result.end, c.end) << result.status.path << ": " << result.status.code;
        EXPECT_EQ(ReadBytes((outside / "ENGINE.DLL").string()), Text("root's own"));
        if (c.end == PatchApplyEnd::Failed) {
            // QNII.EXE is the package's first entry, so its old content also shows that no part of
            // the update was kept.
            EXPECT_EQ(ReadBytes((product / "QNII.EXE").string()), Text("program 1"));
        } else {
            EXPECT_EQ(ReadBytes((product / "QNII.EXE").string()), Text("program 2"));
            EXPECT_EQ(ReadBytes((product / "USE0001.OLD").string()), Text("the payload"));
        }
    }
}

} // namespace
