/*
 * Keeps the world's units, looks them up by id and name, and moves them through each simulation
 * step. A step refuses bad time, runs orders left over from a load, advances the clock, delivers
 * due explosions, hands out think turns and then updates the units kind by kind. Death is split in
 * two: a unit is first only flagged mDead, and the end of update takes it out of its containers
 * before deleting it, with mDeathsPending telling whether that walk is needed. The first instance
 * built also publishes itself through shared hook tables, and its destructor empties them again.
 */
#include "Engine/ai/UnitSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Prefetch.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/units/Boat.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Unit.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/WaitGraph.h"
#include "Engine/objects/Ground.h"

// Holds the first world built. A second one alive at the same time leaves this pointer as it is.
std::atomic<CUnitSet*> CUnitSet::sInstance{nullptr};

namespace {

// The shells of air and death explosions, from the models pool's table.
CShellInfo* PoolShell(const char16_t* name) {
    // With no resource manager or no models pool the answer is null, which the constructor logs
    // and then carries on.
    const CResourceManager* resources = CResourceManager::Instance();
    const CModelsPool* pool = resources ? resources->GetModelsPool() : nullptr;
    return pool ? pool->GetShell(name) : nullptr;
}

}  // namespace

CUnitSet::CUnitSet() {
    resetUnitTable();
    CUnitSet* none = nullptr;
    // The exchange succeeds only while no other world is registered, so first decides who may fill
    // the shared hooks below. Without the test a second world would take the hooks over from the
    // first.
    const bool first = sInstance.compare_exchange_strong(none, this);
    SetUnitWorld(this);
    mAirExp = PoolShell(u"air_exp");
    mDeadExp = PoolShell(u"dead_exp");
    if (!mAirExp || !mDeadExp)
        CLogger::Instance().Write(
            String(u"Invalid armament XML file - air_exp, dead_exp or piercer_exp shells not found\n"), kLogMain);
    if (first) {
        connectHooks();
        connectDrawHooks();
        connectAreaHooks();
        // A new AI world has no level yet, nor its triggers.
        if (MissionScript().forgetLevelTriggers) MissionScript().forgetLevelTriggers();
    }
}

// Units go first, then areas and covers, and the trees last: clearCovers takes door covers out of
// their tree, which must still be there at that point.
CUnitSet::~CUnitSet() {
    clear();
    clearAreas();
    clearCovers();
    for (CQuadTree* tree : {&mSoldierTree, &mVehicleTree, &mWreckTree, &mCorpseTree, &mCoverTree, &mVehicleAreaTree,
                            &mSoldierAreaTree, &mOpaqueAreaTree, &mMineFieldTree})
        tree->Free();
    // The two shells are the models pool's: nothing to free here.
    CUnitSet* self = this;
    // The exchange works on a copy of this because it overwrites its first argument when it fails.
    // A world that never became the instance fails here and leaves the hooks of the registered one
    // connected.
    if (sInstance.compare_exchange_strong(self, nullptr)) {
        disconnectAreaHooks();
        disconnectDrawHooks();
        disconnectHooks();
        if (MissionScript().forgetLevelTriggers) MissionScript().forgetLevelTriggers();
    }
    ClearUnitWorld(this);
}

CUnitSet* CUnitSet::Instance() { return sInstance.load(std::memory_order_acquire); }

// ---- the simulation

void CUnitSet::step(double dt) {
    // World time is a running sum, so one NaN or infinite step would spoil every later time, and a
    // negative one would run the clock backwards. A step of zero is accepted: time stands still,
    // but units still update.
    if (!std::isfinite(dt) || dt < 0.0) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::step] a step of %f s is refused\n", dt)));
        return;
    }
    StepWatch& watch = stepWatch();
    if (watch.before) watch.before(*this);
    // Runs before the clock moves, so loaded orders start at the world time that was current
    // before this step.
    takeUpLoadedOrders();
    mWorldTime += dt;
    mTimeStep = dt;
    // Models, tracers and particles that units start read the scene's clock.
    FXScene().worldTime = mWorldTime;
    // Blasts come before thinking and updating, so a unit that a blast flags as dead is skipped by
    // both in the same step.
    deliverImpacts(mWorldTime);
    think(mWorldTime, dt);
    update();
    if (watch.after) watch.after(*this);
}

CUnitSet::StepWatch& CUnitSet::stepWatch() {
    // One watch serves every world, since the static belongs to the function and not to an
    // instance.
    static StepWatch watch;
    return watch;
}

