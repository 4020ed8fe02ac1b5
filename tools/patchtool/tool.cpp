/*
 * Gives the commands their common ground: text conversion, messages, checks of output paths,
 * opening of packages, and the parsing and printing of CRC-32 values. The Refuse functions and
 * OpenPackage print the reason for a failure through Complain and return an exit code, which a
 * command can pass on at once. OpenPackage decides by the file's first two bytes which of two
 * helpers fills OpenedPackage. Only Progress keeps state between calls.
 */
#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "bclcp1252.h"
#include "bclos.h"
#include "patchexe.h"
#include "patchrdr.h"
#include "pathtext.h"

void Complain(const std::string& message)
{
    // Messages name files and quote packages: neither may reach the terminal raw.
    std::fprintf(stderr, "patchtool: %s\n", Shown(message).c_str());
}

std::string Shown(const std::string& systemText)
{
    return BCL_ShownSystemText(systemText);
}

std::string FromPackage(const std::string& packageText)
{
    return BCL_SystemTextOf(packageText);
}

std::string ShownPackageText(const std::string& packageText)
{
    return Shown(FromPackage(packageText));
}

int ToPackage(const std::string& text, const std::string& what, std::string& packageText)
{
    BCL_TextFault fault;
    if (BCL_PackageTextOf(text, packageText, &fault))
        return EXIT_OK;
    Complain(what + " '" + text + "' cannot be stored in a package, whose names and texts are code page 1252: "
             + BCL_TextFaultText(fault));
    return EXIT_USAGE;
}

// These are Windows codes, not errno values: 13 means damaged data here, but permission denied as
// an errno on Linux. Errno values go to strerror instead.
std::string SystemErrorText(unsigned long code)
{
    static const struct {
        unsigned long code;
        const char* text;
    } known[] = {
        {2, "no such file"},
        {3, "no such folder"},
        {5, "access denied"},
        {8, "not enough memory"},
        {13, "the data is damaged"},
        {19, "the disk is write-protected"},
        {23, "the content does not match its CRC-32"},
        {31, "a device failed"},
        {32, "the file is in use by another process"},
        {50, "not supported on this system"},
        {80, "the file exists"},
        {112, "not enough space on the disk"},
        {123, "not a plain file name"},
        {145, "the folder is not empty"},
        {183, "the file exists"},
        {223, "the file is too large"},
        {1117, "an input or output error of the device"},
    };
    for (const auto& entry : known)
        if (entry.code == code)
            return entry.text;
    return "system error " + std::to_string(code);
}

int UsageError(const std::string& message)
{
    Complain(message);
    std::fprintf(stderr, "Try 'patchtool --help'.\n");
    return EXIT_USAGE;
}

int RefuseOutputNotAFile(const std::string& output, const std::string& command)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Follows links, so a link to a folder counts as a folder. A query that fails gives a status
    // that exists() takes for a missing file, and the output then passes this check.
    const fs::file_status status = fs::status(PathOfSystemText(output), error);
    if (!fs::exists(status) || fs::is_regular_file(status))
        return EXIT_OK;
    const char* kind = fs::is_directory(status) ? "a folder"
                       : fs::is_fifo(status)     ? "a pipe"
                       : fs::is_character_file(status) || fs::is_block_file(status) ? "a device"
                                                                                   : "a special file";
    Complain(output + ": is " + kind + "; " + command + " writes its output only as a new or a regular file");
    return EXIT_ERROR;
}

int RefuseOutputFolderMissing(const std::string& output)
{
    namespace fs = std::filesystem;
    const fs::path folder = PathOfSystemText(output).parent_path();
    if (folder.empty())
        return EXIT_OK; // the current folder
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::is_directory(status))
        return EXIT_OK;
    const std::string name = PathText(folder);
    // Tested before `error`, because a missing folder may set that too and would then be told as
    // one that cannot be reached.
    if (status.type() == fs::file_type::not_found)
        Complain(output + ": its folder " + name + " does not exist (" + error.message()
                 + "); make the folder first, or give a path in one that exists");
    else if (error)
        Complain(output + ": its folder " + name + " cannot be reached: " + error.message());
    else
        Complain(output + ": " + name + " is not a folder; give a path in a folder that exists");
    return EXIT_ERROR;
}

int RefuseTempBeside(const std::string& output, unsigned long code, const std::string& outcome)
{
    Complain(output + ": no temporary file can be made beside it: "
             + (code ? SystemErrorText(code) : std::string("the system gave no reason")) + "; " + outcome);
    return EXIT_ERROR;
}

const char* AppliesToNoInstallation(PatchFileReader& reader)
{
    const CHAR* target = reader.QueryTargetName(nullptr);
    if (!target || !*target)
        return "it names no target file";
    if (reader.QueryChecksumValues().empty())
        return "it accepts no CRC-32 of its target file";
    return nullptr;
}

