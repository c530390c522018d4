#pragma once
// The AI world of the loaded level: it owns the level's units and knows them
// by integer id and by name, keeps them in lists by kind and by side, files
// them in spatial trees, and holds what units and missions consult (areas,
// mine fields, covers, wrecks, corpses, pending impacts, the player tables,
// the selection and script groups). There is one: the engine start-up makes
// it through engine_ai's installer (AIModule.cpp), its constructor records
// it as the singleton (CUnitSet::Instance()), as the units' AI world
// (GetUnitWorld()) and in the hooks it answers (UnitServices(), AIWorld(),
// LevelHooks()), and its destructor takes all of that back.
//
// Ids index the unit table: 0 the temporary selection group, 1-10 unused,
// 11-255 script groups, units from 256 in registration order; -1 none. The
// table only grows within a level (a removed unit leaves a null slot) and
// only points, except at the groups of slots 0 and 11-255, which it owns.
//
// Who owns what: mSquads the squads, mSideSoldiers the soldiers,
// mVehicleList the vehicles (the six vehicle vectors only point), mCorpses
// the corpses, the ring the wrecks, the table its groups; the name map, the
// draw bins and the trees only point. clear() and update() delete each
// object once, through its owner, and leave no list pointing at it.
//
// The simulation runs in step(dt): world time += dt, time step := dt, the
// due impacts go to the units they reach, every soldier and vehicle gets a
// Think about once a second, then update() advances every unit and removes
// the dead (docs/architecture.md, "The simulation step"). The editor's frame
// does not step.
//
// The region, sight and shot-line queries and the drawing collection are in
// UnitSetQueries.cpp, the strategic and bonus points in UnitSetPoints.cpp.
// Members whose classes come later join with them: the road graph. The
// trigger set and the mission script state are engine_scripting's, reached
// through MissionScript() (Engine/ai/ScriptSeam.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "ailib/MineField.h"
#include "ailib/RoadGraph.h"
#include "ailib/StrategicPoint.h"
#include "Engine/ai/CursorList.h"
#include "Engine/ai/PendingImpacts.h"
#include "Engine/ai/UnitCounts.h"
#include "Engine/ai/UnitRegion.h"
#include "Engine/ai/WreckPool.h"
#include "Engine/core/Config.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/QuadTree.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/traffic/Narrows.h"
#include "Engine/scene/LevelFileNames.h"

class CComplexElement;
class CSaveBuffer;
class ConfigNode;
class CFrustum;
class CObstacleSet;
struct UnitPointView;
class CShellInfo;
class CUnit;

// Weather values of the level; the world's lighting reads the dullness and
// the console shows dullness and rainness ("weather.dull", "weather.rain").
struct WeatherState {
    float dullness = 0.0f;
    float rainness = 0.0f;
    float reserved[2] = {0.0f, 0.0f};
    double changeTime = 20.0;
    double reservedTime = 0.0;
};

// A player slot's registrations and losses.
struct PlayerCounters {
    int32_t soldiers = 0;
    int32_t soldiersLost = 0;
    int32_t vehicles = 0;
    int32_t tanksLost = 0;
    int32_t trucksLost = 0;
    int32_t armoredCarsLost = 0;
    int32_t gunsLost = 0;
    int32_t planesLost = 0;
    int32_t otherVehiclesLost = 0;  // boats

    bool operator==(const PlayerCounters&) const = default;
};

// One unit the designer placed, as the unit set file holds it: its section
// ("TANKS"), its element, and the id of its unit in the AI world (-1 when
// the AI world could not build it, or a mission's start made the units
// anew).
struct PlacedUnitRecord {
    String section;
    ConfigNode element;
    int32_t id = -1;
};

class CUnitSet : public AUnitWorld {
public:
    static constexpr size_t kTableCapacity = 2000;
    // Slots the table never grows beyond: registration and relinking refuse
    // an id from here on.
    static constexpr int32_t kMaxUnitTable = 1 << 20;
    // Script groups live in slots 11 to 255.
    static constexpr int32_t kFirstGroupSlot = 11;
    // The depth of the nine trees.
    static constexpr int32_t kTreeDepth = 8;
    // Every soldier and vehicle thinks about this often (world seconds).
    static constexpr double kThinkPeriod = 1.0;

    // The kind vectors, in the order of mOwnUnitCounts.
    enum KindList : int32_t { kSquads, kTanks, kTrucks, kArmoredCars, kPlanes, kBoats, kGuns, kKindLists };

