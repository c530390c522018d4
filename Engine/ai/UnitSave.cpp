// The AI world in a saved game (docs/formats/ai-world-save.md): one record
// with the units and their orders, mine fields, points, players, the
// triggers and the script's globals. Areas, covers and roads are not in it:
// the record names their files and a load reads them again only for
// another level than the one in memory.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Random.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/scene/LevelFileNames.h"
#include "Engine/world/SaveGames.h"

namespace {

constexpr char kMarker[] = "AI";
// 1: each script group's own record (its orders) follows its members.
// 2: the trigger set is followed by how many of its triggers the level gave.
constexpr int8_t kVersion = 2;
constexpr int8_t kGroupRecordsSince = 1;
constexpr int8_t kLevelTriggersSince = 2;
// The generator every load restarts from, so that two loads of one saved
// game draw alike.
constexpr int32_t kLoadSeed = 44353;
constexpr uint32_t kCounterBytes = 36;

// The seven unit lists in record order, with the kind each holds.
constexpr CUnitSet::KindList kRecordLists[] = {CUnitSet::kSquads, CUnitSet::kTanks, CUnitSet::kTrucks,
                                               CUnitSet::kArmoredCars, CUnitSet::kPlanes, CUnitSet::kBoats,
                                               CUnitSet::kGuns};
constexpr int32_t kListKind[CUnitSet::kKindLists] = {kUnitSquad, kUnitTank, kUnitTruck, kUnitArmoredCar,
                                                     kUnitPlane, kUnitBoat, kUnitGun};

// ---- writing

template <class T>
bool WriteOwned(CSaveBuffer& b, const std::vector<std::unique_ptr<T>>& list) {
    if (list.size() > INT32_MAX || !b.Write4(int32_t(list.size()))) return false;
    for (const std::unique_ptr<T>& object : list)
        if (!b.WriteOptionalObject(object.get())) return false;
    return true;
}

bool WriteInts(CSaveBuffer& b, const std::vector<int32_t>& list) {
    if (list.size() > INT32_MAX || !b.Write4(int32_t(list.size()))) return false;
    for (int32_t v : list)
        if (!b.Write4(v)) return false;
    return true;
}

bool WriteWideList(CSaveBuffer& b, const std::vector<WString>& list) {
    if (list.size() > INT32_MAX || !b.Write4(int32_t(list.size()))) return false;
    for (const WString& text : list)
        if (!b.WriteString(text)) return false;
    return true;
}

void CounterImage(const PlayerCounters& c, uint8_t out[kCounterBytes]) {
    const int32_t values[9] = {c.soldiers,  c.soldiersLost,    c.vehicles,  c.tanksLost,        c.trucksLost,
                               c.armoredCarsLost, c.gunsLost, c.planesLost, c.otherVehiclesLost};
    for (int i = 0; i < 9; ++i) StoreLE32(out + 4 * i, uint32_t(values[i]));
}

PlayerCounters CountersFromImage(const uint8_t in[kCounterBytes]) {
    int32_t v[9];
    for (int i = 0; i < 9; ++i) v[i] = int32_t(LoadLE32(in + 4 * i));
    return PlayerCounters{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

// ---- reading: every count is bounded by the bytes left before anything
// is made of it

// A point's index is its place in its list: the players' sets are saved as
// those indexes and resolved by place, so a record that disagrees could not
// be saved and loaded again.
template <class T>
bool IndexesArePlaces(const std::vector<std::unique_ptr<T>>& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->mIndex != int32_t(i)) return false;
    return true;
}

bool ReadCount(CSaveBuffer& b, uint32_t unitBytes, int32_t& count) {
    return b.Read4(count) && count >= 0 && uint32_t(count) <= b.Remaining() / unitBytes;
}

bool ReadInts(CSaveBuffer& b, std::vector<int32_t>& list) {
    int32_t n = 0;
    if (!ReadCount(b, 4, n)) return false;
    list.assign(size_t(n), 0);
    for (int32_t& v : list)
        if (!b.Read4(v)) return false;
    return true;
}

bool ReadWideList(CSaveBuffer& b, std::vector<WString>& list) {
    int32_t n = 0;
    if (!ReadCount(b, 4, n)) return false;
    list.clear();
    list.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        WString text;
        if (!b.ReadString(text)) return false;
        list.push_back(std::move(text));
    }
    return true;
}

// One of the seven unit lists: each entry a unit of the list's kind.
bool ReadUnits(CSaveBuffer& b, int32_t kind, std::vector<std::unique_ptr<CUnit>>& units) {
    int32_t n = 0;
    if (!ReadCount(b, 1, n)) return false;
    units.clear();
    units.resize(size_t(n));
    for (std::unique_ptr<CUnit>& unit : units) {
        bool present = false;
        if (!b.ReadPresence(present)) return false;
        if (!present) continue;
        // Planes and boats have no class yet: such a record cannot load.
        unit = NewUnitOfKind(kind);
        if (!unit || !unit->Load(&b) || unit->mKind != kind) return false;
    }
    return true;
}

void LogAI(const String& text) { CLogger::Instance().Write(text, kLogAI); }

}  // namespace

