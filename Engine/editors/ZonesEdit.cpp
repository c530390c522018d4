/*
 * Turns mouse and key events into edits of polygon zones on the ground, steered by mMode, the
 * kinds being edited, and mState, the meaning of the current press or drag. While drawing, the
 * last point of mOutline is a rubber band under the cursor and the points before it are fixed; a
 * double click checks the outline and copies it into the editor manager's list of each enabled
 * kind. A drag shifts the picked zone at once, sums the shifts and takes them back on release if
 * the last check failed. mPicked only borrows from those lists, so ForgetZones must be called when
 * they are emptied elsewhere.
 */
#include "Engine/editors/ZonesEdit.h"

#include <algorithm>
#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/Camera.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/objects/Ground.h"
#include "ailib/AreaPolygon.h"
#include "ailib/MineField.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/CrtRand.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Within this of a vertex a click places or inserts none.
constexpr double kSamePoint = 0.1;
// A Shift-click inserts a vertex only this near the boundary.
constexpr double kInsertReach = 2.0;
// Half the side of the vertex marker's cube, and its height.
constexpr float kMarkerHalf = 0.75f;
constexpr float kMarkerHeight = 1.5f;

// The kinds of the mode's bits, in the order they are looked at.
struct KindBit {
    int32_t bit;
    int32_t kind;
};
constexpr KindBit kKindBits[3] = {{CZonesEdit::kModeVehicle, kAreaVehicleBounding},
                                  {CZonesEdit::kModeSoldier, kAreaSoldierBounding},
                                  {CZonesEdit::kModeOpaque, kAreaOpaque}};

Point2d Ground2(const Vector3& v) { return Point2d{double(v.x), double(v.y)}; }

// The areas of a kind's tree that a rectangle meets (items of that kind
// only: every such item is an area).
template <class Visit>
void ForAreasIn(CQuadTree* tree, int32_t kind, const Rect2d& rect, Visit&& visit) {
    if (!tree)
        return;
    // The kind test comes first because it is what makes the cast to CAreaPolygon valid. A visitor
    // that returns false ends the walk.
    for (CQuadTreeItem* item = tree->QueryRect(rect); item; item = item->GetNextResult())
        if (item->mKind == kind && !visit(*static_cast<CAreaPolygon*>(item)))
            return;
}

}  // namespace

CZonesEdit::CZonesEdit() = default;

CZonesEdit::~CZonesEdit() = default;

bool CZonesEdit::Cursor(Vector3& point) const {
    CEditorManager* editor = GetEditorManager();
    return editor && editor->GetPickedPoint(&point) != 0;
}

std::vector<std::unique_ptr<CAreaPolygon>>* CZonesEdit::ListOf(CEditorManager& editor, int32_t kind) {
    switch (kind) {
    case kAreaVehicleBounding: return &editor.VehicleZones();
    case kAreaSoldierBounding: return &editor.SoldierZones();
    case kAreaOpaque: return &editor.OpaqueZones();
    default: return nullptr;
    }
}

// Replacing the outline destroys the old one, so pointers taken earlier from GetOutline or GetView
// dangle after this call. The (0, 0) point is only a placeholder for the rubber band; the next
// cursor move or click while drawing overwrites it.
void CZonesEdit::SetMode(int32_t mask) {
    mMode = mask & 0xF;
    mOutline.reset();
    if (mMode != 0) {
        mOutline = std::make_unique<CPolygon>();
        mOutline->AddPoint(Point2d{0.0, 0.0});
    }
}

int32_t CZonesEdit::CornersCollected() const {
    // The rubber band is not counted: three fixed corners make four points and give 3. The max
    // keeps an empty outline from giving -1.
    return mState == kDrawing && mOutline ? std::max(0, mOutline->GetCount() - 1) : 0;
}

// Entering a move zeroes the summed shift that OnMouseUp negates to undo it. Without this, undoing
// one move would also take back the shift of an earlier one.
void CZonesEdit::SetEditState(int32_t state) {
    mState = state;
    if (state == kMovingZone || state == kMovingVertex)
        mMoveX = mMoveY = 0.0;
}

