/*
 * Makes and takes apart the text of log lines for the scenarios; a line is split only once its
 * stamp has the right shape.
 */
#include "logged.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdio>

#include "crc32.h"

std::string LocalNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

bool IsTimeStamp(const std::string& text)
{
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    // The array's size counts its final NUL, so only 19 characters pass and the loop stays inside
    // both strings.
    if (text.size() != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    return true;
}

bool SplitLogLine(const std::string& line, LogLine& parts)
{
    if (line.size() < 23 || !IsTimeStamp(line.substr(0, 19)) || line.compare(19, 2, " [") != 0)
        return false;
    // For "[1234] " the digits fill 21 to 24, close is 25 and the event starts at 27; close at 21
    // means no digits.
    const std::size_t close = line.find("] ", 21);
    if (close == std::string::npos || close == 21)
        return false;
    for (std::size_t i = 21; i < close; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
    // Filled only after every check, so a refused line leaves the parts untouched.
    parts.stamp = line.substr(0, 19);
    parts.processId = std::stoul(line.substr(21, close - 21));
    parts.event = line.substr(close + 2);
    return true;
}

std::string CrcText(const std::string& file)
{
    ULONG crc = 0;
    // A failure here fails the test but does not stop it.
    EXPECT_TRUE(FileCrc32(file.c_str(), crc)) << file;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(crc));
    return text;
}
