/*
 * Checks a calendar clock: its day number counted from noon on 1 January 2000, the carrying of
 * out-of-range fields, the values derived from them, its 28-byte record, and its pause and rate.
 * Expected day numbers come from a separate calendar count in the helpers here, while the other
 * tests compare against worked dates or the clock's own formula. Construction keeps the fields
 * raw, so tests that need carried fields or sidereal degrees call Normalize first, or read a
 * record, which normalises as it loads. The time zone and longitude come from the shared world
 * services, so a test that changes them must put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/File.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/scene/sky/WorldClock.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (the civil calendar
// count, independent of the clock's formula).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months of the year before, so a year starts in March and the
    // leap day falls at its end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so 399 is taken off negative years first to round down; this
    // keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With March as month 0, this gives the days before each month: January is month 10, and (153
    // * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves the origin to 1970. For 1 January
    // 2000: era 4, doe 146037, so 584388 + 146037 - 719468 = 10957.
    return era * 146097 + doe - 719468;
}

// The epoch is noon, so midnight on 1 January 2000 gives -0.5.
double CivilJ2000(int y, int m, int d, int h, int mi, double s) {
    return double(DaysFromCivil(y, m, d) - DaysFromCivil(2000, 1, 1)) + (h - 12) / 24.0 + mi / 1440.0 + s / 86400.0;
}

// Builds the stored layout by hand, not with WriteRecord, so that a matching mistake in reading
// and writing cannot hide: five little-endian 32-bit integers at offsets 0 to 16, then the bits of
// the double at 20.
std::vector<uint8_t> Record(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, double s) {
    std::vector<uint8_t> r(CWorldClock::kRecordSize);
    StoreLE32(r.data() + 0, uint32_t(y));
    StoreLE32(r.data() + 4, uint32_t(mo));
    StoreLE32(r.data() + 8, uint32_t(d));
    StoreLE32(r.data() + 12, uint32_t(h));
    StoreLE32(r.data() + 16, uint32_t(mi));
    uint64_t bits;
    std::memcpy(&bits, &s, 8);
    StoreLE64(r.data() + 20, bits);
    return r;
}

// The sixth argument chooses the leap-day term: 1 gives the form the clock itself uses, 0 the
// Julian one, which stands 13 days higher at the epoch.
TEST(WorldClock, DayNumberFromTheEpoch) {
    EXPECT_EQ(DayNumberJ2000(2000, 1, 1, 12, 0, 1, 0.0), 0.0);
    EXPECT_EQ(CWorldClock(2000, 1, 1, 12, 0, 0.0f).mDayNumber, 0.0);
    // Dates whose day the civil calendar count agrees on.
    struct Date {
        int y, m, d, h, mi;
        double s;
    } dates[] = {{1941, 6, 22, 10, 0, 15}, {1945, 5, 9, 23, 59, 30}, {1999, 12, 31, 0, 0, 0},
                 {1969, 7, 20, 20, 17, 40}, {1942, 11, 19, 6, 30, 0},  {2000, 3, 1, 0, 0, 0}};
    for (const Date& t : dates)
        EXPECT_NEAR(DayNumberJ2000(t.y, t.m, t.d, t.h, t.mi, 1, t.s), CivilJ2000(t.y, t.m, t.d, t.h, t.mi, t.s),
                    1e-9)
            << t.y << "-" << t.m << "-" << t.d;
    // The leap-day term is year x 97 / 400, truncated: some dates come out a
    // day before the civil count, as the formula says.
    EXPECT_EQ(DayNumberJ2000(1944, 2, 29, 0, 0, 1, 0.0), -20394.5);
    // Midnight on this date is 20395 and a half days before the epoch. The clock's number is
    // higher by exactly one, and the pair of checks pins that difference.
    EXPECT_EQ(CivilJ2000(1944, 2, 29, 0, 0, 0.0), -20395.5);
    // The Julian form of the leap-day term.
    EXPECT_EQ(DayNumberJ2000(2000, 1, 1, 12, 0, 0, 0.0), 13.0);
}

TEST(WorldClock, ConstructionStoresTheFieldsAsGiven) {
    const CWorldClock c(1941, 6, 22, 10, 0, 15.0f);
    EXPECT_TRUE(c.mRunning);
    EXPECT_FALSE(c.IsPaused());
    EXPECT_EQ(c.mRate, 1.0);
    EXPECT_EQ(c.mSavedRate, 1.0);
    EXPECT_EQ(c.mWorldTime, 0.0);
    EXPECT_EQ(c.mMonth, 6);
    EXPECT_NEAR(c.mDayNumber, CivilJ2000(1941, 6, 22, 10, 0, 15), 1e-9);
    // Hour 30, minute 75 and second 99 would all carry if the constructor normalised.
    const CWorldClock raw(1941, 6, 22, 30, 75, 99.0f);  // not normalised
    EXPECT_EQ(raw.mHour, 30);
    EXPECT_EQ(raw.mMinute, 75);
    EXPECT_EQ(raw.mSeconds, 99.0);
}

TEST(WorldClock, DaysInMonth) {
    // The length of February follows mYear at the time of the call, so the test just rewrites that
    // field. A month outside 1 to 12 gives 0 days.
    CWorldClock c(1944, 1, 1, 0, 0, 0);
    EXPECT_EQ(c.DaysInMonth(2), 29);
    c.mYear = 1941;
    EXPECT_EQ(c.DaysInMonth(2), 28);
    c.mYear = 1900;  // every year divisible by 4
    EXPECT_EQ(c.DaysInMonth(2), 29);
    EXPECT_EQ(c.DaysInMonth(1), 31);
    EXPECT_EQ(c.DaysInMonth(6), 30);
    EXPECT_EQ(c.DaysInMonth(12), 31);
    EXPECT_EQ(c.DaysInMonth(0), 0);
    EXPECT_EQ(c.DaysInMonth(13), 0);
    EXPECT_EQ(c.DaysInMonth(-7), 0);
}

// Carries run from seconds up to years and borrow downward in the same way. Minute -61 becomes 59
// with two hours borrowed, so hour 0 turns into 22 of the day before. Day 400 of January 1941 less
// the 365 days of that year is 35 January 1942, which is 4 February.
TEST(WorldClock, NormalizeCarries) {
    struct Case {
        int32_t y, mo, d, h, mi;
        double s;
        int32_t ey, emo, ed, eh, emi;
        double es;
    } cases[] = {
        {1941, 6, 22, 10, 59, 75.5, 1941, 6, 22, 11, 0, 15.5},    // seconds over a minute boundary
        {1941, 6, 22, 47, 0, 0, 1941, 6, 23, 23, 0, 0},           // hour 47 carries a day
        {1941, 6, 31, 0, 0, 0, 1941, 7, 1, 0, 0, 0},              // one past the month's end
        {1941, 6, 33, 0, 0, 0, 1941, 7, 3, 0, 0, 0},              // the surplus is kept
        {1941, 12, 31, 24, 0, 0, 1942, 1, 1, 0, 0, 0},            // 31 December plus a day
        {1944, 2, 29, 0, 0, 0, 1944, 2, 29, 0, 0, 0},             // a leap day stays
        {1943, 2, 29, 0, 0, 0, 1943, 3, 1, 0, 0, 0},              // not in 1943
        {1941, 1, 400, 0, 0, 0, 1942, 2, 4, 0, 0, 0},             // days through a year
        {1941, 14, 1, 0, 0, 0, 1942, 2, 1, 0, 0, 0},              // months into years
        {1941, 0, 1, 0, 0, 0, 1940, 12, 1, 0, 0, 0},              // month 0 borrows
        {1941, 3, 0, 0, 0, 0, 1941, 2, 28, 0, 0, 0},              // day 0 borrows
        {1941, 1, 1, 0, 0, -1.0, 1940, 12, 31, 23, 59, 59.0},     // negative seconds borrow
        {1941, 6, 22, 0, -61, 0, 1941, 6, 21, 22, 59, 0},         // negative minutes
        {1941, 6, 22, 0, 0, 86400.0 * 3000, 1949, 9, 8, 0, 0, 0},  // many days in seconds
        {2000, 1, 1, 12, 0, 0, 2000, 1, 1, 12, 0, 0},
    };
    for (const Case& t : cases) {
        CWorldClock c(t.y, t.mo, t.d, t.h, t.mi, 0.0f);
        // The constructor worked out its day number with 0 seconds, so the comparison of
        // mDayNumber below also shows that Normalize computes it afresh.
        c.mSeconds = t.s;
        ASSERT_TRUE(c.Normalize()) << t.y << " " << t.mo << " " << t.d;
        EXPECT_EQ(c.mYear, t.ey) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        EXPECT_EQ(c.mMonth, t.emo) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        EXPECT_EQ(c.mDay, t.ed) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        EXPECT_EQ(c.mHour, t.eh) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        EXPECT_EQ(c.mMinute, t.emi) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        // Exact comparison works because the seconds in the table, such as 75.5 and 15.5, have
        // exact binary forms.
        EXPECT_EQ(c.mSeconds, t.es) << t.mo << "/" << t.d << " " << t.h << ":" << t.mi << ":" << t.s;
        EXPECT_EQ(c.mDayNumber, DayNumberJ2000(t.ey, t.emo, t.ed, t.eh, t.emi, 1, t.es));
        EXPECT_GE(c.mSiderealDegrees, 0.0);
        EXPECT_LT(c.mSiderealDegrees, 360.0);
    }
}

TEST(WorldClock, DerivedValues) {
    WorldServiceHooks& world = WorldServices();
    CWorldClock c(1941, 6, 22, 10, 30, 36.0f);
    ASSERT_TRUE(c.Normalize());
    EXPECT_EQ(c.mDayOfYear, 31 + 28 + 31 + 30 + 31 + 22);
    EXPECT_EQ(c.mSecondsOfDay, 10 * 3600 + 30 * 60 + 36);
    // Time zone 2: universal time is two hours behind.
    EXPECT_NEAR(c.mUniversalHours, 8.51, 1e-12);
    // The expected angle adds 15 degrees for each universal hour, 0.985647 for each day since the
    // epoch, a constant and the longitude. The floor then wraps it into 0 up to but not including
    // 360, for negative sums too.
    const double s = 15.0 * 8.51 + 0.985647 * c.mDayNumber + 100.46 + double(world.longitude);
    EXPECT_NEAR(c.mSiderealDegrees, s - 360.0 * std::floor(s / 360.0), 1e-6);

    // Dates long before the epoch give negative sums; the degrees stay in range.
    for (int32_t year : {1000, 1, -4000, -999999}) {
        CWorldClock old(year, 3, 1, 0, 0, 0.0f);
        ASSERT_TRUE(old.Normalize()) << year;
        EXPECT_LT(0.985647 * old.mDayNumber + 100.46, 0.0);
        EXPECT_GE(old.mSiderealDegrees, 0.0) << year;
        EXPECT_LT(old.mSiderealDegrees, 360.0) << year;
    }
    // Another place on the globe.
    const WorldServiceHooks saved = world;
    // Normalize reads the zone and longitude at each call, so the same clock now gives 10.51 + 5 =
    // 15.51 hours.
    world.timeZone = -5;
    world.longitude = -77.0f;
    ASSERT_TRUE(c.Normalize());
    EXPECT_NEAR(c.mUniversalHours, 15.51, 1e-12);
    world = saved;
}

TEST(WorldClock, RecordRoundTripsByteForByte) {
    const std::vector<uint8_t> record = Record(1943, 7, 5, 4, 30, 12.25);
    CWorldClock c(0, 0, 0, 0, 0, 0.0f);
    // World time and pause are set beforehand so that the checks after the read show it clearing
    // both.
    c.mWorldTime = 55.0;
    c.SetPaused(true);
    ASSERT_EQ(c.ReadRecord(record.data(), record.size()), S_OK);
    EXPECT_EQ(c.mYear, 1943);
    EXPECT_EQ(c.mMonth, 7);
    EXPECT_EQ(c.mDay, 5);
    EXPECT_EQ(c.mSeconds, 12.25);
    EXPECT_EQ(c.mWorldTime, 0.0);
    EXPECT_FALSE(c.IsPaused());
    EXPECT_EQ(c.mRate, 1.0);
    uint8_t out[CWorldClock::kRecordSize];
    c.WriteRecord(out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof(out)), record);

    // Through files.
    MemFile file;
    ASSERT_TRUE(file.Open(String(u"clock"), 0));
    ASSERT_EQ(c.Write(file), S_OK);
    EXPECT_EQ(file.GetSize(), CWorldClock::kRecordSize);
    file.Rewind();
    CWorldClock back(0, 0, 0, 0, 0, 0.0f);
    ASSERT_EQ(back.Read(file), S_OK);
    EXPECT_EQ(back.mDayNumber, c.mDayNumber);

    // A record past a minute boundary reads normalised.
    const std::vector<uint8_t> over = Record(1941, 6, 22, 10, 59, 75.5);
    ASSERT_EQ(back.ReadRecord(over.data(), over.size()), S_OK);
    EXPECT_EQ(back.mHour, 11);
    EXPECT_EQ(back.mMinute, 0);
    EXPECT_EQ(back.mSeconds, 15.5);
    EXPECT_EQ(back.mDayNumber, DayNumberJ2000(1941, 6, 22, 11, 0, 1, 15.5));
}

TEST(WorldClock, BadRecordsAreRefusedAndTheClockKept) {
    CWorldClock c(1941, 6, 22, 10, 0, 15.0f);
    ASSERT_TRUE(c.Normalize());
    // A successful read sets the rate back to 1, so a rate still at 4 shows that a refused one
    // touched nothing.
    c.mRate = 4.0;
    uint8_t before[CWorldClock::kRecordSize];
    c.WriteRecord(before);
    const double dayNumber = c.mDayNumber;

    const std::vector<uint8_t> good = Record(1950, 1, 1, 0, 0, 0.0);
    EXPECT_EQ(c.ReadRecord(good.data(), 27), E_FAIL);
    EXPECT_EQ(c.ReadRecord(nullptr, 28), E_FAIL);
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Non-finite or huge seconds and extreme fields must fail without overflowing. The last record
    // is valid as written except for hour 24, which carries it into the year after kMaxYear, so
    // the limit must hold after the carry as well.
    const std::vector<std::vector<uint8_t>> bad = {
        Record(1950, 1, 1, 0, 0, nan),
        Record(1950, 1, 1, 0, 0, inf),
        Record(1950, 1, 1, 0, 0, -inf),
        Record(1950, 1, 1, 0, 0, 1e300),
        Record(INT32_MAX, 12, 31, 23, 59, 59.0),
        Record(INT32_MIN, 1, 1, 0, 0, 0.0),
        Record(1950, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0.0),
        Record(CWorldClock::kMaxYear, 12, 31, 24, 0, 0.0),
    };
    for (const auto& r : bad) {
        EXPECT_EQ(c.ReadRecord(r.data(), r.size()), E_FAIL);
        uint8_t now[CWorldClock::kRecordSize];
        c.WriteRecord(now);
        EXPECT_EQ(std::memcmp(now, before, sizeof(now)), 0);
        EXPECT_EQ(c.mDayNumber, dayNumber);
        EXPECT_EQ(c.mRate, 4.0);
    }
    // A short file.
    MemFile file;
    ASSERT_TRUE(file.Open(String(u"short"), 0));
    // Twenty bytes hold all five integers but not the seconds. The year 1950 is therefore
    // readable, yet must not reach the clock.
    file.Write(good.data(), 20);
    file.Rewind();
    EXPECT_EQ(c.Read(file), E_FAIL);
    EXPECT_EQ(c.mYear, 1941);
}

TEST(WorldClock, PauseAndRate) {
    CWorldClock c(1941, 6, 22, 10, 0, 15.0f);
    c.mRate = 4.0;  // as "world.timescale" sets it
    EXPECT_TRUE(c.SetPaused(true));
    EXPECT_EQ(c.mRate, 0.0);
    EXPECT_EQ(c.mSavedRate, 4.0);
    // A second pause must not save the current rate of 0 over the 4, or resuming would leave the
    // clock standing still.
    EXPECT_TRUE(c.SetPaused(true));  // again: nothing changes
    EXPECT_EQ(c.mSavedRate, 4.0);
    EXPECT_EQ(c.mRate, 0.0);
    EXPECT_FALSE(c.SetPaused(false));
    EXPECT_EQ(c.mRate, 4.0);
    EXPECT_FALSE(c.SetPaused(false));
    EXPECT_EQ(c.mRate, 4.0);

    c.SetPaused(true);
    // Resetting during a pause sets both rates to 1 but leaves the pause flag up, so the flag
    // cannot be inferred from a rate of 0.
    c.ResetRate();
    EXPECT_EQ(c.mRate, 1.0);
    EXPECT_EQ(c.mSavedRate, 1.0);
    EXPECT_TRUE(c.IsPaused());
    EXPECT_FALSE(c.SetPaused(false));
    EXPECT_EQ(c.mRate, 1.0);

    c.mRunning = false;  // nothing acts on a stopped clock
    c.mRate = 3.0;
    EXPECT_FALSE(c.SetPaused(true));
    c.ResetRate();
    EXPECT_EQ(c.mRate, 3.0);
}

}  // namespace
