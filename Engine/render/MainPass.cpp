// The main pass: fog, the terrain's light buffer and the terrain, roads and
// spots, static objects, trees, gaia objects, the decal overlay, selection
// boxes, water, rivers, sound markers, the terrain brush and the zone and
// contour outlines, in that order.

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/Color.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/math/Polygon.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/Water.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/EditSelection.h"
#include "Engine/objects/WorldObject.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// Draws the editor's main view in one fixed sequence, then the outline and box helpers that its
// overlays use. RenderMainPass sets the fog, fills the light buffer in target A, returns to the
// back buffer and hands A's texture to the terrain, roads and water, so the light buffer has to
// come first. Overlays are chosen by the edit mask and get their data through the EditorServices
// hooks, which may be unset. Polygon lists pass through DrawOutlineList to DrawOutline, which sets
// fixed-function device state and then makes the wrapper forget its caches, since both paths drive
// the same device.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// A raw copy of the elements, with no transpose, so both matrix types must keep the same element
// order and float size.
GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

// The twelve edges of a box as pairs of BoxCorners indices.
const uint16_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// The ribbon's index buffer: 0 .. 2047, the same for the whole process.
const uint16_t* RibbonIndices() {
    // The table is filled once, on the first call, and the same pointer is returned afterwards.
    // The largest index, 2047, fits 16 bits.
    static const auto* indices = [] {
        static uint16_t table[CEditorRenderer::kRibbonVertices];
        for (int32_t i = 0; i < CEditorRenderer::kRibbonVertices; ++i)
            table[i] = uint16_t(i);
        return table;
    }();
    return indices;
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Alpha is 0x5F, and the lit channels stop at 0x7F to leave room for the pulse that PulsingColor
// adds. Any number outside 1 to 3 gets list 4's colour.
uint32_t CEditorRenderer::BaseColor(int32_t list) {
    switch (list) {
    case 1: return 0x5F007F00u;
    case 2: return 0x5F7F0000u;
    case 3: return 0x5F00007Fu;
    default: return 0x5F7F7F00u;
    }
}

// Adds a sine wave with a period of four seconds to the lit channels of the base colour; k shifts
// each list by one second, so the four lists peak in turn. List 1 at t = 0 gives p = 64 and
// 0x5F00BF00; at t = 1 it gives p = 128 and 0x5F00FF00.
uint32_t CEditorRenderer::PulsingColor(int32_t list, double t) {
    const int32_t k = std::clamp(list, 1, 4) - 1;
    // p stays within 0 to 128, and 0x7F + 128 = 0xFF, so the addition never carries into the
    // neighbouring channel or the alpha. A larger factor than 64 would break that.
    const uint32_t p = uint32_t(std::trunc((std::sin((t + double(k)) * kPi / 2.0) + 1.0) * 64.0));
    switch (list) {
    case 1: return BaseColor(1) + (p << 8);
    case 2: return BaseColor(2) + (p << 16);
    case 3: return BaseColor(3) + p;
    default: return BaseColor(4) + (p << 8) + (p << 16);
    }
}

// Without a camera, wrapper or device it returns before touching any state. Other missing parts
// (terrain, map, decals, hooks) just drop their own step, and the rest of the frame goes on.
void CEditorRenderer::RenderMainPass() {
    const CCamera* camera = GetCamera();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!camera || !wrapper || !mDevice)
        return;
    mDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

    // Fog; its colour clears the next frame.
    wrapper->mClearColor = kFogColor;
    wrapper->SetRenderState(D3DRS_FOGENABLE, 1, true);
    wrapper->SetRenderState(D3DRS_FOGCOLOR, kFogColor, true);
    // Render states take 32-bit integers, so the fog distances go in as the bit patterns of their
    // floats; a plain conversion to integer would set wrong distances.
    wrapper->SetRenderState(D3DRS_FOGSTART, FloatBits(GetFogStart()));
    wrapper->SetRenderState(D3DRS_FOGEND, FloatBits(GetFogEnd()));
    wrapper->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    wrapper->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    wrapper->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 1);

    CTerrainManager* terrain = CTerrainManager::Instance();
    CTerrainEffect* terrainFx = GetFX<CTerrainEffect>();
    if (terrainFx && terrainFx->GetEffect()) {
        // The terrain effect gets the fog end as its own parameter, besides the device's fog state
        // set above.
        terrainFx->GetEffect()->SetFloat(terrainFx->mh_g_FogEnd, GetFogEnd());
        terrainFx->SetViewProjection(ToGfx(camera->mViewProjection));
    }
    // The terrain's light buffer, then the terrain with it.
    const VideoOptions* video = VideoOptions::Instance();
    // Missing options count as shaders enabled; only an explicit 0 skips the light buffer.
    if (!video || video->Shaders20.Value() != 0) {
        if (mTargetA.surface && terrain && terrainFx) {
            mDevice->SetRenderTarget(0, mTargetA.surface);
            mDevice->SetDepthStencilSurface(mTargetA.depth);
            mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            // The same terrain geometry is rendered twice with the same pass constant; the
            // technique chosen just before each Render decides whether it yields light or the
            // final picture.
            terrainFx->SetTechLight();
            terrain->Render(*camera, CTerrainManager::kPassNormal);
        }
    }
    PassDone(kPassLightBuffer);
    // Runs even when the light buffer was skipped. It must come before target A's texture is used
    // below, as a surface cannot be rendered to and sampled at once.
    BindBackBuffer();
    if (terrain && terrainFx) {
        terrainFx->SetTerrainLitTexture(mTargetA.texture);
        terrainFx->SetTechMain();
        terrain->Render(*camera, CTerrainManager::kPassNormal);
    }
    PassDone(kPassTerrain);

    CMapManager* map = CMapManager::Instance();
    // Roads and spots.
    if (CRoadEffect* road = GetFX<CRoadEffect>())
        road->SetCamera(mParams);
    CDecalMan* decals = CDecalMan::Instance();
    if (map && !map->GetRoadsAndSpots().empty() && decals) {
        if (CRoadEffect* road = GetFX<CRoadEffect>())
            road->SetTerrainLitTexture(mTargetA.texture);
        decals->BeginRoadPass();
        for (CWorldObject* decal : map->GetRoadsAndSpots())
            decal->Render();
        decals->EndRoadPass();
    }
    PassDone(kPassRoads);
    // Static objects, trees, gaia objects.
    if (map)
        RenderObjectsScene(map->GetSimpleObjects(), false);
    RenderTrees(false);
    RenderGaiaObjects(false);
    PassDone(kPassObjects);
    if (decals)
        decals->RenderEditOverlay();
    // Selection boxes.
    EditorServiceHooks& editor = EditorServices();
    // A hook may return null or an empty selection; DrawSelectionBoxes accepts both.
    if ((mEditMask & kMaskObjectBoxes) && editor.objectSelection)
        DrawSelectionBoxes(editor.objectSelection());
    if ((mEditMask & kMaskUnitBoxes) && editor.unitSelection)
        DrawSelectionBoxes(editor.unitSelection());
    // This pass is closed twice: here for the overlays and boxes, and at the end for the brush and
    // outlines. The two times add up, and water and rivers between them are counted apart.
    PassDone(kPassOverlays);
    // Water, rivers, the overlay again.
    if (map && map->GetWater())
        map->GetWater()->Render(*camera, mTargetB.texture, mTargetA.texture);
    PassDone(kPassWater);
    if (map)
        for (CWorldObject* river : map->GetRivers())
            river->Render();
    PassDone(kPassRivers);
    if (decals)
        decals->RenderEditOverlay();
    // Sound markers only in the sound tool's mode alone.
    if (mEditMask == kMaskSounds && gSndMan)
        gSndMan->GetSoundEditor().Render(camera);
    if (terrain && terrain->GetEditor().IsBrushActive())
        terrain->GetEditor().RenderBrush();

    ZoneEditorView zones;
    // The view is read further down only when haveZones is true, so a hook that is missing or
    // reports false leaves its contents unused.
    const bool haveZones = editor.zoneEditor && editor.zoneEditor(&zones);
    if (haveZones && editor.renderZoneEditor)
        editor.renderZoneEditor(zones.selected);
    // One reading for the pulse and blink colours of this frame, so the lists keep their phase to
    // each other. DrawOutlineList reads the clock again for its own choice of colours.
    const double t = Now();
    std::vector<const CPolygon*> list;
    if (mEditMask & kMaskZones) {
        // Fog is off while the outlines are drawn, so distant ones keep their list colour instead
        // of fading into the fog colour. It must be on again before the hooks below draw.
        wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
        for (int32_t k = 1; k <= 4; ++k) {
            // Emptied each round, so without a hook nothing is drawn and no polygon of the
            // previous list appears in the next colour.
            list.clear();
            if (editor.zoneList)
                editor.zoneList(k, list);
            DrawOutlineList(list, BaseColor(k), PulsingColor(k, t));
        }
        if (haveZones && zones.outline && zones.outline->GetCount() >= 2)
            DrawOutline(*zones.outline, zones.outlineValid ? kWhiteOutline : BlinkColor(t));
        wrapper->SetRenderState(D3DRS_FOGENABLE, 1);
        if (haveZones && zones.mode != 0 && zones.outline && zones.outline->GetCount() >= 1)
            DrawOutline(*zones.outline, kWhiteOutline);
        if (editor.renderCovers)
            editor.renderCovers();
        if (editor.renderTriggers)
            editor.renderTriggers();
        if (editor.renderStrategicPoints)
            editor.renderStrategicPoints();
    }
    if (mEditMask & kMaskContours) {
        wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
        for (int32_t k = 1; k <= 3; ++k) {
            list.clear();
            if (editor.contourList)
                editor.contourList(k, list);
            DrawOutlineList(list, BaseColor(k), PulsingColor(k, t));
        }
        wrapper->SetRenderState(D3DRS_FOGENABLE, 1);
    }
    PassDone(kPassOverlays);
}

