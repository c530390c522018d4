// The squad's ammunition and food, refilled at its player's strategic
// points, and its voice. Soldiers spend through the squad and the leader's
// behaviour step runs the refill.

#include <algorithm>

#include "ailib/StrategicPoint.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSet.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"

namespace {

constexpr int32_t kSoundOutOfAmmo = 21;
// The squad info's two voice sets.
constexpr int kAlliesSoundSet = 0;
constexpr int kAxisSoundSet = 1;
// A refill waits distance / kSupplyPace + 1 seconds.
constexpr double kSupplyPace = 50.0;
// Call-site numbers of the supply delays in the random-call trace.
constexpr int32_t kTraceAmmoDelay = 1466;
constexpr int32_t kTraceFoodDelay = 1478;

CStrategicPointSet* PointsOf(int32_t player) {
    AUnitWorld* world = GetUnitWorld();
    return world ? world->getPlayerPoints(player) : nullptr;
}

float DistanceOfPoint(const CStrategicPoint* point, const Point2d& from) {
    return point ? float(Distance(from, point->mPosition)) : CSupplyState::kNoPoint;
}

}  // namespace

void CSquad::UseAmmo(float amount) {
    const CStrategicPointSet* points = PointsOf(mPlayer);
    CStrategicPoint* point = points ? points->FindAmmoPointAt(CAIObject::mPosition) : nullptr;
    const float capacity = mSquadInfo ? mSquadInfo->mAmmoCapacity : 0.0f;
    float& ammo = mSupply.mAmmo;
    if (point) {
        // Inside the point the squad stays full and the point pays.
        if (capacity > ammo) ammo = float(double(ammo) + point->TakeAmmo(double(capacity - ammo)));
        point->TakeAmmo(double(amount));
        return;
    }
    ammo -= amount;
    if (ammo < 0.0f) {
        ammo = 0.0f;
        PlaySound(kSoundOutOfAmmo);
    } else if (ammo > capacity) {
        ammo = capacity;
    }
}

bool CSquad::HasAmmo() {
    const CStrategicPointSet* points = PointsOf(mPlayer);
    const CStrategicPoint* point = points ? points->FindAmmoPointAt(CAIObject::mPosition) : nullptr;
    return point ? point->mAmmo > 0.0 : mSupply.mAmmo > 0.0f;
}

void CSquad::UpdateSupply(double t) {
    CSupplyState& s = mSupply;
    s.mSupplyAmmoDelay.Update(t);
    s.mSupplyFoodDelay.Update(t);
    const CStrategicPointSet* points = PointsOf(mPlayer);
    const Point2d& here = CAIObject::mPosition;
    CStrategicPoint* ammoPoint = points ? points->FindNearestAmmoPoint(here) : nullptr;
    s.mAmmoPointDist = DistanceOfPoint(ammoPoint, here);
    CStrategicPoint* foodPoint = points ? points->FindNearestFoodPoint(here) : nullptr;
    s.mFoodPointDist = DistanceOfPoint(foodPoint, here);
    const double ammoCapacity = mSquadInfo ? double(mSquadInfo->mAmmoCapacity) : 0.0;
    const double foodCapacity = mSquadInfo ? double(mSquadInfo->mFoodCapacity) : 0.0;

    // The refill comes on the step that sees the delay run out, from the
    // nearest point that has stock then.
    if (s.mSupplyAmmoDelay.TakeElapsed()) {
        if (ammoPoint && s.mAmmo == 0.0f) s.mAmmo = float(ammoPoint->TakeAmmo(ammoCapacity));
    } else if (s.mAmmo == 0.0f && !s.mSupplyAmmoDelay.mArmed) {
        s.mSupplyAmmoDelay.SetFlag(t, double(s.mAmmoPointDist) / kSupplyPace + 1.0, "mSupplyAmmoDelay",
                                   kTraceAmmoDelay, mID);
    }
    if (s.mSupplyFoodDelay.TakeElapsed()) {
        if (foodPoint) s.mFood = float(foodPoint->TakeFood(foodCapacity));
    } else if (s.mFood == 0.0f && !s.mSupplyFoodDelay.mArmed) {
        s.mSupplyFoodDelay.SetFlag(t, double(s.mFoodPointDist) / kSupplyPace + 1.0, "mSupplyFoodDelay",
                                   kTraceFoodDelay, mID);
    }
}

void CSquad::PlaySound(int32_t event, bool force) {
    if (event < 0 || event >= CSoundSet::kEvents || !mSquadInfo) return;
    CSoundSet* set = nullptr;
    if (mSide == kSideAxis) {
        // The enemy is heard only while one of its soldiers is seen.
        if (std::none_of(mMembers.begin(), mMembers.end(), [](CSoldier* s) { return s->IsVisibleToPlayer(); }))
            return;
        set = mSquadInfo->mSoundSets[kAxisSoundSet];
    } else if (mSide == kSideAllies) {
        set = mSquadInfo->mSoundSets[kAlliesSoundSet];
    }
    if (!set) return;
    const int32_t index = set->Pick(event, force);
    if (!gSndMan) return;
    if (set->IsPositioned(event) == 0) {
        gSndMan->Play2D(index, set->GetPriority(event));
    } else if (!mMembers.empty()) {
        const Vector3 at = mMembers.front()->CQuadTreeItem::mPosition;
        gSndMan->Play3D(index, &at);
    }
}
