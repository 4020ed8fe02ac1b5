/*
 * Holds file information in memory and moves it to and from the file system through BCL_FindFile,
 * BCL_FindEntries and BCL_WriteFileInfo. Reads all end in GetFileInfo and writes in SetInfoOn,
 * while a list builds its entries straight from what the search finds and owns them until it is
 * destroyed. Results are flags, and the reason for a failure goes to SetError, whose last argument
 * is 0 here with system codes and 1 with library codes. A failed GetFileInfo clears the valid
 * flag, which Read, Write and QueryName test before they do anything.
 */
#include "bclfile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bclfileos.h"
#include "bclos.h"
#include "bcltext.h"
#include "fileorigins.h"

namespace {

constexpr const CHAR* SOURCE = "bclfile";

// Origins of this unit's recordings: identifiers of each recording call in
// the library's error interface, kept as they were numbered; not positions
// in this file.
namespace FileInfoOrigin {
constexpr INT CONSTRUCT = 88;
constexpr INT COPY_CONSTRUCT = 102;
constexpr INT ASSIGN = 113;
constexpr INT QUERY_NAME_TOO_SMALL = 147;
constexpr INT QUERY_NAME_NO_FILE = 152;
constexpr INT SET_DATE = 258;
constexpr INT READ = 277;
constexpr INT WRITE = 292;
} // namespace FileInfoOrigin

namespace FileListOrigin {
constexpr INT GOTO_HEAD = 394;
constexpr INT GOTO_TAIL = 413;
constexpr INT GOTO_NEXT = 432;
constexpr INT GOTO_PREV = 451;
constexpr INT QUERY_FILE_INFO = 471;
constexpr INT QUERY_ENT_NAME = 489;
constexpr INT QUERY_ENT_ATTRS = 506;
constexpr INT QUERY_ENT_SIZE = 524;
constexpr INT QUERY_ENT_DATE = 542;
constexpr INT QUERY_ENT_OS_INFO = 562;
} // namespace FileListOrigin

// Recordings made here for the system unit, under its name (fileorigins.h).
constexpr const CHAR* GET_SIGNATURE = "BCL_FileInfo::GetFileInfo(const CHAR*)";
constexpr const CHAR* SET_SIGNATURE = "BCL_FileInfo::SetFileInfo()";
constexpr const CHAR* WRITE_TO_SIGNATURE = "BCL_FileInfo::WriteTo(std::FILE*)";
constexpr const CHAR* READ_ENTRIES_SIGNATURE = "BCL_FileList::ReadEntries()";
constexpr ULONG ERROR_INVALID_NAME_CODE = 123; // the Windows system error code

// How a refused step of BCL_WriteFileInfo is recorded.
struct StepRecording {
    const CHAR* signature;
    INT origin;
};

// ATTRIBUTES shares the return after the switch, so a value without a case of its own still gets a
// recording. The caller has already ruled NONE out.
StepRecording RecordingOf(BCL_FileInfoStep step)
{
    switch (step) {
    case BCL_FileInfoStep::HANDLE: return {WRITE_TO_SIGNATURE, FileInfoSystemOrigin::WRITE_TO};
    case BCL_FileInfoStep::OPEN: return {SET_SIGNATURE, FileInfoSystemOrigin::SET_FILE_INFO_OPEN};
    case BCL_FileInfoStep::ATTRIBUTES:
    case BCL_FileInfoStep::NONE: break;
    }
    return {SET_SIGNATURE, FileInfoSystemOrigin::SET_FILE_INFO_ATTRIBUTES};
}

// Windows file attribute numbers.
constexpr ULONG WIN_READONLY = 0x01;
constexpr ULONG WIN_HIDDEN = 0x02;
constexpr ULONG WIN_SYSTEM = 0x04;
constexpr ULONG WIN_DIRECTORY = 0x10;
constexpr ULONG WIN_ARCHIVE = 0x20;

struct AttrPair {
    ULONG library;
    ULONG windows;
};

// The two words agree only in the first three bits. 0x10 is archive in the library word but
// directory in the Windows one, so a word must be translated before it is compared with constants
// of the other kind.
constexpr AttrPair AttrTable[] = {
    {BATTR_READONLY, WIN_READONLY},
    {BATTR_HIDDEN, WIN_HIDDEN},
    {BATTR_SYSTEM, WIN_SYSTEM},
    {BATTR_DIRECTORY, WIN_DIRECTORY},
    {BATTR_ARCHIVE, WIN_ARCHIVE},
};

// The bits of `bits` that one column of AttrTable holds, as the other
// column gives them.
ULONG TranslateAttrs(ULONG bits, ULONG AttrPair::*from, ULONG AttrPair::*to)
{
    ULONG translated = 0;
    // From Windows to library, 0x21 (read-only and archive) becomes 0x01 | 0x10 = 0x11; a bit
    // without a row, such as 0x80, adds nothing.
    for (const AttrPair& pair : AttrTable)
        if (bits & pair.*from)
            translated |= pair.*to;
    return translated;
}

// The one date object that QueryEntDate hands out, for every list.
BCL_DateTime& SharedEntryDate()
{
    static BCL_DateTime date;
    return date;
}

// A list entry for what the system found; null when it cannot be made.
BCL_FileInfo* NewEntry(const CHAR* entryName, const BCL_FoundFile& found)
{
    // The 64-bit size is kept as two 32-bit halves: 5368709120 bytes (0x140000000) give high 1 and
    // low 0x40000000.
    const ULONG low = static_cast<ULONG>(found.size);
    const ULONG high = static_cast<ULONG>(found.size >> 32);
    return new (std::nothrow) BCL_FileInfo(entryName, found.attrs, low, high, found.created,
                                           found.accessed, found.written,
                                           found.hasOSInfo ? found.osInfo : nullptr);
}

} // namespace

