/*
 * Copies a C string into a new[] buffer that the caller must release with delete[], and writes a
 * number as lower-case hexadecimal.
 */
#include "bcltext.h"

#include <cstring>
#include <new>

CHAR* BCL_CopyText(const CHAR* text, ULONG* length)
{
    if (length)
        *length = 0;
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    CHAR* copy = new (std::nothrow) CHAR[n + 1];
    if (copy) {
        std::memcpy(copy, text, n + 1);
        if (length)
            *length = static_cast<ULONG>(n);
    }
    return copy;
}

std::string BCL_HexText(std::uint64_t value)
{
    char digits[16];
    int count = 0;
    // Runs at least once, so that 0 gives "0x0" rather than a bare prefix.
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value);
    std::string text = "0x";
    while (count)
        text += digits[--count];
    return text;
}
