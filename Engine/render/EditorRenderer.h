#pragma once
// The editor's 3D view: one frame of the loaded level (shadow map, terrain
// light buffer, terrain, roads, static objects, trees, gaia objects, water,
// rivers and the editing overlays the edit mask selects) and the minimap.
//
// The renderer holds what the passes of a frame share: the camera and light
// values handed to the effects, the fog, its render targets (the shadow map,
// target A the terrain's light buffer of half the back buffer's width, and
// target B of half its width and height, both with 16-bit depth), its own
// world light at time of day 0.3, and the edit mask. Its frame counter and
// per-layer material queues are EditorMaterialFrame(). The camera is the
// camera controller's (CurrentCamera()); without one a frame only clears.
//
// Targets that cannot be made are logged and left null; every pass that
// needs one is skipped.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/graphics/LitEffect.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/EditorServices.h"
#include "platform/gfx/GfxDefs.h"

class CCamera;
class CMesh;
class CPolygon;
class CRenderTarget;
class CTreeObject;
class CWorldLight;
class CWorldObject;
class GfxDevice;
class GfxSurface;
class GfxTexture;

// What the tree pass asks of the trees and their models, in the order the
// pass relies on; the default drives the tree kit and the tree models, tests
// put a recorder in its place.
class ATreePassOps {
public:
    virtual ~ATreePassOps() = default;
    virtual void SetKitCamera(const float* eye, const float* direction);
    virtual void BeginBranches(CTreeObject* first, bool shadow);
    virtual void DrawBranches(CTreeObject* tree);
    virtual void BeginLeaves(CTreeObject* first, bool shadow);
    virtual void DrawLeaves(CTreeObject* tree);
    virtual void DrawBillboard(CTreeObject* tree);
    virtual void UpdateFall(CTreeObject* tree);
    virtual void ComputeLod(CTreeObject* tree);
    // The tree effect: Begin with pass 0, and its end; the billboard form.
    virtual void BeginEffect();
    virtual void EndEffect();
    virtual void BeginBillboards();
    virtual void EndBillboards();
    // The gathered billboards as one triangle list.
    virtual void FlushBillboards();
};

class CEditorRenderer : public CSignalReceiver {
public:
    // Edit mask bits.
    static constexpr int32_t kMaskObjectBoxes = 0x08;
    static constexpr int32_t kMaskUnitBoxes = 0x10;
    static constexpr int32_t kMaskContours = 0x20;
    static constexpr int32_t kMaskZones = 0x40;
    static constexpr int32_t kMaskSounds = 0x80;  // alone: the mask must equal it
    // Objects farther than this from the eye are not queued.
    static constexpr float kQueueDistance = 250.0f;
    // The fog colour (0.678, 0.845, 1, 1) packed.
    static constexpr uint32_t kFogColor = 0xFFACD7FFu;
    // The outline ribbon: 2 m high, 2048 vertices.
    static constexpr float kRibbonHeight = 2.0f;
    static constexpr int32_t kRibbonVertices = 2048;
    static constexpr uint32_t kWhiteOutline = 0x5FFFFFFFu;

    // The passes of a frame, as the pass timing splits it.
    enum FramePass : int32_t {
        kPassSetup,        // camera values, ground points, scene state
        kPassShadow,       // the shadow map
        kPassClear,        // the back buffer's clear
        kPassLightBuffer,  // the terrain's light into target A
        kPassTerrain,      // the terrain's main technique
        kPassRoads,        // roads and spots
        kPassObjects,      // static objects, trees, gaia objects
        kPassWater,
        kPassRivers,
        kPassOverlays,  // edit overlays, selection boxes, brush, outlines
        kPassPresent,   // the back buffer into the window
        kFramePassCount
    };
    static const char* FramePassName(int32_t pass);

    CEditorRenderer();
    ~CEditorRenderer() override;
    CEditorRenderer(const CEditorRenderer&) = delete;
    CEditorRenderer& operator=(const CEditorRenderer&) = delete;
    // The renderer the start-up made (the first constructed), or null.
    static CEditorRenderer* Instance();

    // Targets, back buffer and world light; the result of the last device
    // call. A target the device refuses is logged and left null.
    HRESULT Init();
    void RenderFrame(bool levelLoaded);
    // Ambient, sunlight and light direction from the world light, also into
    // FXScene().rendererLight.
    void UpdateLighting();
    // Clamped to [100, 2500], [0, 2500], [0, 2500].
    static void SetViewDistance(float d);
    static void SetFogStart(float d);
    static void SetFogEnd(float d);
    static float GetViewDistance();
    static float GetFogStart();
    static float GetFogEnd();
    // The minimap into whatever target and viewport the caller bound.
    void RenderMinimap();

