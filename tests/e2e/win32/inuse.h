// The in-use scenarios: the driver holds a product file open while the
// updater runs, by default without write sharing.
#ifndef E2E_INUSE_H
#define E2E_INUSE_H

#include "scenario.h"

constexpr const char* HELD_FILE = "QNII.HLP";

class InUseScenario : public Scenario {
protected:
    void TearDown() override
    {
        Release();
        Scenario::TearDown();
    }

    bool HoldOpen(const std::string& name = HELD_FILE, DWORD share = FILE_SHARE_READ)
    {
        held = CreateFileA((product + "\\" + name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        return held != INVALID_HANDLE_VALUE;
    }

    void Release()
    {
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }

    // Runs the sample update up to the restart question, which is then on
    // the screen.
    void RunUpdateToRestartQuestion()
    {
        Start();
        PassToCheck();
        ExitComplete();
        ExpectBox(TEXT_REBOOT, "restart-question");
    }

    // The one USE????.NEW file of a folder; empty when there is none.
    static std::string StagedName(const FolderState& folder)
    {
        std::string found;
        for (const auto& [name, state] : folder)
            if (name.size() == 11 && name.compare(0, 3, "USE") == 0 && name.compare(7, 4, ".NEW") == 0)
                found = found.empty() ? name : "more than one";
        return found;
    }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    HANDLE held = INVALID_HANDLE_VALUE;
};

#endif
