/*
 * Keeps the level's decals in one vector and lets the editor's mouse, keys and console change
 * them. A decal's position in the vector is mirrored into its draw order, which is how an object
 * found in a map bin is traced back to its index, so removals and swaps end in a renumbering. An
 * edit changes points or settings and then rebuilds the geometry; a removal takes the decal out of
 * the world and the vector before it is freed. Presses, drags and releases share the selection,
 * the grab offset and the pending and paste flags. Track marks live apart, in a ring of reusable
 * slots, and never enter the vector.
 */
#include "Engine/decals/DecalMan.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/math/QuadTree.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/RiverDecal.h"

namespace {

std::atomic<CDecalMan*> gInstance{nullptr};

constexpr uint32_t kBoxColor = 0xFF00FFFFu;  // opaque cyan
constexpr int32_t kDeleteKey = 211;

// False both when the hook is empty and when the editor has no point to give. Callers must not use
// *point then.
bool PickedPoint(Vector3* point) {
    const EditorServiceHooks& editor = EditorServices();
    return editor.getPickedPoint && editor.getPickedPoint(point);
}

void RemoveFromWorld(CDecal* decal) {
    const WorldServiceHooks& world = WorldServices();
    if (world.removeObject)
        world.removeObject(decal);
}

CMapQuadTree* MapTree() {
    const MapServiceHooks& map = MapServices();
    return map.getQuadTree ? map.getQuadTree() : nullptr;
}

// The bins are refilled so that none keeps a decal that is gone.
void RefreshBins() {
    const MapServiceHooks& map = MapServices();
    if (map.updateObjects)
        map.updateObjects();
}

uint16_t PoolCapacity() {
    const VideoOptions* video = VideoOptions::Instance();
    // The cast keeps the low 16 bits, so a setting of 65536 gives 0 and a pool that hands out no
    // slots.
    return uint16_t(video ? video->TempDecals.Value() : 256);
}

// The list index a binned decal claims by its list order; -1 for none
// (a track mark, or an order that no longer names it).
int32_t ListIndexOf(const CWorldObject* object, const std::vector<CDecal*>& decals) {
    const float order = object->GetDrawOrder();
    // Written as a negated range test so that a NaN order is turned away too, before the cast to
    // an integer. With three decals, 2.0 passes and 3.0 does not.
    if (!(order >= 0.0f && order < float(decals.size())))
        return -1;
    const int32_t index = int32_t(order);
    // An order can fall inside the range by chance, so the decal at that index must also be the
    // very same object.
    return decals[size_t(index)] == object ? index : -1;
}

// The texture resource of a name, or null when it cannot be had.
CTexture* FoundTexture(const String& name) {
    HRESULT hr = E_FAIL;
    // The result code decides, not the pointer: whatever the lookup returns along with a failure
    // is dropped.
    CTexture* texture = CDecal::LookUpTexture(name, &hr);
    return SUCCEEDED(hr) ? texture : nullptr;
}

// Temporary spots pass here as well, so PickDecal still needs ListIndexOf to turn away objects
// that are not in the list.
bool IsDecalType(uint32_t type) {
    return type == kObjectRoad || type == kObjectSpot || type == kObjectRiver || type == kObjectTempSpot;
}

}  // namespace

// ---- the track-mark pool ------------------------------------------------------------------------

TempDecalPool::TempDecalPool(uint16_t capacity) {
    // A capacity of 0 still allocates one slot. If the allocation fails, mItems is null and the
    // capacity becomes 0, so the loops over the slots run over nothing.
    mItems.reset(new (std::nothrow) Slot[capacity ? capacity : 1]);
    mCapacity = mItems ? capacity : 0;
}

TempDecalPool::~TempDecalPool() {
    for (uint16_t i = 0; i < mCapacity; ++i)
        DestroyIn(mItems[i]);
}

// With capacity 3, the first three calls give slots 0, 1 and 2 and return false; the fourth gives
// slot 0 again and returns true, because the cursor has wrapped and that slot is taken.
bool TempDecalPool::Acquire(Slot** slot) {
    *slot = nullptr;
    // *slot is already null here. That is how a caller tells a pool without slots from a fresh
    // slot, since both return false.
    if (mCapacity == 0)
        return false;
    *slot = &mItems[mNext];
    if (++mNext >= mCapacity)
        mNext = 0;
    if ((*slot)->free) {
        (*slot)->free = 0;
        return false;
    }
    return true;
}

// Changes only the flags and the cursor. A decal left in its slot would be replaced by the next
// emplace without leaving the quadtree, because Acquire would report the slot as fresh.
void TempDecalPool::Reset() {
    for (uint16_t i = 0; i < mCapacity; ++i)
        mItems[i].free = 1;
    mNext = 0;
}

// Does nothing for an empty slot, so it may run over the whole pool or twice on the same slot.
void TempDecalPool::DestroyIn(Slot& slot) {
    if (!slot.decal)
        return;
    // Detaching comes before reset() ends the decal's life, so that the tree is not left pointing
    // into the slot.
    slot.decal->DetachFromTree();
    slot.decal->Destroy();
    slot.decal.reset();
}

// ---- the manager --------------------------------------------------------------------------------

