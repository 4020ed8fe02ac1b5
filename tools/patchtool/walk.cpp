#include "walk.h"

#include <cstring>

namespace {

class Summarizer : public PatchWalkVisitor {
public:
    Summarizer(PackageSummary& out, const std::function<void(const std::string&)>& each)
        : summary(out), onEntry(each)
    {
    }

    const char* OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t offset) override
    {
        EntrySummary entry;
        entry.name = name;
        entry.offset = offset;
        entry.info = FileInfoOf(record);
        entry.contentCrc = record.contentCrc;
        summary.entries.push_back(entry);
        if (onEntry)
            onEntry(entry.name);
        return nullptr;
    }

    void OnDeltaBase(const DeltaBaseInfo&, const std::string& baseName) override
    {
        summary.entries.back().baseName = baseName;
    }

    void OnChunk(const ChunkHeader& chunk) override
    {
        EntrySummary& entry = summary.entries.back();
        ++entry.chunks;
        entry.size += chunk.plainLength;
        entry.storedSize += chunk.storedLength;
        switch (chunk.method) {
        case METHOD_LZW: entry.lzw = true; break;
        case METHOD_LZR: entry.lzr = true; break;
        case METHOD_DELTA_BASE: entry.delta = true; break;
        case METHOD_DELTA: entry.delta = true; break;
        case METHOD_DELTA2: entry.delta2 = true; break;
        case METHOD_REMOVE: entry.removal = true; break;
        default: entry.stored = true; break;
        }
    }

private:
    PackageSummary& summary;
    // A reference, so the callable must outlive the visitor; the default argument lasts until the
    // SummarizePackage call ends.
    const std::function<void(const std::string&)>& onEntry;
};

} // namespace

PackageSummary SummarizePackage(PatchFileReader& reader, PATCH_CHECK depth,
                                const std::function<void(const std::string&)>& onEntry)
{
    PackageSummary summary;
    Summarizer visitor(summary, onEntry);
    summary.walk = CheckPackage(reader, depth, &visitor);
    return summary;
}
