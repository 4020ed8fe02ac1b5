// Code page 1252 and UTF-8, and the system's narrow text.
//
// A package's texts (its entries' names, description, second name and
// target) are code page 1252. Every byte of it stands for one character:
// the 123 it defines, and the five bytes it leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) for the C1 controls of their own values (U+0081, ...),
// as the conversions of Windows map them. So every 1252 text has a UTF-8
// form, and that form converts back to the same bytes.
//
// The system's narrow text is what its file names, command line and
// terminal use: UTF-8 on POSIX, the ANSI code page on Windows, whose narrow
// calls take a package's bytes as they are (right where that code page is
// 1252). The conversions between it and a package's texts are defined by
// the system's unit (W32TEXT, PXTEXT); the rest here is the same everywhere.
#ifndef BCLCP1252_H
#define BCLCP1252_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bcltypes.h"

// The Unicode character a byte of code page 1252 stands for.
std::uint32_t BCL_CodePointOf1252(unsigned char byte);

// The byte of code page 1252 for a Unicode character; false when it has none.
bool BCL_1252Of(std::uint32_t codePoint, unsigned char& byte);

// The length of the UTF-8 sequence at `at` and the character it stands
// for; 0 where none begins (malformed, cut short, or `at` at the end).
std::size_t BCL_NextUtf8(const std::string& text, std::size_t at, std::uint32_t& codePoint);

// The UTF-8 form of a 1252 text (always one).
std::string BCL_Utf8From1252(const std::string& text);

// Why a text could not be converted to code page 1252.
struct BCL_TextFault {
    std::size_t offset = 0;      // of the first byte that could not be taken
    bool malformed = false;      // not UTF-8 there (else a character 1252 lacks)
    std::uint32_t codePoint = 0; // the character 1252 lacks
};

// A UTF-8 text in code page 1252. False, with `fault` (when given) telling
// where and why, for malformed UTF-8 (a cut or overlong sequence, a stray
// continuation byte, a surrogate, beyond U+10FFFF) and for a character
// that 1252 has no byte for; `text` is then left as it was.
bool BCL_1252FromUtf8(const std::string& utf8, std::string& text, BCL_TextFault* fault = nullptr);

// The fault in words: "U+6587 has no form in code page 1252" or "not UTF-8
// at byte 3".
std::string BCL_TextFaultText(const BCL_TextFault& fault);

// Texts as a terminal may show them, with every control character (those
// of ASCII, DEL and the C1 range) as \xHH, byte by byte, so that a text
// cannot send a terminal its escape sequences. In a 1252 text the C1
// controls are the five undefined bytes (0x80-0x9F are characters there);
// in UTF-8 they are U+0080-U+009F, and a byte of no character is escaped
// too.
std::string BCL_Shown1252(const std::string& text);
std::string BCL_ShownUtf8(const std::string& text);

// --- The system's narrow text (defined by W32TEXT or PXTEXT) ---

// A package's text in the system's narrow form.
std::string BCL_SystemTextOf(const std::string& packageText);

// The system's narrow text as a package's text; false, with `fault` as
// BCL_1252FromUtf8 gives it, when it has no form in code page 1252.
bool BCL_PackageTextOf(const std::string& systemText, std::string& packageText, BCL_TextFault* fault = nullptr);

// The system's narrow text in UTF-8 (a byte of no character on POSIX stays
// as it is).
std::string BCL_Utf8OfSystemText(const std::string& systemText);

// The system's narrow text as a terminal may show it (BCL_Shown1252 or
// BCL_ShownUtf8, whichever is the system's form).
std::string BCL_ShownSystemText(const std::string& systemText);

#endif
