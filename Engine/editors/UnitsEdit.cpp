/*
 * Places, selects, turns and deletes units of the AI world and writes them out as an auto-spawn
 * script and a unit set file. Console entries and input handlers fill a few fields (template,
 * place, heading, player, name), and CreateSquad and CreateVehicle hand these to PlaceAIUnit. A
 * new unit has to be marked as placed before RecordPlaced runs, since that skips units without the
 * mark. The script is built from the live units but the unit set file from the placed records, so
 * a change to a unit reaches the file only once it is recorded.
 */
#include "Engine/editors/UnitsEdit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/editors/AIUnitPlacing.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/VehicleTypes.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LevelFileNames.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/world/World.h"

namespace {

// Units hold their heading in radians, the editor's fields and both written files in degrees.
// Conversions run in double and are rounded to float once, at the end.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

float HeadingDegrees(const CUnit& unit) { return float(double(unit.mRotation) * kRadiansToDegrees); }

// The kind vectors in the order both writers collect them.
constexpr CUnitSet::KindList kCollectOrder[] = {CUnitSet::kSquads, CUnitSet::kTanks, CUnitSet::kTrucks,
                                                CUnitSet::kArmoredCars, CUnitSet::kGuns, CUnitSet::kBoats,
                                                CUnitSet::kPlanes};

// The model name of a vehicle, the squad template (the row of the squad
// table the reader looks up) of a squad.
WString TypeNameOf(CUnit& unit) {
    // The downcast rests on mKind alone, so a unit of kind kUnitSquad must really be a CSquad. A
    // squad without info gives an empty name rather than an error.
    if (unit.mKind == kUnitSquad) {
        const CSquadInfo* info = static_cast<CSquad&>(unit).mSquadInfo;
        return info ? info->mName : WString();
    }
    return unit.GetTypeName();
}

// The result holds plain pointers into the world, so it must be used up before any unit is deleted
// or the world updated.
std::vector<UnitsEditUnit> Collect(CUnitSet& world) {
    std::vector<UnitsEditUnit> units;
    for (CUnitSet::KindList list : kCollectOrder)
        for (CUnit* unit : world.kindList(list))
            // Hidden units, units deleted but not yet dropped and what the
            // designer did not place stay out.
            if (unit && unit->mShown && !unit->mDead && world.isPlacedUnit(*unit))
                units.push_back(UnitsEditUnit{unit, unit->mKind, unit->mSide, TypeNameOf(*unit)});
    return units;
}

// The reader turns the degrees of `rot` into a float, then into radians
// through a double, held as a float again.
float ReadBackHeading(float degrees) { return float(double(degrees) * kDegreesToRadians); }

// Lets a scratch node format the number the same way ElementOf does, so the length measured is
// that of the attribute text.
size_t FloatTextLength(float value) {
    ConfigNode scratch;
    const String name(u"v");
    scratch.setAttributeFloat(name, value);
    return scratch.getAttributeOr(name, String()).str().size();
}

// The degrees to write for a heading: one the reader turns back into
// exactly this heading, so a save, load and save writes the same text. A
// heading no float of degrees reaches (the degrees are coarser than the
// radians there) becomes the nearest one that is. Of several, the shortest
// text, then the smallest value: the choice depends on the heading alone.
float HeadingToWrite(float radians) {
    // NaN and the infinities have no nearest degree value, and the gaps below could not be
    // compared, so they are written as 0.
    if (!std::isfinite(radians))
        return 0.0f;
    // Nine neighbouring floats are tried: the plain conversion at index 4, then four single steps
    // up and four down, so index 0 is the lowest and index 8 the highest.
    constexpr int kSpan = 4;
    float candidates[2 * kSpan + 1];
    candidates[kSpan] = float(double(radians) * kRadiansToDegrees);
    for (int i = 1; i <= kSpan; ++i) {
        candidates[kSpan + i] = std::nextafter(candidates[kSpan + i - 1], HUGE_VALF);
        candidates[kSpan - i] = std::nextafter(candidates[kSpan - i + 1], -HUGE_VALF);
    }
    // The first pass finds the heading to aim for, the read-back value closest to the original.
    // Near 90 degrees floats lie about 0.0000076 apart, some 0.000000133 radians, while floats
    // near 1.57 radians lie about 0.000000119 apart, so a gap of zero is not always reachable. On
    // equal gaps the smaller heading wins, whatever the order of the candidates.
    float target = ReadBackHeading(candidates[kSpan]);
    double gap = std::fabs(double(target) - double(radians));
    for (float d : candidates) {
        const float back = ReadBackHeading(d);
        const double g = std::fabs(double(back) - double(radians));
        if (g < gap || (g == gap && back < target)) {
            gap = g;
            target = back;
        }
    }
    // The second pass looks only at candidates that read back as the target. The target came from
    // one of them, so at least one matches, and the SIZE_MAX start lets the first match replace
    // the default.
    float best = candidates[kSpan];
    size_t bestLength = SIZE_MAX;
    for (float d : candidates) {
        if (ReadBackHeading(d) != target)
            continue;
        const size_t length = FloatTextLength(d);
        if (length < bestLength || (length == bestLength && d < best)) {
            best = d;
            bestLength = length;
        }
    }
    return best;
}

// Ties a unit kind to its element name and to the section holding such elements. A row's position
// is also the sort key in PlacedUnitElements, so moving rows changes the order of the file.
struct SectionName {
    int32_t kind;
    const char16_t* element;
    const char16_t* section;
};
// In the order the file lists them: by section name.
constexpr SectionName kSections[] = {
    {kUnitPlane, u"AIRPLANE", u"AIRPLANES"}, {kUnitArmoredCar, u"ARMOREDCAR", u"ARMOREDCARS"},
    {kUnitBoat, u"BOAT", u"BOATS"},          {kUnitGun, u"GUN", u"GUNS"},
    {kUnitSquad, u"SQUAD", u"SQUADS"},       {kUnitTank, u"TANK", u"TANKS"},
    {kUnitTruck, u"TRUCK", u"TRUCKS"},
};

// The unit set file of the level being edited, as a store path; empty,
// logged, when no level names a folder (the path would aim at the levels
// folder itself) or one that leaves the asset tree.
WString SoldierSetPath() {
    // The folder is tested as well as the path, because a path built from an empty folder could
    // still pass the asset check.
    const WString folder = CurrentLevelFolder().path;
    const WString path = LevelStorePath(folder, LevelFileText(LevelFile::kSoldierSet));
    if (folder.empty() || !IsSafeAssetPath(path)) {
        Log(u"[UnitsEdit] no level folder: the unit set file is not written\n");
        return WString();
    }
    return path;
}

}  // namespace