ULONG BCL_AttrsFromWin32(ULONG windowsAttrs)
{
    return TranslateAttrs(windowsAttrs, &AttrPair::windows, &AttrPair::library);
}

ULONG BCL_AttrsToWin32(ULONG attrs)
{
    return TranslateAttrs(attrs, &AttrPair::library, &AttrPair::windows);
}

void BCL_StoreLocalDate(BCL_DateTime& date, INT year, INT month, INT day, INT hour, INT minute,
                        INT second, INT weekday)
{
    // Month first: a day the new month lacks is cleared by SetMonth and
    // set again by the day and year that follow, so the date arrives whole.
    date.SetMonth(static_cast<BMONTH>(month));
    date.SetDay(day);
    date.SetYear(static_cast<USHORT>(year));
    date.SetHour(hour);
    date.SetMinute(minute);
    date.SetSecond(second);
    // The weekday arrives counted from 0 and BWEEKDAY is counted from 1 here, so 0 is stored as 1.
    date.SetDayOfWeek(static_cast<BWEEKDAY>(weekday + 1));
}

BCL_DateUse BCL_ClassifyDate(const BCL_DateTime& date)
{
    BMONTH month = date.QueryMonth();
    // Tested before the ranges, so a date without month or day counts as unset whatever its other
    // fields hold, and is later skipped without an error.
    if (month == 0 || date.QueryDay() == 0)
        return BCL_DateUse::Unset;
    USHORT year = date.QueryYear();
    // The month is checked first because QueryDaysInMonth may only be asked about months 1 to 12.
    // The years are the limits of Windows file times: 1601 is where they start counting, 30827 is
    // the last year a SYSTEMTIME can hold.
    if (month > 12 || date.QueryDay() > date.QueryDaysInMonth(month) || date.QueryHour() > 23 ||
        date.QueryMinute() > 59 || date.QuerySecond() > 59 || year < 1601 || year > 30827)
        return BCL_DateUse::Invalid;
    return BCL_DateUse::Valid;
}

// ---- BCL_FileInfo ----

BCL_FileInfo::BCL_FileInfo(const CHAR* fileName)
{
    GetFileInfo(fileName);
}

BCL_FileInfo::BCL_FileInfo(const CHAR* fileName, ULONG attrs, ULONG low, ULONG high,
                           const BCL_DateTime& createdDate, const BCL_DateTime& accessedDate,
                           const BCL_DateTime& writtenDate, const void* findRecord)
    : attributes(attrs), sizeLow(low), sizeHigh(high),
      created(createdDate), accessed(accessedDate), written(writtenDate)
{
    // A null file name is stored as an empty one, so a null result here means that the copy
    // failed, and that alone makes the new object invalid.
    name = BCL_CopyText(fileName ? fileName : "", &nameLength);
    valid = name != nullptr;
    if (!valid)
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::BCL_FileInfo(const CHAR*,...)", SOURCE,
                 FileInfoOrigin::CONSTRUCT, 1);
    // Always copies the full BFILE_OSINFO_SIZE bytes, so the record passed in must be at least
    // that long. Without one the member keeps its initial zeros.
    if (findRecord)
        std::memcpy(osInfo, findRecord, sizeof osInfo);
}

