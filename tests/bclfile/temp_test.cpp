// Temporary files beside their target: new files under fresh random names,
// never a file that was there before.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "bclout.h"
#include "bcltemp.h"
#include "scratch.h"

namespace {

TEST(TempBeside, EachIsANewFileUnderAFreshRandomName)
{
    ScratchDir scratch;
    const std::string target = scratch.File("out.exe");
    // The inner replace puts a backslash before each character special to a regex, so the path
    // matches literally. A name that fits is the target followed by .0123456789abcdef.tmp.
    const std::regex pattern(std::regex_replace(target, std::regex(R"([.\\\[\]()^$|*+?{}])"), R"(\$&)")
                             + R"(\.[0-9a-f]{16}\.tmp)");
    std::set<std::string> names;
    for (int i = 0; i < 8; ++i) {
        std::string name;
        std::FILE* stream = BCL_CreateTempBeside(target, name);
        ASSERT_NE(stream, nullptr);
        // The stream is the caller's to close, and closing it brings the buffered text to the file
        // before it is read back.
        EXPECT_TRUE(std::fputs("written", stream) >= 0 && std::fclose(stream) == 0);
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        EXPECT_EQ(ReadBytes(name), (std::vector<std::uint8_t>{'w', 'r', 'i', 't', 't', 'e', 'n'}));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 8u) << "no name twice";
    EXPECT_FALSE(std::filesystem::exists(target)) << "the target is not touched";
}

TEST(TempBeside, NoneInAFolderThatIsNotThere)
{
    ScratchDir scratch;
    std::string name = "unchanged";
    // The folder of the target is missing, so no name beside it can be created; the caller's
    // string must then keep its old value.
    EXPECT_EQ(BCL_CreateTempBeside(scratch.File("missing/out.exe"), name), nullptr);
    EXPECT_EQ(name, "unchanged");
}

// What makes it exclusive: a name taken already is never opened.
TEST(TempBeside, TheCreationUnderneathRefusesAnExistingFile)
{
    ScratchDir scratch;
    const std::string name = scratch.File("taken.tmp");
    WriteBytes(name, {'o', 'l', 'd'});
    // Starts at 0, so the 1 below can only come from the call, which reports a taken name apart
    // from the null stream.
    INT exists = 0;
    EXPECT_EQ(BCL_CreateNewFile(name.c_str(), &exists), nullptr);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(ReadBytes(name), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

} // namespace
