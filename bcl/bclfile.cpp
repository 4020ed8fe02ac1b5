#include "bclfile.h"

#include <cstring>
#include <new>

namespace {

constexpr const CHAR* SOURCE = "bclfile";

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

constexpr AttrPair AttrTable[] = {
    {BATTR_READONLY, WIN_READONLY},
    {BATTR_HIDDEN, WIN_HIDDEN},
    {BATTR_SYSTEM, WIN_SYSTEM},
    {BATTR_DIRECTORY, WIN_DIRECTORY},
    {BATTR_ARCHIVE, WIN_ARCHIVE},
};

// A heap copy of `text` (null for null), or null when it cannot be made.
CHAR* CopyText(const CHAR* text, ULONG* length)
{
    *length = 0;
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text);
    CHAR* copy = new (std::nothrow) CHAR[n + 1];
    if (copy) {
        std::memcpy(copy, text, n + 1);
        *length = static_cast<ULONG>(n);
    }
    return copy;
}

// The one date object that QueryEntDate hands out, for every list.
BCL_DateTime& SharedEntryDate()
{
    static BCL_DateTime date;
    return date;
}

} // namespace

ULONG BCL_AttrsFromWin32(ULONG windowsAttrs)
{
    ULONG attrs = 0;
    for (const AttrPair& pair : AttrTable)
        if (windowsAttrs & pair.windows)
            attrs |= pair.library;
    return attrs;
}

ULONG BCL_AttrsToWin32(ULONG attrs)
{
    ULONG windowsAttrs = 0;
    for (const AttrPair& pair : AttrTable)
        if (attrs & pair.library)
            windowsAttrs |= pair.windows;
    return windowsAttrs;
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
    name = CopyText(fileName ? fileName : "", &nameLength);
    valid = name != nullptr;
    if (!valid)
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::BCL_FileInfo(const CHAR*,...)", SOURCE, __LINE__, 1);
    if (findRecord)
        std::memcpy(osInfo, findRecord, sizeof osInfo);
}

BCL_FileInfo::BCL_FileInfo(const BCL_FileInfo& other)
    : BCL_Object(other), valid(other.valid), attributes(other.attributes),
      sizeLow(other.sizeLow), sizeHigh(other.sizeHigh),
      created(other.created), accessed(other.accessed), written(other.written)
{
    std::memcpy(osInfo, other.osInfo, sizeof osInfo);
    name = CopyText(other.name, &nameLength);
    if (other.name && !name) {
        valid = 0;
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::BCL_FileInfo(const BCL_FileInfo&)", SOURCE, __LINE__, 1);
    }
}

BCL_FileInfo& BCL_FileInfo::operator=(const BCL_FileInfo& other)
{
    if (this == &other)
        return *this;
    ULONG length = 0;
    CHAR* copy = CopyText(other.name, &length);
    if (other.name && !copy) {
        SetError(BERR_NO_MEMORY, "BCL_FileInfo::operator=(const BCL_FileInfo&)", SOURCE, __LINE__, 1);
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
    CHAR* copy = CopyText(text, &length);
    if (!copy)
        return 0;
    delete[] name;
    name = copy;
    nameLength = length;
    return 1;
}

INT BCL_FileInfo::Read()
{
    if (!valid) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::Read()", SOURCE, 277, 1);
        return 0;
    }
    return GetFileInfo(name);
}

INT BCL_FileInfo::Write()
{
    if (!valid) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::Write()", SOURCE, 292, 1);
        return 0;
    }
    return SetFileInfo();
}

