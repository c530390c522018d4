// The world's own frame in the game's look: preparation, shadow map, the
// scene pass (WorldScene.cpp), water reflection, sky, the map pass, bloom
// and the tiled screenshot.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FX.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SkinMeshEffect.h"
#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/objects/WorldObject.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"

namespace {

// The render-flag slots of the frame's switches.
enum RenderFlag { kTerrain = 0, kDecals = 1, kObjects = 2, kWater = 7, kUnits = 9 };

// Null until the device wrapper exists; the drawing methods test for this and return.
GfxDevice* Device() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

VideoOptions* Video() { return VideoOptions::Instance(); }
// Missing video options count as switched on.
bool Shaders20() { return !Video() || Video()->Shaders20.Value() != 0; }

// A copy of the view camera whose projection shows one ninth of the view.
class TileCamera : public CCamera {
public:
    // The tile camera takes its view by assignment from the current camera, and this override
    // accepts any eye and target as given.
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

// The tile (column i, row j) of a 3 x 3 grid as a clip-space transform:
// x' = 3x + (2 - 2i)w, y' = 3y + (2j - 2)w.
Matrix4 TileMatrix(const float tile[4]) {
    // The offsets sit in the bottom row, so with row vectors they are multiplied by w and survive
    // the perspective divide. For column 0 the offset is 2: x from -1 to -1/3 becomes 3x + 2,
    // which runs from -1 to 1, so the left third fills the picture.
    Matrix4 m;
    m.m[0][0] = tile[0];
    m.m[1][1] = tile[1];
    m.m[3][0] = tile[2];
    m.m[3][1] = tile[3];
    return m;
}

// The world's light of one frame as the effects' light record.
FXCameraParams CameraRecord(const float camera[12], const float ambient[4], const float sunlight[4]) {
    FXCameraParams p{};
    // Relies on the record starting with the same twelve floats, in the same order, as
    // mEffectCamera, which PrepareFrame copies from the start of such a record. A field moved in
    // one breaks the other.
    std::memcpy(&p, camera, 12 * sizeof(float));
    std::memcpy(p.ambient, ambient, sizeof p.ambient);
    std::memcpy(p.sunlight, sunlight, sizeof p.sunlight);
    return p;
}

}  // namespace

// ---- small parts --------------------------------------------------------------------------------

void CWorld::Trace(const char* step) const {
    // Steps are recorded only while a trace list is attached; otherwise the call does nothing.
    if (mFrameTrace)
        mFrameTrace->emplace_back(step);
}

// Bloom needs both its own option and the 2.0 shaders. BindSceneTarget and RenderBloom's caller
// both ask this, so the scene is drawn into the texture the bloom reads.
bool CWorld::BloomOn() const {
    VideoOptions* video = Video();
    return (!video || video->Bloom.Value() != 0) && Shaders20();
}

// During the tiled screenshot the passes get the tile's camera from here, so they need no tiling
// code of their own.
const CCamera* CWorld::FrameCamera() const { return mTiling && mTileCamera ? mTileCamera.get() : CurrentCamera(); }

// Returns false and leaves the output alone when there is no game clock. A null pointer may be
// passed just to ask whether there is one.
bool CWorld::LevelClock(double* seconds) {
    const MaterialServices& s = GetMaterialServices();
    if (!s.gameClock)
        return false;
    if (seconds)
        *seconds = s.gameClock();
    return true;
}

// A sine with a period of 4 in t, scaled to 0..128. With k = 0, t = 0 gives 64, t = 1 gives 128
// and t = 3 gives 0; each step of k shifts the pulse by a quarter period.
uint32_t CWorld::PulseByte(double t, int32_t k) {
    const double v = (std::sin((t + k) * 2.0 * 3.14159265358979 / 4.0) + 1.0) * 64.0;
    return uint32_t(int32_t(v)) & 0xFFu;
}

void CWorld::BindSceneTarget() {
    GfxDevice* d = Device();
    if (!d)
        return;
    // With bloom the scene goes to the screen surface, which RenderBloom later combines into the
    // back buffer. Tiles are saved straight from the back buffer and get no bloom, so they are
    // drawn there directly.
    GfxSurface* target = !mTiling && BloomOn() ? mScreenSurface : mSavedBackBuffer;
    if (target) {
        gLastHResult = d->SetRenderTarget(0, target);
        Trace(target == mScreenSurface ? "target scene" : "target back");
    }
    // The depth surface is put back together with the colour target, because the reflection pass
    // replaces both.
    if (mSavedDepthStencil)
        gLastHResult = d->SetDepthStencilSurface(mSavedDepthStencil);
}

void CWorld::GetFrameLight(float ambient[4], float sunlight[4], float direction[3]) const {
    std::memcpy(ambient, mAmbientColor, 4 * sizeof(float));
    std::memcpy(sunlight, mSunColor, 4 * sizeof(float));
    direction[0] = mEffectLightDir.x;
    direction[1] = mEffectLightDir.y;
    direction[2] = mEffectLightDir.z;
}

// Without a world light the colour is white.
void CWorld::GetLightFogColor(float out[4]) const {
    // The low sky colour: bright by day, dark at night, as the horizon is.
    for (int i = 0; i < 3; ++i)
        out[i] = mLight ? mLight->mSkyLow[i] : 1.0f;
    out[3] = 1.0f;
}

// Lets the map's simple objects queue themselves in their materials' layers and returns how many
// did. A maxDistance of zero or less means no distance limit. The eye comes from mEffectCamera, so
// PrepareFrame must have run for this frame.
int32_t CWorld::QueueSimpleObjects(float maxDistance, bool limit) {
    CMapManager* map = CMapManager::Instance();
    AMaterialEffect* effect = GetMaterialServices().effect;
    if (!map)
        return 0;
    const Vector3 eye(mEffectCamera[6], mEffectCamera[7], mEffectCamera[8]);
    const float reachSq = maxDistance * maxDistance;
    int32_t queued = 0, visited = 0;
    for (CWorldObject* object : map->GetSimpleObjects()) {
        // The draw limit applies in scene editing only, and a negative value switches it off. It
        // counts objects visited, including those skipped for distance or for being null.
        if (limit && mEditMode == kEditScene && mDrawLimit >= 0 && visited >= mDrawLimit)
            break;
        ++visited;
        // Squared distances avoid a root: a limit of 250 compares with 62500. An object exactly at
        // the limit is left out.
        if (!object || (maxDistance > 0.0f && Vector3::DistanceSq(eye, object->GetPosition()) >= reachSq))
            continue;
        // Set before Render, since the effect would otherwise still hold the previous object's
        // matrix.
        if (effect)
            effect->SetWorld(object->GetWorldMatrix());
        object->Render();
        ++queued;
    }
    return queued;
}

// Lets the shadow and map passes skip their effect setup when no object was queued.
bool CWorld::AnyQueued() const {
    for (const auto& layer : WorldMaterialFrame().layers)
        if (!layer.empty())
            return true;
    return false;
}

// Draws layers first to last, both included. The near pass also empties each layer, so when the
// same queues are drawn far and near, the far pass has to come first.
void CWorld::DrawQueues(bool nearPass, int32_t first, int32_t last, bool resetStencil) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    MaterialFrame& frame = WorldMaterialFrame();
    for (int32_t l = first; l <= last; ++l) {
        if (!frame.layers[l].empty())
            Trace(std::string(nearPass ? "near " : "far ") + char('0' + l));
        for (CMaterial* m : frame.layers[l])
            m->RenderQueue(nearPass);
        // Without this, objects queued for one pass, such as the shadow map, would be drawn again
        // by the next.
        if (nearPass)
            frame.layers[l].clear();
        if (resetStencil && wrapper) {
            wrapper->SetRenderState(D3DRS_STENCILENABLE, 0, true);
            wrapper->SetRenderState(D3DRS_STENCILWRITEMASK, 0, true);
        }
    }
}

