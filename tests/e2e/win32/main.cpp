// The driver's entry point: GoogleTest's own, plus --e2e-file=NAME, which
// selects the cases defined in one scenario file. CTest registers one test
// per *_test.cpp file and runs it that way, so that a new suite runs without
// a filter naming it; a case defined anywhere else would never run, and
// stops every run of the driver until it is moved.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr const char* FILE_OPTION = "--e2e-file=";
constexpr const char* SCENARIO_FILE_END = "_test.cpp";

std::string FileName(const char* path)
{
    const std::string full = path ? path : "";
    const size_t slash = full.find_last_of("/\\");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

bool IsScenarioFile(const std::string& name)
{
    const size_t end = std::strlen(SCENARIO_FILE_END);
    return name.size() > end && name.compare(name.size() - end, end, SCENARIO_FILE_END) == 0;
}

std::string FullName(const testing::TestInfo& info)
{
    return std::string(info.test_suite_name()) + "." + info.name();
}

std::vector<const testing::TestInfo*> AllCases()
{
    std::vector<const testing::TestInfo*> cases;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            cases.push_back(suite.GetTestInfo(t));
    }
    return cases;
}

// False, after naming each case defined outside a scenario file.
bool EveryCaseInAScenarioFile(const std::vector<const testing::TestInfo*>& cases)
{
    bool all = true;
    for (const testing::TestInfo* info : cases) {
        const std::string file = FileName(info->file());
        if (IsScenarioFile(file))
            continue;
        std::fprintf(stderr, "e2e: %s is defined in %s, which no CTest test runs: move it to a *%s file\n",
                     FullName(*info).c_str(), file.c_str(), SCENARIO_FILE_END);
        all = false;
    }
    return all;
}

// The filter that selects the cases defined in `file`; empty when none is.
std::string FilterForFile(const std::vector<const testing::TestInfo*>& cases, const std::string& file)
{
    std::string filter;
    for (const testing::TestInfo* info : cases)
        if (FileName(info->file()) == file)
            filter += (filter.empty() ? "" : ":") + FullName(*info);
    return filter;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], FILE_OPTION, std::strlen(FILE_OPTION)) == 0) {
            file = argv[i] + std::strlen(FILE_OPTION);
            continue;
        }
        std::fprintf(stderr, "e2e: unknown argument \"%s\" (options: %sNAME and GoogleTest's own)\n", argv[i],
                     FILE_OPTION);
        return 2;
    }

    const std::vector<const testing::TestInfo*> cases = AllCases();
    if (!EveryCaseInAScenarioFile(cases))
        return 1;
    if (!file.empty()) {
        if (GTEST_FLAG_GET(filter) != "*") {
            std::fprintf(stderr, "e2e: %s and --gtest_filter select cases both: give one of them\n", FILE_OPTION);
            return 2;
        }
        const std::string filter = FilterForFile(cases, file);
        if (filter.empty()) {
            std::fprintf(stderr, "e2e: no case is defined in \"%s\"\n", file.c_str());
            return 1;
        }
        GTEST_FLAG_SET(filter, filter);
    }
    return RUN_ALL_TESTS();
}
