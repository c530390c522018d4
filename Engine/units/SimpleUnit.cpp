/*
 * Keeps the fighting state of a unit with a body: hit points, attack references and how near an
 * enemy is to spotting it. Attack orders put a place reference in the target slot, and the step
 * drops it once the named unit is gone. TryObserve wears the stealth points down and raises the
 * observe-trying flag; once that flag is down again, Update refills the points. Lethal damage ends
 * in the derived class's Die. Save and Load must treat the same fields in the same order, as the
 * record carries no field marks.
 */
#include "Engine/units/SimpleUnit.h"

#include <cmath>

#include "ailib/aarmament.h"
#include "Engine/core/Options.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/world/WorldValues.h"

namespace {

const CTerrainMesh* Terrain() {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain ? terrain->GetMesh() : nullptr;
}

// The vigilance rank from which an observer spots at once.
int32_t SpotAtOnceRank() {
    const AIOptions* options = AIOptions::Instance();
    // Without an options object the rank is 9.
    return options ? options->RpgProfVigilance.Value() : 9;
}

// A concealment value as whole points: negative and NaN values give none,
// values beyond the range the most.
uint32_t WholePoints(double value) {
    // The negated test also catches NaN, which fails every comparison; value <= 0.0 would let it
    // through to the cast, where the result is undefined. 12.9 gives 12.
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return uint32_t(value);
}

// Gains experience and re-applies the skill levels when a level was reached.
void GainSkill(CSimpleUnit* unit, int kind, float points) {
    // A unit may have no skills to gain for, hence the null test; the levels are re-applied only
    // when Gain reports a new one.
    CUnitSkills* skills = unit->GetSkillsForGain();
    if (skills && skills->Gain(kind, points)) unit->ApplySkillLevels();
}

bool SaveRef(CSaveBuffer& b, const std::unique_ptr<CPlaceRef>& ref) {
    if (!ref) return b.Write1(uint8_t(0));
    return b.Write1(uint8_t(1)) && ref->Save(b);
}

bool LoadRef(CSaveBuffer& b, std::unique_ptr<CPlaceRef>& ref) {
    bool present = false;
    if (!b.ReadPresence(present)) return false;
    if (!present) {
        ref.reset();
        return true;
    }
    // Loaded into a fresh object first, so that a short record leaves the caller's reference as it
    // was.
    auto loaded = std::make_unique<CPlaceRef>();
    if (!loaded->Load(b)) return false;
    // Taken as stored: the named unit's count came with its own record.
    ref = std::move(loaded);
    return true;
}

}  // namespace

CSimpleUnit::CSimpleUnit(CUnit* parent, const Point2d& position, float rotation) : CUnit(parent, position, rotation) {
    mObserved.mDuration = kObservedDuration;
    mObserveTrying.mDuration = kObserveTryingDuration;
}

CSimpleUnit::CSimpleUnit() = default;

CSimpleUnit::~CSimpleUnit() {
    DropRef(mAttackTarget);
    DropRef(mAttackGoal);
}

// Release must come before the reset, because it needs the reference still naming its unit. An
// empty slot is left alone, so callers need not test first.
void CSimpleUnit::DropRef(std::unique_ptr<CPlaceRef>& ref) {
    if (ref) ref->Release();
    ref.reset();
}

// ---- the record

int CSimpleUnit::Save(CSaveBuffer* b) {
    return CUnit::Save(b) && b->Write1(uint8_t(kVersion)) && b->Write4(mSeenFrame) && b->Write4(mHitPoints) &&
           b->Write1(uint8_t(mDying ? 1 : 0)) && mAttackState.Save(*b) && b->Write1(uint8_t(mAutoTarget ? 1 : 0)) &&
           SaveRef(*b, mAttackTarget) && mObserved.Save(*b) && mGoalPatience.Save(*b) && mObserveTrying.Save(*b) &&
           b->Write4(mStealthPoints) && SaveRef(*b, mAttackGoal) && b->Write4(mPursuedUnit) &&
           b->Write8(mPursuitDistance);
}