void CZonesEdit::ForgetZones() {
    mPicked = nullptr;
    mSelectedVertex = -1;
    // A move under way has nothing left to move or undo.
    if (mState == kMovingZone || mState == kMovingVertex)
        SetEditState(kIdle);
}

// The old selection goes first, so a miss leaves nothing picked. Kinds are tried in kKindBits
// order and the first hit wins: where a vehicle and a soldier zone overlap and both bits are set,
// the vehicle zone is picked. The tree query is a rough filter; Contains decides.
bool CZonesEdit::PickZone() {
    mPicked = nullptr;
    Vector3 cursor;
    CEditorManager* editor = GetEditorManager();
    if (!editor || !Cursor(cursor))
        return false;
    const Point2d at = Ground2(cursor);
    const Rect2d square = Rect2d::FromCircle(at, 1.0);
    for (const KindBit& kb : kKindBits) {
        if (!(mMode & kb.bit))
            continue;
        // Only the editor's own zones: the contours that placed objects
        // lend to the same tree belong to their objects.
        const auto* list = ListOf(*editor, kb.kind);
        ForAreasIn(editor->GetZoneTree(kb.kind), kb.kind, square, [&](CAreaPolygon& area) {
            const bool own = std::any_of(list->begin(), list->end(), [&](const auto& z) { return z.get() == &area; });
            if (own && area.Contains(at)) {
                mPicked = &area;
                return false;
            }
            return true;
        });
        if (mPicked) {
            mPickedKind = kb.kind;
            return true;
        }
    }
    return false;
}

bool CZonesEdit::PickVertex() {
    mSelectedVertex = -1;
    CEditorManager* editor = GetEditorManager();
    if (!mPicked || !editor)
        return false;
    const Ray3 ray = editor->GetPickRay();
    for (int32_t i = 0; i < mPicked->GetCount(); ++i) {
        const Point2d& p = mPicked->GetPoint(i);
        const float x = float(p.x), y = float(p.y);
        // h is the middle of the cube, so the box hit here is the one DrawVertexMarker draws: on
        // ground at height 10, h is 10.75 and the box runs from 10 to 11.5.
        const float h = GroundHeightAt(x, y) + kMarkerHalf;
        const Box3 box(Vector3(x - kMarkerHalf, y - kMarkerHalf, h - kMarkerHalf),
                       Vector3(x + kMarkerHalf, y + kMarkerHalf, h + kMarkerHalf));
        float t = 0.0f;
        if (box.IntersectRay(ray, t)) {
            mSelectedVertex = i;
            return true;
        }
    }
    return false;
}

// PickVertex also stores the index that ShiftPicked moves, so it has to run before the state is
// set.
void CZonesEdit::BeginMove() { SetEditState(PickVertex() ? kMovingVertex : kMovingZone); }

bool CZonesEdit::CheckZone(int32_t kind, const CPolygon& polygon, bool full) {
    if (polygon.IsSelfIntersecting())
        return false;
    if (!full || (mMode & kModeOpaque))
        return true;
    CEditorManager* editor = GetEditorManager();
    if (!editor)
        return true;
    bool valid = true;
    // Only areas that meet the polygon's bounds can touch it. Both containment loops are needed
    // besides the crossing test, because a polygon lying wholly inside another crosses none of its
    // edges.
    ForAreasIn(editor->GetZoneTree(kind), kind, polygon.GetBounds(), [&](CAreaPolygon& other) {
        // A zone being moved is found in the tree too and would otherwise collide with itself.
        if (static_cast<const CPolygon*>(&other) == &polygon)
            return true;
        bool touches = other.CrossesPolygon(polygon);
        for (int32_t i = 0; !touches && i < other.GetCount(); ++i)
            touches = polygon.Contains(other.GetPoint(i));
        for (int32_t i = 0; !touches && i < polygon.GetCount(); ++i)
            touches = other.Contains(polygon.GetPoint(i));
        valid = !touches;
        return valid;
    });
    return valid;
}

