#pragma once
// The AI world as the units see it. Units sit below the AI world (Engine/ai)
// in the module order, so they reach it only through this interface: the one
// AI world (CUnitSet) registers itself here when it is made and leaves when
// it is deleted; without one GetUnitWorld() is null and every unit operation
// that needs it says what it does instead.
//
// The operations keep the AI world's own lowerCamel names. Later unit code
// adds what it calls here, and CUnitSet implements it.

#include <cstdint>
#include <vector>

#include "Engine/core/String.h"

class CAIObject;
class CCoverPoint;
class CMineField;
class CModelInstance;
class CNarrows;
class CObstacleSet;
class CPolygon;
class CRoadGraph;
class CQuadTree;
class CShellInfo;
class CStrategicPointSet;
class CUnit;
class CWreck;
struct OrientedRect;
struct Point2d;
struct Rect2d;
struct Segment2d;
struct Vector3;

class AUnitWorld {
public:
    // Ids below this are the selection group (0) and the script groups
    // (11-255), which the AI world's table owns; units are numbered from it.
    static constexpr int32_t kFirstUnitId = 256;

    virtual ~AUnitWorld();

    // ---- units by id (an id is an index of the unit table)
    // Null when the id is out of range or its slot is empty.
    virtual CUnit* getUnit(int32_t id) const = 0;
    // Appends the unit, gives it its id and files its name.
    virtual void registerUnit(const String& name, CUnit* unit) = 0;
    // Files a unit under the id it already holds (saved-game loading).
    virtual void registerUnitAt(CUnit* unit) = 0;
    // Forgets a unit that died or was deleted; nothing for an empty slot.
    virtual void removeUnit(int32_t id, const String& name) = 0;

    // ---- the lists that own units and what they leave behind
    // The soldier joins the list of its side (mSide), which owns it.
    virtual void addSoldierToSide(CUnit* soldier) = 0;
    // The vehicle list owns the vehicle (the caller also puts it in the
    // vector of its kind).
    virtual void addVehicle(CUnit* vehicle) = 0;
    // The squad, group or vehicle joins the list of its kind (squads: the
    // list that owns them; vehicles: their kind's vector beside addVehicle).
    // False for a kind without a list.
    virtual bool addToKindList(CUnit* unit) = 0;
    // A dead soldier's corpse; the world owns it.
    virtual void addCorpse(CAIObject* corpse) = 0;
    // A wreck of the ring placed with the dying vehicle's footprint, angle
    // and death model. The model is the world's from now on: without a ring
    // slot it is deleted and the answer is null.
    virtual CWreck* addWreck(const OrientedRect& footprint, float angle, CModelInstance* model) = 0;
    // Where soldiers, vehicles and corpses file their tree items; null
    // while the trees are not built.
    virtual CQuadTree* getSoldierTree() = 0;
    virtual CQuadTree* getVehicleTree() = 0;
    virtual CQuadTree* getCorpseTree() = 0;

    // ---- covers (index = a cover's mIndex)
    virtual int32_t getCoverCount() const = 0;
    // Null when the index, taken as unsigned, is not below the count.
    virtual CCoverPoint* getCover(int32_t index) const = 0;
    // The level's covers by place (squads look for cover in it); null while
    // the tree is not built.
    virtual CQuadTree* getCoverTree() = 0;
    // The level's road net (read from roads.xml), for vehicles that keep to
    // roads.
    virtual CRoadGraph* getRoadGraph() = 0;

    // ---- shots and blasts
    // Scatters an aim in place: two normal draws of the traced generator,
    // dispersion / 300 x distance each (y first, then x).
    virtual void applyDispersion(Point2d& aim, double dispersion, double distance) = 0;
    // A blast of shell at point and time.
    virtual void addImpact(const Point2d& point, CShellInfo* shell, double time) = 0;
    // A shot in flight: scatters aim (the caller's point changes) and lands
    // distance / option.ai.armament.shellspeed after now.
    virtual void addFlight(Point2d& aim, CShellInfo* shell, double now, double distance, double dispersion) = 0;