// Every entry is registered with this object as its owner, the key by which the destructor removes
// them. The handlers capture this, so no entry may outlive the editor.
CUnitsEdit::CUnitsEdit() {
    CCmdManager* c = CCmdManager::Instance();
    if (!c)
        return;
    const WString none;
    c->AddVariableInt(String(u"uniteditor.edit"), this, [this](int32_t* out) { *out = mEdit; },
                      [this](int32_t v) { SetEdit(v); }, none, 0, 0);
    // Reads empty: the template is only ever set.
    c->AddVariableString(String(u"uniteditor.unittemplate"), this, [](WString* out) { out->clear(); },
                         [this](const WString& v) { SetTemplate(v); }, none, 0, 0);
    c->AddVariableInt(String(u"uniteditor.player"), this, [this](int32_t* out) { *out = mPlayer; },
                      [this](int32_t v) { SetPlayer(v); }, none, 0, 0);
    c->AddVariableString(String(u"uniteditor.unitname"), this, [this](WString* out) { *out = mUnitName; },
                         [this](const WString& v) { SetUnitName(v); }, none, 0, 0);
    // Shown, not set: writing them has no effect.
    c->AddVariableString(String(u"uniteditor.position"), this, [this](WString* out) { *out = mPositionText; },
                         [](const WString&) {}, none, 0, 0);
    c->AddVariableString(String(u"uniteditor.rotation"), this, [this](WString* out) { *out = mRotationText; },
                         [](const WString&) {}, none, 0, 0);
    // Commands take a setter and no getter, so these two values can be set from the console but
    // not read back there.
    c->AddCommandInt(String(u"uniteditor.unittype"), this, [this](int32_t v) { SetUnitType(v); }, none, 0, 0);
    c->AddCommandInt(String(u"uniteditor.vehicletype"), this, [this](int32_t v) { SetVehicleType(v); }, none, 0,
                     0);
    // The integer argument is ignored and the bool result is dropped, so whoever runs the command
    // does not get the outcome as a value.
    c->AddCommandInt(String(u"uniteditor.savelua"), this, [this](int32_t) { SaveAutoSpawn(); }, none,
                     kFlagWritesFiles, 0);
    c->AddCommandInt(String(u"uniteditor.savexml"), this, [this](int32_t) { SaveSoldierSet(); }, none,
                     kFlagWritesFiles, 0);
}