CDecalMan::CDecalMan() : mPool(PoolCapacity()) {
    CDecalMan* expected = nullptr;
    // The exchange succeeds only while no manager is registered, so a second one leaves Instance()
    // as it was.
    gInstance.compare_exchange_strong(expected, this);
}

CDecalMan::~CDecalMan() {
    // The console entries call back into this object, so they are removed while it is still whole.
    if (mConsoleRegistered)
        if (CCmdManager* console = CCmdManager::Instance())
            console->RemoveOwner(this);
    const WorldServiceHooks& world = WorldServices();
    if (mListenerRegistered && world.removeEditor)
        world.removeEditor(u"DecalMan");
    // Empties the slots by hand, ahead of the steps below; the pool's own destructor then finds
    // nothing left to destroy.
    for (uint16_t i = 0; i < mPool.GetCapacity(); ++i)
        TempDecalPool::DestroyIn(*mPool.GetSlot(i));
    mPool.Reset();
    Clear();
    // Comes after Clear, when the rivers of the list are gone.
    CRiverDecal::ReleaseDeclaration();
    CDecalMan* self = this;
    // Gives up the registration only if this manager holds it; the end of a second manager leaves
    // the first one reachable.
    gInstance.compare_exchange_strong(self, nullptr);
}

CDecalMan* CDecalMan::Instance() { return gInstance.load(); }

bool CDecalMan::PostInit() {
    RegisterConsole();
    const WorldServiceHooks& world = WorldServices();
    mListenerRegistered = world.addEditor && SUCCEEDED(world.addEditor(u"DecalMan", static_cast<AInputListener*>(this)));
    // The textures are looked up whether or not the listener was registered; the return value
    // speaks for the listener alone.
    mCraterTexture = CDecal::LookUpTexture(String(u"voronka"));
    mTrackTexture = CDecal::LookUpTexture(String(u"tanktrail"));
    mFallbackTexture = CDecal::LookUpTexture(String(u"!error!"));
    return mListenerRegistered;
}

// Null for any index outside the list. GetSelectedDecal relies on this, so a selection of -1 or
// one past the end reads as no selection.
CDecal* CDecalMan::GetDecal(int32_t index) const {
    return index >= 0 && index < GetCount() ? mDecals[size_t(index)] : nullptr;
}

// Has to follow a change of positions, since ListIndexOf trusts the stored order. After index 1 of
// four decals is removed, the last one goes from order 3 to 2; with the old number it could no
// longer be picked.
void CDecalMan::Renumber() {
    for (size_t i = 0; i < mDecals.size(); ++i)
        mDecals[i]->SetListOrder(float(i));
}

void CDecalMan::RefreshScene() const {
    const WorldServiceHooks& world = WorldServices();
    if (world.updateScene)
        world.updateScene();
}

// The bins are refreshed after the delete because PickDecal dereferences what they hold. The
// caller must not use the pointer afterwards.
void CDecalMan::FreeDecal(CDecal* decal) {
    if (!decal)
        return;
    decal->Destroy();
    delete decal;
    RefreshBins();
}

// The geometry is built first from the points and settings; the transform step then works with the
// new result.
void CDecalMan::Rebuild(CDecal* decal) {
    decal->Build(0);
    decal->UpdateTransform();
}

// ---- list and selection -------------------------------------------------------------------------

void CDecalMan::JoinWorldList(CDecal* decal) {
    const WorldServiceHooks& world = WorldServices();
    if (world.addObject)
        world.addObject(decal);
}

void CDecalMan::AddDecal(CDecal* decal) {
    if (!decal)
        return;
    // The size before the push is the index the decal is about to get: with three decals listed,
    // the new one gets order 3.
    decal->SetListOrder(float(mDecals.size()));
    mDecals.push_back(decal);
}

// Leaves mSelected alone. DeleteSelected clears it afterwards and DeleteDecal shifts it, and a new
// caller has to do the same. An index outside the list changes nothing.
void CDecalMan::RemoveAt(int32_t index) {
    CDecal* decal = GetDecal(index);
    if (!decal)
        return;
    if (MapTree())
        decal->DetachFromTree();
    RefreshScene();
    mDecals.erase(mDecals.begin() + index);
    Renumber();
}

void CDecalMan::Clear() {
    mSelected = -1;
    std::vector<CDecal*> decals;
    // Swapping the list out first leaves mDecals empty while the decals are destroyed, so the
    // manager never lists one that is already freed.
    decals.swap(mDecals);
    for (CDecal* decal : decals) {
        RemoveFromWorld(decal);
        decal->Destroy();
        delete decal;
    }
    if (!decals.empty())
        RefreshBins();
}

void CDecalMan::StartLevel(const LevelDescription& level) {
    Clear();
    mLevel = level;
}

void CDecalMan::DeleteSelected(const WString&) {
    if (!ValidSelection())
        return;
    CDecal* decal = mDecals[size_t(mSelected)];
    // Five points may lose one and keep four, the number a new road starts with. With four or
    // fewer, or when no point could be deleted, the whole decal goes instead.
    if (decal->Points().size() >= 5 && decal->DeleteSelectedPoint()) {
        Rebuild(decal);
        return;
    }
    // The pointer is needed by the world, the tree and the list on the way out, so freeing comes
    // last.
    RemoveFromWorld(decal);
    RemoveAt(mSelected);
    mSelected = -1;
    FreeDecal(decal);
}

