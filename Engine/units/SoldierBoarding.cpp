// How a soldier gets into and out of vehicles: its boarding orders queue
// the loading, unloading and parachute tasks (SoldierBoardTasks.h).

#include <cmath>
#include <memory>

#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierBoardTasks.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/objects/Ground.h"

namespace {

CUnit* UnitById(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    return world ? world->getUnit(id) : nullptr;
}

bool TakesTime(double end, double t) { return std::fabs(end - t) >= kZeroDuration; }

}  // namespace

void CSoldier::SetInVehicle(bool aboard) {
    mInVehicle = aboard;
    if (aboard) {
        Remove();
        return;
    }
    if (!IsValid()) return;
    if (AUnitWorld* world = GetUnitWorld())
        if (CQuadTree* tree = world->getSoldierTree()) Insert(tree);
}

bool CSoldier::OnLoadInVeh(double t, int32_t transportId, bool crew, const WString* name, double time) {
    if (mInVehicle) return false;
    // Without the vehicle the soldier would hide at the parking point in
    // nothing: no task then.
    CUnit* transport = UnitById(transportId);
    if (!transport) return false;
    t = PlanStart(t);
    double start = t;
    // Nobody gets in from afar: a soldier that has not come up to the
    // vehicle walks to its nearer door first.
    if (const auto* vehicle = dynamic_cast<const CVehicle*>(transport)) {
        const Point2d from = GetPlannedPosition();
        OrientedRect reach;
        vehicle->GetFootprint(reach);
        reach.Inflate(kBoardingReach);
        if (!reach.Contains(from)) {
            Point2d a, b;
            VehicleDoorPoints(*vehicle, a, b);
            start = PlanMoveTo(Distance(from, b) <= Distance(from, a) ? b : a, false, t);
            if (!TakesTime(start, t)) return false;
        }
    }
    // Aboard, the soldier holds no cover and no posture of its own.
    LeaveFor(kAboardPoint);
    auto task = std::make_unique<SoldierLoadingTask>(this, start, name ? String(*name) : String(), time);
    const double end = task->mEndTime;
    mTasks.PushBack(std::move(task));
    if (crew) transport->SetPlayer(mPlayer);
    return TakesTime(end, t);
}

double CSoldier::QueueUnloading(CUnit* transport, double t) {
    const auto* vehicle = dynamic_cast<const CVehicle*>(transport);
    if (!vehicle) return t;
    auto task = std::make_unique<SoldierUnLoadingTask>(this, *vehicle, t);
    const double end = task->mEndTime;
    mTasks.PushBack(std::move(task));
    return end;
}

bool CSoldier::OnUnloadInVeh(double t, int32_t vehicleId, bool) {
    if (!mInVehicle) return false;
    // The doors are the vehicle's: without it the order is refused.
    return TakesTime(QueueUnloading(UnitById(vehicleId), t), t);
}

bool CSoldier::OnUnloadPlane(double t, int32_t planeId, const Point2d& point) {
    auto* plane = dynamic_cast<CSimpleUnit*>(UnitById(planeId));
    const Vector3 to(float(point.x), float(point.y), GroundHeightAt(float(point.x), float(point.y)));
    SetInVehicle(false);
    LeaveFor(point);
    if (!plane) {
        // The aircraft is gone: the soldier is set down on its landing point
        // rather than at the parking point where it waited.
        SetPosition(point);
        return false;
    }
    auto task = std::make_unique<SoldierParachuteTask>(this, t, plane->CQuadTreeItem::mPosition, to);
    const double end = task->mEndTime;
    mTasks.PushBack(std::move(task));
    // The order stays current while the soldier comes down.
    return TakesTime(end, t);
}
