// Where the product is installed, as far as the system knows.
#ifndef FOLDER_H
#define FOLDER_H

#include "bcltypes.h"

constexpr ULONG FOLDER_BUFFER_SIZE = 1024;

// Fills `folder` (FOLDER_BUFFER_SIZE bytes) from the environment variable
// QNII_InstPath, or, when that is not set, from the registry value
// HKLM\Software\Veltrix\QNII_Eval\InstallPath (REG_SZ only). Empty when
// neither gives a folder. Nothing is ever written to the value.
void LookupInstallFolder(CHAR* folder);

#endif