// Draws the selected objects' boxes as green lines, using the second pass of the decal effect. The
// colour is stored in the effect before Begin.
void CEditorRenderer::DrawSelectionBoxes(const CEditSelection* selection) {
    if (!selection || selection->IsEmpty())
        return;
    CDecalEffect* effect = GetFX<CDecalEffect>();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!effect || !effect->GetEffect() || !wrapper)
        return;
    const Color4 green = ColorFromArgb(0xFF00FF00u);
    effect->mColor[0] = green.r;
    effect->mColor[1] = green.g;
    effect->mColor[2] = green.b;
    effect->mColor[3] = green.a;
    uint32_t passes = 0;
    if (FAILED(effect->Begin(&passes, 0)))
        return;
    GfxEffect* fx = effect->GetEffect();
    if (passes > 1 && SUCCEEDED(fx->BeginPass(1))) {
        wrapper->SetFVF(D3DFVF_XYZ, false);
        for (CWorldObject* o = selection->GetNext(nullptr); o; o = selection->GetNext(o)) {
            const BoxCorners& corners = o->GetCorners();
            // Eight corners of 12 bytes and 12 lines from 24 indices: the two rings 0-3 and 4-7,
            // then the four edges joining them.
            wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 8, 12, kBoxEdges, D3DFMT_INDEX16, corners.c, 12);
        }
        fx->EndPass();
    }
    // Begin succeeded, so End must follow even if the pass was absent or failed to start.
    fx->End();
}

