/*
 * Plays a soldier's ordinary death from a drawn pose to the corpse. The constructor draws the pose
 * first, because the pose's frame count sets the end time; Apply then shows that pose and Update
 * hands over to FinishDeath. Load takes the private constructor, so restoring a death makes no
 * random draw.
 */
#include "Engine/units/DieTask.h"

#include <cmath>

#include "Engine/core/SaveBuffer.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"

namespace {

// Rounds halves up for the non-negative values used here. Round(r) splits evenly at 0.5, while
// Round(3.0 * r) yields 0 to 3 with the two end values half as likely as the middle ones.
int32_t Round(double x) { return int32_t(std::trunc(x + 0.5)); }

// The ordinary deaths' poses.
constexpr int32_t kLastOrdinaryPose = 21;

}  // namespace

int32_t DieTask::PoseFor(int32_t kind, double r) {
    switch (kind) {
    case 1:
    case 26: return 4 + Round(r);
    case 27:
    case 28:
    case 29:
    case 30:
    case 31: return 6 + Round(r);
    case 2:
    case 3: return 8 + Round(r);
    case 4:
    case 5:
    case 6: return 10 + Round(3.0 * r);
    case 14: return 14 + Round(r);
    case 15:
    case 16:
    case 17: return 16 + Round(r);
    case 20: return 18 + Round(r);
    case 21:
    case 22:
    case 23: return 20 + Round(r);
    default: return Round(3.0 * r);  // 0 and every other posture
    }
}

DieTask::DieTask(CSoldier* soldier, double start, int32_t deathKind) : CSoldierTask(soldier) {
    soldier->mDying = true;
    mType = kTaskDie;
    mPose = PoseFor(deathKind, TracedRand());
    mStartTime = start;
    mEndTime = start + DeathPoseFrames(mPose) / kAnimFps;
    soldier->mAnimStartTime = start;
}

DieTask::DieTask(CSoldier* soldier) : CSoldierTask(soldier) {
    soldier->mDying = true;
    mType = kTaskDie;
}

bool DieTask::Save(CSaveBuffer& b) const { return b.Write8(mStartTime) && b.Write8(mEndTime) && b.Write4(mPose); }

std::unique_ptr<DieTask> DieTask::Load(CSaveBuffer& b, CSoldier* soldier) {
    double start = 0.0, end = 0.0;
    int32_t pose = 0;
    if (!b.Read8(start) || !b.Read8(end) || !b.Read4(pose)) return nullptr;
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start) || pose < 0 || pose > kLastOrdinaryPose)
        return nullptr;
    // Built after the checks, because the constructor marks the soldier dying; a rejected record
    // leaves the soldier as it was.
    std::unique_ptr<DieTask> task(new DieTask(soldier));
    task->mStartTime = start;
    task->mEndTime = end;
    task->mPose = pose;
    return task;
}

void DieTask::Apply(double) { mSoldier->mDeathPose = mPose; }

void DieTask::Update(double t) {
    CSoldierTask::Update(t);
    mSoldier->FinishDeath();
}
