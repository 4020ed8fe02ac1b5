// Where the updater's DLLs come from. It runs elevated, usually from a
// download folder other users can write: no DLL there, nor in the current
// folder, may ever be loaded into it. So the program imports only KERNEL32
// and msvcrt, which the system always takes from its own folder, when it is
// loaded; every other DLL is delay-loaded (the link's delay-import
// libraries, cmake/delayimport.cmake) through the helper in dllsearch.cpp,
// which loads it from the system folder alone, at the first call into it.
#ifndef DLLSEARCH_H
#define DLLSEARCH_H

// Takes the program's own and the current folder out of the DLL search of
// the whole process, for the DLLs the system's DLLs load themselves too:
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the system
// has it (Windows 8 on, Windows 7 with KB2533623). Elsewhere only the
// current folder leaves the search (SetDllDirectoryA("")), and the helper
// loads each DLL by its full path in the system folder. Called first of
// all, and by the helper before its first load; later calls do nothing.
void RestrictDllSearch();

// Loads a DLL from the system folder ahead of need, for a DLL that a
// system DLL loads without the search RestrictDllSearch set: Wine's imm32
// resolves its delay-loaded ole32 with the old search order, the program's
// folder first, once the first window is made. A later load by name then
// finds the module loaded. False when it cannot be loaded.
bool PreloadSystemDll(const char* name);

#endif
