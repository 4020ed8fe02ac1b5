// PatchWriter's LZR packing: a file read in batches of runs (up to 8
// chunks, one LZR segment's window), each batch encoded on the writer's
// threads; each run stored as LZR or, for Smallest, as LZW chunks where
// those take fewer bytes. Also the packed size of a whole file by the
// writer's method, which AddFileAgainst compares its delta with. The LZR
// encoder (codec_lzr_encoder) is linked only by programs that call this.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "crc32.h"
#include "lzrenc.h"
#include "patchwrt.h"

namespace {

// One chunk as it will be written.
struct Packed {
    std::uint8_t method = METHOD_STORED;
    std::uint32_t plainLength = 0;
    const unsigned char* data = nullptr; // its stored bytes
    std::uint32_t storedLength = 0;
};

// The chunks of one run (`size` bytes at `plain`) from its LZR pieces, or,
// with `smallest`, as LZW/stored chunks when those total fewer bytes.
// `lzw` takes the LZW streams (CHUNK_SIZE bytes for each chunk of the run).
void ChooseRun(const unsigned char* plain, std::size_t size, const LzrPiece* pieces, bool smallest,
               LzwWorkArea& area, unsigned char* lzw, std::vector<Packed>& out)
{
    std::vector<Packed> viaLzr, viaLzw;
    std::uint64_t lzrBytes = 0, lzwBytes = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; at < size; ++i) {
        const LzrPiece& piece = pieces[i];
        Packed p;
        p.plainLength = piece.plainLength;
        if (piece.raw) {
            p.data = plain + at;
            p.storedLength = piece.plainLength;
        } else {
            p.method = METHOD_LZR;
            p.data = piece.stored.data();
            p.storedLength = std::uint32_t(piece.stored.size());
        }
        lzrBytes += p.storedLength;
        viaLzr.push_back(p);
        at += piece.plainLength;
    }
    if (smallest) {
        at = 0;
        for (std::size_t i = 0; i < viaLzr.size(); ++i) {
            Packed p;
            p.plainLength = viaLzr[i].plainLength;
            p.data = plain + at;
            p.storedLength = p.plainLength;
            unsigned char* packed = lzw + i * CHUNK_SIZE;
            const ULONG c = LzwCompress(plain + at, p.plainLength, packed, CHUNK_SIZE, area);
            if (c < p.plainLength) {
                p.method = METHOD_LZW;
                p.data = packed;
                p.storedLength = c;
            }
            lzwBytes += p.storedLength;
            viaLzw.push_back(p);
            at += p.plainLength;
        }
    }
    const std::vector<Packed>& chosen = smallest && lzwBytes < lzrBytes ? viaLzw : viaLzr;
    out.insert(out.end(), chosen.begin(), chosen.end());
}

// Reads up to `capacity` bytes, retrying short reads.
std::size_t ReadFull(std::FILE* source, unsigned char* buffer, std::size_t capacity, bool& error)
{
    std::size_t total = 0;
    while (total < capacity) {
        const std::size_t n = std::fread(buffer + total, 1, capacity - total, source);
        if (n == 0) {
            error = std::ferror(source) != 0;
            break;
        }
        total += n;
    }
    return total;
}

// The chunks of `size` bytes (whole runs but for the last) by `method`.
bool PackBatch(const unsigned char* plain, std::size_t size, PatchMethod method, unsigned threads, LzwWorkArea& area,
               std::vector<LzrPiece>& pieces, std::vector<unsigned char>& lzw, std::vector<Packed>& out)
{
    LzrOptions options;
    options.threads = threads;
    pieces.clear();
    if (!LzrEncode(plain, size, options, pieces))
        return false;
    const bool smallest = method == PatchMethod::Smallest;
    if (smallest)
        lzw.resize((size + CHUNK_SIZE - 1) / CHUNK_SIZE * std::size_t(CHUNK_SIZE));
    std::size_t chunk = 0;
    for (std::size_t at = 0; at < size; at += LZR_WINDOW) {
        const std::size_t run = std::min<std::size_t>(LZR_WINDOW, size - at);
        ChooseRun(plain + at, run, pieces.data() + chunk, smallest, area,
                  smallest ? lzw.data() + chunk * CHUNK_SIZE : nullptr, out);
        chunk += (run + CHUNK_SIZE - 1) / CHUNK_SIZE;
    }
    return true;
}

} // namespace

