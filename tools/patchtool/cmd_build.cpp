#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "basedir.h"
#include "bclfile.h"
#include "bcltemp.h"
#include "crc32.h"
#include "patchname.h"
#include "patchwrt.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

struct BuildOptions {
    std::string output, target, description, secondName;
    std::string base; // the old version's folder (--base)
    bool hasTarget = false, hasBase = false;
    std::vector<std::uint32_t> accepted;
    std::vector<std::string> files;
};

int ParseBuild(const Args& args, BuildOptions& o)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "-o" || a == "--output") {
            if (!value(o.output))
                return UsageError("build: " + a + " needs a file name");
        } else if (a == "--target") {
            if (!value(v))
                return UsageError("build: --target needs a file name");
            if (int code = ToPackage(v, "build: the target", o.target))
                return code;
            o.hasTarget = true;
        } else if (a == "--base") {
            if (o.hasBase)
                return UsageError("build: --base given twice");
            if (!value(o.base))
                return UsageError("build: --base needs a folder");
            o.hasBase = true;
        } else if (a == "--description") {
            if (!value(v))
                return UsageError("build: --description needs a text");
            if (int code = ToPackage(v, "build: the description", o.description))
                return code;
        } else if (a == "--second-name") {
            if (!value(v))
                return UsageError("build: --second-name needs a text");
            if (int code = ToPackage(v, "build: the second name", o.secondName))
                return code;
        } else if (a == "--accept") {
            std::uint32_t crc = 0;
            if (!value(v) || !ParseChecksum(v, crc))
                return UsageError("build: --accept needs a CRC-32 (0x-hex or decimal)");
            o.accepted.push_back(crc);
        } else if (a == "--accept-file") {
            if (!value(v))
                return UsageError("build: --accept-file needs a file name");
            ULONG crc = 0;
            if (!FileCrc32(v.c_str(), crc)) {
                Complain(v + ": cannot be read");
                return EXIT_ERROR;
            }
            o.accepted.push_back(crc);
        } else if (a == "--") {
            o.files.insert(o.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("build: unknown option " + a);
        } else {
            o.files.push_back(a);
        }
    }
    if (o.output.empty())
        return UsageError("build: name the package with -o");
    if (o.hasBase && o.files.empty())
        return UsageError("build: --base needs the files of the new version");
    if (o.files.empty())
        return UsageError("build: name the files to pack");
    if (o.target.size() > 1023 || o.secondName.size() > 1023)
        return UsageError("build: names are at most 1023 characters");
    if (o.hasTarget && !IsPlainRelativePath(o.target.c_str()))
        return UsageError("build: the target must be a plain path relative to the product's folder: "
                          + FromPackage(o.target));
    if (o.description.size() > 239)
        return UsageError("build: the description is at most 239 characters");
    if (o.accepted.size() > MAX_CHECKSUMS)
        return UsageError("build: at most 64 accepted checksums");
    for (std::uint32_t crc : o.accepted)
        if (crc == 0)
            return UsageError("build: the checksum 0 cannot be accepted (it marks an empty slot)");
    return EXIT_OK;
}

// Every file must make a sound entry, and no two entries may write the same
// file (names compare without case, as on Windows).
int CheckFiles(const BuildOptions& o)
{
    std::set<std::string> seen;
    for (const std::string& f : o.files) {
        std::error_code error;
        if (!fs::is_regular_file(f, error)) {
            Complain(f + ": not a file that can be packed");
            return EXIT_ERROR;
        }
        std::string name;
        if (int code = ToPackage(PlainNameOf(f.c_str()), f + ": the name", name))
            return code;
        if (!IsPlainFileName(name.c_str())) {
            Complain(f + ": '" + FromPackage(name) + "' cannot be a file name on Windows");
            return EXIT_ERROR;
        }
        if (!seen.insert(FoldFileName(name.c_str())).second) {
            Complain(f + ": a second file named '" + FromPackage(name) + "'");
            return EXIT_ERROR;
        }
    }
    return EXIT_OK;
}

// The package and the temporary file it is built in are written over
// whatever they name: neither may be one of the files being read.
int RefuseOverwritingInputs(const std::string& output, const std::vector<fs::path>& inputs)
{
    for (const fs::path& written : {fs::path(output), fs::path(output + ".partial")}) {
        std::error_code error;
        if (!fs::exists(written, error))
            continue;
        for (const fs::path& input : inputs)
            if (fs::equivalent(written, input, error)) {
                Complain(written.string() + ": is the input " + input.string() + "; no package written");
                return EXIT_ERROR;
            }
    }
    return EXIT_OK;
}

