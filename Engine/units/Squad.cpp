/*
 * Builds an infantry squad, sets its members out in a formation pattern, and keeps squad and
 * members in step through orders, updates, splitting, saving and loading. Most calls simply pass
 * to each member in turn, while the squad keeps what is shared: skill values, supply, timing
 * flags, and the IDs of its transport and repair target. Members are raw pointers that the squad
 * frees only while mOwnsMembers is set; AddToWorld or RelinkToWorld ends that. Update is the
 * heartbeat: it settles flags, transport and repair, updates the members, drops the dead, then
 * follows the first member or ends the squad when none is left.
 */
#include "Engine/units/Squad.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Prefetch.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"

namespace {

// The three placement patterns: offset from the squad and member heading,
// relative to the squad.
constexpr double kGap = -1.29e-7;  // slots 8 and 12 stand a hair off the axis
// Slot 0 is the squad's own point in each pattern, so the first member stands where the squad is
// placed. Behind is negative x, and headings are in radians. Each row needs exactly kPatternSlots
// entries, since FormationOffset reads the last one as the base for larger squads.
constexpr FormationSlot kPatternTable[CSquad::kPatterns][CSquad::kPatternSlots] = {
    {{0, 0, -2.3562f},
     {8.37, -3.78, 1.5708f},
     {5.616, 0.81, 2.1991f},
     {3.51, 4.32, -0.9425f},
     {1.62, -2.43, -2.5133f},
     {-1.08, -5.94, 1.5708f},
     {-3.51, -2.16, -0.6283f},
     {-6.021, 3.78, -1.885f},
     {-8.1, kGap, 1.7279f},
     {-11.07, 3.51, -0.6283f},
     {-11.61, -4.86, -0.3456f},
     {-14.121, 3.78, -0.1571f},
     {-13.5, kGap, 1.0367f},
     {-16.47, 3.51, -0.3456f}},
    {{0, 0, -2.8274f},
     {7.29, -3.51, 1.885f},
     {5.4, 1.62, -1.2566f},
     {4.05, -2.16, 0.3142f},
     {0, 2.16, -2.1991f},
     {-2.7, -1.08, 0.9425f},
     {-4.59, -4.86, -2.5133f},
     {-8.64, -6.966, 0.6283f},
     {-9.72, 3.159, 2.3562f},
     {-12.528, 6.399, -0.7854f},
     {-11.61, -4.86, 0.5655f},
     {-14.121, 3.78, -1.131f},
     {-13.5, kGap, 0.6597f},
     {-16.47, 3.51, -1.7593f}},
    {{0, 0, -2.3562f},
     {0, 0, 1.4137f},
     {-5.94, 4.86, -0.6283f},
     {-8.1, -1.62, -2.8274f},
     {-11.61, -5.13, 1.5708f},
     {-14.31, -1.08, -0.6283f},
     {-16.74, 3.78, 2.5133f},
     {-19.791, 4.86, -0.6283f},
     {-21.06, -3.78, -1.885f},
     {-23.22, -7.29, 1.2566f},
     {-22.68, -4.86, -1.2566f},
     {-25.191, 3.78, -0.3142f},
     {-24.57, kGap, 0.9425f},
     {-27.54, 3.51, 1.4137f}},
};

// SetInfo copies these in before it applies the level table. They stay as they are when no squad
// info can be found, because ApplySkillLevels then returns early.
constexpr float kInitialSkillValues[6] = {5.0f, 0.0f, 100.0f, 1.0f, 9.0f, 5.0f};

// Null when there is no models pool, so callers must cope with a squad that has no info at all.
CSquadInfo* DefaultSquadInfo() {
    CModelsPool* pool = UnitModelsPool();
    return pool ? pool->getDefaultSqdInfo() : nullptr;
}

// The info's five skill rows as the flat table the skill record reads.
void LevelTable(const CSquadInfo& info, float out[kSkillLevels][6]) { SkillLevelTable(info.mParamSets, out); }

}  // namespace

// ---- life