void CUnitSet::update() {
    takeUpLoadedOrders();
    const double t = mWorldTime;
    // 1. Every live unit steps (a dead one is never updated again).
    static constexpr KindList kUpdateOrder[] = {kSquads, kTrucks, kTanks, kArmoredCars, kPlanes, kBoats, kGuns};
    for (KindList kind : kUpdateOrder) {
        std::vector<CUnit*>& units = *mKindLists[kind];
        // The size only tells the prefetch how much memory to fetch; kinds not named here are
        // fetched as plain vehicles.
        const size_t bytes = kind == kSquads   ? sizeof(CSquad)
                             : kind == kPlanes ? sizeof(CPlane)
                             : kind == kBoats  ? sizeof(CBoat)
                                               : sizeof(CVehicle);
        int32_t own = 0;
        // By index: an update may append to the vector. Two units ahead, and
        // the front tasks of the next, whose object has arrived by now.
        if (!units.empty()) PrefetchBytes(units[0], bytes);
        for (size_t i = 0; i < units.size(); ++i) {
            if (i + 2 < units.size()) PrefetchBytes(units[i + 2], bytes);
            if (i + 1 < units.size()) units[i + 1]->PrefetchTasks();
            // The pointer is copied out of the vector, because an append during Update may move
            // the vector's storage.
            CUnit* unit = units[i];
            // A dead unit can still be listed here when it died outside this loop. Raising the
            // flag makes sure the walk below removes it in this same update.
            if (unit->mDead) {
                mDeathsPending = true;
                continue;
            }
            if (unit->mPlayer == mCurrentPlayer) ++own;
            // Orders a planner posted (planning runs no order itself): those
            // posted since the last step before the unit's own update, those
            // its update posted after it, once each.
            if (unit->TakeRunPending()) unit->Run(t);
            unit->Update(t);
            // Checked again after Update: a unit that died in it must not start the order it had
            // just posted.
            if (!unit->mDead && unit->TakeRunPending()) unit->Run(t);
            if (unit->mDead) mDeathsPending = true;
        }
        // The count was taken before each unit's Update, so a unit that dies during this pass
        // still counts until the next one.
        mOwnUnitCounts[kind] = own;
    }
    // The vehicles' waits, judged together once every one has stepped.
    {
        std::vector<CVehicle*> vehicles;
        for (CAIObject* unit : mVehicleList)
            if (auto* vehicle = dynamic_cast<CVehicle*>(unit); vehicle && !vehicle->mDead) vehicles.push_back(vehicle);
        traffic::JudgeWaits(vehicles, t);
    }
    // 2. Every container lets go of its dead before anything is deleted.
    for (CUnit* squad : mSquads)
        if (squad->PurgeLateDeadMembers()) mDeathsPending = true;
    purgeGroups();
    // The owning lists are walked only after a death was seen: a unit that
    // left the world, one found dead in the loop above, a squad's soldier.
    // A dead unit missed here stays listed (and is skipped) until the next
    // walk; nothing is deleted while a list still points at it.
    if (!mDeathsPending) {
        clearBins();
        return;
    }
    std::vector<CAIObject*> dead;
    // The kind lists only drop their pointers. The objects themselves are collected from
    // mVehicleList and the soldier lists, since collecting them here too would delete them twice.
    for (KindList kind : {kTanks, kTrucks, kArmoredCars, kPlanes, kBoats, kGuns})
        std::erase_if(*mKindLists[kind], [](const CUnit* u) { return u->mDead; });
    mVehicleList.TakeDead(dead);
    for (CCursorList& side : mSideSoldiers) side.TakeDead(dead);
    // No other list collects squads for deletion, so they are gathered while being erased. The
    // predicate has a side effect, which is sound because erase_if applies it exactly once to each
    // element.
    std::erase_if(mSquads, [&dead](CUnit* squad) {
        if (!squad->mDead) return false;
        dead.push_back(squad);
        return true;
    });
    // 3. The owners delete: vehicles, soldiers, then the squads they belonged to.
    for (CAIObject* object : dead) delete object;
    // Lowered after the deletions, because a dying unit that calls removeUnit raises the flag
    // again; lowered earlier, it would cause a needless walk in the next update.
    mDeathsPending = false;
    clearBins();
}

