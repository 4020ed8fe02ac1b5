#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "crc32.h"
#include "patchname.h"
#include "tool.h"
#include "walk.h"

namespace fs = std::filesystem;

namespace {

// The target check, with a message that says which of its failures it was.
int CheckTargetVersion(PatchFileReader& reader)
{
    if (reader.CheckTarget())
        return EXIT_OK;
    const std::string target = reader.QueryTargetName(nullptr);
    ULONG crc = 0;
    if (target.empty())
        Complain("the package names no target file: apply it with --no-check");
    else if (!FileCrc32(target.c_str(), crc))
        Complain("target " + target + " is missing: this is not the product's folder");
    else
        Complain("target " + target + " is a version this update does not accept (CRC-32 0x"
                 + [&] { char t[9]; std::snprintf(t, sizeof t, "%08lx", static_cast<unsigned long>(crc)); return std::string(t); }()
                 + ")");
    return EXIT_WRONG_TARGET;
}

// Files named like the staging files of extraction ("USE%04x.NEW"). One may
// wait for a replacement at the next restart, which only the system knows,
// so none is removed.
std::vector<std::string> StagingFilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 11 && FoldFileName(name.substr(0, 3).c_str()) == "USE"
            && FoldFileName(name.substr(7).c_str()) == ".NEW"
            && std::all_of(name.begin() + 3, name.begin() + 7, [](unsigned char c) { return std::isxdigit(c); }))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// patchtool extract [--no-check] PKG DIR
int RunExtract(const Args& args)
{
    bool check = true;
    std::vector<std::string> operands;
    for (const std::string& a : args) {
        if (a == "--no-check")
            check = false;
        else if (!a.empty() && a[0] == '-')
            return UsageError("extract: unknown option " + a);
        else
            operands.push_back(a);
    }
    if (operands.size() != 2)
        return UsageError("extract: name a package and a folder");

    std::error_code error;
    const fs::path package = fs::absolute(operands[0], error);
    const fs::path folder = operands[1];
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        Complain(operands[1] + ": not a folder that can be used");
        return EXIT_ERROR;
    }

    OpenedPackage opened;
    if (int code = OpenPackage(package.string(), opened))
        return code;
    PatchFileReader& reader = *opened.reader;

    // Nothing is written unless the whole package is sound.
    PackageSummary summary = SummarizePackage(reader, PATCH_CHECK_STANDARD);
    if (!summary.walk.sound) {
        Complain(operands[0] + ": damaged at offset " + std::to_string(summary.walk.faultOffset) + ": "
                 + summary.walk.fault + "; nothing was written");
        return EXIT_DAMAGED;
    }

    // Entries are written into the current directory, as the updater does.
    fs::current_path(folder, error);
    if (error) {
        Complain(operands[1] + ": " + error.message());
        return EXIT_ERROR;
    }
    if (check) {
        if (int code = CheckTargetVersion(reader))
            return code;
    }

    const std::vector<std::string> leftovers = StagingFilesIn(".");
    Progress progress("writing", summary.entries.size());
    std::vector<std::string> failed;
    CHAR name[NAME_FIELD_SIZE];
    std::size_t written = 0;
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        progress.Step(n);
        if (reader.ExtractEntry())
            ++written;
        else
            failed.push_back(n);
    }
    for (const std::string& f : failed)
        Complain(f + ": could not be written; the existing file is unchanged");
    for (const std::string& f : leftovers)
        Complain(f + ": a staging file of an earlier run, which ended early or waits for a restart-time "
                     "replacement; left in place");
    std::printf("%zu of %zu entries written into %s\n", written, summary.entries.size(),
                operands[1].c_str());
    if (reader.QueryRestartNeeded())
        std::printf("files in use are replaced at the next restart\n");
    return failed.empty() ? EXIT_OK : EXIT_NOT_WRITTEN;
}
