/*
 * Wraps the graphics device: Init creates it together with its window, and drawing then goes
 * through state, buffer and draw calls that skip repeats and count the work of a frame. The caches
 * know only what was sent through this class, so a state set directly on the device is unknown to
 * them. Option changes arrive in onApplyModeFromOptions, which records a new video mode and marks
 * a reset as pending, while changed shader and texture options are acted on at once.
 */
#include "Engine/graphics/D3dDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Store.h"

HRESULT gLastHResult = S_OK;
GfxVertexDeclaration* gSkinVertexDecl = nullptr;
// One vertex takes 48 bytes of stream 0: position at 0, three blend weights at 12, four byte
// indices at 24, normal at 28 and texture coordinates at 40. The offsets have to match the layout
// of the vertex data exactly.
const GfxVertexElement kSkinVertexElements[6] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 24, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 28, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 40, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    GFX_DECL_END(),
};

CD3dDevice::EffectHooks CD3dDevice::sEffectHooks;
CD3dDevice::PictureLoader CD3dDevice::sPictureLoader = nullptr;

namespace {
std::atomic<CD3dDevice*> gInstance{nullptr};

// The option is chosen by a pointer to member, so one helper reads them all; the fallback is used
// when there are no video options.
int32_t VideoInt(IntOptionItem VideoOptions::*item, int32_t fallback) {
    VideoOptions* v = VideoOptions::Instance();
    return v ? (v->*item).Value() : fallback;
}

// Counts the vertices the primitives take in order, without sharing through indices: 10 triangles
// are 30 vertices as a list and 12 as a strip. An unknown type counts as 0.
int32_t VerticesOf(uint32_t type, int32_t n) {
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}
}  // namespace

CD3dDevice* CD3dDevice::Instance() { return gInstance.load(); }

CD3dDevice::CD3dDevice() {
    CD3dDevice* expected = nullptr;
    // Only takes effect while no instance is set, so a second device does not replace the first.
    gInstance.compare_exchange_strong(expected, this);
    mShaders20 = VideoInt(&VideoOptions::Shaders20, 1);
    mTexQuality = VideoInt(&VideoOptions::TexQuality, 0);
    if (CCmdManager* console = CCmdManager::Instance()) {
        console->AddCommand(String(u"vid.playclip"), this, [this](const WString& a) { PlayClip(a); },
                            u"Play video clip", 1, 0);
        console->AddCommand(String(u"vid.applymode"), this,
                            [this](const WString& a) { onApplyModeFromOptions(a); }, u"Apply video mode", 1, 0);
    }
}