    // Takes "air_exp" and "dead_exp" from the models pool; logs when either
    // is missing ("... piercer_exp shells not found").
    CUnitSet();
    // clear(), clearAreas(), clearCovers(), the trees freed; the shells stay
    // the pool's.
    ~CUnitSet() override;
    CUnitSet(const CUnitSet&) = delete;
    CUnitSet& operator=(const CUnitSet&) = delete;

    // The one AI world, or null.
    static CUnitSet* Instance();

    // ---- the simulation
    // One step of dt seconds (see above). A negative or non-finite dt is
    // refused (logged, nothing changes).
    void step(double dt);
    // Whoever watches the world step by step from outside (the tests'
    // invariant observer): before runs at the start of every step that is
    // taken, after at its end. Nothing in the engine sets them.
    struct StepWatch {
        std::function<void(CUnitSet&)> before, after;
    };
    static StepWatch& stepWatch();
    // Advances every live unit of the kind vectors to the world time, then
    // the dead leave: groups drop them (a group left empty is deleted), the
    // kind vectors and the owning lists erase them and delete each once.
    void update();

    // ---- units by id and name (AUnitWorld)
    CUnit* getUnit(int32_t id) const override;
    // Appends the unit: its id is its index (the first unit of a level gets
    // 256); counts it for its player. A name already filed keeps its first
    // id. A full table (kMaxUnitTable) refuses the unit, logged.
    void registerUnit(const String& name, CUnit* unit) override;
    // Files the unit under the id it holds, growing the table up to that id
    // when needed (not beyond kMaxUnitTable); refuses (logged) a negative
    // id, one beyond the limit and a slot that holds another unit.
    void registerUnitAt(CUnit* unit) override;
    // Counts the loss for the unit's player, empties the slot and erases the
    // name ("Unknown unit name - %s" to the AI log when a non-empty name is
    // not filed); nothing when the slot is empty.
    void removeUnit(int32_t id, const String& name) override;
    // The id filed under name, -1 when none.
    int32_t getUnitId(const String& name) const;

    // ---- lists (AUnitWorld)
    void addSoldierToSide(CUnit* soldier) override;
    // Appended while the list holds an even number, else put in front.
    void addVehicle(CUnit* vehicle) override;
    void addCorpse(CAIObject* corpse) override;
    CWreck* addWreck(const OrientedRect& footprint, float angle, CModelInstance* model) override;
    CQuadTree* getSoldierTree() override { return Built(mSoldierTree); }
    CQuadTree* getVehicleTree() override { return Built(mVehicleTree); }
    CQuadTree* getCorpseTree() override { return Built(mCorpseTree); }
    // Appends a squad or vehicle to the vector of its kind, as level loading
    // and the spawn functions do (that vector or the vehicle list then owns
    // it); false, and nothing done, for any other kind.
    bool addToKindList(CUnit* unit) override;
    std::vector<CUnit*>& kindList(KindList list) { return *mKindLists[list]; }

    // ---- shots and blasts (AUnitWorld)
    void applyDispersion(Point2d& aim, double dispersion, double distance) override;
    void addImpact(const Point2d& point, CShellInfo* shell, double time) override;
    void addFlight(Point2d& aim, CShellInfo* shell, double now, double distance, double dispersion) override;

    // ---- world state (AUnitWorld)
    double getWorldTime() const override { return mWorldTime; }
    double getTimeStep() const override { return mTimeStep; }
    int32_t getCurrentPlayer() const override { return mCurrentPlayer; }
    int32_t getPlayerSide(int32_t player) const override;
    int32_t getCurrentSide() const override { return getPlayerSide(mCurrentPlayer); }
    bool isSideZeroUssr() const override { return mSideZeroUssr; }
    int32_t getSeenFrame() const override { return mSeenFrame; }
    double getIllumination() const override { return mIllumination; }
    int32_t nextVehicleNumber() override { return ++mVehicleNumbers; }
    int32_t getCoverCount() const override { return int32_t(mCovers.size()); }
    CCoverPoint* getCover(int32_t index) const override {
        return uint32_t(index) < mCovers.size() ? mCovers[size_t(index)] : nullptr;
    }
    CQuadTree* getCoverTree() override { return Built(mCoverTree); }
    int32_t getMineFieldCount() const override { return int32_t(mMineFields.size()); }
    bool getIdleSwitch() const override { return mIdleSwitch != 0; }
    CMineField* getMineField(int32_t id) const override;

