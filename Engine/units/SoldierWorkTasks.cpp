/*
 * Carries out a soldier's field work: laying mines, clearing them and mending a vehicle. A mining
 * step counts itself on the field when constructed and off again when destroyed, and Update books
 * its result in ammo, skill points and mines. Clearing inherits the counting and the length of the
 * step but takes mines away and may set one off. Repair has no planned end; Apply makes an attempt
 * whenever the last one's flag has lapsed and closes the task when an attempt fails. Fields and
 * vehicles are held by ID and looked up at each use, so either may disappear meanwhile.
 */
#include "Engine/units/SoldierWorkTasks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ailib/MarkerServices.h"
#include "ailib/MineField.h"
#include "Engine/core/Options.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

// One play of the mining clip (341 frames; clearing plays the same clip).
const double kMiningStep = SoldierAnimSeconds(kAnimMineLaying);
// The trace numbers of the repair task's two flags.
constexpr int32_t kTryRepairTrace = 47;
constexpr int32_t kAnimChangeTrace = 55;

// The repair rank from which clearing carries no risk of a blast.
int32_t ProfRepair() {
    const AIOptions* options = AIOptions::Instance();
    return options ? options->RpgProfRepair.Value() : 9;
}

// The repairer's repair skill gains the points; a new level changes its values.
void GainRepairSkill(CSoldier* soldier, int32_t points) {
    CUnitSkills* skills = soldier->GetSkillsForGain();
    if (skills && skills->GainRepair(points)) soldier->ApplySkillLevels();
}

// The field's mine count after adding delta, kept within 0..capacity (the
// sum in 64 bits: a hostile order's count must not wrap it).
int32_t AddMines(const CMineField& field, int64_t delta) {
    // A negative capacity counts as 0, because clamp needs its lower bound not to exceed the
    // upper. With 18 mines of 20, adding 5 gives 20; with 3 mines, removing 5 gives 0.
    const int64_t capacity = std::max<int64_t>(field.mCapacity, 0);
    return int32_t(std::clamp<int64_t>(int64_t(field.mCounter) + delta, 0, capacity));
}

}  // namespace

int32_t RepairPoints(const float* skillValues) {
    if (!skillValues) return 0;
    const double time = skillValues[kSkillRepair];
    // Written as a negation so that a value that is no number is refused too.
    if (!(time > 0.0) || !std::isfinite(time)) return 0;
    // The skill value is a time per point. A time of 0.25 gives 4 points per attempt; a time of 4
    // gives one point only if the random number is below 0.25.
    const double p = 1.0 / time;
    // A time that small mends a whole vehicle in one go; more would only
    // overflow the hit points.
    if (p > 1.0) return int32_t(std::min(std::trunc(p), double(CSimpleUnit::kFullHitPoints)));
    return p > TracedRand() ? 1 : 0;
}

float MinePrice() {
    const AIOptions* options = AIOptions::Instance();
    return options ? options->MinePrice.Value() : 10.0f;
}

// ---- mining

SoldierMiningTask::SoldierMiningTask(CSoldier* soldier, int32_t fieldId, int32_t minesPerStep, double start)
    : CSoldierTask(soldier), mMinesPerStep(minesPerStep), mFieldId(fieldId) {
    mStartTime = start;
    // 341 frames at 30 per second make a step of about 11.4 seconds.
    mEndTime = start + kMiningStep;
    mSoldier->mAnimStartTime = start;
    // Counted from construction, so a step still waiting in the queue is included. The destructor
    // takes it back whether the step was finished or dropped.
    if (CMineField* field = Field()) {
        ++field->mWorkCounter;
        ++field->mWorkingSteps;
    }
}

SoldierMiningTask::~SoldierMiningTask() {
    if (CMineField* field = Field()) {
        --field->mWorkCounter;
        --field->mWorkingSteps;
    }
    // A step dropped halfway must not leave the soldier in the mining clip.
    mSoldier->mAnimState = kAnimSorAlert;
}

CMineField* SoldierMiningTask::Field() const {
    const AUnitWorld* world = GetUnitWorld();
    return world ? world->getMineField(mFieldId) : nullptr;
}

void SoldierMiningTask::Apply(double t) {
    CSquad* squad = mSoldier->GetSquad();
    // Without ammo the end moves away as it comes near: at 19.5 an end of 20.0 becomes 21.0. The
    // step therefore waits for supplies; a soldier without a squad does not wait.
    if (squad && !squad->HasAmmo() && t + 1.0 > mEndTime) mEndTime += 1.0;
    mSoldier->mAnimState = kAnimMineLaying;
}