bool CZonesEdit::CheckOutline() {
    if (!mOutline)
        return true;
    bool valid = true;
    if (mMode & kModeVehicle)
        valid = CheckZone(kAreaVehicleBounding, *mOutline, true);
    if ((mMode & kModeSoldier) && valid)
        valid = CheckZone(kAreaSoldierBounding, *mOutline, true);
    return valid;
}

void CZonesEdit::RemoveLastPoint() {
    if (mState != kDrawing || !mOutline || mOutline->GetCount() < 2)
        return;
    // The band is kept and the corner before it dropped: A, B, C, band becomes A, B, band. With
    // fewer than two points there is no fixed corner to drop.
    const Point2d band = mOutline->GetPoint(mOutline->GetCount() - 1);
    mOutline->RemoveLastPoint();
    mOutline->RemoveLastPoint();
    mOutline->AddPoint(band);
}

void CZonesEdit::DeleteZone() {
    if (mState != kIdle)
        return;
    CEditorManager* editor = GetEditorManager();
    if (editor && mPicked) {
        // Erasing the list entry destroys the zone, and the || chain below stops at the first list
        // that held it. mPicked must be cleared afterwards, as it would point to a destroyed
        // object.
        auto erase = [this](auto& list) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [this](const auto& z) { return static_cast<CAreaPolygon*>(z.get()) == mPicked; });
            if (it == list.end())
                return false;
            list.erase(it);
            return true;
        };
        erase(editor->VehicleZones()) || erase(editor->SoldierZones()) || erase(editor->OpaqueZones()) ||
            erase(editor->MineFields());
    }
    mPicked = nullptr;
    mSelectedVertex = -1;
}

void CZonesEdit::CopyOutline(CAreaPolygon& area) {
    if (!mOutline)
        return;
    for (const Point2d& point : mOutline->GetPoints()) {
        // The draw is scaled to an angle from 0 to two pi, so the offset has a fixed length and a
        // varying direction: a draw of half the maximum gives pi and moves the point by about
        // (-0.1, 0).
        const double angle = double(CrtRand()) / double(kCrtRandMax) * kTwoPi;
        area.AddPoint(Point2d{point.x + 0.1 * std::cos(angle), point.y + 0.1 * std::sin(angle)});
    }
}

// mPicked must not be null; both callers test it first. Rebuild comes after all points are
// changed, so that later tree look-ups find the zone at its new place.
void CZonesEdit::ShiftPicked(double dx, double dy) {
    const bool vertex = mState == kMovingVertex;
    for (int32_t i = 0; i < mPicked->GetCount(); ++i) {
        if (vertex && i != mSelectedVertex)
            continue;
        Point2d p = mPicked->GetPoint(i);
        p.x += dx;
        p.y += dy;
        mPicked->SetPoint(i, p);
    }
    mPicked->Rebuild();
}