void CUnitSet::takeUpLoadedOrders() {
    if (mOrdersAfterLoad.empty()) return;
    std::vector<CUnit*> units;
    // Swapping empties the member before any order runs, so an order that adds to the list cannot
    // disturb this loop. It also makes the second call, from update, find nothing unless units
    // were added in between.
    units.swap(mOrdersAfterLoad);
    // Still listed: nothing is deleted before the first update begins. A
    // unit that began to die since takes up nothing.
    for (CUnit* unit : units) {
        // Only simple units have a dying state. For others, such as squads, the cast gives null
        // and that test is passed over. A unit that already has a current order keeps it and is
        // not run here.
        const auto* body = dynamic_cast<const CSimpleUnit*>(unit);
        if (!unit->mDead && !(body && body->mDying) && !unit->mOrders.GetCurrent()) unit->Run(mWorldTime);
    }
}

void CUnitSet::clearBins() {
    // The soldier and vehicle bins point at what may be gone.
    for (auto* bin : {&mSoldiersNear, &mSoldiersMid, &mSoldiersFar, &mTanksShown, &mTrucksShown, &mArmoredCarsShown,
                      &mGunsShown, &mPlanesShown, &mBoatsShown})
        bin->clear();
    mVehicleQuery = nullptr;
}

// Takes the impacts due by time t and lets every living unit within the shell's mMaxDist of the
// point answer. An impact without a shell has no radius and is dropped.
void CUnitSet::deliverImpacts(double t) {
    std::vector<CPendingImpact> due;
    mPendingImpacts.TakeDue(t, due);
    std::vector<CUnit*> reached;
    for (const CPendingImpact& impact : due) {
        if (!impact.mShell) continue;
        Circle2d reach;
        reach.Set(impact.mPoint, impact.mShell->mMaxDist);
        // Collected first: a unit's answer may query the same trees.
        reached.clear();
        for (CQuadTree* tree : {getSoldierTree(), getVehicleTree()}) {
            if (!tree) continue;
            for (CQuadTreeItem* item = tree->QueryCirclePoints(reach); item; item = item->GetNextResult())
                if (CUnit* unit = CUnit::OfBody(item)) reached.push_back(unit);
        }
        // Death is tested right before each call, since the answer of one unit may have killed
        // another that was collected with it.
        for (CUnit* unit : reached)
            if (!unit->mDead) unit->OnExplosion(t, impact);
    }
}

void CUnitSet::think(double t, double dt) {
    CCursorList* lists[4] = {&mSideSoldiers[0], &mSideSoldiers[1], &mSideSoldiers[2], &mVehicleList};
    for (int i = 0; i < 4; ++i) {
        const size_t n = lists[i]->Size();
        // Each list earns n turns per period, handed out round robin.
        const double credit = mThinkCredit[i] + double(n) * dt / kThinkPeriod;
        // A step as long as the period or longer gives n turns at most, and the rest of the credit
        // is dropped, so a long pause causes no burst of thinking afterwards. An empty list also
        // lands here, with zero turns and zero credit.
        const size_t turns = credit >= double(n) ? n : size_t(credit);
        mThinkCredit[i] = turns == n ? 0.0 : credit - double(turns);
        lists[i]->VisitRoundRobin(turns, [t](CAIObject* object) {
            // The unchecked cast relies on these four lists holding units only, which
            // addSoldierToSide and addVehicle keep by taking nothing else.
            CUnit* unit = static_cast<CUnit*>(object);
            if (!unit->mDead) unit->Think(t);
        });
    }
}

void CUnitSet::purgeGroups() {
    // Groups may hold groups: one left empty dies, which its holder sees on
    // the next round.
    for (bool changed = true; changed;) {
        // Say group 3 holds only group 5, whose last member has died. The first pass visits 3
        // while 5 still lives, then marks 5 dead; the second purges 5 from 3 and marks 3 dead; the
        // third changes nothing and ends the loop. Each repeat needs a newly dead group, so it
        // must end. Living groups may follow their members several times in one update.
        changed = false;
        for (int32_t id = 0; id < kFirstUnitId; ++id) {
            auto* group = dynamic_cast<CComplexElement*>(mUnits[size_t(id)]);
            if (!group || group->mDead) continue;
            group->PurgeDeadMembers();
            if (group->mMembers.empty()) {
                group->mDead = true;
                changed = true;
            } else {
                group->FollowMembers();
                group->FinishOrderAtRest(mWorldTime);
            }
        }
    }
    // Deletion waits until the passes have settled, when the living groups have already let go of
    // their dead members. Dead entries in this id range that are not groups belong to someone
    // else, so only their slot is emptied.
    for (int32_t id = 0; id < kFirstUnitId; ++id) {
        CUnit* unit = mUnits[size_t(id)];
        if (!unit || !unit->mDead) continue;
        if (dynamic_cast<CComplexElement*>(unit)) {
            // The table owns its groups; the group forgets its slot and name.
            delete unit;
        }
        mUnits[size_t(id)] = nullptr;
        // A selection whose every member died is no selection.
        if (id == mSelectedId) mSelectedId = -1;
    }
}