    // ---- players
    // One slot per entry with that side (slot 0 the neutral player): the
    // player count, the side table and fresh counters.
    void setPlayers(const std::vector<int32_t>& sides);
    // "allies" 0, "axis" 1, "neutral" 2, anything else 0 (exact match).
    static int32_t sideFromName(const char16_t* name);

    // ---- selection and script groups
    // Drops the temporary group of slot 0 (its members released) and selects
    // nothing; -1. Nothing while the selection is locked.
    int32_t clearSelection();
    // Selects the units of ids (replacing the selection, or adding to the
    // temporary group): skips -1, unknown ids, repeats and units of player 0
    // (unless full control is on). The new mSelectedId: the one unit's id, 0
    // for the group of two or more, -1 for none (and while locked).
    int32_t selectUnits(const std::vector<int32_t>& ids, bool add);
    // An empty group in the first free slot from 11 to 255 (its id), owned
    // by the table; null when all 245 are taken.
    CComplexElement* createGroup();

    // ---- whole-world operations
    // Empties the AI world for a new level: units, groups, corpses, wrecks,
    // impacts, counters, player tables, mine fields, the id lists; areas,
    // covers, the trees, the file names, mLevelName, mWorldTime and
    // mSelectedId stay. The mission's triggers go too.
    void clear();
    // How often clear() ran: a unit pointer kept from an earlier count names
    // a freed unit.
    uint32_t clearCount() const { return mClearCount; }
    // ---- the mission's triggers (engine_scripting, through MissionScript())
    // Each logs and does nothing while scripting has not filled its entry.
    void clearTriggers();
    // 1 read (also when the list failed part way), 0 not read.
    int32_t loadTriggers(const WString& path);
    void checkTriggers();
    // -1 when no trigger has that name.
    int32_t getTriggerId(const String& name);
    // ---- the mission script (engine_scripting, through MissionScript())
    // Starts the script and its includes (LUA.log tells how it went) and
    // sets mLuaRunning; the first script error clears it.
    void startLua(const WString& script, const std::vector<WString>& includes);
    // The script's init function, while mLuaRunning is set.
    void callLuaInit();
    // Deletes the covers the world owns (door covers belong to their
    // building and are only forgotten) and empties the list.
    void clearCovers();
    // Deletes the soldier-bounding, vehicle-bounding and opaque areas.
    void clearAreas();
    // Builds the nine trees (depth 8) over box, or over the terrain's mesh
    // bounds; false without a terrain mesh or for a box the trees refuse.
    bool buildTrees(const Box3& box);
    bool buildTrees();
    // Back to 256 empty slots with room for 2000, and no names.
    void resetUnitTable();
    // Takes the field; its ID is the number of fields before it. It is
    // filed in no tree.
    void addMineField(std::unique_ptr<CMineField> field);

