// Inputs for the delta codec's tests: random bytes, something like machine
// code and its relocated rebuild, x86 code with calls and its rebuild with
// code inserted, a minimal PE file around code, and bases in memory.
#ifndef TEST_DELTAFIXTURE_H
#define TEST_DELTAFIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "delta.h"

namespace deltafixture {

using Bytes = std::vector<unsigned char>;

inline Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Something like machine code: short runs of opcode bytes, each followed by
// a 32-bit address into the program.
inline Bytes CodeLike(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes code(n);
    for (std::size_t at = 0; at + 8 <= n;) {
        const std::size_t ops = 1 + random() % 4;
        for (std::size_t i = 0; i < ops; ++i)
            code[at++] = static_cast<unsigned char>(0x80 + random() % 16);
        Put32(code, at, 0x401000u + random() % std::uint32_t(n));
        at += 4;
    }
    return code;
}

// The same program rebuilt with `inserted` bytes of new code near its start:
// what follows moves, and every address past the insertion moves with it.
inline Bytes Relocated(const Bytes& code, std::size_t inserted, std::uint32_t seed)
{
    Bytes moved(code);
    const std::size_t insertAt = code.size() / 8;
    for (std::size_t at = 0; at + 8 <= moved.size(); ++at) {
        if (moved[at] >= 0x80 && moved[at] < 0x90 && (moved[at + 1] < 0x80 || moved[at + 1] >= 0x90)) {
            std::uint32_t address = 0;
            for (int i = 0; i < 4; ++i)
                address |= std::uint32_t(moved[at + 1 + i]) << (8 * i);
            if (address - 0x401000u >= insertAt)
                Put32(moved, at + 1, address + std::uint32_t(inserted));
            at += 4;
        }
    }
    const Bytes extra = CodeLike(inserted, seed);
    moved.insert(moved.begin() + std::ptrdiff_t(insertAt), extra.begin(), extra.end());
    return moved;
}

class MemoryBase : public DeltaBase {
public:
    explicit MemoryBase(const Bytes& bytes) : bytes(bytes) {}
    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;  // the decoder asked for bytes it checked lie in the base
        std::memcpy(into, bytes.data() + offset, length);
        return true;
    }

private:
    const Bytes& bytes;
};

class FailingBase : public DeltaBase {
public:
    bool Read(std::uint64_t, void*, std::uint32_t) override { return false; }
};

// x86 code that calls its functions: runs of filler instructions, each
// function's start marked, and `E8 rel32` calls to random functions.
struct Calls {
    Bytes code;
    std::vector<std::uint32_t> starts;  // where each call lies (its E8)
};

inline std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(bytes[at + i]) << (8 * i);
    return v;
}

inline Calls CallsLike(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Calls c;
    c.code.assign(n, 0x90);
    for (std::size_t at = 0; at + 16 <= n;) {
        const std::size_t filler = 2 + random() % 10;
        for (std::size_t i = 0; i < filler; ++i)
            c.code[at + i] = static_cast<unsigned char>(0x40 + random() % 8);
        at += filler;
        const std::uint32_t to = std::uint32_t(random() % (n / 16)) * 16;
        c.code[at] = 0xE8;
        Put32(c.code, at + 1, to - std::uint32_t(at + 5));
        c.starts.push_back(std::uint32_t(at));
        at += 5;
    }
    return c;
}

// The same code rebuilt with `inserted` bytes of new code at `at` (on an
// instruction boundary): what follows moves, and every call's displacement
// is set so that it still reaches the function it reached.
inline Bytes CallsMoved(const Calls& c, std::size_t at, std::size_t inserted, std::uint32_t seed)
{
    auto moved = [&](std::uint32_t p) { return p >= at ? p + std::uint32_t(inserted) : p; };
    Bytes out(c.code);
    for (std::uint32_t call : c.starts) {
        const std::uint32_t to = call + 5 + Get32(c.code, call + 1);
        Put32(out, call + 1, moved(to) - (moved(call) + 5));
    }
    const Bytes block = RandomBytes(inserted, seed);
    out.insert(out.begin() + std::ptrdiff_t(at), block.begin(), block.end());
    return out;
}

// A minimal PE file (PE32, or PE32+ for x64) whose one section is `code`.
inline Bytes PeOf(const Bytes& code, bool x64)
{
    const std::uint32_t optionalSize = x64 ? 240 : 224, headers = 0x200;
    const std::uint32_t stored = std::uint32_t((code.size() + 0x1FF) & ~std::size_t(0x1FF));
    Bytes file(headers + stored, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    auto put16 = [&](std::size_t at, unsigned v) {
        file[at] = static_cast<unsigned char>(v);
        file[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    put16(0x44, x64 ? 0x8664 : 0x14C);
    put16(0x46, 1);
    put16(0x54, optionalSize);
    put16(0x56, 0x0102);
    const std::size_t opt = 0x58;
    put16(opt, x64 ? 0x20B : 0x10B);
    Put32(file, opt + 32, 0x1000);  // section alignment
    Put32(file, opt + 36, 0x200);   // file alignment
    Put32(file, opt + 56, 0x1000 + ((stored + 0xFFF) & ~0xFFFu));
    Put32(file, opt + 60, headers);
    Put32(file, opt + optionalSize - 16 * 8 - 4, 16);
    const std::size_t section = opt + optionalSize;
    std::memcpy(&file[section], ".text", 5);
    Put32(file, section + 8, std::uint32_t(code.size()));
    Put32(file, section + 12, 0x1000);
    Put32(file, section + 16, stored);
    Put32(file, section + 20, headers);
    Put32(file, section + 36, 0x60000020);
    std::memcpy(&file[headers], code.data(), code.size());
    return file;
}

// A file of the tests' data folder, whole; empty when it cannot be read.
inline Bytes DataFile(const char* name)
{
    Bytes bytes;
    const std::string path = std::string(QN_TEST_DATA) + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char block[4096];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace deltafixture

#endif
