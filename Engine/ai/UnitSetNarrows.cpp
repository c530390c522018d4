// The level's narrows, found from its vehicle-bounding areas for the widest
// ground vehicle, with the holds of the vehicles standing in them.

#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/NarrowTraffic.h"

CNarrows* CUnitSet::getNarrows() {
    if (!mNarrowsStale) return &mNarrows;
    mNarrowsStale = false;
    double widest = 0.0;
    std::vector<CUnit*> ground;
    for (KindList kind : {kTanks, kTrucks, kArmoredCars, kGuns})
        for (CUnit* unit : kindList(kind)) {
            const auto* v = dynamic_cast<const CVehicle*>(unit);
            if (!v || v->mDead || !v->mpInfo) continue;
            widest = std::max(widest, double(v->mpInfo->mWidth));
            ground.push_back(unit);
        }
    std::vector<const CPolygon*> areas;
    areas.reserve(mVehicleAreas.size());
    for (const auto& area : mVehicleAreas) areas.push_back(area.get());
    // The level's ground bounds the search: a corner far out of it costs
    // nothing.
    Rect2d level;
    mNarrows.Build(areas, widest, levelGround(level) ? &level : nullptr);
    narrowtraffic::RebuildHolds(mNarrows, ground);
    return &mNarrows;
}

bool CUnitSet::levelGround(Rect2d& ground) const {
    if (mVehicleAreaTree.GetDepth() == 0) return false;
    const Vector3 min = Vector3(0.0f, 0.0f, 0.0f) - mVehicleAreaTree.GetOffset();
    const Vector3 extent = mVehicleAreaTree.GetExtent();
    ground = Rect2d{double(min.x), double(min.y), double(min.x) + double(extent.x), double(min.y) + double(extent.y)};
    return extent.x > 0.0f && extent.y > 0.0f;
}
