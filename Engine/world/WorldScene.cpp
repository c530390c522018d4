// The world's scene pass: fog, terrain with its light pre-pass, roads and
// spots, bombs, markers, units, placed objects and point flag poles through
// the material queues (far without, near with the shadow map), waving
// flags, sky, selection boxes, zone, mine-field, lasso and cover overlays,
// grass, water with its reflection, rivers and the decal tool's overlay.

#include <bit>
#include <cmath>
#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/TossedEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/Flag.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/Water.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/BombList.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/objects/Ground.h"
#include "Engine/objects/WorldObject.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// Positions in mRenderFlags, where a nonzero entry lets the matching step draw. They are array
// indices, not bits, so they cannot be combined with |, and changing a number makes a step look at
// another switch. kDecals gates the roads and spots, and later the rivers and the decal tool's
// overlay too.
enum RenderFlag { kTerrain = 0, kDecals = 1, kObjects = 2, kWater = 7, kUnits = 9, kPathsMarkers = 10 };

VideoOptions* Video() { return VideoOptions::Instance(); }
// Without an options object the answer is true, so the terrain's light pass and the reflection
// then run as if the option were on.
bool Shaders20() { return !Video() || Video()->Shaders20.Value() != 0; }

// SetRenderState takes a 32-bit integer even for float states such as the fog distances, so the
// float's bits must pass unchanged: 1000.0f goes in as 0x447A0000. A numeric cast would pass 1000,
// which the device would read as a tiny float.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// A colour channel clamped to [0, 1] and rounded to a multiple of 1/255.
float ByteStep(float c) {
    // A NaN fails the first comparison and comes out as 0. An input of 0.5 becomes round(127.5) =
    // 128 and is returned as 128 / 255, about 0.502.
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    return std::round(c * 255.0f) / 255.0f;
}

// The channels are shifted without a mask, so r, g and b must not exceed 255, or they carry into
// the channel above. Argb(95, 0, 127, 0) gives 0x5F007F00.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

}  // namespace

// What the scene pass's steps share: the device, the frame's camera and
// light, and the effects' camera record.
struct CWorld::ScenePass {
    // RenderScene checks the device and the camera before it fills this in, so the steps use them
    // untested. The video pointer may be null and is tested at each use. The struct owns none of
    // these objects.
    CD3dDevice* wrapper;
    GfxDevice* device;
    const CCamera* camera;
    VideoOptions* video;
    float ambient[4], sunlight[4], direction[3];
    FXCameraParams record{};
    GfxMatrix viewProjection;
};

// The order of the steps matters, as later ones use what earlier ones leave: SceneFog sets mFogEnd
// before SceneTerrain hands it to the terrain effect, and the terrain's light pass fills
// mLitTexture before the roads and the water are given it. Without a device or a camera it returns
// before changing any state.
void CWorld::RenderScene() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = wrapper ? wrapper->GetDevice() : nullptr;
    const CCamera* camera = FrameCamera();
    if (!d || !camera)
        return;
    // 1
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    mShadowMode = 0;
    FXScene().shadowMode = 0;
    // The initialiser is positional: the four empty braces stand for ambient, sunlight, direction
    // and record, so a field added to or moved in ScenePass must be matched here.
    ScenePass pass{wrapper, d, camera, Video(), {}, {}, {}, {}, ToGfxMatrix(camera->mViewProjection)};
    GetFrameLight(pass.ambient, pass.sunlight, pass.direction);
    // The start of FXCameraParams must have the same layout as mEffectCamera, because the block is
    // copied bytewise. The frame's ambient and sunlight are written afterwards so that they win
    // over whatever the block held.
    std::memcpy(&pass.record, mEffectCamera, sizeof mEffectCamera);
    std::memcpy(pass.record.ambient, pass.ambient, sizeof pass.record.ambient);
    std::memcpy(pass.record.sunlight, pass.sunlight, sizeof pass.record.sunlight);

    SceneFog(pass);                   // 2 to 5
    SceneTerrain(pass);               // 6
    SceneRoadsAndSpots(pass);         // 7
    SceneBombsMarkersAndUnits(pass);  // 8 to 11
    SceneObjects(pass);               // 12 to 14
    SceneFlagsAndSky(pass);           // 15, 16
    SceneOverlays(pass);              // 17 to 22
    SceneGrassAndWater(pass);         // 23, 24
    SceneRiversAndDecalTool();        // 25
    // 26
    mShadowMode = 0;
    FXScene().shadowMode = 0;
}