BCL_FileInfo::BCL_FileInfo(const BCL_FileInfo& other)
    : BCL_Object(other), valid(other.valid), attributes(other.attributes),
      sizeLow(other.sizeLow), sizeHigh(other.sizeHigh),
      created(other.created), accessed(other.accessed), written(other.written)
{
    std::memcpy(osInfo, other.osInfo, sizeof osInfo);
    name = BCL_CopyText(other.name, &nameLength);
    // An object whose first read failed may have no name at all; copying that is no failure. Only
    // a name that was there and could not be copied makes the copy invalid.
    if (other.name && !name) {
        valid = 0;
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::BCL_FileInfo(const BCL_FileInfo&)", SOURCE,
                 FileInfoOrigin::COPY_CONSTRUCT, 1);
    }
}

BCL_FileInfo& BCL_FileInfo::operator=(const BCL_FileInfo& other)
{
    if (this == &other)
        return *this;
    ULONG length = 0;
    // The only step that can fail comes first, into a local pointer, so that running out of memory
    // leaves the target's name and values whole.
    CHAR* copy = BCL_CopyText(other.name, &length);
    if (other.name && !copy) {
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::operator=(const BCL_FileInfo&)", SOURCE,
                 FileInfoOrigin::ASSIGN, 1);
        return *this; // unchanged
    }
    BCL_Object::operator=(other);
    delete[] name;
    name = copy;
    nameLength = length;
    valid = other.valid;
    attributes = other.attributes;
    sizeLow = other.sizeLow;
    sizeHigh = other.sizeHigh;
    std::memcpy(osInfo, other.osInfo, sizeof osInfo);
    created = other.created;
    accessed = other.accessed;
    written = other.written;
    return *this;
}

BCL_FileInfo::~BCL_FileInfo()
{
    delete[] name;
}

INT BCL_FileInfo::AdoptName(const CHAR* text)
{
    ULONG length = 0;
    CHAR* copy = BCL_CopyText(text, &length);
    if (!copy)
        return 0;
    // Released only now because the text may be the object's own name: Read passes it through
    // GetFileInfo to here.
    delete[] name;
    name = copy;
    nameLength = length;
    return 1;
}

INT BCL_FileInfo::GetFileInfo(const CHAR* fileName)
{
    constexpr INT origin = FileInfoSystemOrigin::GET_FILE_INFO;
    BCL_FoundFile found;
    // Preset for a null file name: BCL_FindFile is then not called and could not supply a code.
    ULONG osError = ERROR_INVALID_NAME_CODE;
    if (!fileName || !BCL_FindFile(fileName, &found, &osError)) {
        valid = 0;
        SetError(osError, GET_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 0);
        return 0;
    }
    // The name is taken over before any other field is changed. If that fails, the old name, size
    // and dates stay together, though the object is marked invalid.
    if (!AdoptName(fileName)) {
        valid = 0;
        SetError(BERR_NO_MEMORY, GET_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 1);
        return 0;
    }
    attributes = found.attrs;
    sizeLow = static_cast<ULONG>(found.size);
    sizeHigh = static_cast<ULONG>(found.size >> 32);
    created = found.created;
    accessed = found.accessed;
    written = found.written;
    if (found.hasOSInfo)
        std::memcpy(osInfo, found.osInfo, sizeof osInfo);
    valid = 1;
    // Code 0 records the success, replacing the code of an earlier failure.
    SetError(0, GET_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 0);
    return 1;
}

INT BCL_FileInfo::SetFileInfo()
{
    return SetInfoOn(nullptr);
}

INT BCL_FileInfo::WriteTo(std::FILE* stream)
{
    constexpr INT origin = FileInfoSystemOrigin::WRITE_TO;
    if (!stream) {
        SetError(BERR_INVALID_PARAM, WRITE_TO_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 1);
        return 0;
    }
    // When buffered bytes cannot be written, the attributes and dates are not attempted.
    if (std::fflush(stream) != 0) {
        SetError(BCL_QueryOSError(), WRITE_TO_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 0);
        return 0;
    }
    // An object without a name can be written this way, since the name is demanded only when there
    // is no stream.
    return SetInfoOn(stream);
}