bool CDecalMan::DeleteDecal(const CWorldObject* decal) {
    // The argument is only compared with the list's pointers, so an object that is not in the list
    // is not touched.
    const auto it = std::find(mDecals.begin(), mDecals.end(), decal);
    if (it == mDecals.end())
        return false;
    const int32_t index = int32_t(it - mDecals.begin());
    CDecal* d = *it;
    RemoveFromWorld(d);
    RemoveAt(index);
    // Keeps the selection on the same decal. With 5 selected, deleting 2 makes it 4, deleting 5
    // makes it -1 and deleting 7 leaves it at 5.
    if (mSelected == index)
        mSelected = -1;
    else if (mSelected > index)
        --mSelected;
    FreeDecal(d);
    return true;
}

// Towards the end of the list, stopping at the last decal. The sum is taken in 64 bits so that a
// huge n cannot overflow: with 2 selected of five and n = 10, the target is min(12, 4) = 4.
void CDecalMan::MoveUp(int32_t n) {
    if (ValidSelection() && n >= 1)
        SwapSelectedWith(int32_t(std::min<int64_t>(int64_t(mSelected) + n, GetCount() - 1)));
}

// Towards the start of the list, stopping at 0: with 2 selected and n = 10, the target is max(-8,
// 0) = 0.
void CDecalMan::MoveDown(int32_t n) {
    if (ValidSelection() && n >= 1)
        SwapSelectedWith(int32_t(std::max<int64_t>(int64_t(mSelected) - n, 0)));
}

// This is an exchange, not a shift, so the decals in between keep their places: moving A up by two
// in A B C gives C B A. At either end of the list the target can be the selection itself, and the
// order then stays the same.
void CDecalMan::SwapSelectedWith(int32_t target) {
    const WorldServiceHooks& world = WorldServices();
    if (world.swapObjects)
        world.swapObjects(mDecals[size_t(mSelected)], mDecals[size_t(target)]);
    std::swap(mDecals[size_t(mSelected)], mDecals[size_t(target)]);
    mSelected = target;
    Renumber();
    RefreshScene();
}

void CDecalMan::CutSelected(const WString&) {
    if (!ValidSelection())
        return;
    CDecal* decal = mDecals[size_t(mSelected)];
    // Null means that there was nothing to cut, and the decal is left without a rebuild. After a
    // cut the original keeps its index and the selection, while the new part goes to the end of
    // the list.
    CDecal* cut = decal->CutAtSelectedPoint();
    if (!cut)
        return;
    // Both are filed anew with their new bounds.
    Rebuild(decal);
    Rebuild(cut);
    AddDecal(cut);
    JoinWorldList(cut);
    RefreshScene();
}

// Roads and spots are tried before rivers, so a river is picked only where none of them is hit.
// The first hit with an index above the selection wins; failing that, the first hit of all, which
// makes repeated clicks wrap round. For overlapping decals 1 and 4, binned in that order, clicks
// from no selection give 1, 4 and then 1 again.
int32_t CDecalMan::PickDecal(double x, double y) {
    const MapServiceHooks& map = MapServices();
    // Stands in for a bin whose hook is empty, so the loops need no special case. It is static so
    // that the references stay valid.
    static const std::vector<CWorldObject*> kNone;
    const std::vector<CWorldObject*>& roads = map.roadAndSpotBin ? map.roadAndSpotBin() : kNone;
    int32_t remembered = -1;
    for (CWorldObject* object : roads) {
        if (!IsDecalType(object->GetTypeId()))
            continue;
        const int32_t o = ListIndexOf(object, mDecals);
        if (o < 0 || !mDecals[size_t(o)]->HitTest(x, y, nullptr))
            continue;
        if (o > mSelected)
            return mSelected = o;
        // Kept for the wrap: used only if no hit lies above the selection.
        if (remembered < 0)
            remembered = o;
    }
    if (remembered >= 0)
        return mSelected = remembered;
    const std::vector<CWorldObject*>& rivers = map.riverBin ? map.riverBin() : kNone;
    bool noted = false;
    // Rivers do not compare indices: the first hit that is not the selected river wins, so two
    // overlapping rivers take turns.
    for (CWorldObject* object : rivers) {
        if (object->GetTypeId() != kObjectRiver)
            continue;
        const int32_t o = ListIndexOf(object, mDecals);
        double t = 0.0;
        if (o < 0 || !mDecals[size_t(o)]->HitTest(x, y, &t))
            continue;
        // The selected river is only noted, and stays selected if no other river is hit.
        if (o == mSelected)
            noted = true;
        else
            return mSelected = o;
    }
    if (noted)
        return mSelected;
    return mSelected = -1;
}

