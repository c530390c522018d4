/*
 * Keeps the level's covers and turns mouse input, panel values and the covers file into changes to
 * them. Pressing the button picks a mouse mode, moving acts on it, and releasing applies a
 * rectangle and returns to idle. The selection is held twice, as indices in mSelected and as a
 * flag in each cover, and both must change together. Those indices are positions in mCovers, so
 * whatever removes or replaces covers must also empty the selection. Rendering passes the covers
 * to the marker drawing and adds a fence around a rectangle being dragged.
 */
#include "Engine/editors/CoversEdit.h"

#include <algorithm>

#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/objects/Ground.h"
#include "ailib/CoverPoint.h"
#include "ailib/CoversFile.h"
#include "platform/gfx/GfxDevice.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

constexpr int32_t kCoversTreeKind = CCoverPoint::kItemKind;

// The result is used as an index into mDefaultBonus: -1 gives 0 and 7 gives 2.
int32_t ClampState(int32_t state) { return std::clamp(state, 0, CCoversEdit::kStates - 1); }

}  // namespace

CCoversEdit::CCoversEdit() = default;

CCoversEdit::~CCoversEdit() = default;

// Gives the picked point without its height and leaves point untouched on false; heights are taken
// from the ground again where they are needed.
bool CCoversEdit::Cursor(Point2d& point) const {
    CEditorManager* editor = GetEditorManager();
    Vector3 p;
    if (!editor || !editor->GetPickedPoint(&p))
        return false;
    point = Point2d{double(p.x), double(p.y)};
    return true;
}

void CCoversEdit::SetActive(bool on) {
    if (IsActive() != on)
        mActive = on ? 1 : 0;
}

// Clears the flag of each indexed cover before the indices go, since the indices are what leads to
// the flagged covers.
void CCoversEdit::ClearSelection() {
    for (int32_t i : mSelected)
        if (i >= 0 && size_t(i) < mCovers.size())
            mCovers[size_t(i)]->mSelected = 0;
    mSelected.clear();
}

// The index must be valid and not yet selected: nothing here checks for duplicates, and both
// callers clear the selection first.
void CCoversEdit::Select(int32_t index) {
    mSelected.push_back(index);
    mCovers[size_t(index)]->mSelected = 1;
}

void CCoversEdit::SetBonus(float bonus) {
    if (!mActive)
        return;
    // Selected covers take the bonus whatever their own state. With current state 1 and a selected
    // cover of state 2, a bonus of 3 goes to that cover and to the default of state 1; the default
    // of state 2 stays.
    for (int32_t i : mSelected)
        mCovers[size_t(i)]->mValue = bonus;
    mDefaultBonus[mState] = bonus;
}

void CCoversEdit::SetState(int32_t state) {
    if (!mActive)
        return;
    state = ClampState(state);
    // Only the state changes; the covers keep the bonus they had.
    for (int32_t i : mSelected)
        mCovers[size_t(i)]->mState = state;
    mState = state;
}

void CCoversEdit::PlaceCover(const CoverParams& params) {
    Point2d at;
    if (!mActive || !Cursor(at))
        return;
    // The panel offers three states; any other would index past the bonuses.
    mState = ClampState(params.state);
    mDefaultBonus[mState] = params.bonus;
    // Appended at the end, so the indices already in mSelected still name the same covers.
    mCovers.push_back(std::make_unique<CCoverPoint>(at, mDefaultBonus[mState], mState));
}

CCoverPoint* CCoversEdit::PickCover(bool select) {
    // Done before the ray test, so a pick that hits nothing still leaves the selection empty.
    if (select)
        ClearSelection();
    CEditorManager* editor = GetEditorManager();
    if (!editor)
        return nullptr;
    const Ray3 ray = editor->GetPickRay();
    // The first hit in list order wins, not the one nearest to the camera, so of two overlapping
    // boxes the earlier cover is taken.
    for (size_t i = 0; i < mCovers.size(); ++i) {
        CCoverPoint& c = *mCovers[i];
        const float x = float(c.mPoint.x), y = float(c.mPoint.y), h = GroundHeightAt(x, y);
        // A box 1 wide and 2 high standing on the ground: a cover at (10, 20) on ground of height
        // 3 spans (9.5, 19.5, 3) to (10.5, 20.5, 5).
        const Box3 box(Vector3(x - 0.5f, y - 0.5f, h), Vector3(x + 0.5f, y + 0.5f, h + 2.0f));
        float t = 0.0f;
        if (box.IntersectRay(ray, t)) {
            if (select)
                Select(int32_t(i));
            return &c;
        }
    }
    return nullptr;
}

bool CCoversEdit::GetCoverAtCursor(CoverParams* params) {
    Point2d at;
    if (!mActive || !params || !Cursor(at))
        return false;
    const CCoverPoint* hit = PickCover(false);
    if (!hit)
        return false;
    params->bonus = hit->mValue;
    params->state = hit->mState;
    return true;
}

int32_t CCoversEdit::OnMouseDown(int32_t keys) {
    Point2d at;
    if (!mActive || !Cursor(at))
        return 0;
    if (keys & 4) {
        mMouseMode = kMouseRectangle;
        // Starts with no area, so it is valid even if the button is released before the mouse
        // moves.
        mRect = Rect2d{at.x, at.y, at.x, at.y};
        mStart = at;
        return 1;
    }
    // Tested without selecting, because PickCover(true) would first drop a group that is about to
    // be dragged.
    CCoverPoint* hit = PickCover(false);
    if (!mSelected.empty()) {
        if (!hit) {
            ClearSelection();
        } else {
            // Pressing on a selected cover keeps the whole group for the drag; pressing on another
            // one makes it the only selected cover.
            if (!hit->mSelected)
                PickCover(true);
            mMouseMode = kMouseMoving;
        }
    } else if (hit) {
        PickCover(true);
        mMouseMode = kMouseMoving;
    }
    return 1;
}

