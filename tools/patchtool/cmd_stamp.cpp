#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bclin.h"
#include "bclos.h"
#include "bclout.h"
#include "bclpestamp.h"
#include "bcltemp.h"
#include "patchres.h"
#include "patchwalk.h"
#include "pathtext.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

// An executable carries a package of at most this many bytes.
constexpr std::uint64_t MAX_STAMPED_PACKAGE = 0x7FFFFFFF;

struct StampOptions {
    std::string updater, package, output;
};

int ParseStamp(const Args& args, StampOptions& o)
{
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size())
                return UsageError("stamp: -o needs a file name");
            // Takes the next argument as it is, even one that begins with '-', and skips it in the
            // loop. If -o is repeated, the last one counts.
            o.output = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return UsageError("stamp: unknown option " + args[i]);
        } else {
            operands.push_back(args[i]);
        }
    }
    if (operands.size() != 2 || o.output.empty())
        return UsageError("stamp: name an updater, a package and -o OUT.EXE");
    o.updater = operands[0];
    o.package = operands[1];
    return EXIT_OK;
}

// The output replaces whatever it names: it must not be one of the inputs,
// under any name (another path, a link).
int RefuseOverwritingInputs(const StampOptions& o)
{
    std::error_code error;
    const fs::path output = PathOfSystemText(o.output);
    if (!fs::exists(output, error))
        return EXIT_OK;
    for (const std::string& input : {o.updater, o.package})
        if (fs::equivalent(output, PathOfSystemText(input), error)) {
            Complain(o.output + ": is the input " + input + "; not stamped");
            return EXIT_ERROR;
        }
    return EXIT_OK;
}

// The temporary copy is removed unless it was put in place.
class TempFile {
public:
    // Closes before removing, since Windows does not normally delete a file that is still open. A
    // null stream means already closed; an empty name means nothing to remove.
    ~TempFile()
    {
        if (stream)
            std::fclose(stream);
        if (!name.empty())
            BCL_RemoveFile(name.c_str());
    }
    // Needs an open stream. The result counts, because buffered bytes may reach the disk only here
    // and a full disk can show up this late. The pointer is cleared even on failure: after fclose
    // the stream must not be used again.
    bool Close()
    {
        const bool closed = std::fclose(stream) == 0;
        stream = nullptr;
        return closed;
    }
    // Forgets the name, so that the destructor has no file to remove.
    void Kept() { name.clear(); }

    std::FILE* stream = nullptr;
    std::string name;
};

// Copies every byte of the package through the writer, from its start.
bool CopyPackage(PatchFileReader& reader, BCL_ImageWriter& writer)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[CHUNK_SIZE]);
    if (!reader.Rewind())
        return false;
    ULONG got = 0;
    // A Read that returns false ends the loop and is taken as the end of the package; only a
    // failed Rewind or Write makes the copy fail.
    while (reader.Read(block.get(), CHUNK_SIZE, &got))
        if (!writer.Write(block.get(), got))
            return false;
    return true;
}

// The copy's package is checked where it now lies, in the copy: the bytes
// stamped are exactly the bytes checked.
int CheckStampedPackage(const std::string& copy, const StampOptions& o, std::uint64_t size)
{
    OpenedPackage stamped;
    if (int code = OpenPackage(copy, stamped))
        return code;
    if (stamped.reader->QuerySize() != size) {
        Complain(o.output + ": the copy carries " + std::to_string(stamped.reader->QuerySize()) + " bytes, not the "
                 + std::to_string(size) + " of the package; not stamped");
        return EXIT_ERROR;
    }
    const PatchWalkResult walk = CheckPackage(*stamped.reader, PATCH_CHECK_STANDARD);
    if (!walk.sound) {
        Complain(o.package + ": damaged at offset " + std::to_string(walk.faultOffset) + ": "
                 + FromPackage(walk.fault) + "; not stamped");
        return EXIT_DAMAGED;
    }
    return EXIT_OK;
}

} // namespace

