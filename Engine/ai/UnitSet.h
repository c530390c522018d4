#pragma once
// The AI world of the loaded level: it owns the level's units and knows them
// by integer id and by name, and holds what units and missions consult.
// There is one: the engine start-up makes it, its constructor records it as
// the singleton (CUnitSet::Instance()) and as the units' AI world
// (GetUnitWorld()), its destructor clears both.
//
// Ids index the unit table: 0 the temporary selection group, 1-10 unused,
// 11-255 script groups, units from 256 in registration order; -1 none. The
// table only grows within a level (a removed unit leaves a null slot) and
// only points: lists further up own the units and groups.
//
// Built so far: the unit table and name map, world time, current player,
// the player-to-side table and the mine-field list. The rest of the world
// (unit lists, trees, areas, covers, points, triggers, the script) joins it
// member by member; see docs/architecture.md.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ailib/StrategicPoint.h"
#include "Engine/core/String.h"
#include "Engine/units/UnitWorld.h"

class CMineField;
class CUnit;

class CUnitSet : public AUnitWorld {
public:
    static constexpr int32_t kFirstUnitId = 256;
    static constexpr size_t kTableCapacity = 2000;

    CUnitSet();
    ~CUnitSet() override;
    CUnitSet(const CUnitSet&) = delete;
    CUnitSet& operator=(const CUnitSet&) = delete;

    // The one AI world, or null.
    static CUnitSet* Instance();

    // ---- AUnitWorld
    CUnit* getUnit(int32_t id) const override;
    // Appends the unit: its id is its index (the first unit of a level gets
    // 256). A name already filed keeps its first id.
    void registerUnit(const String& name, CUnit* unit) override;
    // Files the unit under the id it holds (the caller sized the table); an
    // id outside the table is logged and not filed.
    void registerUnitAt(CUnit* unit) override;
    // Empties the unit's slot and erases its name ("Unknown unit name - %s"
    // to the AI log when a non-empty name is not filed); nothing when the
    // slot is empty.
    void removeUnit(int32_t id, const String& name) override;
    double getWorldTime() const override { return mWorldTime; }
    int32_t getCurrentPlayer() const override { return mCurrentPlayer; }
    int32_t getPlayerSide(int32_t player) const override;
    int32_t getMineFieldCount() const override { return int32_t(mMineFields.size()); }
    CMineField* getMineField(int32_t id) const override;

    // Takes the field; its id is the number of fields before it.
    void addMineField(std::unique_ptr<CMineField> field);
    // Back to 256 empty slots with room for 2000, and no names.
    void resetUnitTable();

    // ---- sight and effects (UnitSetQueries.cpp)
    int32_t getSeenFrame() const override { return mSeenFrame; }
    bool isVisible(const Point2d& a, const Point2d& b) override;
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

    std::vector<std::unique_ptr<CMineField>> mMineFields;
    double mWorldTime = -1.0;
    std::map<String, int32_t> mNameToId;
    std::vector<CUnit*> mUnits;
    int32_t mCurrentPlayer = 1;
    // The side of each player slot; slot 0 is the neutral player.
    std::vector<int32_t> mPlayerSides;
    int32_t mSeenFrame = 0;
    StrategicPointList mStrategicPoints;
    std::vector<std::unique_ptr<CBonusPoint>> mBonusPoints;
    // The strategic points each player slot holds (grown to a player's slot
    // when it is first given one).
    std::vector<CStrategicPointSet> mPlayerPoints;

private:
    // The world's frame draws the points through AIWorld().
    void installPointHooks();
    void removePointHooks();
    // Empties the strategic points and every player's set of them.
    void clearStrategicPoints();

    static std::atomic<CUnitSet*> sInstance;
};
