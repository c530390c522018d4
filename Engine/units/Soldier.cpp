/*
 * Builds, places, saves and restores a single soldier. Init gives it model, weapons, skills and
 * position, and files it in the soldier tree if asked; both the constructor and Load go through
 * it. Each placement change updates the flat position, the 3-D position, the box and the tree
 * together. The soldier may hold a cover point, either one of the world's or one it owns, and
 * ReleaseCover tells them apart. The record follows the base unit's and ends with the death task
 * of a soldier saved while dying, which Load needs last because that task is attached to a
 * finished soldier.
 */
#include "Engine/units/Soldier.h"

#include <cmath>

#include "ailib/CoverPoint.h"
#include "ailib/DoorCoverPoint.h"
#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

namespace {

// Not owned here; while it is set it takes precedence over the resource manager's pool.
CModelsPool* gUnitModelsPool = nullptr;

// The record's cover marker: 0 for none, -1 when the cover's fields come next. LoadCover refuses
// other values.
constexpr int32_t kCoverNone = 0;
constexpr int32_t kCoverFollows = -1;

// The death under way in a record: an ordinary death, one by a blast or a
// blow.
constexpr uint8_t kOrdinaryDeath = 1;
constexpr uint8_t kThrownDeath = 2;

}  // namespace

// Null when no pool was set and the resource manager is absent or has none. Init then logs the
// missing model instead of stopping.
CModelsPool* UnitModelsPool() {
    if (gUnitModelsPool) return gUnitModelsPool;
    CResourceManager* manager = CResourceManager::Instance();
    return manager && manager->HasModelsPool() ? manager->GetModelsPool() : nullptr;
}

void SetUnitModelsPool(CModelsPool* pool) { gUnitModelsPool = pool; }

// One lookup is enough, as no end posture is itself a transition in the table. State 10 gives 3,
// and a state not listed, such as 3, comes back unchanged. Save uses it so that a soldier caught
// between two postures is stored in the one it was moving to.
int32_t SoldierTransitionEnd(int32_t state) {
    // Transition state -> the posture it ends in.
    static constexpr int32_t kEnds[][2] = {
        {7, 3},   {8, 2},   {9, 0},   {10, 3},  {11, 4},  {12, 3},  {18, 15}, {19, 14}, {24, 21},
        {25, 20}, {30, 27}, {31, 26}, {32, 3},  {33, 14}, {34, 14}, {35, 14}, {36, 14}, {37, 20},
        {38, 14}, {39, 20}, {40, 26}, {41, 26}, {42, 1},
    };
    for (const auto& [from, to] : kEnds)
        if (from == state) return to;
    return state;
}

// ---- life

std::unique_ptr<CSoldier> CSoldier::Create(CUnit* parent, const Point2d& position, float rotation,
                                           const WString& typeName, bool filed) {
    // The constructor cannot report that Init failed, so validity is asked afterwards and an
    // unusable soldier is destroyed here; callers must expect null.
    auto soldier = std::make_unique<CSoldier>(parent, position, rotation, typeName, filed);
    if (!soldier->IsValid()) return nullptr;
    return soldier;
}

CSoldier::CSoldier(CUnit* parent, const Point2d& position, float rotation, const WString& typeName, bool filed)
    : CSimpleUnit(parent, position, rotation) {
    mCrewFireFlag.mDuration = 1.0;
    Init(typeName, filed);
}

CSoldier::CSoldier() { mTasks.mOwner = this; }

CSoldier::~CSoldier() {
    mTasks.Clear();
    ReleaseCover();
}

// Call this before mCover is given a new value, or the old point stays marked as occupied and a
// temporary one leaks. The occupied mark is cleared first, because the point may be deleted next.
void CSoldier::ReleaseCover() {
    if (!mCover) return;
    mCover->mOccupied = 0;
    // A temporary cover is the soldier's; a window belongs to its building.
    if (mCover->mIndex == -1 && !mCover->mDoor) delete mCover;
    mCover = nullptr;
}