int32_t CCoversEdit::OnMouseMove(int32_t) {
    Point2d at;
    if (!Cursor(at))
        return 1;
    const double dx = at.x - mLast.x, dy = at.y - mLast.y;
    if (mMouseMode == kMouseMoving)
        for (int32_t i : mSelected) {
            mCovers[size_t(i)]->mPoint.x += dx;
            mCovers[size_t(i)]->mPoint.y += dy;
        }
    else if (mMouseMode == kMouseRectangle)
        mRect = Rect2d::FromPoints(mStart, at);
    // Updated in every mode, so a drag's first step is measured from the last point seen and not
    // from where an earlier drag ended. From (5, 5) to (6, 7) moves the covers by (1, 2).
    mLast = at;
    return 1;
}

int32_t CCoversEdit::OnMouseUp(int32_t) {
    if (mMouseMode == kMouseRectangle)
        SelectInRect(mRect);
    mMouseMode = kMouseIdle;
    return 1;
}

void CCoversEdit::SelectInRect(const Rect2d& rect) {
    ClearSelection();
    for (size_t i = 0; i < mCovers.size(); ++i)
        if (rect.ContainsStrictly(mCovers[i]->mPoint))
            Select(int32_t(i));
}

void CCoversEdit::DeleteSelected() {
    // Leaves null entries at first, so the remaining indices stay right; erasing one by one would
    // shift the covers behind each.
    for (int32_t i : mSelected)
        mCovers[size_t(i)].reset();
    mCovers.erase(std::remove(mCovers.begin(), mCovers.end(), nullptr), mCovers.end());
    // Emptied directly and not through ClearSelection: the flagged covers are gone and the old
    // indices may now name others.
    mSelected.clear();
}

bool CCoversEdit::Save(ALevelFileSink& sink) {
    const std::string bytes = CoversFileBytes(mCovers);
    return sink.WriteFile(String(LevelStorePath(gLevelDescription().levelPath.str(), LevelFileText(LevelFile::kCovers))), bytes.data(),
                          bytes.size());
}

void CCoversEdit::OnReload(const WString&) {
    ClearSelection();
    mCovers.clear();
    mMouseMode = kMouseIdle;
    MemFile file;
    if (!ReadAssetFile(String(LevelStorePath(gLevelDescription().levelPath.str(), LevelFileText(LevelFile::kCovers))), file))
        return;
    // A failed read is reported but does not return, so the covers read up to then are kept and
    // filed below.
    if (!ReadCoversFile(file.GetData(), size_t(file.GetSize()), mCovers)) {
        ENGINE_ASSERT_IN(false, u"Failed to read binary file \"Covers\".", "CCoversEdit::OnReload");
        CLogger::Instance().Write(String(u"Failed to read binary file \"Covers\".\n"), kLogMain);
    }
    CEditorManager* editor = GetEditorManager();
    if (CQuadTree* tree = editor ? editor->GetZoneTree(kCoversTreeKind) : nullptr)
        for (auto& cover : mCovers)
            cover->Insert(tree);
}

int32_t CCoversEdit::Render() {
    const CCamera* camera = CurrentCamera();
    if (mCovers.empty() || !camera)
        return 0;
    // Borrowed pointers, rebuilt for each call because covers may have been deleted or replaced
    // since the last one.
    mDrawList.clear();
    for (const auto& c : mCovers)
        mDrawList.push_back(c.get());
    const HRESULT result = DrawCoverMarkers(mDrawList, !mSelected.empty(), *camera);
    if (FAILED(result))
        return result;
    DrawCovers();
    return 0;
}

void CCoversEdit::DrawCovers() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const CCamera* camera = CurrentCamera();
    if (mMouseMode != kMouseRectangle || !wrapper || !wrapper->GetDevice() || !camera)
        return;
    const Point2d corners[4] = {{mRect.minX, mRect.minY}, {mRect.maxX, mRect.minY}, {mRect.maxX, mRect.maxY},
                                {mRect.minX, mRect.maxY}};
    Vector3 fence[8];
    for (int i = 0; i < 4; ++i) {
        const float x = float(corners[i].x), y = float(corners[i].y), g = GroundHeightAt(x, y);
        // Even entries are feet and odd ones the points 1 above them, so corner i owns vertices 2i
        // and 2i + 1.
        fence[2 * i] = Vector3(x, y, g);
        fence[2 * i + 1] = Vector3(x, y, g + 1.0f);
    }
    // Ten strip indices make 10 - 2 = 8 triangles, two for each of the four sides; the final 0, 1
    // closes the fence.
    static constexpr uint16_t kStrip[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    uint32_t fog = 0;
    wrapper->GetRenderState(D3DRS_FOGENABLE, &fog);
    BeginFlatOverlay(*camera, true, 0xFFFFFF00u);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
    wrapper->GetDevice()->SetTexture(0, nullptr);
    gLastHResult =
        wrapper->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 8, 8, kStrip, D3DFMT_INDEX16, fence, sizeof(Vector3));
    EndFlatOverlay();
    wrapper->SetRenderState(D3DRS_FOGENABLE, fog, true);
}
