#pragma once
// The world's calendar clock: date, time of day, a time rate with a pause
// switch and the elapsed world time. From the date it derives the day number
// since J2000.0 (2000-01-01 12:00) and the local sidereal time that places
// the sun and moon. Months run 1 to 12. The world's longitude and time zone
// come from WorldServices().
//
// The world's save stream writes the clock's whole state field by field, so
// every field is a public member; a restored state is made consistent by
// Normalize.

#include <cstddef>
#include <cstdint>

#include "Engine/core/Signals.h"
#include "platform/gfx/GfxDefs.h"

class AFile;

// Days since 2000-01-01 12:00 (fraction included) of a date and local time.
// months 1 and 2 count as months 13 and 14 of the year before; gregorian
// non-zero takes the Gregorian leap-day term. The month is not checked: the
// sum is plain arithmetic.
double DayNumberJ2000(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t gregorian,
                      double seconds);

class CWorldClock : public CSignalReceiver {
public:
    // The record of state files and saved games: year, month, day, hour,
    // minute as int32, then the seconds as a double; little-endian.
    static constexpr uint32_t kRecordSize = 28;
    // Years a normalised clock may hold; beyond them the day number's
    // integer terms would no longer be exact.
    static constexpr int32_t kMinYear = -1000000;
    static constexpr int32_t kMaxYear = 1000000;

    // Stored as given, not normalised; the day number is computed, universal
    // hours and sidereal degrees are left at 0.
    CWorldClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, float seconds);

    // Days of a month (1..12) of the clock's year; every year divisible by 4
    // is a leap year. 0 for a month outside 1..12.
    int32_t DaysInMonth(int32_t month) const;

    // Carries seconds into minutes, minutes into hours, hours into days,
    // days through months and months into years (borrowing for negative
    // fields), then recomputes the day number, day of the year, seconds of
    // the day, universal hours and sidereal degrees. False, with a log line
    // and the clock unchanged, for non-finite seconds or a date that would
    // leave kMinYear..kMaxYear.
    bool Normalize();

    // Rate and saved rate back to 1.0 (only while running).
    void ResetRate();
    // Pausing keeps the rate and sets it to 0; resuming restores it. A
    // request matching the current state changes nothing. Returns the
    // paused flag afterwards.
    bool SetPaused(bool paused);
    bool IsPaused() const { return mPaused; }

    // The 28-byte record. Write: S_OK, or E_FAIL for a short write. Read: a
    // record that is short or cannot be normalised is refused (E_FAIL, log
    // line, clock unchanged); otherwise world time 0, unpaused, rate and
    // saved rate 1.0, normalised.
    HRESULT Write(AFile& file) const;
    HRESULT Read(AFile& file);
    void WriteRecord(uint8_t out[kRecordSize]) const;
    HRESULT ReadRecord(const uint8_t* data, size_t size);

    // The state, in the order the world's save stream lists it.
    bool mRunning = true;
    bool mPaused = false;
    double mSavedRate = 1.0;
    double mDayNumber = 0.0;        // days since J2000.0
    double mUniversalHours = 0.0;   // hour of the day in universal time
    double mSiderealDegrees = 0.0;  // local sidereal time, [0, 360)
    int32_t mYear = 0;
    int32_t mMonth = 0;             // 1..12 once normalised
    int32_t mDay = 0;               // 1.. once normalised
    int32_t mDayOfYear = 0;         // 1 for January 1; set by Normalize
    int32_t mHour = 0;
    int32_t mMinute = 0;
    double mSeconds = 0.0;
    double mRate = 1.0;             // 1.0 real time, 0 while paused
    // Two values the save stream carries and nothing reads.
    double mClockValue1 = 1.0;
    double mClockValue2 = 0.0;
    double mWorldTime = 0.0;        // elapsed world time, seconds
    double mSecondsOfDay = 0.0;     // set by Normalize
};