// Recorded under the system unit's name, to which these origins belong.
INT BCL_FileInfo::SetInfoOn(std::FILE* stream)
{
    // Neither a file nor a name: nothing to set, and the system is not asked.
    if (!stream && !name) {
        SetError(ERROR_INVALID_NAME_CODE, SET_SIGNATURE, BCL_FILE_OS_SOURCE,
                 FileInfoSystemOrigin::SET_FILE_INFO_ATTRIBUTES, 0);
        return 0;
    }
    // A date never set is left out; so is one the file system cannot hold,
    // and the result then tells of it.
    bool anyInvalid = false;
    // Gives a pointer to the date member itself, or null to leave that time alone. The pointer
    // refers into this object and is used only during the BCL_WriteFileInfo call below. An invalid
    // date is noted in anyInvalid rather than stopping the write, so the other dates still go out.
    auto toWrite = [&anyInvalid](const BCL_DateTime& date) -> const BCL_DateTime* {
        switch (BCL_ClassifyDate(date)) {
        case BCL_DateUse::Valid: return &date;
        case BCL_DateUse::Invalid: anyInvalid = true; return nullptr;
        case BCL_DateUse::Unset: break;
        }
        return nullptr;
    };
    BCL_FileInfoWrite what;
    what.name = name;
    what.stream = stream;
    what.attrs = attributes;
    what.created = toWrite(created);
    what.accessed = toWrite(accessed);
    what.written = toWrite(written);
    const BCL_FileInfoWritten outcome = BCL_WriteFileInfo(what);

    // A refused handle, open or attribute step ends the call here under its own origin; the
    // outcome of the times is then not looked at.
    if (outcome.failed != BCL_FileInfoStep::NONE) {
        const StepRecording recording = RecordingOf(outcome.failed);
        SetError(outcome.osError, recording.signature, BCL_FILE_OS_SOURCE, recording.origin, 0);
        return 0;
    }
    constexpr INT timesOrigin = FileInfoSystemOrigin::SET_FILE_INFO_TIMES;
    // The code for the times is recorded whether or not they were set; the flag below, not this
    // code, decides the result.
    SetError(outcome.timesError, SET_SIGNATURE, BCL_FILE_OS_SOURCE, timesOrigin, 0);
    if (!outcome.timesSet)
        return 0;
    // Comes last so that one bad date does not hold back the rest. With a creation year of 1500
    // and two valid dates, the attributes and those two dates are still handed to the system unit,
    // but the result is 0 and BERR_INVALID_PARAM replaces the code recorded above.
    if (anyInvalid || outcome.dateRefused) {
        SetError(BERR_INVALID_PARAM, SET_SIGNATURE, BCL_FILE_OS_SOURCE, timesOrigin, 1);
        return 0;
    }
    return 1;
}

// Rereads under the stored name. Once a read has failed the object is invalid and further calls
// are refused here, even if the file comes back; calling GetFileInfo with a name makes it valid
// again.
INT BCL_FileInfo::Read()
{
    if (!valid) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::Read()", SOURCE, FileInfoOrigin::READ, 1);
        return 0;
    }
    return GetFileInfo(name);
}

INT BCL_FileInfo::Write()
{
    // This test is all that Write adds: SetFileInfo itself asks only for a name, not for a valid
    // object.
    if (!valid) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::Write()", SOURCE, FileInfoOrigin::WRITE, 1);
        return 0;
    }
    return SetFileInfo();
}

INT BCL_FileInfo::QueryName(CHAR* buffer, const INT size)
{
    if (!valid || !name) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::QueryName(CHAR*,const INT)", SOURCE,
                 FileInfoOrigin::QUERY_NAME_NO_FILE, 1);
        return 0;
    }
    // The sign is tested before the cast, which would turn -1 into a huge size. The extra byte is
    // for the terminating zero: a 10-character name needs a size of 11, and with 10 nothing is
    // copied.
    if (!buffer || size < 0 || static_cast<ULONG>(size) < nameLength + 1) {
        SetError(BERR_BUFFER_TOO_SMALL, "BCL_FileInfo::QueryName(CHAR*,const INT)", SOURCE,
                 FileInfoOrigin::QUERY_NAME_TOO_SMALL, 1);
        return 0;
    }
    std::memcpy(buffer, name, nameLength + 1);
    return 1;
}

