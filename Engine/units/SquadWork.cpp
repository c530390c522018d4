// The squad's work orders: its members repair a vehicle, or lay or clear a
// mine field in visits to random points of it. Like every squad order they
// are handed to the members at once and never accepted by the squad.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ailib/MineField.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Repairers stand this far from the vehicle's centre.
constexpr double kRepairDistance = 3.0;
// What one visit's mines are counted from: 5 / repair time, plus one.
constexpr double kMinesPerVisitBase = 5.0;
// The most mines one order plans visits for: a field of some 0.46 km² at
// the default density, far past any real one. A script may set a field's
// count to 2^31 - 1 or draw one as large as the map; planning for those
// would post hundreds of millions of orders at once.
constexpr int64_t kMostMinesPlanned = int64_t(1) << 16;

// The mines each member lays or clears per visit and the number of visits
// needed for mines in all; false (logged) when the squad has no members or
// a repair time that is no positive number (a split squad has 0), which
// would divide by zero.
bool PlanVisits(const CSquad& squad, int64_t mines, int32_t& perVisit, int64_t& visits) {
    const size_t members = squad.mMembers.size();
    const double time = squad.mSkillValues ? double(squad.mSkillValues[kSkillRepair]) : 0.0;
    if (members == 0 || !(time > 0.0) || !std::isfinite(time)) {
        CLogger::Instance().Writef(kLogAI, u"Squad %d: mine work refused (%d members, repair time %f)\n", squad.mID,
                                   int(members), time);
        return false;
    }
    constexpr double kMax = double(std::numeric_limits<int32_t>::max());
    const double k = std::min(std::trunc(kMinesPerVisitBase / time) + 1.0, kMax);
    perVisit = int32_t(k);
    if (mines > kMostMinesPlanned)
        CLogger::Instance().Writef(kLogAI, u"Squad %d: mine work planned for %lld of the field's %lld mines\n",
                                   squad.mID, static_cast<long long>(kMostMinesPlanned),
                                   static_cast<long long>(mines));
    mines = std::clamp<int64_t>(mines, 0, kMostMinesPlanned);
    visits = int64_t(std::trunc(double(mines) / (k * double(members)) + 1.0));
    return true;
}

}  // namespace

bool CSquad::OnRepair(double t, int32_t vehicleId, const Point2d&) {
    AUnitWorld* world = GetUnitWorld();
    CUnit* vehicle = world ? world->getUnit(vehicleId) : nullptr;
    if (!vehicle || !(vehicle->mTypeFlag & kTypeVehicle)) {
        mRepairTargetId = -1;
        return false;
    }
    mRepairTargetId = vehicleId;
    mInCover = false;
    const Point2d at = vehicle->CAIObject::mPosition;
    for (CSoldier* member : mMembers) {
        const double angle = kTwoPi * TracedRand();
        const Point2d spot{at.x + kRepairDistance * std::cos(angle), at.y + kRepairDistance * std::sin(angle)};
        member->AddPath(spot, 0, 0.0);
        member->AddRotateToPnt(at, 0.0f);
        member->AddRepair(vehicleId, spot);
    }
    for (CSoldier* member : mMembers) member->Run(t);
    return false;
}

bool CSquad::OnMiningField(double t, int32_t fieldId, int32_t) { return StartMineWork(t, fieldId, false); }

bool CSquad::OnMiningFieldClean(double t, int32_t fieldId, int32_t) { return StartMineWork(t, fieldId, true); }

bool CSquad::StartMineWork(double t, int32_t fieldId, bool clean) {
    AUnitWorld* world = GetUnitWorld();
    CMineField* field = world ? world->getMineField(fieldId) : nullptr;
    if (!field || (clean && field->mCounter <= 0)) return false;
    // Laying plans for the whole capacity, clearing for the mines there are.
    int32_t perVisit = 0;
    int64_t visits = 0;
    if (!PlanVisits(*this, clean ? field->mCounter : field->mCapacity, perVisit, visits)) return false;
    // A field takes the side of whoever lays it.
    if (!clean) field->mSide = mSide;
    mInCover = false;
    for (int64_t visit = 0; visit < visits; ++visit) {
        for (CSoldier* member : mMembers) {
            const auto seed = int32_t(TracedRand() * 1000000.0);
            member->AddPath(field->RandomPoint(seed), 0, 0.0);
            if (clean)
                member->AddMiningFieldClean(uint32_t(fieldId), perVisit);
            else
                member->AddMiningField(uint32_t(fieldId), perVisit);
        }
    }
    for (CSoldier* member : mMembers) member->Run(t);
    return false;
}
