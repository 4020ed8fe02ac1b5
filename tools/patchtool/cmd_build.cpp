#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "basedir.h"
#include "bclcp1252.h"
#include "bclfile.h"
#include "bclos.h"
#include "bcltemp.h"
#include "buildchanges.h"
#include "buildinputs.h"
#include "buildoptions.h"
#include "crc32.h"
#include "patchfmt.h"
#include "patchname.h"
#include "patchwrt.h"
#include "pathtext.h"
#include "tool.h"
#include "tree.h"

namespace fs = std::filesystem;

namespace {

// The entry name of the file at `relative` in the product's folder: its
// components joined by backslashes. Every name the package is given (a
// file's, a removal's, an old file's to compare with) is made here.
std::string EntryNameOf(const fs::path& relative)
{
    std::string name;
    for (const fs::path& component : relative) {
        if (!name.empty())
            name += '\\';
        name += PathText(component);
    }
    return name;
}


int RefusePath(const fs::path& source, const std::string& why)
{
    Complain(PathText(source) + ": " + why + "; no package written");
    return EXIT_USAGE;
}

// The file as an entry; EXIT_USAGE, naming it, when its path or its path in
// the product's folder has no form in the system's narrow text (on Windows,
// the ANSI code page, in which the narrow calls read it and the package is
// built), or the latter none in code page 1252, the package's.
int EntryOf(const SourceFile& file, Entry& entry)
{
    entry = {file.source, file.relative, {}};
    const std::string lacks = "a character that this system's ANSI code page lacks";
    std::string source, relative;
    if (!SystemTextOfPath(file.source, source))
        return RefusePath(file.source, kNoSystemTextReason);
    if (!SystemTextOfPath(file.relative, relative))
        return RefusePath(file.source, "its path in the package, '" + relative + "', has " + lacks);
    return ToPackage(EntryNameOf(file.relative), source + ": the name", entry.name);
}

// A file's path in the product's folder must make a sound entry name: each
// component a name Windows allows, the whole within the package's limits.
int CheckEntryPath(const Entry& file)
{
    const std::string& name = file.name;
    for (const fs::path& part : file.relative) {
        std::string component;
        if (int code = ToPackage(PathText(part), PathText(file.source) + ": the name", component))
            return code;
        if (!IsPlainFileName(component.c_str()))
            return RefusePath(file.source, "'" + PathText(part) + "' cannot be a name in a path on Windows (no device "
                                           "such as CON or NUL, none of \\ / : * ? \" < > | or control characters, "
                                           "no trailing dot or space, not . or ..)");
        if (IsReservedName(component.c_str()))
            return RefusePath(file.source, "'" + PathText(part) + "' is a name the update keeps for itself (its folder "
                                               + UPDATE_FOLDER_NAME + ", the journal " + JOURNAL_NAME
                                               + ", or a staging name such as USE0001.NEW or USE0001.OLD): rename it");
        if (component.size() > MAX_COMPONENT_LENGTH)
            return RefusePath(file.source, "its name '" + PathText(part) + "' is longer than "
                                               + std::to_string(MAX_COMPONENT_LENGTH) + " characters");
    }
    if (name.size() >= NAME_FIELD_SIZE)
        return RefusePath(file.source, "its path in the package, " + std::to_string(name.size())
                                           + " characters, is longer than " + std::to_string(NAME_FIELD_SIZE - 1));
    if (!IsPlainEntryPath(name.c_str()))
        return RefusePath(file.source, "'" + FromPackage(name) + "' cannot be the path of a package's entry");
    return EXIT_OK;
}

// The new version's files as entries, each path checked, no two of them one
// path on Windows and none a folder of another.
int MakeEntries(const SourceTree& tree, EntryPathSet& paths, std::vector<Entry>& entries)
{
    for (const SourceFile& file : tree.files) {
        Entry entry;
        if (int code = EntryOf(file, entry))
            return code;
        if (int code = CheckEntryPath(entry))
            return code;
        if (const char* why = paths.Add(entry.name))
            return RefusePath(entry.source, "'" + FromPackage(entry.name) + "' is " + why + ": '"
                                                + FromPackage(paths.Conflict()) + "'");
        entries.push_back(entry);
    }
    return EXIT_OK;
}

// Without the old version, the target must be a file of the new one, or
// the file given to accept: otherwise nothing says the product has it (a
// mistyped name would make a package that applies nowhere).
int RefuseTargetNowhere(const BuildOptions& options, const std::vector<Entry>& entries)
{
    if (!options.hasTarget || options.hasBase)
        return EXIT_OK;
    const std::string target = FoldFileName(options.target.c_str());
    for (const Entry& entry : entries)
        if (FoldFileName(entry.name.c_str()) == target)
            return EXIT_OK;
    const std::string targetName = target.substr(target.rfind('\\') + 1);
    for (const std::string& file : options.acceptFiles) {
        std::string name;
        if (BCL_PackageTextOf(PathText(PathOfSystemText(file).filename()), name)
            && FoldFileName(name.c_str()) == targetName)
            return EXIT_OK;
    }
    return UsageError("build: the target " + FromPackage(options.target) + " is none of the files packed, nor the name "
                      "of a file given with --accept-file: nothing says the product has it; check its name, or "
                      "give the installed file with --accept-file");
}

// Read-only files are installed read-only (the update replaces such a file
// all the same): said, since a tree unpacked from an archive may have
// lost its write bits by accident.
void WarnReadOnly(const std::vector<Entry>& entries)
{
    std::vector<std::string> names;
    for (const Entry& entry : entries)
        if (BCL_FileInfo(PathText(entry.source).c_str()).QueryAttrs() & BATTR_READONLY)
            names.push_back(FromPackage(entry.name));
    if (names.empty())
        return;
    constexpr std::size_t SHOWN = 10;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i)
        list += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN)
        list += " and " + std::to_string(names.size() - SHOWN) + " more";
    Complain("warning: " + std::to_string(names.size()) + (names.size() == 1 ? " file is" : " files are")
             + " read-only and will be installed read-only: " + list);
}