    // ---- loading a level (UnitLoadLevel.cpp)
    // Empties the AI world and fills it from the level's files (store
    // paths): the unit set file, triggers, strategic and bonus points, and,
    // when the level folder's name differs from the last load's, the areas,
    // covers (with the buildings' door covers) and roads; then registers the
    // units (squads, tanks, armoured cars, trucks, guns, planes, boats),
    // starts the mission script and its init, and checks every trigger once.
    // 1 loaded; 0, logged, when the unit set file does not load as
    // SOLDIER_SET or names players outside 1 to 8 (the world stays empty).
    // The AI's arithmetic is double throughout: no processor precision switch.
    int32_t initAI(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                   const WString& bonusPoints, const WString& areas, const WString& covers, const WString& roads,
                   double worldTime, uint32_t player);
    // The editor's variant: no script starts (the triggers are still
    // checked) and no progress is reported.
    int32_t initAIE(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                    const WString& bonusPoints, const WString& areas, const WString& covers, const WString& roads,
                    double worldTime, uint32_t player);
    // The editor's level load: as initAIE at world time 0 for player 1, but
    // the areas, covers and roads are read again whatever level was in
    // memory (a reload drops unsaved road nodes, as it drops every other
    // unsaved edit), and the level save's type list is left out (the units
    // in the editor are the ones placed).
    int32_t initEditorLevel(const WString& soldierSet, const WString& triggers, const WString& strategicPoints,
                            const WString& bonusPoints, const WString& areas, const WString& covers,
                            const WString& roads);
    // The units the designer placed: read from the unit set file's elements
    // but the level save's type list (IsSoldierSetTypeListEntry,
    // EditorManager.h), or placed by the units editor (markPlaced). The unit set
    // file's writers take these only: not the type list's units, not what
    // a mission script or a spawn action's preview made.
    bool isPlacedUnit(const CUnit& unit) const;
    void markPlaced(const CUnit& unit);
    // The placed units as the level save writes them: each unit's element
    // as the editor's level load read it (units the AI world could not
    // build included, so a save keeps them), or as the units editor wrote
    // it when the designer placed or turned the unit. A mission started
    // meanwhile moves and kills units but changes no record: a save writes
    // each unit as it was placed or read.
    const std::vector<PlacedUnitRecord>& placedRecords() const { return mPlacedRecords; }
    // The record of the placed unit of that id, replaced or appended.
    void setPlacedRecord(int32_t id, const String& section, ConfigNode element);
    // The designer deleted the placed unit of that id.
    void forgetPlaced(int32_t id);
    // ---- saved games (UnitSave.cpp, docs/formats/ai-world-save.md)
    // Appends the AI world's record; false at the first write that fails,
    // or when mission scripting cannot hand over its triggers or globals.
    bool save(CSaveBuffer* buffer);
    // Empties the AI world and reads a record into it: units relinked at
    // their stored ids, mine fields recomputed, the script started again
    // with its globals; areas, covers and roads are read again only for
    // another level than the one in memory. False, logged, on any fault;
    // the AI world is then emptied again (no half-linked units stay).
    // takeScriptBack: the script state set aside before is taken back whole
    // instead (the running game put back): no script runs, and the record's
    // globals are not read.
    bool load(CSaveBuffer* buffer, bool takeScriptBack = false);
    // The include list of the unit set file's text: the pieces between ';',
    // empty ones dropped, blanks kept.
    static std::vector<WString> splitIncludes(const WString& text);

    // ---- the unit set file's units (UnitLoadUnits.cpp, docs/formats/soldierset.md)
    // Each turns one element of its section into a new unit, named (the
    // `id`, else the section's default name) and given its player, but not
    // registered: the caller's AddToWorld does that. Null, logged, for a
    // player outside 0..mPlayerCount-1, a position or heading that is not a
    // number, a squad type without squad info, a vehicle type without model,
    // and a plane or boat while nothing builds them (PlaneMaker, BoatMaker).
    std::unique_ptr<CUnit> loadSquad(const ConfigNode& element);
    std::unique_ptr<CUnit> loadTank(const ConfigNode& element);
    std::unique_ptr<CUnit> loadTruck(const ConfigNode& element);
    std::unique_ptr<CUnit> loadArmoredCar(const ConfigNode& element);
    std::unique_ptr<CUnit> loadGun(const ConfigNode& element);
    std::unique_ptr<CUnit> loadPlane(const ConfigNode& element);
    std::unique_ptr<CUnit> loadBoat(const ConfigNode& element);
    // "reconnaissance" 0, "bomber" 1, "divebomber" 2, "fighter" 3,
    // "battleplane" 4, anything else 0 (exact match).
    static int32_t planeRoleFromName(const String& name);
    // The name of a role code; "reconnaissance" for a code outside 0..4.
    static const char16_t* planeRoleName(int32_t role);
    // "sqfrmRand1" 0, "sqfrmRand2" 1, "sqfrmRand3" 2, anything else -1.
    static int32_t formationFromName(const String& name);
    // A coordinate or heading of the level's XML files, as the unit and area
    // readers take it: a missing one is logged by the key and reads 0; one
    // that is there must be a whole number text, finite in single
    // precision (false otherwise).
    static bool readCoordinate(const ConfigNode& element, const String& name, float& out);

