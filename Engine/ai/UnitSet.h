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

    std::vector<std::unique_ptr<CMineField>> mMineFields;
    double mWorldTime = -1.0;
    std::map<String, int32_t> mNameToId;
    std::vector<CUnit*> mUnits;
    int32_t mCurrentPlayer = 1;
    // The side of each player slot; slot 0 is the neutral player.
    std::vector<int32_t> mPlayerSides;

private:
    static std::atomic<CUnitSet*> sInstance;
};