INT BCL_FileInfo::QueryName(CHAR* buffer, const INT size)
{
    if (!valid || !name) {
        SetError(BERR_NOT_FOUND, "BCL_FileInfo::QueryName(CHAR*,const INT)", SOURCE, 152, 1);
        return 0;
    }
    if (!buffer || size < 0 || static_cast<ULONG>(size) < nameLength + 1) {
        SetError(BERR_BUFFER_TOO_SMALL, "BCL_FileInfo::QueryName(CHAR*,const INT)", SOURCE, 147, 1);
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
    SetError(BERR_INVALID_PARAM, "BCL_FileInfo::SetDate(BCL_DateTime&,const BFILEDATE)", SOURCE, 258, 1);
    return 0;
}

INT BCL_FileInfo::QueryOSInfo(void* buffer) const
{
    std::memcpy(buffer, osInfo, sizeof osInfo);
    return 1;
}

BCL_FileInfo::DateUse BCL_FileInfo::ClassifyDate(const BCL_DateTime& date)
{
    BMONTH month = date.QueryMonth();
    if (month == 0 || date.QueryDay() == 0)
        return DateUse::Unset;
    USHORT year = date.QueryYear();
    if (month > 12 || date.QueryDay() > date.QueryDaysInMonth(month) || date.QueryHour() > 23 ||
        date.QueryMinute() > 59 || date.QuerySecond() > 59 || year < 1601 || year > 30827)
        return DateUse::Invalid;
    return DateUse::Valid;
}

void BCL_FileInfo::StoreDate(BCL_DateTime& date, INT year, INT month, INT day, INT hour,
                             INT minute, INT second, INT weekday)
{
    // Month first: a day the new month lacks is cleared by SetMonth and
    // set again by the day and year that follow, so the date arrives whole.
    date.SetMonth(static_cast<BMONTH>(month));
    date.SetDay(day);
    date.SetYear(static_cast<USHORT>(year));
    date.SetHour(hour);
    date.SetMinute(minute);
    date.SetSecond(second);
    date.SetDayOfWeek(static_cast<BWEEKDAY>(weekday + 1));
}

// ---- BCL_FileList ----

BCL_FileList::BCL_FileList(const CHAR* searchPattern, ULONG requiredAttrs, ULONG allowedAttrs)
    : required(requiredAttrs), allowed(allowedAttrs)
{
    ULONG length = 0;
    pattern = CopyText(searchPattern ? searchPattern : "", &length);
    ReadEntries();
    entries.GotoHead();
}

BCL_FileList::~BCL_FileList()
{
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
    ULONG mustHave = required & BATTR_ALL;
    return (attrs & mustHave) == mustHave && (attrs & ~allowed) == 0;
}

void BCL_FileList::AddEntry(const CHAR* entryName, ULONG attrs, ULONG low, ULONG high,
                            const BCL_DateTime& createdDate, const BCL_DateTime& accessedDate,
                            const BCL_DateTime& writtenDate, const void* osInfo)
{
    auto* entry = new (std::nothrow)
        BCL_FileInfo(entryName, attrs, low, high, createdDate, accessedDate, writtenDate, osInfo);
    if (entry && entry->IsValid() && entries.Append(entry)) {
        ++count;
        return;
    }
    delete entry;
}

INT BCL_FileList::Moved(INT result, const CHAR* signature, INT line)
{
    if (!result)
        SetError(entries.QueryError(), signature, SOURCE, line, 1);
    return result;
}

INT BCL_FileList::GotoHead() { return Moved(entries.GotoHead(), "BCL_FileList::GotoHead()", 394); }
INT BCL_FileList::GotoTail() { return Moved(entries.GotoTail(), "BCL_FileList::GotoTail()", 413); }
INT BCL_FileList::GotoNext() { return Moved(entries.GotoNext(), "BCL_FileList::GotoNext()", 432); }
INT BCL_FileList::GotoPrev() { return Moved(entries.GotoPrev(), "BCL_FileList::GotoPrev()", 451); }

BCL_FileInfo* BCL_FileList::Current(const CHAR* signature, INT line)
{
    BCL_FileInfo* entry = nullptr;
    if (!entries.QueryData(&entry)) {
        SetError(BERR_CNR_EMPTY, signature, SOURCE, line, 1);
        return nullptr;
    }
    return entry;
}

BCL_FileInfo* BCL_FileList::QueryFileInfo()
{
    return Current("BCL_FileList::QueryFileInfo()", 471);
}

INT BCL_FileList::QueryEntName(CHAR* buffer, const INT size)
{
    constexpr const CHAR* signature = "BCL_FileList::QueryEntName(CHAR*,const INT)";
    BCL_FileInfo* entry = Current(signature, 489);
    if (!entry)
        return 0;
    if (!entry->QueryName(buffer, size)) {
        SetError(entry->QueryError(), signature, SOURCE, 489, 1);
        return 0;
    }
    return 1;
}

ULONG BCL_FileList::QueryEntAttrs()
{
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntAttrs()", 506);
    return entry ? entry->QueryAttrs() : 0;
}

ULONG BCL_FileList::QueryEntSize(ULONG* sizeHigh)
{
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntSize(ULONG*)", 524);
    if (!entry) {
        if (sizeHigh)
            *sizeHigh = 0;
        return 0;
    }
    return entry->QuerySize(sizeHigh);
}

BCL_DateTime& BCL_FileList::QueryEntDate(const BFILEDATE which)
{
    BCL_DateTime& shared = SharedEntryDate();
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntDate(const BFILEDATE)", 542);
    if (entry)
        shared = entry->QueryDate(which);
    return shared;
}

INT BCL_FileList::QueryEntOSInfo(void* buffer)
{
    BCL_FileInfo* entry = Current("BCL_FileList::QueryEntOSInfo(void*)", 562);
    return entry ? entry->QueryOSInfo(buffer) : 0;
}

INT BCL_FileInfo::FinishSetFileInfo(const CHAR* source, ULONG timeError, bool timesSet, bool anyInvalid)
{
    constexpr const CHAR* signature = "BCL_FileInfo::SetFileInfo()";
    SetError(timeError, signature, source, 203, 0);
    if (!timesSet)
        return 0;
    if (anyInvalid) {
        SetError(BERR_INVALID_PARAM, signature, source, 203, 1);
        return 0;
    }
    return 1;
}