bool CDecalMan::OnTerrainEdited(double x, double y, double radius) {
    // The stroke sets the vertices in its circle, and the ground between
    // vertices is bilinear: it moves up to a cell's diagonal beyond them.
    const CTerrainMesh* ground = CDecal::Ground();
    // With a cell size of 2 the reach is about 2.83, so a stroke of radius 10 is tested as 12.83.
    // Without a terrain mesh the radius is used as it is.
    const double reach = ground ? double(ground->GetCellSize()) * std::sqrt(2.0) : 0.0;
    Circle2d circle;
    circle.Set(Point2d{x, y}, radius + reach);
    // The test uses the box from before the rebuild, which may then change it. Rebuilding does not
    // alter the list, so the loop can go on.
    for (CDecal* decal : mDecals)
        if (circle.IntersectsRect(RectFromBox3(*decal->GetBox())))
            Rebuild(decal);
    return true;
}

// ---- settings -----------------------------------------------------------------------------------

void CDecalMan::SetWidth(float w) {
    if (CDecal* d = GetSelectedDecal())
        d->SetAllWidths(w);
}

void CDecalMan::SetStep(float v) {
    if (CDecal* d = GetSelectedDecal()) {
        d->SetStep(v);
        d->UpdateTransform();
    }
}

void CDecalMan::SetStretch(float v) {
    if (CDecal* d = GetSelectedDecal())
        d->SetStretch(v);
}

void CDecalMan::SetUScale(float v) {
    if (CDecal* d = GetSelectedDecal())
        d->SetUScale(v);
}

void CDecalMan::SetVScale(float v) {
    if (CDecal* d = GetSelectedDecal())
        d->SetVScale(v);
}

float CDecalMan::GetStep() const {
    const CDecal* d = GetSelectedDecal();
    return d ? float(d->GetStep()) : 0.0f;
}

float CDecalMan::GetStretch() const {
    const CDecal* d = GetSelectedDecal();
    return d ? float(d->GetStretch()) : 0.0f;
}

float CDecalMan::GetUScale() const {
    const CDecal* d = GetSelectedDecal();
    return d ? float(d->GetUScale()) : 0.0f;
}

float CDecalMan::GetVScale() const {
    const CDecal* d = GetSelectedDecal();
    return d ? float(d->GetVScale()) : 0.0f;
}

// One texture serves as both colour and opacity, so a separate opacity texture has to be set after
// this call, or it is overwritten.
void CDecalMan::SetTexture(const String& name) {
    CDecal* d = GetSelectedDecal();
    CTexture* texture = d ? FoundTexture(name) : nullptr;
    if (!texture)
        return;
    d->SetTexture(texture, name);
    d->SetOpacityTexture(texture, name);
}

void CDecalMan::SetOpacityTexture(const String& name) {
    CDecal* d = GetSelectedDecal();
    if (CTexture* texture = d ? FoundTexture(name) : nullptr)
        d->SetOpacityTexture(texture, name);
}

// The braces below follow the field order of DecalSettings, in which vScale comes before uScale.
bool CDecalMan::GetSettings(DecalSettings* settings) const {
    if (!settings || !GetSelectedDecal())
        return false;
    *settings = DecalSettings{GetStep(), GetStretch(), GetVScale(), GetUScale()};
    return true;
}

bool CDecalMan::SetSettings(const DecalSettings& settings) {
    CDecal* d = GetSelectedDecal();
    if (!d)
        return false;
    // The setters do not build the geometry, so a single rebuild after the last one covers all
    // four values.
    SetStep(settings.step);
    SetStretch(settings.stretch);
    SetUScale(settings.uScale);
    SetVScale(settings.vScale);
    Rebuild(d);
    return true;
}

// ---- new decals and paste -----------------------------------------------------------------------

void CDecalMan::SetCurrentKind(const String& kind) {
    mKind = kind;
    mPaste = false;
}

void CDecalMan::BeginNewDecal() {
    // PressHandling creates a decal on its next run while this is set, and CreateAt clears it.
    // With mPaste off, the new decal gets the default shape.
    mNewDecalPending = 1;
    mPaste = false;
}

void CDecalMan::CopySelectedSettings() {
    const CDecal* d = GetSelectedDecal();
    if (!d)
        return;
    switch (d->GetTypeId()) {
    case kObjectSpot: mCopiedKind = String(u"spot"); break;
    case kObjectRoad: mCopiedKind = String(u"road"); break;
    case kObjectRiver: mCopiedKind = String(u"river"); break;
    // A decal of another type keeps the kind that was copied before it.
    default: break;
    }
    mCopiedUScale = d->GetUScale();
    mCopiedVScale = d->GetVScale();
    mCopiedStep = d->GetStep();
    mCopiedTexture = d->GetTextureName();
    mCopiedOpacity = d->GetOpacityName();
    mCopiedPoints.clear();
    // points[0] is read only inside the loop, so a decal without points copies none. Points at
    // (100, 50) and (105, 60) are stored as (0, 0) and (5, 10).
    const std::vector<DecalPoint>& points = d->Points();
    // The shape and the widths, from the first point.
    for (const DecalPoint& p : points)
        mCopiedPoints.push_back(DecalPoint{p.x - points[0].x, p.y - points[0].y, p.w});
}