    // ---- steps of a frame
    void PrepareFrame();
    void RenderShadowPass();
    // Whether any object or tree is near enough to the eye to cast.
    bool AnyShadowCaster() const;
    void RenderMainPass();
    void RenderTrees(bool shadow);
    void RenderGaiaObjects(bool shadow);
    // Objects of a bin within 250 m of the eye into the material queues.
    void QueueNearObjects(const std::vector<CWorldObject*>& bin);
    void RenderObjectsShadow(const std::vector<CWorldObject*>& bin);
    // technique: the simple effect's handle for the near instances.
    void RenderObjectsScene(const std::vector<CWorldObject*>& bin, bool gaia);
    // 0; each polygon of the list as a ribbon in its colour.
    int32_t DrawOutlineList(const std::vector<const CPolygon*>& list, uint32_t base, uint32_t pulsing);
    HRESULT DrawOutline(const CPolygon& polygon, uint32_t colour);
    void DrawSelectionBoxes(const class CEditSelection* selection);

    // ---- values
    // The shadow map's side for option.video.ShadowMapSize.
    static int32_t ShadowMapSize(int32_t option);
    // Outline colours at time t (seconds) of list 1..4.
    static uint32_t BaseColor(int32_t list);
    static uint32_t PulsingColor(int32_t list, double t);
    static uint32_t BlinkColor(double t) { return ZoneBlinkColor(t); }
    // The seconds the outlines pulse by; tests may set their own clock.
    double Now() const;
    void SetClock(double (*clock)()) { mClock = clock; }
    void SetTreePassOps(ATreePassOps* ops) { mTreeOps = ops ? ops : &mKitTreeOps; }
    // The camera the passes use; null takes the camera controller's.
    void SetCamera(const CCamera* camera) { mCameraOverride = camera; }
    const CCamera* GetCamera() const;

    // Pass timing, for benchmarks: while on, the renderer waits for the
    // device at the end of every pass and adds the time since the previous
    // end to that pass, which takes away the overlap of the processor and
    // the rasterizer; never on in the editor. Switching it on clears the sums.
    void SetPassTiming(bool on);
    // Seconds per pass summed over the frames drawn since timing went on:
    // on the clock, and of processor time of the whole process (the
    // rasterizer's threads too), which a shared machine disturbs less.
    const double* GetPassSeconds() const { return mPassSeconds; }
    const double* GetPassCpuSeconds() const { return mPassCpuSeconds; }

    const FXCameraParams& GetCameraParams() const { return mParams; }
    FXCameraParams& CameraParams() { return mParams; }
    CRenderTarget* GetShadowTarget() const { return mShadowTarget.get(); }
    GfxTexture* GetTargetATexture() const { return mTargetA.texture; }
    GfxTexture* GetTargetBTexture() const { return mTargetB.texture; }
    CWorldLight* GetWorldLight() const { return mWorldLight.get(); }
    const float* GetLightDirection() const { return mLightDir; }
    const float* GetAmbient() const { return mParams.ambient; }
    const float* GetSunlight() const { return mParams.sunlight; }
    uint32_t GetFrameCounter() const;

    int32_t mMode = 0;
    int32_t mEditMask = 1;

private:
    struct ColorTarget {
        GfxTexture* texture = nullptr;
        GfxSurface* surface = nullptr;
        GfxSurface* depth = nullptr;
    };
    class KitTreePassOps : public ATreePassOps {};

    GfxDevice* Device() const;
    HRESULT CreateColorTarget(ColorTarget& target, uint32_t width, uint32_t height);
    void BindBackBuffer();
    void ReleaseColorTarget(ColorTarget& target);
    // The simple effect's camera and view-projection from this frame's values.
    void SetSimpleCamera();
    bool AnyQueued() const;
    void DrawLayersNear(int32_t firstLayer, int32_t lastLayer, bool resetStencil);
    void FillSceneState();
    // The end of a pass for the pass timing.
    void PassDone(FramePass pass);

    double mSecondsPerTick = 0.0;
    GfxDevice* mDevice = nullptr;
    FXCameraParams mParams{};
    std::unique_ptr<CRenderTarget> mShadowTarget;
    // The shadow map texture last left holding only its clear ("lit").
    GfxTexture* mShadowClearOnly = nullptr;
    ColorTarget mTargetA;
    ColorTarget mTargetB;
    GfxSurface* mBackBuffer = nullptr;
    GfxSurface* mBackDepth = nullptr;
    float mLightDir[3] = {0.0f, 0.0f, 1.0f};
    std::unique_ptr<CWorldLight> mWorldLight;
    double (*mClock)() = nullptr;
    KitTreePassOps mKitTreeOps;
    ATreePassOps* mTreeOps = &mKitTreeOps;
    const CCamera* mCameraOverride = nullptr;
    CMesh* mTreeIcon = nullptr;  // "tree0", fetched on the first minimap
    bool mPassTiming = false;
    int64_t mPassMark = 0;
    double mPassCpuMark = 0.0;
    double mPassSeconds[kFramePassCount] = {};
    double mPassCpuSeconds[kFramePassCount] = {};
};