// The left button draws, picks and starts moves, or with Shift inserts a vertex into the picked
// zone. The right button steps the drawing back, or with Shift removes a vertex of the picked
// zone.
int32_t CZonesEdit::OnMouseDown(int32_t keys) {
    mShift = (keys & 4) ? 1 : 0;
    if (mMode == 0)
        return 1;
    Vector3 cursor;
    if ((keys & 1) && Cursor(cursor)) {
        const Point2d at = Ground2(cursor);
        if (mShift) {
            if (mPicked && mPicked->GetCount() >= 2) {
                int edge = 0;
                double t = 0.0;
                // The click is projected onto the boundary and the projected point is inserted,
                // not the click itself, so the zone keeps its shape until the new vertex is
                // dragged.
                mPicked->NearestEdgeParam(at, edge, t);
                const Point2d nearest = mPicked->EdgePoint(edge, t);
                bool onVertex = false;
                for (int32_t i = 0; i + 1 < mPicked->GetCount(); ++i)
                    onVertex = onVertex || Distance(nearest, mPicked->GetPoint(i)) <= kSamePoint;
                if (!onVertex && Distance(nearest, at) <= kInsertReach) {
                    mPicked->InsertPoint(edge, nearest);
                    // The grown part must answer clicks: the tree box follows.
                    mPicked->Rebuild();
                }
            }
        } else {
            switch (mState) {
            case kIdle:
                // The vertex test goes first because the ray can hit a marker while the ground
                // point behind it lies outside the zone; PickZone would then drop the selection.
                if (PickVertex())
                    SetEditState(kMovingVertex);
                else if (PickZone())
                    BeginMove();
                else
                    SetEditState(kDrawing);  // this click places no vertex
                break;
            case kDrawing:
            case kClosed:
                if (PickZone()) {
                    // Once a corner is fixed, a click inside an existing zone places nothing and
                    // leaves the drawing as it is. With the rubber band alone, or after a zone was
                    // closed, the same click starts a move.
                    if (mState == kClosed || (mOutline && mOutline->GetCount() == 1))
                        BeginMove();
                    else
                        mPicked = nullptr;
                } else if (mOutline) {
                    SetEditState(kDrawing);
                    // The band point becomes the fixed corner and a copy of it becomes the new
                    // band: one placeholder turns into two points, so CornersCollected gives 1. A
                    // click on an earlier corner adds no point, and the band stays a band.
                    const int32_t band = mOutline->GetCount() - 1;
                    mOutline->SetPoint(band, at);
                    bool near = false;
                    for (int32_t i = 0; i < band; ++i)
                        near = near || Distance(mOutline->GetPoint(i), at) <= kSamePoint;
                    if (!near)
                        mOutline->AddPoint(at);
                }
                break;
            default: SetEditState(kIdle); break;
            }
        }
    }
    if (keys & 2) {
        if (!mShift) {
            RemoveLastPoint();
            // One point left is the band alone, so no corner remains and the drawing ends.
            if (mOutline && mOutline->GetCount() == 1 && mState == kDrawing)
                SetEditState(kIdle);
        } else if (mPicked && PickVertex()) {
            // Three vertices are the fewest a zone can have, so taking one from a triangle means
            // deleting the whole zone, which DeleteZone does only in the idle state.
            if (mPicked->GetCount() > 3) {
                mPicked->RemovePoint(mSelectedVertex);
                mPicked->Rebuild();
                mSelectedVertex = -1;
            } else {
                DeleteZone();
            }
        }
    }
    return 1;
}

int32_t CZonesEdit::OnMouseMove(int32_t) {
    Vector3 cursor;
    const bool have = Cursor(cursor);
    if (have && mPicked && (mState == kMovingZone || mState == kMovingVertex)) {
        const double dx = double(cursor.x) - double(mLastPoint.x), dy = double(cursor.y) - double(mLastPoint.y);
        if (mState == kMovingZone || mSelectedVertex < mPicked->GetCount()) {
            ShiftPicked(dx, dy);
            // The zone is shifted before it is checked, so it may overlap others during the drag;
            // only the result of the last check counts at release.
            mMoveValid = CheckZone(mPickedKind, *mPicked, true) ? 1 : 0;
            mMoveX += dx;
            mMoveY += dy;
        }
    }
    if (mState == kDrawing && mMode != 0 && mOutline && mOutline->GetCount() > 0 && have) {
        mOutline->SetPoint(mOutline->GetCount() - 1, Ground2(cursor));
        mOutlineValid = CheckOutline() ? 1 : 0;
    }
    if (have)
        mLastPoint = cursor;
    return 1;
}

int32_t CZonesEdit::OnMouseUp(int32_t) {
    if (mState == kMovingZone || mState == kMovingVertex) {
        if (!mMoveValid && mPicked) {
            // The summed shift is taken back in one step: moves of (1, 0) and (0.5, 2) are undone
            // by (-1.5, -2). The zone is then where it was, so the move counts as valid again.
            ShiftPicked(-mMoveX, -mMoveY);
            mMoveValid = 1;
        }
        SetEditState(kIdle);
    }
    mSelectedVertex = -1;
    return 1;
}

