/*
 * Turns an action template's Lua text into finished script by replacing its parameter tokens, and
 * lets the level editor set those parameters. While edited, an action is registered: its console
 * entries and its world editor slot are added together by Register and taken away together by
 * Unregister. The spawn action also keeps a preview unit in the AI world's unit set, which can be
 * emptied independently, so the unit is looked up again before each use. The move action stores a
 * unit id and a finish point instead, and draws markers for both. Save and Load use bare field
 * sequences, and Realise afterwards builds the preview from a loaded spawn record.
 */
#include "Engine/editors/Action.h"

#include <algorithm>
#include <cmath>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/LuaText.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/editors/AIUnitPlacing.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/EditOverlay.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/VehicleTypes.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/units/AIObject.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/World.h"
#include "Engine/objects/Ground.h"

namespace {

// Actions hold headings in degrees while units hold radians: 90 here is about 1.5708 on the unit.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr float kMarkerSize = 3.0f;
constexpr uint32_t kMarkerColour = 0x8000ff00u;
constexpr uint32_t kLineColour = 0xc000ff00u;

// A name as it stands between the template's double quotes. '%' goes as
// its escape too, so no token of the template can stand inside a name and
// a later substitution never changes it.
WString LuaBody(const WString& text) {
    WString body;
    // Lua reads \037 as character 37, the percent sign. All three digits are written so that a
    // digit after it stays separate: "5%2" becomes "5\0372", which Lua reads back as "5%2".
    for (char16_t c : Utf8ToWide(LuaStringBody(text)))
        body += c == u'%' ? WString(u"\\037") : WString(1, c);
    return body;
}

// Narrowing to float first matches what GetText does with coordinates, so the panel shows the same
// two decimals as the script.
WString PairText(double x, double y) { return Format(u"%.2f/%.2f", double(float(x)), double(float(y))); }

// False without a world or without a picked point; callers use the point only after true.
bool PickedPoint(Vector3& point) {
    CWorld* world = CWorld::Instance();
    return world && world->GetPickedPoint(&point) != 0;
}

void LogAction(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

// ---- CAction

CAction::~CAction() { Unregister(); }

// Returns a reference, so the case without a template needs a string that outlives the call.
const WString& CAction::TemplateText() const {
    static const WString kNone;
    return mTemplate ? mTemplate->text : kNone;
}

String CAction::EditorName() const { return String(mTemplate ? mTemplate->name : WString()); }

void CAction::SetWorldEditMode(int32_t mode) const {
    if (WorldServices().setEditMode)
        WorldServices().setEditMode(mode);
}

// mEdit changes before the virtual calls, and overrides test it after calling this one. Switching
// on does not register the action; that is a separate call to Register.
void CAction::SetEdit(int32_t on) {
    mEdit = on;
    if (on) {
        Show();
    } else {
        Hide();
        Unregister();
    }
}

void CAction::Register() {
    // Set even when there is no world: the overrides have added their console entries by now, and
    // Unregister removes them only when this flag is set.
    mRegistered = true;
    CWorld* world = CWorld::Instance();
    if (!world)
        return;
    if (FAILED(world->AddEditor(EditorName(), this)))
        LogAction(Format(u"[Actions] \"%s\" is already being edited\n", EditorName().c_str()));
    world->SetActiveEditor(EditorName());
}

// Destructors of derived classes call this first and ~CAction calls it again; the cleared flag
// makes the second call do nothing.
void CAction::Unregister() {
    if (!mRegistered)
        return;
    mRegistered = false;
    // The console entries hold lambdas that capture this action, so they have to go before the
    // action does.
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
    if (CWorld* world = CWorld::Instance()) {
        // Two actions of one template share a name, and the second fails to join the registry.
        // Comparing the pointer keeps it from removing the first one's entry.
        if (world->FindEditor(EditorName()) == this)
            world->RemoveEditor(EditorName());
        world->SetActiveEditor(String(u"world"));
    }
    SetWorldEditMode(0);
}

void CAction::WriteText(std::string& out, int32_t indent) const {
    const std::string text = WideToUtf8(GetText());
    const std::string tabs(size_t(std::max(indent, 0)), '\t');
    out += tabs;
    // Tabs follow a line end only if more text comes: with indent 1, "a\nb\n" becomes
    // "\ta\n\tb\n". Empty text still yields the leading tabs.
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += tabs;
    }
}

bool CAction::ReplaceAll(WString& text, std::u16string_view token, std::u16string_view value) {
    // An empty token is found at every position, the end included, so the loop below would never
    // finish.
    if (token.empty())
        return false;
    bool found = false;
    for (size_t at = text.find(token); at != WString::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), value);
        at += value.size();
        found = true;
    }
    return found;
}

