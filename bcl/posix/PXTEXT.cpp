// The system's narrow text on POSIX: UTF-8.
#include "bclcp1252.h"

// Package text is in code page 1252 and converted both ways; system text is already UTF-8.
std::string BCL_SystemTextOf(const std::string& packageText)
{
    return BCL_Utf8From1252(packageText);
}

// Unlike the other direction this can fail: UTF-8 can hold characters that 1252 lacks.
bool BCL_PackageTextOf(const std::string& systemText, std::string& packageText, BCL_TextFault* fault)
{
    return BCL_1252FromUtf8(systemText, packageText, fault);
}

std::string BCL_Utf8OfSystemText(const std::string& systemText)
{
    return systemText;
}

std::string BCL_ShownSystemText(const std::string& systemText)
{
    return BCL_ShownUtf8(systemText);
}