bool CUnitSet::save(CSaveBuffer* buffer) {
    if (!buffer) return false;
    CSaveBuffer& b = *buffer;
    const MissionScriptSeam& seam = MissionScript();
    if (!seam.saveTriggerSet || !seam.saveGlobals) {
        LogAI(String(u"[CUnitSet::save] no mission scripting to save the triggers and the script's globals\n"));
        return false;
    }
    if (!b.WriteString(kMarker) || !b.WriteString(CurrentLevelFolder().name) || !b.Write1(uint8_t(kVersion)) ||
        !b.Write8(mParamA) || !b.Write8(mParamB) || !b.Write4(mSeenFrame) || !seam.saveTriggerSet(b) ||
        !b.Write4(mSavedInt) || !b.Write1(uint8_t(mLuaRunning ? 1 : 0)) || !b.Write1(uint8_t(mFogOfWar ? 1 : 0)) ||
        !b.Write8(mWorldTime) || !b.Write8(mAuxTime) || !b.Write8(mTimeStep) || !b.WriteString(mScriptName) ||
        !WriteWideList(b, mIncludes))
        return false;
    std::vector<uint8_t> globals;
    std::string why;
    if (!seam.saveGlobals(globals, why) || globals.empty() || globals.size() > INT32_MAX) {
        if (why.empty()) why = "they cannot be captured";
        LogAI(String(Format(u"[CUnitSet::save] the script's globals cannot be saved: %s\n", Utf8ToWide(why).c_str())));
        // The player hears of it: the save commands name the refusal.
        RefuseSavedGame(u"the script's globals cannot be saved: " + Utf8ToWide(why));
        return false;
    }
    if (!b.WriteBlock(globals.data(), uint32_t(globals.size()))) return false;
    if (!b.WriteString(mCoversFile) || !b.WriteString(mAreasFile) || !b.WriteString(mRoadsFile) ||
        !WriteOwned(b, mMineFields) || !b.Write4(mPlayerCount) || !b.Write4(mCurrentPlayer) ||
        !WriteInts(b, mPlayerSides) || mPlayerCounters.size() > INT32_MAX ||
        !b.Write4(int32_t(mPlayerCounters.size())))
        return false;
    for (const PlayerCounters& counters : mPlayerCounters) {
        uint8_t image[kCounterBytes];
        CounterImage(counters, image);
        if (!b.Write36(image)) return false;
    }
    // The players' sets grow as points are given: every player has one in
    // the record, as the reader's player-count check asks.
    if (mPlayerCount > 0 && mPlayerPoints.size() < size_t(mPlayerCount))
        mPlayerPoints.resize(size_t(mPlayerCount), CStrategicPointSet(&mStrategicPoints));
    if (!WriteOwned(b, mStrategicPoints) || !WriteOwned(b, mBonusPoints) || mPlayerPoints.size() > INT32_MAX ||
        !b.Write4(int32_t(mPlayerPoints.size())))
        return false;
    for (CStrategicPointSet& set : mPlayerPoints)
        if (!set.Save(&b)) return false;
    for (KindList list : kRecordLists) {
        // A unit that died since the last update is gone already.
        std::vector<CUnit*> live;
        for (CUnit* unit : *mKindLists[list])
            if (unit && !unit->mDead) live.push_back(unit);
        if (!b.WriteObjectVector(live)) return false;
    }
    // The script groups: the script holds their ids in its globals.
    std::vector<CComplexElement*> groups;
    for (size_t slot = kFirstGroupSlot; slot < size_t(kFirstUnitId) && slot < mUnits.size(); ++slot)
        if (auto* group = dynamic_cast<CComplexElement*>(mUnits[slot])) groups.push_back(group);
    if (!b.Write4(int32_t(groups.size()))) return false;
    for (CComplexElement* group : groups) {
        std::vector<int32_t> members;
        for (const CUnit* member : group->GetMembers())
            if (member && !member->mDead) members.push_back(member->mID);
        // Its own record keeps its orders: a staged wave or wedge goes on.
        if (!b.Write4(group->mID) || !WriteInts(b, members) || !group->Save(&b)) return false;
    }
    if (!b.Write4(int32_t(mUnits.size()))) return false;
    for (const std::vector<int32_t>& list : mIdLists)
        if (!WriteInts(b, list)) return false;
    // The generator restarts where a load of this record restarts it: the
    // game goes on after its save as it goes on after a load of it.
    TracedRandom().SetSeed(kLoadSeed);
    TracedRandom().mPairPhase = 0;
    return true;
}

