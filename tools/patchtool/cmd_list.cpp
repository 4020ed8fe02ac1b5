#include <cstdio>
#include <string>

#include "bclcp1252.h"
#include "bclfile.h"
#include "bcltime.h"
#include "tool.h"
#include "walk.h"

namespace {

std::string DateText(const std::uint8_t* packed)
{
    BCL_DateTime date;
    date.SetPacked(packed);
    CHAR text[32];
    date.Format("%Y-%o-%e %H:%m:%s", text, sizeof text);
    return text;
}

// Gives one character per attribute in the order of the table, with '-' for a clear bit, so the
// text has a fixed width of five: read-only plus archive gives "r---a".
std::string AttributeText(ULONG attributes)
{
    std::string text;
    const struct {
        ULONG bit;
        char letter;
    } letters[] = {{BATTR_READONLY, 'r'}, {BATTR_HIDDEN, 'h'}, {BATTR_SYSTEM, 's'},
                   {BATTR_DIRECTORY, 'd'}, {BATTR_ARCHIVE, 'a'}};
    for (const auto& l : letters)
        text += (attributes & l.bit) ? l.letter : '-';
    return text;
}

std::string MethodText(const EntrySummary& e)
{
    if (e.removal)
        return "remove";
    if (e.delta || e.delta2)
        return e.delta2 ? "delta2" : "delta";
    // A file's chunks of one method, or with stored chunks where they did
    // not shrink, are named by it; LZW beside LZR is mixed.
    if ((e.lzw && e.lzr) || (e.stored && e.lzw && !e.lzr))
        return "mixed";
    if (e.lzr)
        return "lzr";
    if (!e.stored && !e.lzw)
        return "-"; // no sound chunk
    return e.lzw ? "lzw" : "stored";
}

// A JSON string of a UTF-8 text, in ASCII: every other character as \uXXXX
// (a pair of surrogates beyond U+FFFF), a byte of no character as U+FFFD.
// So the output is the same on every system and through any terminal.
std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    auto escape = [&out](std::uint32_t unit) {
        char esc[16];
        std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(unit & 0xFFFF));
        out += esc;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t c = 0;
        const std::size_t length = BCL_NextUtf8(utf8, at, c);
        at += length ? length : 1;
        if (!length)
            c = 0xFFFD;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            escape(0xD800 + ((c - 0x10000) >> 10));
            escape(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            escape(c);
        }
    }
    return out + "\"";
}

// A package's text (code page 1252) as a JSON string.
std::string Json(const std::string& packageText)
{
    return JsonString(BCL_Utf8From1252(packageText));
}

// A record's CRC-32 as `patchtool crc` prints it; "-" where none is recorded.
std::string CrcText(std::uint32_t crc)
{
    return crc ? HexText(crc) : "-";
}

void PrintText(const std::string& file, PatchFileReader& reader, const PackageSummary& summary)
{
    std::printf("package:      %s\n", file.c_str());
    std::printf("target:       %s\n", ShownPackageText(reader.QueryTargetName(nullptr)).c_str());
    std::printf("description:  %s\n", ShownPackageText(reader.QueryDescription(nullptr)).c_str());
    std::printf("second name:  %s\n", ShownPackageText(reader.QuerySecondName(nullptr)).c_str());
    std::printf("accepted:    ");
    const auto sums = reader.QueryChecksumValues();
    for (ULONG v : sums)
        std::printf(" %s", HexText(v).c_str());
    std::printf("%s\n", sums.empty() ? " (none)" : "");
    std::printf("integrity:    %s\n", summary.walk.integrityWords
                                         ? "length and CRC-32 recorded"
                                         : "none recorded (a package of an older writer)");
    std::printf("entries:      %zu\n\n", summary.entries.size());
    if (summary.entries.empty())
        return;
    std::printf("%-5s  %-19s  %-19s  %-19s  %10s  %-10s  %6s  %-6s  %10s  %s\n", "attrs", "created",
                "written", "accessed", "size", "crc", "chunks", "method", "stored", "name");
    for (const EntrySummary& e : summary.entries) {
        const std::string from = e.baseName.empty() ? "" : " (from " + ShownPackageText(e.baseName) + ")";
        std::printf("%-5s  %-19s  %-19s  %-19s  %10llu  %-10s  %6u  %-6s  %10llu  %s%s\n",
                    AttributeText(e.info.attributes).c_str(), DateText(e.info.created).c_str(),
                    DateText(e.info.written).c_str(), DateText(e.info.accessed).c_str(),
                    static_cast<unsigned long long>(e.size), CrcText(e.contentCrc).c_str(), e.chunks,
                    MethodText(e).c_str(), static_cast<unsigned long long>(e.storedSize),
                    ShownPackageText(e.name).c_str(), from.c_str());
    }
}

