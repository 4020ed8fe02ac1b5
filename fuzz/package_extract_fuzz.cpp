// Fuzz target: arbitrary bytes as a package, read from memory, checked and
// applied to a scratch folder, entry by entry and then as one update. Must
// never crash, and must never create anything outside the scratch folder
// (the folder's parent is checked after every input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "patchapply.h"
#include "patchmem.h"
#include "patchwalk.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path parent, folder;
    std::size_t parentEntries = 0;

    Scratch()
    {
        parent = fs::temp_directory_path() / ("qn-fuzz-" + std::to_string(::getpid()));
        folder = parent / "product";
        fs::create_directories(folder);
        parentEntries = Count(parent);
    }

    static std::size_t Count(const fs::path& path)
    {
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(path); it != fs::directory_iterator(); ++it)
            ++count;
        return count;
    }
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch& scratch = TheScratch();
    const fs::path saved = fs::current_path();
    fs::current_path(scratch.folder);
    PatchMemoryReader reader(data, size);
    if (!reader.QueryOpenError()) {
        // The check must hold for any bytes; extraction then runs whatever
        // it said, so that the extraction itself meets every kind of damage.
        CheckPackage(reader, PATCH_CHECK_STANDARD);
        CheckPackage(reader, PATCH_CHECK_CONTENT);
        CHAR name[1024];
        int entries = 0;
        for (CHAR* found = reader.FirstEntry(name); found && entries < 64; found = reader.NextEntry(name), ++entries)
            reader.ExtractEntry();
        reader.CheckTarget();

        // The whole update, on its own thread, whatever the check said of it.
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, scratch.folder.string(), quiet);
        update.SetWorkers(0);
        update.Recover();
        ULONG crc = 0;
        update.CheckTarget(crc);
        if (update.Check().sound) {
            update.IsUpToDate();
            update.Apply();
        }
    }
    fs::current_path(saved);

    // Only the product folder may have changed; empty it for the next input.
    if (Scratch::Count(scratch.parent) != scratch.parentEntries) {
        std::fprintf(stderr, "an entry was written outside the product folder\n");
        std::abort();
    }
    for (const auto& entry : fs::directory_iterator(scratch.folder))
        fs::remove_all(entry.path());
    return 0;
}
