// Code page 1252 and UTF-8: the characters of 0x80-0xFF both ways, what
// has no 1252 form or is no UTF-8, and texts shown to a terminal.
#include <gtest/gtest.h>

#include <string>

#include "bclcp1252.h"

namespace {

// Bytes of code page 1252 and their UTF-8, as the code page's chart gives
// them: every letter, sign and punctuation mark 0x80-0x9F holds, the five
// bytes it leaves undefined (as the C1 controls of their values), and the
// Latin-1 half at its edges.
const struct {
    unsigned char byte;
    const char* utf8;
} kCharacters[] = {
    {0x80, "\xE2\x82\xAC"}, // euro sign
    {0x81, "\xC2\x81"},     // undefined
    {0x82, "\xE2\x80\x9A"}, // single low-9 quotation mark
    {0x83, "\xC6\x92"},     // f with hook
    {0x84, "\xE2\x80\x9E"}, // double low-9 quotation mark
    {0x85, "\xE2\x80\xA6"}, // ellipsis
    {0x86, "\xE2\x80\xA0"}, // dagger
    {0x87, "\xE2\x80\xA1"}, // double dagger
    {0x88, "\xCB\x86"},     // modifier circumflex
    {0x89, "\xE2\x80\xB0"}, // per mille
    {0x8A, "\xC5\xA0"},     // S caron
    {0x8B, "\xE2\x80\xB9"}, // single left angle quotation mark
    {0x8C, "\xC5\x92"},     // OE
    {0x8D, "\xC2\x8D"},     // undefined
    {0x8E, "\xC5\xBD"},     // Z caron
    {0x8F, "\xC2\x8F"},     // undefined
    {0x90, "\xC2\x90"},     // undefined
    {0x91, "\xE2\x80\x98"}, // left single quotation mark
    {0x92, "\xE2\x80\x99"}, // right single quotation mark
    {0x93, "\xE2\x80\x9C"}, // left double quotation mark
    {0x94, "\xE2\x80\x9D"}, // right double quotation mark
    {0x95, "\xE2\x80\xA2"}, // bullet
    {0x96, "\xE2\x80\x93"}, // en dash
    {0x97, "\xE2\x80\x94"}, // em dash
    {0x98, "\xCB\x9C"},     // small tilde
    {0x99, "\xE2\x84\xA2"}, // trade mark
    {0x9A, "\xC5\xA1"},     // s caron
    {0x9B, "\xE2\x80\xBA"}, // single right angle quotation mark
    {0x9C, "\xC5\x93"},     // oe
    {0x9D, "\xC2\x9D"},     // undefined
    {0x9E, "\xC5\xBE"},     // z caron
    {0x9F, "\xC5\xB8"},     // Y diaeresis
    {0xA0, "\xC2\xA0"},     // no-break space
    {0xC0, "\xC3\x80"},     // A grave
    {0xE9, "\xC3\xA9"},     // e acute
    {0xFF, "\xC3\xBF"},     // y diaeresis
    {0x7F, "\x7F"},
    {0x41, "A"},
};

TEST(CodePage1252, EachCharacterHasItsUtf8FormAndBack)
{
    for (const auto& c : kCharacters) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(BCL_Utf8From1252(byte), c.utf8) << std::hex << int(c.byte);
        std::string back;
        EXPECT_TRUE(BCL_1252FromUtf8(c.utf8, back)) << std::hex << int(c.byte);
        EXPECT_EQ(back, byte) << std::hex << int(c.byte);
    }
    // A whole text, and every byte there is: each comes back as it was.
    EXPECT_EQ(BCL_Utf8From1252("Quillon II 1.1 \x96 mise \xE0 jour \x80"),
              "Quillon II 1.1 \xE2\x80\x93 mise \xC3\xA0 jour \xE2\x82\xAC");
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(BCL_1252FromUtf8(BCL_Utf8From1252(every), back));
    EXPECT_EQ(back, every);
}