// ---- the frame ----------------------------------------------------------------------------------

void CWorld::Render() {
    ++mFrameCounter;
    WorldMaterialFrame().frameNumber = mFrameCounter;
    // The map is drawn only through the tiled path, so map mode forces a screenshot frame.
    if (mMapMode)
        mHqScreenshot = 1;
    PrepareFrame();
    if (Shaders20())
        RenderShadowMap();
    if (mHqScreenshot) {
        RenderTiles();
        return;
    }
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    if (!wrapper || !d)
        return;
    BindSceneTarget();
    // Clear works on whatever target is bound, so it has to follow BindSceneTarget.
    gLastHResult = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, wrapper->mClearColor,
                            1.0f, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    RenderScene();
    if (BloomOn())
        RenderBloom();
}

// Three full-target passes: the scene into quarter surface A, A into quarter surface B, then the
// scene together with B into the back buffer. Without the effect nothing is drawn, but the targets
// are still bound in turn, ending at the back buffer.
void CWorld::RenderBloom() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    CFX* fx = GetFX<CFX>();
    GfxEffect* effect = fx ? fx->GetEffect() : nullptr;
    if (!wrapper || !d)
        return;
    // The quad's corners are already clip-space coordinates from -1 to 1, so the fixed transforms
    // must leave them unchanged.
    const GfxMatrix identity = kGfxIdentityMatrix;
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    wrapper->SetRenderState(D3DRS_ZENABLE, 0, true);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE, true);
    wrapper->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1, false);
    const uint32_t bw = wrapper->mParams.BackBufferWidth, bh = wrapper->mParams.BackBufferHeight;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // The half-texel offsets follow the back buffer for every target.
    const float w = float(std::max(1u, bw)), h = float(std::max(1u, bh));
    // A triangle strip in the order bottom right, bottom left, top right, top left. Each vertex is
    // a position and a texture coordinate, five floats or 20 bytes, which is the stride given to
    // DrawPrimitiveUP. Direct3D 9 places pixel centres half a texel off, hence the offset: at
    // width 1024 it is 0.5 / 1024, about 0.00049.
    const float quad[4][5] = {{1, -1, 0, 1 + 0.5f / w, 1 + 0.5f / h},
                              {-1, -1, 0, 0.5f / w, 1 + 0.5f / h},
                              {1, 1, 0, 1 + 0.5f / w, 0.5f / h},
                              {-1, 1, 0, 0.5f / w, 0.5f / h}};
    // The passes read stages 0 and 1 clamped and filtered; the stages'
    // sampling is put back afterwards.
    static const uint32_t kSampling[4][2] = {{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                                             {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
                                             {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
                                             {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}};
    // One row for each stage, in the order of kSampling; the loop at the end depends on the same
    // order.
    uint32_t saved[2][4] = {};
    for (uint32_t stage = 0; stage < 2; ++stage)
        for (int i = 0; i < 4; ++i) {
            d->GetSamplerState(stage, kSampling[i][0], &saved[stage][i]);
            d->SetSamplerState(stage, kSampling[i][0], kSampling[i][1]);
        }
    auto pass = [&](GfxSurface* target, uint32_t divisor, const char* targetName, GfxBaseTexture* stage0,
                    GfxBaseTexture* stage1, GfxHandle technique, const char* name) {
        if (target) {
            gLastHResult = d->SetRenderTarget(0, target);
            Trace(std::string("target ") + targetName);
        }
        // The whole of the target: a quarter target under the back buffer's
        // viewport would only receive the top-left part of the picture.
        const GfxViewport viewport{0, 0, std::max(1u, bw / divisor), std::max(1u, bh / divisor), 0.0f, 1.0f};
        // Set after the render target, because Direct3D 9 resets the viewport when target 0
        // changes. A 1600 x 900 back buffer with divisor 4 gives 400 x 225.
        wrapper->SetViewport(viewport, "CWorld::Render");
        d->SetTexture(0, stage0);
        d->SetTexture(1, stage1);
        Trace(std::string("tech ") + name);
        // The target, textures and trace are already set at this point; a missing effect drops
        // only the draw.
        if (!effect)
            return;
        effect->SetTechnique(technique);
        fx->Begin();
        gLastHResult = wrapper->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20);
        fx->End();
    };
    // The order is fixed: each pass reads what an earlier one wrote, and no pass has its own
    // target bound as a texture.
    pass(mQuarterSurfaceA, 4, "quarterA", mScreenTexture, nullptr, fx ? fx->mh_tGBH : nullptr, "GBH");
    pass(mQuarterSurfaceB, 4, "quarterB", mQuarterTextureA, nullptr, fx ? fx->mh_tGBV : nullptr, "GBV");
    pass(mSavedBackBuffer, 1, "back", mScreenTexture, mQuarterTextureB, fx ? fx->mh_tBL : nullptr, "BL");
    // Nothing the next frame draws into may stay bound as a texture.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    for (uint32_t stage = 0; stage < 2; ++stage)
        for (int i = 0; i < 4; ++i)
            d->SetSamplerState(stage, kSampling[i][0], saved[stage][i]);
    // The depth test comes back on here; fog stays off and culling stays at none when the method
    // returns.
    wrapper->SetRenderState(D3DRS_ZENABLE, 1, true);
}

// Draws the view nine times, each time with one ninth enlarged to the full back buffer, and saves
// every tile as its own bitmap. Together they have three times the back buffer's width and height.
void CWorld::RenderTiles() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    const CCamera* view = CurrentCamera();
    CTerrainEffect* terrainFx = GetFX<CTerrainEffect>();
    // The neutral tile: scale 1, offset 0.
    static const float kNoTile[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    if (wrapper && d && view) {
        d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        // The frame's scene is already open when this is called. It is closed and presented here,
        // because each tile opens and closes a scene of its own, and scenes cannot nest.
        wrapper->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        wrapper->mCacheBypass = 1;
        auto tile = std::make_unique<TileCamera>();
        // Assigning through the base class copies the view camera's state into the tile camera;
        // the matrices are then replaced for each tile.
        static_cast<CCamera&>(*tile) = *view;
        mTileCamera = std::move(tile);
        // From here until it is cleared, FrameCamera returns the tile camera and BindSceneTarget
        // picks the back buffer.
        mTiling = true;
        FXSceneState& scene = FXScene();
        // Kept so that the shared matrix can be put back once the last tile has overwritten it.
        const GfxMatrix untiled = scene.viewProjection;
        for (int32_t i = 0; i < 3; ++i) {
            for (int32_t j = 0; j < 3; ++j) {
                mTileTransform[0] = 3.0f;
                mTileTransform[1] = 3.0f;
                // Column 0 is the left third with offset 2, column 2 the right third with offset
                // -2. Rows run from the top: j = 0 gives -2, so y from 1/3 to 1 becomes 3y - 2,
                // from -1 to 1.
                mTileTransform[2] = float(2 - 2 * i);
                mTileTransform[3] = float(2 * j - 2);
                // Every pass draws through the tile's projection, so each
                // file shows its ninth of everything, not of the ground alone;
                // the terrain effect's own tile transform stays neutral.
                const Matrix4 t = TileMatrix(mTileTransform);
                // Multiplied on the right, so the tile transform acts after the projection, in
                // clip space, and leaves the perspective unchanged.
                mTileCamera->mProjection = view->mProjection * t;
                mTileCamera->mViewProjection = view->mViewProjection * t;
                scene.viewProjection = ToGfxMatrix(mTileCamera->mViewProjection);
                if (terrainFx)
                    terrainFx->SetSST(kNoTile);
                wrapper->BeginScene();
                BindSceneTarget();
                gLastHResult = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                        wrapper->mClearColor, 1.0f, 0);
                wrapper->SetRenderState(D3DRS_ZENABLE, 1);
                wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                if (mMapMode)
                    RenderMap();
                else
                    RenderScene();
                wrapper->EndScene();
                d->Present(nullptr, nullptr, nullptr, nullptr);
                char name[32];
                // Column first, then row: frame_20.bmp is the top right tile.
                std::snprintf(name, sizeof name, "frame_%1d%1d.bmp", int(i), int(j));
                Trace(std::string("tile ") + char('0' + i) + char('0' + j));
                if (mSavedBackBuffer)
                    gLastHResult = GfxSaveSurfaceToFile(name, D3DXIFF_BMP, mSavedBackBuffer, nullptr, nullptr);
            }
        }
        mTiling = false;
        mTileCamera.reset();
        scene.viewProjection = untiled;
        wrapper->mCacheBypass = 0;
        // The caller ends the frame's scene.
        wrapper->BeginScene();
    }
    // Both requests last for one frame. They are cleared even when there was no device or camera
    // to draw with, so a request that could not be met is not repeated.
    mHqScreenshot = 0;
    mMapMode = 0;
    std::memcpy(mTileTransform, kNoTile, sizeof mTileTransform);
    if (terrainFx)
        terrainFx->SetSST(kNoTile);
}