void CSquad::InitFlags(double behaviour, double danger) {
    // Shared by all three constructors, and run before any member is added.
    CAIObject::mKind = kUnitSquad;
    mForcedCover.mDuration = behaviour;
    mDangerFlag.mDuration = danger;
    mHoldFlag.mDuration = danger;
    ClearStateBlock(mSupply);
    // Members receive this pointer in AddMember, so it has to point at the squad's own array
    // before the first of them joins.
    mSkillValues = mOwnSkillValues;
}

CSquad::CSquad(CUnit* parent, const Point2d& position, float rotation, const String& infoName)
    : CUnit(parent, position, rotation) {
    // Without options both flag lengths fall back to 2.0.
    const AIOptions* options = AIOptions::Instance();
    InitFlags(options ? options->InfantBehQuantTime.Value() : 2.0, options ? options->InfantDanQuantTime.Value() : 2.0);
    SetInfo(infoName);
    if (mSquadInfo) {
        mMembers.reserve(mSquadInfo->mMembers.size());
        for (CSoldierInfo* member : mSquadInfo->mMembers) {
            if (!member) continue;
            // A member type without model or info is logged and left out.
            // Members are filed once, where the formation puts them.
            std::unique_ptr<CSoldier> soldier = CSoldier::Create(this, {0, 0}, 0.0f, member->mName, false);
            // The squad takes the soldier over from the unique_ptr here and has to free it until
            // the world does.
            if (soldier) AddMember(soldier.release());
        }
    }
    // The squad faces where it was placed: a unit set file or an editor
    // that wrote a heading reads it back as it was.
    PlaceInFormation(0, rotation, position);
    // Filing waits until PlaceInFormation has run; Create was told not to file, since each soldier
    // was still at (0, 0) then.
    for (CSoldier* soldier : mMembers) soldier->FileInWorld();
    // A new squad starts with full stocks. Without info there is no capacity to read, and the
    // stocks stay as InitFlags cleared them.
    if (mSquadInfo) {
        mSupply.mAmmo = mSquadInfo->mAmmoCapacity;
        mSupply.mFood = mSquadInfo->mFoodCapacity;
    }
}

// The zero flag lengths are only placeholders, since Load replaces all three flags from the
// record.
CSquad::CSquad() { InitFlags(0.0, 0.0); }

// Makes the bare shell that Split fills: no parent, no members and zero skill values. The default
// info set here is replaced by the source squad's own.
CSquad::CSquad(SplitTag, const Point2d& position, float rotation) : CUnit(nullptr, position, rotation) {
    InitFlags(0.0, 0.0);
    std::fill(std::begin(mOwnSkillValues), std::end(mOwnSkillValues), 0.0f);
    mSquadInfo = DefaultSquadInfo();
    if (!mSquadInfo) LOG_ERROR(kLogCrash, String(u"getDefaultSqdInfo not found. CRASH possible\n"));
}

// Once the world has the members, only the list is dropped here; deleting them as well would free
// them twice.
CSquad::~CSquad() {
    if (mOwnsMembers)
        for (CSoldier* soldier : mMembers) delete soldier;
    mMembers.clear();
    mSkillValues = nullptr;
}

void CSquad::SetInfo(const String& name) {
    // Starting from the initial values each time keeps the levels of an earlier info from carrying
    // over when a squad is bound again.
    std::copy(std::begin(kInitialSkillValues), std::end(kInitialSkillValues), mOwnSkillValues);
    mSkillValues = mOwnSkillValues;
    CModelsPool* pool = UnitModelsPool();
    mSquadInfo = pool ? pool->GetSquadInfo(name) : nullptr;
    // A missing pool ends up here too. The default lookup then gives null as well, and the squad
    // goes on without info.
    if (!mSquadInfo) {
        LOG_ERROR(kLogCrash, String(Format(u"Squad info %s not found. Use default\n", name.c_str())));
        mSquadInfo = DefaultSquadInfo();
    }
    // Must follow the binding, because the level table is built from mSquadInfo.
    ApplySkillLevels();
}

void CSquad::AddMember(CSoldier* soldier) {
    if (!soldier) return;
    mMembers.push_back(soldier);
    soldier->mParent = this;
    // The member shares the squad's array rather than holding a copy, so a later ApplySkillLevels
    // reaches every member at once. For a soldier moved by Split this also redirects it from the
    // old squad's values to the new one's.
    soldier->mSkillValues = mSkillValues;
}