// ---- units by id and name

void CUnitSet::resetUnitTable() {
    // Ids below kFirstUnitId stay as empty slots, and the first unit registered by name gets
    // kFirstUnitId itself. purgeGroups and clear index that low range without a bounds check, so
    // the table must never be shorter.
    mNameToId.clear();
    mNameToId.reserve(kTableCapacity);
    mUnits.clear();
    mUnits.reserve(kTableCapacity);
    mUnits.resize(kFirstUnitId, nullptr);
}

CUnit* CUnitSet::getUnit(int32_t id) const {
    // -1 and every other negative id fail the unsigned test.
    return uint32_t(id) < mUnits.size() ? mUnits[uint32_t(id)] : nullptr;
}

void CUnitSet::countRegistration(const CUnit* unit) {
    // The unsigned comparison also turns away negative players. Before setPlayers has run there
    // are no counters, and the registration goes uncounted.
    if (uint32_t(unit->mPlayer) >= mPlayerCounters.size()) return;
    PlayerCounters& c = mPlayerCounters[size_t(unit->mPlayer)];
    if (unit->mTypeFlag & kTypeSoldier)
        ++c.soldiers;
    else if (unit->mTypeFlag & kTypeVehicle)
        ++c.vehicles;
}

void CUnitSet::registerUnit(const String& name, CUnit* unit) {
    // The new id is the table's length, so slots emptied by removeUnit are not handed out again
    // here, and an old id does not come to mean another unit this way. When the table is full the
    // unit gets no id and no name entry.
    if (mUnits.size() >= size_t(kMaxUnitTable)) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::registerUnit] %s: the unit table is full (%d slots)\n",
                                        name.c_str(), kMaxUnitTable)));
        return;
    }
    unit->mID = int32_t(mUnits.size());
    mUnits.push_back(unit);
    // A name already in use keeps pointing to its first holder; the newcomer can then be found by
    // id only.
    mNameToId.try_emplace(name, unit->mID);
    countRegistration(unit);
}

// Registers a unit that brings its own id, unlike registerUnit, which assigns one.
void CUnitSet::registerUnitAt(CUnit* unit) {
    const int32_t id = unit->mID;
    if (id < 0 || id >= kMaxUnitTable) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::registerUnitAt] %s: id %d is outside the unit table\n",
                                        unit->mName.c_str(), id)));
        return;
    }
    // With 10 slots and id 14 the table grows to 15, leaving 10 to 13 empty; the next registerUnit
    // then hands out 15.
    if (size_t(id) >= mUnits.size()) mUnits.resize(size_t(id) + 1, nullptr);
    CUnit*& slot = mUnits[size_t(id)];
    // Registering the same unit twice is harmless, and leaving here keeps it from being counted
    // twice.
    if (slot == unit) return;
    if (slot) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::registerUnitAt] %s: id %d already belongs to %s\n",
                                        unit->mName.c_str(), id, slot->mName.c_str())));
        return;
    }
    slot = unit;
    mNameToId.try_emplace(unit->mName, id);
    countRegistration(unit);
}

// Empties the slot and records the loss, but does not delete the unit; that is left to its owner.
// An id with no unit returns at once, which is what keeps units destroyed by clear from counting
// as losses.
void CUnitSet::removeUnit(int32_t id, const String& name) {
    CUnit* unit = getUnit(id);
    if (!unit) return;
    if (uint32_t(unit->mPlayer) < mPlayerCounters.size()) {
        PlayerCounters& c = mPlayerCounters[size_t(unit->mPlayer)];
        if (unit->mTypeFlag & kTypeSoldier) {
            ++c.soldiersLost;
        } else if (unit->mTypeFlag & kTypeVehicle) {
            switch (unit->mKind) {
            case kUnitTank: ++c.tanksLost; break;
            case kUnitTruck: ++c.trucksLost; break;
            case kUnitArmoredCar: ++c.armoredCarsLost; break;
            case kUnitGun: ++c.gunsLost; break;
            case kUnitPlane: ++c.planesLost; break;
            default: ++c.otherVehiclesLost; break;
            }
        }
    }
    mUnits[uint32_t(id)] = nullptr;
    // Tells the next update to walk the owning lists, since the unit may have died outside its own
    // update.
    mDeathsPending = true;
    if (mNameToId.erase(name) == 0 && !name.IsEmpty())
        CLogger::Instance().Write(String(Format(u"Unknown unit name - %s\n", name.c_str())), kLogAI);
}

