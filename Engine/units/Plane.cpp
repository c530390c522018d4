/*
 * Builds, saves, loads and steps a plane on top of the vehicle code. An update runs the vehicle
 * step, lets the orders and then the flight planner refill an empty movement queue, advances
 * mFlightTasks and refreshes the bounds, so weapons are released from this step's position.
 * ComputeBounds depends on mBaseHeight and mAltitude and has to run again after either changes.
 * Save and Load must agree field by field; a falling plane is stored as the numbers of its fall,
 * from which PlanFall builds the tasks again.
 */
#include "Engine/units/Plane.h"

#include <cmath>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Task.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

int32_t PlaneTypeCode(const WString& name) {
    static const char16_t* const kNames[] = {u"reconnaissance", u"bomber", u"divebomber", u"fighter",
                                             u"battleplane"};
    // The index is the code, so the table must keep the order of PlaneType: "fighter" is found at
    // 3, which is ptFighter.
    for (int32_t code = 0; code < 5; ++code)
        if (name == kNames[code]) return code;
    return ptReconnaissance;
}

CPlane::CPlane(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CVehicle(parent, position, rotation, typeName, kUnitPlane) {
    mTypeFlag = kTypePlane;
    mFlightTasks.mOwner = this;
    mFlightTasks.mSilent = true;
    mBombsPause.mDuration = kBombsPause;
    // Set before ComputeBounds, which adds it to the altitude.
    mBaseHeight = GroundHeightAt(float(position.x), float(position.y));
    ComputeBounds();
}

CPlane::CPlane() {
    mFlightTasks.mOwner = this;
    mFlightTasks.mSilent = true;
}

CPlane::~CPlane() {
    // Both queues are emptied while the CPlane members still exist; the inherited mOrders would
    // otherwise be torn down after they are gone.
    mOrders.Clear();
    mFlightTasks.Clear();
}

double CPlane::RoadSpeed() const { return mpInfo ? mpInfo->mSpeed : 0.0; }
double CPlane::TurnRadius() const { return mpInfo ? mpInfo->mTurnRadius : 0.0; }

// A machine gun does not count here, so ReleaseWeapons tests for one separately.
bool CPlane::HasAmmo() const { return mpGun && mSupply.mAmmo > 0.0f; }

// ---- record

namespace {

bool SaveFall(CSaveBuffer& b, const PlaneFall& f) {
    return b.Write8(f.start) && b.WritePoint2d(f.from) && b.WritePoint2d(f.crash) && b.WritePoint2d(f.stop) &&
           b.Write8(f.speed) && b.Write8(f.fromAltitude) && b.Write8(f.crashAltitude) && b.Write4(f.turns.roll) &&
           b.Write4(f.turns.pitch) && b.Write1(uint8_t(f.turns.back ? 1 : 0));
}

bool LoadFall(CSaveBuffer& b, PlaneFall& f) {
    bool back = false;
    if (!b.Read8(f.start) || !b.ReadPoint2d(f.from) || !b.ReadPoint2d(f.crash) || !b.ReadPoint2d(f.stop) ||
        !b.Read8(f.speed) || !b.Read8(f.fromAltitude) || !b.Read8(f.crashAltitude) || !b.Read4(f.turns.roll) ||
        !b.Read4(f.turns.pitch) || !b.ReadPresence(back))
        return false;
    f.turns.back = back;
    // A NaN or infinity read from the record would spread into the times and positions of the
    // tasks PlanFall builds.
    for (double v : {f.start, f.from.x, f.from.y, f.crash.x, f.crash.y, f.stop.x, f.stop.y, f.speed, f.fromAltitude,
                     f.crashAltitude})
        if (!std::isfinite(v)) return false;
    return f.turns.Valid();
}

}  // namespace

int CPlane::Save(CSaveBuffer* b) {
    if (!CVehicle::Save(b)) return 0;
    uint8_t pause[CDelayFlag::kImageBytes];
    mBombsPause.ToImage(pause);
    // A plane that is not falling is written as before.
    const bool falling = mDying && Falling();
    // The fall comes last, so the fields before it lie at the same places whether or not the plane
    // is falling.
    return b->Write1(falling ? kDeathFollows : kNoDeathFollows) && b->Write1(mEngineOn) &&
           b->WriteRaw(pause, sizeof pause) && b->Write8(mAltitude) && b->Write8(mRoll) && b->Write8(mPitch) &&
           b->Write8(mPropellerAngle) && b->Write8(mMaxAltitude) && b->Write4(mPlaneType) &&
           b->Write8(mBaseHeight) && (!falling || SaveFall(*b, mFall));
}

int CPlane::Load(CSaveBuffer* b) {
    // The vehicle part refuses a record of another kind (IsOwnKind).
    if (!CVehicle::Load(b) || mTypeFlag != kTypePlane) return 0;
    uint8_t deathFollows = 0, engineOn = 0;
    uint8_t pause[CDelayFlag::kImageBytes];
    // A signed byte above 1 is refused; 0 (and below) holds no fall.
    if (!b->Read1(deathFollows) || int8_t(deathFollows) > int8_t(kDeathFollows)) return 0;
    if (!b->Read1(engineOn)) return 0;
    mEngineOn = engineOn != 0;
    if (!b->ReadRaw(pause, sizeof pause)) return 0;
    mBombsPause.FromImage(pause);
    const bool ok = b->Read8(mAltitude) && b->Read8(mRoll) && b->Read8(mPitch) && b->Read8(mPropellerAngle) &&
                    b->Read8(mMaxAltitude) && b->Read4(mPlaneType) && b->Read8(mBaseHeight);
    if (!ok) return 0;
    ComputeBounds();
    // A byte of 200 is -56 when signed, so it passes the test above and ends here as no fall.
    if (int8_t(deathFollows) < int8_t(kDeathFollows)) return 1;
    // Only a dying plane's record keeps a fall, and one that takes time.
    PlaneFall fall;
    // PlanFall gets only values LoadFall has checked, and it fills mFall, so the plane can be
    // saved again in mid-fall.
    if (!mDying || !LoadFall(*b, fall) || !PlanFall(fall)) return 0;
    // It falls on as it would have and becomes the wreck where it stops.
    mDead = false;
    return 1;
}

// ---- per-frame steps

void CPlane::Update(double t) {
    mBombsPause.Update(t);
    CVehicle::Update(t);
    if (mMoveTasks.IsEmpty() && !mOrders.IsEmpty()) Run(t);
    // Tested afresh, because Run may use up the last order without queueing movement; the planner
    // then takes over in the same update.
    if (mMoveTasks.IsEmpty() && mOrders.IsEmpty()) OrderDone(t);
    // A flight planned in this update (the last one ran out on the way, or
    // there was none) is flown from its start at once: held back to the
    // next update, the plane would stand in the air for a step and then
    // jump to catch up.
    if (!mDead && !mMoveTasks.mCurrent)
        if (CTask* task = mMoveTasks.Advance(t)) task->Apply(t);
    if (CTask* task = mFlightTasks.Advance(t)) task->Apply(t);
    // Must precede ReleaseWeapons, which takes a bomb's starting point from the tree position set
    // here.
    ComputeBounds();
    // ReleaseWeapons uses mAttackTarget without testing it, so a null target has to stop here.
    if (mHitPoints == 0 || mDying || !mAttackTarget) return;
    ReleaseWeapons(t);
}

void CPlane::UpdateVisual(double t, double cameraDistanceSq) {
    CVehicle::UpdateVisual(t, cameraDistanceSq);
    if (mFlightTasks.mCurrent) mFlightTasks.mCurrent->Animate(t, cameraDistanceSq);
    if (mEngineOn) mPropellerAngle += 0.05;
}

void CPlane::ComputeBounds() {
    OrientedRect footprint;
    GetFootprint(footprint);
    Point2d lo, hi;
    footprint.GetBoundingRect(lo, hi);
    // With base height 30 and altitude 150, h is 180 and the box spans 178 to 182.
    const float h = float(mBaseHeight + mAltitude);
    mBounds = Box3(Vector3(float(lo.x), float(lo.y), h - 2.0f), Vector3(float(hi.x), float(hi.y), h + 2.0f));
    CQuadTreeItem::mPosition = Vector3(float(CAIObject::mPosition.x), float(CAIObject::mPosition.y), h);
}

// ---- orders

bool CPlane::OnPath(double t, const Point2d& point, double) { return PlanFlightTo(point, t) >= t + kZeroDuration; }

bool CPlane::OnUnloadInVeh(double t, int32_t, bool) {
    AUnitWorld* world = GetUnitWorld();
    // A missing world, a null unit and a unit that is not a squad all give null here, and nobody
    // jumps.
    if (auto* squad = dynamic_cast<CSquad*>(world ? world->getUnit(mPassengersId) : nullptr))
        squad->UnloadFromPlane(this, t);
    return false;
}

void CPlane::MoveToAndTurn(double t, const Point2d& point, float heading) {
    SetPursuit(nullptr, kPursuitDistance);
    PlanHeadingApproach(point, heading, t);
}

void CPlane::MoveTo(double t, const Point2d& point, int32_t) {
    SetPursuit(nullptr, kPursuitDistance);
    AddPath(point, 0, 0.0);
    // Comes before Run, so the attack is already ordered when the path is started.
    if (mPlaneType != ptFighter) AttackPoint(point, false);
    Run(t);
}

void CPlane::OnExplosion(double t, const CPendingImpact& shot) {
    if (mAltitude < kOnGround) CVehicle::OnExplosion(t, shot);
}
