/*
 * Carries the state that units of all kinds share: writes and reads it in one fixed order, gives
 * optional operations a plain default, and answers questions about ancestors, side and player. The
 * AI world from GetUnitWorld may be absent, so each use tests for it and falls back: leaving does
 * nothing, the side becomes neutral, the unit counts as foreign. mID ties the unit to its slot in
 * that world, with -1 meaning it has none.
 */
#include "Engine/units/Unit.h"

#include "Engine/core/Logger.h"
#include "Engine/math/QuadTree.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"

CUnit::CUnit(CUnit* parent, const Point2d& position, float rotation)
    : CAIObject(position, rotation), mParent(parent) {
    mSuspendFlag.mDuration = kSuspendDuration;
    // Copied once: a later change of the parent's side does not reach this unit through here.
    if (parent) mSide = parent->mSide;
}

CUnit::CUnit() = default;

// The body runs before the members are destroyed, so mID and mName are still valid for the
// removal.
CUnit::~CUnit() { LeaveWorld(); }

void CUnit::LeaveWorld() {
    if (mID == -1) return;
    AUnitWorld* world = GetUnitWorld();
    if (world && world->getUnit(mID) == this) world->removeUnit(mID, String(mName));
}

// ---- the record

int CUnit::Save(CSaveBuffer* b) {
    // The chain stops at the first write that fails and answers 0. Load reads the fields in this
    // same order, so a field added or moved here must change there too.
    return CAIObject::Save(b) && b->Write1(uint8_t(kVersion)) && b->WriteString(mName) && b->Write4(mID) &&
           mOrders.Save(b) && mDeferredOrders.Save(b) && b->Write1(uint8_t(mAttackAllowed ? 1 : 0)) &&
           b->Write4(mVictimBonus) && b->Write4(mPlayer) && b->Write1(uint8_t(mFireState ? 1 : 0)) &&
           b->Write4(mAssaulters) && mSuspendFlag.Save(*b) && b->Write4(mFormationKind) && b->Write4(mAggressive) &&
           b->Write4(mTypeFlag) && b->Write4(mSide);
}

int CUnit::Load(CSaveBuffer* b) {
    // The two flags are read as bytes and stored only once the whole record was read. The other
    // fields are read in place, so a failed load leaves those before the failure changed.
    uint8_t attackAllowed = 0, fireState = 0;
    if (!CAIObject::Load(b) || !ReadVersionByte(b) || !b->ReadString(mName) || !b->Read4(mID) ||
        !mOrders.Load(b) || !mDeferredOrders.Load(b) || !b->Read1(attackAllowed) || !b->Read4(mVictimBonus) ||
        !b->Read4(mPlayer) || !b->Read1(fireState) || !b->Read4(mAssaulters) || !mSuspendFlag.Load(*b) ||
        !b->Read4(mFormationKind) || !b->Read4(mAggressive) || !b->Read4(mTypeFlag) || !b->Read4(mSide)) {
        return 0;
    }
    mAttackAllowed = attackAllowed != 0;
    mFireState = fireState != 0;
    return 1;
}

void CUnit::Update(double t) { mSuspendFlag.Update(t); }

// ---- default bodies of the slot table

bool CUnit::OnApproachPnt(double, const Point2d&) { return false; }
// A kind of unit that does not override a handler refuses the order, which lets Run go on to the
// next one.
bool CUnit::OnPathToLine(double, const Point2d&, const Point2d&, int32_t, int32_t) { return false; }
bool CUnit::OnDefPath(double, CPolygon*, double) { return false; }
bool CUnit::OnRotate(double, float) { return false; }
bool CUnit::OnRotateToPnt(double, const Point2d&, float) { return false; }
bool CUnit::OnWave(double, const Point2d&, bool, double) { return false; }
bool CUnit::OnWedge(double, const Point2d&, bool, double) { return false; }
bool CUnit::OnDeploy(double, const Point2d&, float, double) { return false; }
bool CUnit::OnEscape(double, const Point2d&) { return false; }
bool CUnit::OnUnloadPlane(double, int32_t, const Point2d&) { return false; }
bool CUnit::OnRepair(double, int32_t, const Point2d&) { return false; }
bool CUnit::OnMiningField(double, int32_t, int32_t) { return false; }
bool CUnit::OnMiningFieldClean(double, int32_t, int32_t) { return false; }
bool CUnit::OnCover(double, const Point2d&) { return false; }
bool CUnit::IsInCover() { return false; }
bool CUnit::MoveToCover(double, CCoverPoint*) { return false; }
bool CUnit::OnDyking(double) { return false; }
bool CUnit::OnTempBarrier(double) { return false; }
void CUnit::FireShell(double, const Point2d*, double, CGunArmament*, Point2d*, CUnit*) {}
void CUnit::OnBulletHit(double, const Point2d*, double, int32_t, CSoldierWeapon*) {}
void CUnit::PlayModelEvent(int32_t) {}
void CUnit::SetRoadMove(bool) {}
// Here the default is to permit: a subclass overrides this to rule commands out.
bool CUnit::IsCommandAllowed(int32_t) { return true; }
void CUnit::ApplySkillLevels() {}
void CUnit::Suspend(double, double) {}
float CUnit::GetSkillProgress(int32_t) { return 0.0f; }
void CUnit::AttackPoint(const Point2d&, bool) {}
void CUnit::AttackUnit(CUnit*, bool) {}
void CUnit::OrderAttackUnit(CUnit* victim, bool) { AttackUnit(victim, false); }