int32_t CZonesEdit::OnDoubleClick(int32_t keys) {
    // More than three points means at least three fixed corners plus the band.
    if (!(keys & 1) || mMode == 0 || mState != kDrawing || !mOutline || mOutline->GetCount() <= 3)
        return 1;
    mOutline->RemoveLastPoint();  // the rubber band
    bool valid = true;
    if (mMode & kModeVehicle)
        valid = CheckZone(kAreaVehicleBounding, *mOutline, true) && valid;
    if (mMode & kModeSoldier)
        valid = CheckZone(kAreaSoldierBounding, *mOutline, true) && valid;
    // Opaque zones need only not cross themselves; they may overlap others. Every enabled kind has
    // to pass before a zone of any kind is made.
    if (mMode & kModeOpaque)
        valid = CheckZone(kAreaOpaque, *mOutline, false) && valid;
    if (!valid)
        return 1;
    if (CEditorManager* editor = GetEditorManager())
        for (const KindBit& kb : kKindBits)
            if (mMode & kb.bit) {
                auto zone = std::make_unique<CAreaPolygon>(kb.kind, true);
                CopyOutline(*zone);
                // ListOf cannot give null here, because it knows each kind in kKindBits.
                ListOf(*editor, kb.kind)->push_back(std::move(zone));
            }
    // The outline starts over with a placeholder band. In the closed state the next click can fix
    // a first corner at once, whereas from idle the first click only starts the drawing.
    mOutline->Clear();
    mOutline->AddPoint(Point2d{0.0, 0.0});
    SetEditState(kClosed);
    return 1;
}

int32_t CZonesEdit::OnKey(int32_t key) {
    switch (key) {
    case kKeyBackspace: RemoveLastPoint(); return 1;
    case kKeyDelete: DeleteZone(); return 1;
    default: return 0;
    }
}

int32_t CZonesEdit::OnKeyUp(const InputEvent& event) {
    if (event.code != kScanCtrl && event.code != kScanRightCtrl)
        return 0;
    SetEditState(kIdle);
    return 1;
}

bool CZonesEdit::GetView(ZoneEditorView* view) const {
    if (!view)
        return false;
    view->mode = mMode;
    // The view borrows both polygons: the outline lives until the next SetMode, the selected zone
    // as long as its list keeps it.
    view->outline = mOutline.get();
    view->outlineValid = mOutlineValid != 0;
    view->selected = mPicked;
    view->selectedValid = mMoveValid != 0;
    return true;
}

void CZonesEdit::Render(const CPolygon* zone) {
    if (!zone)
        return;
    for (int32_t i = 0; i < zone->GetCount(); ++i) {
        const Point2d& p = zone->GetPoint(i);
        const float x = float(p.x), y = float(p.y);
        // A failed draw ends the loop, but a missing device or camera answers S_OK and does not.
        if (FAILED(DrawVertexMarker(Vector3(x, y, GroundHeightAt(x, y)), i == mSelectedVertex)))
            return;
    }
}

HRESULT CZonesEdit::DrawVertexMarker(const Vector3& position, bool highlighted) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const CCamera* camera = CurrentCamera();
    if (!wrapper || !wrapper->GetDevice() || !camera)
        return S_OK;
    static constexpr uint16_t kEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    Vector3 cube[8];
    // Corners 0 to 3 are the bottom and 4 to 7 the top, as kEdges expects: level 1, corner 2 is
    // index 6, at (+0.75, +0.75, +1.5) from the position.
    for (int level = 0; level < 2; ++level)
        for (int c = 0; c < 4; ++c)
            cube[level * 4 + c] = position + Vector3(kCorner[c][0] * kMarkerHalf, kCorner[c][1] * kMarkerHalf,
                                                     level ? kMarkerHeight : 0.0f);
    // Fog is switched off for the marker, so the caller's setting is read first and put back at
    // the end.
    uint32_t fog = 0;
    wrapper->GetRenderState(D3DRS_FOGENABLE, &fog);
    BeginFlatOverlay(*camera, true, highlighted ? 0xFFFFFF00u : 0xFF330033u);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
    wrapper->GetDevice()->SetTexture(0, nullptr);
    gLastHResult = wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 8, 12, kEdges, D3DFMT_INDEX16, cube,
                                                   sizeof(Vector3));
    // The result is copied before the clean-up, so a later write to the shared gLastHResult cannot
    // change what is returned.
    const HRESULT result = gLastHResult;
    EndFlatOverlay();
    wrapper->SetRenderState(D3DRS_FOGENABLE, fog, true);
    return result;
}