    // ---- the level's areas and covers (UnitLoad.cpp)
    // Each reader empties its lists first and files what it reads into this
    // world's own trees (when built), never the editor's. The level's files
    // are found through the store in any letter case below "World\" + the
    // level folder (CurrentLevelFolder()) + "Terrain\".
    // areas.xml at a store path: polygons of more than 2 points into the
    // three area lists; false, logged with the file's name, when the file
    // cannot be read or does not load as AREAS. A point whose x or y is
    // there but no finite number ("abc", "12abc", "nan") is skipped, with a
    // line naming the file.
    bool loadAreasXml(const String& path);
    bool readAreasXml(const uint8_t* data, size_t size, const WString& file = u"areas.xml");
    // Writes areas.xml (docs/formats/areas.md) through a temporary file:
    // at name itself when nameIsPath, else at the level's "Terrain\" +
    // name ("areas.xml" when empty). False, logged, when not written.
    bool saveAreasXml(const String& name, bool nameIsPath);
    // The text saveAreasXml writes for these lists.
    static std::string areasXmlText(const std::vector<const CPolygon*> (&lists)[4],
                                    const std::vector<const CMineField*>& fields);
    // The binary areas file: always the level's "areas", whatever name says.
    // Every polygon goes into its list, whatever its point count; the
    // mine-field records are not read. False when missing (silently) or cut
    // short (reported; the lists end empty).
    bool loadAreasBinary(const WString& name);
    bool readAreasBinary(const uint8_t* data, size_t size);
    // The covers file: always the level's "covers", whatever name says. Each
    // cover gets its place in the list as index and is filed in the cover
    // tree. False when missing (silently), or when the count promises more
    // records than the file holds (reported; no covers).
    bool loadCoversBinary(const WString& name);
    // Whether the level's "Terrain\" folder holds that file (any case).
    static bool hasLevelTerrainFile(const char16_t* file);
    bool readCoversBinary(const uint8_t* data, size_t size);
    // The road net (docs/formats/roads.md). The reader empties the graph
    // first; a file that cannot be read or is refused (it does not load as
    // ROADGRAPH, or a node is at no place, or a link names no whole number)
    // leaves it empty with "Invalid graph .xml file", the file and why in
    // the AI log (false).
    bool loadRoadsXml(const String& path);
    bool readRoadsXml(const uint8_t* data, size_t size);
    // The same, but a file that cannot be read or is refused leaves the
    // graph as it was (paths.load: unsaved nodes are not lost).
    bool replaceRoadsXml(const String& path);
    // Writes roads.xml at the level's "Terrain\" + name ("roads.xml" when
    // empty) through the store's writer. False, logged, when not written
    // (the old file is then left whole).
    bool saveRoadsXml(const String& name);
    CRoadGraph* getRoadGraph() override { return &mRoadGraph; }

    // ---- region counts (UnitSetQueries.cpp; the rules in UnitCounts.h)
    // How many units of the filter's mask and who counts stand in the
    // region: soldiers (mask bit 1) first, then vehicles whose type flag
    // shares a bit of the mask, each in the order of their ids, up to max
    // (0 or UINT32_MAX: no limit). last is the last unit counted, untouched
    // when none is.
    uint32_t countUnits(const UnitRegion& region, const UnitCountFilter& filter, CUnit** last, uint32_t max);
    // A batch of counts (the trigger check): past its first few counts,
    // which go through the trees, the counts share one grid of the units,
    // made again (after a few counts more) once unitsMayHaveChanged says
    // that script code ran in between.
    void beginUnitCounts();
    void endUnitCounts();
    void unitsMayHaveChanged() {
        mCountGridFresh = false;
        mCountsThroughTrees = 0;
    }
    // A batch's counts before it makes its grid: a few counts cost less
    // through the trees than a grid made for them.
    static constexpr int32_t kCountsBeforeGrid = 16;
    // Every squad (bit 1; its soldiers go with it) and vehicle of the mask's
    // kinds that belongs to player from goes to player to.
    void changePlayer(int32_t mask, int32_t from, int32_t to);

    // ---- sight, shot lines, mine fields (UnitSetQueries.cpp)
    bool isVisible(const Point2d& a, const Point2d& b) override;
    void collectAreasOnSegment(const Segment2d& segment, CObstacleSet* set, int32_t kind) override;
    void collectAreasInRect(const Rect2d& rect, std::vector<const CPolygon*>& out, int32_t kind) override;
    void collectGrownAreasOnSegment(const Segment2d& segment, double margin, CObstacleSet* set,
                                    int32_t kind) override;
    // The vehicle whose footprint the segment a-b crosses first, strictly
    // between its ends; null for none. A vehicle leave is never answered
    // (the look-ahead of a moving vehicle passes itself).
    CUnit* findVehicleOnSegment(const Point2d& a, const Point2d& b, const CUnit* leave = nullptr) override;
    // The first mine field whose box meets the circle; null for none.
    CMineField* getMineFieldAt(const Point2d& point, double radius);