CD3dDevice::~CD3dDevice() {
    // Subscribers drop their device objects while the device still exists.
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Raise(sigDeviceRelease);
    // Only this device's own sink is taken out; one installed by other code stays.
    if (GetWireframeSink() == &mWireframe)
        SetWireframeSink(nullptr);
    mScratch.reset();
    // What the device made is released before the device itself.
    if (gSkinVertexDecl) {
        gSkinVertexDecl->Release();
        gSkinVertexDecl = nullptr;
    }
    if (mDevice) {
        mDevice->Release();
        mDevice = nullptr;
    }
    // The window goes after the device, which presents into it.
    if (mWindow) {
        mWindow->Destroy();
        mWindow.reset();
    }
    // The command handlers capture this, so they have to be removed before the object is gone.
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    // The exchange writes the value it found back into its first argument, so it needs a variable
    // and cannot take this directly.
    CD3dDevice* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

void CD3dDevice::FillModes() {
    // The list holds the current size and the common sizes that fit in it,
    // at the option's refresh rate and 60 Hz, so vid.applymode can go back to
    // any of them.
    static const DisplayMode kCommon[] = {{640, 480, 0},  {800, 600, 0},   {1024, 768, 0}, {1280, 720, 0},
                                          {1280, 1024, 0}, {1366, 768, 0}, {1600, 900, 0}, {1920, 1080, 0}};
    mModes.clear();
    const uint32_t w = mParams.BackBufferWidth, h = mParams.BackBufferHeight;
    // The floor of 1 keeps a negative option from turning into a huge unsigned rate.
    const uint32_t option = uint32_t(std::max(VideoInt(&VideoOptions::HZ, 60), 1));
    auto add = [&](uint32_t mw, uint32_t mh) {
        // With the option at 60 both rates are equal, and the search below keeps a single entry.
        for (uint32_t rate : {60u, option}) {
            const DisplayMode m{mw, mh, rate};
            if (std::none_of(mModes.begin(), mModes.end(), [&](const DisplayMode& o) {
                    return o.width == m.width && o.height == m.height && o.refresh == m.refresh;
                }))
                mModes.push_back(m);
        }
    };
    for (const DisplayMode& m : kCommon)
        if (m.width <= w && m.height <= h)
            add(m.width, m.height);
    // The current size ends up last in the list, so the search in onApplyModeFromOptions, which
    // keeps the last fitting entry, prefers it whenever it fits the options.
    add(w, h);
}

// The order matters: the window comes first because its client size and handle go into the present
// parameters, then the device, then what the device has to make. Each early return leaves mDevice
// null, and the calls that forward to the device check for that.
HRESULT CD3dDevice::Init(AWindow* host) {
    CLogger::Instance().Write(String(u"Init SD3dDevice:"), kLogMain);
    mWindow = std::make_unique<CMainWindow>();
    mWindow->Create(this, host);
    if (!gD3d || !gD3d->mD3D) {
        CLogger::Instance().Write(String(u"No graphics system: the device cannot be created\n"), kLogMain);
        return E_FAIL;
    }
    gD3d->mD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &mCaps);
    mParams = GfxPresentParams{};
    int32_t w = 0, h = 0;
    if (mWindow->GetHandle())
        mWindow->GetHandle()->GetClientSize(w, h);
    mParams.BackBufferWidth = uint32_t(std::max(w, 0));
    mParams.BackBufferHeight = uint32_t(std::max(h, 0));
    mParams.BackBufferFormat = D3DFMT_X8R8G8B8;
    mParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    mParams.hDeviceWindow = mWindow->GetHandle();
    mParams.Windowed = 1;
    mParams.EnableAutoDepthStencil = 1;
    // ShowLoadingScreen clears the stencil as well as the depth, which needs a format with stencil
    // bits.
    mParams.AutoDepthStencilFormat = D3DFMT_D24S8;
    mParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    // Present does not wait for the display's refresh.
    mParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // A pure device requires hardware vertex processing, so these two flags go together.
    const uint32_t flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_NOWINDOWCHANGES;
    HRESULT hr = gD3d->mD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow->GetHandle(), flags, &mParams, &mDevice);
    // A success code without a device also counts as a failure, so the caller does not get S_OK
    // with nothing to draw on.
    if (FAILED(hr) || !mDevice) {
        mDevice = nullptr;
        CLogger::Instance().Write(String(u"Creating the graphics device failed\n"), kLogMain);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // This result is what Init returns at the end; a failure here does not stop the rest of the
    // setup.
    hr = mDevice->CreateVertexDeclaration(kSkinVertexElements, &gSkinVertexDecl);
    // The capabilities of the created device replace those asked of the graphics system above.
    mDevice->GetDeviceCaps(&mCaps);
    SetRenderState(D3DRS_LIGHTING, 0);
    SetRenderState(D3DRS_DITHERENABLE, 1);
    mScratch.reset(new uint8_t[kScratchCapacity]);
    mScratchUsed = 0;
    // Nothing is bound on a new device, which is what null and 0 mean in these caches.
    mIndexCache = nullptr;
    mStreamCache = nullptr;
    mFVFCache = 0;
    FillModes();
    SetWireframeSink(&mWireframe);
    return hr;
}

