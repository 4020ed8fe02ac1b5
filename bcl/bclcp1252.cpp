#include "bclcp1252.h"


namespace {

// Code page 1252 from 0x80 to 0x9F, by byte; the rest of the code page is
// Latin-1 (each byte its own code point). The five undefined bytes stand
// for the C1 controls of their own values.
constexpr std::uint16_t HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const char DIGITS[] = "0123456789abcdef";

// Hex by hand: the updater links this unit, and has no printf engine.
void AppendEscaped(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
}

bool IsControl(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::uint32_t BCL_CodePointOf1252(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? HIGH[byte - 0x80] : byte;
}

bool BCL_1252Of(std::uint32_t codePoint, unsigned char& byte)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    for (unsigned at = 0; at < 32; ++at)
        if (HIGH[at] == codePoint) {
            byte = static_cast<unsigned char>(0x80 + at);
            return true;
        }
    return false;
}

std::size_t BCL_NextUtf8(const std::string& text, std::size_t at, std::uint32_t& codePoint)
{
    if (at >= text.size())
        return 0;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    std::uint32_t c, least;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0; // a continuation byte, or a lead byte no character has
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0; // overlong, beyond Unicode, or a surrogate
    codePoint = c;
    return length;
}

std::string BCL_Utf8From1252(const std::string& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char byte : text)
        AppendUtf8(utf8, BCL_CodePointOf1252(byte));
    return utf8;
}

bool BCL_1252FromUtf8(const std::string& utf8, std::string& text, BCL_TextFault* fault)
{
    std::string converted;
    converted.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t c = 0;
        const std::size_t length = BCL_NextUtf8(utf8, at, c);
        unsigned char byte = 0;
        if (length == 0 || !BCL_1252Of(c, byte)) {
            if (fault) {
                fault->offset = at;
                fault->malformed = length == 0;
                fault->codePoint = length ? c : 0;
            }
            return false;
        }
        converted += static_cast<char>(byte);
        at += length;
    }
    text = std::move(converted);
    return true;
}

std::string BCL_TextFaultText(const BCL_TextFault& fault)
{
    if (fault.malformed)
        return "not UTF-8 at byte " + std::to_string(fault.offset);
    std::string name = "U+";
    int digits = 4;
    while (digits < 6 && fault.codePoint >> (4 * digits))
        ++digits;
    while (digits--)
        name += "0123456789ABCDEF"[(fault.codePoint >> (4 * digits)) & 0xF];
    return name + " has no form in code page 1252";
}

std::string BCL_Shown1252(const std::string& text)
{
    std::string shown;
    for (unsigned char byte : text) {
        if (IsControl(BCL_CodePointOf1252(byte)))
            AppendEscaped(shown, byte);
        else
            shown += static_cast<char>(byte);
    }
    return shown;
}

std::string BCL_ShownUtf8(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0;
        std::size_t length = BCL_NextUtf8(text, at, c);
        if (length && !IsControl(c)) {
            shown.append(text, at, length);
        } else {
            length = length ? length : 1;
            for (std::size_t i = 0; i < length; ++i)
                AppendEscaped(shown, static_cast<unsigned char>(text[at + i]));
        }
        at += length;
    }
    return shown;
}
