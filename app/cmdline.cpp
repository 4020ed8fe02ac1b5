#include "cmdline.h"

#include <cctype>
#include <string_view>

#include "folder.h"

namespace {

// FOLDER_BUFFER_SIZE - 1, as a refused folder's message names it.
constexpr std::string_view LONGEST_FOLDER = "1023";
static_assert(FOLDER_BUFFER_SIZE - 1 == 1023);

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsSwitchMark(char c)
{
    return c == '/' || c == '-';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EqualsNoCase(std::string_view text, std::string_view other)
{
    return text.size() == other.size() && StartsWithNoCase(text, other);
}

// The line is read front to back; the first fault is the one reported, but
// reading goes on so that a /LOG= after it is still known.
class Reader {
public:
    explicit Reader(const char* arguments) : rest(arguments ? arguments : "") {}

    CommandLine Read()
    {
        for (SkipBlanks(); !rest.empty(); SkipBlanks()) {
            // /D= is looked for before any quote is read: the rest of the
            // line is the folder, as it stands.
            if (IsSwitchMark(rest[0]) && StartsWithNoCase(rest.substr(1), "D=")) {
                TakeFolder(rest.substr(3));
                break;
            }
            TakeSwitch(ReadArgument());
            // A quoted "/D=folder", as programs quote an argument with
            // spaces, is the folder too, and ends the line as well.
            if (folderRead) {
                SkipBlanks();
                if (!rest.empty())
                    Refuse("/D= must come last");
                break;
            }
        }
        if (line.check && !line.silent)
            Refuse("/CHECK is a check of a silent run: give /S with it");
        return line;
    }

private:
    void SkipBlanks()
    {
        while (!rest.empty() && IsBlank(rest[0]))
            rest.remove_prefix(1);
    }

    // One argument up to white space outside quotes; the quotes are taken off.
    std::string ReadArgument()
    {
        std::string argument;
        bool quoted = false;
        while (!rest.empty() && (quoted || !IsBlank(rest[0]))) {
            if (rest[0] == '"')
                quoted = !quoted;
            else
                argument += rest[0];
            rest.remove_prefix(1);
        }
        if (quoted)
            Refuse("a quote is not closed");
        return argument;
    }

    void TakeSwitch(const std::string& argument)
    {
        if (argument.empty() || !IsSwitchMark(argument[0])) {
            Refuse("\"", argument, "\" is not a switch (switches begin with / or -)");
            return;
        }
        const std::string_view name = std::string_view(argument).substr(1);
        if (EqualsNoCase(name, "S")) {
            if (line.silent)
                Refuse("/S is given twice");
            line.silent = true;
        } else if (EqualsNoCase(name, "CHECK")) {
            if (line.check)
                Refuse("/CHECK is given twice");
            line.check = true;
        } else if (StartsWithNoCase(name, "D=")) {
            TakeFolder(name.substr(2));
        } else if (StartsWithNoCase(name, "LOG=")) {
            TakeLogFile(name.substr(4));
        } else if (EqualsNoCase(name, "LOG")) {
            Refuse("/LOG must be followed by =file");
        } else if (EqualsNoCase(name, "D")) {
            Refuse("/D must be followed by =folder");
        } else {
            Refuse("unknown switch \"", argument, "\"");
        }
    }

    void TakeLogFile(std::string_view file)
    {
        if (line.logFile) {
            Refuse("/LOG= is given twice");
            return;
        }
        if (file.empty()) {
            Refuse("/LOG= names no file");
            return;
        }
        line.logFile.emplace(file);
    }

    void TakeFolder(std::string_view folder)
    {
        folderRead = true;
        while (!folder.empty() && IsBlank(folder.back()))
            folder.remove_suffix(1);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (folder.empty())
            Refuse("/D= names no folder");
        else if (folder.find('"') != std::string_view::npos)
            Refuse("the folder after /D= holds a quote, which no folder name can");
        else if (folder.size() >= FOLDER_BUFFER_SIZE)
            Refuse("the folder after /D= is longer than ", LONGEST_FOLDER, " characters");
        else
            line.folder.emplace(folder);
    }

    // Keeps the first fault only, made of up to three parts.
    void Refuse(std::string_view why, std::string_view detail = {}, std::string_view rest = {})
    {
        if (line.error.empty())
            line.error.append(why).append(detail).append(rest);
    }

    std::string_view rest;
    CommandLine line;
    bool folderRead = false;
};

} // namespace

CommandLine ParseCommandLine(const char* arguments)
{
    return Reader(arguments).Read();
}