// No vertex shader, no stage-0 texture, position + colour vertices as a
// counted user-pointer line list.
void CD3dDevice::WireframeSink::DrawLineList(const LineVertex* vertices, uint32_t lineCount) {
    GfxDevice* device = mOwner.GetDevice();
    if (!device || !vertices || lineCount == 0)
        return;
    device->SetVertexShader(nullptr);
    device->SetTexture(0, nullptr);
    // The vertex format has a cache, so it is set through the owner to keep that cache in step;
    // the shader and the texture have none here and go straight to the device.
    mOwner.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE, true);
    mOwner.DrawPrimitiveUP(D3DPT_LINELIST, lineCount, vertices, sizeof(LineVertex));
}

HRESULT CD3dDevice::BeginScene() {
    // Counted even without a device, as EndScene does, so a matched pair leaves the depth as it
    // was.
    ++mSceneDepth;
    // A viewport left over from the previous scene does not carry over into this one.
    ResetViewport();
    return mDevice ? mDevice->BeginScene() : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::EndScene() {
    --mSceneDepth;
    return mDevice ? mDevice->EndScene() : D3DERR_INVALIDCALL;
}

void CD3dDevice::ResetFrameStats() {
    // Slot 0 counts plain draws and slot 1 indexed ones. Only the counters start again; the caches
    // keep their contents, since the device keeps its state from frame to frame.
    mStats[0] = DrawStats{};
    mStats[1] = DrawStats{};
    mIndexRepeats = mStreamRepeats = 0;
    mRenderStateCalls = mRenderStateSkips = 0;
}

HRESULT CD3dDevice::SetRenderState(uint32_t state, uint32_t value, bool force) {
    ++mRenderStateCalls;
    // A state past the table would read and write outside both arrays.
    if (state >= kStateCount)
        return D3DERR_INVALIDCALL;
    // mStateValid covers the first use of a state, when the cached value says nothing yet about
    // the device.
    if (!mCacheBypass && !force && mStateValid[state] && mStateCache[state] == value) {
        ++mRenderStateSkips;
        return S_OK;
    }
    // Also stored for forced and bypassing calls, so the cache is up to date when normal calls
    // resume.
    mStateCache[state] = value;
    mStateValid[state] = true;
    return mDevice ? mDevice->SetRenderState(state, value) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::GetRenderState(uint32_t state, uint32_t* value) {
    return mDevice ? mDevice->GetRenderState(state, value) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    return mDevice ? mDevice->SetSamplerState(sampler, type, value) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    return mDevice ? mDevice->SetTextureStageState(stage, type, value) : D3DERR_INVALIDCALL;
}

// Transforms given here are dropped and reported as set; ShowLoadingScreen therefore sets its
// world matrix on the device directly.
HRESULT CD3dDevice::SetTransform(uint32_t, const GfxMatrix*) { return S_OK; }

HRESULT CD3dDevice::SetIndices(GfxIndexBuffer* buffer, bool useCache) {
    if (useCache) {
        // Only the address is compared, and the cache holds no reference to the buffer.
        if (buffer == mIndexCache) {
            ++mIndexRepeats;
            return S_OK;
        }
        mIndexCache = buffer;
    } else {
        // Forgetting the buffer makes the next cached call with a buffer reach the device, even if
        // it is the same one.
        mIndexCache = nullptr;
    }
    return mDevice ? mDevice->SetIndices(buffer) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride,
                                    bool useCache) {
    // A caller that keeps the buffer but changes the stream, offset or stride has to pass useCache
    // as false, or its change is skipped.
    if (useCache) {
        // Only the buffer is compared, whatever the stream, offset and stride.
        if (buffer == mStreamCache) {
            ++mStreamRepeats;
            return S_OK;
        }
        mStreamCache = buffer;
    } else {
        mStreamCache = nullptr;
    }
    return mDevice ? mDevice->SetStreamSource(stream, buffer, offset, stride) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::SetFVF(uint32_t fvf, bool useCache) {
    if (useCache) {
        if (fvf == mFVFCache)
            return S_OK;
        mFVFCache = fvf;
    } else {
        // 0 stands for no known format, so the next cached call with a real format goes through.
        mFVFCache = 0;
    }
    return mDevice ? mDevice->SetFVF(fvf) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    // Counted before the device is asked, so the numbers show the draws requested, including
    // failed ones.
    DrawStats& s = mStats[0];
    ++s.calls;
    s.primitives += int32_t(primitiveCount);
    s.vertices += VerticesOf(type, int32_t(primitiveCount));
    return mDevice ? mDevice->DrawPrimitive(type, startVertex, primitiveCount) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                         uint32_t startIndex, uint32_t primitiveCount) {
    DrawStats& s = mStats[1];
    ++s.calls;
    s.primitives += int32_t(primitiveCount);
    // Derived from the primitive count and not from numVertices: 10 listed triangles count as 30
    // vertices even if they share corners.
    s.vertices += VerticesOf(type, int32_t(primitiveCount));
    return mDevice ? mDevice->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount)
                   : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data, uint32_t stride) {
    DrawStats& s = mStats[0];
    ++s.calls;
    s.primitives += int32_t(primitiveCount);
    s.vertices += VerticesOf(type, int32_t(primitiveCount));
    return mDevice ? mDevice->DrawPrimitiveUP(type, primitiveCount, data, stride) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                           const void* data, uint32_t stride) {
    DrawStats& s = mStats[1];
    ++s.calls;
    s.primitives += int32_t(primitiveCount);
    s.vertices += VerticesOf(type, int32_t(primitiveCount));
    return mDevice ? mDevice->DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount, indices, indexFormat,
                                                     data, stride)
                   : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::SetViewport(const GfxViewport& viewport, const char* name) {
    mViewportName = String(name ? name : "");
    // The request is kept as given, while the device gets the clamped copy.
    mViewportRequest = viewport;
    GfxViewport v = viewport;
    const uint32_t bw = mParams.BackBufferWidth, bh = mParams.BackBufferHeight;
    // Clamped to the back buffer; an origin beyond it gives an empty viewport
    // rather than a wrapped-around width.
    if (uint64_t(v.X) + v.Width > bw)
        v.Width = v.X < bw ? bw - v.X : 0;
    // The sum is taken in 64 bits so that a large origin cannot overflow it. In a back buffer 600
    // high, Y 500 with Height 200 leaves 100, and Y 700 leaves 0.
    if (uint64_t(v.Y) + v.Height > bh)
        v.Height = v.Y < bh ? bh - v.Y : 0;
    return mDevice ? mDevice->SetViewport(&v) : D3DERR_INVALIDCALL;
}

HRESULT CD3dDevice::ResetViewport() {
    const GfxViewport v = {0, 0, mParams.BackBufferWidth, mParams.BackBufferHeight, 0.0f, 1.0f};
    return SetViewport(v, "CD3dDevice::ResetViewport");
}

// Returns the bytes in use after the call. Data that does not fit is left out whole and the
// returned count stays the same, so a caller can notice it, flush and append again.
int32_t CD3dDevice::AppendVertices(const void* data, int32_t length) {
    if (!mScratch || !data || length < 0)
        return mScratchUsed;
    if (int64_t(mScratchUsed) + length <= kScratchCapacity) {
        std::memcpy(mScratch.get() + mScratchUsed, data, size_t(length));
        mScratchUsed += length;
    }
    return mScratchUsed;
}

HRESULT CD3dDevice::FlushVertices() {
    if (mScratchUsed == 0)
        return S_OK;
    if (mScratchStride <= 0) {
        // Without a vertex size nothing can be drawn; the data stays for a
        // flush after SetVertexStride, or ClearVertices.
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__,
                                   String(u"FlushVertices without a vertex stride: nothing drawn\n"));
        return D3DERR_INVALIDCALL;
    }
    // Only whole triangles are drawn: 200 bytes at a stride of 24 are 8 vertices, which make 2
    // triangles, and the 2 vertices left over are dropped below.
    const uint32_t triangles = uint32_t(mScratchUsed / mScratchStride / 3);
    HRESULT hr = S_OK;
    if (triangles > 0)
        hr = DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, mScratch.get(), uint32_t(mScratchStride));
    // Emptied whatever the draw returned, so a failed batch is not drawn again with the next one.
    mScratchUsed = 0;
    return hr;
}

