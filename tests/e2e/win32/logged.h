// The updater's log as the scenarios read it: lines of a local time stamp
// and an event, and the texts the sample update's events are made of.
#ifndef E2E_LOGGED_H
#define E2E_LOGGED_H

#include <string>

constexpr const char* SAMPLE_DESCRIPTION = "Quillon II 1.1 update (sample)";

// The local time as the log writes it: "2026-12-18 19:20:31".
std::string LocalNow();
bool IsTimeStamp(const std::string& text);

// A line of the log, "2026-12-18 19:20:31 [1234] event", in its parts;
// false for a line of another form.
struct LogLine {
    std::string stamp;
    unsigned long processId = 0;
    std::string event;
};
bool SplitLogLine(const std::string& line, LogLine& parts);

// "0x" and the eight hex digits of the file's CRC-32, as the log writes it.
std::string CrcText(const std::string& file);

#endif