int32_t CUnitSet::getUnitId(const String& name) const {
    // The -1 for an unknown name can be passed straight to getUnit, which answers it with null.
    const auto it = mNameToId.find(name);
    return it == mNameToId.end() ? -1 : it->second;
}

// ---- lists

void CUnitSet::addSoldierToSide(CUnit* soldier) {
    int32_t side = soldier->mSide;
    // As an unsigned number a negative side is huge, so this one test catches both ends of the
    // range before side is used as an index.
    if (uint32_t(side) > uint32_t(kSideNeutral)) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::addSoldierToSide] %s: side %d; listed as neutral\n",
                                        soldier->mName.c_str(), side)));
        side = kSideNeutral;
    }
    mSideSoldiers[side].PushBack(soldier);
}

void CUnitSet::addVehicle(CUnit* vehicle) {
    // Vehicles go to the two ends in turn: A, B, C and D, added in that order, end up as D, B, A,
    // C.
    if (mVehicleList.Size() % 2 == 0)
        mVehicleList.PushBack(vehicle);
    else
        mVehicleList.PushFront(vehicle);
}

void CUnitSet::addCorpse(CAIObject* corpse) { mCorpses.PushBack(corpse); }

// Takes over the model in either case: it is deleted when no wreck can be had and handed to the
// wreck otherwise, so the caller must not free it.
CWreck* CUnitSet::addWreck(const OrientedRect& footprint, float angle, CModelInstance* model) {
    CWreck* wreck = mWrecks.Next();
    if (!wreck) {
        // The vehicle lets go of its death model either way.
        delete model;
        return nullptr;
    }
    wreck->Place(footprint, angle, model, Built(mWreckTree));
    return wreck;
}

bool CUnitSet::addToKindList(CUnit* unit) {
    // A ground vehicle wider than the narrows were found for makes more.
    if (const auto* v = dynamic_cast<const CVehicle*>(unit);
        v && v->mpInfo && unit->mKind != kUnitPlane && unit->mKind != kUnitBoat &&
        double(v->mpInfo->mWidth) > mNarrows.WidestHull())
        narrowsChanged();
    // A kind without a list of its own is stored nowhere, and false tells the caller so.
    switch (unit->mKind) {
    case kUnitSquad: mSquads.push_back(unit); return true;
    case kUnitTank: mTanks.push_back(unit); return true;
    case kUnitTruck: mTrucks.push_back(unit); return true;
    case kUnitArmoredCar: mArmoredCars.push_back(unit); return true;
    case kUnitPlane: mPlanes.push_back(unit); return true;
    case kUnitBoat: mBoats.push_back(unit); return true;
    case kUnitGun: mGuns.push_back(unit); return true;
    default: return false;
    }
}

// ---- shots and blasts

void CUnitSet::applyDispersion(Point2d& aim, double dispersion, double distance) {
    ApplyDispersion(aim, dispersion, distance);
}

void CUnitSet::addImpact(const Point2d& point, CShellInfo* shell, double time) {
    mPendingImpacts.AddImpact(point, shell, time);
}

void CUnitSet::addFlight(Point2d& aim, CShellInfo* shell, double now, double distance, double dispersion) {
    mPendingImpacts.AddFlight(aim, shell, now, distance, dispersion);
}

// ---- players

int32_t CUnitSet::getPlayerSide(int32_t player) const {
    return uint32_t(player) < mPlayerSides.size() ? mPlayerSides[uint32_t(player)] : -1;
}

// The index in sides is the player's number. Call this before units are registered: it starts all
// counters from zero, and units registered earlier are not counted again.
void CUnitSet::setPlayers(const std::vector<int32_t>& sides) {
    mPlayerSides = sides;
    mPlayerCount = int32_t(sides.size());
    mPlayerCounters.assign(sides.size(), PlayerCounters{});
}