bool CAction::ReplaceInt(WString& text, std::u16string_view token, int32_t value) {
    return ReplaceAll(text, token, Format(u"%i", value));
}

bool CAction::ReplaceFloat(WString& text, std::u16string_view token, float value) {
    return ReplaceAll(text, token, Format(u"%.2f", double(value)));
}

// ---- CSpawnUnitAction

CSpawnUnitAction::~CSpawnUnitAction() {
    // The unit set owns the preview, so it is removed through DeletePreview and not with delete.
    // ~CAction could not do it, as this class's part is gone by then.
    Unregister();
    DeletePreview();
}

const char16_t* CSpawnUnitAction::TypeName(int32_t vehicleType) {
    // Indexed by vehicle type, so the order of the names is the numbering of the types.
    static constexpr const char16_t* kNames[kVehicleTypeCount] = {
        u"", u"_TypeTank", u"_TypeTruck", u"_TypeArmoredCar", u"_TypeGun", u"_TypeBoat", u"_TypePlane"};
    return vehicleType >= 0 && vehicleType < kVehicleTypeCount ? kNames[vehicleType] : u"";
}

// No token here is the beginning of another and no inserted value contains '%', so the order of
// the replacements is free. A new token such as "%xMax" would have to be replaced before "%x".
WString CSpawnUnitAction::GetText() const {
    WString text = TemplateText();
    ReplaceAll(text, u"%name", LuaBody(mUnitName));
    ReplaceAll(text, u"%template", LuaBody(mUnitTemplate));
    ReplaceFloat(text, u"%x", float(mPosition.x));
    ReplaceFloat(text, u"%y", float(mPosition.y));
    ReplaceFloat(text, u"%rot", mRotation);
    ReplaceInt(text, u"%playerID", mPlayer);
    ReplaceAll(text, u"%type", TypeName(mVehicleType));
    return text;
}

// mPreview may point to a unit that is gone, so it is only compared until two checks pass: the set
// has not been cleared since the unit was made, and the stored id still leads to the same pointer.
// Reach the preview through this method, not through the field.
CUnit* CSpawnUnitAction::Preview() const {
    const CUnitSet* set = CUnitSet::Instance();
    if (!mPreview || !set || set->clearCount() != mPreviewClear)
        return nullptr;
    return set->getUnit(mPreviewId) == mPreview ? mPreview : nullptr;
}

void CSpawnUnitAction::DeletePreview() {
    if (CUnit* unit = Preview()) {
        unit->Delete();
        // A live preview implies that the set exists, so Instance() needs no check here.
        CUnitSet::Instance()->update();
    }
    mPreview = nullptr;
    mPreviewId = -1;
}

void CSpawnUnitAction::SetEdit(int32_t on) {
    CAction::SetEdit(on);
    if (!mEdit)
        return;
    CUnitSet* set = CUnitSet::Instance();
    if (mPlaced && !Preview())
        RecreateUnit();  // the AI world was emptied since
    CUnit* unit = Preview();
    if (unit) {
        mUnitName = unit->mName.str();
    } else {
        // Takes the first free number: with ActionUnit_1 in use, the name becomes ActionUnit_2.
        // Without an AI world the first name is taken at once.
        for (uint32_t n = 1;; ++n) {
            mUnitName = Format(u"ActionUnit_%u", n);
            if (!set || set->getUnitId(String(mUnitName)) == -1)
                break;
        }
    }
    mUnitType = mTemplate && mTemplate->name == u"Spawn squad" ? 1 : 2;
    // The fields are read back from the live unit; without one, position and heading return to 0
    // whatever they held before.
    SetPosition(unit ? unit->mPosition.x : 0.0, unit ? unit->mPosition.y : 0.0);
    SetRotation(unit ? float(double(unit->mRotation) * kRadiansToDegrees) : 0.0f);
}

