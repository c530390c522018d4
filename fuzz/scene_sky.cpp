// The sky's inputs from files. The first byte selects the mode: even - the
// rest is a world clock record, read and normalised, and also put straight
// into the clock's fields and normalised; odd - the rest is the text of
// "worldlight.xml", loaded into a world light that is then evaluated over
// the day. A clock that accepts its input must hold every field in range
// and write the record back unchanged by a second read; a refused input
// must leave the clock as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Config.h"
#include "Engine/scene/sky/WorldClock.h"
#include "Engine/scene/sky/WorldLight.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckInRange(const CWorldClock& c) {
    Check(c.mMonth >= 1 && c.mMonth <= 12);
    Check(c.mDay >= 1 && c.mDay <= c.DaysInMonth(c.mMonth));
    Check(c.mHour >= 0 && c.mHour <= 23);
    Check(c.mMinute >= 0 && c.mMinute <= 59);
    Check(c.mSeconds >= 0.0 && c.mSeconds < 60.0);
    Check(c.mYear >= CWorldClock::kMinYear && c.mYear <= CWorldClock::kMaxYear);
    Check(c.mSiderealDegrees >= 0.0 && c.mSiderealDegrees < 360.0);
    Check(c.mDayOfYear >= 1 && c.mDayOfYear <= 366);
    Check(std::isfinite(c.mDayNumber) && std::isfinite(c.mUniversalHours));
}

bool SameRecord(const CWorldClock& a, const CWorldClock& b) {
    uint8_t ra[CWorldClock::kRecordSize], rb[CWorldClock::kRecordSize];
    a.WriteRecord(ra);
    b.WriteRecord(rb);
    return std::memcmp(ra, rb, sizeof ra) == 0;
}

void FuzzClock(const uint8_t* data, size_t size) {
    CWorldClock clock(1941, 6, 22, 10, 0, 15.0f);
    Check(clock.Normalize());
    const CWorldClock before(clock);
    if (clock.ReadRecord(data, size) == S_OK) {
        CheckInRange(clock);
        uint8_t record[CWorldClock::kRecordSize];
        clock.WriteRecord(record);
        CWorldClock again(0, 0, 0, 0, 0, 0.0f);
        Check(again.ReadRecord(record, sizeof record) == S_OK);
        Check(SameRecord(again, clock) && again.mDayNumber == clock.mDayNumber);
    } else {
        Check(SameRecord(clock, before) && clock.mDayNumber == before.mDayNumber);
    }

    // The same bytes straight into the fields, as a restored state would be.
    if (size >= CWorldClock::kRecordSize) {
        CWorldClock raw(int32_t(LoadLE32(data)), int32_t(LoadLE32(data + 4)), int32_t(LoadLE32(data + 8)),
                        int32_t(LoadLE32(data + 12)), int32_t(LoadLE32(data + 16)), 0.0f);
        const uint64_t bits = LoadLE64(data + 20);
        std::memcpy(&raw.mSeconds, &bits, 8);
        const CWorldClock kept(raw);
        if (raw.Normalize())
            CheckInRange(raw);
        else
            Check(SameRecord(raw, kept));
    }
}

void FuzzLight(const uint8_t* data, size_t size) {
    static CWorldLight light;  // built-in keys, no device, no textures
    ConfigKey key(String(u"WORLD_LIGHT"));
    const bool loaded = key.loadFromBytes(data, size, String(u"worldlight.xml"));
    light.LoadKeys(loaded ? &key : nullptr);
    const LightState& s = light.GetState();
    Check(s.timeKeys.count >= 1 && s.timeKeys.count <= LightScalarKeys::kMax);
    Check(s.ambientKeys.count >= 1 && s.ambientKeys.count <= LightColorKeys::kMax);
    Check(s.directKeys.count >= 1 && s.directKeys.count <= LightColorKeys::kMax);
    Check(std::isfinite(s.sunAngle));
    for (double t : {-0.5, 0.0, 0.3, 0.5, 0.999, 1.25, 1e9})
        light.SetTimeOfDay(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartSilentLogger(), true);
    (void)started;
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0)
        FuzzClock(data + 1, size - 1);
    else
        FuzzLight(data + 1, size - 1);
    return 0;
}
