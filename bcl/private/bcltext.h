// Heap copies of texts, as the library's objects keep the names they are
// given (freed with delete[]).
#ifndef BCLTEXT_H
#define BCLTEXT_H

#include "bcltypes.h"

// A copy of `text`, or null for null and when it cannot be allocated. With
// `length` given, it receives the copy's length (0 without a copy).
CHAR* BCL_CopyText(const CHAR* text, ULONG* length = nullptr);

#endif