    // ---- drawing (UnitSetQueries.cpp)
    // One drawn frame: raises the visibility frame, empties the twelve draw
    // bins, then fills them with what stands in the box and the frustum:
    // soldiers by camera distance (150, 300, 600 m; farther ones are updated
    // but not filed), shown vehicles by kind, wrecks, corpses, and while the
    // world shows covers ("covers.visible" 1) the covers worth more than 4.
    // Every unit filed gets its visual update and the frame stamp.
    void collectVisibleUnits(const Box3& box, const Vector3& camera, const CFrustum* frustum);

    // ---- effects (UnitSetQueries.cpp)
    void spawnImpact(const String& groundTemplate, const String& waterTemplate, const Vector3& point) override;
    void spawnImpactOnGround(const String& groundTemplate, const String& waterTemplate,
                             const Point2d& point) override;

    // ---- strategic and bonus points (UnitSetPoints.cpp)
    // A new point at the end of its list: its index is its place there.
    // The stocks come as whole numbers.
    int32_t addStrategicPoint(const WString& name, int32_t food, int32_t ammo, int32_t fuel, const CPolygon& outline,
                              int32_t visible, const WString& objectId, const WString& screenShot,
                              const WString& displayName, const Point2d& position);
    int32_t addBonusPoint(const WString& name, int32_t visible, const WString& objectId, const WString& screenShot,
                          const WString& displayName, const WString& bonusTextId, const Point2d& position);
    // The level's point files through the store (either key form). Every
    // point of the list goes first (and out of the players' sets); 1 when the
    // file was read, 0 (logged) when not. Stocks are cut to whole numbers
    // towards zero, saturating; display names are the texts of the names.
    int32_t loadStrategicPoints(const WString& path);
    int32_t loadBonusPoints(const WString& path);
    // The same from a file's bytes.
    int32_t readStrategicPoints(const uint8_t* data, size_t size);
    int32_t readBonusPoints(const uint8_t* data, size_t size);
    // The first point of that exact name; -1 for none.
    int32_t getStrategicPointId(const WString& name) const;
    int32_t getBonusPointId(const WString& name) const;
    // The owner player; -1 for an index outside the list.
    int32_t getStrategicPointOwner(int32_t index) const;
    int32_t getBonusPointOwner(int32_t index) const;
    // A new owner: the point leaves the old owner's set and joins the new
    // one's (owner -1 leaves it unowned). Nothing for an index outside the
    // list or a player the world has no side for.
    void giveStrategicPoint(int32_t owner, int32_t index);
    void giveBonusPoint(int32_t owner, int32_t index);
    // Nothing for an index outside the list.
    void setStrategicPointObjectId(int32_t index, const WString& text);
    CStrategicPointSet* getPlayerPoints(int32_t player) override;

    // ---- traffic (UnitSetNarrows.cpp)
    // The narrows, found again (and their holds rebuilt) when asked after
    // the vehicle areas, the units (clear, a loaded game) or the widest
    // ground hull changed.
    CNarrows* getNarrows() override;
    // The next ask finds them again.
    void narrowsChanged() { mNarrowsStale = true; }
    // The ground the level's area trees cover (the terrain's, from a level
    // start); false before they are built.
    bool levelGround(Rect2d& ground) const;

