/*
 * Checks the nanosecond counter, the conversion between calendar fields and file times, and the
 * reading of local time. File times count 100 ns steps from 1601, and one table drives the
 * conversion in both directions.
 */
#include "platform/process/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, PerformanceCounterIsNanosecondsAndMonotonic) {
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1'000'000'000);
    ASSERT_TRUE(platform::QueryPerformanceCounter(&a));
    platform::Sleep(2);
    ASSERT_TRUE(platform::QueryPerformanceCounter(&b));
    // Sleep takes milliseconds, so 2 of them must advance the counter by at least 2,000,000.
    EXPECT_GE(b - a, 2'000'000);
}

TEST(Clock, FileTimeCalendarRoundTrip) {
    struct Row {
        const char* name;
        platform::CalendarTime calendar;
        platform::FileTime fileTime;
    };
    // The third field is the day of the week, with Sunday as 0, and the fourth is the day of the
    // month. In the last row 250 ms adds 250 * 10,000 = 2,500,000 steps, the final digits of its
    // file time.
    const Row rows[] = {
        {"epoch of the format", {1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        // 1970-01-01 was a Thursday.
        {"unix epoch", {1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {"leap day with millis", {2024, 2, 4, 29, 13, 45, 30, 250}, 133536879302500000ull},
    };
    for (const auto& row : rows) {
        // Starting at 1 exposes a conversion that returns true without writing, since the first
        // row expects 0.
        platform::FileTime ft = 1;
        ASSERT_TRUE(platform::FileTimeFromCalendar(row.calendar, &ft)) << row.name;
        EXPECT_EQ(ft, row.fileTime) << row.name;
        const auto back = platform::CalendarFromFileTime(row.fileTime);
        EXPECT_EQ(back.year, row.calendar.year) << row.name;
        EXPECT_EQ(back.month, row.calendar.month) << row.name;
        EXPECT_EQ(back.day, row.calendar.day) << row.name;
        EXPECT_EQ(back.dayOfWeek, row.calendar.dayOfWeek) << row.name;
        EXPECT_EQ(back.hour, row.calendar.hour) << row.name;
        EXPECT_EQ(back.minute, row.calendar.minute) << row.name;
        EXPECT_EQ(back.second, row.calendar.second) << row.name;
        EXPECT_EQ(back.milliseconds, row.calendar.milliseconds) << row.name;
    }
}

TEST(Clock, RejectsImpossibleDates) {
    platform::FileTime ft = 0;
    // 2023 has no February 29, 1600 lies before the first representable year, and there is no
    // month 13.
    EXPECT_FALSE(platform::FileTimeFromCalendar({2023, 2, 0, 29, 0, 0, 0, 0}, &ft));
    EXPECT_FALSE(platform::FileTimeFromCalendar({1600, 12, 0, 31, 0, 0, 0, 0}, &ft));
    EXPECT_FALSE(platform::FileTimeFromCalendar({2023, 13, 0, 1, 0, 0, 0, 0}, &ft));
}

TEST(Clock, LocalTimeIsLocalCalendarReading) {
    // Shanghai is eight hours ahead of UTC, so a UTC reading would show the wrong hour.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const auto c = platform::CalendarFromFileTime(platform::GetLocalTimeAsFileTime());
    // Same local hour (allow the second to tick over a boundary in between).
    EXPECT_EQ(c.year, local.tm_year + 1900);
    EXPECT_EQ(c.month, local.tm_mon + 1);
    EXPECT_EQ(c.day, local.tm_mday);
    EXPECT_EQ(c.hour, local.tm_hour);
}

}  // namespace
