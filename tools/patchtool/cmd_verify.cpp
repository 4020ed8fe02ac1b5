/*
 * Expands the whole package and reports either its totals or the first fault, with the entry and
 * offset where it lies.
 */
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
    // A total of 0 means unknown: the line counts up without a "/total" part.
    Progress progress("verifying", 0);
    PackageSummary summary = SummarizePackage(*package.reader, PATCH_CHECK_CONTENT,
                                         [&](const std::string& name) { progress.Step(name); });
    if (!summary.walk.sound) {
        std::string where = summary.walk.faultEntry.empty() ? std::string()
                                                      : "entry '" + summary.walk.faultEntry + "', ";
        Complain(args[0] + ": damaged: " + where + "offset " + std::to_string(summary.walk.faultOffset)
                 + ": " + summary.walk.fault);
        return EXIT_DAMAGED;
    }
    // Summed in 64 bits, as the entries together may exceed 4 GiB.
    std::uint64_t size = 0;
    for (const EntrySummary& e : summary.entries)
        size += e.size;
    std::printf("%s: sound, %zu entries, %llu bytes\n", args[0].c_str(), summary.entries.size(),
                static_cast<unsigned long long>(size));
    return EXIT_OK;
}