int32_t CUnitSet::sideFromName(const char16_t* name) {
    // A null name is read as empty text. The match is exact, so anything but lower-case axis or
    // neutral, including Axis, gives the allies.
    const std::u16string_view text = name ? name : u"";
    if (text == u"axis") return kSideAxis;
    if (text == u"neutral") return kSideNeutral;
    return kSideAllies;
}

CMineField* CUnitSet::getMineField(int32_t id) const {
    return uint32_t(id) < mMineFields.size() ? mMineFields[uint32_t(id)].get() : nullptr;
}

void CUnitSet::addMineField(std::unique_ptr<CMineField> field) {
    // The id is the position in the vector, which is how getMineField finds the field. It holds
    // because fields are only appended here and dropped all together in clear.
    field->mID = int32_t(mMineFields.size());
    mMineFields.push_back(std::move(field));
}

// ---- whole-world operations

void CUnitSet::clear() {
    // Empties the world of units, players and level state but leaves areas, covers and the trees
    // themselves, which the destructor clears separately.
    ++mClearCount;
    mOrdersAfterLoad.clear();
    // The holds go with the units; the narrows are found again for the next.
    mNarrows.ClearTurns();
    narrowsChanged();
    mSavedInt = 0;
    clearTriggers();
    for (auto* bin : {&mSoldiersNear, &mSoldiersMid, &mSoldiersFar, &mTanksShown, &mGunsShown, &mTrucksShown,
                      &mArmoredCarsShown, &mPlanesShown, &mBoatsShown})
        bin->clear();
    mCorpsesShown.clear();
    mWrecksShown.clear();
    mCoversShown.clear();
    mVehicleQuery = nullptr;
    unitsMayHaveChanged();
    // LUA.log holds the lines of the current level only.
    if (MissionScript().closeScript) MissionScript().closeScript();
    CLogger::Instance().ReopenLua();
    // So do the crash log's assertion reports: each site once per level.
    ResetAssertReports();
    mPlayerSides.clear();
    mPlayerCount = 0;
    mDefaultNameCounter = 0;
    mPlacedIds.clear();
    mMineFields.clear();
    clearStrategicPoints();
    // The players' point sets go with the players, or the next record
    // would carry sets for players it no longer counts.
    mPlayerPoints.clear();
    for (std::vector<int32_t>& list : mIdLists) list.clear();
    mLevelLoaded = false;
    // Units are halted while all of them and the id table still exist; once the table is reset
    // below, a lookup by id finds nothing.
    for (KindList kind : {kSquads, kPlanes, kTrucks, kTanks, kArmoredCars, kGuns, kBoats})
        for (CUnit* unit : *mKindLists[kind]) unit->Halt();

    // The table goes first, so that the dying units find no slot to empty
    // and no loss to count; the groups it owns are deleted after the units
    // that may still name them as parent.
    std::vector<CUnit*> groups;
    // The groups must be gathered before the reset, because the table owns them and its pointers
    // are about to be dropped.
    for (int32_t id = 0; id < kFirstUnitId; ++id)
        if (dynamic_cast<CComplexElement*>(mUnits[size_t(id)])) groups.push_back(mUnits[size_t(id)]);
    resetUnitTable();
    // Members are deleted before their squads, in the same order as at the end of update. The kind
    // lists point at the deleted objects until they are emptied just after.
    for (CCursorList& side : mSideSoldiers) side.DeleteAll();
    mVehicleList.DeleteAll();
    for (CUnit* squad : mSquads) delete squad;
    for (std::vector<CUnit*>* list : mKindLists) list->clear();
    for (CUnit* group : groups) delete group;

    mCorpses.DeleteAll();
    mWrecks.Reset();
    mPlayerCounters.clear();
    mLuaRunning = false;
    mPendingImpacts.Clear();
    mSelectionLocked = false;
    // Credit earned by the old units must not give the next level's units early turns.
    std::fill(std::begin(mThinkCredit), std::end(mThinkCredit), 0.0);
    mDeathsPending = false;
    mVehicleNumbers = 0;
}

// Covers have three kinds of owner: door covers belong to their building, those inside the block
// are freed with it, and the rest were allocated singly and are deleted here.
void CUnitSet::clearCovers() {
    // Door covers stay their building's: they only leave the cover tree.
    for (CCoverPoint* cover : mCovers) {
        if (cover->mDoor)
            cover->Remove();
        else if (!inCoverBlock(cover))
            delete cover;
    }
    mCovers.clear();
    // The block is released only after the loop, which still reads mDoor from the covers stored in
    // it.
    mCoverBlock.reset();
    mCoverBlockSize = 0;
    mCoversShown.clear();
}

