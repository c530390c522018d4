/*
 * Binds a ground vehicle to its type's models, info and weapons, keeps its placement in step with
 * the vehicle tree, and answers questions about its speed, sight, crew and skills. SetModel does
 * the binding and must succeed before AddToWorld or RelinkToWorld will file the vehicle. Position
 * and heading changes pass through setters that drag the towed part, store the new values and then
 * call Refile, so the box in the tree matches the footprint. Skill levels are turned into the
 * array behind mSkillValues, which view range and stealth read. Lookups of the world, the options
 * and the info have fallbacks, so a vehicle without them still answers.
 */
#include "Engine/units/Vehicle.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/traffic/PlanCheck.h"
#include "Engine/objects/Ground.h"

namespace {

constexpr float kPi = 3.1415927f;

String Named(const WString& name) { return String(name); }

void LogCrash(const WString& message) { LOG_ERROR(kLogCrash, String(message)); }

// The caller owns the instance; null without a models pool.
CModelInstance* NewInstance(const WString& typeName, int32_t kind) {
    CModelsPool* pool = UnitModelsPool();
    return pool ? pool->CreateModelInstance(Named(typeName), kind) : nullptr;
}

// Into [-pi, pi]; NaN and infinities give 0.
float WrapAngle(float a) {
    // std::remainder picks the nearest whole turn, so 3.5 becomes 3.5 - 6.283 = -2.783.
    if (!std::isfinite(a)) return 0.0f;
    return float(std::remainder(double(a), 2.0 * std::numbers::pi));
}


}  // namespace

// ---- life

CVehicle::CVehicle(CUnit* parent, const Point2d& position, float rotation, const WString& typeName, int32_t kind)
    : CSimpleUnit(parent, position, rotation), mExplodeTime(DBL_MAX) {
    // The kind is set before SetModel, which passes it to the models pool, and the stocks are
    // filled after it, because the capacities come from the info it binds.
    ClearStateBlock(mSupply);
    CAIObject::mKind = kind;
    SetModel(typeName);
    if (mpInfo) {
        mSupply.mAmmo = mpInfo->mAmmoCapacity;
        mSupply.mFuel = mpInfo->mFuelCapacity;
    }
}

// Leaves the vehicle unbound, with IsValid false, but the queues already know their owner.
CVehicle::CVehicle() : mExplodeTime(DBL_MAX) {
    ClearStateBlock(mSupply);
    InitQueues();
}

// The queues are emptied while the vehicle their tasks belong to still has its members.
// mSkillValues points into this object's own array, which is gone by the time the base destructor
// runs.
CVehicle::~CVehicle() {
    mMoveTasks.Clear();
    mSwayTasks.Clear();
    mIncomingShells.Clear();
    mSkillValues = nullptr;
}

// Runs from the default constructor and again from each SetModel; it only sets fields, so
// repeating it does no harm to queued tasks.
void CVehicle::InitQueues() {
    mMoveTasks.mOwner = mSwayTasks.mOwner = mIncomingShells.mOwner = this;
    mSwayTasks.mSilent = mIncomingShells.mSilent = true;
}