bool CUnitSet::load(CSaveBuffer* buffer, bool takeScriptBack) {
    if (!buffer) return false;
    const char* failed = "the record";
    if (loadRecord(*buffer, &failed, takeScriptBack)) return true;
    LogAI(String(Format(u"[CUnitSet::load] the saved game's AI world does not load: %s\n",
                        Utf8ToWide(failed).c_str())));
    // Nothing half-linked stays: units, players, triggers and script go.
    clear();
    mSelectedId = -1;
    return false;
}

// What the steps of a record's reading hand on to the later ones.
struct CUnitSet::RecordLoad {
    bool takeScriptBack = false;
    int8_t version = 0;
    // The record is of another level than the data in memory: the level's
    // files are read again.
    bool changed = false;
    std::vector<std::unique_ptr<CUnit>> units[kKindLists];
    // A script group is linked once its members are.
    struct SavedGroup {
        int32_t slot = 0;
        std::vector<int32_t> members;
        std::unique_ptr<CComplexElement> group = std::make_unique<CComplexElement>();
    };
    std::vector<SavedGroup> groups;
};

bool CUnitSet::loadRecord(CSaveBuffer& b, const char** failed, bool takeScriptBack) {
    RecordLoad load;
    load.takeScriptBack = takeScriptBack;
    const char* why = loadRecordHead(b, load);
    if (!why) why = loadScriptState(b, load);
    if (!why) why = loadLevelData(b, load);
    if (!why) why = loadMineFields(b);
    if (!why) why = loadPlayers(b);
    if (!why) why = loadUnitsAndGroups(b, load);
    if (!why) why = checkUnitIds(b, load);
    if (!why) {
        // Relinking counts registrations again: the saved counters stand.
        const std::vector<PlayerCounters> counters = mPlayerCounters;
        relinkUnits(load);
        why = linkScriptGroups(load);
        mPlayerCounters = counters;
    }
    if (!why) {
        for (CCursorList& side : mSideSoldiers) side.ResetRoundRobin();
        mVehicleList.ResetRoundRobin();
        mCorpses.ResetRoundRobin();
        for (std::vector<int32_t>& list : mIdLists)
            if (!ReadInts(b, list)) {
                why = "the id lists";
                break;
            }
    }
    if (!why) return true;
    *failed = why;
    return false;
}