// Called with the place the soldier is about to go to. The ordered posture is dropped in any case;
// the cover is kept when the goal lies within kCoverReach of its point or, for a door cover, of
// its door.
void CSoldier::LeaveFor(const Point2d& goal) {
    mOrderedPosture = kPostureNone;
    if (!mCover) return;
    // Squads send their members to a cover's point; a door cover is also
    // entered through its door.
    if (Distance(goal, mCover->mPoint) <= kCoverReach) return;
    if (mCover->mDoor && Distance(goal, static_cast<const CDoorCoverPoint*>(mCover)->mDoorPoint) <= kCoverReach)
        return;
    ReleaseCover();
}

// The order matters: the skill values must be linked before GetStealthPoints reads them, and
// SetPosition must have filled in the 3-D position and the box before the soldier is filed in the
// tree. A missing model is logged and the rest still runs, with null info and weapons; the result
// tells whether the soldier is usable.
bool CSoldier::Init(const WString& typeName, bool filed) {
    if (mParent) mSkillValues = mParent->mSkillValues;
    mTypeName = typeName;
    CModelsPool* pool = UnitModelsPool();
    mModel = pool ? pool->GetSoldierModel(String(typeName)) : nullptr;
    if (!mModel)
        LOG_ERROR(kLogCrash, String(Format(u"Soldier model not found for %s. CRASH possible\n", typeName.c_str())));
    mVisual = std::make_unique<CSoldierVisual>();
    mVisual->mModel = mModel;
    mSoldierInfo = mModel ? mModel->mpInfo : nullptr;
    if (mModel && !mSoldierInfo)
        LOG_ERROR(kLogCrash, String(Format(u"Soldier info not found for %s. CRASH possible\n", typeName.c_str())));
    mTasks.mOwner = this;
    CAIObject::mKind = kUnitSoldier;
    mTypeFlag = kTypeSoldier;
    CQuadTreeItem::mKind = kUnitSoldier;
    mWeapon = mModel ? mModel->mpWeapon : nullptr;
    mGrenade = mModel ? mModel->mpGrenade : nullptr;
    // Sets the position to itself, for the sake of the ground height and the box derived from it.
    SetPosition(CAIObject::mPosition);
    mStealthPoints = uint32_t(std::trunc(GetStealthPoints()));
    if (filed) FileInWorld();
    return IsValid();
}

void CSoldier::FileInWorld() {
    // An invalid soldier stays out of the tree: nothing may find it; nor
    // does a soldier aboard a vehicle.
    if (IsValid() && !mInVehicle)
        if (AUnitWorld* world = GetUnitWorld())
            if (CQuadTree* tree = world->getSoldierTree()) Insert(tree);
}

// ---- placement

void CSoldier::ComputeBounds() {
    const Vector3& p = CQuadTreeItem::mPosition;
    // One unit square and two high, standing on the position: at (10, 20, 5) it runs from (9.5,
    // 19.5, 5) to (10.5, 20.5, 7).
    mBounds = Box3(Vector3(p.x - 0.5f, p.y - 0.5f, p.z), Vector3(p.x + 0.5f, p.y + 0.5f, p.z + 2.0f));
}

void CSoldier::SetPosition(const Point2d& position) {
    // A soldier at NaN would leave the soldier tree's queries and never
    // arrive anywhere.
    if (!FinitePoint(position)) {
        LOG_ERROR(kLogCrash, String(Format(u"Soldier %d: a non-finite position refused\n", mID)));
        return;
    }
    CUnit::SetPosition(position);
    const float x = float(position.x), y = float(position.y);
    CQuadTreeItem::mPosition = Vector3(x, y, GroundHeightAt(x, y));
    // The box is rebuilt from the new position before the tree item is updated, so the tree does
    // not see a box left from the old place.
    ComputeBounds();
    CQuadTreeItem::Update();
}

void CSoldier::SetRotation(float rotation) {
    if (!std::isfinite(rotation)) {
        LOG_ERROR(kLogCrash, String(Format(u"Soldier %d: a non-finite heading refused\n", mID)));
        return;
    }
    CUnit::SetRotation(rotation);
}