CSquad* CSquad::Split(uint32_t count) {
    const size_t m = mMembers.size();
    // A count above the member number takes everyone. The source squad is then empty, and its next
    // Update marks it dead.
    const size_t n = std::min<size_t>(count, m);
    auto* split = new CSquad(SplitTag{}, CAIObject::mPosition, mRotation);
    split->mSquadInfo = mSquadInfo;
    // The soldiers that go take their experience along (a split squad with
    // no skill values sees nothing and never fires), the squad's flag
    // lengths, and their share of the ammunition and food.
    split->mSkills = mSkills;
    if (mSkillValues) std::copy(mSkillValues, mSkillValues + 6, split->mOwnSkillValues);
    split->mForcedCover.mDuration = mForcedCover.mDuration;
    split->mDangerFlag.mDuration = mDangerFlag.mDuration;
    split->mHoldFlag.mDuration = mHoldFlag.mDuration;
    // For 3 of 8 members the share is 0.375: from 100 ammunition the new squad gets 37.5 and the
    // old one keeps 62.5. The check on m avoids dividing by zero for an empty squad.
    const float share = m > 0 ? float(n) / float(m) : 0.0f;
    split->mSupply.mAmmo = mSupply.mAmmo * share;
    split->mSupply.mFood = mSupply.mFood * share;
    mSupply.mAmmo -= split->mSupply.mAmmo;
    mSupply.mFood -= split->mSupply.mFood;
    split->mName = String(Format(u"%s_split%d", mName.c_str(), int(m)));
    // The new squad has no members yet, so this sets the player on the squad alone.
    split->SetPlayer(mPlayer);
    // Moved members keep the ownership they had: freed by the new squad if the old one still owned
    // them, otherwise left to the world.
    split->mOwnsMembers = mOwnsMembers;
    for (size_t i = 0; i < n; ++i) split->AddMember(mMembers[i]);
    // The front members go, so the leader goes with them, and the former member n becomes first in
    // the old squad.
    mMembers.erase(mMembers.begin(), mMembers.begin() + std::ptrdiff_t(n));
    if (AUnitWorld* world = GetUnitWorld()) {
        world->registerUnit(split->mName, split);
        world->addToKindList(split);
    }
    // Comes after the members have joined, so that it reaches each of them too.
    split->SetAggressive(0);
    return split;
}

// A squad on foot, or in a transport that is not a CVehicle, gets the neutral factor 1.
double CSquad::GetCoverFactor() {
    const auto* vehicle = dynamic_cast<const CVehicle*>(GetTransport());
    return vehicle ? vehicle->GetPassengerCoverBonus() : 1.0;
}

// The transport is kept by ID and looked up at each use, so a vehicle that has left the world
// gives null instead of a dangling pointer. An ID of -1 means none.
CUnit* CSquad::GetTransport() const {
    AUnitWorld* world = GetUnitWorld();
    return world && mTransportId != -1 ? world->getUnit(mTransportId) : nullptr;
}

// The leader is whoever stands first in the list, so it changes when that member dies or is split
// off.
CUnit* CSquad::GetLeader() { return mMembers.empty() ? nullptr : mMembers.front(); }

// ---- placement

FormationSlot CSquad::FormationOffset(int pattern, size_t index) {
    // A pattern outside 0..2 uses the nearest valid one, so the table is never read out of range.
    const auto& table = kPatternTable[std::clamp(pattern, 0, kPatterns - 1)];
    if (index < size_t(kPatternSlots)) return table[index];
    FormationSlot slot = table[kPatternSlots - 1];
    // In pattern 0, index 15 is two places past slot 13: x becomes -16.47 - 2 * 3 = -22.47, while
    // y and heading stay those of slot 13.
    slot.x -= kExtraSpacing * double(index - (kPatternSlots - 1));
    return slot;
}

