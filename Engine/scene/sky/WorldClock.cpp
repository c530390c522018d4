/*
 * Keeps a calendar date and time consistent and derives the day number and local sidereal time
 * from it. Normalize is the centre: it carries overflowing or negative fields, then recomputes the
 * derived values, reading longitude and time zone from WorldServices. Loading a record fills a
 * copy and normalises that, so a refused record never reaches the live clock. Code that changes
 * date or time fields directly must call Normalize before it uses the derived values.
 */
#include "Engine/scene/sky/WorldClock.h"

#include <cmath>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/scene/WorldServices.h"

namespace {

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Seconds beyond this carry past any year a clock may hold.
constexpr double kMaxSeconds = 1e15;
// Four consecutive years hold exactly one leap day under the divisible-by-4
// rule, so any span of 48 months has this many days.
constexpr int64_t kDaysPerFourYears = 1461;

// Integer division in C++ rounds toward zero, but borrowing needs rounding down: minute -1 must
// give hour -1 and minute 59, not hour 0 and minute -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

int32_t DaysIn(int64_t year, int32_t month) {
    if (month < 1 || month > 12)
        return 0;
    // The low two bits are zero exactly for multiples of 4, negative years included.
    if (month == 2)
        return (year & 3) == 0 ? 29 : 28;
    return kMonthDays[month - 1];
}

bool YearInRange(int64_t year) { return year >= CWorldClock::kMinYear && year <= CWorldClock::kMaxYear; }

}  // namespace

double DayNumberJ2000(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t gregorian,
                      double seconds) {
    // Wide integers keep hostile inputs defined; for every normalised clock
    // they give the int32 results exactly.
    int64_t y = year, m = month;
    // Starting the year in March puts the leap day at its end, so month lengths need no special
    // case for it.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    const int64_t b = gregorian ? (y * 97) / 400 : (y + 4716) / 4 - 1181;
    // The truncated product gives running month lengths: March gives 122, April 153 and May 183,
    // so March has 31 days and April 30. For 2000-01-01 12:00, y is 1999 and m is 13: -913.5 + 484
    // + 428 + 1 + 0.5 = 0.
    const int64_t mm = static_cast<int64_t>(static_cast<long double>(m + 1) * 30.6001L);
    long double sum = static_cast<long double>(y) * 365.0L - 730548.5L;
    sum += static_cast<long double>(b);
    sum += static_cast<long double>(mm);
    sum += static_cast<long double>(day);
    sum += (static_cast<long double>(hour) + (static_cast<long double>(minute) + seconds / 60.0L) / 60.0L) / 24.0L;
    return static_cast<double>(sum);
}

CWorldClock::CWorldClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, float seconds)
    : mYear(year), mMonth(month), mDay(day), mHour(hour), mMinute(minute), mSeconds(seconds) {
    mDayNumber = DayNumberJ2000(year, month, day, hour, minute, 1, mSeconds);
}

int32_t CWorldClock::DaysInMonth(int32_t month) const { return DaysIn(mYear, month); }

