// The vehicle's side of its occupants and running costs: soldiers aboard
// kept at its position, the crew's fire animations after a shot, the
// behaviour step (supplies, fuel, the wait for a refill when the tank runs
// dry, spare crew walking behind) and the vehicle's voice.

#include <algorithm>
#include <cmath>
#include <vector>

#include "ailib/StrategicPoint.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSet.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

constexpr int32_t kSoundOutOfFuel = 22;
// The fuel delay's trace number.
constexpr int32_t kFuelDelayTrace = 2717;
// A dry tank waits one second per this many metres to the nearest fuel point.
constexpr double kFuelWaitMetres = 50.0;
// Spare crew keeps to a quarter circle this far behind the vehicle, from
// 135 degrees off the heading on, and walks back when further than 5 off.
constexpr double kSpareCrewRadius = 7.0;
constexpr double kSpareCrewStart = 2.356194490192345;
constexpr double kSpareCrewArc = 1.5707963267948966;
constexpr double kSpareCrewSlackSq = 25.0;

CSquad* SquadById(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    return world && id != -1 ? dynamic_cast<CSquad*>(world->getUnit(id)) : nullptr;
}

// The first count members who ride stand where the vehicle stands.
void SeatMembers(CSquad& squad, size_t count, const Point2d& at) {
    const size_t n = std::min(count, squad.mMembers.size());
    for (size_t i = 0; i < n; ++i)
        if (CSoldier* member = squad.mMembers[i]; member && member->mInVehicle) member->SetPosition(at);
}

void PlayFireAnimations(CSquad* squad, const std::vector<String>& names, const std::vector<double>& periods,
                        double t) {
    if (!squad) return;
    const size_t n = std::min(names.size(), squad->mMembers.size());
    for (size_t i = 0; i < n; ++i) {
        CSoldier* member = squad->mMembers[i];
        if (!member || names[i].IsEmpty()) continue;
        const double period = i < periods.size() ? periods[i] : 0.0;
        member->mAnimStartTime = t;
        member->mCrewFireFlag.mDuration = period;
        member->mCrewFireFlag.mUntil = t + period;
        member->mCrewFireFlag.mSet = true;
        if (member->mVisual) member->mVisual->mCrewPlace = WString(names[i].c_str());
    }
}

}  // namespace

void CVehicle::KeepOccupantsAboard() {
    // The model only when someone rides: most vehicles carry no one, and
    // every vehicle asks each step.
    auto model = [this] { return mpModelInstance ? mpModelInstance->getAModel() : nullptr; };
    if (CSquad* passengers = SquadById(mPassengersId)) {
        const AVehicleModel* m = model();
        SeatMembers(*passengers, m ? m->mPassengerPoints.size() : 0, CAIObject::mPosition);
    } else {
        mPassengersId = -1;
    }
    if (CSquad* crew = SquadById(mCrewId)) {
        const AVehicleModel* m = model();
        SeatMembers(*crew, m ? m->mCrewPoints.size() : 0, CAIObject::mPosition);
    } else {
        mCrewId = -1;
    }
}

void CVehicle::PlayCrewFireAnimations(double t) {
    const AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    if (!model) return;
    PlayFireAnimations(SquadById(mPassengersId), model->mPassFireAnims, model->mPassFirePeriods, t);
    PlayFireAnimations(SquadById(mCrewId), model->mCrewFireAnims, model->mCrewFirePeriods, t);
}

void CVehicle::Think(double t) {
    UpdateSupply(t);
    AUnitWorld* world = GetUnitWorld();
    // Guns burn nothing; nor does a vehicle waiting for its refill.
    if (CAIObject::mKind != kUnitGun && !mSupply.mSupplyFuelDelay.mArmed) {
        const double wait = double(mSupply.mFuelPointDist) / kFuelWaitMetres;
        if (mSupply.mFuel == 0.0f) {
            if (wait > 1.0) {
                Suspend(t, wait);
                PlaySound(kSoundOutOfFuel, false);
            }
            mSupply.mSupplyFuelDelay.SetFlag(t, wait, "mSupplyFuelDelay", kFuelDelayTrace, mID);
        } else if (mSpeed > kZeroDuration) {
            if (CUnitSkills* skills = GetSkillsForGain(); skills && skills->GainDrive(float(mSpeed)))
                ApplySkillLevels();
            // The burn per step falls with the speed; below its
            // cross-country speed a vehicle (creeping, braking, setting off)
            // burns by the way it makes, at that speed's rate per metre
            // (creeping in traffic must not drain the tank).
            const double cruise = mSkillValues ? double(mSkillValues[kSkillDrive]) : 0.0;
            const double use = double(mpInfo ? mpInfo->mFuelUse : 0.0f) * 10.0 / (4.0 * std::max(mSpeed, cruise) + 1.0) *
                               (mSpeed < cruise ? mSpeed / cruise : 1.0);
            CStrategicPointSet* points = world ? world->getPlayerPoints(mPlayer) : nullptr;
            if (CStrategicPoint* point = points ? points->FindFuelPointAt(CAIObject::mPosition) : nullptr)
                point->TakeFuel(use);
            else
                mSupply.mFuel = float(std::max(0.0, double(mSupply.mFuel) - use));
        }
    }
    CSquad* crew = SquadById(mCrewId);
    if (!IsBusy() || !crew || !HasFreeCrew()) return;
    const AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    const size_t seats = model ? model->mCrewPoints.size() : 0;
    const size_t members = crew->mMembers.size();
    if (members <= seats) return;
    const double step = kSpareCrewArc / double(members - seats);
    for (size_t i = seats; i < members; ++i) {
        CSoldier* member = crew->mMembers[i];
        if (!member) continue;
        const double angle = double(mRotation) + kSpareCrewStart + double(i - seats) * step;
        const Point2d spot = CAIObject::mPosition + Point2d{std::cos(angle), std::sin(angle)} * kSpareCrewRadius;
        const Point2d off = member->CAIObject::mPosition - spot;
        if (off.x * off.x + off.y * off.y <= kSpareCrewSlackSq) continue;
        member->Halt();
        member->AddPath(spot, 1, 0.0);
        if (!member->mOrders.GetCurrent()) member->Run(t);
    }
}

void CVehicle::PlaySound(int32_t event, bool force) {
    if (event < 0 || event >= CSoundSet::kEvents || !mpInfo || !gSndMan) return;
    AUnitWorld* world = GetUnitWorld();
    const int32_t nation = NationOfSide(mSide, world && world->isSideZeroUssr());
    CSoundSet* set = nation == kNationNone ? nullptr : mpInfo->mSoundSets[nation];
    if (!set) return;
    const int32_t sound = set->Pick(event, force);
    if (sound < 0) return;
    if (set->IsPositioned(event))
        gSndMan->Play3D(sound, &(CQuadTreeItem::mPosition));
    else
        gSndMan->Play2D(sound, set->GetPriority(event));
}