// The world emptied, the generator restarted, the marker, the level (which
// must be the open one) and the version.
const char* CUnitSet::loadRecordHead(CSaveBuffer& b, RecordLoad& load) {
    clear();
    mSelectedId = -1;
    TracedRandom().SetSeed(kLoadSeed);
    // A normal deviate half drawn before the load is not carried into it.
    TracedRandom().mPairPhase = 0;
    mWrecks.Reserve(50);
    mLevelLoaded = true;

    std::string marker;
    if (!b.ReadString(marker) || marker != kMarker) return "no \"AI\" marker";
    WString levelName;
    if (!b.ReadString(levelName)) return "the level name";
    // The areas, covers and roads come from the open level's files: a
    // record of another level would run its units over them.
    if (const WString open = CurrentLevelFolder().name; levelName != open) {
        LogAI(String(Format(u"[CUnitSet::load] the saved game is of the level \"%s\", the open level is \"%s\"\n",
                            levelName.c_str(), open.c_str())));
        return "a saved game of another level than the open one";
    }
    // The level data in memory serves only when it is this record's level
    // (a saved game is loaded after a level change that leaves the AI
    // world's data as it was).
    load.changed = levelName != mLevelName || mLevelDataLost || mSoldierTree.GetDepth() == 0;
    mLevelName = levelName;
    if (load.changed) {
        // From here until they are read again the level's data is gone.
        mLevelDataLost = true;
        resetLevelTrees();
    }
    if (!b.Read1(load.version) || load.version > kVersion) return "a newer record version";
    return nullptr;
}

// The parameters, the triggers, the clocks and the mission script with its
// globals (started anew, or the running game's own taken back).
const char* CUnitSet::loadScriptState(CSaveBuffer& b, RecordLoad& load) {
    const MissionScriptSeam& seam = MissionScript();
    if (!seam.loadTriggerSet || !seam.takeSavedTriggers || !seam.loadGlobals) return "no mission scripting";
    uint8_t luaRunning = 0, fogOfWar = 0;
    if (!b.Read8(mParamA) || !b.Read8(mParamB) || !b.Read4(mSeenFrame)) return "the parameters";
    if (!seam.loadTriggerSet(b, load.version >= kLevelTriggersSince)) return "the triggers";
    if (!b.Read4(mSavedInt) || !b.Read1(luaRunning) || !b.Read1(fogOfWar) || !b.Read8(mWorldTime) ||
        !b.Read8(mAuxTime) || !b.Read8(mTimeStep) || !b.ReadString(mScriptName) || !ReadWideList(b, mIncludes))
        return "the script's settings";
    mFogOfWar = fogOfWar != 0;
    // Every timer and order of the units runs on these clocks.
    if (!std::isfinite(mWorldTime) || !std::isfinite(mAuxTime) || !std::isfinite(mTimeStep))
        return "a world time that is not a number";
    // The start-up takes plain script names of the level's or the common
    // Scripts folder only, whatever the record names. The running game put
    // back takes its own state back instead, globals and all.
    const bool tookBack = load.takeScriptBack && seam.takeScriptBack && seam.takeScriptBack();
    if (!load.takeScriptBack) startLua(mScriptName, mIncludes);
    // The triggers as saved, each once: the start made the script's own
    // again (with the ids its locals hold), and the saved ones replace them.
    seam.takeSavedTriggers();

    int32_t globalsSize = 0;
    if (!b.Read4(globalsSize) || globalsSize <= 0 || !b.CanRead(uint32_t(globalsSize))) return "the script's globals";
    const uint32_t globalsAt = b.GetReadPos();
    b.Skip(uint32_t(globalsSize));
    if (!load.takeScriptBack && !seam.loadGlobals(b.GetData() + globalsAt, size_t(globalsSize)))
        return "the script's globals";
    // A mission a script error stopped stays stopped; its state is there
    // for the globals and the next save.
    mLuaRunning = luaRunning != 0 && (load.takeScriptBack ? tookBack : mLuaRunning.load());
    return nullptr;
}