// Works on local values and writes the members only after the last range check, which is what
// keeps the clock unchanged on failure.
bool CWorldClock::Normalize() {
    if (!std::isfinite(mSeconds) || std::fabs(mSeconds) > kMaxSeconds) {
        LOG_ERROR(kLogMain, String(u"CWorldClock::Normalize: seconds out of range, clock kept\n"));
        return false;
    }
    // fmod is exact, so the whole minutes come out exact too.
    double seconds = std::fmod(mSeconds, 60.0);
    if (seconds < 0.0)
        seconds += 60.0;
    if (seconds >= 60.0)  // a tiny negative rounded up to 60
        seconds = 0.0;
    // Subtracting the remainder leaves whole minutes. At 00:00 with -1 seconds, the remainder is
    // 59 and the carry is -1, which gives 23:59:59 and takes one day off.
    int64_t minute = int64_t(mMinute) + std::llround((mSeconds - seconds) / 60.0);
    int64_t hour = int64_t(mHour) + FloorDiv(minute, 60);
    minute = FloorMod(minute, 60);
    int64_t day = int64_t(mDay) + FloorDiv(hour, 24);
    hour = FloorMod(hour, 24);
    // Months are shifted to start at 0 for the division: month 13 becomes January of the next year
    // and month 0 December of the year before. This comes before the days, whose walk needs a
    // valid month.
    int64_t year = int64_t(mYear) + FloorDiv(int64_t(mMonth) - 1, 12);
    int32_t month = int32_t(FloorMod(int64_t(mMonth) - 1, 12)) + 1;
    // Whole four-year spans first, so the month walk below is short.
    const int64_t spans = FloorDiv(day - 1, kDaysPerFourYears);
    // The day now lies in 1..1461. Day 0 of March 2001 becomes day 1461 counted from March 1997,
    // and the walk ends on February 28, 2001.
    day -= spans * kDaysPerFourYears;
    year += 4 * spans;
    if (!YearInRange(year)) {
        LOG_ERROR(kLogMain, String(u"CWorldClock::Normalize: date out of range, clock kept\n"));
        return false;
    }
    while (day > DaysIn(year, month)) {
        day -= DaysIn(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    // Checked again because the walk can cross into a new year: day 32 of December in kMaxYear
    // passes the first check only.
    if (!YearInRange(year)) {
        LOG_ERROR(kLogMain, String(u"CWorldClock::Normalize: date out of range, clock kept\n"));
        return false;
    }

    mYear = int32_t(year);
    mMonth = month;
    mDay = int32_t(day);
    mHour = int32_t(hour);
    mMinute = int32_t(minute);
    mSeconds = seconds;
    // DaysIn needs the year just stored, since February's length depends on it.
    mDayOfYear = mDay;
    for (int32_t m = 1; m < mMonth; ++m)
        mDayOfYear += DaysIn(mYear, m);
    mSecondsOfDay = mHour * 3600.0 + mMinute * 60.0 + mSeconds;
    mDayNumber = DayNumberJ2000(mYear, mMonth, mDay, mHour, mMinute, 1, mSeconds);

    const WorldServiceHooks& world = WorldServices();
    // Not wrapped to a day: 01:00 in time zone 2 gives -1. The reduction of the sidereal angle
    // below absorbs this, at 15 degrees per hour.
    mUniversalHours = (mSeconds / 60.0 + mMinute) / 60.0 + double(int64_t(mHour) - world.timeZone);
    const double s = 15.0 * mUniversalHours + (0.985647 * mDayNumber + 100.46 + world.longitude);
    double degrees = std::fmod(s, 360.0);
    if (degrees < 0.0)
        degrees += 360.0;
    if (!(degrees >= 0.0 && degrees < 360.0))  // 360 by rounding, or a non-finite longitude
        degrees = 0.0;
    mSiderealDegrees = degrees;
    return true;
}

void CWorldClock::ResetRate() {
    if (!mRunning)
        return;
    mRate = 1.0;
    mSavedRate = 1.0;
}

bool CWorldClock::SetPaused(bool paused) {
    // Ignoring a repeated request protects the saved rate; a second pause would otherwise save 0,
    // and resuming would leave the clock stopped.
    if (!mRunning || paused == mPaused)
        return mPaused;
    if (paused) {
        mSavedRate = mRate;
        mRate = 0.0;
    } else {
        mRate = mSavedRate;
    }
    mPaused = paused;
    return mPaused;
}

void CWorldClock::WriteRecord(uint8_t out[kRecordSize]) const {
    StoreLE32(out + 0, uint32_t(mYear));
    StoreLE32(out + 4, uint32_t(mMonth));
    StoreLE32(out + 8, uint32_t(mDay));
    StoreLE32(out + 12, uint32_t(mHour));
    StoreLE32(out + 16, uint32_t(mMinute));
    uint64_t bits;
    // Copies the bit pattern, so the seconds come back exactly, without rounding through text or
    // float.
    std::memcpy(&bits, &mSeconds, 8);
    StoreLE64(out + 20, bits);
}

HRESULT CWorldClock::ReadRecord(const uint8_t* data, size_t size) {
    if (!data || size < kRecordSize) {
        LOG_ERROR(kLogMain, String(u"CWorldClock::Read: short clock record, clock kept\n"));
        return E_FAIL;
    }
    // Starting from a copy keeps the fields the record does not hold, such as mRunning and the two
    // clock values.
    CWorldClock read(*this);
    read.mYear = int32_t(LoadLE32(data + 0));
    read.mMonth = int32_t(LoadLE32(data + 4));
    read.mDay = int32_t(LoadLE32(data + 8));
    read.mHour = int32_t(LoadLE32(data + 12));
    read.mMinute = int32_t(LoadLE32(data + 16));
    const uint64_t bits = LoadLE64(data + 20);
    std::memcpy(&read.mSeconds, &bits, 8);
    read.mWorldTime = 0.0;
    read.mPaused = false;
    read.mRate = 1.0;
    read.mSavedRate = 1.0;
    if (!read.Normalize()) {
        LOG_ERROR(kLogMain, String(u"CWorldClock::Read: clock record refused\n"));
        return E_FAIL;
    }
    *this = read;
    return S_OK;
}

HRESULT CWorldClock::Write(AFile& file) const {
    uint8_t record[kRecordSize];
    WriteRecord(record);
    // A partial write counts as failure, since ReadRecord would refuse the shortened record.
    return file.Write(record, kRecordSize) == int32_t(kRecordSize) ? S_OK : E_FAIL;
}

HRESULT CWorldClock::Read(AFile& file) {
    uint8_t record[kRecordSize];
    const uint32_t got = file.Read(record, kRecordSize);
    return ReadRecord(record, got);
}
