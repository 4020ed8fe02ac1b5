// What bclheld.cpp and the system units of bclheld.h (W32HELD, PXHELD)
// share: the system calls behind held folders and their files. Each gives
// back 0 or a Windows system error code; names are single names, checked
// by bclheld.cpp before they get here.
#ifndef BCLHELDOS_H
#define BCLHELDOS_H

#include "bclheld.h"

ULONG BCL_OsOpenRoot(const CHAR* path, BCL_HeldFolder& folder);
ULONG BCL_OsOpenFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_HeldFolder& folder);
ULONG BCL_OsMakeFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_FolderAccess access);
ULONG BCL_OsRemoveFolder(const BCL_HeldFolder& parent, const CHAR* name);
void BCL_OsCloseHandle(BHELD_HANDLE handle);
// 0, or the code of a close that lost data.
ULONG BCL_OsCloseFile(BHELD_HANDLE handle);

ULONG BCL_OsQueryNode(const BCL_HeldFolder& folder, const CHAR* name, BCL_NodeInfo& info);
ULONG BCL_OsList(const BCL_HeldFolder& folder, std::vector<std::string>& names);
ULONG BCL_OsSyncFolder(const BCL_HeldFolder& folder);
ULONG BCL_OsQuerySpace(const BCL_HeldFolder& folder, std::uint64_t& bytes);
ULONG BCL_OsQueryTrust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust);
ULONG BCL_OsQueryIdentity(BHELD_HANDLE handle, BCL_FileIdentity& identity);
ULONG BCL_OsQueryNumber(const BCL_HeldFile& file, std::uint64_t& number);

ULONG BCL_OsOpenFile(const BCL_HeldFolder& folder, const CHAR* name, BCL_HeldOpen how, BCL_HeldFile& file);
ULONG BCL_OsRead(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                 std::uint32_t& got);
ULONG BCL_OsWrite(const BCL_HeldFile& file, const void* data, std::size_t length);
ULONG BCL_OsQuerySize(const BCL_HeldFile& file, std::uint64_t& size);
ULONG BCL_OsFlush(const BCL_HeldFile& file);
ULONG BCL_OsPark(BCL_HeldFile& file);
ULONG BCL_OsMove(BCL_HeldFile& file, const BCL_HeldFolder& folder, const CHAR* name, bool replace);
ULONG BCL_OsInheritAccess(const BCL_HeldFile& file);
ULONG BCL_OsRemoveOpenFile(BCL_HeldFile& file);
ULONG BCL_OsRemoveName(const BCL_HeldFolder& folder, const CHAR* name);
ULONG BCL_OsReplaceAtRestart(const std::string& from, const std::string& to);
ULONG BCL_OsRemoveAtRestart(const std::string& path);

#endif