    // ---- members, in this order
    std::vector<CUnit*> mSquads;  // owned
    std::vector<CUnit*> mTanks;
    std::vector<CUnit*> mTrucks;
    std::vector<CUnit*> mArmoredCars;
    std::vector<CUnit*> mPlanes;
    std::vector<CUnit*> mBoats;
    std::vector<CUnit*> mGuns;
    std::vector<std::unique_ptr<CAreaPolygon>> mSoldierAreas;  // kind 4
    std::vector<std::unique_ptr<CAreaPolygon>> mVehicleAreas;  // kind 5
    std::vector<std::unique_ptr<CAreaPolygon>> mOpaqueAreas;   // kind 6
    std::vector<std::unique_ptr<CAreaPolygon>> mHidingAreas;   // nothing fills it
    std::vector<std::unique_ptr<CMineField>> mMineFields;      // index = mine-field id
    CPendingImpacts mPendingImpacts;
    std::vector<CCoverPoint*> mCovers;  // owned but the door covers
    // The covers read from the level's file, made in one block: mCovers
    // owns them through it.
    std::unique_ptr<std::optional<CCoverPoint>[]> mCoverBlock;
    size_t mCoverBlockSize = 0;
    WeatherState mWeather;
    std::vector<PlayerCounters> mPlayerCounters;  // one per player slot
    // The current player's squads, tanks, trucks, armoured cars, planes,
    // boats and guns (KindList order), as counted by the last update.
    std::array<int32_t, kKindLists> mOwnUnitCounts{};
    int32_t mSeenFrame = 0;
    // The scene's light (1 full day) that scales view ranges; the world's
    // time of day sets it.
    double mIllumination = 1.0;
    // Automatic vehicle names handed out so far.
    int32_t mVehicleNumbers = 0;
    double mWorldTime = -1.0;
    double mAuxTime = 0.0;
    double mTimeStep = 0.0;
    // Nothing sets it; tests and tools may, to keep soldiers still.
    uint8_t mIdleSwitch = 0;
    CCursorList mSideSoldiers[3];  // allies, axis, neutral; owned
    CCursorList mVehicleList;      // owned
    CCursorList mCorpses;          // owned
    CWreckPool mWrecks;
    // Draw bins, filled by the drawing collection.
    std::vector<CUnit*> mSoldiersNear, mSoldiersMid, mSoldiersFar;
    std::vector<CUnit*> mTanksShown, mTrucksShown, mArmoredCarsShown, mGunsShown, mPlanesShown, mBoatsShown;
    CQuadTreeItem* mVehicleQuery = nullptr;
    // The units' grid of a batch of counts (the trigger check).
    std::unique_ptr<UnitCountGrid> mCountGrid;
    int32_t mCountBatch = 0;
    int32_t mCountsThroughTrees = 0;
    bool mCountGridFresh = false;
    std::vector<CAIObject*> mCorpsesShown;
    std::vector<CWreck*> mWrecksShown;
    std::vector<CCoverPoint*> mCoversShown;
    // Hashed on the text alone: a level's units are filed and dropped in
    // bulk, and the names' own CRC (which String's == works out) would be
    // computed for every one of them.
    struct NameHash {
        size_t operator()(const String& name) const { return std::hash<std::u16string_view>()(name.str()); }
    };
    struct NameEqual {
        bool operator()(const String& a, const String& b) const { return a.str() == b.str(); }
    };
    // Its nodes come from a pool of the map's own: every load frees and
    // makes one per unit, which on the general heap costs more than the
    // filing itself.
    std::pmr::unsynchronized_pool_resource mNameNodes;
    std::pmr::unordered_map<String, int32_t, NameHash, NameEqual> mNameToId{&mNameNodes};
    std::vector<CUnit*> mUnits;  // index = id
    int32_t mSavedInt = 0;
    bool mFogOfWar = true;
    bool mSelectionLocked = false;
    CQuadTree mSoldierTree;
    CQuadTree mVehicleTree;
    CQuadTree mWreckTree;
    CQuadTree mCorpseTree;
    CQuadTree mCoverTree;
    CQuadTree mVehicleAreaTree;
    CQuadTree mSoldierAreaTree;
    CQuadTree mOpaqueAreaTree;
    CQuadTree mMineFieldTree;
    int32_t mSelectedId = -1;
    uint32_t mClearCount = 0;
    double mParamA = 10.0;
    double mParamB = 10.0;
    CShellInfo* mAirExp = nullptr;   // the models pool's
    CShellInfo* mDeadExp = nullptr;  // the models pool's
    std::vector<int32_t> mIdLists[10];
    // Appended by the script's debug library (its last 64 KB are kept).
    WString mDebugText;
    // Set while the mission script runs; read from the editor's thread too.
    std::atomic<bool> mLuaRunning{false};
    int32_t mPlayerCount = 0;  // the level's players + 1; slot 0 is neutral
    // Behind the unit set file's default names ("tank_%d"): every unit
    // alive gets its own number, so clear() may start it again.
    int32_t mDefaultNameCounter = 0;
    // The unit set file being read, named by the readers' refusals.
    WString mUnitSetFile = LevelFileText(LevelFile::kSoldierSet);
    int32_t mCurrentPlayer = 1;
    std::vector<int32_t> mPlayerSides;  // slot 0 is 2
    std::vector<WString> mIncludes;
    WString mScriptName;
    WString mCoversFile, mAreasFile, mRoadsFile;
    CRoadGraph mRoadGraph;
    WString mLevelName;
    // The ids of the units the designer placed (isPlacedUnit).
    std::set<int32_t> mPlacedIds;
    std::vector<PlacedUnitRecord> mPlacedRecords;
    // A failed saved-game load tore the level's areas, covers and roads
    // down: the next start reads them again whatever the level's name.
    bool mLevelDataLost = false;
    bool mLevelLoaded = false;
    // Side 0 speaks Russian (the level description's "USSR" attribute).
    bool mSideZeroUssr = false;