void CSpawnUnitAction::Show() {
    if (CUnit* unit = Preview())
        unit->SetShown(true);
}

void CSpawnUnitAction::Hide() {
    if (CUnit* unit = Preview())
        unit->SetShown(false);
}

void CSpawnUnitAction::Register() {
    // The base method does not test the flag, so without this a second call would add the console
    // entries twice.
    if (mRegistered)
        return;
    if (CCmdManager* c = CCmdManager::Instance()) {
        // The same owner pointer goes with each entry, which lets Unregister remove them with one
        // RemoveOwner call.
        const void* me = this;
        const WString none;
        c->AddVariableInt(String(u"spawn_unit_action.edit"), me, [this](int32_t* v) { *v = GetEdit(); },
                          [this](int32_t v) { SetEdit(v); }, none, 0, 0);
        c->AddVariableString(String(u"spawn_unit_action.unittemplate"), me, [](WString* v) { v->clear(); },
                             [this](const WString& v) { SetTemplate(v); }, none, 0, 0);
        c->AddVariableInt(String(u"spawn_unit_action.player"), me, [this](int32_t* v) { *v = mPlayer; },
                          [this](int32_t v) { SetPlayer(v); }, none, 0, 0);
        c->AddVariableString(String(u"spawn_unit_action.unitname"), me, [this](WString* v) { *v = mUnitName; },
                             [this](const WString& v) { mUnitName = v; }, none, 0, 0);
        // Position and rotation can only be read from the console: their setters ignore the value.
        c->AddVariableString(String(u"spawn_unit_action.position"), me, [this](WString* v) { *v = mPositionText; },
                             [](const WString&) {}, none, 0, 0);
        c->AddVariableString(String(u"spawn_unit_action.rotation"), me, [this](WString* v) { *v = mRotationText; },
                             [](const WString&) {}, none, 0, 0);
        c->AddCommandInt(String(u"spawn_unit_action.unittype"), me, [this](int32_t v) { SetUnitType(v); }, none, 0,
                         0);
        c->AddCommandInt(String(u"spawn_unit_action.vehicletype"), me, [this](int32_t v) { SetVehicleType(v); },
                         none, 0, 0);
    }
    CAction::Register();
}

bool CSpawnUnitAction::SetPlayer(int32_t player) {
    // The player becomes an index into the AI world's side table.
    const CUnitSet* set = CUnitSet::Instance();
    // Valid players run from 0 to mPlayerCount - 1: with two players, 0 and 1 pass and 2 is
    // refused.
    if (!set || player < 0 || player >= set->mPlayerCount) {
        LogAction(Format(u"[Actions] player %i is not a player of the level: kept %i\n", player, mPlayer));
        return false;
    }
    mPlayer = player;
    return true;
}

// Does not move a preview that already stands; the new place takes effect at the next
// RecreateUnit. SetRotation, in contrast, turns the unit at once.
void CSpawnUnitAction::SetPosition(double x, double y) {
    mPosition = {x, y};
    mPositionText = Format(u"%.1f/%.1f", double(float(x)), double(float(y)));
}

void CSpawnUnitAction::SetRotation(float degrees) {
    mRotation = degrees;
    mRotationText = Format(u"%.1f", double(degrees));
    if (CUnit* unit = Preview())
        unit->SetRotation(float(double(degrees) * kDegreesToRadians));
}

void CSpawnUnitAction::SetTemplate(const WString& unitTemplate) {
    if (unitTemplate == mUnitTemplate)
        return;
    mUnitTemplate = unitTemplate;
    // With no live preview only the name is stored, even if the action counts as placed.
    if (Preview())
        RecreateUnit();
}