// The package and the temporary file it is built in are written over
// whatever they name: neither may be one of the files being read.
int RefuseOverwritingInputs(const std::string& output, const std::vector<Entry>& inputs)
{
    for (const fs::path& written : {PathOfSystemText(output), PathOfSystemText(output + ".partial")}) {
        std::error_code error;
        if (!fs::exists(written, error))
            continue;
        for (const Entry& input : inputs)
            if (fs::equivalent(written, input.source, error)) {
                Complain(PathText(written) + ": is the input " + PathText(input.source) + "; no package written");
                return EXIT_ERROR;
            }
    }
    return EXIT_OK;
}

// The old version is an input too: no package is written into its folder.
int RefuseWritingIntoBase(const std::string& output, const std::string& base)
{
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(PathOfSystemText(output), error), error).parent_path();
    const fs::path old = fs::canonical(PathOfSystemText(base), error);
    if (!error && PathLiesIn(folder, old)) {
        Complain(output + ": is in " + base + ", the old version it is compared with; no package written");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

// A package made against the old version accepts that version's target
// file alone: its deltas and the files it leaves out are that version's,
// so over any other it would leave a mix. A checksum given besides must be
// that one.
int AcceptBaseTarget(BuildOptions& options)
{
    fs::path old;
    std::string error;
    if (!FindWithoutCase(PathOfSystemText(options.base), FromPackage(options.target), old, error)) {
        Complain(error + ": the old version has no target file " + FromPackage(options.target)
                 + ", so the package could tell no installation of it (name its main file with --target)");
        return EXIT_ERROR;
    }
    ULONG crc = 0;
    std::error_code failure;
    const std::string oldName = PathText(old); // found by a name of the system's text
    if (!fs::is_regular_file(old, failure) || !FileCrc32(oldName.c_str(), crc)) {
        Complain(oldName + ": the old version's target cannot be read");
        return EXIT_ERROR;
    }
    if (crc == 0) {
        Complain(oldName + ": its CRC-32 is 0, which cannot be accepted (it marks an empty slot)");
        return EXIT_ERROR;
    }
    for (std::uint32_t given : options.accepted)
        if (given != crc)
            return UsageError("build: the accepted CRC-32 " + HexText(given) + " is not that of the old version's "
                              + FromPackage(options.target) + " (" + HexText(crc) + "): a package made with --base "
                              "applies only over that version, whose files it leaves out and rebuilds its deltas "
                              "from; build one package for each version it should update");
    options.accepted.assign(1, crc);
    return EXIT_OK;
}

int ReadOldVersion(const std::string& base, OldVersion& old)
{
    SourceTree tree;
    std::string error;
    if (!AddSourceFolder(PathOfSystemText(base), fs::path(), tree, error)) {
        Complain(error + " (--base names the old version's folder)");
        return EXIT_ERROR;
    }
    // Two old names that are one on Windows: which one is installed?
    EntryPathSet paths;
    for (const SourceFile& file : tree.files) {
        Entry entry;
        if (int code = EntryOf(file, entry))
            return code;
        if (const char* why = paths.Add(entry.name)) {
            Complain(PathText(entry.source) + ": '" + FromPackage(entry.name) + "' is " + why + ": '"
                     + FromPackage(paths.Conflict()) + "', one name on Windows: unclear which one the installation has");
            return EXIT_ERROR;
        }
        old.byFoldedName.emplace(FoldFileName(entry.name.c_str()), old.files.size());
        old.files.push_back(entry);
    }
    return EXIT_OK;
}

// Compares the new version's entries with the old files of the same paths.
int CompareWithOld(const std::vector<Entry>& entries, const OldVersion& old, Changes& changes,
                   std::vector<bool>& matched)
{
    matched.assign(old.files.size(), false);
    for (const Entry& entry : entries) {
        auto found = old.byFoldedName.find(FoldFileName(entry.name.c_str()));
        if (found == old.byFoldedName.end()) {
            changes.packed.push_back({entry, {}, {}});
            ++changes.added;
            continue;
        }
        matched[found->second] = true;
        const fs::path& oldFile = old.files[found->second].source;
        std::string unreadable;
        std::error_code error;
        switch (CompareContent(entry.source, oldFile, unreadable)) {
        case Content::Same:
            ++changes.unchanged;
            changes.unchangedBytes += fs::file_size(entry.source, error);
            break;
        case Content::Different:
            changes.packed.push_back({entry, oldFile, {}});
            ++changes.changed;
            break;
        case Content::Unreadable:
            Complain(unreadable + ": cannot be read to compare it");
            return EXIT_ERROR;
        }
    }
    return EXIT_OK;
}

// Each old file the new version lacks is removed (unless kept), but only
// when the new version is given whole (its folder alone): files or parts of
// a tree say nothing of what else the version has, and the old files they
// lack are left as they are. None may be a folder of a new file, nor lie
// below one: a package cannot turn a file into a folder or back. Nor does a
// package ever remove its own target.
int RemoveWhatIsGone(const BuildOptions& options, const OldVersion& old, const std::vector<bool>& matched,
                     bool wholeFolder, EntryPathSet& paths, Changes& changes)
{
    for (std::size_t i = 0; i < old.files.size(); ++i) {
        if (matched[i])
            continue;
        const Entry& gone = old.files[i];
        if (paths.Add(gone.name))
            return RefusePath(gone.source, "the old version's '" + FromPackage(gone.name) + "' and the new version's '"
                                               + FromPackage(paths.Conflict()) + "' are one path on Windows, once a file and "
                                               "once a folder: a package cannot turn one into the other");
        if (options.keepRemoved) {
            ++changes.kept;
            continue;
        }
        if (!wholeFolder) {
            ++changes.leftAlone;
            continue;
        }
        if (options.hasTarget && FoldFileName(gone.name.c_str()) == FoldFileName(options.target.c_str()))
            return RefusePath(gone.source, "the new version lacks the target " + FromPackage(options.target)
                                               + ", which the package would remove: the next update could find "
                                               "no installation (give the new version's target, or --target its "
                                               "new main file)");
        if (int code = CheckEntryPath(gone))
            return code;
        changes.removed.push_back(gone);
    }
    if (changes.packed.empty() && changes.removed.empty()) {
        const std::size_t n = changes.unchanged;
        const std::string files = n == 1 ? "the file is" : "all " + std::to_string(n) + " files are";
        Complain(files + " unchanged from " + options.base + ": nothing to update; no package written");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

// What the package was given, in the order it is written.
struct Written {
    std::size_t entries = 0, deltas = 0;
    std::size_t fromOthers = 0; // of the deltas: new files coded against old files of other paths
    std::string failedFile;
    INT sound = 0, tooLarge = 0;
};

// Writes every entry into the temporary file: new files whole, changed
// files as deltas where smaller (unless --no-delta), in the order of the
// new version's walk, then the removals.
void WriteEntries(const BuildOptions& options, const Changes& changes, std::FILE* temporary, Written& written)
{
    PatchWriter writer(temporary, &written.sound);
    writer.SetMethod(options.method);
    // The bytes do not depend on the threads; six at most, since the
    // machines that build are shared.
    const unsigned cores = std::thread::hardware_concurrency();
    writer.SetThreads(cores == 0 ? 1 : cores < 6 ? cores : 6);
    writer.SetTargetName(options.target.c_str());
    writer.SetDescription(options.description.c_str());
    writer.SetSecondName(options.secondName.c_str());
    for (std::uint32_t crc : options.accepted)
        writer.AddChecksum(crc);
    Progress progress("packing", changes.packed.size() + changes.removed.size());
    // Every path here has its form in the system's text (EntryOf).
    auto added = [&](const Entry& entry, INT result) {
        if (!result)
            written.failedFile = PathText(entry.source);
        ++written.entries;
        return result != 0;
    };
    for (const PackedFile& file : changes.packed) {
        const Entry& entry = file.entry;
        progress.Step(FromPackage(entry.name));
        const std::string source = PathText(entry.source);
        INT asDelta = 0;
        const INT result = file.oldFile.empty() || options.noDelta
                               ? writer.AddFileAs(source.c_str(), entry.name.c_str())
                           : file.baseName.empty()
                               ? writer.AddFileAgainst(source.c_str(), entry.name.c_str(),
                                                       PathText(file.oldFile).c_str(), &asDelta)
                               : writer.AddFileFrom(source.c_str(), entry.name.c_str(), PathText(file.oldFile).c_str(),
                                                    file.baseName.c_str(), &asDelta);
        if (!added(entry, result))
            return;
        written.deltas += asDelta ? 1 : 0;
        written.fromOthers += asDelta && !file.baseName.empty() ? 1 : 0;
    }
    for (const Entry& entry : changes.removed) {
        progress.Step(FromPackage(entry.name));
        if (!added(entry, writer.AddRemoval(entry.name.c_str())))
            return;
    }
    written.tooLarge = writer.QueryTooLarge();
}

// Writes the package under a temporary name and puts it in place once
// complete, so that a failed build never leaves a package that looks
// complete: made exclusively under a name no one can guess, so that nothing
// planted beforehand is written through.
int WritePackage(const BuildOptions& options, const Changes& changes, Written& written)
{
    std::string partial;
    std::FILE* temporary = BCL_CreateTempBeside(options.output, partial);
    if (!temporary)
        return RefuseTempBeside(options.output, BCL_QueryOSError(), "no package written");
    const fs::path partialPath = PathOfSystemText(partial);
    try {
        WriteEntries(options, changes, temporary, written);
    } catch (int e) {
        std::error_code ignored;
        fs::remove(partialPath, ignored);
        Complain(options.output + ": cannot be created: " + std::strerror(e));
        return EXIT_ERROR;
    }
    std::error_code error;
    if (written.tooLarge) {
        fs::remove(partialPath, error);
        Complain(options.output + ": the package would reach 4 GiB, beyond what its 32-bit offsets can address; "
                 "no package written (split the update)");
        return EXIT_ERROR;
    }
    if (!written.failedFile.empty() || !written.sound) {
        fs::remove(partialPath, error);
        Complain(written.failedFile.empty() ? options.output + ": package incomplete (a write failed); removed"
                                            : written.failedFile + ": could not be packed; no package written");
        return EXIT_ERROR;
    }
    fs::rename(partialPath, PathOfSystemText(options.output), error);
    if (error) {
        fs::remove(partialPath, error);
        Complain(options.output + ": " + error.message());
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

void PrintSummary(const BuildOptions& options, const Changes& changes, const Written& written, std::size_t newFiles)
{
    std::printf("%s: %zu entries\n", options.output.c_str(), written.entries);
    if (!options.hasBase)
        return;
    std::error_code error;
    std::printf("left out %zu of %zu files, unchanged from %s (%ju bytes); package %ju bytes\n",
                changes.unchanged, newFiles, options.base.c_str(), changes.unchangedBytes,
                fs::file_size(PathOfSystemText(options.output), error));
    for (const Entry& gone : changes.removed)
        std::printf("removes %s\n", FromPackage(gone.name).c_str());
    std::printf("packed %zu new", changes.added);
    if (written.fromOthers)
        std::printf(" (%zu of them as deltas of old files of other paths)", written.fromOthers);
    std::printf(", %zu changed as delta, %zu changed whole, %zu removed; %zu unchanged",
                written.deltas - written.fromOthers, changes.changed - (written.deltas - written.fromOthers),
                changes.removed.size(), changes.unchanged);
    if (changes.kept)
        std::printf("; %zu files the new version lacks kept (--keep-removed)", changes.kept);
    if (changes.leftAlone)
        std::printf("; %zu files of the old version not among the inputs left as they are (only a new "
                    "version's folder given alone removes files)",
                    changes.leftAlone);
    std::printf("\n");
}

} // namespace

// patchtool build -o OUT (--target NAME [--accept CRC]... [--accept-file FILE]... | --no-target)
//                 [--method lzw|lzr] [--base OLD_DIR [--no-delta] [--keep-removed]] [--description TEXT]
//                 [--second-name TEXT] [--files-from LIST]... FILE|FOLDER...
int RunBuild(const Args& args)
{
    BuildOptions options;
    if (int code = ParseBuild(args, options))
        return code;
    if (int code = RefuseOutputNotAFile(options.output, "build"))
        return code;
    if (int code = RefuseOutputFolderMissing(options.output))
        return code;
    SourceTree tree;
    bool wholeFolder = false;
    if (int code = GatherSources(options.files, options.fileLists, !options.hasBase, tree, wholeFolder))
        return code;
    EntryPathSet paths;
    std::vector<Entry> entries;
    if (int code = MakeEntries(tree, paths, entries))
        return code;
    if (int code = RefuseOverwritingInputs(options.output, entries))
        return code;
    if (int code = RefuseTargetNowhere(options, entries))
        return code;
    WarnReadOnly(entries);
    Changes changes;
    if (options.hasBase) {
        OldVersion old;
        if (int code = ReadOldVersion(options.base, old))
            return code;
        if (int code = RefuseWritingIntoBase(options.output, options.base))
            return code;
        if (options.hasTarget)
            if (int code = AcceptBaseTarget(options))
                return code;
        std::vector<bool> matched;
        if (int code = CompareWithOld(entries, old, changes, matched))
            return code;
        FindMovedBases(old, matched, changes);
        if (int code = RemoveWhatIsGone(options, old, matched, wholeFolder, paths, changes))
            return code;
    } else {
        for (const Entry& entry : entries)
            changes.packed.push_back({entry, {}, {}});
        changes.added = entries.size();
    }
    Written written;
    if (int code = WritePackage(options, changes, written))
        return code;
    PrintSummary(options, changes, written, entries.size());
    return EXIT_OK;
}
