// Paths between the system's narrow text and std::filesystem. patchtool
// takes its arguments, names files in its messages and opens them through
// the narrow calls (the C library's, the class library's) in the system's
// narrow text: UTF-8 on POSIX, the ANSI code page on Windows. The C++
// library of the Windows build reads a narrow string as UTF-8 when it
// makes a path, and gives UTF-8 back from path::string(): so every path
// made from a text, and every text made from a path, goes through these.
#ifndef PATCHTOOL_PATHTEXT_H
#define PATCHTOOL_PATHTEXT_H

#include <filesystem>
#include <string>

// The path a text of the system names. (win32/W32PATH.cpp, posix/PXPATH.cpp)
std::filesystem::path PathOfSystemText(const std::string& text);

// The path in the system's narrow text. False when it has none: on Windows
// a name with a character the ANSI code page lacks, which no narrow call can
// open; `text` then holds it with the code page's default character (?)
// for each character it lacks, for a message. (win32/W32PATH.cpp,
// posix/PXPATH.cpp)
bool SystemTextOfPath(const std::filesystem::path& path, std::string& text);

// True when two names (components of a path) name one file or folder on
// this system: without case on Windows, byte for byte on POSIX.
// (win32/W32PATH.cpp, posix/PXPATH.cpp)
bool IsSameName(const std::filesystem::path& a, const std::filesystem::path& b);

// The path as a message names it (SystemTextOfPath's text, whatever it said).
inline std::string PathText(const std::filesystem::path& path)
{
    std::string text;
    SystemTextOfPath(path, text);
    return text;
}

#endif
