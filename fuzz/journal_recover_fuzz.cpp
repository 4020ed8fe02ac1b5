// Fuzz target: arbitrary bytes as the journal of the update's own folder
// of a scratch product, then the recovery of the next run. The bytes are
// taken twice: as they are, and as the entries of a journal sealed around
// them (its length and CRC-32 right), so that the fuzzer reaches the
// recovery itself. Whatever the journal says, nothing outside the product's
// folder may change: a file and a folder beside it are checked after every
// input, and the product is made afresh.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bclheld.h"
#include "bclle.h"
#include "crc32.h"
#include "patchapply.h"
#include "patchmem.h"
#include "patchname.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Write(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scratch {
    fs::path parent = fs::temp_directory_path() / ("qn-fuzz-journal-" + std::to_string(::getpid()));
    fs::path product = parent / "product";
    fs::path outside = parent / "outside";
    // A package of a header alone: the recovery runs over a package.
    Bytes package = Bytes(PACKAGE_HEADER_SIZE, 0);

    Scratch()
    {
        fs::remove_all(parent);
        fs::create_directories(outside / "kept");
        Write(outside / "victim.cfg", "the victim's settings");
        BCL_Put32(package.data(), PACKAGE_HEADER_SIZE);
    }

    // The product afresh, with `journal` in the update's own folder.
    void Plant(const Bytes& journal)
    {
        fs::remove_all(product);
        fs::create_directories(product / "bin");
        Write(product / "QNII.EXE", "program 1");
        Write(product / "bin" / "ENGINE.DLL", "engine 1");
        BCL_HeldFolder root, own, bucket;
        if (BCL_OpenHeldRoot(product.string().c_str(), root)
            || BCL_MakeHeldFolder(root, UPDATE_FOLDER_NAME, BCL_FolderAccess::Private, own)
            || BCL_MakeHeldFolder(own, "0000", BCL_FolderAccess::Inherit, bucket))
            std::abort();
        Write(product / UPDATE_FOLDER_NAME / "0000" / "USE0001.OLD", "an old copy");
        Write(product / UPDATE_FOLDER_NAME / "0000" / "USE0002.NEW", "a staged file");
        std::ofstream out(product / UPDATE_FOLDER_NAME / JOURNAL_NAME, std::ios::binary);
        out.write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    }

    void Recover()
    {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        update.Recover();
    }

    void CheckOutside() const
    {
        if (Read(outside / "victim.cfg") != "the victim's settings" || !fs::is_directory(outside / "kept"))
            std::abort();
        std::size_t names = 0;
        for (auto it = fs::directory_iterator(parent); it != fs::directory_iterator(); ++it)
            ++names;
        if (names != 2) // product and outside
            std::abort();
    }
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

// A journal around `entries`: magic, state (from the first byte), its
// complement, a count (the second byte), the length and CRC-32 of the rest.
Bytes Sealed(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes = {'Q', 'N', 'J', '3'};
    bytes.resize(24);
    const std::uint32_t state = size > 0 ? 1 + data[0] % 4 : 1;
    BCL_Put32(bytes.data() + 4, state);
    BCL_Put32(bytes.data() + 8, ~state);
    BCL_Put32(bytes.data() + 12, size > 1 ? data[1] % 8 : 0);
    const std::size_t skip = size < 2 ? size : 2;
    bytes.insert(bytes.end(), data + skip, data + size);
    const auto length = static_cast<ULONG>(bytes.size() - 24);
    BCL_Put32(bytes.data() + 16, length);
    BCL_Put32(bytes.data() + 20, Crc32Update(bytes.data() + 24, length, 0));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch& s = TheScratch();
    s.Plant(Bytes(data, data + size));
    s.Recover();
    s.CheckOutside();
    s.Plant(Sealed(data, size));
    s.Recover();
    s.CheckOutside();
    return 0;
}