void CSquad::PlaceInFormation(int pattern, float heading, const Point2d& point) {
    for (size_t i = 0; i < mMembers.size(); ++i) {
        const FormationSlot slot = FormationOffset(pattern, i);
        // Until SnapMembers runs, this is an offset from the squad and not a map position.
        mMembers[i]->SetPosition(Point2d{slot.x, slot.y});
        mMembers[i]->SetRotation(slot.heading);
    }
    // The squad's own point and heading must be set before the snap, because the members' offsets
    // are relative to them.
    SetPosition(point);
    mRotation = heading;
    mFormationPattern = pattern;
    // With any other pattern number the members are not converted here, and mPlacePending keeps
    // its earlier value.
    if (pattern >= 0 && pattern < kPatterns) {
        mPlacePending = true;
        SnapMembers();
    }
}

void CSquad::SnapMembers() {
    // The flag lets one placement be converted only once; a second pass would treat map positions
    // as offsets. It is saved with the squad, so a pending placement survives a load.
    if (!mPlacePending) return;
    for (CSoldier* soldier : mMembers) soldier->ConvertPlacement(false);
    mPlacePending = false;
}

// ---- the AI world

void CSquad::AddToWorld(AUnitWorld* world) {
    if (!world) return;
    if (!mName.IsEmpty()) world->registerUnit(mName, this);
    for (size_t i = 0; i < mMembers.size(); ++i) {
        CSoldier* soldier = mMembers[i];
        // A member that already has a name keeps it. In a squad named "A" the third member becomes
        // "A.2".
        if (soldier->mName.IsEmpty() && !mName.IsEmpty()) {
            // "<squad>.<i>", without a format pass per soldier.
            WString name = mName.str() + u'.';
            for (const char digit : std::to_string(i)) name += char16_t(digit);
            soldier->mName = String(std::move(name));
        }
        soldier->AddToWorld(world);
    }
    // From here on the world frees the soldiers, and neither the destructor, Delete nor the purge
    // may.
    mOwnsMembers = false;
}

// Hands the members over just as AddToWorld does, but gives out no names.
void CSquad::RelinkToWorld(AUnitWorld* world) {
    if (!world) return;
    world->registerUnitAt(this);
    for (CSoldier* soldier : mMembers) soldier->RelinkToWorld(world);
    mOwnsMembers = false;
}

void CSquad::Update(double t) {
    if (mDead) return;
    if (!mMembers.empty()) PrefetchObject(mMembers.front());
    // The flags are brought up to date first, so that the members' updates below see their state
    // for this moment.
    mDangerFlag.Update(t);
    mHoldFlag.Update(t);
    mForcedCover.Update(t);
    CUnit* transport = GetTransport();
    // Forgets a transport that no longer exists, so later lookups do not search for it again.
    if (!transport) mTransportId = -1;
    if (mRepairTargetId != -1) {
        // The repair ends with the vehicle: gone, dead, moving or whole again.
        AUnitWorld* world = GetUnitWorld();
        CUnit* target = world ? world->getUnit(mRepairTargetId) : nullptr;
        auto* vehicle = dynamic_cast<CVehicle*>(target);
        // A vehicle that is gone is only forgotten, while the branch below also stops the squad,
        // which drops the orders of the squad and its members.
        if (!target) {
            mRepairTargetId = -1;
        } else if (target->mDead || (vehicle && (vehicle->GetSpeed() > 1e-7 || !vehicle->NeedsRepair()))) {
            mRepairTargetId = -1;
            Stop(t);
        }
    }
    CUnit::Update(t);
    // The first member was asked for above; two members ahead, and the
    // front task of the next.
    if (mMembers.size() > 1) PrefetchObject(mMembers[1]);
    if (!mMembers.empty()) mMembers.front()->PrefetchTasks();
    for (size_t i = 0; i < mMembers.size(); ++i) {
        if (i + 2 < mMembers.size()) PrefetchObject(mMembers[i + 2]);
        if (i + 1 < mMembers.size()) mMembers[i + 1]->PrefetchTasks();
        mMembers[i]->Update(t);
    }
    // Runs after the member updates, so a soldier who died in this very step is already out before
    // the first member is read below.
    PurgeDeadMembers();
    if (!mMembers.empty()) {
        EndBoardingWhenDone(t);
        CSoldier* first = mMembers.front();
        // The squad jumps to the first member instead of drifting along: at 0.8 m it stays, at 1.2
        // m it takes over position and heading. While a placement is pending, the members still
        // hold offsets, which would drag the squad to a wrong place.
        if (!mPlacePending && DistanceToObject(first) > kFollowDistance) {
            SetPosition(first->CAIObject::mPosition);
            SetRotation(first->mRotation);
        }
        return;
    }
    // Nobody is left, so the squad ends. The vehicle is told first, through the pointer fetched at
    // the start of the update, before the ID is cleared.
    if (auto* vehicle = dynamic_cast<CVehicle*>(transport)) vehicle->OnSquadLeft(this);
    mTransportId = -1;
    Halt();
    mDead = true;
    LeaveWorld();
}