    // ---- world state
    virtual double getWorldTime() const = 0;
    // The length of the step in progress (what unit motion multiplies by).
    virtual double getTimeStep() const = 0;
    virtual int32_t getCurrentPlayer() const = 0;
    // The side of a player slot (0 allies, 1 axis, 2 neutral); -1 for a
    // player outside the table.
    virtual int32_t getPlayerSide(int32_t player) const = 0;
    // The current player's side; -1 when it has none.
    virtual int32_t getCurrentSide() const = 0;
    // Side 0 speaks Russian (the level description's "USSR" attribute).
    virtual bool isSideZeroUssr() const = 0;
    // The visibility frame number, raised once per drawing pass; units
    // stamp it when they are collected for drawing.
    virtual int32_t getSeenFrame() const = 0;
    // The light of the scene, 0 (night) to 1 (full day), which scales view ranges.
    virtual double getIllumination() const = 0;
    // The number of the next automatic vehicle name: 1, 2, ... from the
    // world's creation, so two runs of a level name their vehicles alike.
    virtual int32_t nextVehicleNumber() = 0;

    // ---- mine fields (index = mine-field id)
    virtual int32_t getMineFieldCount() const = 0;
    // Null when the id, taken as unsigned, is not below the count.
    virtual CMineField* getMineField(int32_t id) const = 0;

    // ---- sight and areas
    // Lists (without owning them) the areas of a kind (4 soldier-bounding,
    // 5 vehicle-bounding, 6 opaque) whose box the segment meets; nothing
    // for another kind.
    virtual void collectAreasOnSegment(const Segment2d& segment, CObstacleSet* set, int32_t kind) = 0;
    // The same areas grown by margin on every side (copies the set owns),
    // among them those the segment passes within margin of: the obstacles
    // of a path search for a unit margin wide from its middle.
    virtual void collectGrownAreasOnSegment(const Segment2d& segment, double margin, CObstacleSet* set,
                                            int32_t kind) = 0;
    // Appends (without owning them) the areas of a kind whose box meets the
    // rectangle; nothing for another kind.
    virtual void collectAreasInRect(const Rect2d& rect, std::vector<const CPolygon*>& out, int32_t kind) = 0;
    // Line of sight between two ground points through the opaque AI areas:
    // blocked when the segment crosses their edges more than once in all.
    virtual bool isVisible(const Point2d& a, const Point2d& b) = 0;
    // The vehicle whose footprint the segment a-b crosses first, strictly
    // between its ends, never leave; null for none.
    virtual CUnit* findVehicleOnSegment(const Point2d& a, const Point2d& b, const CUnit* leave = nullptr) = 0;

    // ---- effects
    // A shell's impact at the point: the ground template above the water
    // level, else the water template at water height. Nothing without a
    // particle manager.
    virtual void spawnImpact(const String& groundTemplate, const String& waterTemplate, const Vector3& point) = 0;
    // The same on the ground (at least at the water level) under the point.
    virtual void spawnImpactOnGround(const String& groundTemplate, const String& waterTemplate,
                                     const Point2d& point) = 0;

    // ---- what soldiers read of the world
    // While set, soldiers with nothing queued do not pick idle clips.
    virtual bool getIdleSwitch() const = 0;

    // ---- strategic points
    // The strategic points a player holds; null for a player the world has
    // no set for.
    virtual CStrategicPointSet* getPlayerPoints(int32_t player) = 0;

    // ---- traffic
    // The level's narrows and whose turn each is (Engine/units/traffic/
    // Narrows.h), found from the vehicle-bounding areas for the widest
    // ground vehicle when first asked after the areas, the units or the
    // widest hull changed; the holds then come back from where the vehicles
    // stand (NarrowTraffic.h).
    virtual CNarrows* getNarrows() = 0;
};

// The AI world, or null while there is none.
AUnitWorld* GetUnitWorld();
// The AI world's constructor registers it (a second world does not replace
// the first), its destructor takes it out again (only itself).
void SetUnitWorld(AUnitWorld* world);
void ClearUnitWorld(AUnitWorld* world);

// The AI world's time, 0.0 without a world.
double UnitWorldTime();