// Takes the height as given, where SetPosition looks it up from the ground. A later SetPosition
// therefore puts the soldier back on the ground.
void CSoldier::SetPosition3D(float x, float y, float z) {
    CUnit::SetPosition(Point2d{x, y});
    CQuadTreeItem::mPosition = Vector3(x, y, z);
    ComputeBounds();
    CQuadTreeItem::Update();
}

void CSoldier::UpdateVisual(double t, double cameraDistanceSq) {
    // The current task animates even a soldier in a vehicle; only the world matrix below is
    // skipped for it.
    if (CTask* task = mTasks.mCurrent) task->Animate(t, cameraDistanceSq);
    if (mInVehicle || !mVisual) return;
    const Vector3& p = CQuadTreeItem::mPosition;
    // Turned about its own origin first and moved afterwards; the other order would swing the
    // soldier around the world's origin.
    mVisual->mWorld = Matrix4::RotationZ(mRotation) * Matrix4::Translation(p.x, p.y, p.z);
}

// While the parent is placing its members, their positions are relative to it and are turned by
// its heading, then shifted. With the parent at (100, 50) heading pi/2, a member at (2, 0) stands
// at (100, 52). At other times the stored position already is the world one.
Point2d CSoldier::GetWorldPosition() const {
    if (!mParent || !mParent->IsPlacingMembers()) return CAIObject::mPosition;
    const double c = std::cos(mParent->mRotation), s = std::sin(mParent->mRotation);
    const Point2d& p = CAIObject::mPosition;
    return Point2d{p.x * c - p.y * s + mParent->mPosition.x, p.x * s + p.y * c + mParent->mPosition.y};
}

float CSoldier::GetWorldRotation() const {
    if (!mParent || !mParent->IsPlacingMembers()) return mRotation;
    return mRotation + mParent->mRotation;
}

void CSoldier::ConvertPlacement(bool toLocal) {
    if (!mParent) return;
    if (!toLocal) {
        // Both values are read before either is stored. They differ from the stored ones only
        // while the parent still reports that it is placing members, so convert back before that
        // state ends.
        const Point2d world = GetWorldPosition();
        const float heading = GetWorldRotation();
        SetPosition(world);
        SetRotation(heading);
        return;
    }
    // The inverse of GetWorldPosition: shift first, then turn by the negative heading. For a
    // parent at (100, 50) heading pi/2, the point (100, 52) becomes (2, 0) again. This direction
    // does not ask whether the parent is placing members.
    const double c = std::cos(-mParent->mRotation), s = std::sin(-mParent->mRotation);
    const double dx = CAIObject::mPosition.x - mParent->mPosition.x;
    const double dy = CAIObject::mPosition.y - mParent->mPosition.y;
    SetPosition(Point2d{dx * c - dy * s, dx * s + dy * c});
    SetRotation(mRotation - mParent->mRotation);
}

bool CSoldier::IsSquadLeader() const { return mParent && mParent->GetLeader() == this; }

// ---- the AI world

void CSoldier::AddToWorld(AUnitWorld* world) {
    // An invalid soldier is kept out of the world's lists as it is kept out of the tree; one
    // without a name is added to its side but not registered by name.
    if (!world || !IsValid()) return;
    if (!mName.IsEmpty()) world->registerUnit(mName, this);
    world->addSoldierToSide(this);
}

void CSoldier::RelinkToWorld(AUnitWorld* world) {
    if (!world) return;
    world->addSoldierToSide(this);
    world->registerUnitAt(this);
}

void CSoldier::CollectForDraw(std::vector<CUnit*>& list) {
    if (!mInVehicle) list.push_back(this);
}

// Removes the soldier at once, without going through Die. Orders and tasks are cleared while it
// still belongs to the world, and leaving the world comes last.
void CSoldier::Delete() {
    ClearOrders();
    mTasks.Clear();
    mDead = true;
    CSquad::NoteMemberDeath();
    LeaveWorld();
}

void CSoldier::GetDebugText(WString* out) {
    CUnit::GetDebugText(out);
    WString more;
    FormatString(more, u"Anim: %s(%s)\nTasks: %d\nCover: %s", SoldierAnimName(mAnimState).c_str(),
                 SoldierAnimName(mTargetAnimState).c_str(), int(mTasks.Size()), mCover ? u"yes" : u"no");
    *out += more;
}

