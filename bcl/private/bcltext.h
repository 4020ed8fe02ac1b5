// Texts the library's units make: heap copies of the names objects keep
// (freed with delete[]), and numbers in the reasons its readers give.
#ifndef BCLTEXT_H
#define BCLTEXT_H

#include <cstdint>
#include <string>

#include "bcltypes.h"

// A copy of `text`, or null for null and when it cannot be allocated. With
// `length` given, it receives the copy's length (0 without a copy).
CHAR* BCL_CopyText(const CHAR* text, ULONG* length = nullptr);

// `value` in hexadecimal, lower case, as "0x1f". Made by hand: the printf
// family would add some 25 KB to the updater, which reads executables too.
std::string BCL_HexText(std::uint64_t value);

#endif