CUnitsEdit::~CUnitsEdit() {
    // The manager is looked up again instead of being kept, so an editor destroyed after the
    // manager simply skips the removal.
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
}

// ---- fields

CUnit* CUnitsEdit::GetSelected() const {
    CUnitSet* world = CUnitSet::Instance();
    CUnit* unit = world && mSelectedId >= 0 ? world->getUnit(mSelectedId) : nullptr;
    // The name is compared as well as the id, so another unit that has taken over the id does not
    // pass for the selection. A dead unit counts as not selected even while the world still lists
    // it.
    return unit && !unit->mDead && unit->mName == mSelectedName ? unit : nullptr;
}

void CUnitsEdit::SetPlayer(int32_t player) {
    CUnitSet* world = CUnitSet::Instance();
    // Without an AI world the count is 0 and every player is refused. With a count of 4, players 0
    // to 3 pass and 4 is refused, leaving the old value in place.
    const int32_t count = world ? world->mPlayerCount : 0;
    if (player < 0 || player >= count) {
        CLogger::Instance().Writef(kLogMain, u"[UnitsEdit] player %d refused: the level has players 0 to %d\n",
                                   player, count - 1);
        return;
    }
    mPlayer = player;
}

// Values out of range are clamped, not refused: -3 becomes kNone and 7 becomes kVehicle. Units
// already placed are not changed; the type counts at the next RecreateUnit.
void CUnitsEdit::SetUnitType(int32_t type) { mUnitType = std::clamp(type, int32_t(kNone), int32_t(kVehicle)); }

// Stored already clamped, so 9 is kept as 6, which VehicleKindOfType turns into kind 4.
void CUnitsEdit::SetVehicleType(int32_t type) { mVehicleType = ClampVehicleType(type); }

// Counts up from 1 until the world knows no such name: with Unit_1 and Unit_3 present the result
// is Unit_2. Nothing is reserved, so two calls with no unit placed in between give the same name.
// Without an AI world the result is Unit_1.
WString CUnitsEdit::MakeUnitName() const {
    const CUnitSet* world = CUnitSet::Instance();
    for (uint32_t n = 1;; ++n) {
        WString name = Format(u"Unit_%u", n);
        if (!world || world->getUnitId(String(name)) == -1)
            return name;
    }
}

// Number and text change together, so the console shows the current place. Only the text is
// rounded: 12.34 and 5 show as 12.3/5.0, while mPosition keeps the full values.
void CUnitsEdit::SetPosition(double x, double y) {
    mPosition = Point2d{x, y};
    mPositionText = Format(u"%.1f/%.1f", x, y);
}

// The angle is not wrapped: 365 stays 365 in the field and in its text.
void CUnitsEdit::SetRotation(float degrees) {
    mRotation = degrees;
    mRotationText = Format(u"%.1f", double(degrees));
    if (CUnit* unit = GetSelected()) {
        unit->SetRotation(float(double(degrees) * kDegreesToRadians));
        // Has to follow the turn, because the record takes the heading from the unit and not from
        // the field.
        RecordPlaced(*unit);
    }
}

// The heading is filled in by hand and not through SetRotation: mSelectedId still names the
// previous selection at that point, and SetRotation would turn that unit.
void CUnitsEdit::SelectUnit(CUnit* unit) {
    if (unit) {
        SetPosition(unit->mPosition.x, unit->mPosition.y);
        // The field follows the unit; the unit is not turned.
        mRotation = HeadingDegrees(*unit);
        mRotationText = Format(u"%.1f", double(mRotation));
        mUnitName = unit->mName.str();
        mSelectedId = unit->mID;
        mSelectedName = unit->mName;
    } else {
        // Place, heading and template stay as they were, so the next unit placed faces the same
        // way as the one just left.
        mUnitName = MakeUnitName();
        mSelectedId = -1;
        mSelectedName = String();
    }
}

