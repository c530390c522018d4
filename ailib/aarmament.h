#pragma once
// What weapons fire and how hard it hits: the shell record of the armament
// table and of the vehicle and soldier weapons, the armour-piercing line of
// a vehicle gun, and the weapon holders built from the unit sheets. The unit
// models create them; units, the AI world and mission scripts read them.

#include <cstdint>
#include <memory>

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"

// A double truncated toward zero into the int32 range; NaN gives 0.
int32_t SaturatingTrunc(double value);

// One shell: blast power and reach, the particle templates of its explosion
// on ground and on water, and whether it leaves a crater.
class CShellInfo : public CSaveable {
public:
    // Empty templates and name, the crater flag set, power and reach 0 (for Load).
    CShellInfo();
    CShellInfo(const String& psTemplate, const String& psWaterTemplate, const WString& name, bool crater,
               double power, double maxdist);
    CShellInfo(const CShellInfo&) = default;
    CShellInfo& operator=(const CShellInfo&) = default;
    ~CShellInfo() override;

    // Version byte 0, power, reach, the two templates and the crater flag;
    // the name is not saved. Nonzero on success.
    int Save(CSaveBuffer* buffer) override;
    // Reads what Save writes; fails, leaving the shell unchanged, on a short
    // read, a text count beyond the bytes left or a version above 0.
    int Load(CSaveBuffer* buffer) override;

    // Blast damage at a distance against an armour: power x (1 - (d / reach)^2)
    // / armour, truncated; 0 beyond the reach and for a shell of reach 0.
    int32_t GetDamage(double distance, double armour) const;

    double mPower = 0.0;
    double mMaxDist = 0.0;
    String mTemplate;
    String mWaterTemplate;
    uint8_t mCrater = 1;
    WString mName;
};

// The penetration of an armour-piercing shell as a straight line over the
// distance, through two measured points.
class CPiercingShell {
public:
    // Two points of equal distance give a flat line at the first penetration.
    CPiercingShell(const String& groundTemplate, const String& waterTemplate, double x1, double y1, double x2,
                   double y2);

    // (slope x distance + intercept) / armour, truncated.
    int32_t GetDamage(double distance, double armour) const;

    double mSlope = 0.0;
    double mIntercept = 0.0;
    String mTemplate;
    String mWaterTemplate;
};

// The base of the weapon holders; destroyed through it.
class CArmament {
public:
    CArmament() = default;
    CArmament(const CArmament&) = delete;
    CArmament& operator=(const CArmament&) = delete;
    virtual ~CArmament();
};

// A vehicle gun's ammunition: an explosive and an armour-piercing shell.
class CGunArmament : public CArmament {
public:
    // Takes both shells (either may be null).
    CGunArmament(CShellInfo* explosive, CPiercingShell* piercing);
    ~CGunArmament() override;

    std::unique_ptr<CShellInfo> mExplosive;
    std::unique_ptr<CPiercingShell> mPiercing;
    WString mName;
};

// A soldier type's weapon: time between shots, whether it serves against
// armour, and its shot shell (null for none).
class CSoldierWeapon : public CArmament {
public:
    // Takes the shot shell.
    CSoldierWeapon(double interval, int32_t flag, CShellInfo* shot);
    ~CSoldierWeapon() override;

    double mInterval = 0.0;
    int32_t mFlag = 0;
    std::unique_ptr<CShellInfo> mShot;
};

// A rocket launcher firing salvos: rockets leave one interval apart.
class CRocketSalvo : public CArmament {
public:
    // Takes the rocket's shell.
    CRocketSalvo(int32_t rocketsPerSalvo, CShellInfo* shell, double interval);
    ~CRocketSalvo() override;

    // A launcher of the same rockets, shell (copied) and interval, idle.
    std::unique_ptr<CRocketSalvo> Copy() const;

    // Starts a salvo at time t unless one is running.
    void Start(double t);
    // Whether a rocket is due at time t (strictly after the last one's
    // interval); the call after the last rocket ends the salvo.
    bool NextShot(double t);

    std::unique_ptr<CShellInfo> mShell;
    int32_t mRocketsPerSalvo = 0;
    double mInterval = 0.0;
    uint8_t mRunning = 0;
    double mNextTime = 0.0;
    int32_t mFired = 0;
};

// A vehicle's machine gun: four numbers as the vehicle sheet gives them.
struct CMachineGun {
    CMachineGun(double damage, double secondValue, double interval, double fourthValue)
        : mDamage(damage), mSecondValue(secondValue), mInterval(interval), mFourthValue(fourthValue) {}

    double mDamage = 0.0;
    double mSecondValue = 0.0;
    double mInterval = 0.0;
    double mFourthValue = 0.0;
};

// A shell that will explode at a ground point at a world time: a shot in
// flight or a scheduled blast, on the AI world's pending-impact list until
// its time comes. The shell belongs to the armament that fired it.
struct CPendingImpact {
    double mTime = 0.0;
    Point2d mPoint;
    CShellInfo* mShell = nullptr;  // not owned

    // The shell's blast damage at the distance from the impact point to
    // position, behind that armour; 0 without a shell.
    double DamageAt(const Point2d& position, double armour) const;
};
static_assert(sizeof(CPendingImpact) == 32);