void CSpawnUnitAction::SetUnitType(int32_t type) { mUnitType = std::clamp(type, int32_t(0), int32_t(2)); }

void CSpawnUnitAction::SetVehicleType(int32_t type) { mVehicleType = ClampVehicleType(type); }

void CSpawnUnitAction::RecreateUnit() {
    DeletePreview();
    // Decided before anything can fail, so the wish for a preview survives a missing AI world or a
    // template that makes no unit, and SetEdit can try again later.
    mPlaced = mUnitType == 1 || mUnitType == 2;
    CUnitSet* set = CUnitSet::Instance();
    if (!mPlaced || !set)
        return;
    CUnit* u = PlaceAIUnit(mUnitType == 1 ? int32_t(kUnitSquad) : VehicleKindOfType(mVehicleType), mUnitTemplate,
                           mPosition, mRotation, mPlayer, mUnitName);
    if (!u) {
        LogAction(Format(u"[Actions] no preview unit of \"%s\": the template makes no unit\n", mUnitTemplate.c_str()));
        return;
    }
    // Pointer, id and clear count belong together: Preview needs all three to recognise the unit.
    mPreview = u;
    mPreviewId = u->mID;
    mPreviewClear = set->clearCount();
}

// The fields carry no tags, so Load must read them in exactly this order and width; change both
// together.
bool CSpawnUnitAction::Save(CSaveBuffer& b) const {
    return b.Write4(mPlayer) && b.WritePoint2d(mPosition.x, mPosition.y) && b.Write4(mRotation) &&
           b.WriteString(mUnitName) && b.WriteString(mPositionText) && b.WriteString(mRotationText) &&
           b.WriteString(mUnitTemplate) && b.Write4(mUnitType) && b.Write4(mVehicleType) &&
           b.Write1(uint8_t(mPlaced ? 1 : 0));
}

bool CSpawnUnitAction::Load(CSaveBuffer& b) {
    uint8_t placed = 0;
    const bool whole = b.Read4(mPlayer) && b.ReadPoint2d(mPosition.x, mPosition.y) && b.Read4(mRotation) &&
                       b.ReadString(mUnitName) && b.ReadString(mPositionText) && b.ReadString(mRotationText) &&
                       b.ReadString(mUnitTemplate) && b.Read4(mUnitType) && b.Read4(mVehicleType) &&
                       b.Read1(placed);
    // A unit at no place or heading is never made: the record is refused.
    if (!whole || !std::isfinite(mPosition.x) || !std::isfinite(mPosition.y) || !std::isfinite(mRotation))
        return false;
    mPlaced = placed == 1;
    return true;
}

void CSpawnUnitAction::Realise() {
    if (mPlaced) {
        RecreateUnit();
        // RecreateUnit derives the flag anew from the unit type; restoring it keeps what the
        // record said for the next Save.
        mPlaced = true;
    }
    // Hidden until the action is edited.
    Hide();
}

int32_t CSpawnUnitAction::OnMouseAxis(const InputEvent& event) {
    Vector3 ground;
    // The position follows the cursor only until a preview stands; after that it changes with a
    // click.
    if (PickedPoint(ground) && !Preview())
        SetPosition(ground.x, ground.y);
    if (event.code == kInputAxisWheel && IsKeyDown(kKeyLeftAlt)) {
        // One wheel notch turns by 5 degrees, half a notch by 2.5. The angle is not wrapped, so
        // 358 goes on to 363.
        SetRotation(mRotation + float(event.value) * 5.0f / float(kInputWheelNotch));
        return 1;
    }
    return 0;
}

int32_t CSpawnUnitAction::OnMouseDown(const InputEvent& event) {
    Vector3 ground;
    if (PickedPoint(ground) && event.code == 0) {
        SetPosition(ground.x, ground.y);
        // Replaces any earlier preview, so clicking again moves the unit to the new point.
        RecreateUnit();
    }
    return 0;
}

