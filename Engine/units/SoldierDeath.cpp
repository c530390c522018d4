// How a soldier dies: the dying half queues the fall (an ordinary death,
// a blast, a blow) and the end leaves the world and a corpse.

#include <cmath>
#include <memory>

#include "ailib/aarmament.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierCorpse.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"

namespace {

// A blast farther than this kills without throwing the body.
constexpr double kThrowingBlast = 5.0;
// Where a blow's blast is taken to come from, toward the attacker.
constexpr double kBlowOriginProne = 4.9;
constexpr double kBlowOriginStanding = 3.6;

}  // namespace

void CSoldier::Die(double t) {
    mFired = false;
    AttackUnit(nullptr, true);
    mTasks.Clear();
    mTasks.PushBack(std::make_unique<DieTask>(this, t, mTargetAnimState));
    mDying = true;
}

void CSoldier::DieByExplosion(const CPendingImpact& impact, double t) {
    AttackUnit(nullptr, true);
    mFired = false;
    mTasks.Clear();
    if (Distance(CAIObject::mPosition, impact.mPoint) > kThrowingBlast) {
        Die(t);
        return;
    }
    const double start = t + TracedRand() / 3.0;
    mTasks.PushBack(
        std::make_unique<ExplDieTask>(this, mTargetAnimState, CAIObject::mPosition, impact.mPoint, start));
    mDying = true;
}

void CSoldier::DieThrown(const Point2d& attacker, double t) {
    if (mDying) return;
    AttackUnit(nullptr, true);
    mTasks.Clear();
    const Point2d& here = CAIObject::mPosition;
    Point2d u = attacker - here;
    const double length = u.Length();
    // An attacker on the very spot strikes from ahead.
    u = length > 0.0 ? u * (1.0 / length) : Point2d{std::cos(double(mRotation)), std::sin(double(mRotation))};
    const Point2d origin = here + u * (IsProne() ? kBlowOriginProne : kBlowOriginStanding);
    mTasks.PushBack(std::make_unique<ExplDieTask>(this, mTargetAnimState, here, origin, t));
    mDying = true;
}

void CSoldier::FinishDeath() {
    ClearOrders();
    mDead = true;
    CSquad::NoteMemberDeath();
    LeaveWorld();
    if (mInVehicle) return;
    AUnitWorld* world = GetUnitWorld();
    auto corpse = std::make_unique<CSoldierCorpse>(CAIObject::mPosition, mRotation, mDeathPose, mModel.get());
    corpse->mCreateTime = UnitWorldTime();
    if (world) world->addCorpse(corpse.release());
    if (mModel) mModel->PlaySound(String(u"death"), CQuadTreeItem::mPosition);
}
