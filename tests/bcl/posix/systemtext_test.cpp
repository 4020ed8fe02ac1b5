// The system's narrow text on POSIX is UTF-8: a package's 1252 texts are
// converted both ways, and a name with no 1252 form is refused.
#include <gtest/gtest.h>

#include "bclcp1252.h"

namespace {

TEST(PosixSystemText, IsUtf8)
{
    EXPECT_EQ(BCL_SystemTextOf("Lisez-moi \xE9.TXT"), "Lisez-moi \xC3\xA9.TXT");
    std::string text;
    ASSERT_TRUE(BCL_PackageTextOf("\xE2\x80\x93 \xC5\xB8", text));
    EXPECT_EQ(text, "\x96 \x9F");
    BCL_TextFault fault;
    EXPECT_FALSE(BCL_PackageTextOf("\xE6\x96\x87\xE6\xA1\xA3.txt", text, &fault));
    EXPECT_EQ(fault.codePoint, 0x6587u);
    EXPECT_EQ(BCL_Utf8OfSystemText("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(BCL_ShownSystemText("\xC2\x9B\xC3\xA9"), "\\xc2\\x9b\xC3\xA9");
}

} // namespace