// Boarding and leaving vehicles: SoldierBoarding.cpp.

double CSoldier::GetAttackRange() { return mSoldierInfo ? mSoldierInfo->mAttackRange : 0.0; }

double CSoldier::GetAttackRangeFor(const CPlaceRef* target) {
    if (!mSoldierInfo) return 0.0;
    CUnit* unit = target ? target->GetUnit() : nullptr;
    // A weapon that works against armour has one range for everything. Otherwise the attack range
    // holds only for soldiers and soft targets; armour, a bare point or no target at all gives the
    // grenade range.
    if (mSoldierInfo->mShotAgainstArmour || (unit && (unit->CAIObject::mKind == kUnitSoldier ||
                                                       (dynamic_cast<CSimpleUnit*>(unit) &&
                                                        static_cast<CSimpleUnit*>(unit)->IsSoftTarget()))))
        return mSoldierInfo->mAttackRange;
    return mSoldierInfo->mGrenadeRange;
}

double CSoldier::GetStealthPoints() {
    // While the attack state is up the full value is a single point, so after a refill an
    // observer's score of 1 or more spots the soldier. Without skill values it is 0, and the first
    // attempt within view range succeeds.
    if (mAttackState.mSet) return 1.0;
    return mSkillValues ? mSkillValues[kSkillHide] : 0.0;
}

// ---- the record

int CSoldier::Save(CSaveBuffer* b) {
    if (!CSimpleUnit::Save(b)) return 0;
    uint8_t flag[CDelayFlag::kImageBytes];
    mCrewFireFlag.ToImage(flag);
    // A soldier with no death under way is written as before.
    const CTask* death = DeathUnderWay();
    // Two independent bits share this byte, and Load takes them apart with the same masks.
    const uint8_t flags = uint8_t((death ? kDeathFollows : kNoDeathFollows) | (mHeld ? kHeldFlag : 0));
    bool ok = b->Write1(flags) && b->Write8(mNextActionTime) &&
              b->Write8(mAnimStartTime) && b->Write4(SoldierTransitionEnd(mAnimState)) && b->Write4(mTargetAnimState) && b->Write4(mDeathPose) &&
              b->Write1(uint8_t(mFired)) && b->Write1(mOrderedPosture) && b->Write1(uint8_t(mInvulnerable)) &&
              b->Write4(mDropBlend) && b->Write24(flag) && b->Write1(uint8_t(mInVehicle)) && b->Write4(mIdleVariant) &&
              b->Write4(mCover ? kCoverFollows : kCoverNone);
    if (ok && mCover) {
        // A cover with an index is stored by that index and looked up in the world again; one with
        // -1 exists only for this soldier, so its point, state and value are written out in full.
        ok = b->Write4(mCover->mIndex);
        if (ok && mCover->mIndex != -1)
            ok = b->Write1(mCover->mDoor);
        else if (ok)
            // The value as the float it is: a round trip keeps it exactly.
            ok = b->Write8(mCover->mPoint.x) && b->Write8(mCover->mPoint.y) && b->Write4(mCover->mState) &&
                 b->Write4(mCover->mValue);
    }
    return ok && b->WriteString(mTypeName) && (!death || SaveDeath(b, death));
}

// Null also for a soldier marked as dying that has no death task queued; the record then holds no
// death part.
const CTask* CSoldier::DeathUnderWay() const {
    if (!mDying) return nullptr;
    for (size_t i = 0; i < mTasks.Size(); ++i)
        if (mTasks.At(i)->mType == kTaskDie) return mTasks.At(i);
    return nullptr;
}

bool CSoldier::SaveDeath(CSaveBuffer* b, const CTask* death) const {
    if (const auto* die = dynamic_cast<const DieTask*>(death)) return b->Write1(kOrdinaryDeath) && die->Save(*b);
    // A death task of neither class makes the whole save fail, rather than leave a record whose
    // flag announces a death that is not there.
    const auto* thrown = dynamic_cast<const ExplDieTask*>(death);
    return thrown && b->Write1(kThrownDeath) && thrown->Save(*b);
}