// Gathers the camera, light and clock values of the frame and hands them to the effects, the
// shared scene state and the material queues. The later passes read these copies, so it has to run
// before them.
void CWorld::PrepareFrame() {
    const CCamera* camera = CurrentCamera();
    // Zeroed, so that without a camera the eye is the origin and the other camera values are zero.
    FXCameraParams p{};
    if (camera) {
        if (CTerrainManager* terrain = CTerrainManager::Instance())
            terrain->ComputeViewGroundPoints(*camera, &p);
        // Written after the terrain has filled its part, so the eye is the camera's own whatever
        // the terrain stored, and is set even when there is no terrain.
        std::memcpy(p.campos, &camera->mEye.x, sizeof p.campos);
    }
    // Other methods read this array by index: 0 to 3 are nearwidth, depth, zn and zf, 4 and 5 vca,
    // 6 to 8 the eye, and 9 to 11 near_.
    std::memcpy(mEffectCamera, &p, sizeof mEffectCamera);
    const Vector3 eye(p.campos[0], p.campos[1], p.campos[2]);
    if (mGameFlag == 0 && gSndMan && camera)
        gSndMan->SetListener(eye, eye + camera->mDirection, Vector3(0.0f, 0.0f, 1.0f));
    const FXCameraParams record = CameraRecord(mEffectCamera, mAmbientColor, mSunColor);
    const float dir[3] = {mEffectLightDir.x, mEffectLightDir.y, mEffectLightDir.z};
    // The frame's light as it stands now (UpdateScene may have run before
    // the light was changed).
    std::memcpy(mFrameLight.ambient, mAmbientColor, sizeof mFrameLight.ambient);
    std::memcpy(mFrameLight.direct, mSunColor, sizeof mFrameLight.direct);
    // The fourth component is 0 because this is a direction; a matrix's translation then has no
    // effect on it.
    const float sun[4] = {dir[0], dir[1], dir[2], 0.0f};
    std::memcpy(mFrameLight.direction, sun, sizeof mFrameLight.direction);
    std::memcpy(FXScene().lightDir, sun, sizeof sun);
    if (CAnimationEffect* animation = GetFX<CAnimationEffect>())
        animation->SetCamera(record);
    if (CTerrainEffect* terrain = GetFX<CTerrainEffect>()) {
        terrain->SetCamera(record);
        terrain->SetLightSource(&mFrameLight);
        if (GfxEffect* effect = terrain->GetEffect()) {
            // The shared sun direction the shadow map's casters and
            // receivers place their points by, whether the ground is drawn
            // or not.
            if (GfxHandle h = effect->GetParameterByName(nullptr, "g_vLightDir"))
                effect->SetVector(h, sun);
            effect->CommitChanges();
        }
    }
    if (CSkinMeshEffect* skin = GetFX<CSkinMeshEffect>()) {
        skin->SetCamera(p.nearwidth, p.depth, p.zn, p.zf, p.vca, p.campos, p.near_, mAmbientColor, mSunColor, dir);
        skin->CommitChanges();
    }
    // What the effects and the queues read of this frame.
    FXSceneState& scene = FXScene();
    // Without a camera the matrix of the last frame that had one stays in place.
    if (camera)
        scene.viewProjection = ToGfxMatrix(camera->mViewProjection);
    std::memcpy(scene.eye, p.campos, sizeof scene.eye);
    scene.vca[0] = p.vca[0];
    scene.vca[1] = p.vca[1];
    scene.worldTime = mClock.mWorldTime;
    scene.shadowMode = mShadowMode;
    // The material queues get the same eye as the effects, so distances measured on either side
    // agree.
    GetMaterialServices().cameraEye = eye;
    WorldMaterialFrame().lightColor = Color4(mSunColor[0], mSunColor[1], mSunColor[2], 1.0f);
    if (CD3dDevice* wrapper = CD3dDevice::Instance()) {
        wrapper->SetRenderState(D3DRS_ZENABLE, 1);
        wrapper->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    BindSceneTarget();
}

// Turns the time of day and the weather into the frame's light, then refreshes what is visible.
// The light part runs in any world; the visibility part needs a soldier set presenter.
void CWorld::UpdateScene() {
    // The world light follows the world clock's time of day.
    if (mLight) {
        // The light wants a fraction of a day: 06:00 is 21600 seconds, and 21600 / 86400 is 0.25.
        const double seconds = mClock.mHour * 3600.0 + mClock.mMinute * 60.0 + mClock.mSeconds;
        mLight->SetTimeOfDay(seconds / 86400.0);
        FXScene().worldLight = mLight->GetFXLight();
    }
    const LightState* state = mLight ? &mLight->GetState() : nullptr;
    // Without a world light the sun is white, straight overhead, and the ambient level is 0.3.
    const float k[4] = {state ? state->directA[0] : 1.0f, state ? state->directA[1] : 1.0f,
                        state ? state->directA[2] : 1.0f, 1.0f};
    const float a[4] = {state ? state->ambientA[0] : 0.3f, state ? state->ambientA[1] : 0.3f,
                        state ? state->ambientA[2] : 0.3f, 1.0f};
    // d points toward the sun (the light state's direction is where the light goes).
    const Vector3 d = state ? Vector3(-state->direction[0], -state->direction[1], -state->direction[2])
                            : Vector3(0.0f, 0.0f, 1.0f);
    const UnitServiceHooks& units = UnitServices();
    const float w = units.weatherDullness ? units.weatherDullness() : 0.0f;
    static const float kNight[4] = {0.1f, 0.1f, 0.3f, 1.0f};
    // The night tint grows as the sun's red channel falls. At 1 it adds nothing; at 0 the full
    // 0.1, 0.1, 0.3 is added, which turns the ambient light bluish.
    for (int i = 0; i < 4; ++i)
        mAmbientColor[i] = (a[i] + kNight[i] * (1.0f - k[0])) * mAmbientFactor;
    // Full dullness leaves a fifth of the sunlight: w = 1 gives 0.2, w = 0.5 gives 0.6 and w = 0
    // gives 1.
    const float dull = 1.0f - 0.8f * w;
    if (d.z > 0.0f) {
        for (int i = 0; i < 4; ++i)
            mSunColor[i] = k[i] * dull * 1.5f;
        // With the sun above the horizon z is negated, and in the other branch it is already zero
        // or less, so mEffectLightDir has no upward part in either case.
        mEffectLightDir = Vector3(d.x, d.y, -d.z);
    } else {
        for (int i = 0; i < 4; ++i)
            mSunColor[i] = k[i] * dull * mDirectFactor * 1.5f;
        mEffectLightDir = d;
    }
    for (float& c : mSunColor)
        c *= mDirectFactor;
    std::memcpy(mFrameLight.ambient, mAmbientColor, sizeof mFrameLight.ambient);
    std::memcpy(mFrameLight.direct, mSunColor, sizeof mFrameLight.direct);
    mFrameLight.direction[0] = mEffectLightDir.x;
    mFrameLight.direction[1] = mEffectLightDir.y;
    mFrameLight.direction[2] = mEffectLightDir.z;
    mFrameLight.direction[3] = 0.0f;
    if (mLight) {
        // PrepareFrame writes the colours and the direction again before drawing, but not these
        // two sky colours, so they have to be set here.
        std::memcpy(mFrameLight.skyHigh, mLight->mSkyHigh, sizeof mFrameLight.skyHigh);
        std::memcpy(mFrameLight.skyLow, mLight->mSkyLow, sizeof mFrameLight.skyLow);
    }
    GetLightManager().Expire();
    // Leaving here keeps mObjectsChanged raised, so the change is still pending when a presenter
    // exists.
    if (!mSoldierSetPresenter)
        return;
    const CCamera* camera = CurrentCamera();
    if (mObjectsChanged)
        mSelection.UpdateAll();
    // The changed flag goes to the terrain as well, which lets it take account of objects that
    // were added or removed.
    if (mRenderFlags[kTerrain] && camera)
        if (CTerrainManager* terrain = CTerrainManager::Instance())
            terrain->UpdateVisibility(*camera, mObjectsChanged != 0);
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
    const AIWorldHooks& ai = AIWorld();
    if (ai.collectVisibleUnits && camera)
        ai.collectVisibleUnits(camera->mFrustum.GetBounds(), camera->mEye, camera->mFrustum);
    // Lowered last, because both the selection and the terrain update above read it.
    mObjectsChanged = 0;
}

// Queues the near objects, draws them and the units into the shadow target with the shadow
// technique, then binds the scene target again. The queues are empty afterwards, ready for the
// scene pass to fill.
void CWorld::RenderShadowMap() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    if (!wrapper || !d)
        return;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    VideoOptions* video = Video();
    // Missing options count as shadows on. With options present, both shadows and the 2.0 shaders
    // must be enabled, and the target must exist.
    if ((video && (video->Shadows.Value() == 0 || video->Shaders20.Value() == 0)) || !mShadowTarget)
        return;
    mShadowMode = 2;
    FXScene().shadowMode = 2;
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    gLastHResult = mShadowTarget->Begin();
    if (FAILED(gLastHResult))
        return;
    Trace("target shadow");
    // White is the highest value in each channel, so places no caster covers keep the maximum.
    gLastHResult = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    // Casters are taken within 250 units of the eye, and the editor's draw limit applies.
    if (mRenderFlags[kObjects])
        Trace("shadow objects " + std::to_string(QueueSimpleObjects(250.0f, true)));
    wrapper->ForgetCaches();
    if (mRenderFlags[kUnits] && mSoldierSetPresenter) {
        // The first argument carries the same value as the shadow mode set above.
        mSoldierSetPresenter->Render(2, mClock.mWorldTime);
        Trace("units 2");
    }
    if (AnyQueued()) {
        CSimpleEffect* simple = GetFX<CSimpleEffect>();
        const CCamera* camera = FrameCamera();
        float ambient[4], sunlight[4], dir[3];
        GetFrameLight(ambient, sunlight, dir);
        const float* c = mEffectCamera;
        if (simple && camera)
            simple->SetViewProjection(ToGfxMatrix(camera->mViewProjection));
        wrapper->SetFVF(CMesh::kDrawFVF, false);
        if (simple) {
            // The array is taken apart by the index layout PrepareFrame gave it: four single
            // values, then vca at 4, the eye at 6 and near_ at 9.
            simple->SetCamera(c[0], c[1], c[2], c[3], c + 4, c + 6, c + 9, ambient, sunlight, dir);
            simple->SetTechSM();
        }
        Trace("tech Simple_SM");
        // Begin returns the number of passes. The result is kept so that EndPass and End are
        // called only if the effect really began.
        const bool begun = simple && simple->Begin() > 0;
        if (begun)
            simple->BeginPass(0);
        wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // Direct3D effects apply parameters changed inside an open pass only after a commit.
        if (begun)
            simple->CommitChanges();
        // The near pass is used because it also empties the layers. That happens even if the
        // effect did not begin, so the casters never leak into the scene pass.
        DrawQueues(true, 0, MaterialFrame::kLayers - 1, false);
        if (begun) {
            simple->EndPass();
            simple->End();
        }
    }
    mShadowTarget->End();
    BindSceneTarget();
}