void CWorld::SceneFog(const ScenePass& pass) {
    // 2, 3: glare and the fog colour, which also clears the next frame.
    CD3dDevice* wrapper = pass.wrapper;
    const CCamera* camera = pass.camera;
    const float* dir = pass.direction;
    const UnitServiceHooks& units = UnitServices();
    // Without the weather hook w is 0, which leaves the fog colour at its clear-weather factors.
    const float w = units.weatherDullness ? units.weatherDullness() : 0.0f;
    const float facing = camera->mDirection.x * dir[0] + camera->mDirection.y * dir[1] + camera->mDirection.z * dir[2];
    // The eighth power keeps the glare to a narrow cone around the light's direction: facing 0.9
    // gives about 0.43, but 0.5 gives only about 0.004. A camera turned away has a negative dot
    // product, which an even power would make positive, hence the test.
    const float g = facing > 0.0f ? std::pow(facing, 8.0f) : 0.0f;
    const LightState* light = mLight ? &mLight->GetState() : nullptr;
    float direct[4], fog[4];
    GetLightFogColor(fog);
    for (int i = 0; i < 4; ++i) {
        direct[i] = ByteStep(light ? light->directA[i] : 1.0f);
        fog[i] = ByteStep(fog[i]);
    }
    // A blend from the glare-scaled direct colour to the light's fog colour, weighted by
    // direct[3]. At weight 1 only the fog colour is left; this is also what happens without a
    // light, where the direct channels are all 1.
    float mix[4];
    for (int i = 0; i < 4; ++i)
        mix[i] = direct[i] * g + (fog[i] - direct[i] * g) * direct[3];
    // w scales the tint down, blue most in absolute terms: at w = 0 the factors are 0.678, 0.845
    // and 1.0, at w = 1 they are 0.508, 0.535 and 0.6.
    const uint32_t fogColour = ColorToArgb((0.678f - 0.17f * w) * mix[0], (0.845f - 0.31f * w) * mix[1],
                                           (1.0f - 0.4f * w) * mix[2], 1.0f);
    // Clearing with the fog's own colour lets fully fogged geometry merge with the empty
    // background.
    wrapper->mClearColor = fogColour;
    // 4, 5
    mFogEnd = pass.video ? pass.video->MaxDrawDist.Value() : 1000.0f;
    wrapper->SetRenderState(D3DRS_FOGENABLE, 1, true);
    wrapper->SetRenderState(D3DRS_FOGCOLOR, fogColour, true);
    // Linear fog that starts beyond its end covers everything in the fog
    // colour (fog.start's default, 1500, lies beyond the default draw
    // distance): such a fog starts at half the draw distance instead.
    const float fogStart = mFogStart < mFogEnd ? mFogStart : 0.5f * mFogEnd;
    // With a start of 1500 and an end of 1000 the value sent here is 500. A start equal to the end
    // is replaced as well, which keeps the linear range from having zero length.
    wrapper->SetRenderState(D3DRS_FOGSTART, FloatBits(fogStart));
    wrapper->SetRenderState(D3DRS_FOGEND, FloatBits(mFogEnd));
    wrapper->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    wrapper->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    wrapper->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
    // The fog parameters are set whether or not fog is shown; this last write decides it, so later
    // steps that switch fog off can restore it from mFogShown alone.
    wrapper->SetRenderState(D3DRS_FOGENABLE, uint32_t(mFogShown));
}

void CWorld::SceneTerrain(const ScenePass& pass) {
    // 6: terrain, lit first into its light target.
    CTerrainEffect* terrainFx = GetFX<CTerrainEffect>();
    if (!mRenderFlags[kTerrain] || !terrainFx)
        return;
    GfxDevice* d = pass.device;
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (GfxEffect* effect = terrainFx->GetEffect())
        effect->SetFloat(terrainFx->mh_g_FogEnd, mFogEnd);
    terrainFx->SetViewProjection(pass.viewProjection);
    // Terrain is drawn twice with shaders 2.0: first with the light technique into the lit
    // texture, then with the main technique into the scene, which is given that texture. Without
    // them only the second draw runs.
    if (Shaders20()) {
        if (mLitSurface) {
            gLastHResult = d->SetRenderTarget(0, mLitSurface);
            Trace("target light");
        }
        if (mLitDepth)
            gLastHResult = d->SetDepthStencilSurface(mLitDepth);
        gLastHResult = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        terrainFx->SetTechLight();
        Trace("tech Light");
        if (terrain)
            terrain->Render(*pass.camera, mShadowMode);
    }
    // This must come before the main draw: the output has to return to the scene, and Direct3D 9
    // does not allow a texture to be sampled while it is the bound render target.
    BindSceneTarget();
    terrainFx->SetTerrainLitTexture(mLitTexture);
    terrainFx->SetTechMain();
    Trace("tech Main");
    if (terrain)
        terrain->Render(*pass.camera, mShadowMode);
}

