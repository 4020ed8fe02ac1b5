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

    // The one staged file that waits in the update's own folder of the
    // product (QNUPDATE.TMP\hhhh\USEnnnn.NEW, as a path from the product's
    // folder); empty when there is none.
    std::string StagedFile() const
    {
        std::string found;
        const std::string own = product + "\\QNUPDATE.TMP";
        WIN32_FIND_DATAA bucket;
        HANDLE buckets = FindFirstFileA((own + "\\*").c_str(), &bucket);
        if (buckets == INVALID_HANDLE_VALUE)
            return found;
        do {
            if (!(bucket.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || bucket.cFileName[0] == '.')
                continue;
            WIN32_FIND_DATAA file;
            const std::string pattern = own + "\\" + bucket.cFileName + "\\USE????.NEW";
            HANDLE files = FindFirstFileA(pattern.c_str(), &file);
            if (files == INVALID_HANDLE_VALUE)
                continue;
            do {
                const std::string path = std::string("QNUPDATE.TMP\\") + bucket.cFileName + "\\" + file.cFileName;
                found = found.empty() ? path : "more than one";
            } while (FindNextFileA(files, &file));
            FindClose(files);
        } while (FindNextFileA(buckets, &bucket));
        FindClose(buckets);
        return found;
    }

    // The replacements the system makes at the next restart: `staged` in
    // place of `file` first, then only removals of what is left of the
    // update's own folder.
    void ExpectPendingReplacement(const std::string& staged, const std::string& file) const
    {
        const std::vector<std::string> pending = PendingRenames();
        ASSERT_GE(pending.size(), 2u);
        EXPECT_TRUE(EndsWith(pending[0], "\\" + staged)) << pending[0];
        EXPECT_TRUE(EndsWith(pending[1], "\\" + file)) << pending[1];
        for (std::size_t i = 2; i + 1 < pending.size(); i += 2) {
            EXPECT_NE(pending[i].find("\\QNUPDATE.TMP"), std::string::npos) << pending[i];
            EXPECT_EQ(pending[i + 1], "") << pending[i];
        }
    }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    HANDLE held = INVALID_HANDLE_VALUE;
};

#endif