void CUnitsEdit::SetEdit(int32_t value) {
    mEdit = value;
    CWorld* world = CWorld::Instance();
    // Leaving the editor returns before the fields are touched and keeps the selection, so coming
    // back finds the same unit if it is still alive.
    if (value == 0) {
        if (world) {
            world->SetActiveEditor(String(u"world"));
            world->mEditMode = kEditNothing;
        }
        return;
    }
    if (world) {
        world->SetActiveEditor(String(u"Units"));
        world->mEditMode = kEditUnits;
    }
    // This only warns. Editing stays on and the fields are still filled.
    if (const CUnitSet* units = CUnitSet::Instance(); !units || !units->mLevelLoaded)
        Log(units ? u"[UnitsEdit] editing is on, but no level's AI data is loaded: no unit can be placed\n"
                  : u"[UnitsEdit] editing is on, but there is no AI world: no unit can be placed\n");
    CUnit* selected = GetSelected();
    mUnitName = selected ? selected->mName.str() : MakeUnitName();
    SetUnitType(mUnitType);
    if (selected)
        SetPosition(selected->mPosition.x, selected->mPosition.y);
    else
        SetPosition(0.0, 0.0);
    // Called even without a selection, to bring the rotation text in line with the number. With
    // one, the unit gets its own heading back by way of degrees, and its record is renewed.
    SetRotation(selected ? HeadingDegrees(*selected) : 0.0f);
}

void CUnitsEdit::SetTemplate(const WString& name) {
    // Setting the name it already has must not delete and remake the selected unit.
    if (name == mTemplate)
        return;
    mTemplate = name;
    // The new unit takes the place and heading fields filled in at selection, but a fresh name,
    // since deleting clears the selection. Its player and type come from the editor's fields, not
    // from the unit replaced.
    if (GetSelected())
        RecreateUnit();
}

// ---- units

void CUnitsEdit::DeleteSelected() {
    CUnit* unit = GetSelected();
    if (!unit)
        return;
    // The id is read for the placed list before the unit is deleted, and the selection is cleared
    // before the world updates. The pointer must not be used after that update.
    if (CUnitSet* world = CUnitSet::Instance())
        world->forgetPlaced(unit->mID);
    unit->Delete();
    SelectUnit(nullptr);
    if (CUnitSet* world = CUnitSet::Instance())
        world->update();
}

// Also the way a first unit is placed, as the delete step does nothing without a selection. With
// type kNone the selected unit is deleted and nothing takes its place.
void CUnitsEdit::RecreateUnit() {
    DeleteSelected();
    if (mUnitType == kSquad)
        CreateSquad();
    else if (mUnitType == kVehicle)
        CreateVehicle(VehicleKindOfType(mVehicleType));
}

// The heading is handed over in degrees, as the field holds it. The new unit is not selected, so a
// further click can place another one.
CUnit* CUnitsEdit::CreateSquad() {
    CUnit* unit = PlaceAIUnit(kUnitSquad, mTemplate, mPosition, mRotation, mPlayer, mUnitName);
    if (!unit) {
        Log(u"[UnitsEdit] no squad template \"" + mTemplate + u"\": no squad placed\n");
        return nullptr;
    }
    CUnitSet::Instance()->markPlaced(*unit);
    RecordPlaced(*unit);
    return unit;
}

// Takes a unit kind, not a vehicle type. RecreateUnit translates first: vehicle type 4 arrives
// here as kind 6.
CUnit* CUnitsEdit::CreateVehicle(int32_t kind) {
    CUnit* unit = PlaceAIUnit(kind, mTemplate, mPosition, mRotation, mPlayer, mUnitName);
    if (!unit) {
        CLogger::Instance().Writef(kLogMain, u"[UnitsEdit] no vehicle of kind %d and type \"%s\": nothing placed\n",
                                   kind, mTemplate.c_str());
        return nullptr;
    }
    CUnitSet::Instance()->markPlaced(*unit);
    RecordPlaced(*unit);
    return unit;
}

// ---- input

int32_t CUnitsEdit::OnKeyDown(const InputEvent& event) {
    // Both keys act on the selection, and the result is 0 even when one of them did something.
    if (event.code == kKeyEscape)
        SelectUnit(nullptr);
    else if (event.code == kKeyDelete)
        DeleteSelected();
    return 0;
}

