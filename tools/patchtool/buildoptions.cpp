#include "buildoptions.h"

#include <cstdlib>

#include "crc32.h"
#include "patchname.h"
#include "tool.h"

int ParseBuild(const Args& args, BuildOptions& options)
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
            if (!value(options.output))
                return UsageError("build: " + a + " needs a file name");
        } else if (a == "--target") {
            if (!value(v))
                return UsageError("build: --target needs a file name");
            if (int code = ToPackage(v, "build: the target", options.target))
                return code;
            options.hasTarget = true;
        } else if (a == "--no-target") {
            options.noTarget = true;
        } else if (a == "--base") {
            if (options.hasBase)
                return UsageError("build: --base given twice");
            if (!value(options.base))
                return UsageError("build: --base needs a folder");
            options.hasBase = true;
        } else if (a == "--method") {
            if (!value(v))
                return UsageError("build: --method needs a method: lzw or lzr");
            if (v == "lzw")
                options.method = PatchMethod::Lzw;
            else if (v == "lzr")
                options.method = PatchMethod::Lzr;
            else
                return UsageError("build: unknown method '" + v + "' (lzw or lzr)");
        } else if (a == "--no-delta") {
            options.noDelta = true;
        } else if (a == "--keep-removed") {
            options.keepRemoved = true;
        } else if (a == "--files-from") {
            if (!value(v))
                return UsageError("build: --files-from needs a list (a file, or - for standard input)");
            options.fileLists.push_back(v);
        } else if (a == "--description") {
            if (!value(v))
                return UsageError("build: --description needs a text");
            if (int code = ToPackage(v, "build: the description", options.description))
                return code;
        } else if (a == "--second-name") {
            if (!value(v))
                return UsageError("build: --second-name needs a text");
            if (int code = ToPackage(v, "build: the second name", options.secondName))
                return code;
        } else if (a == "--accept") {
            std::uint32_t crc = 0;
            if (!value(v) || !ParseChecksum(v, crc))
                return UsageError("build: --accept needs a CRC-32 (0x-hex or decimal)");
            options.accepted.push_back(crc);
        } else if (a == "--accept-file") {
            if (!value(v))
                return UsageError("build: --accept-file needs a file name");
            ULONG crc = 0;
            if (!FileCrc32(v.c_str(), crc)) {
                Complain(v + ": cannot be read");
                return EXIT_ERROR;
            }
            options.accepted.push_back(crc);
            options.acceptFiles.push_back(v);
        } else if (a == "--") {
            options.files.insert(options.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("build: unknown option " + a);
        } else {
            options.files.push_back(a);
        }
    }
    if (options.output.empty())
        return UsageError("build: name the package with -o");
    const bool noInputs = options.files.empty() && options.fileLists.empty();
    if (options.hasBase && noInputs)
        return UsageError("build: --base needs the files of the new version");
    if (noInputs)
        return UsageError("build: name the files or folders to pack");
    if ((options.noDelta || options.keepRemoved) && !options.hasBase)
        return UsageError(std::string("build: ") + (options.noDelta ? "--no-delta" : "--keep-removed")
                          + " needs --base OLD_DIR");
    if (options.noTarget && (options.hasTarget || !options.accepted.empty()))
        return UsageError("build: --no-target is a package without a target check: no --target, --accept "
                          "or --accept-file with it");
    if (!options.hasTarget && !options.noTarget)
        return UsageError("build: name the installed file the target check reads (--target NAME) and the "
                          "CRC-32 it accepts, or give --no-target for a package that only "
                          "'extract --no-check' applies");
    if (options.hasTarget && options.accepted.empty() && !options.hasBase)
        return UsageError("build: --target " + options.target + " needs the CRC-32 it accepts: --accept CRC, "
                          "--accept-file FILE, or --base OLD_DIR for that of OLD_DIR's " + options.target);
    if (options.target.size() > 1023 || options.secondName.size() > 1023)
        return UsageError("build: names are at most 1023 characters");
    if (options.hasTarget && !IsPlainRelativePath(options.target.c_str()))
        return UsageError("build: the target must be a plain path relative to the product's folder: "
                          + FromPackage(options.target));
    // The target is stored as an entry path: \ between its names.
    for (char& c : options.target)
        if (c == '/')
            c = '\\';
    if (options.description.size() > 239)
        return UsageError("build: the description is at most 239 characters");
    if (options.accepted.size() > MAX_CHECKSUMS)
        return UsageError("build: at most 64 accepted checksums");
    for (std::uint32_t crc : options.accepted)
        if (crc == 0)
            return UsageError("build: the checksum 0 cannot be accepted (it marks an empty slot)");
    return EXIT_OK;
}
