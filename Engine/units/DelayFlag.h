#pragma once
// The two delay records with which units pace themselves, and the clock
// they share. A delay flag (24 bytes: mAttackState, mObserved, mDangerFlag
// and the like) is raised for a duration and drops at the first update past
// its end. A delay timer (32 bytes: the suspension and the supply delays) is
// watched only while armed, and the update that finds it over raises
// mElapsed once for its reader.
//
// Both are kept in memory as plain fields and saved as fixed-layout images,
// built field by field (little-endian, reserved bytes zero, ignored when
// read):
//   flag  : 0 set, 1-7 reserved, 8 until (double), 16 duration (double)
//   timer : the flag's 24 bytes, 24 elapsed, 25 armed, 26-31 reserved

#include <cstdint>

class CSaveBuffer;

// The world time last recorded by a delay-flag update or an update of an
// armed timer; the supply-delay queries measure from it.
extern double gCurrentTime;

// Records "<member>.setFlag - <unit id>\n" under number in the game
// manager's random-call trace; nothing while there is no game manager.
void TraceSetFlag(const char* member, int32_t number, int32_t unitId);

class CDelayFlag {
public:
    static constexpr int kImageBytes = 24;

    // Raised until t + mDuration (a caller giving a new length sets
    // mDuration first).
    void SetFlag(double t);
    // The same, leaving its trace entry.
    void SetFlag(double t, const char* member, int32_t traceNumber, int32_t unitId);
    // Records t as the current time; drops the flag once t is past its end.
    // Inline: every unit updates several flags every step.
    void Update(double t) {
        gCurrentTime = t;
        if (mSet && t > mUntil) mSet = false;
    }

    void ToImage(uint8_t* out) const;
    void FromImage(const uint8_t* in);
    bool Save(CSaveBuffer& buffer) const;
    bool Load(CSaveBuffer& buffer);

    bool mSet = false;
    double mUntil = 0.0;
    double mDuration = 0.0;
};

class CDelayTimer {
public:
    static constexpr int kImageBytes = 32;

    // Starts a delay of duration from t and arms the timer; leaves the
    // trace entry the starting code names.
    void SetFlag(double t, double duration, const char* member, int32_t traceNumber, int32_t unitId);
    // Nothing unless armed. Otherwise records t as the current time; once t
    // is past the end, raises mElapsed and disarms.
    void Update(double t) {
        if (!mArmed) return;
        gCurrentTime = t;
        if (mSet && t > mUntil) mSet = false;
        mElapsed = !mSet;
        if (mElapsed) mArmed = false;
    }
    // The elapsed pulse: true once after the delay ran out, then false.
    bool TakeElapsed();
    // Every field zero (false).
    void Clear();
    // mUntil minus the current time (the supply-delay answers).
    double TimeLeft() const { return mUntil - gCurrentTime; }

    void ToImage(uint8_t* out) const;
    void FromImage(const uint8_t* in);
    bool Save(CSaveBuffer& buffer) const;
    bool Load(CSaveBuffer& buffer);

    bool mSet = false;
    double mUntil = 0.0;
    double mDuration = 0.0;
    bool mElapsed = false;
    bool mArmed = false;
};