int32_t CUnitsEdit::OnMouseAxis(const InputEvent& event) {
    CWorld* world = CWorld::Instance();
    Vector3 at;
    if (!world || !world->GetPickedPoint(&at))
        return 0;
    // The place field follows the cursor only while nothing is selected. With a selection it stays
    // on the unit, so remaking the unit puts it back on the same spot.
    if (!GetSelected())
        SetPosition(at.x, at.y);
    // One wheel notch turns by 5 degrees, so three notches up from 10 give 25. The early return
    // above means that turning also needs a ground point under the cursor.
    if (event.code == kInputAxisWheel && IsKeyDown(kKeyLeftAlt)) {
        SetRotation(mRotation + float(event.value) * 5.0f / float(kInputWheelNotch));
        return 1;
    }
    return 0;
}

int32_t CUnitsEdit::OnMouseDown(const InputEvent& event) {
    CWorld* world = CWorld::Instance();
    CUnitSet* units = CUnitSet::Instance();
    Vector3 at;
    if (event.code != 0)
        return 0;
    if (!world || !units || !world->GetPickedPoint(&at)) {
        Log(units ? u"[UnitsEdit] click refused: no ground point under the cursor\n"
                  : u"[UnitsEdit] click refused: there is no AI world\n");
        return 0;
    }
    // A click that finds nothing selected keeps the name the designer gave
    // (two clicks place two units of that name); leaving a selection takes
    // a fresh name, as Escape does.
    CUnit* picked = units->getUnit(units->mSelectedId);
    if (picked || GetSelected())
        SelectUnit(picked);
    // Asked again because the selection may just have changed. A click that leaves a selection for
    // empty ground clears it and places a new unit in one go.
    if (!GetSelected()) {
        SetPosition(at.x, at.y);
        RecreateUnit();
    }
    return 0;
}

// Clearing also picks a fresh name, worked out against the units the world has at that moment.
void CUnitsEdit::OnLevelLoaded() { SelectUnit(nullptr); }

// ---- files

std::vector<UnitsEditUnit> CUnitsEdit::SpawnOrder(CUnitSet& world) {
    // The stable sort keeps the collecting order for units equal in side and type name. Side 2
    // comes before side 1, and within a side type "b" comes before "a".
    std::vector<UnitsEditUnit> units = Collect(world);
    std::stable_sort(units.begin(), units.end(), [](const UnitsEditUnit& a, const UnitsEditUnit& b) {
        if (a.side != b.side)
            return a.side > b.side;
        return a.typeName > b.typeName;
    });
    return units;
}

bool CUnitsEdit::ElementOf(CUnit& unit, PlacedUnitElement& out) {
    const int32_t kind = unit.mKind;
    const auto it = std::find_if(std::begin(kSections), std::end(kSections),
                                 [kind](const SectionName& s) { return s.kind == kind; });
    // A kind without a row in the table leaves out untouched, so callers must check the result
    // before using it.
    if (it == std::end(kSections))
        return false;
    ConfigNode element{String(it->element)};
    element.attributes[String(u"type")] = String(TypeNameOf(unit));
    // The player is written, not the side. PlacedUnitElements gets the side back from the player
    // through the world.
    element.setAttributeInt(String(u"player"), unit.mPlayer);
    element.setAttributeFloat(String(u"x"), float(unit.mPosition.x));
    element.setAttributeFloat(String(u"y"), float(unit.mPosition.y));
    element.setAttributeFloat(String(u"rot"), HeadingToWrite(unit.mRotation));
    element.attributes[String(u"id")] = unit.mName;
    if (kind == kUnitPlane) {
        // Without these a bomber would read back as a reconnaissance plane
        // at 150 m.
        PlaneSpec plane;
        // The hook may be unset or may decline the unit. The spec is then reset to its defaults,
        // so nothing a declining hook has half filled in gets written.
        if (!PlaneSpecOf() || !PlaneSpecOf()(unit, plane))
            plane = PlaneSpec{};
        element.attributes[String(u"planetype")] = String(CUnitSet::planeRoleName(plane.role));
        element.setAttributeInt(String(u"charge"), plane.charge);
        element.setAttributeFloat(String(u"maxH"), float(plane.maxHeight));
    }
    out = PlacedUnitElement{String(it->section), std::move(element)};
    return true;
}

// Replaces the whole record under the unit's id with its present state. For a unit that is not
// placed, or of a kind without a section, the records stay as they are.
void CUnitsEdit::RecordPlaced(CUnit& unit) {
    CUnitSet* world = CUnitSet::Instance();
    PlacedUnitElement placed;
    if (world && world->isPlacedUnit(unit) && ElementOf(unit, placed))
        world->setPlacedRecord(unit.mID, placed.section, std::move(placed.element));
}