INT PatchWriter::WriteLzrChunks(std::FILE* source, const unsigned char* first, std::size_t n, ULONG& contentCrc)
{
    // A batch: two runs for each thread.
    const std::size_t batch = std::size_t(LZR_WINDOW) * 2 * threads;
    std::vector<unsigned char> plain, lzw;
    std::vector<LzrPiece> pieces;
    std::vector<Packed> packed;
    try {
        plain.resize(batch);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(plain.data(), first, n);
    contentCrc = 0;
    for (bool last = false; !last;) {
        bool readError = false;
        const std::size_t size = n + ReadFull(source, plain.data() + n, batch - n, readError);
        n = 0;
        last = size < batch;
        packed.clear();
        try {
            if (readError || !PackBatch(plain.data(), size, method, threads, *lzwArea, pieces, lzw, packed))
                return 0;
        } catch (const std::bad_alloc&) {
            return 0;
        }
        contentCrc = Crc32Update(plain.data(), static_cast<ULONG>(size), contentCrc);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            ChunkHeader chunk;
            chunk.method = packed[i].method;
            chunk.plainLength = packed[i].plainLength;
            chunk.storedLength = packed[i].storedLength;
            // A short chunk ends the entry; after a file of whole chunks an
            // empty one does (as AddFileAs's LZW chunks).
            if (last && i + 1 == packed.size() && chunk.plainLength < CHUNK_SIZE)
                chunk.flags = CHUNK_LAST;
            unsigned char header[CHUNK_HEADER_SIZE];
            EncodeChunkHeader(chunk, header);
            if (!WriteOut(header, sizeof header) || !WriteOut(packed[i].data, chunk.storedLength))
                return 0;
        }
        if (last && (packed.empty() || packed.back().plainLength == CHUNK_SIZE)) {
            ChunkHeader end;
            end.flags = CHUNK_LAST;
            unsigned char header[CHUNK_HEADER_SIZE];
            EncodeChunkHeader(end, header);
            if (!WriteOut(header, sizeof header))
                return 0;
        }
    }
    return 1;
}

std::uint64_t PatchWriter::PackedSize(const unsigned char* content, std::size_t size)
{
    return method == PatchMethod::Lzw ? LzwPackedSize(content, size) : LzrPackedSize(content, size);
}

std::uint64_t PatchWriter::LzwPackedSize(const unsigned char* content, std::size_t size)
{
    std::uint64_t total = 0;
    std::vector<unsigned char> packed(CHUNK_SIZE);
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min<std::size_t>(CHUNK_SIZE, size - at);
        std::uint64_t stored = n;
        if (n > 0) {
            const ULONG c = LzwCompress(content + at, static_cast<ULONG>(n), packed.data(), CHUNK_SIZE, *lzwArea);
            if (c < n)
                stored = c;
        }
        total += CHUNK_HEADER_SIZE + stored;
        at += n;
        if (n < CHUNK_SIZE)
            return total;
    }
}

std::uint64_t PatchWriter::LzrPackedSize(const unsigned char* content, std::size_t size)
{
    std::uint64_t total = 0;
    std::vector<LzrPiece> pieces;
    std::vector<unsigned char> lzw;
    std::vector<Packed> packed;
    if (!PackBatch(content, size, method, threads, *lzwArea, pieces, lzw, packed))
        return ~std::uint64_t(0);
    for (const Packed& p : packed)
        total += CHUNK_HEADER_SIZE + p.storedLength;
    if (packed.empty() || packed.back().plainLength == CHUNK_SIZE)
        total += CHUNK_HEADER_SIZE;
    return total;
}