INT BCL_FileInfo::SetAttrs(ULONG attrs)
{
    attributes = attrs;
    return 1;
}

ULONG BCL_FileInfo::QuerySize(ULONG* high) const
{
    if (high)
        *high = sizeHigh;
    return sizeLow;
}

// Returns the member itself, so a change made through the reference changes this object and goes
// to the file with the next SetFileInfo or WriteTo.
BCL_DateTime& BCL_FileInfo::QueryDate(BFILEDATE which)
{
    switch (which) {
    case BFILEDATE_ACCESS: return accessed;
    case BFILEDATE_WRITE: return written;
    default: return created;
    }
}

INT BCL_FileInfo::SetDate(BCL_DateTime& date, const BFILEDATE which)
{
    switch (which) {
    case BFILEDATE_CREATION: created = date; return 1;
    case BFILEDATE_ACCESS: accessed = date; return 1;
    case BFILEDATE_WRITE: written = date; return 1;
    }
    // Unlike QueryDate, which falls back to the creation date, an unknown selector is refused
    // here, so that it cannot overwrite a date.
    SetError(BERR_INVALID_PARAM, "BCL_FileInfo::SetDate(BCL_DateTime&,const BFILEDATE)", SOURCE,
             FileInfoOrigin::SET_DATE, 1);
    return 0;
}

INT BCL_FileInfo::QueryOSInfo(void* buffer) const
{
    std::memcpy(buffer, osInfo, sizeof osInfo);
    return 1;
}

// ---- BCL_FileList ----

BCL_FileList::BCL_FileList(const CHAR* searchPattern, ULONG requiredAttrs, ULONG allowedAttrs)
    : required(requiredAttrs), allowed(allowedAttrs)
{
    ULONG length = 0;
    // A null pattern becomes an empty one, so ReadEntries can take a null member as a failed
    // allocation.
    pattern = BCL_CopyText(searchPattern ? searchPattern : "", &length);
    ReadEntries();
    // Moves the inner list's cursor directly. The class's own GotoHead would record an error for
    // an empty list and hide the one ReadEntries may have left.
    entries.GotoHead();
}

BCL_FileList::~BCL_FileList()
{
    // The inner list holds plain pointers, so each entry is deleted here before DeleteAll drops
    // the pointers to them. Pointers obtained from QueryFileInfo end with the list.
    if (entries.GotoHead()) {
        do {
            BCL_FileInfo* entry = nullptr;
            entries.QueryData(&entry);
            delete entry;
        } while (entries.GotoNext());
    }
    entries.DeleteAll();
    delete[] pattern;
}

bool BCL_FileList::Accepts(ULONG attrs) const
{
    // Bits outside the library word are masked off, since no entry could ever have them. With
    // required 0x01 and allowed 0x11, attributes 0x11 pass, 0x10 lacks read-only, and 0x09 fails
    // for its directory bit. A required bit missing from allowed therefore matches nothing.
    ULONG mustHave = required & BATTR_ALL;
    return (attrs & mustHave) == mustHave && (attrs & ~allowed) == 0;
}

void BCL_FileList::AddEntry(BCL_FileInfo* entry)
{
    // Ownership passes to the list only when Append succeeds, and count grows only then. In the
    // other cases the entry is deleted below, where null does no harm.
    if (entry && entry->IsValid() && entries.Append(entry)) {
        ++count;
        return;
    }
    delete entry;
}

// Does not clear the list first: another call appends the matches again after those already held.
// Entries taken before a search fails also stay.
INT BCL_FileList::ReadEntries()
{
    constexpr INT origin = FileListSystemOrigin::READ_ENTRIES;
    if (!pattern) {
        SetError(BERR_NO_MEMORY, READ_ENTRIES_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 1);
        return 0;
    }
    // Captures nothing and gets the list through the context argument. The filter runs before
    // NewEntry, so rejected entries cost no allocation.
    auto take = [](void* context, const CHAR* entryName, const BCL_FoundFile& found) {
        auto* list = static_cast<BCL_FileList*>(context);
        if (list->Accepts(found.attrs))
            list->AddEntry(NewEntry(entryName, found));
    };
    ULONG osError = 0;
    if (!BCL_FindEntries(pattern, take, this, &osError)) {
        SetError(osError, READ_ENTRIES_SIGNATURE, BCL_FILE_OS_SOURCE, origin, 0);
        return 0;
    }
    return 1;
}

