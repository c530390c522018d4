#pragma once
// The device wrapper: the one door through which the engine talks to the
// graphics device. It filters repeated render states, index buffers, streams
// and vertex formats, counts draws per frame, batches small vertex lists,
// shows the loading picture, resets the device and answers vid.applymode and
// vid.playclip. All device calls come from the drawing thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/graphics/D3d.h"
#include "Engine/math/Box.h"

// The HRESULT of the last device call of several users.
extern HRESULT gLastHResult;
// The skinned-vertex declaration (48-byte vertices), made by Init.
extern GfxVertexDeclaration* gSkinVertexDecl;
// Its elements: position, blend weights, blend indices, normal, texture coordinate.
extern const GfxVertexElement kSkinVertexElements[6];

struct DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refresh;
};

struct DrawStats {
    int32_t calls = 0;
    int32_t vertices = 0;
    int32_t primitives = 0;
};

class CD3dDevice : public CSignalReceiver {
public:
    CD3dDevice();
    ~CD3dDevice() override;
    CD3dDevice(const CD3dDevice&) = delete;
    CD3dDevice& operator=(const CD3dDevice&) = delete;

    // The instance start-up made (the first constructed), or null.
    static CD3dDevice* Instance();

    // Creates the window and the device. A failure is reported: the device
    // could not be created, or there is no graphics system.
    HRESULT Init(AWindow* host);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Reset();
    CMainWindow* GetWindow() { return mWindow.get(); }
    GfxDevice* GetDevice() { return mDevice; }
    void ShowLoadingScreen(const String& name);
    void ResetFrameStats();

    // ---- states, through the caches
    HRESULT SetRenderState(uint32_t state, uint32_t value, bool force = false);
    HRESULT GetRenderState(uint32_t state, uint32_t* value);
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    // An empty stub: callers that need a transform set it on the device itself.
    HRESULT SetTransform(uint32_t type, const GfxMatrix* matrix);
    HRESULT SetIndices(GfxIndexBuffer* buffer, bool useCache);
    HRESULT SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                            bool useCache);
    HRESULT SetFVF(uint32_t fvf, bool useCache);
    // The next index buffer, stream and FVF set through the caches reach the
    // device (after a caller bound its own straight on the device).
    void ForgetCaches() {
        mIndexCache = nullptr;
        mStreamCache = nullptr;
        mFVFCache = 0;
    }

    // ---- counted draws
    HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount);
    HRESULT DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data, uint32_t stride);
    HRESULT DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                   const void* indices, uint32_t indexFormat, const void* data, uint32_t stride);

    HRESULT SetViewport(const GfxViewport& viewport, const char* name);
    HRESULT ResetViewport();

    // ---- scratch vertices
    int32_t AppendVertices(const void* data, int32_t length);
    HRESULT FlushVertices();
    void ClearVertices() { mScratchUsed = 0; }
    void SetVertexStride(int32_t stride) { mScratchStride = stride; }
    int32_t ScratchUsed() const { return mScratchUsed; }
    static constexpr int32_t kScratchCapacity = 1000000;

    // ---- console handlers
    void onApplyModeFromOptions(const WString& argument);
    void PlayClip(const WString& argument);

    // What the engine's effect manager does around mode and quality changes;
    // it installs these when it starts. Null hooks are skipped.
    struct EffectHooks {
        void (*reloadAll)() = nullptr;
        void (*lostDevice)() = nullptr;
        void (*resetDevice)() = nullptr;
    };
    static EffectHooks sEffectHooks;
    // Loads a picture for the loading screen (the image loader installs it);
    // without one the loading screen is drawn untextured.
    using PictureLoader = GfxTexture* (*)(GfxDevice* device, const WString& path);
    static PictureLoader sPictureLoader;

    // ---- public state, as the renderers use it
    std::vector<DisplayMode> mModes;
    DrawStats mStats[2];  // 0 non-indexed, 1 indexed
    int32_t mRenderStateCalls = 0;
    int32_t mRenderStateSkips = 0;
    int32_t mIndexRepeats = 0;
    int32_t mStreamRepeats = 0;
    uint32_t mClearColor = 0;
    int32_t mResetPending = 0;
    int32_t mCacheBypass = 0;
    String mViewportName;
    GfxViewport mViewportRequest{};
    GfxPresentParams mParams{};
    GfxCaps mCaps{};
    int32_t mSceneDepth = 0;
    // The file names the last vid.playclip formed (nothing is played).
    WString mClipVideo, mClipSound;

private:
    // Box wireframes of the math library draw through the device.
    class WireframeSink : public LineSink {
    public:
        explicit WireframeSink(CD3dDevice& owner) : mOwner(owner) {}
        void DrawLineList(const LineVertex* vertices, uint32_t lineCount) override;

    private:
        CD3dDevice& mOwner;
    };

    void PlayClipFiles(const WString& video, const WString& sound);
    void FillModes();

    GfxDevice* mDevice = nullptr;
    WireframeSink mWireframe{*this};
    std::unique_ptr<CMainWindow> mWindow;
    GfxIndexBuffer* mIndexCache = nullptr;
    GfxVertexBuffer* mStreamCache = nullptr;
    uint32_t mFVFCache = 0;
    int32_t mShaders20 = 0;
    int32_t mTexQuality = 0;
    static constexpr uint32_t kStateCount = 300;
    uint32_t mStateCache[kStateCount] = {};
    bool mStateValid[kStateCount] = {};
    std::unique_ptr<uint8_t[]> mScratch;
    int32_t mScratchUsed = 0;
    int32_t mScratchStride = 0;
};
