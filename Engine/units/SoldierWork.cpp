// A soldier's work orders: each queues its work task after what is planned.

#include <cmath>
#include <memory>

#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierWorkTasks.h"
#include "Engine/units/UnitWorld.h"

namespace {

// Queues one step on the field unless the AI world has no field of that ID;
// answers whether the step takes time.
template <class Step>
bool QueueMineStep(CSoldier& soldier, int32_t field, int32_t count, double t) {
    const AUnitWorld* world = GetUnitWorld();
    if (!world || !world->getMineField(field)) return false;
    auto task = std::make_unique<Step>(&soldier, field, count, t);
    const double end = task->mEndTime;
    soldier.mTasks.PushBack(std::move(task));
    return std::fabs(end - t) >= kZeroDuration;
}

}  // namespace

bool CSoldier::OnRepair(double t, int32_t vehicleId, const Point2d& point) {
    LeaveFor(point);
    const double start = PlanMoveTo(point, true, t);
    mTasks.PushBack(std::make_unique<SoldierRepairTask>(this, vehicleId, start));
    // The repair runs until it ends itself, so the plan always takes time.
    return true;
}

bool CSoldier::OnMiningField(double t, int32_t field, int32_t count) {
    return QueueMineStep<SoldierMiningTask>(*this, field, count, t);
}

bool CSoldier::OnMiningFieldClean(double t, int32_t field, int32_t count) {
    return QueueMineStep<SoldierMineCleaningTask>(*this, field, count, t);
}
