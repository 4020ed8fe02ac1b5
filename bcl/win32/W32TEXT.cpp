// The system's narrow text on Windows: the ANSI code page, which the narrow
// ("A") calls take. A package's bytes go to them as they are, and come
// back as they are: on a system whose ANSI code page is 1252 (the one the
// product is made for) each is the character it stands for.
#include "bclcp1252.h"

std::string BCL_SystemTextOf(const std::string& packageText)
{
    return packageText;
}

bool BCL_PackageTextOf(const std::string& systemText, std::string& packageText, BCL_TextFault*)
{
    packageText = systemText;
    return true;
}

std::string BCL_Utf8OfSystemText(const std::string& systemText)
{
    return BCL_Utf8From1252(systemText);
}

std::string BCL_ShownSystemText(const std::string& systemText)
{
    return BCL_Shown1252(systemText);
}