void CWorld::SceneRoadsAndSpots(const ScenePass& pass) {
    // 7: roads and spots.
    if (!mRenderFlags[kDecals])
        return;
    CMapManager* map = CMapManager::Instance();
    CDecalMan* decals = CDecalMan::Instance();
    CRoadEffect* road = GetFX<CRoadEffect>();
    if (road)
        road->SetCamera(pass.record);
    if (!map || map->GetRoadsAndSpots().empty())
        return;
    if (road)
        road->SetTerrainLitTexture(mLitTexture);
    // The objects' Render calls must fall between BeginRoadPass and EndRoadPass. The early return
    // above keeps an empty list from opening a pass at all.
    if (decals)
        decals->BeginRoadPass();
    for (CWorldObject* object : map->GetRoadsAndSpots())
        object->Render();
    if (decals)
        decals->EndRoadPass();
}

void CWorld::SceneBombsMarkersAndUnits(const ScenePass& pass) {
    // 8, 9: the effects of models and falling things; the bombs.
    const float* c = mEffectCamera;
    if (CAnimationEffect* animation = GetFX<CAnimationEffect>())
        animation->SetCamera(pass.record);
    if (CTossedEffect* tossed = GetFX<CTossedEffect>()) {
        // Unlike the effects that take the whole record, this one receives the camera block as
        // single values and pointers into mEffectCamera, so those offsets depend on the block's
        // layout. SceneObjects passes the same offsets to CSimpleEffect.
        tossed->SetCamera(c[0], c[1], c[2], c[3], c + 4, c + 6, c + 9, pass.ambient, pass.sunlight, pass.direction);
        tossed->SelectTechniqueByFlag(0);
    }
    mBombs->Render(mClock.mWorldTime);
    // 10, 11
    if (mRenderFlags[kPathsMarkers])
        DrawPathMarkers();
    DrawMarkers();
    if (mRenderFlags[kUnits] && mSoldierSetPresenter) {
        mSoldierSetPresenter->Render(0, mClock.mWorldTime);
        Trace("units 0");
    }
}

void CWorld::SceneObjects(const ScenePass& pass) {
    // 12, 13: placed objects and the point flag poles into the queues.
    CD3dDevice* wrapper = pass.wrapper;
    wrapper->SetRenderState(D3DRS_ZENABLE, 1, true);
    wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, true);
    if (mRenderFlags[kObjects]) {
        // The poles are only queued here; they reach the screen in the DrawQueues calls below,
        // together with the placed objects.
        DrawPointFlags(true);
        // The objects are queued by the call inside the Trace argument, so this line cannot be
        // dropped as mere logging.
        Trace("scene objects " + std::to_string(QueueSimpleObjects(0.0f, true)));
    }
    // 14: the queues, far ones plain, near ones with the shadow map.
    if (!AnyQueued())
        return;
    const float* c = mEffectCamera;
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    wrapper->SetFVF(CMesh::kDrawFVF, false);
    // The effect is optional: without it no pass is opened, yet the queues are still drawn through
    // DrawQueues.
    if (simple) {
        simple->SetTechANS();
        simple->SetViewProjection(pass.viewProjection);
        simple->SetCamera(c[0], c[1], c[2], c[3], c + 4, c + 6, c + 9, pass.ambient, pass.sunlight, pass.direction);
    }
    Trace("tech Simple_ANS");
    wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    wrapper->SetRenderState(D3DRS_ALPHAREF, 64);
    wrapper->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    wrapper->SetRenderState(D3DRS_STENCILENABLE, 1, true);
    // Begin returns the number of passes, and EndPass and End run only if it was above 0, so the
    // calls stay paired.
    bool begun = simple && simple->Begin() > 0;
    if (begun)
        simple->BeginPass(0);
    DrawQueues(false, 0, 1, false);
    if (begun) {
        simple->EndPass();
        simple->End();
    }
    // Without a shadow map the near instances are drawn unshadowed.
    GfxTexture* shadowMap = mShadowTarget ? mShadowTarget->GetTexture() : nullptr;
    // If there is no shadow map the ANS technique chosen above simply stays in force for the near
    // instances.
    if (simple) {
        if (shadowMap) {
            simple->SetShadowMapTexture(shadowMap);
            simple->SetTechA();
        }
    }
    Trace(shadowMap ? "tech Simple_A" : "tech Simple_ANS");
    begun = simple && simple->Begin() > 0;
    if (begun)
        simple->BeginPass(0);
    wrapper->ForgetCaches();
    DrawQueues(true, 0, MaterialFrame::kLayers - 1, true);
    if (begun) {
        simple->EndPass();
        simple->End();
    }
    // Both bias states go back to zero after the queues, so that the flags, sky and overlays that
    // follow are not drawn with a depth offset.
    wrapper->SetRenderState(D3DRS_DEPTHBIAS, 0);
    wrapper->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

