// Module services: a loadable module (or the executable itself) with its
// procedures and string table, and one resource of a module. On Windows the
// system's loader serves them. Elsewhere a Windows executable named as a
// module is loaded as data (its string table and resources, no procedures)
// and any other module goes to the dynamic loader (procedures by name only);
// the executable itself has no strings or resources there.
#ifndef BCLLIB_H
#define BCLLIB_H

#include "bclobj.h"

class BCL_SharedLib : public BCL_Object {
public:
    // Loads the named module; with null the object stands for the executable.
    // A name that cannot be copied loads nothing (BERR_NO_MEMORY).
    explicit BCL_SharedLib(const CHAR* moduleName);
    BCL_SharedLib(const BCL_SharedLib&) = delete;
    BCL_SharedLib& operator=(const BCL_SharedLib&) = delete;
    virtual ~BCL_SharedLib();

    virtual ULONG Load();   // the code recorded; BERR_NONE for success
    virtual ULONG Unload(); // the code recorded
    virtual INT IsLoaded();
    virtual BHANDLE QueryHandle();
    virtual void* QueryProc(const CHAR* name);
    virtual void* QueryProc(ULONG number);
    // Loads text `id` of the module's string table into `buffer` (cut to
    // size - 1 characters); null when there is no such text.
    virtual CHAR* QueryString(ULONG id, CHAR* buffer, ULONG size);

private:
    BHANDLE module = nullptr;
    CHAR* moduleName = nullptr;
    bool nameLost = false; // a name was given, and could not be copied
};

class BCL_Resource : public BCL_Object {
public:
    // Type and name are integer identifiers below 0x10000 or text addresses.
    // Each constructor finds and loads the resource; the outcome is read
    // with IsLoaded, QueryResData or QueryError.
    BCL_Resource(ULONG type, ULONG name);
    BCL_Resource(BHANDLE module, ULONG type, ULONG name);
    BCL_Resource(BCL_SharedLib& library, ULONG type, ULONG name);
    BCL_Resource(const BCL_Resource&) = delete;
    BCL_Resource& operator=(const BCL_Resource&) = delete;
    virtual ~BCL_Resource();

    virtual ULONG Load(); // the code recorded; BERR_NONE for success
    virtual void Unload();
    virtual INT IsLoaded();
    virtual ULONG QueryResType();
    virtual ULONG QueryResName();
    virtual ULONG QueryResSize();
    virtual void* QueryResData();
    virtual void* QueryResAddress();

private:
    BHANDLE module;
    ULONG resType;
    ULONG resName;
    ULONG size = 0;
    void* data = nullptr;
};

#endif