// ---- CMoveUnitAction

CMoveUnitAction::CMoveUnitAction(const ActionTemplate* actionTemplate) : CAction(actionTemplate) {}

CMoveUnitAction::~CMoveUnitAction() { Unregister(); }

// Looked up by id on each call and not kept as a pointer, so a unit that has left the set gives
// null.
CUnit* CMoveUnitAction::Unit() const {
    const CUnitSet* set = CUnitSet::Instance();
    return set && mUnitId >= 0 ? set->getUnit(mUnitId) : nullptr;
}

WString CMoveUnitAction::GetText() const {
    WString text = TemplateText();
    const CUnit* unit = Unit();
    // Without the unit there is no name to insert, so the template comes back with its tokens
    // still in place.
    if (!unit)
        return text;
    ReplaceAll(text, u"%name", LuaBody(unit->mName.str()));
    ReplaceFloat(text, u"%x", float(mFinish.x));
    ReplaceFloat(text, u"%y", float(mFinish.y));
    ReplaceFloat(text, u"%maxV", mMaxSpeed);
    ReplaceAll(text, u"%MoveByRoads", mMoveByRoads ? u"true" : u"false");
    return text;
}

void CMoveUnitAction::SetEdit(int32_t on) {
    CAction::SetEdit(on);
    // Only switching on sets the mode; switching off gets mode 0 from Unregister.
    if (mEdit)
        SetWorldEditMode(kEditActions);
}

void CMoveUnitAction::Show() {
    if (CTriggersEdit* triggers = ActionListsOwner())
        triggers->ShowActions(nullptr, true, u"spawn_unit_action");
}

void CMoveUnitAction::Hide() {
    if (CTriggersEdit* triggers = ActionListsOwner())
        triggers->ShowActions(nullptr, false, u"spawn_unit_action");
}

void CMoveUnitAction::Register() {
    if (mRegistered)
        return;
    if (CCmdManager* c = CCmdManager::Instance()) {
        const void* me = this;
        const WString none;
        c->AddVariableInt(String(u"move_unit_action.edit"), me, [this](int32_t* v) { *v = GetEdit(); },
                          [this](int32_t v) { SetEdit(v); }, none, 0, 0);
        c->AddVariableString(String(u"move_unit_action.unitname"), me, [this](WString* v) { *v = mUnitName; },
                             [](const WString&) {}, none, 0, 0);
        c->AddVariableString(String(u"move_unit_action.startpnt"), me, [this](WString* v) { *v = mStartText; },
                             [](const WString&) {}, none, 0, 0);
        c->AddVariableString(String(u"move_unit_action.finishpnt"), me, [this](WString* v) { *v = mFinishText; },
                             [](const WString&) {}, none, 0, 0);
        c->AddVariableFloat(String(u"move_unit_action.maxspeed"), me, [this](float* v) { *v = mMaxSpeed; },
                            [this](float v) { mMaxSpeed = v; }, none, 0, 0);
        c->AddVariableInt(String(u"move_unit_action.movebyroads"), me, [this](int32_t* v) { *v = mMoveByRoads; },
                          [this](int32_t v) { mMoveByRoads = v; }, none, 0, 0);
    }
    CAction::Register();
}

void CMoveUnitAction::SetUnit(int32_t id) {
    mUnitId = id;
    const CUnit* unit = Unit();
    if (!unit) {
        mUnitId = -1;
        mUnitName = u"...";
        mStartText = u".../...";
        return;
    }
    mUnitName = unit->mName.str();
    // A snapshot from the moment of choosing: the text does not follow the unit if it moves, while
    // Render reads its current position.
    mStartText = PairText(unit->mPosition.x, unit->mPosition.y);
}

void CMoveUnitAction::SetFinish(double x, double y) {
    mFinish = {x, y};
    // Zero counts as a set coordinate; only negative ones mean unset, the same test as in
    // IsComplete and Render.
    mFinishText = x >= 0.0 && y >= 0.0 ? PairText(x, y) : WString(u".../...");
}

