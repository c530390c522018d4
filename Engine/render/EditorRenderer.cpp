/*
 * Draws the editor's view of a level frame by frame. Init fetches the back buffer and makes the
 * shadow map, the colour targets and the world light; RenderFrame then runs setup, shadow map,
 * clear, main pass and present. Setup has to come first, because the later passes read the camera
 * position and view values it leaves in mParams and the shared scene state. Objects are drawn in
 * two steps: those near the camera are queued into the material layers of EditorMaterialFrame,
 * then the layers are drawn and emptied, so that each bin starts with empty layers.
 */
#include "Engine/render/EditorRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/Color.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/sky/WorldLight.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/SimpleObject.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Timer.h"

namespace {

// Holds the first renderer made. A later one does not replace it, and only the registered one
// clears it when destroyed.
std::atomic<CEditorRenderer*> gInstance{nullptr};

// The process-wide view values of the renderer.
std::atomic<float> gViewDistance{1000.0f};
std::atomic<float> gFogStart{500.0f};
std::atomic<float> gFogEnd{1000.0f};

// A plain copy without transposing: both matrix types must store their elements in the same order.
GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

VideoOptions* Video() { return VideoOptions::Instance(); }
// Without video options the shaders count as switched on.
bool Shaders20() { return !Video() || Video()->Shaders20.Value() != 0; }

// Gives back one reference and nulls the field, so a second call on the same field does nothing.
template <class T>
void ReleaseField(T*& field) {
    if (field) {
        field->Release();
        field = nullptr;
    }
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

CEditorRenderer::CEditorRenderer() {
    // The platform timer is always there; a zero frequency would only stop
    // the outlines pulsing.
    const int64_t frequency = os::PerformanceFrequency();
    mSecondsPerTick = frequency > 0 ? 1.0 / double(frequency) : 0.0;
    EditorMaterialFrame().frameNumber = 0;
    CEditorRenderer* expected = nullptr;
    gInstance.compare_exchange_strong(expected, this);
}

// Pointers that others hold into this object are withdrawn before their targets are freed: the
// scene's shadow texture before mShadowTarget, the terrain effect's light source before
// mWorldLight.
CEditorRenderer::~CEditorRenderer() {
    if (CCmdManager* commands = CCmdManager::Instance())
        commands->RemoveOwner(this);
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    FXSceneState& scene = FXScene();
    // Cleared only while it is still this renderer's texture, so one set by another renderer
    // stays.
    if (mShadowTarget && scene.rendererShadowTexture == mShadowTarget->GetTexture())
        scene.rendererShadowTexture = nullptr;
    if (CTerrainEffect* terrain = GetFX<CTerrainEffect>())
        terrain->SetLightSource(nullptr);
    mWorldLight.reset();
    mShadowTarget.reset();
    mShadowClearOnly = nullptr;
    // Only the references this renderer holds: a surface still bound on
    // the device keeps the device's own.
    ReleaseColorTarget(mTargetA);
    ReleaseColorTarget(mTargetB);
    ReleaseField(mBackBuffer);
    ReleaseField(mBackDepth);
    for (auto& layer : EditorMaterialFrame().layers)
        layer.clear();
    CEditorRenderer* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

CEditorRenderer* CEditorRenderer::Instance() { return gInstance.load(); }

// Before Init has found a device, the wrapper's current one is used.
GfxDevice* CEditorRenderer::Device() const {
    if (mDevice)
        return mDevice;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// A higher option gives a smaller map, from 2048 for 0 down to 256 for 3; option 1 and unlisted
// values give 1024.
int32_t CEditorRenderer::ShadowMapSize(int32_t option) {
    switch (option) {
    case 0: return 2048;
    case 2: return 512;
    case 3: return 256;
    default: return 1024;
    }
}

// Each step runs only when the one before succeeded, so hr keeps the first failure and the parts
// already made are released together. The new surfaces stay bound on the device afterwards; the
// caller has to bind the back buffer again.
HRESULT CEditorRenderer::CreateColorTarget(ColorTarget& t, uint32_t width, uint32_t height) {
    HRESULT hr = mDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &t.texture, nullptr);
    if (SUCCEEDED(hr))
        hr = mDevice->CreateDepthStencilSurface(width, height, D3DFMT_D16, 0, 0, 1, &t.depth, nullptr);
    if (SUCCEEDED(hr))
        hr = t.texture->GetSurfaceLevel(0, &t.surface);
    if (SUCCEEDED(hr))
        hr = mDevice->SetRenderTarget(0, t.surface);
    if (SUCCEEDED(hr))
        hr = mDevice->SetDepthStencilSurface(t.depth);
    // The contents of a new render target are undefined until something is written to it.
    if (SUCCEEDED(hr))
        hr = mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (FAILED(hr)) {
        CLogger::Instance().Writef(kLogMain, u"Renderer: a %dx%d target cannot be made (hr = %x)\n", int32_t(width),
                                   int32_t(height), uint32_t(hr));
        ReleaseColorTarget(t);
    }
    return hr;
}

void CEditorRenderer::ReleaseColorTarget(ColorTarget& t) {
    ReleaseField(t.depth);
    ReleaseField(t.surface);
    ReleaseField(t.texture);
}

void CEditorRenderer::BindBackBuffer() {
    if (!mDevice || !mBackBuffer)
        return;
    mDevice->SetRenderTarget(0, mBackBuffer);
    mDevice->SetDepthStencilSurface(mBackDepth);
}

HRESULT CEditorRenderer::Init() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    mDevice = wrapper ? wrapper->GetDevice() : nullptr;
    if (!mDevice) {
        CLogger::Instance().Write(String(u"Renderer: no device to draw on\n"), kLogMain);
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = S_OK;
    if (!mShadowTarget) {
        // Without video options, option 0 applies and the map is 2048 texels wide.
        const int32_t size = ShadowMapSize(Video() ? Video()->ShadowMapSize.Value() : 0);
        auto target = std::make_unique<CRenderTarget>();
        hr = target->Create(size, size, D3DFMT_R32F, D3DFMT_D24S8);
        // A failure here does not end Init: the renderer works without the map, and
        // RenderShadowPass returns early when mShadowTarget is null.
        if (hr >= 0)
            mShadowTarget = std::move(target);
        else
            CLogger::Instance().Write(String(u"Renderer: no shadow map; shadows are not drawn\n"), kLogMain);
    }
    // Must happen before the colour targets are made: CreateColorTarget binds its own surfaces,
    // and the device would then return those instead of the back buffer. The Get calls add a
    // reference, which the destructor releases.
    if (!mBackBuffer)
        hr = mDevice->GetRenderTarget(0, &mBackBuffer);
    if (!mBackDepth)
        hr = mDevice->GetDepthStencilSurface(&mBackDepth);
    const uint32_t w = wrapper->mParams.BackBufferWidth, h = wrapper->mParams.BackBufferHeight;
    // Target A has half the width and the full height, target B half of both: a 1024x768 back
    // buffer gives 512x768 and 512x384. The lower limit of 1 keeps a tiny back buffer from asking
    // for a size of zero.
    if (!mTargetA.texture)
        hr = CreateColorTarget(mTargetA, std::max(1u, w / 2), std::max(1u, h));
    if (!mTargetB.texture)
        hr = CreateColorTarget(mTargetB, std::max(1u, w / 2), std::max(1u, h / 2));
    BindBackBuffer();
    mWorldLight = std::make_unique<CWorldLight>();
    mWorldLight->SetTimeOfDay(0.3);
    UpdateLighting();
    FXScene().rendererShadowTexture = mShadowTarget ? mShadowTarget->GetTexture() : nullptr;
    return hr;
}

// ---- light, fog and view ------------------------------------------------------------------------

void CEditorRenderer::UpdateLighting() {
    if (!mWorldLight)
        return;
    const FXWorldLight& light = mWorldLight->GetFXLight();
    // The red part of the direct light serves as the measure of daylight. The weaker it is, the
    // more of the bluish night colour is added: with s = 0.25 and a blue ambient of 0.2, the
    // result is 0.2 + 0.3 * 0.75 = 0.425.
    const float s = light.direct[0];
    static const float kNight[4] = {0.1f, 0.1f, 0.3f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        mParams.ambient[i] = light.ambient[i] + kNight[i] * (1.0f - s);
        mParams.sunlight[i] = light.direct[i];
    }
    for (int i = 0; i < 3; ++i)
        mLightDir[i] = light.direction[i];
    // The direction is kept pointing down or level, so the scene is not lit from below when the
    // source's vector points up.
    if (mLightDir[2] > 0.0f)
        mLightDir[2] = -mLightDir[2];
    FXSceneState& scene = FXScene();
    FXWorldLight& out = scene.rendererLight;
    std::memcpy(out.ambient, mParams.ambient, sizeof out.ambient);
    std::memcpy(out.direct, mParams.sunlight, sizeof out.direct);
    out.direction[0] = mLightDir[0];
    out.direction[1] = mLightDir[1];
    out.direction[2] = mLightDir[2];
    out.direction[3] = 0.0f;
    // The sky colours pass through unchanged; only the ambient light and the direction differ from
    // the world light's own values.
    std::memcpy(out.skyHigh, light.skyHigh, sizeof out.skyHigh);
    std::memcpy(out.skyLow, light.skyLow, sizeof out.skyLow);
    // The effects that take the scene's light see the renderer's.
    std::memcpy(scene.lightDir, out.direction, sizeof scene.lightDir);
    std::memcpy(scene.lightColor, mParams.sunlight, sizeof scene.lightColor);
    EditorMaterialFrame().lightColor = Color4(mParams.sunlight[0], mParams.sunlight[1], mParams.sunlight[2], 1.0f);
}

// Values outside the range go to the nearest limit: 50 becomes 100 and 3000 becomes 2500. The fog
// distances are limited one by one and not compared with each other or with the view distance.
void CEditorRenderer::SetViewDistance(float d) { gViewDistance = std::clamp(d, 100.0f, 2500.0f); }
void CEditorRenderer::SetFogStart(float d) { gFogStart = std::clamp(d, 0.0f, 2500.0f); }
void CEditorRenderer::SetFogEnd(float d) { gFogEnd = std::clamp(d, 0.0f, 2500.0f); }
float CEditorRenderer::GetViewDistance() { return gViewDistance; }
float CEditorRenderer::GetFogStart() { return gFogStart; }
float CEditorRenderer::GetFogEnd() { return gFogEnd; }

uint32_t CEditorRenderer::GetFrameCounter() const { return uint32_t(EditorMaterialFrame().frameNumber); }

// A camera set as the override wins over the current one, for every pass that asks here.
const CCamera* CEditorRenderer::GetCamera() const { return mCameraOverride ? mCameraOverride : CurrentCamera(); }

// A clock that is set replaces the platform timer and must also return seconds.
double CEditorRenderer::Now() const {
    return mClock ? mClock() : double(os::PerformanceCounter()) * mSecondsPerTick;
}

// ---- the frame ----------------------------------------------------------------------------------

const char* CEditorRenderer::FramePassName(int32_t pass) {
    // The order must match the FramePass values, which index this table. A pass added there
    // without a name here would leave a null entry.
    static const char* const kNames[kFramePassCount] = {"setup",   "shadow", "clear",  "light_buffer",
                                                        "terrain", "roads",  "objects", "water",
                                                        "rivers",  "overlays", "present"};
    return pass >= 0 && pass < kFramePassCount ? kNames[pass] : "";
}

// The totals are zeroed when timing is switched off as well as on, so read them before switching
// it off.
void CEditorRenderer::SetPassTiming(bool on) {
    mPassTiming = on;
    std::fill(std::begin(mPassSeconds), std::end(mPassSeconds), 0.0);
    std::fill(std::begin(mPassCpuSeconds), std::end(mPassCpuSeconds), 0.0);
}

// Charges the time since the previous mark to this pass and sets a new mark, so the calls must
// follow the order of the passes. Finish comes before the clock is read, so that the pass's
// drawing is counted with it and not with the next one.
void CEditorRenderer::PassDone(FramePass pass) {
    if (!mPassTiming || !mDevice)
        return;
    mDevice->Finish();
    const int64_t now = os::PerformanceCounter();
    const double cpu = os::ProcessCpuSeconds();
    mPassSeconds[pass] += double(now - mPassMark) * mSecondsPerTick;
    mPassCpuSeconds[pass] += cpu - mPassCpuMark;
    mPassMark = now;
    mPassCpuMark = cpu;
}

void CEditorRenderer::RenderFrame(bool levelLoaded) {
    MaterialFrame& frame = EditorMaterialFrame();
    // Advanced before the device check, so the counter also moves on calls that draw nothing.
    ++frame.frameNumber;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!wrapper || !mDevice)
        return;
    if (mPassTiming) {
        mDevice->Finish();
        mPassMark = os::PerformanceCounter();
        mPassCpuMark = os::ProcessCpuSeconds();
    }
    wrapper->BeginScene();
    wrapper->ResetFrameStats();
    // Passes need a camera; without one the level shows as the clear colour.
    const bool draw = levelLoaded && GetCamera() && CTerrainManager::Instance();
    if (draw) {
        PrepareFrame();
        PassDone(kPassSetup);
        if (Shaders20())
            RenderShadowPass();
        // Called even when the shadow pass was skipped, so that the mark moves on and the clear is
        // not charged with this time.
        PassDone(kPassShadow);
        // The main pass keeps the fog's colour for the next frame's clear;
        // a level's first frame (all the editor draws after a load until
        // input comes) would otherwise show a black sky.
        wrapper->mClearColor = kFogColor;
    }
    // Comes after the shadow pass, which draws to a target of its own and binds the back buffer
    // again before it returns.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, wrapper->mClearColor, 1.0f, 0);
    PassDone(kPassClear);
    if (draw) {
        mDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        RenderMainPass();
    }
    wrapper->EndScene();
    mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    PassDone(kPassPresent);
}

void CEditorRenderer::FillSceneState() {
    const CCamera* camera = GetCamera();
    FXSceneState& scene = FXScene();
    // Without a camera the view values of the last frame stay in place.
    if (camera) {
        scene.viewProjection = ToGfx(camera->mViewProjection);
        // Copies straight from x onwards, so the components of the eye must lie next to each other
        // in memory.
        std::memcpy(scene.eye, &camera->mEye.x, sizeof scene.eye);
        GetMaterialServices().cameraEye = camera->mEye;
    }
    scene.vca[0] = mParams.vca[0];
    scene.vca[1] = mParams.vca[1];
    scene.vca[2] = 0.0f;
    scene.vca[3] = 1.0f;
    scene.rendererShadowTexture = mShadowTarget ? mShadowTarget->GetTexture() : nullptr;
}

void CEditorRenderer::PrepareFrame() {
    const CCamera* camera = GetCamera();
    CTerrainManager* terrain = CTerrainManager::Instance();
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    // Handed over anew for each frame, because Init replaces mWorldLight and an older pointer
    // would then be stale.
    if (fx && mWorldLight)
        fx->SetLightSource(&mWorldLight->GetFXLight());
    // Runs before FillSceneState and SetCamera, which both read the mParams passed in here.
    if (terrain && camera)
        terrain->ComputeViewGroundPoints(*camera, &mParams);
    FillSceneState();
    if (fx && fx->GetEffect()) {
        fx->SetCamera(mParams);
        // The sun's direction every effect shares (the shadow map's caster
        // and receiver passes read it) is the renderer's from here on.
        GfxEffect* effect = fx->GetEffect();
        const float dir[4] = {mLightDir[0], mLightDir[1], mLightDir[2], 0.0f};
        // An effect without this parameter returns a null handle and is left as it is.
        if (GfxHandle h = effect->GetParameterByName(nullptr, "g_vLightDir"))
            effect->SetVector(h, dir);
        effect->CommitChanges();
    }
    if (CD3dDevice* wrapper = CD3dDevice::Instance()) {
        wrapper->SetRenderState(D3DRS_ZENABLE, 1);
        wrapper->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    BindBackBuffer();
}

void CEditorRenderer::RenderShadowPass() {
    if (mDevice)
        mDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    VideoOptions* video = Video();
    // Missing video options count as shadows on; only a stored 0 switches them off.
    if ((video && (video->Shadows.Value() == 0 || video->Shaders20.Value() == 0)) || !mShadowTarget)
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Nothing near enough to cast: a map still holding only its clear reads
    // "lit" everywhere, so the pass is not redrawn.
    const bool casters = AnyShadowCaster();
    GfxTexture* texture = mShadowTarget->GetTexture();
    // mShadowClearOnly remembers which texture holds nothing but its clear. The first frame
    // without casters still clears the map, and the following ones return here. A newly made
    // texture does not match and is cleared first.
    if (!casters && texture && texture == mShadowClearOnly)
        return;
    if (FAILED(mShadowTarget->Begin()))
        return;
    FXSceneState& scene = FXScene();
    // The mode is shared scene state, so the earlier value is put back after the casters are
    // drawn; otherwise the main pass would still run in shadow mode.
    const int32_t previousMode = scene.shadowMode;
    scene.shadowMode = 1;
    // All bits set gives 1.0 in the float map, the far end of the depth range, so an untouched
    // texel shades nothing.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    // Once casters are drawn the map counts as used, so the next frame without any clears it
    // again.
    mShadowClearOnly = casters ? nullptr : texture;
    if (casters) {
        if (CMapManager* map = CMapManager::Instance())
            RenderObjectsShadow(map->GetSimpleObjects());
        RenderTrees(true);
        RenderGaiaObjects(true);
    }
    scene.shadowMode = previousMode;
    mShadowTarget->End();
    BindBackBuffer();
}

bool CEditorRenderer::AnyShadowCaster() const {
    CMapManager* map = CMapManager::Instance();
    if (!map)
        return false;
    const Vector3 eye(mParams.campos[0], mParams.campos[1], mParams.campos[2]);
    // Distances are compared squared, which spares a square root for each object.
    constexpr float kReach = kQueueDistance * kQueueDistance;
    // The same reach as QueueNearObjects and the trees' shadow pass.
    auto objectNear = [&](const std::vector<CWorldObject*>& bin) {
        for (CWorldObject* object : bin) {
            if (!object || Vector3::DistanceSq(eye, object->GetPosition()) >= kReach)
                continue;
            const uint32_t type = object->GetTypeId();
            // Other types in the bins do not count, since QueueNearObjects skips them and they
            // would cast nothing.
            if (type == kObjectSimple || type == kObjectGaia)
                return true;
        }
        return false;
    };
    if (objectNear(map->GetSimpleObjects()) || objectNear(map->GetGaiaObjects()))
        return true;
    // A tree at exactly the queue distance still counts, while an object at that distance does
    // not.
    for (const std::vector<CWorldObject*>& group : map->GetTreeBins())
        for (CWorldObject* tree : group)
            if (tree && Vector3::DistanceSq(eye, tree->GetPosition()) <= kReach)
                return true;
    return false;
}

// ---- the object passes --------------------------------------------------------------------------

void CEditorRenderer::QueueNearObjects(const std::vector<CWorldObject*>& bin) {
    // Needs mParams.campos of the current frame, so PrepareFrame has to run before any call.
    AMaterialEffect* effect = GetMaterialServices().effect;
    const Vector3 eye(mParams.campos[0], mParams.campos[1], mParams.campos[2]);
    for (CWorldObject* object : bin) {
        if (!object || Vector3::DistanceSq(eye, object->GetPosition()) >= kQueueDistance * kQueueDistance)
            continue;
        const uint32_t type = object->GetTypeId();
        // This test is what permits the unchecked cast below: only these two types may be treated
        // as CSimpleObject.
        if (type != kObjectSimple && type != kObjectGaia)
            continue;
        // Set before RenderMap, or the effect would still hold the matrix of the object before.
        if (effect)
            effect->SetWorld(object->GetWorldMatrix());
        static_cast<CSimpleObject*>(object)->RenderMap();
    }
}

bool CEditorRenderer::AnyQueued() const {
    for (const auto& layer : EditorMaterialFrame().layers)
        if (!layer.empty())
            return true;
    return false;
}

void CEditorRenderer::SetSimpleCamera() {
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    const CCamera* camera = GetCamera();
    if (!simple)
        return;
    if (camera)
        simple->SetViewProjection(ToGfx(camera->mViewProjection));
    // A local copy is normalised and mLightDir stays as it is: (0, -3, -4) has length 5 and
    // becomes (0, -0.6, -0.8). A zero vector is passed on undivided.
    float dir[3] = {mLightDir[0], mLightDir[1], mLightDir[2]};
    const float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (l > 0.0f)
        for (float& c : dir)
            c /= l;
    simple->SetCamera(mParams.nearwidth, mParams.depth, mParams.zn, mParams.zf, mParams.vca, mParams.campos,
                      mParams.near_, mParams.ambient, mParams.sunlight, dir);
}

void CEditorRenderer::RenderObjectsShadow(const std::vector<CWorldObject*>& bin) {
    QueueNearObjects(bin);
    CD3dDevice* wrapper = CD3dDevice::Instance();
    // Some states are set directly on mDevice, past the wrapper, so what it remembers may no
    // longer match the device.
    wrapper->ForgetCaches();
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    MaterialFrame& frame = EditorMaterialFrame();
    if (!AnyQueued())
        return;
    // Without the effect the queues are still drawn and, above all, emptied: entries left behind
    // would be drawn again with the next bin.
    if (!simple || !simple->GetEffect()) {
        for (auto& layer : frame.layers) {
            for (CMaterial* m : layer)
                m->RenderQueue(true);
            layer.clear();
        }
        return;
    }
    wrapper->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false);
    SetSimpleCamera();
    // The technique is chosen before Begin, which starts whichever technique is current.
    simple->SetTechSM();
    simple->Begin();
    simple->BeginPass(0);
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    simple->CommitChanges();
    for (auto& layer : frame.layers) {
        for (CMaterial* m : layer)
            m->RenderQueue(true);
        // The layers only point to the materials; clearing them frees no material.
        layer.clear();
    }
    simple->EndPass();
    simple->End();
}

// Both ends of the range are included. Each layer is emptied after its draw, so this has to be the
// last walk over the queued materials.
void CEditorRenderer::DrawLayersNear(int32_t first, int32_t last, bool resetStencil) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    MaterialFrame& frame = EditorMaterialFrame();
    for (int32_t l = first; l <= last; ++l) {
        for (CMaterial* m : frame.layers[l])
            m->RenderQueue(true);
        frame.layers[l].clear();
        // Switches the stencil off after each layer, so that settings of one layer's materials do
        // not reach the next. This also ends the stencil test that RenderObjectsScene enabled.
        if (resetStencil) {
            wrapper->SetRenderState(D3DRS_STENCILENABLE, 0, true);
            wrapper->SetRenderState(D3DRS_STENCILWRITEMASK, 0, true);
        }
    }
}

void CEditorRenderer::RenderObjectsScene(const std::vector<CWorldObject*>& bin, bool gaia) {
    mDevice->SetRenderState(D3DRS_ZENABLE, 1);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    QueueNearObjects(bin);
    if (!AnyQueued())
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    MaterialFrame& frame = EditorMaterialFrame();
    if (!simple || !simple->GetEffect()) {
        // The stencil needs no reset on this path, since it has not been enabled yet.
        DrawLayersNear(0, MaterialFrame::kLayers - 1, false);
        return;
    }
    wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    wrapper->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false);
    simple->SetTechANS();
    SetSimpleCamera();
    wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // With this limit a pixel whose alpha is 63 of 255 is dropped and one with 64 is kept, which
    // cuts out shapes at about a quarter opacity.
    wrapper->SetRenderState(D3DRS_ALPHAREF, 64);
    wrapper->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    wrapper->SetRenderState(D3DRS_STENCILENABLE, 1, true);
    // Far instances of layers 0 and 1, without the shadow map.
    simple->Begin();
    simple->BeginPass(0);
    // The layers are not cleared here, because the near pass below walks the same queues again.
    for (int32_t l = 0; l < 2; ++l)
        for (CMaterial* m : frame.layers[l])
            m->RenderQueue(false);
    simple->EndPass();
    simple->End();
    // Near instances with it.
    simple->SetShadowMapTexture(mShadowTarget ? mShadowTarget->GetTexture() : nullptr);
    // The technique changes only after the far pass has been ended, since a technique cannot be
    // swapped between Begin and End.
    if (gaia)
        simple->SetTechTR();
    else
        simple->SetTechA();
    simple->Begin();
    simple->BeginPass(0);
    wrapper->ForgetCaches();
    DrawLayersNear(0, MaterialFrame::kLayers - 1, true);
    simple->EndPass();
    simple->End();
    // Both depth offsets go back to zero, so that a bias left by a material does not shift what is
    // drawn next.
    wrapper->SetRenderState(D3DRS_DEPTHBIAS, 0);
    wrapper->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

void CEditorRenderer::RenderGaiaObjects(bool shadow) {
    CMapManager* map = CMapManager::Instance();
    if (!map)
        return;
    // Both ways use the same bin; the flag only decides whether it goes into the shadow map or,
    // with the TR technique for its near instances, into the scene.
    if (shadow)
        RenderObjectsShadow(map->GetGaiaObjects());
    else
        RenderObjectsScene(map->GetGaiaObjects(), true);
}