void CDecalMan::SetPasteMode(bool on) {
    if (on) {
        // Without a copied kind the request is ignored and the flags stay as they are.
        if (mCopiedKind.IsEmpty())
            return;
        mNewDecalPending = 1;
        mKind = mCopiedKind;
        mPaste = true;
        return;
    }
    // Switching off forgets the copied kind, so paste mode cannot be switched on again until
    // another decal has been copied.
    mCopiedKind.Clear();
    mNewDecalPending = 0;
    mPaste = false;
}

// ---- the tool -----------------------------------------------------------------------------------

int32_t CDecalMan::OnMouseDown(int32_t keys, float, float) {
    Vector3 point;
    // Without a ground point the button flags stay unset, and PointDrag then ignores a left drag
    // that follows.
    if (!PickedPoint(&point))
        return 1;
    if (keys & kKeyRight)
        mRightDown = 1;
    if (keys & kKeyLeft)
        mLeftDown = 1;
    if (keys & kKeyMiddle)
        return 0;
    // Right presses come here too, so that the press picks the point whose width WidthDrag then
    // changes.
    PressHandling(keys);
    return 1;
}

int32_t CDecalMan::OnMouseUp(int32_t keys, float, float) {
    if (keys & kKeyMiddle)
        return 0;
    if (keys & kKeyRight)
        mRightDown = 0;
    else
        ReleaseHandling();
    return 1;
}

int32_t CDecalMan::OnMouseMove(int32_t keys, float, float) {
    // The right button wins when both are held, so a drag changes either the width or the
    // position, not both.
    if (keys & kKeyRight)
        WidthDrag();
    else if (keys & kKeyLeft)
        PointDrag();
    return 1;
}

int32_t CDecalMan::OnKeyPress(int32_t scanCode) {
    if (scanCode != kDeleteKey)
        return 0;
    CDecal* d = GetSelectedDecal();
    if (d && d->Points().size() >= 5 && d->DeleteSelectedPoint())
        Rebuild(d);
    else
        DeleteSelected();
    return 0;
}

void CDecalMan::PressHandling(int32_t keys) {
    Vector3 p;
    if (!PickedPoint(&p))
        return;
    // Creation comes before any picking, so a click on an existing decal still makes a new one
    // while a request or paste mode is on.
    if (mNewDecalPending || mPaste) {
        CreateAt(p);
        return;
    }
    if (CDecal* d = GetSelectedDecal()) {
        // The points of the selected decal come before any other decal, so they can be grabbed
        // even where decals overlap. The offset stored here is added to the cursor in the drag and
        // release handlers.
        if (d->PickPoint(p.x, p.y, p.z, &mGrabX, &mGrabY))
            return;
        double t = 0.0;
        // HitTest reports in t where the decal was hit, and InsertPointAt puts the new point
        // there.
        if ((keys & kKeyShift) && d->HitTest(p.x, p.y, &t)) {
            d->InsertPointAt(t);
            Rebuild(d);
        }
    }
    PickDecal(p.x, p.y);
    // The selection may have changed just above, so the grab is taken anew; the same press can
    // then drag a point of the decal it has picked.
    if (CDecal* d = GetSelectedDecal())
        d->PickPoint(p.x, p.y, p.z, &mGrabX, &mGrabY);
}

void CDecalMan::CreateAt(const Vector3& p) {
    mSelected = -1;
    const double x = p.x, y = p.y;
    CDecal* made = nullptr;
    const bool road = mKind == String(u"road"), river = mKind == String(u"river");
    if (road || river) {
        CDecal* d = road ? static_cast<CDecal*>(new CRoadDecal()) : new CRiverDecal();
        // A paste has the copied one's shape and widths, its first point at
        // the click; a new one is a short strip of four points.
        if (mPaste && mCopiedPoints.size() >= 4) {
            // A paste with fewer than four copied points gets the default strip instead.
            for (const DecalPoint& c : mCopiedPoints)
                d->Points().push_back(DecalPoint{x + c.x, y + c.y, c.w});
        } else {
            // A click at (100, 100) gives points at (90, 90), (95, 95), (105, 105) and (110, 110),
            // each with width 2.
            for (const auto& [dx, dy] : {std::pair{-10.0, -10.0}, {-5.0, -5.0}, {5.0, 5.0}, {10.0, 10.0}})
                d->Points().push_back(DecalPoint{x + dx, y + dy, 2.0});
        }
        d->Create(CD3dDevice::Instance(), String(road ? u"Road" : u"River"), p, Quaternion(0, 0, 0, 0));
        Rebuild(d);
        AddDecal(d);
        JoinWorldList(d);
        RefreshScene();
        if (river)
            RefreshBins();
        // AddDecal appends, so the new decal is the last one and becomes the selection.
        mSelected = GetCount() - 1;
        made = d;
    } else if (mKind == String(u"spot")) {
        auto* d = new CSpotDecal();
        // Gives the spot a box 0.02 wide around the click before Create runs, when it has no
        // points yet.
        const Vector3 r(0.01f, 0.01f, 0.01f);
        d->SetBox(Box3(p - r, p + r));
        d->Create(CD3dDevice::Instance(), String(u"Spot"), p, Quaternion(0, 0, 0, 0));
        if (mPaste) {
            for (const DecalPoint& c : mCopiedPoints)
                d->Points().push_back(DecalPoint{x + c.x, y + c.y, 1.0});
        } else {
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {2.0, 2.0}, {2.0, -2.0}})
                d->Points().push_back(DecalPoint{x + dx, y + dy, 1.0});
        }
        d->SetAllWidths(1.0);
        Rebuild(d);
        AddDecal(d);
        mSelected = GetCount() - 1;
        made = d;
    }
    // Cleared for an unknown kind as well: such a press uses up the request and makes nothing.
    mNewDecalPending = 0;
    // mPaste is not cleared here, so each further press pastes another copy until the mode is
    // switched off or a new kind or decal is asked for.
    if (!mPaste || !made)
        return;
    made->SetUScale(mCopiedUScale);
    made->SetVScale(mCopiedVScale);
    made->SetStep(mCopiedStep);
    // The opacity texture is tried only if the main one was found; otherwise the decal keeps the
    // textures it was made with.
    if (CTexture* texture = FoundTexture(mCopiedTexture)) {
        made->SetTexture(texture, mCopiedTexture);
        if (CTexture* opacity = FoundTexture(mCopiedOpacity))
            made->SetOpacityTexture(opacity, mCopiedOpacity);
    }
    // The copied step shapes the geometry at once.
    Rebuild(made);
}

