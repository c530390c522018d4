// A level start of the AI world: initAI and initAIE, in the order the unit
// ids, the script and the trigger check rely on.
#include <algorithm>

#include "ailib/DoorCoverPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Progress.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/math/Random.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/units/Unit.h"

namespace {

enum File { kSoldierSet, kTriggers, kStrategic, kBonus, kAreas, kCovers, kRoads, kFileCount };

constexpr int32_t kMaxPlayers = 8;
// Announced steps: the seven sections report 1 to 7 of them.
constexpr int32_t kProgressSteps = 9;
// Where the traced random generator starts at every level start, so that a
// mission plays the same in every process (a saved game's load has a seed
// of its own).
constexpr int32_t kStartSeed = 27191;

void MainLog(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

std::vector<WString> CUnitSet::splitIncludes(const WString& text) {
    std::vector<WString> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(u';', start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

int32_t CUnitSet::initAI(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                         const WString& bonusPoints, const WString& areas, const WString& covers, const WString& roads,
                         double worldTime, uint32_t player) {
    const WString files[kFileCount] = {soldierSet, triggers, strategicPoints, bonusPoints, areas, covers, roads};
    return loadLevel(files, worldTime, player, true);
}

int32_t CUnitSet::initAIE(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                          const WString& bonusPoints, const WString& areas, const WString& covers, const WString& roads,
                          double worldTime, uint32_t player) {
    const WString files[kFileCount] = {soldierSet, triggers, strategicPoints, bonusPoints, areas, covers, roads};
    return loadLevel(files, worldTime, player, false);
}

int32_t CUnitSet::initEditorLevel(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                                  const WString& bonusPoints, const WString& areas, const WString& covers,
                                  const WString& roads) {
    const WString files[kFileCount] = {soldierSet, triggers, strategicPoints, bonusPoints, areas, covers, roads};
    return loadLevel(files, 0.0, 1, false, true);
}

bool CUnitSet::isPlacedUnit(const CUnit& unit) const { return mPlacedIds.count(unit.mID) != 0; }

void CUnitSet::markPlaced(const CUnit& unit) {
    if (unit.mID >= kFirstUnitId) mPlacedIds.insert(unit.mID);
}

void CUnitSet::setPlacedRecord(int32_t id, const String& section, ConfigNode element) {
    for (PlacedUnitRecord& record : mPlacedRecords)
        if (id >= 0 && record.id == id) {
            record.section = section;
            record.element = std::move(element);
            return;
        }
    mPlacedRecords.push_back(PlacedUnitRecord{section, std::move(element), id});
}

void CUnitSet::forgetPlaced(int32_t id) {
    mPlacedIds.erase(id);
    std::erase_if(mPlacedRecords, [id](const PlacedUnitRecord& r) { return id >= 0 && r.id == id; });
}

void CUnitSet::resetLevelTrees() {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    if (!terrain || !terrain->GetMesh()) {
        MainLog(u"AI_World init: no terrain, the trees stay as they are\n");
        return;
    }
    const Box3 box = terrain->GetMeshBounds();
    bool built = true;
    for (CQuadTree* tree : {&mSoldierTree, &mVehicleTree, &mWreckTree, &mCorpseTree})
        built = tree->Reset(box, kTreeDepth) && built;
    clearCovers();
    built = mCoverTree.Reset(box, kTreeDepth) && built;
    clearAreas();
    for (CQuadTree* tree : {&mVehicleAreaTree, &mSoldierAreaTree, &mOpaqueAreaTree, &mMineFieldTree})
        built = tree->Reset(box, kTreeDepth) && built;
    if (!built) MainLog(u"AI_World init: the terrain's bounds make no trees\n");
}

void CUnitSet::addDoorCovers() {
    // The buildings' door covers join the list once per level; they are
    // the buildings' and only pointed at here.
    const size_t first = mCovers.size();
    if (DoorCovers().collect) DoorCovers().collect(mCovers);
    for (size_t i = first; i < mCovers.size(); ++i) {
        CCoverPoint* cover = mCovers[i];
        cover->mIndex = int32_t(i);
        cover->ComputeBounds();
        mCoverTree.Insert(cover);  // false while the tree is not built
    }
}

int32_t CUnitSet::loadLevel(const WString* files, double worldTime, uint32_t player, bool game, bool editorLevel) {
    mCurrentPlayer = int32_t(player);
    clear();
    TracedRandom().SetSeed(kStartSeed);
    TracedRandom().mPairPhase = 0;
    // The level folder's name, which the editor's level has too (the
    // game's level name stays empty in the editor).
    const WString levelName = CurrentLevelFolder().name;
    const bool changed = levelName != mLevelName || mLevelDataLost || editorLevel;
    if (changed || mSoldierTree.GetDepth() == 0) resetLevelTrees();
    mLevelLoaded = true;
    MainLog(u"AI_World init:\n");
    MainLog(Format(u"Unit set: %s\n", files[kSoldierSet].c_str()));
    MainLog(Format(u"Areas: %s\n", files[kAreas].c_str()));
    MainLog(Format(u"Covers: %s\n", files[kCovers].c_str()));
    MainLog(Format(u"Roads: %s\n", files[kRoads].c_str()));
    mLuaRunning = game;
    mWorldTime = worldTime;
    mWrecks.Reserve(50);

    // The editor's records of the placed units are the level's: a new load
    // makes them anew; a mission's start leaves them as placed, its units
    // no longer theirs.
    if (editorLevel) mPlacedRecords.clear();
    else
        for (PlacedUnitRecord& record : mPlacedRecords) record.id = -1;

    // The level's own data, read whatever its unit set file holds, so none
    // of the level before stays.
    auto levelData = [&] {
        if (changed) {
            mAreasFile = files[kAreas];
            loadAreasBinary(files[kAreas]);
            mCoversFile = files[kCovers];
            loadCoversBinary(files[kCovers]);
            addDoorCovers();
            mRoadsFile = files[kRoads];
            loadRoadsXml(String(files[kRoads]));
        }
        mLevelName = levelName;
        mLevelDataLost = false;
    };
    auto refuse = [&](const WString& line) {
        MainLog(line);
        loadBonusPoints(files[kBonus]);
        levelData();
        mLuaRunning = false;
        return 0;
    };
    ConfigKey key(String(u"SOLDIER_SET"));
    // A binary key carries its own root's name.
    if (!key.load(String(files[kSoldierSet])) || !(key.root.name == String(u"SOLDIER_SET")))
        return refuse(u"Invalid XML file - 'SOLDIER_SET'\n");
    ConfigNode& root = key.root;
    mUnitSetFile = files[kSoldierSet];
    int32_t players = 2;
    if (root.readNumber(String(u"players"), players) == ConfigNumber::kMalformed)
        return refuse(Format(u"Invalid XML file - 'SOLDIER_SET'. \"%s\": players \"%s\" is not a whole number\n",
                             files[kSoldierSet].c_str(), root.getAttributeOr(String(u"players"), String()).c_str()));
    // The player tables are sized by it: a level description never has more.
    if (players < 1 || players > kMaxPlayers)
        return refuse(
            Format(u"Invalid XML file - 'SOLDIER_SET'. %d players is not 1 to %d\n", players, kMaxPlayers));
    MainLog(u"Loading units from SOLDIER_SET\n");
    mScriptName = root.getAttributeOr(String(u"script"), String()).str();
    const WString includes = root.getAttributeOr(String(u"includes"), String()).str();
    std::vector<int32_t> sides(size_t(players) + 1, kSideAllies);
    sides[0] = kSideNeutral;
    for (int32_t i = 1; i <= players; ++i) {
        const String side = root.getAttributeOr(String(Format(u"player%dside", i)), String());
        if (side.IsEmpty()) MainLog(u"Invalid XML file - 'SOLDIER_SET'. Player side\n");
        sides[size_t(i)] = sideFromName(side.c_str());
    }
    setPlayers(sides);
    mPlayerPoints.clear();
    mPlayerPoints.resize(sides.size());

    loadTriggers(files[kTriggers]);
    loadStrategicPoints(files[kStrategic]);
    loadBonusPoints(files[kBonus]);
    levelData();

    if (game) ProgressBegin(ProgressText(u"TSID_PROGRESS_UNITS"), kProgressSteps);
    using Reader = std::unique_ptr<CUnit> (CUnitSet::*)(const ConfigNode&);
    struct Section {
        const char16_t* path;
        Reader read;
        std::vector<std::unique_ptr<CUnit>> units;
        std::vector<bool> typeList;
    } sections[] = {
        {u"SOLDIER_SET/SQUADS", &CUnitSet::loadSquad, {}, {}},
        {u"SOLDIER_SET/TANKS", &CUnitSet::loadTank, {}, {}},
        {u"SOLDIER_SET/TRUCKS", &CUnitSet::loadTruck, {}, {}},
        {u"SOLDIER_SET/ARMOREDCARS", &CUnitSet::loadArmoredCar, {}, {}},
        {u"SOLDIER_SET/GUNS", &CUnitSet::loadGun, {}, {}},
        {u"SOLDIER_SET/AIRPLANES", &CUnitSet::loadPlane, {}, {}},
        {u"SOLDIER_SET/BOATS", &CUnitSet::loadBoat, {}, {}},
    };
    int32_t done = 0;
    // The records of the units placed, with the unit each became.
    std::vector<std::pair<size_t, const CUnit*>> recorded;
    for (Section& section : sections) {
        if (root.select(String(section.path))) {
            const ConfigNode& list = root.currentKey();
            for (const ConfigNode& element : list.children) {
                const bool typeList = IsSoldierSetTypeListEntry(element);
                // The editor shows the units the designer placed.
                if (typeList && editorLevel) continue;
                std::unique_ptr<CUnit> unit = (this->*section.read)(element);
                if (editorLevel) {
                    mPlacedRecords.push_back(PlacedUnitRecord{list.name, element, -1});
                    if (unit) recorded.emplace_back(mPlacedRecords.size() - 1, unit.get());
                }
                if (unit) {
                    section.units.push_back(std::move(unit));
                    section.typeList.push_back(typeList);
                }
            }
        }
        if (game) ProgressStep(++done);
    }
    // Ids go squads, tanks, armoured cars, trucks, guns, planes, boats.
    for (int index : {0, 1, 3, 2, 4, 5, 6})
        for (size_t i = 0; i < sections[index].units.size(); ++i) {
            CUnit* u = sections[index].units[i].release();
            // Squads join their list here; the rest join theirs in AddToWorld.
            if (u->mKind == kUnitSquad) addToKindList(u);
            u->AddToWorld(this);
            if (!sections[index].typeList[i]) markPlaced(*u);
        }
    for (const auto& [record, unit] : recorded) mPlacedRecords[record].id = unit->mID;
    for (CCursorList& side : mSideSoldiers) side.ResetRoundRobin();
    mVehicleList.ResetRoundRobin();
    mCorpses.ResetRoundRobin();

    mIncludes = splitIncludes(includes);
    if (mLuaRunning) {
        startLua(mScriptName, mIncludes);
        callLuaInit();
    }
    checkTriggers();
    MainLog(u"Loading units from SOLDIER_SET done\n");
    return 1;
}
