#include "shortpath.h"

#include <gtest/gtest.h>

namespace {

// A proportional font in miniature: W and M three units wide, every other
// byte one, so that a count of characters would give other answers.
int UnitWidth(const char* text, std::size_t length, void* calls)
{
    ++*static_cast<int*>(calls);
    int width = 0;
    for (std::size_t i = 0; i < length; ++i)
        width += text[i] == 'W' || text[i] == 'M' ? 3 : 1;
    return width;
}

struct ShortenCase {
    const char* path;
    int width;
    const char* shown;
};

const ShortenCase CASES[] = {
    // Fits as is.
    {"bin\\ENGINE.DLL", 14, "bin\\ENGINE.DLL"},
    {"README.TXT", 40, "README.TXT"},
    // The first folder, then the last parts that fit.
    {"bin\\tools\\sub\\deep\\ENGINE.DLL", 24, "bin\\...\\deep\\ENGINE.DLL"},
    {"bin\\tools\\sub\\deep\\ENGINE.DLL", 28, "bin\\...\\sub\\deep\\ENGINE.DLL"},
    // 15 characters in 16 units, but W is wide.
    {"bin\\WWW\\a\\B.DLL", 16, "bin\\...\\a\\B.DLL"},
    // The file name whole rather than a long first folder.
    {"verylongfolder\\a\\ENGINE.DLL", 16, "...\\ENGINE.DLL"},
    {"bin\\ENGINE.DLL", 13, "...ENGINE.DLL"},
    // A name longer than the width alone: as much of its end as fits.
    {"bin\\AVERYLONGFILE.DLL", 10, "...ILE.DLL"},
    {"bin\\AVERYLONGFILE.DLL", 11, "...FILE.DLL"},
    // One part.
    {"WWW.DLL", 12, "...W.DLL"},
    {"WWW.DLL", 13, "WWW.DLL"},
    // Empty.
    {"", 0, ""},
    {"", 10, ""},
    // Not even "..." fits: it is all there is to show.
    {"bin\\ENGINE.DLL", 2, "..."},
};

TEST(ShortenedPath, FitsTheFieldWithTheEndKept)
{
    for (const ShortenCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.path << " in " << c.width);
        int calls = 0;
        const std::string shown = ShortenedPath(c.path, c.width, UnitWidth, &calls);
        EXPECT_EQ(shown, c.shown);
        // A long name is measured a few dozen times, not once per byte.
        EXPECT_LE(calls, 12);
    }
}

} // namespace