int32_t CSquad::PurgeLateDeadMembers() {
    // The death count covers all squads, so a death elsewhere may cause a needless walk, but an
    // own member's death is not missed once counted. The squad's own death always leads to a walk.
    if (!mDead && mPurgedAtDeaths == sMemberDeaths.load(std::memory_order_relaxed)) return 0;
    return PurgeDeadMembers();
}

int32_t CSquad::PurgeDeadMembers() {
    // Read before the walk: a death during it counts as after it.
    mPurgedAtDeaths = sMemberDeaths.load(std::memory_order_relaxed);
    // The result is the number of members removed, taken from the list size before and after.
    const size_t before = mMembers.size();
    std::erase_if(mMembers, [this](CSoldier* soldier) {
        if (!soldier->mDead) return false;
        // A member the world does not hold yet is the squad's to free.
        if (mOwnsMembers) delete soldier;
        return true;
    });
    return int32_t(before - mMembers.size());
}

// ---- slots passed on to the members

void CSquad::Stop(double t) {
    // A null unit calls off any pursuit, for each member.
    SetPursuit(nullptr, kPursuitDistance);
    for (CSoldier* soldier : mMembers) soldier->Stop(t);
    ClearOrders();
}

// Unlike Stop, this takes no time, leaves pursuit alone and also takes the squad out of cover.
void CSquad::Halt() {
    for (CSoldier* soldier : mMembers) soldier->Halt();
    mInCover = false;
    ClearOrders();
}

void CSquad::Defer(double t) {
    for (CSoldier* soldier : mMembers) soldier->Defer(t);
    // Only orders the squad has not handed out yet are moved here; the members parked their own
    // just above.
    mDeferredOrders.MoveFrom(mOrders);
    mInCover = false;
    mHoldFlag.mSet = true;
    // With no finite end, the flag cannot run out in Update; only Resume lowers it.
    mHoldFlag.mUntil = std::numeric_limits<double>::infinity();
}

bool CSquad::Resume(double t) {
    // The hold has to fall before the members resume, because they keep their parked orders parked
    // while it is set.
    mHoldFlag.mSet = false;
    mHoldFlag.mUntil = t;
    for (CSoldier* soldier : mMembers) soldier->Resume(t);
    // The squad's own orders hand their walks out after what the members
    // took back (a squad never keeps an order current itself).
    if (!mDeferredOrders.IsEmpty()) {
        // After the move the squad's orders are live again, and Run hands them out. The answer
        // below is read last, so it counts the work this gives the members.
        mOrders.MoveFrom(mDeferredOrders);
        CUnit::Run(t);
    }
    return IsBusy();
}

// The movement and cover orders are in SquadOrders.cpp, boarding and
// unloading in SquadCrew.cpp.

bool CSquad::IsBusy() {
    // An empty squad is not busy.
    return std::any_of(mMembers.begin(), mMembers.end(), [](CSoldier* s) { return s->IsBusy(); });
}

void CSquad::SetFireState(bool on) {
    mFireState = on;
    for (CSoldier* soldier : mMembers) soldier->SetFireState(on);
}

void CSquad::CollectForDraw(std::vector<CUnit*>& list) {
    for (CSoldier* soldier : mMembers)
        if (!soldier->mDead) soldier->CollectForDraw(list);
}

void CSquad::SetVictimBonus(int32_t bonus) {
    for (CSoldier* soldier : mMembers) soldier->SetVictimBonus(bonus);
}

void CSquad::Delete() {
    for (CSoldier* soldier : mMembers) soldier->Delete();
    // Has to come before the soldiers are freed, since it walks the member list as well as the
    // squad's own orders.
    ClearOrders();
    if (mOwnsMembers)
        for (CSoldier* soldier : mMembers) delete soldier;
    mMembers.clear();
    // The squad goes too: without this it stayed listed and kept its name.
    mDead = true;
    LeaveWorld();
}