    StrategicPointList mStrategicPoints;
    std::vector<std::unique_ptr<CBonusPoint>> mBonusPoints;
    // The strategic points each player slot holds (grown to a player's slot
    // when it is first given one).
    std::vector<CStrategicPointSet> mPlayerPoints;
    CNarrows mNarrows;
    bool mNarrowsStale = true;

private:
    // The tree of an area kind (4, 5 or 6); null for another kind or an unbuilt tree.
    CQuadTree* areaTree(int32_t kind);
    static CQuadTree* Built(CQuadTree& tree) { return tree.GetDepth() ? &tree : nullptr; }
    // Whether the cover lies in mCoverBlock (freed with it, not alone).
    bool inCoverBlock(const CCoverPoint* cover) const;
    // Counts a registration for the unit's player.
    void countRegistration(const CUnit* unit);
    // The due impacts of the list, each handed to the live soldiers and
    // vehicles within its shell's reach.
    void deliverImpacts(double t);
    // Think for every soldier and vehicle whose turn it is in a step of dt.
    void think(double t, double dt);
    // Empties the soldier and vehicle draw bins.
    void clearBins();
    // Groups of slots 0-255 drop their dead; a group left empty dies and is
    // deleted (repeated, since groups may hold groups); other dead units of
    // those slots lose their slot. A selection whose group went selects
    // nothing (-1).
    void purgeGroups();
    // Fills and empties the hooks this world answers.
    void connectHooks();
    void disconnectHooks();
    // The areas, mine fields and covers the world's frame draws and the
    // level export writes; the cover count; the door covers' release.
    void connectAreaHooks();
    void disconnectAreaHooks();
    // Rebuilds the nine trees over the terrain; covers and areas go.
    void resetLevelTrees();
    // The units a saved game brought without a current order take up their
    // front order, at the loaded time: the first step or update does it.
    void takeUpLoadedOrders();
    // Appends the buildings' door covers and files them.
    void addDoorCovers();
    // The record's reading; load() empties the world when it fails.
    bool loadRecord(CSaveBuffer& buffer, const char** failed, bool takeScriptBack);
    // Its steps in the record's order (UnitSave.cpp), each answering what
    // did not load (null when all did).
    struct RecordLoad;
    const char* loadRecordHead(CSaveBuffer& buffer, RecordLoad& load);
    const char* loadScriptState(CSaveBuffer& buffer, RecordLoad& load);
    const char* loadLevelData(CSaveBuffer& buffer, const RecordLoad& load);
    const char* loadMineFields(CSaveBuffer& buffer);
    const char* loadPlayers(CSaveBuffer& buffer);
    const char* loadUnitsAndGroups(CSaveBuffer& buffer, RecordLoad& load);
    const char* checkUnitIds(CSaveBuffer& buffer, const RecordLoad& load);
    void relinkUnits(RecordLoad& load);
    const char* linkScriptGroups(RecordLoad& load);
    // initAI (game), initAIE and initEditorLevel (editorLevel) in one.
    int32_t loadLevel(const WString* files, double worldTime, uint32_t player, bool game, bool editorLevel = false);
    // Files an area into this world's tree of its kind (when built).
    void fileArea(CAreaPolygon& area);
    // What the world's and the editor's frames draw of this world: the
    // points, the drawing collection and the covers it found.
    void connectDrawHooks();
    void disconnectDrawHooks();
    // The strategic (or bonus) points as the world's frame draws them.
    void pointViews(bool bonus, std::vector<UnitPointView>& out) const;
    // Empties the strategic points and every player's set of them.
    void clearStrategicPoints();

    std::array<std::vector<CUnit*>*, kKindLists> mKindLists{&mSquads, &mTanks, &mTrucks, &mArmoredCars,
                                                            &mPlanes, &mBoats, &mGuns};
    // Think turns earned but not yet given, per list (three sides, vehicles).
    double mThinkCredit[4] = {0.0, 0.0, 0.0, 0.0};
    // A unit died or left since the owning lists were last walked.
    bool mDeathsPending = false;
    // Loaded units whose orders wait for the first step (not while loading:
    // a handler may drop an order whose work was done when the game was
    // saved, and a save straight after the load would lose it).
    std::vector<CUnit*> mOrdersAfterLoad;

    static std::atomic<CUnitSet*> sInstance;
};

