/*
 * Edits and draws the sound manager's list of placed sounds, keeping only a selected record and
 * the last picked ground point of its own. Mouse positions become ground points and rays through
 * EditorServices callbacks, each tested before use because it may be unset. A new record goes to
 * the manager first and is selected afterwards, since Select accepts only what the list holds. The
 * selection is a plain pointer into that list, so deleting a record must also clear it. Render
 * walks the same list and moves the world matrix from marker to marker, so the shapes below are in
 * marker-local coordinates.
 */
#include "Engine/sound/SoundEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundGround.h"

namespace {

constexpr uint32_t kBoxColor = 0xFFFF0F00;
constexpr uint32_t kCrossColor = 0xFFFFFF00;
constexpr uint32_t kSpeakerColor = 0xFF00FF00;  // the stem too
constexpr uint32_t kCircleColor = 0xFFFFFF00;

// Same extents as mMarkerBox, so the box drawn around the selection is the volume PickAt tests;
// change both together.
constexpr LineVertex kBox[8] = {
    {-1, -1, 0, kBoxColor}, {-1, 1, 0, kBoxColor}, {1, 1, 0, kBoxColor}, {1, -1, 0, kBoxColor},
    {-1, -1, 2, kBoxColor}, {-1, 1, 2, kBoxColor}, {1, 1, 2, kBoxColor}, {1, -1, 2, kBoxColor},
};
// Twelve edges as index pairs: four round the bottom, four round the top, then four uprights
// joining corner i to corner i + 4.
constexpr uint16_t kBoxLines[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// The square and both diagonals as one strip.
constexpr LineVertex kCross[8] = {
    {-1, 1, 0, kCrossColor}, {1, 1, 0, kCrossColor},  {1, -1, 0, kCrossColor}, {-1, -1, 0, kCrossColor},
    {-1, 1, 0, kCrossColor}, {1, -1, 0, kCrossColor}, {1, 1, 0, kCrossColor},  {-1, -1, 0, kCrossColor},
};

// Four rings along x, widening from the speaker's back to its mouth; the
// rings are a little lower than they are high.
constexpr LineVertex kSpeaker[16] = {
    {-0.5f, 0.5f, -0.5f, kSpeakerColor},     {-0.5f, 0.5f, 0.5f, kSpeakerColor},
    {-0.5f, -0.5f, 0.5f, kSpeakerColor},     {-0.5f, -0.5f, -0.5f, kSpeakerColor},
    {0.5f, 0.5f, -0.5f, kSpeakerColor},      {0.5f, 0.5f, 0.5f, kSpeakerColor},
    {0.5f, -0.5f, 0.5f, kSpeakerColor},      {0.5f, -0.5f, -0.5f, kSpeakerColor},
    {1.182f, 0.64f, -0.6f, kSpeakerColor},   {1.182f, 0.64f, 0.64f, kSpeakerColor},
    {1.182f, -0.64f, 0.64f, kSpeakerColor},  {1.182f, -0.64f, -0.6f, kSpeakerColor},
    {1.864f, 1.24f, -1.2f, kSpeakerColor},   {1.864f, 1.24f, 1.24f, kSpeakerColor},
    {1.864f, -1.24f, 1.24f, kSpeakerColor},  {1.864f, -1.24f, -1.2f, kSpeakerColor},
};
// 28 lines: four rings of 4 make 16, and three sets of 4 joining each ring to the next make 12.
// The count passed in Render must match.
constexpr uint16_t kSpeakerLines[56] = {
    0,  1, 1, 2, 2, 3, 3,  0,  4,  5,  5,  6,  6,  7,  7,  4,  8,  9,  9,  10, 10, 11, 11, 8,  12, 13, 13, 14,
    14, 15, 15, 12, 0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 5, 9, 6, 10, 7, 11, 8, 12, 9, 13, 10, 14, 11, 15,
};

void SetWorld(GfxDevice* device, float x, float y, float z) {
    // The matrix is copied byte for byte, here and in SetMatrix, so a difference in size has to
    // stop the build.
    static_assert(sizeof(Matrix4) == sizeof(GfxMatrix), "both matrices are 16 floats");
    const Matrix4 m = Matrix4::Translation(x, y, z);
    GfxMatrix g;
    std::memcpy(&g, &m, sizeof g);
    device->SetTransform(D3DTS_WORLD, &g);
}

void SetMatrix(GfxDevice* device, uint32_t which, const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(&g, &m, sizeof g);
    device->SetTransform(which, &g);
}

}  // namespace

int32_t CSoundEditor::OnMouseButton(int32_t keyFlags, const String& soundName) {
    const auto& pick = EditorServices().getPickedPoint;
    // The pick runs before the buttons are looked at, so a click that places nothing can still
    // refresh mPickedPoint.
    if (!pick || !pick(&mPickedPoint)) return 1;
    if (keyFlags & kSoundKeyMiddle) return 0;
    if (!(keyFlags & kSoundKeyLeft)) return 1;
    auto* record = new CStaticSound;
    record->mId = soundName;
    record->mPeriod = 60;
    record->mDelta = 10;
    record->mElevation = 10.0f;
    record->mPosition = Vector3(mPickedPoint.x, mPickedPoint.y, 0.0f);
    // On success the list owns the record; on refusal it still belongs to this method.
    if (!mOwner.AddStaticSound(record)) {
        delete record;  // never select what the list does not hold
        return 1;
    }
    record->mNextPlayTime = 0.0;
    Select(record);
    return 1;
}

int32_t CSoundEditor::OnMouseMove(int32_t keyFlags, int32_t, int32_t y) {
    if (!mSelection) return 0;
    // Picking into a copy leaves mPickedPoint alone unless the drag really moves the selection. A
    // failed pick also ends a shift drag, although raising does not use the point.
    Vector3 p = mPickedPoint;
    const auto& pick = EditorServices().getPickedPoint;
    if (!pick || !pick(&p)) return 0;
    if (!(keyFlags & kSoundKeyLeft)) return 0;
    if (keyFlags & kSoundKeyShift) {
        // The third argument itself, on every call, not its change.
        const float raised = float(double(mSelection->mElevation) + y / 70.0);
        // With an elevation of 10, y = 140 raises the marker to 12, while y = -1400 would give -10
        // and is held at 0.
        mSelection->mElevation = raised < 0.0f ? 0.0f : raised;
        return 1;
    }
    mSelection->mPosition = Vector3(p.x, p.y, GroundHeight(p.x, p.y));
    mPickedPoint = p;
    return 1;
}

int32_t CSoundEditor::SetMode(int32_t, int32_t, int32_t) { return 1; }

// The result is the first hit in list order, not the nearest one, and null when nothing is hit.
// Only the box at the record's position counts; the elevation plays no part, so a raised speaker
// is not itself a target.
CStaticSound* CSoundEditor::PickAt() const {
    Ray3 ray;
    if (const auto& getRay = EditorServices().getPickRay) getRay(&ray);
    for (CStaticSound* r : mOwner.GetStaticSounds()) {
        // Moving the ray instead of the box lets one box serve all records: for a record at (100,
        // 50, 5), an origin of (100, 50, 45) becomes (0, 0, 40).
        const Ray3 local(ray.origin - r->mPosition, ray.direction);
        if (mMarkerBox.IsHitByRay(local)) return r;
    }
    return nullptr;
}

void CSoundEditor::Select(CStaticSound* record) {
    const auto& list = mOwner.GetStaticSounds();
    // The list is searched by address and the record itself is not read.
    mSelection = record && std::find(list.begin(), list.end(), record) != list.end() ? record : nullptr;
}

void CSoundEditor::DeleteSelected() {
    auto& list = mOwner.StaticSounds();
    const auto found = std::find(list.begin(), list.end(), mSelection);
    if (mSelection && found != list.end()) {
        // The list holds raw pointers, so erase alone would leak the record.
        delete *found;
        list.erase(found);
    }
    mSelection = nullptr;
}

void CSoundEditor::DeleteAll() { mOwner.ClearStaticSounds(); }

// Needs a selection, and a world matrix at the selection's x and y but at height 0, because the
// points carry absolute ground heights.
void CSoundEditor::DrawCircle(float radius) const {
    LineVertex points[kCircleSegments + 1];
    for (int32_t i = 0; i < kCircleSegments; ++i) {
        const float angle = float(i) / float(kCircleSegments) * float(M_PI) * 2.0f;
        // Segment 50 of 200 is a quarter turn, so a radius of 30 puts it at about (0, 30) from the
        // centre.
        const float x = radius * std::cos(angle), y = radius * std::sin(angle);
        const float h = GroundHeight(mSelection->mPosition.x + x, mSelection->mPosition.y + y);
        // The lift of 0.5 keeps the line from sinking into the ground it follows under the depth
        // test.
        points[i] = LineVertex{x, y, h + 0.5f, kCircleColor};
    }
    // A strip of 200 lines needs 201 points; copying the first closes the ring without a rounding
    // gap.
    points[kCircleSegments] = points[0];
    CD3dDevice::Instance()->DrawPrimitiveUP(D3DPT_LINESTRIP, kCircleSegments, points, sizeof(LineVertex));
}

void CSoundEditor::Render(const CCamera* camera) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device || !camera) return;
    device->SetTransform(D3DTS_WORLD, &kGfxIdentityMatrix);
    SetMatrix(device, D3DTS_VIEW, camera->mView);
    SetMatrix(device, D3DTS_PROJECTION, camera->mProjection);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    wrapper->SetRenderState(D3DRS_LIGHTING, 0);
    wrapper->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    uint32_t fog = 0;
    // Fog is saved here and put back after the last marker; the other states stay as set below, so
    // later drawing must set its own.
    wrapper->GetRenderState(D3DRS_FOGENABLE, &fog);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
    // With no texture bound, stage 0 passes the vertex colour straight through and stage 1 is
    // switched off.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    wrapper->SetRenderState(D3DRS_ZENABLE, 1);
    wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    wrapper->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE, false);

    constexpr uint32_t kStride = sizeof(LineVertex);
    for (const CStaticSound* r : mOwner.GetStaticSounds()) {
        const Vector3& p = r->mPosition;
        SetWorld(device, p.x, p.y, p.z);
        if (r == mSelection) {
            wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 8, 12, kBoxLines, D3DFMT_INDEX16, kBox, kStride);
            // Height 0 is for DrawCircle, whose points already include the ground height; with p.z
            // kept it would be added twice. The marker's own matrix is restored before the cross
            // and stem.
            SetWorld(device, p.x, p.y, 0.0f);
            // An index of -1 means no sound, so there are no distances to draw.
            if (r->mSoundIndex != -1) {
                const CSoundDesc& d = mOwner.GetSoundDesc(r->mSoundIndex);
                DrawCircle(d.mMinDistance);
                DrawCircle(d.mMaxDistance);
            }
            SetWorld(device, p.x, p.y, p.z);
        }
        wrapper->DrawPrimitiveUP(D3DPT_LINESTRIP, 7, kCross, kStride);
        const LineVertex stem[2] = {{0, 0, 0, kSpeakerColor}, {0, 0, r->mElevation, kSpeakerColor}};
        wrapper->DrawPrimitiveUP(D3DPT_LINELIST, 1, stem, kStride);
        // The speaker sits at the stem's top: p.z = 5 with an elevation of 10 puts it at height
        // 15.
        SetWorld(device, p.x, p.y, p.z + r->mElevation);
        wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 16, 28, kSpeakerLines, D3DFMT_INDEX16, kSpeaker, kStride);
    }
    wrapper->SetRenderState(D3DRS_FOGENABLE, fog);
}
