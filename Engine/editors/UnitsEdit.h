#pragma once
// The units editor: the world's "Units" editor. It places squads and
// vehicles of the AI world from a template at a ground position, selects,
// turns and deletes them, and writes the level's auto-spawn script
// (Scripts\AutoSpawn.lua) and its unit set file (docs/formats/soldierset.md)
// from the AI world's shown units.
//
// It acts through its uniteditor.* console entries; nothing feeds it input
// yet. Input handlers take the ground point from the world
// (CWorld::GetPickedPoint) and Alt from the engine's keyboard state.
//
// The selected unit is kept by id and name and looked up in the AI world
// each time, so a unit the world has deleted (a new level, a script) is
// never touched through a stale pointer.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Ground2d.h"
#include "Engine/world/WorldEditor.h"

class CUnit;
class CUnitSet;

// What the unit set file writer puts in for one unit; the auto-spawn
// writer takes the same collection.
struct UnitsEditUnit {
    CUnit* unit = nullptr;
    int32_t kind = 0;
    int32_t side = 0;
    WString typeName;
};

class CUnitsEdit : public AWorldEditor, public CSignalReceiver {
public:
    enum UnitType : int32_t { kNone = 0, kSquad = 1, kVehicle = 2 };

    // Registers the uniteditor.* entries with the console.
    CUnitsEdit();
    // Takes them away again.
    ~CUnitsEdit() override;
    CUnitsEdit(const CUnitsEdit&) = delete;
    CUnitsEdit& operator=(const CUnitsEdit&) = delete;

    // ---- console entries
    // uniteditor.edit: 0 gives the world back to "world" (edit mode 0);
    // otherwise "Units" is active (edit mode 5) and the fields take the
    // selected unit's name, place and heading (a fresh name and 0 without).
    void SetEdit(int32_t value);
    // uniteditor.unittemplate: a new template replaces the selected unit
    // by one of that template (not selected).
    void SetTemplate(const WString& name);
    // uniteditor.player: players the AI world has (0 to its count - 1); any
    // other is refused, logged.
    void SetPlayer(int32_t player);
    void SetUnitName(const WString& name) { mUnitName = name; }
    void SetUnitType(int32_t type);
    void SetVehicleType(int32_t type);
    // uniteditor.savelua: the auto-spawn script, then the unit set file.
    // False, logged, when either was not written.
    bool SaveAutoSpawn();
    // uniteditor.savexml. False, logged, when not written.
    bool SaveSoldierSet();

    // ---- parts of the above
    // "Unit_%u" with the smallest n whose name no unit of the AI world has.
    WString MakeUnitName() const;
    void SetPosition(double x, double y);
    // Degrees; turns the selected unit too.
    void SetRotation(float degrees);
    // The fields take u's place, heading and name; without u a fresh name.
    void SelectUnit(CUnit* unit);
    void DeleteSelected();
    // Deletes the selected unit, then places one of the unit type.
    void RecreateUnit();
    // The new unit, registered and listed by the AI world; null, logged,
    // when none was made.
    CUnit* CreateSquad();
    CUnit* CreateVehicle(int32_t kind);

    // ---- input (scan codes; axis 90 the wheel)
    int32_t OnKeyDown(const InputEvent& event) override;
    int32_t OnMouseAxis(const InputEvent& event) override;
    int32_t OnMouseDown(const InputEvent& event) override;
    // Nothing stays selected of the level before.
    void OnLevelLoaded() override;

    // The shown units in the script's order (side, then type name, each
    // descending; ties in list order).
    static std::vector<UnitsEditUnit> SpawnOrder(CUnitSet& world);
    // The placed units' elements, each as it was read or placed (units the
    // AI world could not build included), sections in the unit set file's
    // order AIRPLANES, ARMOREDCARS, BOATS, GUNS, SQUADS, TANKS, TRUCKS. The
    // level save writes them too.
    static std::vector<PlacedUnitElement> PlacedUnitElements(CUnitSet& world);
    // A placed unit's element as the units editor writes it; false for a
    // kind the file has no section for.
    static bool ElementOf(CUnit& unit, PlacedUnitElement& out);
    // The unit's record in the AI world made anew from the unit, after the
    // designer placed or turned it.
    static void RecordPlaced(CUnit& unit);
    // The unit set file's text for these units under the root attributes
    // and beside the type list of old (a SOLDIER_SET file's bytes, or none);
    // empty when old is given but does not read as the level's check reads
    // it, which is then not written over.
    static std::string SoldierSetText(CUnitSet& world, const uint8_t* old, size_t oldSize);
    // The auto-spawn script's bytes (CR LF line ends): one spawn action's
    // text per unit, from the templates "Spawn squad" and "Spawn vehicle".
    static std::string AutoSpawnText(CUnitSet& world);

    CUnit* GetSelected() const;
    int32_t GetEdit() const { return mEdit; }
    int32_t GetPlayer() const { return mPlayer; }
    const Point2d& GetPosition() const { return mPosition; }
    float GetRotation() const { return mRotation; }
    const WString& GetTemplate() const { return mTemplate; }
    const WString& GetUnitName() const { return mUnitName; }
    const WString& GetPositionText() const { return mPositionText; }
    const WString& GetRotationText() const { return mRotationText; }
    int32_t GetUnitType() const { return mUnitType; }
    int32_t GetVehicleType() const { return mVehicleType; }

private:
    int32_t mPlayer = 1;
    Point2d mPosition;
    float mRotation = 0.0f;
    WString mTemplate;
    WString mUnitName;
    WString mPositionText;
    WString mRotationText;
    int32_t mUnitType = kSquad;
    int32_t mVehicleType = 1;
    int32_t mSelectedId = -1;
    String mSelectedName;
    int32_t mEdit = 0;
};