// Presents one complete frame of its own, so it must not be called between another BeginScene and
// EndScene. The render states it sets stay set afterwards; since they go through SetRenderState,
// the cache knows about them.
void CD3dDevice::ShowLoadingScreen(const String& name) {
    if (!mDevice)
        return;
    GfxTexture* picture = nullptr;
    // Without a loader the picture stays null, and the frame is still cleared and presented.
    if (sPictureLoader) {
        WString path = CFolderTable::Instance().MakePath(10, name.str());
        if (CStore* store = GetStore())
            path = store->GetFullPath(String(path)).str();
        picture = sPictureLoader(mDevice, path);
    }
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    BeginScene();
    mDevice->SetTransform(D3DTS_WORLD, &kGfxIdentityMatrix);
    mDevice->SetTexture(0, picture);
    mDevice->SetVertexShader(nullptr);
    mDevice->SetPixelShader(nullptr);
    // D3DFVF_XYZRHW marks the corners as already in screen space, so they are given in pixels and
    // no transform is applied to them.
    mDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // With the depth test always passing and depth writes off, the picture is neither hidden by
    // depth nor leaves any behind.
    SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    mDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    mDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The picture covers the screen: XRes by YRes, so none of it is cut off.
    const float w = float(VideoInt(&VideoOptions::XRes, int32_t(mParams.BackBufferWidth)));
    const float h = float(VideoInt(&VideoOptions::YRes, int32_t(mParams.BackBufferHeight)));
    // Each corner is x, y, z, reciprocal w, u and v: six floats, hence the stride of 24 below. The
    // order top left, top right, bottom left, bottom right lets a strip cover the rectangle with
    // two triangles.
    const float quad[4][6] = {{0, 0, 0.9f, 1.0f, 0, 0}, {w, 0, 0.9f, 1.0f, 1, 0},
                              {0, h, 0.9f, 1.0f, 0, 1}, {w, h, 0.9f, 1.0f, 1, 1}};
    // Drawn on the device directly, so the picture stays out of the draw counts.
    mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24);
    EndScene();
    mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    // The device holds a reference to a bound texture, so it is unbound before the picture is
    // released.
    mDevice->SetTexture(0, nullptr);
    if (picture)
        picture->Release();
}