// patchtool stamp UPDATER.EXE PKG -o OUT.EXE
int RunStamp(const Args& args)
{
    StampOptions o;
    if (int code = ParseStamp(args, o))
        return code;
    if (int code = RefuseOutputNotAFile(o.output, "stamp"))
        return code;
    if (int code = RefuseOutputFolderMissing(o.output))
        return code;
    if (!IsExecutable(o.updater) && IsExecutable(o.package) && OpensAsPackage(o.updater))
        return UsageError("stamp: " + o.updater + " is a package and " + o.package
                          + " an executable: the two appear swapped; the order is stamp UPDATER.EXE PKG -o OUT.EXE");
    if (!IsExecutable(o.updater)) {
        Complain(o.updater + ": not a Windows executable");
        return EXIT_ERROR;
    }
    if (IsExecutable(o.package)) {
        Complain(o.package + ": an executable, not a package file");
        return EXIT_ERROR;
    }
    if (int code = RefuseOverwritingInputs(o))
        return code;

    // Both inputs are held against writers until the copy is complete.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(BCL_OpenHeldInput(o.updater.c_str()), std::fclose);
    if (!held) {
        Complain(o.updater + ": cannot be read: " + std::strerror(errno)); // the open's own reason
        return EXIT_ERROR;
    }
    BCL_StreamBytes updater(held.get());
    OpenedPackage package;
    if (int code = OpenPackage(o.package, package))
        return code;
    // An updater that no installation would let through its target check
    // is of no use to anyone.
    if (const char* none = AppliesToNoInstallation(*package.reader)) {
        Complain(o.package + ": applies to no installation: " + none
                 + " (build it with --target and --accept or --accept-file); not stamped");
        return EXIT_USAGE;
    }
    const std::uint64_t size = package.reader->QuerySize();
    if (size > MAX_STAMPED_PACKAGE) {
        Complain(o.package + ": too large to be carried by an executable (at most 2 GiB - 1 bytes)");
        return EXIT_ERROR;
    }
    BCL_PeStamp stamp;
    std::string fault;
    if (!updater.IsValid() || !stamp.Plan(updater, PACKAGE_RESOURCE, PACKAGE_RESOURCE, size, fault)) {
        Complain(o.updater + ": cannot carry a package: " + (fault.empty() ? "its size cannot be told" : fault));
        return EXIT_ERROR;
    }
    if (stamp.RemovesSignature())
        Complain("warning: " + o.updater + " is signed (Authenticode); stamping removes the signature: " + o.output
                 + " is unsigned, sign it after stamping");

    TempFile temp;
    temp.stream = BCL_CreateTempBeside(o.output, temp.name);
    if (!temp.stream)
        return RefuseTempBeside(o.output, BCL_QueryOSError(), "not stamped");
    const bool written = stamp.Write(updater, temp.stream,
                                     [&](BCL_ImageWriter& writer) { return CopyPackage(*package.reader, writer); },
                                     fault);
    if (!temp.Close() || !written) {
        Complain(o.output + ": " + (fault.empty() ? "the copy could not be written" : fault) + "; not stamped");
        return EXIT_ERROR;
    }
    if (int code = CheckStampedPackage(temp.name, o, size))
        return code;

    std::error_code error;
    fs::permissions(PathOfSystemText(temp.name),
                    fs::status(PathOfSystemText(o.updater), error).permissions() | fs::perms::owner_write, error);
    if (!BCL_ReplaceFile(temp.name.c_str(), o.output.c_str())) {
        Complain(o.output + ": the stamped copy cannot be put in place: " + SystemErrorText(BCL_QueryOSError()));
        return EXIT_ERROR;
    }
    temp.Kept();
    std::printf("%s: carries %s (%llu bytes)\n", o.output.c_str(), o.package.c_str(),
                static_cast<unsigned long long>(size));
    return EXIT_OK;
}
