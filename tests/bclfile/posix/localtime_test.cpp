/*
 * Sets a time zone through TZ and checks that BCL_FileInfo turns the UTC instants kept on a file
 * into local dates, and local dates back into UTC. Each test holds a ZoneGuard while it works. The
 * instants are set and read through the system's own calls, so an error that cancels out between
 * reading and writing still shows in the tests that look at one direction alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "../filetest.h"
#include "bclfile.h"
#include "scratch.h"

namespace {

// Runs a test in a given time zone and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        // The text getenv points to may be overwritten by setenv, so it is copied before the zone
        // changes. hadZone keeps an unset TZ apart from an empty one, which the destructor must
        // restore differently.
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (old)
            saved = old;
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself; tzset makes the new zone count.
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool hadZone = false;
    std::string saved;
};

// Central Europe: UTC+1, daylight-saving time UTC+2 from the last Sunday
// of March 02:00 to the last Sunday of October 03:00.
constexpr const char* CET = "CET-1CEST,M3.5.0,M10.5.0/3";

// 2021-07-01 10:00:00 UTC and 2021-01-15 10:00:00 UTC.
constexpr std::time_t SUMMER_UTC = 1625133600;
constexpr std::time_t WINTER_UTC = 1610704800;

// A failed ASSERT leaves only this helper; the calling test runs on.
void SetTimes(const std::string& name, std::time_t access, std::time_t write)
{
    // utimensat takes the access time first, then the write time.
    timespec times[2] = {{access, 0}, {write, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

struct stat StatOf(const std::string& name)
{
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0);
    return info;
}

class LocalTime : public testing::Test {
protected:
    void SetUp() override { WriteBytes(file, {1, 2, 3}); }

    ScratchDir scratch;
    // Built from scratch, so it must stay declared after it.
    const std::string file = scratch.File("zone.bin");
};

TEST_F(LocalTime, FileTimesReadAsLocalTimeOfTheirOwnDate)
{
    ZoneGuard zone(CET);
    // One file gets a winter and a summer time, so a single offset for both would fail: 10:00 UTC
    // reads as 11:00 in January and 12:00 in July.
    SetTimes(file, WINTER_UTC, SUMMER_UTC);
    BCL_FileInfo info(file.c_str());
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_WRITE)), PackedOf(Date(2021, 7, 1, 12, 0, 0)));
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_ACCESS)), PackedOf(Date(2021, 1, 15, 11, 0, 0)));
    // No creation time here: it reads as the last write.
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_CREATION)), PackedOf(Date(2021, 7, 1, 12, 0, 0)));
}

TEST_F(LocalTime, LocalDatesAreWrittenAsTheirUtcInstant)
{
    ZoneGuard zone(CET);
    BCL_FileInfo info(file.c_str());
    BCL_DateTime summer = Date(2021, 7, 1, 12, 0, 0);
    BCL_DateTime winter = Date(2021, 1, 15, 11, 0, 0);
    info.SetDate(summer, BFILEDATE_WRITE);
    info.SetDate(winter, BFILEDATE_ACCESS);
    ASSERT_TRUE(info.Write());
    struct stat written = StatOf(file);
    EXPECT_EQ(written.st_mtim.tv_sec, SUMMER_UTC);
    EXPECT_EQ(written.st_atim.tv_sec, WINTER_UTC);
}

TEST_F(LocalTime, DatesSurviveReadAndWriteInEveryZone)
{
    // The last zone is 12:45 ahead of UTC and has its daylight-saving time over the turn of the
    // year, so there January is the shifted date and July the plain one.
    for (const char* zoneName : {"UTC0", CET, "EST5EDT,M3.2.0,M11.1.0", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45"}) {
        SCOPED_TRACE(zoneName);
        ZoneGuard zone(zoneName);
        // Odd seconds, different for each time, show a rounded or swapped value.
        SetTimes(file, WINTER_UTC + 17, SUMMER_UTC + 29);
        BCL_FileInfo info(file.c_str());
        ASSERT_TRUE(info.Write());
        struct stat after = StatOf(file);
        EXPECT_EQ(after.st_mtim.tv_sec, SUMMER_UTC + 29);
        EXPECT_EQ(after.st_atim.tv_sec, WINTER_UTC + 17);
    }
}

// 2021-10-31 02:30 happens twice in Central Europe. Either instant may be
// written; both read back as the same local date.
TEST_F(LocalTime, AnHourThatOccursTwiceReadsBackTheSame)
{
    ZoneGuard zone(CET);
    const std::time_t first = 1635640200;  // 00:30 UTC, 02:30 CEST
    const std::time_t second = 1635643800; // 01:30 UTC, 02:30 CET
    BCL_FileInfo info(file.c_str());
    BCL_DateTime twice = Date(2021, 10, 31, 2, 30, 0);
    info.SetDate(twice, BFILEDATE_WRITE);
    ASSERT_TRUE(info.Write());
    std::time_t stored = StatOf(file).st_mtim.tv_sec;
    EXPECT_TRUE(stored == first || stored == second) << stored;
    BCL_FileInfo fresh(file.c_str());
    EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_WRITE)), PackedOf(twice));
}

} // namespace