// Puts the size recorded in mParams into effect. Whether to run in a window is read from the
// options again, and the result returned is that of the device reset alone.
HRESULT CD3dDevice::Reset() {
    const bool fullScreen = VideoInt(&VideoOptions::FS, 0) != 0;
    mParams.Windowed = fullScreen ? 0 : 1;
    // Direct3D accepts only a refresh rate of 0 in windowed mode.
    if (!fullScreen)
        mParams.FullScreen_RefreshRateInHz = 0;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (mDevice)
        hr = mDevice->Reset(&mParams);
    if (mWindow)
        mWindow->Resize();
    ShowLoadingScreen(String(u"loading.dds"));
    // The assert dialog is given a window only in full screen; in windowed mode it gets null.
    SetAssertWindow(fullScreen && mWindow ? mWindow->GetHandle() : nullptr);
    return hr;
}

// Works in three steps: settle on a listed mode, record it if it differs from the current one,
// then handle the shader and texture options. The device itself is not reset here.
void CD3dDevice::onApplyModeFromOptions(const WString&) {
    uint32_t width = uint32_t(VideoInt(&VideoOptions::XRes, 800));
    uint32_t height = uint32_t(VideoInt(&VideoOptions::YRes, 600));
    uint32_t rate = uint32_t(VideoInt(&VideoOptions::HZ, 60));
    const bool fullScreen = VideoInt(&VideoOptions::FS, 0) != 0;
    bool apply = true;
    auto listed = [&](uint32_t w, uint32_t h, uint32_t r) {
        return std::any_of(mModes.begin(), mModes.end(), [&](const DisplayMode& m) {
            return m.width == w && m.height == h && m.refresh == r;
        });
    };
    if (!listed(width, height, rate)) {
        // These values stand if no listed mode fits, and the second check then tells whether that
        // mode is available at all.
        uint32_t nw = 800, nh = 600, nr = 60;
        // Each fitting entry replaces the one before, so the last in list order wins. With a list
        // built for 1920x1080 and options of 1300x800 at 60, the matches run 640x480, 800x600,
        // 1024x768, 1280x720, and 1280x720 is taken.
        for (const DisplayMode& m : mModes)
            if (m.width <= width && m.height <= height && m.refresh <= rate)
                nw = m.width, nh = m.height, nr = m.refresh;
        width = nw, height = nh, rate = nr;
        if (!listed(width, height, rate)) {
            static std::atomic<int32_t> site{1};
            ShowAssertDialog(u"Video Mode 800x600 60Hz or better required!", "0", 908,
                             "CD3dDevice::onApplyModeFromOptions", "D3dDevice", &site);
            // Only the mode change is given up; the shader and texture options below are still
            // handled.
            apply = false;
        }
    }
    // Windowed modes are stored with a rate of 0, so 0 is what the comparison needs there.
    const uint32_t wantedRate = fullScreen ? uint32_t(VideoInt(&VideoOptions::HZ, 60)) : 0;
    if (mParams.BackBufferWidth == width && mParams.BackBufferHeight == height &&
        (mParams.Windowed != 0) == !fullScreen && mParams.FullScreen_RefreshRateInHz == wantedRate)
        apply = false;
    if (apply) {
        mParams.BackBufferWidth = width;
        mParams.BackBufferHeight = height;
        mParams.Windowed = fullScreen ? 0 : 1;
        mParams.FullScreen_RefreshRateInHz = fullScreen ? rate : 0;
        // mParams already describes the new mode, while the device keeps running in the old one
        // until Reset.
        mResetPending = 1;
        if (CSignalManager* signals = CSignalManager::Instance())
            signals->Raise(sigVideoModeApplied);
    }
    // The current value is the fallback, so missing options count as no change.
    const int32_t shaders = VideoInt(&VideoOptions::Shaders20, mShaders20);
    if (shaders != mShaders20) {
        ShowLoadingScreen(String(u"loading.dds"));
        if (sEffectHooks.reloadAll)
            sEffectHooks.reloadAll();
        mShaders20 = shaders;
    }
    // mTexQuality is left alone here, so a quality change made together with a mode change is
    // picked up by the next call that leaves the mode as it is.
    if (apply)
        return;
    const int32_t quality = VideoInt(&VideoOptions::TexQuality, mTexQuality);
    if (quality != mTexQuality) {
        ShowLoadingScreen(String(u"loading.dds"));
        // The lost hook runs before the signal and the reset hook after it, so the subscribers do
        // their work between the two.
        if (sEffectHooks.lostDevice)
            sEffectHooks.lostDevice();
        if (CSignalManager* signals = CSignalManager::Instance())
            signals->Raise(sigTextureQuality);
        mTexQuality = quality;
        if (sEffectHooks.resetDevice)
            sEffectHooks.resetDevice();
    }
}

// The argument comes without an extension: intro gives intro.bik and intro.ogg.
void CD3dDevice::PlayClip(const WString& argument) { PlayClipFiles(argument + u".bik", argument + u".ogg"); }

void CD3dDevice::PlayClipFiles(const WString& video, const WString& sound) {
    // The system plays no clips; the names are kept for inspection.
    mClipVideo = video;
    mClipSound = sound;
}
