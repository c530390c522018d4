#pragma once
// A device in the shape the engine was written against (device, buffers,
// textures, surfaces, declarations, queries), drawn with OpenGL 3.3 core or
// newer through EGL. No window system is needed: every picture, the back
// buffer included, lives in an off-screen framebuffer, and Present copies the
// back buffer into an AWindow.
//
// Threads. Objects may be created, locked and released on any thread: every
// buffer and texture keeps a copy of its contents in memory, and its GL object
// is made or refreshed on the drawing thread when a draw needs it. The GL
// context is made current lazily on the first thread that makes a call needing
// GL (draws, clears, Present, read-backs) and stays there. A thread that is
// done drawing can hand the context on with ReleaseThreadContext(); a call from
// a second thread while the context is current elsewhere fails with
// D3DERR_INVALIDCALL and a log line.
//
// Picture orientation. Every target, the back buffer included, stores its top
// row first, like locked texture memory, so read-backs and Present need no
// flipping.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/GfxDefs.h"

class GfxDevice;
class GfxTexture;
class GfxProgram;
struct GfxDeviceImpl;

// Where log lines of the layer go (stderr by default).
using GfxLogSink = void (*)(const char* text);
void GfxSetLogSink(GfxLogSink sink);

// Reference counting in the manner the engine expects: objects are born with
// one reference and die when the last is released.
class GfxUnknown {
public:
    uint32_t AddRef();
    uint32_t Release();

protected:
    GfxUnknown() = default;
    virtual ~GfxUnknown() = default;
    // Called when the count reaches zero; the default deletes the object.
    virtual void OnLastRelease();
    std::atomic<uint32_t> mRefs{1};
    // Level surfaces count on their texture: references go to it.
    GfxUnknown* mForward = nullptr;

public:
    GfxUnknown(const GfxUnknown&) = delete;
    GfxUnknown& operator=(const GfxUnknown&) = delete;
};

class GfxResource : public GfxUnknown {
public:
    HRESULT GetDevice(GfxDevice** device);
    GfxDevice* Device() const { return mDevice; }

protected:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    explicit GfxResource(GfxDevice* device);
    ~GfxResource() override;
    // Null once the device is gone (a resource that outlived its device).
    GfxDevice* mDevice;
};

class GfxVertexBuffer : public GfxResource {
public:
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    HRESULT GetDesc(GfxBufferDesc* desc);

private:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    GfxVertexBuffer(GfxDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool);
    ~GfxVertexBuffer() override;

    std::vector<uint8_t> mData;
    uint32_t mUsage, mFVF, mPool;
    std::atomic<uint32_t> mVersion{1};
    bool mReadOnlyLock = false;  // the last Lock promised not to write
    uint32_t mGLName = 0;
    uint32_t mGLVersion = 0;
};

class GfxIndexBuffer : public GfxResource {
public:
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    HRESULT GetDesc(GfxBufferDesc* desc);

private:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    GfxIndexBuffer(GfxDevice* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool);
    ~GfxIndexBuffer() override;
    uint32_t MaxIndex(uint32_t first, uint32_t count) const;

    std::vector<uint8_t> mData;
    uint32_t mUsage, mFormat, mPool;
    std::atomic<uint32_t> mVersion{1};
    bool mReadOnlyLock = false;
    uint32_t mGLName = 0;
    uint32_t mGLVersion = 0;
    // Largest index of the whole buffer, for the version it was computed at.
    mutable uint32_t mMaxVersion = 0;
    mutable uint32_t mMaxIndex = 0;
};

class GfxSurface : public GfxResource {
public:
    HRESULT GetDesc(GfxSurfaceDesc* desc);
    HRESULT LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags);
    HRESULT UnlockRect();
    // The texture a level surface belongs to (with a reference), else null.
    GfxTexture* Container() const { return mContainer; }

private:
    friend class GfxDevice;
    friend class GfxTexture;
    friend struct GfxDeviceImpl;
    enum class Kind { TextureLevel, DepthStencil, BackColor, BackDepth };
    GfxSurface(GfxDevice* device, Kind kind, GfxTexture* container, uint32_t level,
               uint32_t width, uint32_t height, uint32_t format);
    ~GfxSurface() override;
    void OnLastRelease() override;

    Kind mKind;
    GfxTexture* mContainer;  // not counted: the texture owns its level surfaces
    uint32_t mLevel;
    uint32_t mWidth, mHeight, mFormat;
    uint32_t mGLName = 0;  // renderbuffer or texture for depth and back-buffer surfaces
    // Set once a draw with the stencil test on, or a clear to a stencil value
    // other than 0, may have left something in this surface's stencil.
    bool mStencilUsed = false;
};

