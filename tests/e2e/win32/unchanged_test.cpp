// Wizard runs that leave the product as it was: a file that cannot be
// written stops the whole update (the file's message, naming it and why,
// then the update's),
// and an update applied before says so after the folder step. Neither shows
// Update Complete, and neither writes anything.
#include <filesystem>

#include "scenario.h"

namespace {

struct Unchanged {
    const char* name;
    void (*prepare)(const std::string& product);
    bool progress; // the Progress dialog is up when the first box shows
    std::vector<std::pair<std::string, std::string>> boxes;
    DWORD exitCode; // silent mode's for the same end
};

class UnchangedProduct : public Scenario, public testing::WithParamInterface<Unchanged> {};

TEST_P(UnchangedProduct, ToldWhyAndNothingIsWritten)
{
    const Unchanged& c = GetParam();
    c.prepare(product);
    installed = ReadFolder(product);
    const ULONGLONG folderWritten = FolderWriteTime(product);

    Start();
    PassToCheck();
    ASSERT_TRUE(run->WaitMessageBox(WAIT_MS)) << "no message";
    EXPECT_EQ(run->CountDialogs(CAPTION_PROGRESS), c.progress ? 1u : 0u);
    AnswerBoxesThenEnd(c.boxes, c.exitCode);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_EQ(FolderWriteTime(product), folderWritten) << "a file was made or removed in the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnchangedProduct,
    testing::Values(
        // A folder where a product file should be: no file can replace it.
        Unchanged{"FileThatCannotBeWritten",
                  [](const std::string& product) {
                      const std::string blocked = product + "\\README.TXT";
                      ASSERT_TRUE(std::filesystem::remove(blocked));
                      ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
                  },
                  true,
                  {{FileFailedText("README.TXT", ERROR_ACCESS_DENIED), "file-failed"},
                   {TEXT_NOT_APPLIED, "not-applied"}},
                  1603},
        Unchanged{"AlreadyUpdated",
                  [](const std::string& product) {
                      RemoveFolder(product);
                      CopyFolder(SampleFolder("v2"), product);
                  },
                  false,
                  {{TEXT_UP_TO_DATE, "up-to-date"}},
                  0}),
    [](const testing::TestParamInfo<Unchanged>& info) { return std::string(info.param.name); });

} // namespace