// Copies the inner list's code to this object only on failure; a successful move leaves the error
// word as it was.
INT BCL_FileList::Moved(INT result, const CHAR* signature, INT origin)
{
    if (!result)
        SetError(entries.QueryError(), signature, SOURCE, origin, 1);
    return result;
}

INT BCL_FileList::GotoHead()
{
    return Moved(entries.GotoHead(), "BCL_FileList::GotoHead()", FileListOrigin::GOTO_HEAD);
}

INT BCL_FileList::GotoTail()
{
    return Moved(entries.GotoTail(), "BCL_FileList::GotoTail()", FileListOrigin::GOTO_TAIL);
}

INT BCL_FileList::GotoNext()
{
    return Moved(entries.GotoNext(), "BCL_FileList::GotoNext()", FileListOrigin::GOTO_NEXT);
}

INT BCL_FileList::GotoPrev()
{
    return Moved(entries.GotoPrev(), "BCL_FileList::GotoPrev()", FileListOrigin::GOTO_PREV);
}

// The entry returned still belongs to the list and must not be deleted by the caller. Any failure
// to get one is recorded as BERR_CNR_EMPTY, under the signature and origin of the public method
// that asked.
BCL_FileInfo* BCL_FileList::Current(const CHAR* signature, INT origin)
{
    BCL_FileInfo* entry = nullptr;
    if (!entries.QueryData(&entry)) {
        SetError(BERR_CNR_EMPTY, signature, SOURCE, origin, 1);
        return nullptr;
    }
    return entry;
}

BCL_FileInfo* BCL_FileList::QueryFileInfo()
{
    return Current("BCL_FileList::QueryFileInfo()", FileListOrigin::QUERY_FILE_INFO);
}

INT BCL_FileList::QueryEntName(CHAR* buffer, const INT size)
{
    constexpr const CHAR* signature = "BCL_FileList::QueryEntName(CHAR*,const INT)";
    BCL_FileInfo* entry = Current(signature, FileListOrigin::QUERY_ENT_NAME);
    if (!entry)
        return 0;
    if (!entry->QueryName(buffer, size)) {
        // The entry recorded the failure on itself; its code, such as BERR_BUFFER_TOO_SMALL, is
        // repeated on the list, where the caller looks.
        SetError(entry->QueryError(), signature, SOURCE, FileListOrigin::QUERY_ENT_NAME, 1);
        return 0;
    }
    return 1;
}

ULONG BCL_FileList::QueryEntAttrs()
{
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntAttrs()", FileListOrigin::QUERY_ENT_ATTRS);
    // 0 is also the answer for an entry that has none of the library attributes.
    return entry ? entry->QueryAttrs() : 0;
}

ULONG BCL_FileList::QueryEntSize(ULONG* sizeHigh)
{
    BCL_FileInfo* entry =
        Current("BCL_FileList::QueryEntSize(ULONG*)", FileListOrigin::QUERY_ENT_SIZE);
    if (!entry) {
        // The high half is cleared too, so that a caller joining both halves gets 0 and not a
        // leftover value.
        if (sizeHigh)
            *sizeHigh = 0;
        return 0;
    }
    return entry->QuerySize(sizeHigh);
}

BCL_DateTime& BCL_FileList::QueryEntDate(const BFILEDATE which)
{
    BCL_DateTime& shared = SharedEntryDate();
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntDate(const BFILEDATE)",
                                  FileListOrigin::QUERY_ENT_DATE);
    // Without a current entry the shared object keeps the date of an earlier call; a reference
    // cannot be null, so only the recorded error tells the difference.
    if (entry)
        shared = entry->QueryDate(which);
    return shared;
}

INT BCL_FileList::QueryEntOSInfo(void* buffer)
{
    BCL_FileInfo* entry =
        Current("BCL_FileList::QueryEntOSInfo(void*)", FileListOrigin::QUERY_ENT_OS_INFO);
    // Without a current entry the buffer is left untouched; otherwise it must have room for
    // BFILE_OSINFO_SIZE bytes.
    return entry ? entry->QueryOSInfo(buffer) : 0;
}