// Null entries are skipped and DrawOutline's result is dropped, so one failed polygon does not
// stop the others.
int32_t CEditorRenderer::DrawOutlineList(const std::vector<const CPolygon*>& list, uint32_t base, uint32_t pulsing) {
    const ZoneListColours colours(base, pulsing, Now());
    for (const CPolygon* polygon : list)
        if (polygon)
            DrawOutline(*polygon, colours.Of(polygon));
    return 0;
}

// Stands a translucent vertical ribbon on the ground along the closed polygon. An empty polygon,
// or no device or camera, gives S_OK with nothing drawn. Culling is put back at the end, but
// blending, the texture factor and the null shaders stay as set here, so later drawing must set
// its own.
HRESULT CEditorRenderer::DrawOutline(const CPolygon& polygon, uint32_t colour) {
    GfxDevice* device = mDevice;
    const CCamera* camera = GetCamera();
    CTerrainManager* terrain = CTerrainManager::Instance();
    const int32_t n = polygon.GetCount();
    if (!device || !camera || n < 1)
        return S_OK;
    device->SetFVF(D3DFVF_XYZ);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Forced through the cache, so the cache keeps telling the truth.
    CD3dDevice* wrapper = CD3dDevice::Instance();
    auto state = [&](uint32_t s, uint32_t v) {
        if (wrapper)
            wrapper->SetRenderState(s, v, true);
        else
            device->SetRenderState(s, v);
    };
    state(D3DRS_ALPHATESTENABLE, 0);
    state(D3DRS_STENCILENABLE, 0);
    state(D3DRS_ALPHABLENDENABLE, 1);
    state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The ribbon has to be visible from both sides, whichever way the polygon winds.
    state(D3DRS_CULLMODE, D3DCULL_NONE);
    state(D3DRS_TEXTUREFACTOR, colour);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Colour and alpha both come from the texture factor, as the vertices carry only positions;
    // disabling stage 1 ends the chain there.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    const GfxMatrix identity = kGfxIdentityMatrix;
    const GfxMatrix projection = ToGfx(camera->mProjection);
    const GfxMatrix view = ToGfx(camera->mView);
    // The vertices are already in world coordinates.
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    // The device wrapper's buffer and format caches no longer match the device.
    if (wrapper)
        wrapper->ForgetCaches();

    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    auto ground = [&](int32_t i) {
        // The index wraps, so point n is point 0 again and closes the ring. Without a terrain mesh
        // the ribbon stands at height 0.
        const Point2d& p = polygon.GetPoint(i % n);
        const float x = float(p.x), y = float(p.y);
        return Vector3(x, y, mesh ? mesh->GetHeight(x, y) : 0.0f);
    };
    // The closed ring has n segments; the 2048-vertex buffer takes 1023 of
    // them at a time, so a longer outline goes out in pieces.
    constexpr int32_t kSegmentsPerDraw = kRibbonVertices / 2 - 1;
    // Shared by all calls, so two outlines must not be built at the same time.
    static Vector3 vertices[kRibbonVertices];
    HRESULT result = S_OK;
    // With n = 1500 the first piece has 1023 segments, points 0 to 1023, and fills all 2048
    // vertices. The second starts again at point 1023, so no gap opens, and its 477 segments end
    // at point 1500, which wraps to 0.
    for (int32_t first = 0; first < n; first += kSegmentsPerDraw) {
        const int32_t segments = std::min(kSegmentsPerDraw, n - first);
        // One more point than segments: a square has 4 segments, 5 points, 10 vertices and 8
        // triangles.
        for (int32_t k = 0; k <= segments; ++k) {
            const Vector3 g = ground(first + k);
            vertices[2 * k] = g;
            vertices[2 * k + 1] = Vector3(g.x, g.y, g.z + kRibbonHeight);
        }
        gLastHResult = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, uint32_t(2 * segments + 2),
                                                      uint32_t(2 * segments), RibbonIndices(), D3DFMT_INDEX16,
                                                      vertices, 12);
        // The remaining pieces are given up, but control still reaches the culling reset below
        // before the error is returned.
        if (FAILED(gLastHResult)) {
            result = gLastHResult;
            break;
        }
    }
    // Culling comes back on every path, a failed draw's too.
    state(D3DRS_CULLMODE, D3DCULL_CCW);
    return result;
}