// Works from the records and not from the live units, so a hidden unit with a record is still
// written here while the auto-spawn script leaves it out.
std::vector<PlacedUnitElement> CUnitsEdit::PlacedUnitElements(CUnitSet& world) {
    // Each as it was read or placed, in the file's order: by section, then
    // side and type name, each descending, as the file was written (a file
    // of this writer reads back in its own order).
    std::vector<const PlacedUnitRecord*> records;
    // The list points into the world's records to spare copies while sorting, so the records must
    // not change before the elements are copied out below.
    for (const SectionName& section : kSections)
        for (const PlacedUnitRecord& record : world.placedRecords())
            if (record.section == String(section.section))
                records.push_back(&record);
    const auto sectionOf = [](const PlacedUnitRecord* r) {
        return std::find_if(std::begin(kSections), std::end(kSections),
                            [r](const SectionName& s) { return r->section == String(s.section); });
    };
    // The element does not hold a side, so it is looked up from the player; an element without
    // that attribute counts as player 0.
    const auto sideOf = [&world](const PlacedUnitRecord* r) {
        return world.getPlayerSide(r->element.getAttributeInt(String(u"player"), 0));
    };
    const auto typeOf = [](const PlacedUnitRecord* r) { return r->element.getAttributeOr(String(u"type"), String()).str(); };
    std::stable_sort(records.begin(), records.end(), [&](const PlacedUnitRecord* a, const PlacedUnitRecord* b) {
        if (sectionOf(a) != sectionOf(b))
            return sectionOf(a) < sectionOf(b);
        if (sideOf(a) != sideOf(b))
            return sideOf(a) > sideOf(b);
        return typeOf(a) > typeOf(b);
    });
    std::vector<PlacedUnitElement> out;
    for (const PlacedUnitRecord* record : records)
        out.push_back(PlacedUnitElement{record->section, record->element});
    // Records whose section is not in the table follow at the end in the world's order, so saving
    // does not lose them.
    for (const PlacedUnitRecord& record : world.placedRecords())
        if (sectionOf(&record) == std::end(kSections))
            out.push_back(PlacedUnitElement{record.section, record.element});
    return out;
}

std::string CUnitsEdit::SoldierSetText(CUnitSet& world, const uint8_t* old, size_t oldSize) {
    ConfigKey key(String(u"SOLDIER_SET"));
    // The root's attributes (script, includes, players and their sides) and
    // the level save's type list survive; the placed units are made again
    // from the AI world.
    // Read as the level's check reads it, so an entry carries only what the
    // check passes (no leaf text written back as text); one that does not
    // read is not written over.
    ConfigKey previous(String(u"SOLDIER_SET"));
    previous.strict = true;
    // Having no old file is no error: the root then starts without attributes and each section is
    // made as needed.
    if (old && !previous.loadFromBytes(old, oldSize, String(LevelFileText(LevelFile::kSoldierSet)))) {
        Log(u"[UnitsEdit] the unit set file does not read (" + previous.error + u"): it is kept as it is\n");
        return std::string();
    }
    if (old) {
        key.root.attributes = previous.root.attributes;
        for (const ConfigNode& section : previous.root.children) {
            // Only the section's name and its type list entries are carried over. A section left
            // without entries is dropped here and made again below if a placed unit needs it.
            ConfigNode kept{section.name};
            for (const ConfigNode& element : section.children)
                if (IsSoldierSetTypeListEntry(element))
                    kept.addChild(element);
            if (kept.childCount() > 0)
                key.root.addChild(std::move(kept));
        }
    }
    // Sections kept from the old file stay where they were and missing ones are added at the end.
    // If two kept sections share a name, the units go into the later one.
    for (PlacedUnitElement& placed : PlacedUnitElements(world)) {
        ConfigNode* section = nullptr;
        for (ConfigNode& s : key.root.children)
            if (s.name == placed.section)
                section = &s;
        if (!section) {
            key.root.addChild(ConfigNode{placed.section});
            // The pointer is taken after the section is added, since adding can move the children,
            // and it is looked up afresh for each unit for the same reason.
            section = &key.root.children.back();
        }
        section->addChild(std::move(placed.element));
    }
    WString text;
    if (!key.writeText(text))
        return std::string();
    return WideToUtf8(text);
}

