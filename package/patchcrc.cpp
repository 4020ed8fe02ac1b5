/*
 * Feeds a package through CRC-32 in pieces of any size, with the running length as the position in
 * the package, so the calls must follow its order without gaps.
 */
#include "patchcrc.h"

#include "crc32.h"
#include "patchfmt.h"

void PackageCrc::Add(const void* data, std::size_t count)
{
    constexpr std::uint64_t WORD_START = HeaderField::PACKAGE_CRC;
    constexpr std::uint64_t WORD_END = WORD_START + 4;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        // The word's bytes, where they fall in this piece, go in as zeros.
        if (length >= WORD_START && length < WORD_END) {
            const unsigned char zero = 0;
            crc = Crc32Update(&zero, 1, crc);
            ++bytes;
            --count;
            ++length;
            continue;
        }
        std::size_t run = count;
        // Stops the run at the word: 10 bytes before it, a piece of 100 gives a run of 10, then
        // four single zeros, then the other 86.
        if (length < WORD_START && WORD_START - length < run)
            run = static_cast<std::size_t>(WORD_START - length);
        // Crc32Update takes 32-bit lengths.
        if (run > 0x40000000u)
            run = 0x40000000u;
        crc = Crc32Update(bytes, static_cast<ULONG>(run), crc);
        bytes += run;
        count -= run;
        length += run;
    }
}