// The old version is an input too: no package is written into its folder.
int RefuseWritingIntoBase(const std::string& output, const std::string& base)
{
    std::error_code error;
    const fs::path folder = fs::absolute(output, error).parent_path();
    if (fs::equivalent(folder, base, error)) {
        Complain(output + ": is in " + base + ", the old version it is compared with; no package written");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

// With --target and no accepted checksum, the package accepts the old
// version's target file: the installation this update is built for.
int AcceptBaseTarget(BuildOptions& o)
{
    fs::path old;
    std::string error;
    if (!FindWithoutCase(o.base, FromPackage(o.target), old, error)) {
        Complain(error + ": the old version has no target file whose CRC-32 the package could accept "
                         "(give --accept or --accept-file)");
        return EXIT_ERROR;
    }
    ULONG crc = 0;
    std::error_code failure;
    if (!fs::is_regular_file(old, failure) || !FileCrc32(old.string().c_str(), crc)) {
        Complain(old.string() + ": the old version's target cannot be read");
        return EXIT_ERROR;
    }
    if (crc == 0) {
        Complain(old.string() + ": its CRC-32 is 0, which cannot be accepted (it marks an empty slot); "
                                "give --accept or --accept-file");
        return EXIT_ERROR;
    }
    o.accepted.push_back(crc);
    return EXIT_OK;
}

// The files a changed-only package carries, and what leaving out the rest saved.
struct ChangedFiles {
    std::vector<std::string> packed;
    std::size_t leftOut = 0;
    std::uintmax_t leftOutBytes = 0;
};

// Leaves out every file whose content equals that of the file Windows
// would open for its name in the old version's folder.
int LeaveOutUnchanged(const BuildOptions& o, const FolderIndex& base, ChangedFiles& changed)
{
    for (const std::string& f : o.files) {
        fs::path old;
        std::string clash;
        std::error_code error;
        if (!base.Find(PlainNameOf(f.c_str()), old, clash)) {
            if (!clash.empty()) {
                Complain(clash + ": unclear which one " + f + " replaces");
                return EXIT_ERROR;
            }
            changed.packed.push_back(f); // new in this version
            continue;
        }
        if (!fs::is_regular_file(old, error)) {
            changed.packed.push_back(f); // replaces a folder, or whatever else it is
            continue;
        }
        std::string unreadable;
        switch (CompareContent(f, old, unreadable)) {
        case Content::Same:
            ++changed.leftOut;
            changed.leftOutBytes += fs::file_size(f, error);
            break;
        case Content::Different:
            changed.packed.push_back(f);
            break;
        case Content::Unreadable:
            Complain(unreadable + ": cannot be read to compare it");
            return EXIT_ERROR;
        }
    }
    if (changed.packed.empty()) {
        const std::size_t n = o.files.size();
        const std::string files = n == 1 ? "the file is" : "all " + std::to_string(n) + " files are";
        Complain(files + " unchanged from " + o.base + ": nothing to update; no package written");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

} // namespace

// patchtool build -o OUT [--target NAME] [--accept CRC]... [--accept-file FILE]...
//                 [--base OLD_DIR] [--description TEXT] [--second-name TEXT] FILE...
int RunBuild(const Args& args)
{
    BuildOptions o;
    if (int code = ParseBuild(args, o))
        return code;
    if (int code = RefuseOutputNotAFile(o.output, "build"))
        return code;
    if (int code = CheckFiles(o))
        return code;
    if (int code = RefuseOverwritingInputs(o.output, {o.files.begin(), o.files.end()}))
        return code;
    ChangedFiles changed;
    if (o.hasBase) {
        FolderIndex base;
        std::string error;
        if (!base.Read(o.base, error)) {
            Complain(o.base + ": " + error + " (--base names the old version's folder)");
            return EXIT_ERROR;
        }
        if (int code = RefuseWritingIntoBase(o.output, o.base))
            return code;
        if (o.hasTarget && o.accepted.empty())
            if (int code = AcceptBaseTarget(o))
                return code;
        if (int code = LeaveOutUnchanged(o, base, changed))
            return code;
    } else {
        changed.packed = o.files;
    }
    if (!o.hasTarget)
        Complain("warning: no --target: the package can only be applied without the target check");
    else if (o.accepted.empty())
        Complain("warning: no accepted checksum: the target check will refuse every installation");

    // Built under a temporary name, so that a failed build never leaves a
    // package that looks complete: made exclusively under a name no one can
    // guess, so that nothing planted beforehand is written through.
    std::string partial;
    std::FILE* temporary = BCL_CreateTempBeside(o.output, partial);
    if (!temporary) {
        Complain(o.output + ": no temporary file can be made beside it: " + std::strerror(errno));
        return EXIT_ERROR;
    }
    INT sound = 0;
    INT tooLarge = 0;
    std::string failedFile;
    try {
        PatchWriter writer(temporary, &sound);
        writer.SetTargetName(o.target.c_str());
        writer.SetDescription(o.description.c_str());
        writer.SetSecondName(o.secondName.c_str());
        for (std::uint32_t crc : o.accepted)
            writer.AddChecksum(crc);
        Progress progress("packing", changed.packed.size());
        for (const std::string& f : changed.packed) {
            progress.Step(f);
            if (!writer.AddFile(f.c_str())) {
                failedFile = f;
                break;
            }
        }
        tooLarge = writer.QueryTooLarge();
    } catch (int e) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        Complain(o.output + ": cannot be created: " + std::strerror(e));
        return EXIT_ERROR;
    }
    std::error_code error;
    if (tooLarge) {
        fs::remove(partial, error);
        Complain(o.output + ": the package would reach 4 GiB, beyond what its 32-bit offsets can address; "
                 "no package written (split the update)");
        return EXIT_ERROR;
    }
    if (!failedFile.empty() || !sound) {
        fs::remove(partial, error);
        Complain(failedFile.empty() ? o.output + ": package incomplete (a write failed); removed"
                                    : failedFile + ": could not be packed; no package written");
        return EXIT_ERROR;
    }
    fs::rename(partial, o.output, error);
    if (error) {
        fs::remove(partial, error);
        Complain(o.output + ": " + error.message());
        return EXIT_ERROR;
    }
    std::printf("%s: %zu entries\n", o.output.c_str(), changed.packed.size());
    if (o.hasBase)
        std::printf("left out %zu of %zu files, unchanged from %s (%ju bytes); package %ju bytes\n",
                    changed.leftOut, o.files.size(), o.base.c_str(), changed.leftOutBytes,
                    fs::file_size(o.output, error));
    return EXIT_OK;
}
