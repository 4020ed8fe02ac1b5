// BCL_FileInfo: one file's name, library attribute word, size and three
// dates in local time, read from and written back to the file system.
// BCL_FileList: the directory entries matching a pattern and an attribute
// filter, as BCL_FileInfo objects with a cursor.
//
// Dates are local time; the conversion to and from the file system's UTC
// times happens only in the system units of these classes.
#ifndef BCLFILE_H
#define BCLFILE_H

#include <cstdio>

#include "bcltime.h"
#include "bcltlist.h"

// The library attribute word.
constexpr ULONG BATTR_READONLY = 0x01;
constexpr ULONG BATTR_HIDDEN = 0x02;
constexpr ULONG BATTR_SYSTEM = 0x04;
constexpr ULONG BATTR_DIRECTORY = 0x08;
constexpr ULONG BATTR_ARCHIVE = 0x10;
constexpr ULONG BATTR_ALL = 0x1F;

enum BFILEDATE : ULONG {
    BFILEDATE_CREATION = 0,
    BFILEDATE_ACCESS = 1,
    BFILEDATE_WRITE = 2
};

// Size of the copy of the system's find record an object may carry.
constexpr INT BFILE_OSINFO_SIZE = 320;

// Windows file attribute numbers and the library word, both ways. Other
// Windows attributes are dropped; other library bits are ignored.
ULONG BCL_AttrsFromWin32(ULONG windowsAttrs);
ULONG BCL_AttrsToWin32(ULONG attrs);

// The bits of the library word a file keeps as they were set, so that
// reading them back tells whether they are: on Windows read-only, hidden
// and system (archive is the backup programs' flag), on POSIX read-only.
ULONG BCL_QueryKeptAttrs();

class BCL_FileInfo : public BCL_Object {
public:
    // Reads the file's information; IsValid tells whether it was found.
    BCL_FileInfo(const CHAR* name);
    // Always valid unless the name cannot be copied. `osInfo` may be null.
    BCL_FileInfo(const CHAR* name, ULONG attrs, ULONG sizeLow, ULONG sizeHigh,
                 const BCL_DateTime& created, const BCL_DateTime& accessed,
                 const BCL_DateTime& written, const void* osInfo);
    BCL_FileInfo(const BCL_FileInfo& other);
    BCL_FileInfo& operator=(const BCL_FileInfo& other);
    virtual ~BCL_FileInfo();

    // The first directory entry for `name` (which may be the object's own
    // name). On failure the object is not valid and keeps its old values.
    INT GetFileInfo(const CHAR* name);
    // Writes the attribute word and the three dates to the file. A date
    // that was never set (month or day 0) leaves that time unchanged; a date
    // the file system cannot hold leaves it unchanged too and the result is
    // 0 with BERR_INVALID_PARAM. Read-only is applied after the dates, so a
    // read-only file still gets them.
    INT SetFileInfo();
    INT Read();
    INT Write();
    // Writes them as SetFileInfo does, but through `stream`, a file open for
    // writing, rather than by the object's name (which is not used): a file
    // put under that name meanwhile, or a link, cannot receive them. The
    // stream is flushed first, since a byte written after the dates would
    // move the last-write time again; it stays open, and nothing more should
    // be written to it.
    INT WriteTo(std::FILE* stream);

    INT IsValid() const { return valid != 0; }
    // Needs nameLength + 1 bytes.
    INT QueryName(CHAR* buffer, const INT size);
    ULONG QueryAttrs() const { return attributes; }
    // Nothing reaches the file before SetFileInfo.
    INT SetAttrs(ULONG attrs);
    // The low 32 bits of the size; the high ones through `sizeHigh`.
    ULONG QuerySize(ULONG* sizeHigh) const;
    // Any value other than access or write selects the creation date.
    BCL_DateTime& QueryDate(BFILEDATE which);
    INT SetDate(BCL_DateTime& date, const BFILEDATE which);
    // Copies BFILE_OSINFO_SIZE bytes: the system's find record where one
    // was given or (on Windows) GetFileInfo read one, zeros otherwise.
    INT QueryOSInfo(void* buffer) const;

private:
    // What SetFileInfo (stream null: by the name) and WriteTo (through the
    // stream) share: the attribute word and the dates, written by the
    // system unit, and the recording of how that went.
    INT SetInfoOn(std::FILE* stream);
    // Replaces the name with a copy of `text`, made before the old one is
    // released; 0 when the copy cannot be allocated.
    INT AdoptName(const CHAR* text);

    ULONG valid = 0;
    CHAR* name = nullptr;
    ULONG nameLength = 0;
    ULONG attributes = 0;
    ULONG sizeLow = 0;
    ULONG sizeHigh = 0;
    UCHAR osInfo[BFILE_OSINFO_SIZE] = {};
    BCL_DateTime created;
    BCL_DateTime accessed;
    BCL_DateTime written;
};

BCL_TLIST_ORIGINS(BCL_FileInfo*, "BCL_FileInfo*");

class BCL_FileList : public BCL_Object {
public:
    // Lists the entries matching `pattern` (a name with "*" and "?" and an
    // optional directory part) that have every `required` bit and no bit
    // outside `allowed`; the cursor starts on the first one.
    BCL_FileList(const CHAR* pattern, ULONG required, ULONG allowed);
    BCL_FileList(const BCL_FileList&) = delete;
    BCL_FileList& operator=(const BCL_FileList&) = delete;
    virtual ~BCL_FileList();

    // Appends the matching entries; their names hold no directory part.
    INT ReadEntries();

    INT GotoHead();
    INT GotoTail();
    INT GotoNext();
    INT GotoPrev();

    ULONG QueryCount() const { return count; }
    BCL_FileInfo* QueryFileInfo();
    INT QueryEntName(CHAR* buffer, const INT size);
    ULONG QueryEntAttrs();
    ULONG QueryEntSize(ULONG* sizeHigh);
    // One date object shared by every list: the next call overwrites it.
    BCL_DateTime& QueryEntDate(const BFILEDATE which);
    INT QueryEntOSInfo(void* buffer);

private:
    // The current entry, or null with BERR_CNR_EMPTY recorded.
    BCL_FileInfo* Current(const CHAR* signature, INT origin);
    // Passes a failed cursor move's code on.
    INT Moved(INT result, const CHAR* signature, INT origin);
    // The attribute filter, on the library word.
    bool Accepts(ULONG attrs) const;
    // Takes a new entry into the list; a null entry, or one that is not
    // valid or cannot be appended, is left out (and deleted).
    void AddEntry(BCL_FileInfo* entry);

    CHAR* pattern = nullptr;
    ULONG required = 0;
    ULONG allowed = 0;
    BCL_Cnr_TList<BCL_FileInfo*> entries;
    ULONG count = 0;
};

#endif
