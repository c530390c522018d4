// The squad's ammunition, supply and voice. Soldiers call these from their
// behaviour; the squad orders work gives them their bodies (listed in
// docs/architecture.md's seam table until then).

#include "ailib/StrategicPoint.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"

namespace {

// The squad's voice when its ammunition runs out.
constexpr int32_t kOutOfAmmoSound = 21;

// The point of the squad's player whose outline the squad stands in and
// that holds ammunition; null for none.
CStrategicPoint* AmmoPointAt(const CSquad& squad) {
    AUnitWorld* world = GetUnitWorld();
    CStrategicPointSet* points = world ? world->getPlayerPoints(squad.mPlayer) : nullptr;
    return points ? points->FindAmmoPointAt(squad.CAIObject::mPosition) : nullptr;
}

}  // namespace

void CSquad::UseAmmo(float amount) {
    const double capacity = mSquadInfo ? mSquadInfo->mAmmoCapacity : 0.0;
    if (CStrategicPoint* point = AmmoPointAt(*this)) {
        // Inside a point the squad fills up and the point pays for the use.
        if (capacity > mSupply.mAmmo) mSupply.mAmmo += float(point->TakeAmmo(capacity - mSupply.mAmmo));
        point->TakeAmmo(amount);
        return;
    }
    mSupply.mAmmo -= amount;
    if (mSupply.mAmmo < 0.0f) {
        mSupply.mAmmo = 0.0f;
        PlaySound(kOutOfAmmoSound);
    } else if (mSupply.mAmmo > capacity) {
        mSupply.mAmmo = float(capacity);
    }
}

bool CSquad::HasAmmo() {
    if (const CStrategicPoint* point = AmmoPointAt(*this)) return point->mAmmo > 0.0;
    return mSupply.mAmmo > 0.0f;
}

void CSquad::UpdateSupply(double) {}

void CSquad::PlaySound(int32_t) {}