void PrintJson(const std::string& file, PatchFileReader& reader, const PackageSummary& summary)
{
    std::printf("{\n  \"package\": %s,\n", JsonString(BCL_Utf8OfSystemText(file)).c_str());
    std::printf("  \"targetName\": %s,\n", Json(reader.QueryTargetName(nullptr)).c_str());
    std::printf("  \"description\": %s,\n", Json(reader.QueryDescription(nullptr)).c_str());
    std::printf("  \"secondName\": %s,\n", Json(reader.QuerySecondName(nullptr)).c_str());
    std::printf("  \"checksums\": [");
    const auto sums = reader.QueryChecksumValues();
    for (std::size_t i = 0; i < sums.size(); ++i)
        std::printf("%s\"%s\"", i ? ", " : "", HexText(sums[i]).c_str());
    std::printf("],\n  \"entries\": [");
    for (std::size_t i = 0; i < summary.entries.size(); ++i) {
        const EntrySummary& e = summary.entries[i];
        std::printf("%s\n    {\"name\": %s, \"attributes\": %lu, \"created\": %s, \"written\": %s, "
                    "\"accessed\": %s, \"size\": %llu, \"crc\": %s, \"chunks\": %u, \"method\": \"%s\", "
                    "\"storedSize\": %llu%s}",
                    i ? "," : "", Json(e.name).c_str(),
                    static_cast<unsigned long>(e.info.attributes),
                    Json(DateText(e.info.created)).c_str(), Json(DateText(e.info.written)).c_str(),
                    Json(DateText(e.info.accessed)).c_str(), static_cast<unsigned long long>(e.size),
                    e.contentCrc ? Json(HexText(e.contentCrc)).c_str() : "null", e.chunks,
                    MethodText(e).c_str(), static_cast<unsigned long long>(e.storedSize),
                    e.baseName.empty() ? "" : (", \"base\": " + Json(e.baseName)).c_str());
    }
    std::printf("%s],\n  \"integrityWords\": %s,\n  \"sound\": %s", summary.entries.empty() ? "" : "\n  ",
                summary.walk.integrityWords ? "true" : "false", summary.walk.sound ? "true" : "false");
    if (!summary.walk.sound)
        std::printf(",\n  \"fault\": {\"entry\": %s, \"offset\": %llu, \"reason\": %s}",
                    Json(summary.walk.faultEntry).c_str(),
                    static_cast<unsigned long long>(summary.walk.faultOffset), Json(summary.walk.fault).c_str());
    std::printf("\n}\n");
}

} // namespace

// patchtool list [--json] PKG
int RunList(const Args& args)
{
    bool json = false;
    std::string file;
    for (const std::string& a : args) {
        if (a == "--json")
            json = true;
        else if (!a.empty() && a[0] == '-')
            return UsageError("list: unknown option " + a);
        else if (file.empty())
            file = a;
        else
            return UsageError("list: name one package");
    }
    if (file.empty())
        return UsageError("list: name one package");
    OpenedPackage package;
    if (int code = OpenPackage(file, package))
        return code;
    // The same check as extract's: an older package without integrity words
    // is expanded to be vouched for; verify expands every package.
    PackageSummary summary = SummarizePackage(*package.reader, PATCH_CHECK_STANDARD);
    if (json)
        PrintJson(file, *package.reader, summary);
    else
        PrintText(file, *package.reader, summary);
    if (!summary.walk.sound) {
        Complain(file + ": damaged at offset " + std::to_string(summary.walk.faultOffset) + ": "
                 + FromPackage(summary.walk.fault));
        return EXIT_DAMAGED;
    }
    return EXIT_OK;
}
