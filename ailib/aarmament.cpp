/*
 * Works out what a shot does at a distance and when a rocket may leave. Blast shells lose damage
 * with the square of the distance, piercing shells follow a straight line, and both pass their
 * result through one saturating conversion to whole damage. The holders own their shells, while a
 * pending impact only borrows one, so that shell must outlive it.
 */
#include "ailib/aarmament.h"

#include <cmath>

// The limits are tested before the cast because converting a double outside the int32 range is
// undefined in C++. NaN needs its own test, as it fails both comparisons.
int32_t SaturatingTrunc(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

// ---- CShellInfo --------------------------------------------------------------------------------

CShellInfo::CShellInfo() = default;

CShellInfo::CShellInfo(const String& psTemplate, const String& psWaterTemplate, const WString& name, bool crater,
                       double power, double maxdist)
    : mPower(power),
      mMaxDist(maxdist),
      mTemplate(psTemplate),
      mWaterTemplate(psWaterTemplate),
      mCrater(crater ? 1 : 0),
      mName(name) {}

CShellInfo::~CShellInfo() = default;

int CShellInfo::Save(CSaveBuffer* buffer) {
    if (!buffer)
        return 0;
    return buffer->Write1(uint8_t(0)) && buffer->Write8(mPower) && buffer->Write8(mMaxDist) &&
           buffer->WriteString(mTemplate) && buffer->WriteString(mWaterTemplate) && buffer->Write1(mCrater);
}

int CShellInfo::Load(CSaveBuffer* buffer) {
    if (!buffer)
        return 0;
    int8_t version = 0;
    double power = 0.0, maxdist = 0.0;
    String ground, water;
    uint8_t crater = 0;
    if (!buffer->Read1(version) || version > 0)
        return 0;
    if (!buffer->Read8(power) || !buffer->Read8(maxdist) || !buffer->ReadString(ground) ||
        !buffer->ReadString(water) || !buffer->Read1(crater))
        return 0;
    // Assigned only once every read has succeeded. The name is not in the record and keeps its
    // value.
    mPower = power;
    mMaxDist = maxdist;
    mTemplate = std::move(ground);
    mWaterTemplate = std::move(water);
    mCrater = crater;
    return 1;
}

int32_t CShellInfo::GetDamage(double distance, double armour) const {
    // A shell without reach hurts nobody (the formula would divide by zero).
    if (!(mMaxDist > 0.0) || distance > mMaxDist)
        return 0;
    // With power 100, reach 10, distance 5 and armour 2 this is (100 - 25) / 2 = 37.5, so 37. At
    // exactly the reach it comes to 0.
    return SaturatingTrunc((mPower - distance * (distance * mPower) / (mMaxDist * mMaxDist)) / armour);
}

// ---- CPiercingShell ----------------------------------------------------------------------------

CPiercingShell::CPiercingShell(const String& groundTemplate, const String& waterTemplate, double x1, double y1,
                               double x2, double y2)
    : mTemplate(groundTemplate), mWaterTemplate(waterTemplate) {
    if (x1 == x2) {
        mSlope = 0.0;
        mIntercept = y1;
        return;
    }
    // Points (100, 80) and (500, 40) give slope -0.1 and intercept 90.
    mSlope = (y1 - y2) / (x1 - x2);
    mIntercept = (y2 * x1 - x2 * y1) / (x1 - x2);
}

int32_t CPiercingShell::GetDamage(double distance, double armour) const {
    return SaturatingTrunc((mSlope * distance + mIntercept) / armour);
}

// ---- weapon holders ----------------------------------------------------------------------------

CArmament::~CArmament() = default;

CGunArmament::CGunArmament(CShellInfo* explosive, CPiercingShell* piercing)
    : mExplosive(explosive), mPiercing(piercing) {}

CGunArmament::~CGunArmament() = default;

CSoldierWeapon::CSoldierWeapon(double interval, int32_t flag, CShellInfo* shot)
    : mInterval(interval), mFlag(flag), mShot(shot) {}

CSoldierWeapon::~CSoldierWeapon() = default;

CRocketSalvo::CRocketSalvo(int32_t rocketsPerSalvo, CShellInfo* shell, double interval)
    : mShell(shell), mRocketsPerSalvo(rocketsPerSalvo), mInterval(interval) {}

CRocketSalvo::~CRocketSalvo() = default;

void CRocketSalvo::Start(double t) {
    if (mRunning)
        return;
    mRunning = 1;
    mNextTime = t;
    mFired = 0;
}

// Gives at most one rocket per call, so it must be polled. With two rockets, interval 1 and
// Start(0), calls at 0.5 and 1.6 fire, and the next call, whatever its time, ends the salvo.
bool CRocketSalvo::NextShot(double t) {
    if (!mRunning)
        return false;
    if (mFired >= mRocketsPerSalvo) {
        mRunning = 0;
        return false;
    }
    if (!(t > mNextTime))
        return false;
    // Counted from this call, not from the due time, so a late call delays the remaining rockets
    // instead of bunching them.
    mNextTime = t + mInterval;
    ++mFired;
    return true;
}

// ---- copies and impacts ------------------------------------------------------------------------

std::unique_ptr<CRocketSalvo> CRocketSalvo::Copy() const {
    // The shell is duplicated because each launcher deletes its own.
    return std::make_unique<CRocketSalvo>(mRocketsPerSalvo, mShell ? new CShellInfo(*mShell) : nullptr, mInterval);
}

double CPendingImpact::DamageAt(const Point2d& position, double armour) const {
    if (!mShell) return 0.0;
    return double(mShell->GetDamage((position - mPoint).Length(), armour));
}