class GfxBaseTexture : public GfxResource {
public:
    uint32_t GetLevelCount() const { return uint32_t(mLevels.size()); }
    uint32_t Format() const { return mFormat; }
    // Changes whenever the CPU copy changes (an unlock, a read-back), so a
    // caller can tell that what it derived from the texels is stale.
    uint32_t ContentVersion() const { return mVersion.load(); }

protected:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    struct Level {
        uint32_t width, height, depth;
        uint32_t pitch, slicePitch;
        std::vector<uint8_t> data;  // empty for render targets
    };
    GfxBaseTexture(GfxDevice* device, uint32_t format, uint32_t usage, uint32_t pool);
    ~GfxBaseTexture() override;

    std::vector<Level> mLevels;
    uint32_t mFormat, mUsage, mPool;
    uint32_t mTarget = 0;  // GL texture target
    std::atomic<uint32_t> mVersion{1};
    bool mReadOnlyLock = false;
    uint32_t mGLName = 0;
    uint32_t mGLVersion = 0;
    // Bumped when a draw writes into the texture, so lockable copies refresh.
    uint32_t mRenderedVersion = 0;

    // What the CPU copy changed since the GL copy was made: a brush stroke
    // writes a few texels of a large tile, and only those go up again.
    // Writes outside level 0 or of unknown extent change everything.
    void NoteWrite(uint32_t level, const GfxRect& rect);
    void NoteWriteAll();
    struct Dirty {
        bool all = true;
        GfxRect rect{0, 0, 0, 0};  // level 0, empty when right <= left
    };
    // The changes so far, forgotten: the caller uploads them.
    Dirty TakeDirty();
    std::mutex mDirtyLock;
    Dirty mDirty;
    GfxRect mLockedRect{0, 0, 0, 0};  // the open lock's texels (level 0)
    uint32_t mLockedLevel = 0;
};

class GfxTexture : public GfxBaseTexture {
public:
    HRESULT GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc);
    HRESULT GetSurfaceLevel(uint32_t level, GfxSurface** surface);
    HRESULT LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);

private:
    friend class GfxDevice;
    friend class GfxSurface;
    friend struct GfxDeviceImpl;
    GfxTexture(GfxDevice* device, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t usage, uint32_t format, uint32_t pool);
    ~GfxTexture() override;
    std::vector<GfxSurface*> mSurfaces;
};

class GfxVolumeTexture : public GfxBaseTexture {
public:
    HRESULT GetLevelDesc(uint32_t level, GfxVolumeDesc* desc);
    HRESULT LockBox(uint32_t level, GfxLockedBox* locked, const void* box, uint32_t flags);
    HRESULT UnlockBox(uint32_t level);

private:
    friend class GfxDevice;
    GfxVolumeTexture(GfxDevice* device, uint32_t width, uint32_t height, uint32_t depth,
                     uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool);
};

class GfxVertexDeclaration : public GfxResource {
public:
    // Copies up to *count elements (the end marker included); *count gets the
    // number of elements with the end marker.
    HRESULT GetDeclaration(GfxVertexElement* elements, uint32_t* count);

private:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    GfxVertexDeclaration(GfxDevice* device, std::vector<GfxVertexElement> elements);
    std::vector<GfxVertexElement> mElements;  // without the end marker
};

// A linked pair of GLSL stages made for the effect layer. Uniform values are
// kept here and reach GL at the next draw that uses the program, on the
// drawing thread.
class GfxProgram : public GfxResource {
public:
    // Location of a uniform the program uses (an array by its bare name), -1
    // when the linker dropped it or it does not exist.
    int32_t Location(const char* name) const;
    // Texture stage a sampler uniform reads, -1 when unused.
    int32_t SamplerStage(const char* name) const;
    // Stages 0..SamplerCount()-1 are read by the program.
    uint32_t SamplerCount() const { return mSamplerCount; }
    // components: 1 to 4 per element, or 16 for a matrix (engine layout).
    void SetFloats(int32_t location, const float* values, uint32_t components, uint32_t count);
    void SetInts(int32_t location, const int32_t* values, uint32_t components, uint32_t count);

private:
    friend class GfxDevice;
    friend struct GfxDeviceImpl;
    explicit GfxProgram(GfxDevice* device);
    ~GfxProgram() override;
    void Store(int32_t location, bool isInt, const void* values, uint32_t components, uint32_t count);

