#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bcllib.h"
#include "patchmem.h"
#include "patchres.h"
#include "tool.h"
#include "walk.h"

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const std::string& name, std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return false;
    bytes.clear();
    unsigned char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Reads the stamped file back: the resource must hold the package exactly.
bool CarriesExactly(const std::string& exe, const std::vector<unsigned char>& package)
{
    BCL_ModuleFile module(exe.c_str());
    ULONG size = 0;
    const void* bytes = module.QueryResource(PACKAGE_RESOURCE, PACKAGE_RESOURCE, &size);
    return bytes && size == package.size() && std::memcmp(bytes, package.data(), size) == 0;
}

} // namespace

// patchtool stamp UPDATER.EXE PKG -o OUT.EXE
int RunStamp(const Args& args)
{
    std::vector<std::string> operands;
    std::string output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size())
                return UsageError("stamp: -o needs a file name");
            output = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return UsageError("stamp: unknown option " + args[i]);
        } else {
            operands.push_back(args[i]);
        }
    }
    if (operands.size() != 2 || output.empty())
        return UsageError("stamp: name an updater, a package and -o OUT.EXE");
    const std::string& updater = operands[0];
    const std::string& packageFile = operands[1];
    if (!IsExecutable(updater)) {
        Complain(updater + ": not a Windows executable");
        return EXIT_ERROR;
    }

    // The package is read once: the bytes checked are the bytes stamped.
    std::vector<unsigned char> bytes;
    if (IsExecutable(packageFile)) {
        Complain(packageFile + ": an executable, not a package file");
        return EXIT_ERROR;
    }
    if (!ReadWhole(packageFile, bytes)) {
        Complain(packageFile + ": cannot be read");
        return EXIT_ERROR;
    }
    if (bytes.size() > 0x7FFFFFFF) {
        Complain(packageFile + ": too large to be carried by an executable");
        return EXIT_ERROR;
    }
    // Only a sound package is stamped.
    try {
        PatchMemoryReader reader(bytes.data(), bytes.size());
        PackageSummary summary = SummarizePackage(reader, PATCH_CHECK_STANDARD);
        if (!summary.walk.sound) {
            Complain(packageFile + ": damaged at offset " + std::to_string(summary.walk.faultOffset) + ": "
                     + summary.walk.fault + "; not stamped");
            return EXIT_DAMAGED;
        }
    } catch (int) {
        Complain(packageFile + ": not a package (no readable header); not stamped");
        return EXIT_DAMAGED;
    }

    // A copy is stamped and renamed into place: the updater is never changed.
    const std::string partial = output + ".partial";
    std::error_code error;
    fs::copy_file(updater, partial, fs::copy_options::overwrite_existing, error);
    if (error) {
        Complain(partial + ": " + error.message());
        return EXIT_ERROR;
    }
    if (!BCL_UpdateResource(partial.c_str(), PACKAGE_RESOURCE, PACKAGE_RESOURCE, bytes.data(),
                            static_cast<ULONG>(bytes.size()))) {
        fs::remove(partial, error);
        Complain(output + ": the executable's resources could not be updated"
                 + std::string(errno == ENOSYS ? " (use patchtool.exe under Wine)" : ""));
        return EXIT_ERROR;
    }
    if (!CarriesExactly(partial, bytes)) {
        fs::remove(partial, error);
        Complain(output + ": the stamped executable does not read back the package; removed");
        return EXIT_ERROR;
    }
    fs::rename(partial, output, error);
    if (error) {
        fs::remove(partial, error);
        Complain(output + ": " + error.message());
        return EXIT_ERROR;
    }
    std::printf("%s: carries %s (%zu bytes)\n", output.c_str(), packageFile.c_str(), bytes.size());
    return EXIT_OK;
}