bool IsExecutable(const std::string& name)
{
    // The result is false also for a file that cannot be opened or has fewer than two bytes:
    // OpenPackage then tries it as a package file, and that path reports the error.
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return false;
    char magic[2] = {};
    bool exe = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    std::fclose(f);
    return exe;
}

const char* const kNoSystemTextReason =
    "its name has a character that this system's ANSI code page lacks, so patchtool cannot open it";

bool OpensAsPackage(const std::string& name)
{
    std::error_code error;
    // Comes before the file is opened, because opening a pipe just to look at it could block or
    // take bytes meant for another reader.
    if (!std::filesystem::is_regular_file(PathOfSystemText(name), error))
        return false;
    if (IsExecutable(name))
        return OpenExePackage(name.c_str()).status == ExePackageStatus::Opened;
    return PatchFileReader(name.c_str()).QueryOpenError() == 0;
}

namespace {

int OpenPackageFile(const std::string& name, OpenedPackage& out)
{
    out.reader = std::make_unique<PatchFileReader>(name.c_str());
    // 0 means opened and -1 a header that cannot be read; any other value is treated as an errno
    // and worded by strerror.
    if (const int error = out.reader->QueryOpenError()) {
        // Leaves `out` empty on failure, so that no caller goes on with a reader that has no
        // package behind it.
        out.reader.reset();
        if (error == -1) {
            Complain(name + ": not a package (no readable header)");
            return EXIT_DAMAGED;
        }
        Complain(name + ": " + std::strerror(error));
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

int OpenExecutablePackage(const std::string& name, OpenedPackage& out)
{
    ExePackage opened = OpenExePackage(name.c_str());
    // Each case returns except NoMemory, which leaves the switch for the message at the end. `out`
    // receives the reader only for Opened.
    switch (opened.status) {
    case ExePackageStatus::Opened:
        out.reader = std::move(opened.reader);
        return EXIT_OK;
    case ExePackageStatus::CannotOpen:
        Complain(name + ": " + std::strerror(opened.error));
        return EXIT_ERROR;
    case ExePackageStatus::SizeUnknown:
        Complain(name + ": its size cannot be told");
        return EXIT_ERROR;
    case ExePackageStatus::NotExecutable:
        Complain(name + ": not a readable executable: " + opened.fault);
        return EXIT_DAMAGED;
    case ExePackageStatus::NoPackage:
        Complain(name + ": carries no package (no resource 100, name 100)");
        return EXIT_DAMAGED;
    case ExePackageStatus::NoHeader:
        Complain(name + ": the package it carries has no readable header");
        return EXIT_DAMAGED;
    case ExePackageStatus::NoMemory:
        break;
    }
    Complain(name + ": not enough memory to read it");
    return EXIT_ERROR;
}

} // namespace

int OpenPackage(const std::string& name, OpenedPackage& out)
{
    std::error_code error;
    if (std::filesystem::is_directory(PathOfSystemText(name), error)) {
        Complain(name + ": is a folder, not a package");
        return EXIT_ERROR;
    }
    if (IsExecutable(name))
        return OpenExecutablePackage(name, out);
    return OpenPackageFile(name, out);
}

// Keeps the pointer, not a copy, so the text behind `what` must outlive the object. A count of 0
// stands for an unknown total, which Step then leaves out.
Progress::Progress(const char* what, std::size_t count)
    : shown(BCL_IsTerminal(stderr) != 0), verb(what), total(count)
{
}

Progress::~Progress()
{
    if (shown && done)
        std::fprintf(stderr, "\r\033[K");
}

void Progress::Step(const std::string& name)
{
    ++done;
    if (!shown)
        return;
    // With the verb "packing", 3 of 12 and a.dll, this draws "packing 3/12 a.dll" over the line
    // before. No newline follows, so the next call can overwrite it and the destructor can erase
    // it.
    if (total)
        std::fprintf(stderr, "\r\033[K%s %zu/%zu %s", verb, done, total, Shown(name).c_str());
    else
        std::fprintf(stderr, "\r\033[K%s %zu %s", verb, done, Shown(name).c_str());
}

std::string HexText(std::uint32_t value)
{
    // Two characters for "0x", eight digits and the closing null make 11; 0xBEEF becomes
    // "0x0000beef".
    char text[11];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

bool ParseChecksum(const std::string& text, std::uint32_t& value)
{
    // strtoull takes a sign and turns a negative number into a large unsigned one, so a leading
    // sign is refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // The base is set here and not left to strtoull, so "010" is ten, not eight. "0x" alone is too
    // short for hex; read as decimal it stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull sets errno on overflow but does not clear it, so an older error would look like a
    // failure of this call.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Refuses an overflow, trailing characters as in "12z", and a number above 32 bits: 4294967295
    // passes, 4294967296 does not. `value` stays untouched on refusal.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}