void CWorld::SceneFlagsAndSky(const ScenePass& pass) {
    // 15: the waving flags of the points.
    if (GetFlag().Render()) {
        DrawPointFlags(false);
        GetFlag().EndPass();
    }
    // 16: sky.
    if (CSkyEffect* sky = GetFX<CSkyEffect>())
        sky->SetViewProjection(pass.viewProjection);
    RenderSky(1);
}

void CWorld::SceneOverlays(const ScenePass& pass) {
    // 17, 18
    DrawSelectionBoxes();
    pass.wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // 19: zones; their colours pulse and blink with the level clock.
    double clock = 0.0;
    // LevelClock is asked only when zones are shown, and if it fails the zones are left out, since
    // their colours need a time.
    if (mZonesShown && LevelClock(&clock))
        DrawZones(clock);
    // 20: mine fields, whatever the zone display.
    const AIWorldHooks& ai = AIWorld();
    if (ai.mineFields) {
        std::vector<const CMineField*> fields;
        ai.mineFields(fields);
        DrawMineFields(fields);
    }
    // 21: the lasso while objects are edited.
    if (mEditMode == kEditScene && mFramePolygon.GetCount() >= 1)
        DrawPolygonWall(mFramePolygon, 0x5FFFFFFFu);
    // 22
    if (mCoversShown && ai.covers) {
        std::vector<const CCoverPoint*> covers;
        ai.covers(covers);
        DrawCoverPosts(covers);
    }
}

void CWorld::SceneGrassAndWater(const ScenePass& pass) {
    // 23: grass.
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (pass.video && pass.video->RenderGrass.Value() && Shaders20() && terrain)
        terrain->RenderGrass(*pass.camera);
    // 24: water and its reflection.
    if (!mRenderFlags[kWater])
        return;
    // The reflection has to be rendered before the water, which takes mReflectionTexture as input
    // below.
    if (Shaders20())
        if (CWorld* world = CWorld::Instance())
            world->RenderReflection();
    CMapManager* map = CMapManager::Instance();
    if (map && map->GetWater())
        map->GetWater()->Render(*pass.camera, mReflectionTexture, mLitTexture);
}

void CWorld::SceneRiversAndDecalTool() {
    // 25: rivers and the decal tool's overlay.
    if (!mRenderFlags[kDecals])
        return;
    if (CMapManager* map = CMapManager::Instance())
        for (CWorldObject* river : map->GetRivers())
            river->Render();
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->RenderEditOverlay();
}