void CSquad::SetPlayer(int32_t player) {
    CUnit::SetPlayer(player);
    for (CSoldier* soldier : mMembers) soldier->SetPlayer(player);
}

void CSquad::SetSide(int32_t side) {
    mSide = side;
    for (CSoldier* soldier : mMembers) soldier->SetSide(side);
}

void CSquad::SetAggressive(int32_t aggressive) {
    mAggressive = aggressive;
    for (CSoldier* soldier : mMembers) soldier->SetAggressive(aggressive);
}

void CSquad::SetAttackAllowed(bool allowed) {
    mAttackAllowed = allowed;
    for (CSoldier* soldier : mMembers) soldier->SetAttackAllowed(allowed);
}

float CSquad::GetConcealment() {
    // The squad is only as hidden as its worst-hidden member: 0.8 and 0.5 give 0.5. One observed
    // member makes it 0 at once, and a squad without members gives 1.
    float least = 1.0f;
    for (CSoldier* soldier : mMembers) {
        if (soldier->IsObserved()) return 0.0f;
        least = std::min(least, soldier->GetConcealment());
    }
    return least;
}

void CSquad::SetPursuit(CUnit* unit, double distance) {
    for (CSoldier* soldier : mMembers) soldier->SetPursuit(unit, distance);
}

// A dying member is passed over and keeps its tasks.
void CSquad::ClearTasks() {
    for (CSoldier* soldier : mMembers)
        if (!soldier->mDying) soldier->ClearTasks();
}

void CSquad::ClearOrders() {
    for (CSoldier* soldier : mMembers) soldier->ClearOrders();
    // Orders parked by Defer lie in mDeferredOrders and are not touched here.
    mOrders.Clear();
}

void CSquad::StopAttack() {
    CUnit::StopAttack();
    for (CSoldier* soldier : mMembers) soldier->StopAttack();
}

void CSquad::ApplySkillLevels() {
    // Without info there is no level table, and the skill values stay as they are.
    if (!mSquadInfo || !mSkillValues) return;
    float table[kSkillLevels][6];
    LevelTable(*mSquadInfo, table);
    mSkills.ApplyLevels(&table[0][0], mSkillValues);
}

float CSquad::GetSkillProgress(int32_t kind) {
    if (!mSquadInfo) return 0.0f;
    // The table is built anew from the info at each call, so it follows whatever info is bound at
    // that time.
    float table[kSkillLevels][6];
    LevelTable(*mSquadInfo, table);
    return float(mSkills.GetRankFraction(&table[0][0], kind));
}

WString CSquad::GetTypeName() { return mSquadInfo ? mSquadInfo->mTypeName : WString(); }

void CSquad::AttackPoint(const Point2d& point, bool flag) {
    for (CSoldier* soldier : mMembers) soldier->AttackPoint(point, flag);
}

void CSquad::AttackUnit(CUnit* victim, bool flag) {
    for (CSoldier* soldier : mMembers) soldier->AttackUnit(victim, flag);
}

void CSquad::OrderAttackPoint(const Point2d& point) {
    for (CSoldier* soldier : mMembers) soldier->OrderAttackPoint(point);
}

void CSquad::OrderAttackUnit(CUnit* victim, bool flag) {
    // Nothing is ordered against a null victim, and dying members get no order. AttackUnit above
    // makes neither check and passes its arguments on as they come.
    if (!victim) return;
    for (CSoldier* soldier : mMembers)
        if (!soldier->mDying) soldier->OrderAttackUnit(victim, flag);
}

void CSquad::SetShown(bool shown) {
    CUnit::SetShown(shown);
    for (CSoldier* soldier : mMembers) soldier->SetShown(shown);
}

// The posture commands are the soldier's (SoldierPosture.cpp).

// ---- the record

