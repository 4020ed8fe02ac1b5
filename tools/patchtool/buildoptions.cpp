#include "buildoptions.h"

#include <cstdlib>

#include "crc32.h"
#include "patchname.h"
#include "tool.h"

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
        } else if (a == "--no-target") {
            o.noTarget = true;
        } else if (a == "--base") {
            if (o.hasBase)
                return UsageError("build: --base given twice");
            if (!value(o.base))
                return UsageError("build: --base needs a folder");
            o.hasBase = true;
        } else if (a == "--method") {
            if (!value(v))
                return UsageError("build: --method needs a method: lzw or lzr");
            if (v == "lzw")
                o.method = PatchMethod::Lzw;
            else if (v == "lzr")
                o.method = PatchMethod::Lzr;
            else
                return UsageError("build: unknown method '" + v + "' (lzw or lzr)");
        } else if (a == "--no-delta") {
            o.noDelta = true;
        } else if (a == "--keep-removed") {
            o.keepRemoved = true;
        } else if (a == "--files-from") {
            if (!value(v))
                return UsageError("build: --files-from needs a list (a file, or - for standard input)");
            o.fileLists.push_back(v);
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
            o.acceptFiles.push_back(v);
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
    const bool noInputs = o.files.empty() && o.fileLists.empty();
    if (o.hasBase && noInputs)
        return UsageError("build: --base needs the files of the new version");
    if (noInputs)
        return UsageError("build: name the files or folders to pack");
    if ((o.noDelta || o.keepRemoved) && !o.hasBase)
        return UsageError(std::string("build: ") + (o.noDelta ? "--no-delta" : "--keep-removed")
                          + " needs --base OLD_DIR");
    if (o.noTarget && (o.hasTarget || !o.accepted.empty()))
        return UsageError("build: --no-target is a package without a target check: no --target, --accept "
                          "or --accept-file with it");
    if (!o.hasTarget && !o.noTarget)
        return UsageError("build: name the installed file the target check reads (--target NAME) and the "
                          "CRC-32 it accepts, or give --no-target for a package that only "
                          "'extract --no-check' applies");
    if (o.hasTarget && o.accepted.empty() && !o.hasBase)
        return UsageError("build: --target " + o.target + " needs the CRC-32 it accepts: --accept CRC, "
                          "--accept-file FILE, or --base OLD_DIR for that of OLD_DIR's " + o.target);
    if (o.target.size() > 1023 || o.secondName.size() > 1023)
        return UsageError("build: names are at most 1023 characters");
    if (o.hasTarget && !IsPlainRelativePath(o.target.c_str()))
        return UsageError("build: the target must be a plain path relative to the product's folder: "
                          + FromPackage(o.target));
    // The target is stored as an entry path: \ between its names.
    for (char& c : o.target)
        if (c == '/')
            c = '\\';
    if (o.description.size() > 239)
        return UsageError("build: the description is at most 239 characters");
    if (o.accepted.size() > MAX_CHECKSUMS)
        return UsageError("build: at most 64 accepted checksums");
    for (std::uint32_t crc : o.accepted)
        if (crc == 0)
            return UsageError("build: the checksum 0 cannot be accepted (it marks an empty slot)");
    return EXIT_OK;
}
