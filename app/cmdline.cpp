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
                const std::string_view folder = rest.substr(3);
                const std::size_t later = LaterSwitch(folder);
                if (later == std::string_view::npos) {
                    TakeFolder(folder);
                    break;
                }
                // /D= put before another switch: refused, and the switches
                // after it read on, so that a /LOG= there still logs it.
                const std::string_view next = folder.substr(later);
                Refuse("/D= must be the last switch, since it takes the rest of the line: \"",
                       next.substr(0, SwitchLength(next)), "\" follows it");
                rest = next;
                continue;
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
    // Where, in an unquoted /D= folder, a switch follows a blank (/LOG=,
    // /D=, or /S alone): the administrator put /D= before it. No folder
    // name holds one, as Windows takes / for a separator. The index of its
    // /; npos when there is none, or the folder is quoted whole.
    static std::size_t LaterSwitch(std::string_view folder)
    {
        std::string_view trimmed = folder;
        while (!trimmed.empty() && IsBlank(trimmed.back()))
            trimmed.remove_suffix(1);
        if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
            return std::string_view::npos;
        for (std::size_t i = 0; i + 1 < folder.size(); ++i) {
            if (!IsBlank(folder[i]) || folder[i + 1] != '/')
                continue;
            const std::string_view name = folder.substr(i + 2);
            if (StartsWithNoCase(name, "LOG=") || StartsWithNoCase(name, "D=")
                || (StartsWithNoCase(name, "S") && (name.size() == 1 || IsBlank(name[1]))))
                return i + 1;
        }
        return std::string_view::npos;
    }

    // The switch at the front of `text`, up to the = or the blank after it.
    static std::size_t SwitchLength(std::string_view text)
    {
        const std::size_t end = text.find_first_of("= \t\r\n");
        return end == std::string_view::npos ? text.size() : text[end] == '=' ? end + 1 : end;
    }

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