// Draws the reflected ground and sky into the reflection target. The clip plane and shadow mode
// are set for this pass alone and reset before the scene target is bound again.
void CWorld::RenderReflection() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    const CCamera* camera = FrameCamera();
    if (!wrapper || !d || !camera)
        return;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (mReflectionSurface) {
        gLastHResult = d->SetRenderTarget(0, mReflectionSurface);
        Trace("target reflection");
    }
    if (mReflectionDepth)
        gLastHResult = d->SetDepthStencilSurface(mReflectionDepth);
    gLastHResult = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, wrapper->mClearColor, 1.0f, 0);
    const float h = GetWaterLevel();
    Matrix4 mirrored;
    Plane3 plane;
    // Gives both the view mirrored at the water height and the plane used to clip what is drawn.
    camera->GetReflection(h, Vector3(), &mirrored, &plane);
    const float clip[4] = {plane.a, plane.b, plane.c, plane.d};
    d->SetClipPlane(0, clip);
    wrapper->SetRenderState(D3DRS_CLIPPLANEENABLE, 1, true);
    CTerrainEffect* terrainFx = GetFX<CTerrainEffect>();
    if (terrainFx)
        terrainFx->SetViewProjection(ToGfxMatrix(mirrored));
    // The ground is reflected only while the eye is within 50 units of the water, above or below.
    // With water at 0, an eye at 30 gets ground and sky, one at 80 just the sky.
    if (std::fabs(camera->mEye.z - h) < 50.0f) {
        mShadowMode = 1;
        FXScene().shadowMode = 1;
        CTerrainManager* terrain = CTerrainManager::Instance();
        if (mRenderFlags[kTerrain] && terrainFx && terrain) {
            // For this technique the camera's own matrix replaces the mirrored one set above, and
            // the terrain also gets the unmirrored camera.
            terrainFx->SetViewProjection(ToGfxMatrix(camera->mViewProjection));
            terrainFx->SetTechReflection();
            Trace("tech Reflection");
            if (terrainFx->GetEffect())
                terrainFx->GetEffect()->CommitChanges();
            terrain->Render(*camera, CTerrainManager::kPassReflection);
        }
    }
    if (Shaders20()) {
        // RenderSky reads this member in mode 0, so it must be stored before the call.
        mSkyViewProjection = ToGfxMatrix(mirrored);
        if (CSkyEffect* sky = GetFX<CSkyEffect>())
            sky->SetViewProjection(mSkyViewProjection);
        RenderSky(0);
    }
    mShadowMode = 0;
    FXScene().shadowMode = 0;
    // Left on, the plane would cut the scene at the water as well.
    wrapper->SetRenderState(D3DRS_CLIPPLANEENABLE, 0, true);
    BindSceneTarget();
}

