/*
 * Converts known instants to 64-bit file times and checks the results as packed DOS words, as raw
 * 100-nanosecond counts and as local time. FileTimeOf builds the inputs from Unix seconds, and
 * UnixSecondsOf turns a local result back for comparison. The local-time tests hold a
 * ScopedTimeZone while they convert, since the answer depends on the zone in force.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/file_time.h"
#include "platform/platform.h"
#include "temp_tree.h"

namespace korm::platform {
namespace {

// Years since 1980 fill the top seven bits, the month the next four and the day the low five:
// 2021-06-15 gives 41 << 9 | 6 << 5 | 15 = 21199.
constexpr uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are halved to fit five bits, so 30 and 31 both store 15.
constexpr uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(DirSearchFileTime, DosDateTimeRange) {
    const struct {
        const char* what;
        int64_t unixSeconds;
        bool converts;
        uint16_t date;
        uint16_t time;
    } cases[] = {
        {"first DOS second", 315'532'800, true, DosDate(1980, 1, 1), DosTime(0, 0, 0)},
        {"last second before", 315'532'799, false, 0, 0},
        {"odd seconds round down", 1'623'764'731, true, DosDate(2021, 6, 15), DosTime(13, 45, 31)},
        {"leap day", 951'782'400, true, DosDate(2000, 2, 29), DosTime(0, 0, 0)},
        {"last DOS second", 4'354'819'199, true, DosDate(2107, 12, 31), DosTime(23, 59, 59)},
        {"first second after", 4'354'819'200, false, 0, 0},
        {"1970", 0, false, 0, 0},
        {"before 1970", -86'400, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects 0xFFFF, so a conversion that reports success without writing fails below.
        uint16_t date = 0xFFFF;
        uint16_t time = 0xFFFF;
        ASSERT_EQ(ToDosDateTime(host::FileTimeOf(c.unixSeconds, 0), date, time), c.converts);
        if (c.converts) {
            EXPECT_EQ(date, c.date);
            EXPECT_EQ(time, c.time);
        }
    }
}

TEST(DirSearchFileTime, FileTimeCounts100nsSince1601) {
    const FileTime epoch = host::FileTimeOf(0, 0);
    EXPECT_EQ((uint64_t{epoch.high} << 32 | epoch.low), 116'444'736'000'000'000u);
    const FileTime later = host::FileTimeOf(1, 999'999'999);
    // The second adds 10,000,000 counts and the 999,999,999 ns add 9,999,999; the last 99 ns are
    // dropped.
    EXPECT_EQ((uint64_t{later.high} << 32 | later.low), 116'444'736'000'000'000u + 19'999'999u);
    // This lies before 1601, which is about -11.6 billion in Unix seconds, so the count stops at
    // zero instead of wrapping.
    const FileTime before1601 = host::FileTimeOf(-20'000'000'000, 0);
    EXPECT_EQ(before1601.low, 0u);
    EXPECT_EQ(before1601.high, 0u);
}

// The offset is the one in force at the converted instant, summer or winter.
TEST(DirSearchFileTime, LocalTimeUsesTheOffsetOfThatInstant) {
    const struct {
        const char* zone;
        int64_t unixSeconds;
        int64_t offsetSeconds;
    } cases[] = {
        {"UTC0", 1'623'764'731, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'623'764'731, 7200},  // June
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'610'000'000, 3600},  // January
        {"EST5EDT,M3.2.0,M11.1.0", 1'610'000'000, -18'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const testing::ScopedTimeZone zone(c.zone);
        FileTime local{};
        ASSERT_TRUE(ToLocalFileTime(host::FileTimeOf(c.unixSeconds, 0), local));
        EXPECT_EQ(host::UnixSecondsOf(local), c.unixSeconds + c.offsetSeconds);
    }
}

TEST(DirSearchFileTime, LocalTimeBelowZeroFails) {
    const testing::ScopedTimeZone zone("EST5");
    FileTime local{};
    // Zero is the start of 1601, and five hours less has no unsigned count.
    EXPECT_FALSE(ToLocalFileTime(FileTime{0, 0}, local));
}

}  // namespace
}  // namespace korm::platform
