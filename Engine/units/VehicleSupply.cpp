// A vehicle's ammunition and fuel at its player's strategic points: the
// refill step and the payment of each shot or salvo.

#include "ailib/StrategicPoint.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

constexpr int32_t kAmmoDelayTrace = 1040;
// The wait before an empty vehicle draws ammunition: a second, and one more
// per this many metres to the nearest point.
constexpr double kAmmoWaitMetres = 50.0;
constexpr int32_t kSoundOutOfAmmo = 21;

CStrategicPointSet* PointsOf(const CVehicle& v) {
    AUnitWorld* world = GetUnitWorld();
    return world ? world->getPlayerPoints(v.mPlayer) : nullptr;
}

float DistanceOrNone(const CStrategicPoint* point, const Point2d& at) {
    return point ? float(Distance(point->mPosition, at)) : CSupplyState::kNoPoint;
}

}  // namespace

void CVehicle::UpdateSupply(double t) {
    mSupply.mSupplyAmmoDelay.Update(t);
    mSupply.mSupplyFuelDelay.Update(t);
    const CStrategicPointSet* points = PointsOf(*this);
    const Point2d at = CAIObject::mPosition;
    CStrategicPoint* ammo = points ? points->FindNearestAmmoPoint(at) : nullptr;
    mSupply.mAmmoPointDist = DistanceOrNone(ammo, at);
    CStrategicPoint* fuel = points ? points->FindNearestFuelPoint(at) : nullptr;
    mSupply.mFuelPointDist = DistanceOrNone(fuel, at);

    if (mSupply.mSupplyAmmoDelay.TakeElapsed()) {
        if (ammo && mSupply.mAmmo == 0.0f && (mpGun || mpSalvo) && mpInfo)
            mSupply.mAmmo = float(ammo->TakeAmmo(double(mpInfo->mAmmoCapacity)));
    } else if (mSupply.mAmmo == 0.0f && !mSupply.mSupplyAmmoDelay.mArmed) {
        // Without a point the wait is 201 s, and the step after it finds nothing.
        mSupply.mSupplyAmmoDelay.SetFlag(t, double(mSupply.mAmmoPointDist) / kAmmoWaitMetres + 1.0,
                                         "mSupplyAmmoDelay", kAmmoDelayTrace, mID);
    }
    // The fuel wait is started by the fuel use of Think.
    if (mSupply.mSupplyFuelDelay.TakeElapsed() && fuel && mpInfo)
        mSupply.mFuel = float(fuel->TakeFuel(double(mpInfo->mFuelCapacity)));
}

void CVehicle::UseAmmo() {
    if (!mpInfo) return;
    const CStrategicPointSet* points = PointsOf(*this);
    if (CStrategicPoint* point = points ? points->FindAmmoPointAt(CAIObject::mPosition) : nullptr) {
        // Topped up, and the point pays the shot.
        if (mpInfo->mAmmoCapacity > mSupply.mAmmo)
            mSupply.mAmmo += float(point->TakeAmmo(double(mpInfo->mAmmoCapacity - mSupply.mAmmo)));
        point->TakeAmmo(double(mpInfo->mAmmoPerShot));
        return;
    }
    mSupply.mAmmo -= mpInfo->mAmmoPerShot;
    if (mSupply.mAmmo < 0.0f) {
        mSupply.mAmmo = 0.0f;
        PlaySound(kSoundOutOfAmmo, false);
    }
}