// Mode 0 is the reflection and uses the matrix RenderReflection stored; other modes use the
// frame's shared matrix, which during tiling is that of the current tile.
void CWorld::RenderSky(int32_t mode) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    if (!Shaders20() || !wrapper || !d)
        return;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (!mSkyShown)
        return;
    CSkyEffect* sky = GetFX<CSkyEffect>();
    GfxEffect* effect = sky ? sky->GetEffect() : nullptr;
    if (effect) {
        const UnitServiceHooks& units = UnitServices();
        const float w = units.weatherDullness ? units.weatherDullness() : 0.0f;
        sky->SetClouds(w, w);
        uint32_t sum = 0;
        for (uint32_t c : mSunOcclusion)
            sum += c;
        // The counts are summed and scaled so that a total of 6305 gives exactly 1: 6305 * 0.2 is
        // 1261.
        effect->SetFloat(sky->mh_SunOcclusion, float(sum) * 0.2f / 1261.0f);
    }
    // The reflection draws the sky through its mirrored view.
    const GfxMatrix viewProjection = mode == 0 ? mSkyViewProjection : FXScene().viewProjection;
    // Draws the sky mesh once with the chosen technique. The matrix is set inside the pass, after
    // the technique has been chosen.
    auto dome = [&](bool clouds, const char* name) {
        Trace(std::string("tech ") + name);
        if (!effect)
            return;
        if (clouds)
            sky->SetTechClouds();
        else
            sky->SetTechSky();
        uint32_t passes = 0;
        sky->Begin(&passes, 0);
        effect->BeginPass(0);
        sky->SetViewProjection(viewProjection);
        DrawMeshInPass(mSkyMesh, 0, nullptr, nullptr);
        effect->EndPass();
        effect->End();
    };
    // The clouds go over the plain sky, so they must be drawn second.
    dome(false, "Sky");
    dome(true, "Clouds");
    if constexpr (requires(CWorldLight& light) { light.RenderSky(mode); }) {
        if (mLight)
            mLight->RenderSky(mode);
    }
    // The states are forced back here whatever the sky drawing left behind, so what is drawn next
    // has its depth test on and stencil off.
    wrapper->SetRenderState(D3DRS_STENCILENABLE, 0, true);
    wrapper->SetRenderState(D3DRS_ZENABLE, 1, true);
    wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, true);
}