void CDecalMan::ReleaseHandling() {
    ClearDynamic();
    Vector3 p;
    if (!PickedPoint(&p) || mNewDecalPending)
        return;
    mLeftDown = 0;
    if (CDecal* d = GetSelectedDecal()) {
        // Adding the offset from the press keeps the point from jumping to the cursor. The last
        // position is applied here even if no move came before the release.
        d->MoveSelectedPoint(p.x + mGrabX, p.y + mGrabY, p.z);
        Rebuild(d);
    }
}

void CDecalMan::PointDrag() {
    Vector3 p;
    CDecal* d = GetSelectedDecal();
    // mLeftDown is set only by a press that had a ground point, so a drag that began elsewhere
    // moves nothing.
    if (!d || mNewDecalPending || !PickedPoint(&p) || !mLeftDown)
        return;
    d->MoveSelectedPoint(p.x + mGrabX, p.y + mGrabY, p.z);
    Rebuild(d);
}

void CDecalMan::WidthDrag() {
    Vector3 p;
    CDecal* d = GetSelectedDecal();
    if (mNewDecalPending || !d || !PickedPoint(&p))
        return;
    d->SetSelectedWidth(p.x, p.y, p.z);
    Rebuild(d);
}

// ---- passes -------------------------------------------------------------------------------------

HRESULT CDecalMan::BeginRoadPass() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    CRoadEffect* road = GetFX<CRoadEffect>();
    GfxEffect* fx = road ? road->GetEffect() : nullptr;
    if (!device || !fx)
        return E_FAIL;
    const GfxMatrix identity = kGfxIdentityMatrix;
    device->SetTransform(D3DTS_WORLD, &identity);
    const WorldServiceHooks& world = WorldServices();
    road->SetSelfShadowTexture(world.shadowMapTexture ? world.shadowMapTexture() : nullptr);
    // Roads take the ground's light from the light pass's picture when the
    // renderer drew one.
    GfxBaseTexture* light = world.terrainLightTexture ? world.terrainLightTexture() : nullptr;
    road->SetTerrainLitTexture(light);
    // Set on every pass, to 0 as well, so that the effect does not keep sampling a light picture
    // that is no longer there. An effect without this parameter is left alone.
    if (GfxHandle lit = fx->GetParameterByName(nullptr, "TerrainLit"))
        fx->SetBool(lit, light ? 1 : 0);
    road->SetTechMain();
    uint32_t passes = 0;
    const HRESULT hr = road->Begin(&passes, 0);
    // The road vertex format is declared here, for every road and spot drawn
    // inside the pass.
    wrapper->SetFVF(kRoadVertexFVF, false);
    if (FAILED(hr))
        return hr;
    return passes >= 7 ? E_FAIL : S_OK;
}

HRESULT CDecalMan::EndRoadPass() {
    CRoadEffect* road = GetFX<CRoadEffect>();
    GfxEffect* fx = road ? road->GetEffect() : nullptr;
    if (!fx)
        return E_FAIL;
    fx->EndPass();
    return fx->End();
}

float DecalMapScaleFactor(float sizeMetres) { return MapScaleFactorXY(sizeMetres); }

void CDecalMan::RenderMap() {
    CRoadEffect* road = GetFX<CRoadEffect>();
    GfxEffect* fx = road ? road->GetEffect() : nullptr;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!fx || !wrapper)
        return;
    // The scale has to be in the effect before Begin starts the pass that draws the decals.
    road->SetScaleFactor(DecalMapScaleFactor(CurrentLevel().sizeMetres));
    road->SetTechMap();
    uint32_t passes = 0;
    // Nothing is ended on this path, because no pass was begun.
    if (FAILED(road->Begin(&passes, 0)))
        return;
    wrapper->SetFVF(kRoadVertexFVF, false);
    for (CDecal* decal : mDecals)
        decal->Draw();
    fx->EndPass();
    fx->End();
}