    struct Value {
        int32_t location;
        bool isInt;
        uint32_t components, count;
        std::vector<uint32_t> bits;
        bool dirty;
    };
    uint32_t mGLName = 0;
    std::vector<std::pair<std::string, int32_t>> mLocations;
    std::vector<std::pair<std::string, int32_t>> mStages;
    uint32_t mSamplerCount = 0;
    std::vector<Value> mValues;
    bool mDirty = false;
    // Values the layer itself feeds: pixel offset and depth remap, alpha
    // test, fog, fog colour, the vertex-shader constant registers.
    int32_t mPixelLoc = -1, mAlphaLoc = -1, mFogLoc = -1, mFogColorLoc = -1, mRegistersLoc = -1;
    int32_t mPixelRegistersLoc = -1;
    float mBuiltins[16] = {};
    bool mBuiltinsValid = false;
    uint64_t mRegistersVersion = 0;
    uint64_t mPixelRegistersVersion = 0;
};

class GfxQuery : public GfxResource {
public:
    HRESULT Issue(uint32_t flags);
    // S_OK with the 4-byte count of samples that passed, S_FALSE while the
    // result is not ready.
    HRESULT GetData(void* data, uint32_t size, uint32_t flags);

private:
    friend class GfxDevice;
    GfxQuery(GfxDevice* device, uint32_t type);
    ~GfxQuery() override;
    uint32_t mType;
    uint32_t mGLName = 0;
    bool mIssued = false;
    bool mActive = false;
};

// Counters for tests and statistics: what reached the device and what the
// layer passed on to GL.
struct GfxCounters {
    uint64_t setRenderStateCalls = 0;  // SetRenderState calls received
    uint64_t glStateCalls = 0;         // GL state-setting calls issued
    uint64_t drawCalls = 0;            // GL draw calls issued
    uint64_t programsBuilt = 0;        // fixed-function programs generated
    uint64_t effectPrograms = 0;       // draws made with a program of the effect layer
    uint64_t uploads = 0;              // buffer and texture uploads
    uint64_t uploadBytes = 0;          // their bytes
};

class GfxDevice : public GfxUnknown {
public:
    // ---- frame and presentation
    HRESULT TestCooperativeLevel();
    HRESULT Reset(GfxPresentParams* params);
    HRESULT Present(const GfxRect* source, const GfxRect* dest, AWindow* destWindow, const void* dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil);
    HRESULT GetDeviceCaps(GfxCaps* caps);