// Called twice a frame: with poles set it queues meshes for the material queues, without it it
// draws the cloth and must run inside the flag's open pass.
void CWorld::DrawPointFlags(bool poles) {
    const AIWorldHooks& ai = AIWorld();
    const CCamera* camera = FrameCamera();
    if (!camera)
        return;
    AMaterialEffect* effect = GetMaterialServices().effect;
    // Without the hook the count is 0, and then the unsigned owner test below rejects all the
    // flags, while the poles still appear.
    const int32_t players = ai.playerCount ? ai.playerCount() : 0;
    std::vector<UnitPointView> points;
    if (ai.strategicPoints)
        ai.strategicPoints(points);
    if (ai.bonusPoints)
        ai.bonusPoints(points);
    for (const UnitPointView& point : points) {
        if (!point.shown)
            continue;
        const Vector3 ground(float(point.x), float(point.y), GroundHeightAt(float(point.x), float(point.y)));
        if (poles) {
            // A culling box around the pole, 10 by 10 units wide and 13 high, standing on the
            // ground. The cloth gets its own box, centred on the flag's position.
            Box3 box(Vector3(-5.0f, -5.0f, 0.0f), Vector3(5.0f, 5.0f, 13.0f));
            box.Translate(ground);
            if (!mFlagMesh || !camera->mFrustum.IntersectsBox(box))
                continue;
            // The world matrix has to be set before QueueLOD, which is given only the level of
            // detail and no position.
            if (effect)
                effect->SetWorld(Matrix4::Translation(ground.x, ground.y, ground.z));
            mFlagMesh->QueueLOD(0);
            continue;
        }
        const Vector3 top = ground + mFlagOffset;
        Box3 box(Vector3(-5.0f, -5.0f, -3.0f), Vector3(5.0f, 5.0f, 3.0f));
        box.Translate(top);
        // A negative owner compares as a large unsigned number: no flag.
        if (!camera->mFrustum.IntersectsBox(box) || uint32_t(point.owner) >= uint32_t(players))
            continue;
        // A missing hook counts as side 0. Owners on a side other than 0 or 1 get no flag.
        const int32_t side = ai.sideOfPlayer ? ai.sideOfPlayer(point.owner) : 0;
        if (side == 0 || side == 1)
            GetFlag().DrawOne(top, uint32_t(side));
    }
}

void CWorld::DrawSelectionBoxes() {
    CDecalEffect* fx = GetFX<CDecalEffect>();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (mSelection.IsEmpty() || !fx || !fx->GetEffect() || !wrapper)
        return;
    // Twelve edges as index pairs: the ring 0 to 3, the ring 4 to 7, and the four lines joining
    // corner i to corner i + 4. This fixes the corner order that GetCorners must deliver.
    static const uint16_t kEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    fx->mColor[0] = 0.0f;
    fx->mColor[1] = 1.0f;
    fx->mColor[2] = 0.0f;
    fx->mColor[3] = 1.0f;
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    fx->GetEffect()->BeginPass(1);
    wrapper->SetFVF(D3DFVF_XYZ, false);
    // GetNext(nullptr) yields the first object and a null result ends the walk, so the selection
    // must not change inside the loop.
    for (CWorldObject* object = mSelection.GetNext(nullptr); object; object = mSelection.GetNext(object)) {
        const BoxCorners& corners = object->GetCorners();
        gLastHResult = wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 8, 12, kEdges, D3DFMT_INDEX16, corners.c,
                                                       sizeof(Vector3));
    }
    fx->GetEffect()->EndPass();
    fx->GetEffect()->End();
}

void CWorld::DrawZones(double t) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const EditorServiceHooks& editor = EditorServices();
    const AIWorldHooks& ai = AIWorld();
    ZoneEditorView zones;
    const bool haveZones = editor.zoneEditor && editor.zoneEditor(&zones);
    if (haveZones && editor.renderZoneEditor)
        editor.renderZoneEditor(zones.selected);
    // Fog is off for the zone walls, so distance does not dull their colours; the end of the
    // method sets it back from mFogShown.
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
    static const uint32_t kBase[4] = {Argb(95, 0, 127, 0), Argb(95, 127, 0, 0), Argb(95, 0, 0, 127),
                                      Argb(95, 127, 127, 0)};
    std::vector<const CPolygon*> list;
    for (int32_t k = 0; k < 4; ++k) {
        // b is added to 127 and then shifted unmasked, so the sum fits its byte only while b is at
        // most 128: 127 + 128 = 255.
        const uint32_t b = PulseByte(t, k);
        const uint32_t pulse = k == 0   ? Argb(95, 0, 127 + b, 0)
                               : k == 1 ? Argb(95, 127 + b, 0, 0)
                               : k == 2 ? Argb(95, 0, 0, 127 + b)
                                        : Argb(95, 127 + b, 127 + b, 0);
        // One vector serves the four area kinds. Clearing it first keeps a kind from being drawn
        // again in the next kind's colour.
        list.clear();
        if (ai.areaList)
            ai.areaList(k, list);
        DrawPolygonList(list, kBase[k], pulse);
    }
    // An outline needs at least two points to show a wall. It is steady translucent white while
    // valid and takes the blinking colour otherwise.
    if (haveZones && zones.outline && zones.outline->GetCount() > 1)
        DrawPolygonWall(*zones.outline, zones.outlineValid ? 0x5FFFFFFFu : BlinkColor(t));
    wrapper->SetRenderState(D3DRS_FOGENABLE, uint32_t(mFogShown));
}
