// platform/process/clock: the time sources of the program.
//
// The high-resolution performance counter (CLOCK_MONOTONIC in nanoseconds, so the
// frequency is 1e9 ticks per second), a millisecond tick count, local wall-clock time
// as a FILETIME (100-ns units since 1601-01-01 of *local* time: the value is the
// local calendar reading, not UTC) and its conversion to calendar fields, and sleep.
#pragma once

#include <cstdint>

namespace platform {

// Ticks per second of the performance counter. Always succeeds here; the bool keeps
// callers' failure paths honest.
bool QueryPerformanceFrequency(int64_t* frequency);
bool QueryPerformanceCounter(int64_t* counter);

// Milliseconds since an arbitrary start (monotonic), wrapping at 2^32 like the
// original tick count.
uint32_t GetTickCount();

// 100-ns intervals since 1601-01-01 00:00:00.
using FileTime = uint64_t;

struct CalendarTime {
    int year = 1601;    // 1601 ...
    int month = 1;      // 1-12
    int dayOfWeek = 1;  // 0 = Sunday
    int day = 1;        // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// The local wall clock now, as a FILETIME of local time.
FileTime GetLocalTimeAsFileTime();

// Calendar fields of a FILETIME and back; no time-zone conversion in either direction.
// FileTimeFromCalendar fails for fields out of range or a date before 1601.
CalendarTime CalendarFromFileTime(FileTime time);
bool FileTimeFromCalendar(const CalendarTime& calendar, FileTime* time);

void Sleep(uint32_t milliseconds);

}  // namespace platform
