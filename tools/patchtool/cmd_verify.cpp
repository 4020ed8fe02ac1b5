#include <cstdio>

#include "tool.h"
#include "walk.h"

// patchtool verify PKG
int RunVerify(const Args& args)
{
    if (args.size() != 1)
        return UsageError("verify: name one package");
    OpenedPackage package;
    if (int code = OpenPackage(args[0], package))
        return code;
    Progress progress("verifying", 0);
    PackageSummary summary = SummarizePackage(*package.reader, PATCH_CHECK_CONTENT,
                                         [&](const std::string& name) { progress.Step(FromPackage(name)); });
    if (!summary.walk.sound) {
        std::string where = summary.walk.faultEntry.empty() ? std::string()
                                                      : "entry '" + FromPackage(summary.walk.faultEntry) + "', ";
        Complain(args[0] + ": damaged: " + where + "offset " + std::to_string(summary.walk.faultOffset)
                 + ": " + FromPackage(summary.walk.fault));
        return EXIT_DAMAGED;
    }
    std::uint64_t size = 0;
    for (const EntrySummary& e : summary.entries)
        size += e.size;
    const char* none = AppliesToNoInstallation(*package.reader);
    std::printf("%s: sound, %zu entries, %llu bytes%s%s\n", args[0].c_str(), summary.entries.size(),
                static_cast<unsigned long long>(size), none ? "; applies to no installation: " : "",
                none ? none : "");
    return EXIT_OK;
}