int32_t CUnit::GetSkillRank(int32_t kind) {
    // Groups have no skill values of their own.
    return mSkillValues ? CUnitSkills::GetRank(mSkillValues, kind) : 1;
}

// ---- parents

CUnit* CUnit::GetParent(int level) {
    if (level < 0 || level > 2) return nullptr;
    int depth = 0;
    for (const CUnit* a = mParent; a; a = a->mParent) ++depth;
    // For a soldier in a squad in a group the depth is 2: level 2 answers the soldier, level 1 the
    // squad, level 0 the group. Going on to the parent needs a depth above level, so at least 1,
    // and mParent is then never null.
    if (depth <= level) return this;
    return mParent->GetParent(level);
}

// Walks up from the nearest ancestor, so the closest shared one wins: two soldiers of one squad
// get the squad, soldiers of two squads in one group get the group. The units themselves are not
// compared, only their ancestors, and a null other answers this unit.
CUnit* CUnit::GetCommonParent(CUnit* other) {
    for (CUnit* a = mParent; a; a = a->mParent) {
        for (const CUnit* b = other ? other->mParent : nullptr; b; b = b->mParent) {
            if (a == b) return a;
        }
    }
    return this;
}

// ---- players and sides

void CUnit::SetPlayer(int32_t player) {
    mPlayer = player;
    const AUnitWorld* world = GetUnitWorld();
    // No world and an unknown player both end as a negative side and share the fallback below.
    int32_t side = world ? world->getPlayerSide(player) : -1;
    if (side < 0) {
        // A player the level does not have: neutral rather than a read past
        // the side table.
        LOG_ERROR(kLogCrash, String(Format(u"[CUnit::SetPlayer] %s(%d): player %d has no side; the unit is neutral\n",
                                           mName.c_str(), mID, player)));
        side = kSideNeutral;
    }
    // Goes through the virtual call, so a subclass's own SetSide also runs.
    SetSide(side);
}

// The cast looks at the whole object, as CUnit itself does not derive from the item, and gives
// null where the subclass does not either.
const CQuadTreeItem* CUnit::GetBody() const { return dynamic_cast<const CQuadTreeItem*>(this); }

// Units file themselves through a second base: the item is cast across.
CUnit* CUnit::OfBody(CQuadTreeItem* item) { return dynamic_cast<CUnit*>(item); }

bool CUnit::IsForeign() const {
    const AUnitWorld* world = GetUnitWorld();
    return !world || mPlayer != world->getCurrentPlayer();
}

// ---- debug text

void CUnit::GetDebugText(WString* out) {
    // Null while orders are queued but none is being carried out, so the text can show a count
    // above zero beside "none".
    const CTarget* current = mOrders.GetCurrent();
    *out = Format(u"(x,y)>rot=(%.2f,%.2f)>%.2f\nID(%d):%s\nTarget(%d)<(%d): %s\nAssaulters:%d\nAttack state:%s\n%s\n",
                  mPosition.x, mPosition.y, double(mRotation), mID, mName.c_str(), mOrders.Size(),
                  mDeferredOrders.Size(), current ? TargetKindName(current->mType) : u"none", mAssaulters,
                  mAttackAllowed ? u"true" : u"false", u"");
}