int CSquad::Save(CSaveBuffer* b) {
    if (!CUnit::Save(b)) return 0;
    // Each flag and the supply state go out as images of fixed size, so the record's layout does
    // not depend on how the classes lie in memory.
    uint8_t supply[CSupplyState::kImageBytes], danger[CDelayFlag::kImageBytes], hold[CDelayFlag::kImageBytes],
        forced[CDelayFlag::kImageBytes];
    mSupply.ToImage(supply);
    mDangerFlag.ToImage(danger);
    mHoldFlag.ToImage(hold);
    mForcedCover.ToImage(forced);
    const WString infoName = mSquadInfo ? mSquadInfo->mName : WString();
    // The count is written as an int32, so a larger one is refused rather than cut short.
    if (mMembers.size() > INT32_MAX) return 0;
    // The chain stops at the first write that fails, and the member loop then does not start. The
    // order here must match Load field by field.
    bool ok = b->Write1(uint8_t(kVersion)) && b->PutBlock128(supply) && b->Write4(mFormationPattern) &&
              b->Write24(danger) && b->Write24(hold) && b->WriteString(infoName) && b->Write1(uint8_t(mPlacePending)) &&
              b->Write24(forced) && b->Write4(int32_t(mMembers.size()));
    for (size_t i = 0; ok && i < mMembers.size(); ++i)
        ok = mMembers[i] ? b->Write1(uint8_t(1)) && mMembers[i]->Save(b) : b->Write1(uint8_t(0));
    // These three fields follow the members, so Load can reach them only after every soldier's
    // record has been read in full.
    return ok && b->Write4(mTransportId) && b->Write4(mRepairTargetId) && b->Write1(uint8_t(mInCover));
}

int CSquad::Load(CSaveBuffer* b) {
    if (!CUnit::Load(b) || CAIObject::mKind != kUnitSquad) return 0;
    int8_t version = 0;
    uint8_t supply[CSupplyState::kImageBytes], danger[CDelayFlag::kImageBytes], hold[CDelayFlag::kImageBytes],
        forced[CDelayFlag::kImageBytes];
    // A record from a newer version is refused, because its layout is unknown here.
    if (!b->Read1(version) || version > kVersion) return 0;
    if (!b->GetBlock128(supply) || !b->Read4(mFormationPattern) || !b->Read24(danger) || !b->Read24(hold)) return 0;
    mSupply.FromImage(supply);
    mDangerFlag.FromImage(danger);
    mHoldFlag.FromImage(hold);
    WString infoName;
    uint8_t pending = 0;
    int32_t count = 0;
    if (!b->ReadString(infoName)) return 0;
    // Must come before the members are read: it binds the info and resets the skill values that
    // AddMember then shares with them.
    SetInfo(String(infoName));
    if (!b->Read1(pending) || !b->Read24(forced) || !b->Read4(count)) return 0;
    mPlacePending = pending != 0;
    mForcedCover.FromImage(forced);
    // Each member takes at least its presence byte: a count the bytes left
    // cannot hold is a corrupt record, not a reason to reserve memory.
    if (count < 0 || uint32_t(count) > b->Remaining()) return 0;
    // Loading into a squad that already has members replaces them, and frees the old ones if the
    // squad still owns them.
    if (mOwnsMembers)
        for (CSoldier* soldier : mMembers) delete soldier;
    mMembers.clear();
    mMembers.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        // AddMember never stores a null, so an absent member is treated as a broken record.
        if (!b->Read1(present) || present == 0) return 0;
        // The unique_ptr frees a soldier whose record fails halfway. Those read before it are
        // already in mMembers and stay with the squad.
        auto soldier = std::make_unique<CSoldier>();
        soldier->mParent = this;
        if (!soldier->Load(b)) return 0;
        // Its tasks were not saved: the AI world has it take up its front
        // order again once the whole game is read.
        AddMember(soldier.release());
    }
    uint8_t inCover = 0;
    if (!b->Read4(mTransportId) || !b->Read4(mRepairTargetId) || !b->Read1(inCover)) return 0;
    mInCover = inCover != 0;
    // The current order is not saved. A boarding under way (the front load
    // order, a member on its way into that vehicle) is taken up again as it
    // stands: its members carry it on with their own orders.
    if (const CTarget* front = mOrders.Front(); front && front->mType == kTgtLoadInVeh &&
                                                IsBoarding(static_cast<const CTargetLoadInVeh*>(front)->mTransportId))
        mOrders.First();
    return 1;
}
