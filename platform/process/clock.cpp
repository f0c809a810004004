/*
 * Reads the system clocks and converts between FILETIME values and calendar fields. The counter
 * and the tick count use CLOCK_MONOTONIC, so setting the wall clock does not move them; only the
 * local time uses CLOCK_REALTIME. Calendar conversion goes through whole days relative to
 * 1970-01-01, with DaysFromCivil and CivilFromDays as inverses, and keeps no state.
 */
#include "platform/process/clock.h"

#include <ctime>

namespace platform {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;  // FILETIME units
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11'644'473'600;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count toward the previous year, so years start on 1 March and the leap
    // day falls at the end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and
    // doe 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections remove the leap days before dividing by 365. Day 0 has doe 135080, which
    // gives (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here: doy 306 gives mp 10, which is January, and the year goes up by
    // one again.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; FileTimeFromCalendar tests it first.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool QueryPerformanceFrequency(int64_t* frequency) {
    if (!frequency) return false;
    *frequency = 1'000'000'000;
    return true;
}

bool QueryPerformanceCounter(int64_t* counter) {
    if (!counter) return false;
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *counter = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    return true;
}

uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    // The cut to 32 bits wraps after about 49.7 days. Unsigned subtraction still gives short
    // intervals across the wrap: 4 - 4294967290 is 10.
    return static_cast<uint32_t>(ms);
}

FileTime GetLocalTimeAsFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t now = ts.tv_sec;
    localtime_r(&now, &local);
    // Local seconds since 1970 as the local calendar reads them.
    const int64_t localSeconds = static_cast<int64_t>(now) + local.tm_gmtoff;
    return static_cast<FileTime>((localSeconds + kEpochDifferenceSeconds) * kTicksPerSecond +
                                 ts.tv_nsec / 100);
}

CalendarTime CalendarFromFileTime(FileTime time) {
    CalendarTime c;
    const int64_t totalSeconds = static_cast<int64_t>(time / kTicksPerSecond);
    c.milliseconds = static_cast<int>((time % kTicksPerSecond) / 10'000);
    const int64_t unixSeconds = totalSeconds - kEpochDifferenceSeconds;
    int64_t days = unixSeconds / 86400;
    int64_t rest = unixSeconds % 86400;
    // Division rounds toward zero, so times before 1970 need a borrowed day: one second before the
    // epoch gives day 0 and rest -1, which become day -1 and 86399, or 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilFromDays(days, &c.year, &c.month, &c.day);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    // 1970-01-01 was a Thursday.
    c.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);
    return c;
}

bool FileTimeFromCalendar(const CalendarTime& c, FileTime* time) {
    if (!time) return false;
    // The month is tested before DaysInMonth uses it, and the upper year keeps the tick count
    // within a signed 64-bit value. dayOfWeek is ignored, and time stays untouched on failure.
    if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > DaysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
        c.minute > 59 || c.second < 0 || c.second > 59 || c.milliseconds < 0 ||
        c.milliseconds > 999) {
        return false;
    }
    const int64_t days = DaysFromCivil(c.year, c.month, c.day);
    const int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    *time = static_cast<FileTime>((seconds + kEpochDifferenceSeconds) * kTicksPerSecond +
                                  static_cast<int64_t>(c.milliseconds) * 10'000);
    return true;
}

void Sleep(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000};
    // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the next
    // round sleeps only for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace platform
