/*
 * Copies a rectangle of the screen through a GDI bitmap into a plain pixel array, answers
 * questions about it and encodes it as a PNG without an image library. The array is indexed from
 * the captured corner, while callers pass screen coordinates, so lookups go through Contains and
 * At, which subtract that corner. For saving, SavePng filters the rows, DeflateRuns compresses
 * them through BitWriter, and PutChunk frames each part with its length and checksum. A failed
 * capture leaves the object empty, and an empty one is not saved.
 */
#include "capture.h"

#include <algorithm>
#include <cstdio>

#include "crc32.h"

Screenshot Screenshot::TakeScreen()
{
    // These metrics cover the primary monitor only, whose top left corner is (0, 0).
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return Take(screen);
}

Screenshot Screenshot::Take(const RECT& area)
{
    Screenshot shot;
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return shot;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // At 32 bits a pixel the rows need no padding to a 4-byte boundary, so the bitmap can be read
    // below as one run of w * h pixels.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind `bits`, so the pixels must be copied out before
    // DeleteObject.
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY)) {
            // GDI may batch its drawing; the copy has to be finished before the memory is read
            // directly.
            GdiFlush();
            const auto* bgrx = static_cast<const std::uint8_t*>(bits);
            shot.pixels.resize(static_cast<std::size_t>(w) * h);
            for (std::size_t i = 0; i < shot.pixels.size(); ++i)
                shot.pixels[i] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
            // Position and size are set only after a successful copy, so after a failure Contains
            // is false everywhere.
            shot.left = area.left;
            shot.top = area.top;
            shot.width = w;
            shot.height = h;
        }
        // A bitmap cannot be deleted properly while it is selected into a device context, so the
        // old one goes back first.
        SelectObject(memory, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

bool Screenshot::Contains(int x, int y) const
{
    // The right and bottom edges are outside: left 100 and width 50 cover x from 100 to 149.
    return x >= left && y >= top && x < left + width && y < top + height;
}

Pixel Screenshot::At(int x, int y) const
{
    // Outside the capture the answer is black, the same as a real black pixel; callers that care
    // must ask Contains first, as Count does.
    if (!Contains(x, y))
        return {};
    return pixels[static_cast<std::size_t>(y - top) * width + (x - left)];
}

int Screenshot::Count(const RECT& box, Pixel colour) const
{
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (Contains(x, y) && At(x, y) == colour)
                ++n;
    return n;
}

namespace {

void Put32BE(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    // The length counts the data alone, while the checksum covers type and data.
    Put32BE(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32BE(out, Crc32Update(typed.data(), static_cast<ULONG>(typed.size()), 0));
}

// Bits in deflate's order: least significant first.
class BitWriter {
public:
    // Keeps a reference, so the vector must outlive the writer, and bytes may be appended to it
    // directly only after Flush.
    explicit BitWriter(std::vector<std::uint8_t>& out) : out(out) {}
    void Bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    // Unused high bits of the last byte stay 0; with no bits waiting, nothing is added.
    void Flush()
    {
        if (used)
            out.push_back(current);
        current = 0;
        used = 0;
    }

private:
    void Bit(std::uint32_t bit)
    {
        current |= static_cast<std::uint8_t>(bit << used);
        if (++used == 8)
            Flush();
    }
    std::vector<std::uint8_t>& out;
    std::uint8_t current = 0;
    int used = 0;
};

// The fixed Huffman code of a literal/length symbol.
void PutSymbol(BitWriter& bits, unsigned symbol)
{
    // Four ranges with codes of 8, 9, 7 and 8 bits. Symbol 256, the end of the block, becomes
    // seven zero bits, and 285 becomes 0xC5 in 8 bits.
    if (symbol < 144)
        bits.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        bits.Code(symbol - 256, 7);
    else
        bits.Code(0xC0 + symbol - 280, 8);
}

// A copy of the previous byte, `length` (3 to 258) times.
void PutRun(BitWriter& bits, unsigned length)
{
    static const unsigned base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Finds the largest base not above the length; below 3 the search would run off the table.
    // Length 20 gives code 12 with base 19, so symbol 269 and the rest, 1, in 2 extra bits.
    unsigned code = 28;
    while (base[code] > length)
        --code;
    PutSymbol(bits, 257 + code);
    bits.Bits(length - base[code], extra[code]);
    bits.Code(0, 5); // distance 1
}

// A zlib stream: one deflate block with the fixed codes, in which a byte
// repeated is a run of copies at distance 1 (screenshots are mostly runs).
std::vector<std::uint8_t> DeflateRuns(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> out = {0x78, 0x01};
    BitWriter bits(out);
    bits.Bits(1, 1); // last block
    bits.Bits(1, 2); // fixed codes
    for (std::size_t at = 0; at < raw.size();) {
        // The first byte goes out as a literal, since a copy needs a byte before it. For 261 equal
        // bytes this is followed by one run of 258 and two more literals, as a copy is at least 3
        // long.
        PutSymbol(bits, raw[at]);
        std::size_t run = 1;
        while (at + run < raw.size() && raw[at + run] == raw[at])
            ++run;
        std::size_t left = run - 1;
        while (left >= 3) {
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(left, 258));
            PutRun(bits, n);
            left -= n;
        }
        for (; left; --left)
            PutSymbol(bits, raw[at]);
        at += run;
    }
    PutSymbol(bits, 256);
    // The checksum must start on a byte boundary.
    bits.Flush();
    std::uint32_t a = 1, b = 0; // Adler-32
    for (std::uint8_t byte : raw) {
        // Taken over the uncompressed bytes. Reducing at each step keeps both sums below 65521, so
        // each fits its 16-bit half.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32BE(out, (b << 16) | a);
    return out;
}

} // namespace

bool Screenshot::SavePng(const std::string& file) const
{
    if (Empty())
        return false;
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    // Filter "Up": each byte less the one above it, so that equal rows
    // become runs of zeros.
    for (int y = 0; y < height; ++y) {
        // The filter type, stored before each row; it makes a row 1 + 3 * width bytes.
        raw.push_back(2);
        for (int x = 0; x < width; ++x) {
            const Pixel& p = pixels[static_cast<std::size_t>(y) * width + x];
            const Pixel above = y ? pixels[static_cast<std::size_t>(y - 1) * width + x] : Pixel{};
            // Differences wrap modulo 256, which the decoder undoes: 10 below 20 is stored as 246.
            // The first row is taken against zeros.
            raw.insert(raw.end(), {static_cast<std::uint8_t>(p.red - above.red),
                                   static_cast<std::uint8_t>(p.green - above.green),
                                   static_cast<std::uint8_t>(p.blue - above.blue)});
        }
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Put32BE(header, static_cast<std::uint32_t>(width));
    Put32BE(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", DeflateRuns(raw));
    PutChunk(png, "IEND", {});
    // Binary mode, or Windows would turn each 0x0A byte into two.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing writes out what is still buffered and can fail too. It stands first so that the file
    // is closed even after a short write.
    return std::fclose(f) == 0 && written;
}