bool CSoldier::LoadDeath(CSaveBuffer* b) {
    uint8_t kind = 0;
    // Only a dying soldier's record keeps a death.
    if (!mDying || !b->Read1(kind)) return false;
    std::unique_ptr<CTask> death;
    if (kind == kOrdinaryDeath)
        death = DieTask::Load(*b, this);
    else if (kind == kThrownDeath)
        death = ExplDieTask::Load(*b, this);
    // Reached with null both for an unknown kind and for a task that could not be read; either way
    // the load fails.
    if (!death) return false;
    // It finishes its death as it would have: a corpse where it falls.
    mTasks.PushBack(std::move(death));
    // Undoes the mark that CSimpleUnit::Load sets for a dying unit.
    mDead = false;
    return true;
}

// The world's cover points must exist before soldiers are loaded, because an index without a cover
// fails the load. mCover is overwritten without a release, so the caller has to release the old
// one first.
bool CSoldier::LoadCover(CSaveBuffer* b) {
    int32_t marker = 0;
    if (!b->Read4(marker)) return false;
    if (marker == kCoverNone) return true;
    if (marker != kCoverFollows) return false;
    int32_t index = 0;
    if (!b->Read4(index)) return false;
    if (index != -1) {
        uint8_t door = 0;
        AUnitWorld* world = GetUnitWorld();
        CCoverPoint* cover = world ? world->getCover(index) : nullptr;
        // The door byte is read only to keep the place in the record; the cover found in the world
        // carries its own mDoor.
        if (!b->Read1(door) || !cover) return false;
        mCover = cover;
        mCover->mOccupied = 1;
        return true;
    }
    Point2d point;
    int32_t state = 0;
    float value = 0.0f;
    if (!b->Read8(point.x) || !b->Read8(point.y) || !b->Read4(state) || !b->Read4(value)) return false;
    mCover = new CCoverPoint(point, value, state);
    mCover->mOccupied = 1;
    return true;
}

// Fields are taken over as they are read, so after a 0 the soldier is half filled and should be
// discarded.
int CSoldier::Load(CSaveBuffer* b) {
    if (!CSimpleUnit::Load(b) || CAIObject::mKind != kUnitSoldier) return 0;
    uint8_t flags = 0;
    uint8_t fired = 0, posture = 0, invulnerable = 0, inVehicle = 0;
    uint8_t flag[CDelayFlag::kImageBytes];
    // A value above both flags combined is refused, as it cannot have come from Save.
    if (!b->Read1(flags) || flags > (kDeathFollows | kHeldFlag)) return 0;
    const bool deathFollows = (flags & kDeathFollows) != 0;
    mHeld = (flags & kHeldFlag) != 0;
    if (!b->Read8(mNextActionTime) || !b->Read8(mAnimStartTime) || !b->Read4(mAnimState) ||
        !b->Read4(mTargetAnimState) || !b->Read4(mDeathPose) || !b->Read1(fired) || !b->Read1(posture) ||
        !b->Read1(invulnerable) || !b->Read4(mDropBlend) || !b->ReadRaw(flag, sizeof flag) || !b->Read1(inVehicle) ||
        !b->Read4(mIdleVariant))
        return 0;
    mFired = fired != 0;
    // A value no posture has reads as none, as the byte once always was.
    mOrderedPosture = posture <= kPostureLie ? posture : uint8_t(kPostureNone);
    // A descent in progress is not resumed: the protection it gave ends.
    mInvulnerable = false;
    mCrewFireFlag.FromImage(flag);
    mInVehicle = inVehicle != 0;
    ReleaseCover();
    if (!LoadCover(b)) return 0;
    WString typeName;
    if (!b->ReadString(typeName)) return 0;
    // Init takes the concealment from the squad's skills, which are not
    // linked yet; the record's own value is the one the soldier had.
    const uint32_t stealth = mStealthPoints;
    if (!Init(typeName)) return 0;
    mStealthPoints = stealth;
    // The death comes after Init, when the model and the task queue's owner are set. A record
    // without one is complete here.
    return !deathFollows || LoadDeath(b) ? 1 : 0;
}