bool CUnitSet::inCoverBlock(const CCoverPoint* cover) const {
    const auto* first = reinterpret_cast<const std::byte*>(mCoverBlock.get());
    const auto* end = first + mCoverBlockSize * sizeof(std::optional<CCoverPoint>);
    const auto* at = reinterpret_cast<const std::byte*>(cover);
    // std::less orders unrelated pointers reliably, which a plain comparison does not promise, and
    // a singly allocated cover is unrelated to the block. The end is exclusive, and with no block
    // the answer is false.
    const std::less<const std::byte*> before;
    return first && !before(at, first) && before(at, end);
}

void CUnitSet::clearAreas() {
    narrowsChanged();
    mSoldierAreas.clear();
    mVehicleAreas.clear();
    mOpaqueAreas.clear();
}

bool CUnitSet::buildTrees(const Box3& box) {
    // Stops at the first tree that cannot be reset; the trees before it have then already been
    // given the new box.
    for (CQuadTree* tree : {&mSoldierTree, &mVehicleTree, &mWreckTree, &mCorpseTree, &mCoverTree, &mVehicleAreaTree,
                            &mSoldierAreaTree, &mOpaqueAreaTree, &mMineFieldTree})
        if (!tree->Reset(box, kTreeDepth)) return false;
    return true;
}

bool CUnitSet::buildTrees() {
    // The box comes from the terrain mesh, so the terrain has to be loaded first; without it no
    // tree is touched.
    const CTerrainManager* terrain = CTerrainManager::Instance();
    if (!terrain || !terrain->GetMesh()) return false;
    return buildTrees(terrain->GetMeshBounds());
}

// ---- hooks

void CUnitSet::connectHooks() {
    // The functions stored here capture this as a bare pointer, so each slot filled must also be
    // emptied in disconnectHooks, or it would outlive the world it points to.
    LevelHooks().setSideZeroUssr = [this](bool on) { mSideZeroUssr = on; };
    UnitServiceHooks& units = UnitServices();
    units.getUnit = [this](int32_t id, UnitView* out) {
        const CUnit* unit = getUnit(id);
        if (!unit) return false;
        out->kind = unit->mKind;
        out->typeFlag = unit->mTypeFlag;
        out->rotation = unit->mRotation;
        const auto* vehicle = dynamic_cast<const CVehicle*>(unit);
        out->turnToMake = vehicle ? vehicle->GetTurnToMake() : 0.0f;
        const auto* item = dynamic_cast<const CQuadTreeItem*>(unit);
        // A body that sits in a tree gives its own full position. Anything else, such as a squad,
        // has only its flat position used, with the height read from the ground below it.
        if (item && item->GetTree()) {
            out->position = item->mPosition;
        } else {
            const float x = float(unit->mPosition.x), y = float(unit->mPosition.y);
            out->position = Vector3(x, y, GroundHeightAt(x, y));
        }
        return true;
    };
    units.currentPlayer = [this] { return mCurrentPlayer; };
    units.playerSide = [this](int32_t player) { return getPlayerSide(player); };
    units.sideZeroIsUssr = [this] { return mSideZeroUssr; };
    units.getFogOfWar = [this] { return mFogOfWar; };
    units.setFogOfWar = [this](bool on) { mFogOfWar = on; };
    units.weatherDullness = [this] { return mWeather.dullness; };
    units.weatherRain = [this] { return mWeather.rainness; };
    units.scriptRunning = [this] { return mLuaRunning.load(); };
    units.runScript = [](const char16_t* text) {
        const MissionScriptSeam& seam = MissionScript();
        // True needs a connected script seam, a text that is not null and a result of zero from
        // the script; a missing seam counts as failure.
        return seam.runString && text && seam.runString(WideToUtf8(text).c_str()) == 0;
    };
    // Only a running script is dumped.
    units.dumpScriptGlobals = [this](std::string& out) {
        // Having nothing to dump counts as success: the answer is true when no script runs or no
        // dump function is connected.
        return !mLuaRunning || !MissionScript().dumpGlobals || MissionScript().dumpGlobals(out);
    };
    units.deleteUnit = [this](int32_t id) {
        CUnit* unit = getUnit(id);
        if (!unit) return false;
        unit->Delete();
        return true;
    };
    AIWorldHooks& ai = AIWorld();
    ai.playerCount = [this] { return mPlayerCount; };
    ai.sideOfPlayer = [this](int32_t player) { return getPlayerSide(player); };
    ai.currentSide = [this] { return getCurrentSide(); };
    ai.clearSelection = [this] { return clearSelection(); };
    ai.save = [this](CSaveBuffer& buffer) { return save(&buffer); };
    ai.load = [this](CSaveBuffer& buffer) { return load(&buffer); };
    ai.setScriptAside = [] {
        // Without scripting this does nothing and logs nothing, unlike the trigger calls further
        // down.
        if (MissionScript().setScriptAside) MissionScript().setScriptAside();
    };
    ai.loadKeepingScript = [this](CSaveBuffer& buffer) { return load(&buffer, true); };
    ai.dropScriptAside = [] {
        if (MissionScript().dropScriptAside) MissionScript().dropScriptAside();
    };
}