// The names of the covers, areas and roads files, read again when the
// level's data in memory is not this record's.
const char* CUnitSet::loadLevelData(CSaveBuffer& b, const RecordLoad& load) {
    if (!b.ReadString(mCoversFile)) return "the covers file's name";
    // A level without a covers or areas file has none, as at the level
    // start; a file that is there must read.
    if (load.changed && hasLevelTerrainFile(LevelFileLeaf(LevelFile::kCovers))) {
        if (!loadCoversBinary(mCoversFile)) return "the covers file";
    }
    if (load.changed) addDoorCovers();
    if (!b.ReadString(mAreasFile)) return "the areas file's name";
    if (load.changed) {
        clearAreas();
        if (hasLevelTerrainFile(LevelFileLeaf(LevelFile::kAreas)) && !loadAreasBinary(mAreasFile))
            return "the areas file";
    }
    if (!b.ReadString(mRoadsFile)) return "the roads file's name";
    if (load.changed) loadRoadsXml(String(mRoadsFile));
    mLevelDataLost = false;
    return nullptr;
}

const char* CUnitSet::loadMineFields(CSaveBuffer& b) {
    if (!b.ReadObjectVector(mMineFields)) return "the mine fields";
    for (size_t i = 0; i < mMineFields.size(); ++i) {
        CMineField* field = mMineFields[i].get();
        if (!field) continue;
        field->mID = int32_t(i);
        // Area and capacity follow the polygon, whatever the record held.
        field->Rebuild();
        field->ComputeCapacity();
        fileArea(*field);
    }
    return nullptr;
}

// The players, their counters, the strategic and bonus points and each
// player's set of them; every player list as long as the player count.
const char* CUnitSet::loadPlayers(CSaveBuffer& b) {
    int32_t counterCount = 0;
    if (!b.Read4(mPlayerCount) || !b.Read4(mCurrentPlayer) || !ReadInts(b, mPlayerSides) ||
        !ReadCount(b, kCounterBytes, counterCount))
        return "the players";
    mPlayerCounters.clear();
    for (int32_t i = 0; i < counterCount; ++i) {
        uint8_t image[kCounterBytes];
        if (!b.Read36(image)) return "the players";
        mPlayerCounters.push_back(CountersFromImage(image));
    }
    if (!b.ReadObjectVector(mStrategicPoints) || !b.ReadObjectVector(mBonusPoints)) return "the points";
    if (!IndexesArePlaces(mStrategicPoints) || !IndexesArePlaces(mBonusPoints))
        return "a point whose index is not its place in its list";
    int32_t sets = 0;
    // A set is at least its version byte and count.
    if (!ReadCount(b, 5, sets)) return "the players' points";
    mPlayerPoints.assign(size_t(sets), CStrategicPointSet(&mStrategicPoints));
    for (CStrategicPointSet& set : mPlayerPoints)
        if (!set.Load(&b)) return "the players' points";
    if (mPlayerCount < 0 || mPlayerPoints.size() != size_t(mPlayerCount) ||
        mPlayerCounters.size() != size_t(mPlayerCount) || mPlayerSides.size() != size_t(mPlayerCount))
        return "player lists of another size than the player count";
    return nullptr;
}

// The seven unit lists and the script groups, made but not linked yet.
const char* CUnitSet::loadUnitsAndGroups(CSaveBuffer& b, RecordLoad& load) {
    for (KindList list : kRecordLists)
        if (!ReadUnits(b, kListKind[list], load.units[list])) return "the units";
    int32_t groupCount = 0;
    if (!ReadCount(b, 8, groupCount)) return "the script groups";
    load.groups.resize(size_t(groupCount));
    for (RecordLoad::SavedGroup& saved : load.groups) {
        if (!b.Read4(saved.slot) || saved.slot < kFirstGroupSlot || saved.slot >= kFirstUnitId ||
            !ReadInts(b, saved.members))
            return "the script groups";
        // An older record has no group records: its groups come back without orders.
        if (load.version >= kGroupRecordsSince && (!saved.group->Load(&b) || saved.group->mID != saved.slot))
            return "a script group's record";
        saved.group->mID = saved.slot;
    }
    return nullptr;
}