// Draws the ground, the decals and then the simple objects with their map techniques. RenderTiles
// calls it once for each tile, in place of the scene pass.
void CWorld::RenderMap() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* d = Device();
    if (!wrapper || !d)
        return;
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (CTerrainEffect* terrainFx = GetFX<CTerrainEffect>())
        terrainFx->SetTechMap();
    Trace("tech Map");
    // The frame camera is the tile's own here, so the ground lines up with the other layers of the
    // same tile.
    if (CTerrainManager* terrain = CTerrainManager::Instance())
        terrain->RenderMap(FrameCamera());
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->RenderMap();
    // Neither a distance nor a draw limit applies, since the map shows objects far from the eye
    // too.
    if (mRenderFlags[kObjects])
        Trace("map objects " + std::to_string(QueueSimpleObjects(0.0f, false)));
    if (!AnyQueued())
        return;
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    wrapper->SetFVF(CMesh::kDrawFVF, false);
    if (simple)
        simple->SetTechMap();
    Trace("tech Map");
    const bool begun = simple && simple->Begin() > 0;
    if (begun)
        simple->BeginPass(0);
    wrapper->ForgetCaches();
    // Texels with alpha below 64 of 255, about a quarter, are dropped, so cut-out textures keep
    // their outline.
    wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    wrapper->SetRenderState(D3DRS_ALPHAREF, 64);
    wrapper->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Fetched the first time it is needed and kept; if the mesh could not be had, the next call
    // tries again.
    if (!mMapTree)
        if (CResourceManager* rm = CResourceManager::Instance())
            rm->GetMesh(String(u"tree0"), &mMapTree);
    // Emptying the layers matters here: the next tile queues its objects anew, and leftovers would
    // be drawn twice.
    DrawQueues(true, 0, MaterialFrame::kLayers - 1, false);
    if (begun) {
        simple->EndPass();
        simple->End();
    }
}