    // ---- states
    HRESULT SetViewport(const GfxViewport* viewport);
    HRESULT GetViewport(GfxViewport* viewport);
    HRESULT SetRenderState(uint32_t state, uint32_t value);
    HRESULT GetRenderState(uint32_t state, uint32_t* value);
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    HRESULT GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value);
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value);
    HRESULT SetTransform(uint32_t state, const GfxMatrix* matrix);
    HRESULT GetTransform(uint32_t state, GfxMatrix* matrix);
    HRESULT SetTexture(uint32_t stage, GfxBaseTexture* texture);
    HRESULT SetClipPlane(uint32_t index, const float* plane);
    // Lighting of draws without shaders while D3DRS_LIGHTING is on: light 0
    // as a directional light, with the material (white until set). Other
    // indexes are stored and not used.
    HRESULT SetLight(uint32_t index, const GfxLight* light);
    HRESULT GetLight(uint32_t index, GfxLight* light);
    HRESULT LightEnable(uint32_t index, int32_t enable);
    HRESULT SetMaterial(const GfxMaterial* material);
    HRESULT GetMaterial(GfxMaterial* material);
    // Null draws with the fixed-function emulation. A program of the effect
    // layer holds both stages: draws use it while it is the vertex shader;
    // the pixel shader slot only records what was set.
    HRESULT SetVertexShader(GfxProgram* program);
    HRESULT SetPixelShader(GfxProgram* program);
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4);
    const float* VertexShaderConstants() const;
    // The pixel-shader constant registers c0..c31, which fragment stages read
    // as fx_PixelRegisters.
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4);
    const float* PixelShaderConstants() const;

    // ---- vertex input
    HRESULT SetFVF(uint32_t fvf);
    HRESULT GetFVF(uint32_t* fvf);
    HRESULT CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** decl);
    HRESULT SetVertexDeclaration(GfxVertexDeclaration* decl);
    HRESULT SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(GfxIndexBuffer* buffer);

    // ---- drawing
    HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount);
    HRESULT DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    HRESULT DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                   const void* vertices, uint32_t stride);

    // ---- resources
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               GfxVertexBuffer** buffer, void* shared);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                              GfxIndexBuffer** buffer, void* shared);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, GfxTexture** texture, void* shared);
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                uint32_t usage, uint32_t format, uint32_t pool, GfxVolumeTexture** texture,
                                void* shared);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                      uint32_t multiSampleQuality, int32_t discard, GfxSurface** surface,
                                      void* shared);
    HRESULT CreateQuery(uint32_t type, GfxQuery** query);

    // Compiles and links GLSL for the effect layer (attribute locations as
    // GfxAttribLocation gives them). On failure *log receives the compiler's
    // messages.
    HRESULT CreateProgram(const std::string& vertex, const std::string& fragment, GfxProgram** program,
                          std::string* log);

    // ---- targets
    HRESULT SetRenderTarget(uint32_t index, GfxSurface* surface);
    HRESULT GetRenderTarget(uint32_t index, GfxSurface** surface);
    HRESULT SetDepthStencilSurface(GfxSurface* surface);
    HRESULT GetDepthStencilSurface(GfxSurface** surface);
    HRESULT StretchRect(GfxSurface* source, const GfxRect* sourceRect, GfxSurface* dest,
                        const GfxRect* destRect, uint32_t filter);
    HRESULT GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dest);

    // ---- layer services (not part of the engine's device shape)
    const GfxCounters& Counters() const;
    void ResetCounters();
    // Gives up the GL context on the calling thread so another thread can draw.
    void ReleaseThreadContext();
    // OpenGL version in use, e.g. 45 or 33.
    int GLVersion() const;
    // Waits until the commands given so far are carried out: benchmarks time
    // the passes of a frame with it. S_OK, or D3DERR_INVALIDCALL without a
    // context.
    HRESULT Finish();
    // Reads a render-target surface as 0xAARRGGBB values, top row first.
    HRESULT ReadPixels(GfxSurface* surface, std::vector<uint32_t>& out);

private:
    friend class GfxSystem;
    friend class GfxResource;
    friend class GfxVertexBuffer;
    friend class GfxIndexBuffer;
    friend class GfxBaseTexture;
    friend class GfxTexture;
    friend class GfxVolumeTexture;
    friend class GfxSurface;
    friend class GfxQuery;
    friend class GfxProgram;
    friend struct GfxDeviceImpl;
    GfxDevice();
    ~GfxDevice() override;

    GfxDeviceImpl* mImpl;
};

// The entry object: opens the EGL display and creates devices.
class GfxSystem : public GfxUnknown {
public:
    HRESULT GetDeviceCaps(uint32_t adapter, uint32_t deviceType, GfxCaps* caps);
    HRESULT CreateDevice(uint32_t adapter, uint32_t deviceType, AWindow* focusWindow, uint32_t behaviorFlags,
                         GfxPresentParams* params, GfxDevice** device);

private:
    friend GfxSystem* GfxCreateSystem(uint32_t sdkVersion);
    GfxSystem() = default;
};

// Null when no EGL display with OpenGL 3.3 core can be opened (logged).
GfxSystem* GfxCreateSystem(uint32_t sdkVersion);
// True when an EGL display with a usable OpenGL exists (tests skip otherwise).
bool GfxAvailable();

// Attribute location of a vertex element's usage in every program the layer
// builds: 0 position, 1 blend weights, 2 blend indices, 3 normal, 4 binormal,
// 5 colour 0, 6 colour 1, 7 tangent, 8..15 texture coordinates 0..7.
int GfxAttribLocation(uint32_t usage, uint32_t usageIndex);
// Bytes of one vertex element of a declaration type; 0 for unknown types.
uint32_t GfxDeclTypeSize(uint8_t type);
// The declaration an FVF code stands for; false for codes the layer cannot draw.
bool GfxDeclFromFVF(uint32_t fvf, std::vector<GfxVertexElement>& elements, uint32_t& stride);
// Bytes of one row (or block row) of a format; 0 for unknown formats.
uint32_t GfxFormatPitch(uint32_t format, uint32_t width);
// Rows (or block rows) of a level.
uint32_t GfxFormatRows(uint32_t format, uint32_t height);
// Decodes one DXT1/3/5 level (GfxFormatPitch * GfxFormatRows bytes) into
// B, G, R, A bytes, width * 4 per row.
void GfxDecodeDXT(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst);