// The unit table's size, and every id checked before anything is linked:
// a unit at a group's slot, outside the table or at a taken id would be
// freed twice later.
const char* CUnitSet::checkUnitIds(CSaveBuffer& b, const RecordLoad& load) {
    int32_t tableSize = 0;
    if (!b.Read4(tableSize) || tableSize < kFirstUnitId || tableSize > kMaxUnitTable) return "the unit table's size";
    mUnits.assign(size_t(tableSize), nullptr);
    std::vector<bool> taken(size_t(tableSize), false);
    const auto claim = [&taken, tableSize](const CUnit* unit) {
        const int32_t id = unit->mID;
        if (id < kFirstUnitId || id >= tableSize || taken[size_t(id)]) return false;
        taken[size_t(id)] = true;
        return true;
    };
    static constexpr KindList kCheckOrder[] = {kSquads, kTanks, kArmoredCars, kTrucks, kGuns, kPlanes, kBoats};
    for (KindList list : kCheckOrder)
        for (const std::unique_ptr<CUnit>& unit : load.units[list]) {
            if (!unit) continue;
            if (!claim(unit.get())) return "a unit id below 256, outside the table or taken twice";
            if (const auto* squad = dynamic_cast<const CSquad*>(unit.get())) {
                for (const CSoldier* soldier : squad->mMembers)
                    if (!soldier || !claim(soldier)) return "a unit id below 256, outside the table or taken twice";
            } else if (const auto* vehicle = dynamic_cast<const CVehicle*>(unit.get()); !vehicle || !vehicle->IsValid()) {
                return "a vehicle without its model";
            }
        }
    return nullptr;
}

// The lists own what they take from here on. The current order is not
// saved: a soldier or vehicle with orders takes up the front one again at
// the first step, an idle one stays idle, a dying one takes up nothing;
// squads are not run.
void CUnitSet::relinkUnits(RecordLoad& load) {
    const auto takesUpOrders = [this](CUnit* unit) {
        const auto* body = dynamic_cast<const CSimpleUnit*>(unit);
        if (!unit->mOrders.GetCurrent() && !(body && body->mDying)) mOrdersAfterLoad.push_back(unit);
    };
    for (std::unique_ptr<CUnit>& unit : load.units[kSquads]) {
        if (!unit) continue;
        CUnit* squad = unit.release();
        addToKindList(squad);
        squad->RelinkToWorld(this);
        for (CSoldier* soldier : static_cast<CSquad*>(squad)->mMembers) takesUpOrders(soldier);
    }
    for (KindList list : {kTanks, kArmoredCars, kTrucks, kGuns, kPlanes, kBoats})
        for (std::unique_ptr<CUnit>& unit : load.units[list]) {
            if (!unit) continue;
            CUnit* vehicle = unit.release();
            vehicle->RelinkToWorld(this);
            takesUpOrders(vehicle);
        }
}

// Groups hold units only, each once; the table owns them from here on.
const char* CUnitSet::linkScriptGroups(RecordLoad& load) {
    for (RecordLoad::SavedGroup& saved : load.groups) {
        if (mUnits[size_t(saved.slot)]) return "a script group's slot taken twice";
        CComplexElement* group = saved.group.release();
        mUnits[size_t(saved.slot)] = group;
        // Adding members moves the group onto its middle one: a group read
        // from its record stands where it stood.
        const Point2d position = group->mPosition;
        for (int32_t id : saved.members) {
            CUnit* member = id >= kFirstUnitId ? getUnit(id) : nullptr;
            const std::vector<CUnit*>& members = group->GetMembers();
            if (!member || std::find(members.begin(), members.end(), member) != members.end())
                return "a script group's member";
            group->AddMember(member);
        }
        if (load.version >= kGroupRecordsSince) group->mPosition = position;
    }
    return nullptr;
}