void SoldierMiningTask::Update(double) {
    CMineField* field = Field();
    // Another soldier's step may have filled the field first; this one then costs nothing and
    // earns nothing.
    if (!field || field->mCounter >= field->mCapacity) {
        mSoldier->ClearOrders();
        return;
    }
    if (CSquad* squad = mSoldier->GetSquad()) squad->UseAmmo(float(mMinesPerStep) * MinePrice());
    GainRepairSkill(mSoldier, mMinesPerStep);
    field->mCounter = AddMines(*field, mMinesPerStep);
    // Reached only by the step that fills the field, since a full one has returned above.
    if (field->mCounter == field->mCapacity) AddMapMarker(kMarkerMinefieldComplete, mSoldier->mID, false);
    mSoldier->mAnimState = kAnimSorAlert;
}

// ---- clearing

SoldierMineCleaningTask::SoldierMineCleaningTask(CSoldier* soldier, int32_t fieldId, int32_t minesPerStep,
                                                 double start)
    : SoldierMiningTask(soldier, fieldId, minesPerStep, start) {}

void SoldierMineCleaningTask::Apply(double) { mSoldier->mAnimState = kAnimMineClearing; }

void SoldierMineCleaningTask::Begin() {
    if (CMineField* field = Field()) field->mDiscovered = 1;
}

void SoldierMineCleaningTask::Update(double t) {
    CMineField* field = Field();
    if (!field || field->mCounter <= 0) {
        mSoldier->ClearOrders();
        return;
    }
    CSquad* squad = mSoldier->GetSquad();
    const int32_t rank = squad ? squad->GetSkillRank(kSkillRepair) : mSoldier->GetSkillRank(kSkillRepair);
    AUnitWorld* world = GetUnitWorld();
    // At rank 5 the chance is 5 / 40, or 0.125, and at rank 0 it is 0.25. A rank of ProfRepair or
    // more skips the draw altogether.
    if (rank < ProfRepair() && TracedRand() < double(10 - rank) / 40.0) {
        // A mine goes off under the soldier's hands.
        if (world) world->addImpact(mSoldier->CAIObject::mPosition, &field->mShell, t);
    } else {
        // A negative use: 5 mines at a price of 10 book -50.
        if (squad) squad->UseAmmo(-float(mMinesPerStep) * MinePrice());
        GainRepairSkill(mSoldier, mMinesPerStep);
    }
    // The mines leave the field whether or not one went off.
    field->mCounter = AddMines(*field, -int64_t(mMinesPerStep));
    if (field->mCounter == 0) AddMapMarker(kMarkerMinefieldCleared, mSoldier->mID, false);
    mSoldier->mAnimState = kAnimSorAlert;
}

// ---- repair

SoldierRepairTask::SoldierRepairTask(CSoldier* soldier, int32_t vehicleId, double start)
    : CSoldierTask(soldier), mVehicleId(vehicleId) {
    mAnimChangeFlag.mDuration = 20.0;
    mTryRepair.mDuration = 1.0;
    mStartTime = start;
    // Open-ended until Apply sets the end to the current time.
    mEndTime = DBL_MAX;
    mSoldier->mAnimStartTime = start;
    mType = kTaskSoldierRepair;
}

SoldierRepairTask::~SoldierRepairTask() { mSoldier->mAnimState = mSoldier->mTargetAnimState; }

void SoldierRepairTask::Apply(double t) {
    mTryRepair.Update(t);
    if (!mTryRepair.mSet) {
        const AUnitWorld* world = GetUnitWorld();
        auto* vehicle = dynamic_cast<CVehicle*>(world ? world->getUnit(mVehicleId) : nullptr);
        // The task ends when the vehicle is gone or dead, or when Repair answers false.
        if (!vehicle || vehicle->mDead || !vehicle->Repair(RepairPoints(mSoldier->mSkillValues), mSoldier))
            mEndTime = t;
        mTryRepair.mDuration = 1.0;
        mTryRepair.SetFlag(t, "mTryRepair", kTryRepairTrace, mSoldier->mID);
    }
    mAnimChangeFlag.Update(t);
    if (mAnimChangeFlag.mSet) return;
    const double u = TracedRand();
    // Picks one of three consecutive repair clips: 0.5 gives the second. The min keeps a draw of
    // 1.0 from going past the third.
    mSoldier->mAnimState = kAnimRepair1 + std::min(int32_t(3.0 * u), 2);
    // The flag lasts as long as the chosen clip, so the next is picked only after this one has
    // played.
    mAnimChangeFlag.mDuration = SoldierAnimSeconds(mSoldier->mAnimState);
    mAnimChangeFlag.SetFlag(t, "mAnimChangeFlag", kAnimChangeTrace, mSoldier->mID);
}

void SoldierRepairTask::Update(double) { mSoldier->mAnimState = mSoldier->mTargetAnimState; }
