// The LZW codec of the package chunks: codes 9 to 16 bits wide, packed in
// groups of eight, with a dictionary that grows to 61440 codes and is never
// cleared within a stream. lzw.cpp describes the stream and the method.
//
// Each call works in the tables of the LzwWorkArea it is given, and in
// nothing else that is shared: calls on different areas may run at the
// same time on different threads.
#ifndef LZW_H
#define LZW_H

#include <memory>

#include "bcltypes.h"

// The tables one compression or expansion works in (about a megabyte, on
// the heap). Any number of calls may use one area one after the other;
// calls that run at the same time need an area each. Not copyable.
class LzwWorkArea {
public:
    LzwWorkArea();  // may throw std::bad_alloc
    ~LzwWorkArea();
    LzwWorkArea(const LzwWorkArea&) = delete;
    LzwWorkArea& operator=(const LzwWorkArea&) = delete;

    // For code that does not rely on exceptions: null when memory is short.
    static std::unique_ptr<LzwWorkArea> TryCreate();

    struct Tables;  // lzwtables.h
    Tables& tables() { return *t; }

private:
    explicit LzwWorkArea(Tables* tables) : t(tables) {}

    Tables* t;
};

// Compresses `sourceLength` bytes into `target`. Returns the stream length,
// or `capacity` + 1 when the stream does not fit (also for an empty source,
// which has no stream); a stream that fits leaves at least the width of its
// last group spare after it. Nothing is ever stored at or past
// target + capacity. After an overflow the target holds nothing usable.
ULONG LzwCompress(const void* source, ULONG sourceLength, void* target, ULONG capacity, LzwWorkArea& area);

// Expands one stream into `target`. Returns the number of bytes produced
// (output that ends exactly at `capacity` succeeds), or 0 when the output
// does not fit, in which case the target holds the bytes that fitted, or
// when the stream is damaged: a first code above 255, a code 257 or 258, a
// code beyond the next free code, or a stream that is empty or cut short.
// Nothing is read outside the source or written outside the target; target
// bytes just past the returned count may have been overwritten.
ULONG LzwExpand(const void* source, ULONG sourceLength, void* target, ULONG capacity, LzwWorkArea& area);

#endif
