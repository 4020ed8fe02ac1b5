// Fuzz target: arbitrary bytes as an executable. Its headers and resources
// are read, and whenever the stamp takes it, the copy carrying a small
// package must read back as an executable carrying exactly that package.
// Must never crash nor read outside the input (ASan watches every read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bclpestamp.h"

namespace {

const unsigned char kPayload[] = "a package of a few bytes";

// One file for every copy, emptied before each: the stamp seeks back in it
// to set the checksum.
std::FILE* CopyFile()
{
    static std::FILE* file = std::tmpfile();
    if (!file || ftruncate(fileno(file), 0) != 0)
        std::abort();
    std::rewind(file);
    return file;
}

std::vector<unsigned char> ReadBack(std::FILE* file)
{
    struct stat info;
    if (std::fflush(file) != 0 || fstat(fileno(file), &info) != 0)
        std::abort();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    if (pread(fileno(file), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return bytes;
}

void CheckCopy(const unsigned char* data, std::size_t size)
{
    BCL_MemoryBytes copy(data, size);
    BCL_PeImage image;
    BCL_PeResources resources;
    std::string fault;
    if (!image.Read(copy, fault) || !resources.Read(copy, image, fault)) {
        std::fprintf(stderr, "the stamped copy does not read: %s\n", fault.c_str());
        std::abort();
    }
    const BCL_ResourceData* package = resources.Find(100, 100);
    if (!package || package->size != sizeof kPayload
        || std::memcmp(data + package->fileOffset, kPayload, sizeof kPayload) != 0) {
        std::fprintf(stderr, "the stamped copy does not carry the package\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BCL_MemoryBytes exe(data, size);
    BCL_PeImage image;
    BCL_PeResources resources;
    std::string fault;
    if (image.Read(exe, fault) && resources.Read(exe, image, fault))
        resources.Find(100, 100);

    BCL_PeStamp stamp;
    if (!stamp.Plan(exe, 100, 100, sizeof kPayload, fault))
        return 0;
    std::FILE* out = CopyFile();
    if (!stamp.Write(exe, out, [](BCL_ImageWriter& w) { return w.Write(kPayload, sizeof kPayload) != 0; }, fault)) {
        std::fprintf(stderr, "a planned stamp failed: %s\n", fault.c_str());
        std::abort();
    }
    const std::vector<unsigned char> copy = ReadBack(out);
    CheckCopy(copy.data(), copy.size());
    return 0;
}
