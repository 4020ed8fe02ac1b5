// The system's narrow text on Windows is the ANSI code page: a package's
// bytes go to the narrow calls as they are. The code page table is checked
// against the system's own conversions of code page 1252.
#include <gtest/gtest.h>

#include <windows.h>

#include "bclcp1252.h"

namespace {

TEST(WindowsSystemText, PassesPackageBytesAsTheyAre)
{
    const std::string bytes = "Lisez-moi \xE9 \x80\x96\x9F\xFF.TXT";
    EXPECT_EQ(BCL_SystemTextOf(bytes), bytes);
    std::string text;
    ASSERT_TRUE(BCL_PackageTextOf(bytes, text));
    EXPECT_EQ(text, bytes);
    EXPECT_EQ(BCL_Utf8OfSystemText("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(BCL_ShownSystemText("\x80\x81"), "\x80\\x81");
}

TEST(WindowsSystemText, TableAgreesWithTheSystemsCodePage1252)
{
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wide = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, 0, &byte, 1, &wide, 1), 1) << b;
        EXPECT_EQ(BCL_CodePointOf1252(static_cast<unsigned char>(b)), static_cast<std::uint32_t>(wide))
            << std::hex << b;
    }
    // Every character of the Basic Multilingual Plane: a byte only where the
    // system writes one without a best fit.
    for (std::uint32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const wchar_t wide = static_cast<wchar_t>(c);
        char byte = 0;
        BOOL defaulted = FALSE;
        const int written = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, nullptr, &defaulted);
        const bool systemHasOne = written == 1 && !defaulted;
        unsigned char ours = 0;
        ASSERT_EQ(BCL_1252Of(c, ours), systemHasOne) << std::hex << c;
        if (systemHasOne) {
            EXPECT_EQ(ours, static_cast<unsigned char>(byte)) << std::hex << c;
        }
    }
}

} // namespace