void CDecalMan::RenderEditOverlay() {
    if (!mEditing)
        return;
    if (CDecal* selected = GetSelectedDecal()) {
        CDecalEffect* effect = GetFX<CDecalEffect>();
        GfxEffect* fx = effect ? effect->GetEffect() : nullptr;
        if (fx) {
            // White in all components, set before Begin so that both passes below see it.
            for (float& c : effect->mColor)
                c = 1.0f;
            uint32_t passes = 0;
            if (SUCCEEDED(effect->Begin(&passes, 0))) {
                // The effect has already begun, so it is ended before leaving. This way out skips
                // the boxes as well.
                if (passes > 4) {
                    fx->End();
                    return;
                }
                // Pass 0 draws the selection's markings and pass 1 its geometry. Each is ended
                // only if it began, and a failure of one does not stop the other.
                if (SUCCEEDED(fx->BeginPass(0))) {
                    selected->RenderSelected();
                    fx->EndPass();
                }
                if (SUCCEEDED(fx->BeginPass(1))) {
                    selected->DrawGeometry();
                    fx->EndPass();
                }
                fx->End();
            }
        }
    }
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device)
        return;
    // The boxes are already in world coordinates, so the world matrix must not move them.
    const GfxMatrix identity = kGfxIdentityMatrix;
    device->SetTransform(D3DTS_WORLD, &identity);
    // The camera's view and projection in one, as the effects draw with it.
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &FXScene().viewProjection);
    for (CDecal* decal : mDecals)
        decal->GetBox()->DrawWireframe(kBoxColor);
}

// ---- track marks --------------------------------------------------------------------------------