bool CMoveUnitAction::Save(CSaveBuffer& b) const {
    return b.Write4(mUnitId) && b.WritePoint2d(mFinish.x, mFinish.y) && b.Write4(mMaxSpeed) &&
           b.Write4(mMoveByRoads);
}

bool CMoveUnitAction::Load(CSaveBuffer& b) {
    // The locals start with the unset values, so what a short record leaves unread ends up as no
    // unit and no finish.
    int32_t id = -1;
    double x = -1.0, y = -1.0;
    const bool whole = b.Read4(id) && b.ReadPoint2d(x, y) && b.Read4(mMaxSpeed) && b.Read4(mMoveByRoads);
    // Returns before SetUnit and SetFinish, so the unit and finish held before stay; speed and
    // road flag have already been overwritten.
    if (whole && (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(mMaxSpeed)))
        return false;  // no order goes to no place
    // Fills in the name and start texts, but resets the id when no unit has it, which is why the
    // id is stored again below.
    SetUnit(id);
    // The id stays even while no unit has it (the AI world may not hold the
    // level's units now): the file keeps naming the unit.
    mUnitId = id;
    SetFinish(x, y);
    return whole;
}

int32_t CMoveUnitAction::OnMouseAxis(const InputEvent&) {
    Vector3 ground;
    PickedPoint(ground);
    return 0;
}

int32_t CMoveUnitAction::OnMouseDown(const InputEvent& event) {
    Vector3 ground;
    if (!PickedPoint(ground))
        return 0;
    if (event.code == 0) {
        const CUnitSet* set = CUnitSet::Instance();
        // Takes the unit currently selected in the AI world, not one searched for at the picked
        // point. With nothing to find, SetUnit falls back to its placeholders.
        SetUnit(set ? set->mSelectedId : -1);
    } else if (event.code == 1) {
        SetFinish(ground.x, ground.y);
    }
    return 0;
}

Vector3 CMoveUnitAction::DrawMarker(CEditOverlay& overlay, float x, float y, float z, float s, uint32_t colour) {
    // Height of an equilateral triangle of side s. The base is shifted by thirds of h so that its
    // centre lies at (x, y): for s = 3, h is about 2.6, the base runs from y - 0.87 to y + 1.73
    // and the apex stands at z + 2.6.
    const float h = 0.866f * s;
    const Vector3 v[4] = {Vector3(x - s / 2.0f, y - h / 3.0f, z), Vector3(x, y + 2.0f * h / 3.0f, z),
                          Vector3(x + s / 2.0f, y - h / 3.0f, z), Vector3(x, y, z + h)};
    // The strip 0, 3, 2, 1, 0, 3 as its four triangles.
    static constexpr uint16_t kFaces[12] = {0, 3, 2, 3, 2, 1, 2, 1, 0, 1, 0, 3};
    overlay.Triangles(v, kFaces, 4, colour);
    return v[3];
}

int32_t CMoveUnitAction::Render() {
    const CUnit* unit = Unit();
    const bool finish = mFinish.x >= 0.0 && mFinish.y >= 0.0;
    if (!unit && !finish)
        return 0;
    // Made only once there is something to draw, then reused for later frames.
    if (!mOverlay)
        mOverlay = std::make_unique<CEditOverlay>();
    if (!mOverlay->Begin(false))
        return 0;
    Vector3 from, to;
    if (unit) {
        const float x = float(unit->mPosition.x), y = float(unit->mPosition.y);
        from = DrawMarker(*mOverlay, x, y, GroundHeightAt(x, y), kMarkerSize, kMarkerColour);
    }
    if (finish) {
        const float x = float(mFinish.x), y = float(mFinish.y);
        to = DrawMarker(*mOverlay, x, y, GroundHeightAt(x, y), kMarkerSize, kMarkerColour);
    }
    // Both tips are filled in only when both markers were drawn, so the line needs both.
    if (unit && finish)
        mOverlay->Line(from, to, kLineColour);
    return int32_t(mOverlay->End());
}