CTank::CTank(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CVehicle(parent, position, rotation, typeName, kUnitTank) {
    mTypeFlag = kTypeTank;
}

CTruck::CTruck(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CVehicle(parent, position, rotation, typeName, kUnitTruck) {
    mTypeFlag = kTypeTruck;
}

// The tank constructor has already bound the models under the tank kind; only then are the kind
// and flag changed.
CArmoredCar::CArmoredCar(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CTank(parent, position, rotation, typeName) {
    CAIObject::mKind = kUnitArmoredCar;
    mTypeFlag = kTypeArmoredCar;
}

CGun::CGun(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CVehicle(parent, position, rotation, typeName, kUnitGun) {
    mTypeFlag = kTypeGun;
}

// Runs to the end even when something is missing: each missing part is logged, the pointers taken
// from it become null, and the result tells whether the vehicle is usable.
bool CVehicle::SetModel(const WString& typeName) {
    CQuadTreeItem::mKind = kItemKind;
    mpModelInstance.reset(NewInstance(typeName, CAIObject::mKind));
    mpDeadModelInstance.reset(NewInstance(typeName + u"_death", CAIObject::mKind));
    if (!mpModelInstance)
        LogCrash(Format(u"Unknown or not loaded model - %s. CRASH possible\n", typeName.c_str()));
    if (!mpDeadModelInstance)
        LogCrash(Format(u"Unknown or not loaded dead model - %s. CRASH possible\n", typeName.c_str()));
    AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    mpInfo = model ? model->mInfo : nullptr;
    if (!mpInfo) LogCrash(Format(u"Vehicle info not found for %s. CRASH possible\n", typeName.c_str()));
    mpTransportModelInstance.reset();
    if (mpInfo && !mpInfo->mTransportModel.empty()) {
        mpTransportModelInstance.reset(NewInstance(mpInfo->mTransportModel, CAIObject::mKind));
        if (!mpTransportModelInstance)
            LogCrash(Format(u"Unknown or not loaded transport model - %s. CRASH possible\n",
                            mpInfo->mTransportModel.c_str()));
    }
    // Both weapons stay the model's property and are shared through it, while the rocket salvo
    // below is copied so that each vehicle has its own.
    mpGun = model ? model->mGun.get() : nullptr;
    mpMachineGun = model ? model->mMachineGun.get() : nullptr;
    // Must point at the array before ApplySkillLevels, which does nothing while the pointer is
    // null.
    mSkillValues = mOwnSkillValues;
    ApplySkillLevels();
    mpSalvo = model && model->mRocketSalvo ? model->mRocketSalvo->Copy() : nullptr;
    InitQueues();
    RefillConcealment();
    ComputeBounds();
    // An invalid vehicle stays out of the tree: nothing may find it.
    Remove();
    // The box was computed above, so the item enters the tree with its real bounds. Without a
    // world or a built tree the vehicle stays unfiled but can still be valid.
    if (IsValid())
        if (AUnitWorld* world = GetUnitWorld())
            if (CQuadTree* tree = world->getVehicleTree()) Insert(tree);
    return IsValid();
}

// ---- placement

void CVehicle::GetFootprint(OrientedRect& out) const {
    // A reversing vehicle's mRotation follows its motion, so half a turn gives the way its nose
    // points. Without info the footprint shrinks to a point.
    const float heading = mReverse ? mRotation + kPi : mRotation;
    out.Set(CAIObject::mPosition, heading, mpInfo ? mpInfo->mLength : 0.0, mpInfo ? mpInfo->mWidth : 0.0);
}

void CVehicle::ComputeBounds() {
    OrientedRect footprint;
    GetFootprint(footprint);
    Point2d lo, hi;
    footprint.GetBoundingRect(lo, hi);
    // Ground is sampled at only two opposite corners of the bounding rectangle, and the heights
    // are swapped when needed to keep the box upright. Ground at 12 and 10 gives a box from 10 to
    // 15.
    float zLo = GroundHeightAt(float(lo.x), float(lo.y));
    float zHi = GroundHeightAt(float(hi.x), float(hi.y));
    if (zLo > zHi) std::swap(zLo, zHi);
    mBounds = Box3(Vector3(float(lo.x), float(lo.y), zLo), Vector3(float(hi.x), float(hi.y), zHi + kBoxHeight));
    const float x = float(CAIObject::mPosition.x), y = float(CAIObject::mPosition.y);
    CQuadTreeItem::mPosition = Vector3(x, y, GroundHeightAt(x, y));
}

void CVehicle::DragTowedPart(const Point2d& position, float heading) {
    traffic::DragTow(position, heading, mTowPos, mTowRot);
}

// Call it after the new position or heading is stored, since the bounds are computed from those
// fields.
void CVehicle::Refile() {
    ComputeBounds();
    CQuadTreeItem::Update();
}

void CVehicle::SetPosition(const Point2d& position) {
    if (mTransportMode) DragTowedPart(position, mRotation);
    CUnit::SetPosition(position);
    Refile();
}

void CVehicle::SetRotation(float rotation) {
    if (std::isnan(rotation)) rotation = 0.0f;
    if (mTransportMode) DragTowedPart(CAIObject::mPosition, rotation);
    CUnit::SetRotation(rotation);
    Refile();
}

// The tow is dragged twice, first to the new position under the old heading and then under the new
// heading, which gives the same trail as SetPosition followed by SetRotation.
void CVehicle::SetPlacement(const Point2d& position, float rotation) {
    if (std::isnan(rotation)) rotation = 0.0f;
    if (mTransportMode) {
        DragTowedPart(position, mRotation);
        DragTowedPart(position, rotation);
    }
    CUnit::SetPosition(position);
    CUnit::SetRotation(rotation);
    Refile();
}

void CVehicle::SetPose(const MovePose& pose) {
    // Set before the placement, because the footprint refiled there reads mReverse.
    mReverse = pose.reverse;
    mSpeed = pose.speed;
    SetPlacement(pose.at, pose.rotation);
}

void CVehicle::PlaceAt(int32_t, const Point2d& position, float heading) {
    SetPosition(position);
    SetRotation(heading);
}

// Sets the pose outright instead of dragging it: a vehicle at (10, 5) with heading 0 puts the part
// at (4, 5), heading pi.
void CVehicle::PlaceTowedPart() {
    mTowPos = Point2d{CAIObject::mPosition.x - kUnloadDistance * std::cos(mRotation),
                      CAIObject::mPosition.y - kUnloadDistance * std::sin(mRotation)};
    mTowRot = mRotation + kPi;
}

// Switching off leaves the towed part's last pose as it was.
void CVehicle::SetTransportMode(bool on) {
    mTransportMode = on;
    if (on) PlaceTowedPart();
}

// Wrapping gives the shorter way round: planned 3.0 less current -3.0 is 6.0, answered as -0.283.
float CVehicle::GetTurnToMake() const { return WrapAngle(GetPlannedHeading() - mRotation); }

// ---- the AI world

void CVehicle::AddToWorld(AUnitWorld* world) {
    if (!world || !IsValid()) return;
    world->addVehicle(this);
    world->addToKindList(this);
    // A world number is drawn only for an unnamed vehicle, so named ones do not shift the
    // automatic names. The model needs no null check here, since a valid vehicle has info and that
    // came from the model.
    if (mName.IsEmpty()) {
        AVehicleModel* model = mpModelInstance->getAModel();
        mName = String(Format(u"%s_%d", model->mIconId.c_str(), world->nextVehicleNumber()));
    }
    world->registerUnit(mName, this);
}

// For a vehicle that already holds its id: it is filed under that id, and no name is made up.
void CVehicle::RelinkToWorld(AUnitWorld* world) {
    if (!world || !IsValid()) return;
    world->addVehicle(this);
    world->addToKindList(this);
    world->registerUnitAt(this);
}

void CVehicle::Delete() {
    ClearOrders();
    mMoveTasks.Clear();
    // Marked dead before it leaves the world.
    mDead = true;
    LeaveWorld();
}

// ---- answers

double CVehicle::GetMaxSpeed() {
    const double road = mpInfo ? mpInfo->mSpeed : 0.0;
    return mTransportMode ? road * kTransportSpeedFactor : road;
}

int32_t CVehicle::GetCrewPlaces() const {
    const AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    return model ? model->mCrewCount : 0;
}

bool CVehicle::IsTransport() const {
    const AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    return model && model->mTransport;
}

bool CVehicle::HasFreeCrew() const {
    const AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    return model && model->mFreeCrew;
}

// With no options the factor is 2.0, so side armour of 15 gives 30.
double CVehicle::GetPassengerCoverBonus() const {
    const AIOptions* options = AIOptions::Instance();
    const double bonus = options ? options->InfantVehBonus.Value() : 2.0;
    return bonus * (mpInfo ? mpInfo->mArmorSide : 0.0);
}

// Turret damage, fire and flooding are outside the mask: flags 16 do not block, 20 (turret and
// engine) do. Without a world the crew cannot be looked up and counts as absent, which blocks only
// a vehicle that has crew places.
bool CVehicle::IsMovementBlocked() {
    AUnitWorld* world = GetUnitWorld();
    CUnit* crew = world && mCrewId != -1 ? world->getUnit(mCrewId) : nullptr;
    if (crew && crew->IsBusy()) return true;
    if (mDamageFlags & (dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned)) return true;
    return GetCrewPlaces() > 0 && !crew;
}

double CVehicle::GetDepth() { return IsMovementBlocked() || !mpInfo ? 0.0 : 3.0 * mpInfo->mLength; }

double CVehicle::GetFrontage() { return IsMovementBlocked() || !mpInfo ? 0.0 : mpInfo->mWidth; }

// The first answer is stored, "default" included, so binding another model later does not change
// it.
WString CVehicle::GetTypeName() {
    if (mTypeName.empty() && mpModelInstance && mpModelInstance->getAModel())
        mTypeName = mpModelInstance->getAModel()->mModelName;
    if (mTypeName.empty()) mTypeName = u"default";
    return mTypeName;
}

double CVehicle::GetViewRange() {
    if (mSide == kSideNeutral || !mSkillValues) return 0.0;
    const AIOptions* options = AIOptions::Instance();
    // The factor k is the share of sight left in full darkness. With k 0.5 and a vigilance value
    // of 100 the range is 50 at light 0, 75 at 0.5 and 100 at 1; no world counts as full light.
    const double k = options ? options->IllumFactorVehicle.Value() : 0.5;
    AUnitWorld* world = GetUnitWorld();
    const double light = world ? world->getIllumination() : 1.0;
    return mSkillValues[kSkillVigilance] * (k + (1.0 - k) * light);
}

double CVehicle::GetAttackRange() { return mSide == kSideNeutral || !mpInfo ? 0.0 : mpInfo->mAttackRange; }

// Unlike GetAttackRange, this ignores the side, so a neutral vehicle gets its info's range too.
double CVehicle::GetAttackRangeFor(const CPlaceRef*) { return mpInfo ? mpInfo->mAttackRange : 0.0; }

bool CVehicle::IsSoftTarget() { return mpInfo && mpInfo->mArmorFront < kSoftArmour; }

double CVehicle::GetStealthPoints() {
    // While an attack is set the hide skill does not count.
    if (mAttackState.mSet) return 1.0;
    return mSkillValues ? mSkillValues[kSkillHide] : 0.0;
}

uint32_t CVehicle::GetSpotScore(double distance) {
    const double range = GetViewRange();
    // Written as a negation so that a NaN range is caught as well as 0, before the division below.
    if (!(range > 0.0)) return 0;
    const AIOptions* options = AIOptions::Instance();
    const double factor = options ? options->DiscFactorVehicle.Value() : 100.0;
    // Falls in a straight line to a tenth of the factor at full range, and 0.5 rounds the result.
    // With factor 100 and range 100, distance 0 scores 100, distance 50 scores 55 and distance 100
    // scores 10; past about 111 the value turns negative and is answered as 0, never cast to
    // unsigned.
    const double score = factor * (1.0 - 0.9 / range * distance) + 0.5;
    return score > 0.0 ? uint32_t(score) : 0;
}

// Copies values out of the type's table, so it has to run again after a level changes. A new
// record has vigilance at level 1, so mSkillValues[2] starts as row 1, column 2.
void CVehicle::ApplySkillLevels() {
    if (!mpInfo || !mSkillValues) return;
    float table[kSkillLevels][6];
    SkillLevelTable(mpInfo->mParamSets, table);
    mSkills.ApplyLevels(&table[0][0], mSkillValues);
}

// Works from the record's points and levels, not from mSkillValues.
float CVehicle::GetSkillProgress(int32_t kind) {
    if (!mpInfo) return 0.0f;
    float table[kSkillLevels][6];
    SkillLevelTable(mpInfo->mParamSets, table);
    return float(mSkills.GetRankFraction(&table[0][0], kind));
}

void CVehicle::GetDebugText(WString* out) {
    CUnit::GetDebugText(out);
    // Shows the values interpolated by progress, which can differ from the level values in
    // mSkillValues. Speed is converted from metres per second to km/h: 10 shows as 36.
    double values[CUnitSkills::kKinds] = {0, 0, 0, 0, 0};
    if (mpInfo) {
        float table[kSkillLevels][6];
        SkillLevelTable(mpInfo->mParamSets, table);
        for (int kind = 0; kind < CUnitSkills::kKinds; ++kind)
            values[kind] = mSkills.GetInterpolatedValue(&table[0][0], kind);
    }
    WString more;
    // "cur" names no value of its own: it shows 0.
    FormatString(more, u"V: %f\nsht: %f\ndrv: %f\nvig: %f\nhid: %f\nrep: %f\ncur: %f\nsuspend: %d\n", mSpeed * 3.6,
                 values[0], values[1], values[2], values[3], values[4], 0.0, mSuspendFlag.mArmed ? 1 : 0);
    *out += more;
}

// ---- crew

void CVehicle::OnSquadLeft(CSquad* squad) {
    AUnitWorld* world = GetUnitWorld();
    CUnit* crew = world && mCrewId != -1 ? world->getUnit(mCrewId) : nullptr;
    CUnit* passengers = world && mPassengersId != -1 ? world->getUnit(mPassengersId) : nullptr;
    // A squad that is both crew and passengers is not ordered out of a vehicle it has just left.
    if (passengers == squad) passengers = nullptr;
    // A leaving passenger squad changes nothing here.
    if (!squad || crew != squad) return;
    // Reached only when the crew left. The null test on squad above matters, since a vehicle
    // without a crew would otherwise match a null squad and be stopped.
    Stop(UnitWorldTime());
    if (passengers) passengers->AddUnload(mID, false);
    SetPlayer(0);
}