TEST(CodePage1252, UnicodeWithoutA1252FormOrNotUtf8IsRefusedWithWhere)
{
    const struct {
        const char* what;
        std::string utf8;
        std::size_t offset;
        bool malformed;
        std::uint32_t codePoint;
    } cases[] = {
        {"a CJK letter", "ab\xE6\x96\x87", 2, false, 0x6587},
        {"U+0080, whose byte holds the euro sign", "\xC2\x80", 0, false, 0x80},
        {"U+0100, A macron", "x\xC4\x80", 1, false, 0x100},
        {"a character beyond U+FFFF", "\xF0\x9F\x98\x80", 0, false, 0x1F600},
        {"a raw 1252 byte", "r\xE9sum\xE9", 1, true, 0},
        {"a stray continuation byte", "\x80", 0, true, 0},
        {"a sequence cut short", "ab\xE2\x82", 2, true, 0},
        {"a sequence cut by ASCII", "\xE2\x82x", 0, true, 0},
        {"an overlong slash", "\xC0\xAF", 0, true, 0},
        {"an overlong three-byte NUL", "\xE0\x80\x80", 0, true, 0},
        {"a surrogate", "\xED\xA0\x80", 0, true, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, true, 0},
        {"a lead byte no character has", "\xF8\x88\x80\x80\x80", 0, true, 0},
    };
    for (const auto& c : cases) {
        std::string text = "kept";
        BCL_TextFault fault;
        EXPECT_FALSE(BCL_1252FromUtf8(c.utf8, text, &fault)) << c.what;
        EXPECT_EQ(text, "kept") << c.what;
        EXPECT_EQ(fault.offset, c.offset) << c.what;
        EXPECT_EQ(fault.malformed, c.malformed) << c.what;
        EXPECT_EQ(fault.codePoint, c.codePoint) << c.what;
    }
}

TEST(CodePage1252, FaultsInWords)
{
    BCL_TextFault fault;
    fault.codePoint = 0x6587;
    EXPECT_EQ(BCL_TextFaultText(fault), "U+6587 has no form in code page 1252");
    fault.codePoint = 0x1F600;
    EXPECT_EQ(BCL_TextFaultText(fault), "U+1F600 has no form in code page 1252");
    fault.codePoint = 0x80;
    EXPECT_EQ(BCL_TextFaultText(fault), "U+0080 has no form in code page 1252");
    fault.malformed = true;
    fault.offset = 3;
    EXPECT_EQ(BCL_TextFaultText(fault), "not UTF-8 at byte 3");
}

TEST(CodePage1252, ShownTextsEscapeControlsOnly)
{
    const struct {
        const char* what;
        std::string (*shown)(const std::string&);
        std::string text, expected;
    } cases[] = {
        {"1252: ESC, BEL, DEL", BCL_Shown1252, "a\x1b[31mb\x07\x7f", "a\\x1b[31mb\\x07\\x7f"},
        {"1252: its characters of 0x80-0x9F stay", BCL_Shown1252, "\x80\x96\x97\x9f\xff", "\x80\x96\x97\x9f\xff"},
        {"1252: its undefined bytes are C1 controls", BCL_Shown1252, "\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d"},
        {"UTF-8: ESC", BCL_ShownUtf8, "a\x1b[31m", "a\\x1b[31m"},
        {"UTF-8: characters stay", BCL_ShownUtf8, "\xE2\x82\xAC \xC3\xA9 \xE6\x96\x87", "\xE2\x82\xAC \xC3\xA9 \xE6\x96\x87"},
        {"UTF-8: a C1 control (CSI)", BCL_ShownUtf8, "x\xC2\x9B" "2J", "x\\xc2\\x9b2J"},
        {"UTF-8: bytes of no character", BCL_ShownUtf8, "r\xE9s\x9B", "r\\xe9s\\x9b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown(c.text), c.expected) << c.what;
}

// Whatever form the system's narrow text has, a package's text goes there
// and comes back as it was, and its UTF-8 is the package text's.
TEST(SystemText, EveryPackageTextComesBackAsItWas)
{
    std::string every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    const std::string system = BCL_SystemTextOf(every);
    std::string back;
    ASSERT_TRUE(BCL_PackageTextOf(system, back));
    EXPECT_EQ(back, every);
    EXPECT_EQ(BCL_Utf8OfSystemText(system), BCL_Utf8From1252(every));
}

} // namespace