bool CUnitsEdit::SaveSoldierSet() {
    CUnitSet* world = CUnitSet::Instance();
    const WString path = SoldierSetPath();
    if (!world || path.empty())
        return false;
    MemFile old;
    // The old content has to be read before the new text is built, because its attributes and type
    // lists go into that text. If it cannot be read, null is passed and the file is made from
    // nothing.
    const bool haveOld = ReadAssetFile(String(path), old);
    const std::string text =
        SoldierSetText(*world, haveOld ? old.GetData() : nullptr, haveOld ? size_t(old.GetSize()) : 0);
    // An empty text means failure and stops before the write, so an old file that did not parse
    // stays on disk as it was.
    if (text.empty() || !WriteAssetFile(String(path), text.data(), text.size())) {
        Log(u"[UnitsEdit] the unit set file \"" + path + u"\" was not written\n");
        return false;
    }
    Log(u"[UnitsEdit] wrote the unit set file \"" + path + u"\"\n");
    return true;
}

std::string CUnitsEdit::AutoSpawnText(CUnitSet& world) {
    std::string text = "function AutoSpawn()\n\n";
    const CActionsEdit* actions = CActionsEdit::Current();
    const ActionTemplate* squadTemplate = actions ? actions->FindTemplate(u"Spawn squad") : nullptr;
    const ActionTemplate* vehicleTemplate = actions ? actions->FindTemplate(u"Spawn vehicle") : nullptr;
    std::unique_ptr<CAction> squadAction = squadTemplate ? squadTemplate->CreateAction() : nullptr;
    std::unique_ptr<CAction> vehicleAction = vehicleTemplate ? vehicleTemplate->CreateAction() : nullptr;
    // The templates are found by name, so the casts check that they really make spawn actions. If
    // either does not, no unit is written, not even of the other sort.
    auto* squadSpawn = dynamic_cast<CSpawnUnitAction*>(squadAction.get());
    auto* vehicleSpawn = dynamic_cast<CSpawnUnitAction*>(vehicleAction.get());
    if (squadSpawn && vehicleSpawn) {
        // The same two action objects serve all units, so every field has to be set on each pass,
        // or a value of the previous unit would end up in the script.
        for (const UnitsEditUnit& u : SpawnOrder(world)) {
            const bool vehicle = (u.unit->mTypeFlag & kTypeVehicle) != 0;
            CSpawnUnitAction& spawn = vehicle ? *vehicleSpawn : *squadSpawn;
            spawn.SetPlayer(u.unit->mPlayer);
            spawn.SetUnitName(u.unit->mName.str());
            spawn.SetPosition(u.unit->mPosition.x, u.unit->mPosition.y);
            spawn.SetRotation(HeadingToWrite(u.unit->mRotation));
            spawn.SetTemplate(u.typeName);
            spawn.SetUnitType(vehicle ? kVehicle : kSquad);
            // Kind 6 is written as vehicle type 4. Kind 1 becomes type 1 and not 0, although both
            // types make that kind, because the lookup starts at 1.
            if (vehicle)
                spawn.SetVehicleType(VehicleTypeOfKind(u.kind));
            text += '\t';
            spawn.WriteText(text, 0);
        }
    } else {
        Log(u"[UnitsEdit] no spawn actions \"Spawn squad\" and \"Spawn vehicle\": the auto-spawn script spawns nothing\n");
    }
    // The function is closed even when no unit was written, so the script still defines AutoSpawn.
    text += "\nend";
    // Written as text: every line end is CR LF.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // The text must hold bare line feeds up to here; a CR LF already in it would come out as
        // CR CR LF.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool CUnitsEdit::SaveAutoSpawn() {
    CUnitSet* world = CUnitSet::Instance();
    const WString folder = CurrentLevelFolder().path;
    if (!world || folder.empty()) {
        Log(u"[UnitsEdit] no level folder: the auto-spawn script is not written\n");
        return false;
    }
    const WString path = LevelStorePath(folder, LevelFileText(LevelFile::kAutoSpawn));
    const std::string text = AutoSpawnText(*world);
    if (!WriteAssetFile(String(path), text.data(), text.size())) {
        // Neither file changes.
        Log(u"[UnitsEdit] the auto-spawn script \"" + path + u"\" was not written\n");
        return false;
    }
    Log(u"[UnitsEdit] wrote the auto-spawn script \"" + path + u"\"\n");
    // The script is already on disk by now, so false from here means that the script was written
    // and the unit set file was not.
    return SaveSoldierSet();
}