void CDecalMan::AddTrackMark(const Point2d& a, const Point2d& b) {
    const Point2d m{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
    // Each axis is limited on its own, so a long jump can change direction as well as length: (20,
    // 3) becomes (8, 3), about 8.54 long. The midpoint above still comes from the full distance.
    const double dx = std::clamp(b.x - a.x, -8.0, 8.0), dy = std::clamp(b.y - a.y, -8.0, 8.0);
    const double len = std::sqrt(dx * dx + dy * dy);
    // The negated test drops marks shorter than 0.5 and a NaN length alike. An infinite end passes
    // the clamp, so the midpoint is checked separately.
    if (!(len >= 0.5) || !std::isfinite(m.x) || !std::isfinite(m.y))
        return;
    const float h = CDecal::GroundHeight(float(m.x), float(m.y));
    // No marks below the water level; a NaN height fails this test too.
    if (!(h >= GetWaterLevel()))
        return;
    TempDecalPool::Slot* slot = nullptr;
    // True only for a taken slot, whose old mark must leave the quadtree before emplace reuses the
    // storage.
    if (mPool.Acquire(&slot))
        TempDecalPool::DestroyIn(*slot);
    // Null only when the pool has no slots, a case in which Acquire returned false as well.
    if (!slot)
        return;
    // Built in place: the slot array is not resized, so the decal's address holds until the slot
    // is emptied.
    CTempSpotDecal& d = slot->decal.emplace();
    const Vector3 at(float(m.x), float(m.y), h);
    const Vector3 r(0.01f, 0.01f, 0.01f);
    d.SetBox(Box3(at - r, at + r));
    d.Create(CD3dDevice::Instance(), String(u"Spot"), at, Quaternion(0, 0, 0, 0));
    // The factor len in k cancels the length of (dx, dy), so the second point lies 1 / 3.5, about
    // 0.286, to the side whatever the distance. For a = (0, 0) and b = (4, 0), k is 14 and the
    // points are (2, 0), (2, 0.286) and (5, 0).
    const double k = 3.5 * len;
    d.Points() = {DecalPoint{m.x, m.y, 1.0}, DecalPoint{m.x - dy / k, m.y + dx / k, 1.0},
                  DecalPoint{m.x + 0.75 * dx, m.y + 0.75 * dy, 1.0}};
    d.SetStep(2.0);
    d.SetUScale(0.5 * len);
    d.Build(0);
    d.SetTexture(mTrackTexture, String());
    d.SetOpacityTexture(mFallbackTexture, String());
    const WorldServiceHooks& world = WorldServices();
    if (world.setObjectsChanged)
        world.setObjectsChanged();
}

void CDecalMan::ClearDynamic() {
    for (uint16_t i = 0; i < mPool.GetCapacity(); ++i) {
        TempDecalPool::Slot* slot = mPool.GetSlot(i);
        // Only taken slots can hold a mark. They are emptied before Reset flags them as free.
        if (!slot->free)
            TempDecalPool::DestroyIn(*slot);
    }
    mPool.Reset();
    RefreshScene();
}

// ---- console ------------------------------------------------------------------------------------

void CDecalMan::RegisterConsole() {
    CCmdManager* console = CCmdManager::Instance();
    // A second call adds nothing. Without a console the flag stays false, so a later call can
    // still register and the destructor has nothing to remove.
    if (!console || mConsoleRegistered)
        return;
    mConsoleRegistered = true;
    auto text = [](const char16_t* s) { return WString(s); };
    console->AddCommand(String(u"decals.deletepoint"), this, &CDecalMan::OnDeletePoint,
                        text(u"Delete point from selected decal"), 1, 0);
    console->AddCommand(String(u"decals.delete"), this, &CDecalMan::DeleteSelected, text(u"Delete selected decal"), 1, 0);
    console->AddCommand(String(u"decals.load"), this, &CDecalMan::OnLoad, text(u"Load decals"), 1, 0);
    console->AddCommand(String(u"decals.save"), this, &CDecalMan::OnSave, text(u"Save decals"), 1, 0);
    console->AddCommandInt(String(u"decals.up"), this, &CDecalMan::MoveUp, text(u"Up selected decal"), 1, 0);
    console->AddCommandInt(String(u"decals.down"), this, &CDecalMan::MoveDown, text(u"Down selected decal"), 1, 0);
    console->AddCommandFloat(String(u"decals.width"), this, &CDecalMan::SetWidth, text(u"Set selected decal width"), 1,
                             0);
    console->AddVariableInt(String(u"decals.edit"), this, &CDecalMan::GetEdit, &CDecalMan::SetEdit,
                            text(u"Enable decals editing"), 1, 0);
    // The lambdas capture this object; passing it as the owner too lets RemoveOwner in the
    // destructor find these entries.
    console->AddVariableFloat(
        String(u"decals.step"), static_cast<const void*>(this), [this](float* v) { *v = GetStep(); },
        [this](float v) {
            if (CDecal* d = GetSelectedDecal())
                d->SetStep(v);
        },
        text(u"View or change decal's step"), 1, 0);
    console->AddVariableString(String(u"decals.texture"), this, &CDecalMan::GetTextureVar, &CDecalMan::SetTextureVar,
                               text(u"View or change decal's texture"), 1, 0);
    console->AddVariableString(String(u"decals.opacitytexture"), this, &CDecalMan::GetOpacityVar,
                               &CDecalMan::SetOpacityVar, text(u"View or change decal's opacity texture"), 1, 0);
    console->AddVariableFloat(
        String(u"decals.uscale"), static_cast<const void*>(this), [this](float* v) { *v = GetUScale(); },
        [this](float v) { SetUScale(v); }, text(u"View or change decal's U scale"), 1, 0);
    console->AddVariableFloat(
        String(u"decals.stretch"), static_cast<const void*>(this), [this](float* v) { *v = GetStretch(); },
        [this](float v) { SetStretch(v); }, text(u"View or change decal's textre stretch"), 1, 0);
    console->AddVariableFloat(
        String(u"decals.vscale"), static_cast<const void*>(this), [this](float* v) { *v = GetVScale(); },
        [this](float v) { SetVScale(v); }, text(u"View or change decal's V scale"), 1, 0);
    console->AddCommand(String(u"decals.rebuild"), this, &CDecalMan::OnRebuild, text(u"Rebuild decals"), 1, 0);
    console->AddCommand(String(u"decals.cut"), this, &CDecalMan::CutSelected,
                        text(u"Cut selected decal at selected point"), 1, 0);
    // The value is only stored here and handed out by IsVisible; RenderMap draws whatever it is.
    console->AddVariableInt(
        String(u"decals.visible"), static_cast<const void*>(this), [this](int32_t* v) { *v = mVisible; },
        [this](int32_t v) { mVisible = v; }, text(u"View or change decals render on/off"), 1, 0);
}

void CDecalMan::OnDeletePoint(const WString&) { mDeletePointRequest = 1; }

void CDecalMan::OnLoad(const WString&) { LoadXml(CurrentLevel()); }

void CDecalMan::OnSave(const WString&) { SaveLevelDecals(CurrentLevel()); }

// Decals are rebuilt by the operations that edit them.
void CDecalMan::OnRebuild(const WString&) {}

void CDecalMan::GetEdit(int32_t* value) { *value = mEditing; }

void CDecalMan::SetEdit(int32_t value) {
    const WorldServiceHooks& world = WorldServices();
    if (value != 0) {
        if (world.setActiveEditor)
            world.setActiveEditor(u"DecalMan");
        mEditing = 1;
        // Read before setEditMode(3) replaces it, so that switching editing off can put it back.
        // Without the hook, 0 is kept.
        mSavedEditMode = world.getEditMode ? world.getEditMode() : 0;
        if (world.setEditMode)
            world.setEditMode(3);
        return;
    }
    if (world.setActiveEditor)
        world.setActiveEditor(u"world");
    mEditing = 0;
    if (world.setEditMode)
        world.setEditMode(mSavedEditMode);
}

void CDecalMan::GetTextureVar(WString* value) {
    const CDecal* d = GetSelectedDecal();
    *value = d ? d->GetTextureName().str() : WString();
}

// Unlike SetTexture, this leaves the opacity texture as it is. An unknown name changes nothing.
void CDecalMan::SetTextureVar(const WString& value) {
    CDecal* d = GetSelectedDecal();
    const String name(value);
    if (CTexture* texture = d ? FoundTexture(name) : nullptr)
        d->SetTexture(texture, name);
}

void CDecalMan::GetOpacityVar(WString* value) {
    const CDecal* d = GetSelectedDecal();
    *value = d ? d->GetOpacityName().str() : WString();
}

void CDecalMan::SetOpacityVar(const WString& value) { SetOpacityTexture(String(value)); }