int CSimpleUnit::Load(CSaveBuffer* b) {
    uint8_t dying = 0, autoTarget = 0;
    if (!CUnit::Load(b) || !ReadVersionByte(b) || !b->Read4(mSeenFrame) || !b->Read4(mHitPoints) ||
        !b->Read1(dying)) {
        return 0;
    }
    mDying = dying != 0;
    // A dying unit counts as dead here even with hit points left; a soldier whose record holds its
    // death task clears mDead again in CSoldier::LoadDeath.
    if (mHitPoints == 0 || mDying) mDead = true;
    if (!mAttackState.Load(*b) || !b->Read1(autoTarget) || !LoadRef(*b, mAttackTarget) || !mObserved.Load(*b) ||
        !mGoalPatience.Load(*b) || !mObserveTrying.Load(*b) || !b->Read4(mStealthPoints) ||
        !LoadRef(*b, mAttackGoal) || !b->Read4(mPursuedUnit) || !b->Read8(mPursuitDistance)) {
        return 0;
    }
    mAutoTarget = autoTarget != 0;
    return 1;
}

// ---- the step

void CSimpleUnit::Update(double t) {
    CUnit::Update(t);
    // Done before the dying test, so a dying unit also lets go of a vanished target. The false
    // passed here has no effect: for a null victim AttackUnit turns automatic targeting on
    // whatever the flag says.
    if (mAttackTarget && mAttackTarget->IsGone()) AttackUnit(nullptr, false);
    if (mDying) return;
    mAttackState.Update(t);
    mObserved.Update(t);
    mObserveTrying.Update(t);
    // Must follow the update of the flag, so that the refill happens in the same step in which the
    // last attempt runs out. While the flag is up the worn-down points stand.
    if (!mObserveTrying.mSet) RefillConcealment();
}

void CSimpleUnit::RefillConcealment() { mStealthPoints = WholePoints(GetStealthPoints()); }

void CSimpleUnit::Halt() { DropRef(mAttackGoal); }

float CSimpleUnit::GetConcealment() {
    const double full = GetStealthPoints();
    // No concealment at all: nothing to wear down, the unit counts as spotted.
    if (!(full > 0.0)) return 0.0f;
    // With 30 points left of a full value of 40 the answer is 0.75.
    return float(double(mStealthPoints) / full);
}

void CSimpleUnit::SetPursuit(CUnit* unit, double distance) {
    // The unit is kept by id, not by pointer, with -1 for none; the distance is stored even when
    // there is no unit.
    mPursuedUnit = unit ? unit->mID : -1;
    mPursuitDistance = distance;
}

void CSimpleUnit::Suspend(double t, double duration) {
    mSuspendFlag.SetFlag(t, duration, "mSuspendFlag", __LINE__, mID);
}

void CSimpleUnit::AttackPoint(const Point2d& point, bool flag) {
    // A target at NaN would turn the unit's heading to NaN.
    if (!FinitePoint(point)) return;
    // The old target is released only after the new point has passed the test, so a refused order
    // leaves the current attack going.
    DropRef(mAttackTarget);
    mAttackTarget = std::make_unique<CPlaceRef>();
    mAttackTarget->SetPoint(point);
    mAutoTarget = flag;
}

void CSimpleUnit::AttackUnit(CUnit* victim, bool flag) {
    // A refused victim changes nothing: the present target and mAutoTarget stay. Null passes this
    // test and goes on to end the attack.
    if (victim && (victim->mSide == mSide || victim->mSide == kSideNeutral)) return;
    DropRef(mAttackTarget);
    if (!victim) {
        mAutoTarget = true;
        return;
    }
    mAttackTarget = std::make_unique<CPlaceRef>();
    mAttackTarget->SetUnit(victim);
    mAutoTarget = flag;
}

// ---- slots with bodies

bool CSimpleUnit::CanAttackAt(const Point2d*) { return false; }

bool CSimpleUnit::CanSeeFrom(const Point2d& to) const {
    const CTerrainMesh* terrain = Terrain();
    return terrain && terrain->IsLineClear(CAIObject::mPosition, to, kEyeHeight, kTargetHeight);
}

bool CSimpleUnit::CanSeePoint(const Point2d* point) { return point && CanSeeFrom(*point); }

bool CSimpleUnit::CanSeeUnit(CUnit* unit) { return unit && CanSeeFrom(unit->mPosition); }

double CSimpleUnit::GetVisibilityFactor(double distance) {
    const double range = GetViewRange();
    // A unit that sees nothing (neutral units answer 0) has no factor.
    if (!(range > 0.0)) return 0.0;
    // Linear and not clamped: for a range of 100, distance 50 gives 0.55 and distance 100 gives
    // 0.1, while beyond about 111 the factor turns negative. Callers keep within the range if they
    // need a positive one.
    return 1.0 - 0.9 / range * distance;
}

// ---- operations

CUnit* CSimpleUnit::GetVictim() const { return mAttackTarget ? mAttackTarget->GetUnit() : nullptr; }

