// System services of the class library: free functions over the operating
// system that keep no state and may be called from any thread.
//
// Every function links on both builds. On the host build there is no
// Windows version and there are no drive letters: BCL_QueryOSVersion gives
// BOS_UNKNOWN, BCL_QueryDriveType knows only network paths, BCL_Beep
// sounds nothing and returns 0.
#ifndef BCLSYS_H
#define BCLSYS_H

#include <cstdint>

#include "bcltypes.h"

// Operating-system codes of BCL_QueryOSVersion.
constexpr UCHAR BOS_UNKNOWN = 0;      // version unreadable, or another platform
constexpr UCHAR BOS_WINDOWS = 2;      // the Windows 95 family
constexpr UCHAR BOS_WINNT = 4;        // the NT family, not a server
constexpr UCHAR BOS_WINNT_SERVER = 5; // the NT family, product type "SERVERNT"

// Drive codes of BCL_QueryDriveType.
constexpr UCHAR BDRIVE_UNKNOWN = 0;
constexpr UCHAR BDRIVE_REMOVABLE = 1;
constexpr UCHAR BDRIVE_FIXED = 2;
constexpr UCHAR BDRIVE_REMOTE = 3; // also every path that begins with two backslashes
constexpr UCHAR BDRIVE_CDROM = 4;
constexpr UCHAR BDRIVE_RAMDISK = 5;

// The out arguments may be null; they are written only when the version
// could be read.
UCHAR BCL_QueryOSVersion(ULONG* major, ULONG* minor);

// `path` begins with a drive letter and a colon, or with two backslashes.
UCHAR BCL_QueryDriveType(const CHAR* path);

// Copies `existing` to `newName`, replacing it; with `append` non-zero adds
// the bytes of `existing` to the end of `newName` (created when missing).
// Returns a library error code, BERR_NONE for success; a read or write
// error during an append is BERR_SYSTEM. The host build copies the bytes
// only, where Windows also copies attributes and times.
ULONG BCL_CopyFile(const CHAR* existing, const CHAR* newName, INT append);

// The bytes free for this user on the volume that holds `folder` (what a
// quota or the blocks kept for the administrator leave): 1 with `*bytes`
// set, or 0 when the system cannot tell, as for a folder that is not there.
INT BCL_QueryFreeSpace(const CHAR* folder, std::uint64_t* bytes);

// Milliseconds from a monotonic clock (on Windows since the system
// started), low 32 bits: differences are right across a wrap.
ULONG BCL_QueryTicks();

INT BCL_Beep(ULONG frequency, ULONG duration);

// The calling thread sleeps.
void BCL_Sleep(ULONG milliseconds);

#endif