// Mirrors connectHooks slot by slot; a hook added there needs its line here.
void CUnitSet::disconnectHooks() {
    LevelHooks().setSideZeroUssr = nullptr;
    UnitServiceHooks& units = UnitServices();
    units.getUnit = nullptr;
    units.currentPlayer = nullptr;
    units.playerSide = nullptr;
    units.sideZeroIsUssr = nullptr;
    units.getFogOfWar = nullptr;
    units.setFogOfWar = nullptr;
    units.weatherDullness = nullptr;
    units.weatherRain = nullptr;
    units.deleteUnit = nullptr;
    units.scriptRunning = nullptr;
    units.runScript = nullptr;
    units.dumpScriptGlobals = nullptr;
    AIWorldHooks& ai = AIWorld();
    ai.playerCount = nullptr;
    ai.sideOfPlayer = nullptr;
    ai.currentSide = nullptr;
    ai.clearSelection = nullptr;
    ai.save = nullptr;
    ai.load = nullptr;
    ai.setScriptAside = nullptr;
    ai.loadKeepingScript = nullptr;
    ai.dropScriptAside = nullptr;
}

// ---- the mission's triggers

MissionScriptSeam& MissionScript() {
    // Created on first use, so it can be reached during start-up in any order. Its slots may be
    // empty, and callers test each one before calling it.
    static MissionScriptSeam seam;
    return seam;
}

namespace {

// The text in what completes the logged sentence, so it should read as an action, such as load the
// triggers.
bool SeamFilled(bool filled, const char16_t* what) {
    if (filled) return true;
    CLogger::Instance().Writef(kLogAI, u"AI world: no mission scripting to %s\n", what);
    return false;
}

}  // namespace

// clear calls this too, so a world without scripting logs a line each time it is emptied, its
// destruction included.
void CUnitSet::clearTriggers() {
    const MissionScriptSeam& seam = MissionScript();
    if (SeamFilled(seam.clearTriggers != nullptr, u"clear the triggers"))
        seam.clearTriggers();
}

int32_t CUnitSet::loadTriggers(const WString& path) {
    const MissionScriptSeam& seam = MissionScript();
    if (!SeamFilled(seam.loadTriggers != nullptr, u"load the triggers")) return 0;
    // A 0 can mean a failed load or no scripting at all; only the log tells the two apart.
    return seam.loadTriggers(path) ? 1 : 0;
}

void CUnitSet::checkTriggers() {
    const MissionScriptSeam& seam = MissionScript();
    if (SeamFilled(seam.checkTriggers != nullptr, u"check the triggers"))
        seam.checkTriggers();
}

int32_t CUnitSet::getTriggerId(const String& name) {
    const MissionScriptSeam& seam = MissionScript();
    // Without scripting the answer is -1, the same value getUnitId uses for an unknown name.
    if (!SeamFilled(seam.triggerId != nullptr, u"look up a trigger")) return -1;
    return seam.triggerId(name);
}

// ---- the mission script

void CUnitSet::startLua(const WString& script, const std::vector<WString>& includes) {
    // This does not raise mLuaRunning itself, and callLuaInit does nothing while that flag is
    // down.
    const MissionScriptSeam& seam = MissionScript();
    if (SeamFilled(seam.startScript != nullptr, u"start the mission script"))
        seam.startScript(script, includes);
}

void CUnitSet::callLuaInit() {
    const MissionScriptSeam& seam = MissionScript();
    // The running flag is tested first, so with no script running the call ends silently instead
    // of logging a missing seam.
    if (mLuaRunning && SeamFilled(seam.callInit != nullptr, u"call the script's init"))
        seam.callInit();
}