void CSimpleUnit::MarkSeen() {
    if (const AUnitWorld* world = GetUnitWorld()) mSeenFrame = world->getSeenFrame();
}

// Without an AI world there is no current player to compare with, and only the observed flag
// decides.
bool CSimpleUnit::IsVisibleToPlayer() const {
    if (const AUnitWorld* world = GetUnitWorld()) {
        const int32_t player = world->getCurrentPlayer();
        if (mPlayer == player || world->getPlayerSide(player) == mSide) return true;
    }
    return mObserved.mSet;
}

void CSimpleUnit::SetObserved(double t) { mObserved.SetFlag(t, "mObserved", __LINE__, mID); }

// The observer must not be null. A target already observed loses no points, and one out of view
// range is left untouched, without even the trying flag. Otherwise each attempt takes the
// observer's score off: with 50 points and a score of 20, three attempts leave 30, 10 and 0, and
// the third one spots the unit.
bool CSimpleUnit::TryObserve(CSimpleUnit* observer, double distance) {
    const double now = UnitWorldTime();
    if (mObserved.mSet) {
        // Refreshed only within the observer's weapon range.
        if (distance < observer->GetAttackRange()) SetObserved(now);
        return true;
    }
    if (distance > observer->GetViewRange()) return false;
    mObserveTrying.SetFlag(now, "mObserveTrying", __LINE__, mID);
    uint32_t score = observer->GetSpotScore(distance);
    // Taking all remaining points as the score makes the subtraction below end at 0, so a high
    // rank spots on the first attempt.
    if (observer->GetSkillRank(kSkillVigilance) >= SpotAtOnceRank()) score = mStealthPoints;
    // The points are unsigned; the comparison stops a score above the remainder from wrapping
    // round to a huge value.
    mStealthPoints = score < mStealthPoints ? mStealthPoints - score : 0;
    if (mStealthPoints == 0) {
        SetObserved(now);
        return true;
    }
    // Experience is given only for attempts that do not yet spot the unit: to the target for
    // staying hidden, to the observer for looking, both by the points worn off.
    GainSkill(this, kSkillHide, float(score));
    GainSkill(observer, kSkillVigilance, float(score));
    return false;
}

void CSimpleUnit::Damage(int32_t damage, double t) {
    const AUnitWorld* world = GetUnitWorld();
    // Damage of 1 stays 1: the bonus scales only what is above it.
    if (world && mPlayer == world->getCurrentPlayer() && damage > 1)
        damage = SaturatingTrunc(double(damage) * WorldValues().playerBonus);
    // Worked out in 64 bits, since 100 minus a damage near INT32_MIN would overflow 32. With 30
    // hit points a damage of 10 leaves 20, and a damage of 30 leaves 0 and destroys.
    const int64_t left = int64_t(mHitPoints) - int64_t(damage);
    if (left > 0 && left <= kFullHitPoints) {
        mHitPoints = int32_t(left);
        return;
    }
    // 0, below 0 or above full (a negative damage past full) all destroy.
    mHitPoints = 0;
    if (CAIObject::mKind == kUnitSoldier && IsInvulnerable()) {
        mHitPoints = 1;
        return;
    }
    Die(t);
}

double CSimpleUnit::GetAltitude() const {
    const CTerrainMesh* terrain = Terrain();
    // Both the height and the x and y come from the quadtree item's 3-D position, so a unit in the
    // air is measured against the ground beneath it.
    const Vector3& p = CQuadTreeItem::mPosition;
    return double(p.z) - (terrain ? double(terrain->GetCellCornerHeight(p.x, p.y)) : 0.0);
}

float CSimpleUnit::GetBearingTo(const CAIObject* other) const {
    return other ? GetBearingToPoint(&other->mPosition) : 3.1415927f;
}

float CSimpleUnit::GetBearingToPoint(const Point2d* point) const {
    if (!point) return 3.1415927f;
    const Point2d& here = CAIObject::mPosition;
    // The direction to the point minus the heading, brought back into one turn: a point straight
    // along +y (pi/2) seen by a unit heading pi/4 has the bearing pi/4.
    return float(NormalizeAngle(std::atan2(point->y - here.y, point->x - here.x) - double(mRotation)));
}

bool CSimpleUnit::IsVisibleFrom(CUnit* other) const { return other && IsVisibleFromPoint(&other->mPosition); }

bool CSimpleUnit::IsVisibleFromPoint(const Point2d* point) const {
    if (!point) return false;
    AUnitWorld* world = GetUnitWorld();
    // Without an AI world no area stands in the way.
    return !world || world->isVisible(*point, CAIObject::mPosition);
}
