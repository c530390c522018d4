#pragma once
// Inside of the graphics layer: the device's state and the GL helpers shared
// by its source files. Not for users of the layer.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

void GfxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How a texture format is stored in GL.
struct GfxFormatInfo {
    uint32_t format;
    uint32_t bytes;       // per pixel, or per 4x4 block when compressed
    bool compressed;
    bool depth;
    GLenum internal;      // GL internal format
    GLenum glFormat;      // upload/read format
    GLenum glType;        // upload/read type
    GLint swizzle[4];
};
const GfxFormatInfo* GfxFindFormat(uint32_t format);

// Key of a generated fixed-function program: everything the generated code
// depends on. Uniform values (matrices, colours, fog range, alpha reference)
// are not part of it.
struct GfxFFKey {
    uint8_t rhw = 0;        // pre-transformed positions
    uint8_t diffuse = 0;    // vertex colour present
    uint8_t specular = 0;
    uint8_t texSets = 0;    // bit i: texture coordinate set i present
    uint8_t texSize[8] = {};  // floats per texture coordinate set
    uint8_t colorOp[2] = {}, colorArg1[2] = {}, colorArg2[2] = {};
    uint8_t alphaOp[2] = {}, alphaArg1[2] = {}, alphaArg2[2] = {};
    uint8_t texIndex[2] = {};
    uint8_t fogMode = 0;    // D3DFOG_*, 0 when fog is off
    uint8_t rangeFog = 0;   // fog by distance from the eye instead of depth
    uint8_t alphaFunc = 0;  // D3DCMP_*, 0 when the alpha test is off
    uint8_t clipPlane = 0;  // user clip plane 0 enabled
    uint8_t remapDepth = 0; // no clip control: map [0,1] depth to GL's [-1,1]
    uint8_t lighting = 0;   // light 0 lights the vertex (needs normals)
    uint8_t diffuseFromVertex = 0;  // lit diffuse material taken from the vertex colour
    bool operator==(const GfxFFKey& o) const;
};
struct GfxFFKeyHash {
    size_t operator()(const GfxFFKey& k) const;
};
void GfxBuildFixedFunction(const GfxFFKey& key, std::string& vertex, std::string& fragment);

struct GfxFFProgram {
    GLuint program = 0;
    GLint uWorldView = -1, uProj = -1, uTFactor = -1, uFogColor = -1, uFog = -1;
    GLint uAlphaRef = -1, uViewport = -1, uClip = -1, uPixel = -1;
    GLint uLightDir = -1, uLightDiffuse = -1, uLightAmbient = -1, uMatDiffuse = -1, uMatAmbient = -1;
    uint64_t uploadedVersion = 0;
};

struct GfxInputLayout {
    std::vector<GfxVertexElement> elements;
    uint32_t fvfStride = 0;
};

// Deleted GL names collected on any thread and freed on the drawing thread.
struct GfxGarbage {
    std::vector<GLuint> buffers, textures, renderbuffers, queries, programs;
};

struct GfxDeviceImpl {
    explicit GfxDeviceImpl(GfxDevice* owner) : self(owner) {}
    GfxDevice* self;

    // ---- context
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    int glVersion = 0;
    bool clipControl = false;
    bool s3tc = false;
    bool Acquire();
    void ProcessGarbage();

    std::mutex garbageLock;
    GfxGarbage garbage;
    std::atomic<bool> hasGarbage{false};
    void QueueDelete(std::vector<GLuint> GfxGarbage::*list, GLuint name);
    void QueueBuffer(GLuint name);
    void QueueTexture(GLuint name);
    void QueueRenderbuffer(GLuint name);
    void QueueQuery(GLuint name);
    void QueueProgram(GLuint name);

    // Effect programs are linked on a context of their own that shares
    // objects with the drawing one, so any thread can compile.
    EGLContext compileContext = EGL_NO_CONTEXT;
    std::mutex compileLock;

    std::mutex resourceLock;
    std::set<GfxResource*> resources;

    // ---- presentation
    GfxPresentParams params{};
    AWindow* window = nullptr;
    GfxSurface* backColor = nullptr;
    GfxSurface* backDepth = nullptr;
    bool CreateBackBuffer();

    // ---- state
    uint32_t rs[kGfxRenderStateCount] = {};
    uint32_t tss[8][kGfxStageStateCount] = {};
    uint32_t samp[kGfxMaxStages][kGfxSamplerStateCount] = {};
    uint32_t samplerDirty = 0xFFFF;
    GfxMatrix world{}, view{}, proj{};
    GfxViewport viewport{};
    float clipPlane[4] = {};
    GfxLight lights[8] = {};
    uint8_t lightEnabled[8] = {};
    GfxMaterial material{};
    float vsConst[256 * 4] = {};
    float psConst[kGfxPixelRegisters * 4] = {};
    GfxBaseTexture* textures[kGfxMaxStages] = {};
    GfxProgram* program = nullptr;
    GfxProgram* pixelProgram = nullptr;
    uint64_t registersVersion = 1;
    uint64_t pixelRegistersVersion = 1;
    uint32_t fvf = 0;
    GfxVertexDeclaration* decl = nullptr;
    GfxVertexBuffer* streams[kGfxMaxStreams] = {};
    uint32_t streamOffset[kGfxMaxStreams] = {};
    uint32_t streamStride[kGfxMaxStreams] = {};
    GfxIndexBuffer* indices = nullptr;
    GfxSurface* renderTarget = nullptr;
    GfxSurface* depthSurface = nullptr;
    int sceneDepth = 0;

    bool statesDirty = true;
    bool keyDirty = true;
    bool inputDirty = true;
    bool targetDirty = true;
    bool viewportDirty = true;
    uint64_t uniformVersion = 1;

    GfxCounters counters;

    // ---- GL objects of the device
    GLuint vao = 0;
    GLuint streamVBO = 0, streamIBO = 0;
    GLuint whiteTexture = 0;
    GLuint samplers[kGfxMaxStages] = {};
    GLuint readFBO = 0;
    std::map<std::pair<uint64_t, uint64_t>, GLuint> fbos;
    std::unordered_map<GfxFFKey, std::unique_ptr<GfxFFProgram>, GfxFFKeyHash> ffPrograms;
    GfxFFProgram* currentFF = nullptr;
    GLuint boundProgram = 0;
    GLuint boundElementBuffer = 0;
    GLuint boundFBO = 0;
    uint32_t enabledAttribs = 0;
    // Last vertex input given to GL, to skip repeats.
    struct InputKey {
        const void* layout = nullptr;
        uint32_t code = 0;
        const void* declPtr = nullptr;
        GLuint buffers[kGfxMaxStreams] = {};
        uint32_t offsets[kGfxMaxStreams] = {};
        uint32_t strides[kGfxMaxStreams] = {};
        bool operator==(const InputKey& o) const;
    } lastInput;
    GfxInputLayout fvfLayout;
    uint32_t fvfLayoutCode = 0xFFFFFFFF;
    GfxInputLayout declLayout;
    const GfxInputLayout* currentLayoutSeen = nullptr;
    uint32_t currentLayoutCode = 0;
    GLuint boundTextures[kGfxMaxStages] = {};
    GLenum boundTargets[kGfxMaxStages] = {};

    // Shadow of the GL state, so repeats never reach GL.
    struct Shadow {
        int depthTest = -1, depthMask = -1, blend = -1, cull = -1, stencil = -1, scissor = -1;
        int polyOffset = -1, clip0 = -1;
        GLenum depthFunc = 0, cullFace = 0, polygonMode = 0;
        GLenum blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0, blendEq = 0, blendEqA = 0;
        uint32_t blendColor = 0xFFFFFFFE;
        uint32_t colorMask = 0xFFFFFFFF;
        GLenum stFunc[2] = {}, stFail[2] = {}, stZFail[2] = {}, stPass[2] = {};
        uint32_t stRef = 0xFFFFFFFF, stMask = 0, stWrite = 0xFFFFFFFE;
        float offsetFactor = -1e30f, offsetUnits = -1e30f;
        GLint vp[4] = {-1, -1, -1, -1};
        float depthRange[2] = {-1, -1};
    } gl;

    void SetDefaults();
    void ApplyRenderStates();
    void ApplyViewport();
    bool BindTarget();
    bool EnsureTexture(GfxBaseTexture* t);
    bool EnsureRenderTexture(GfxSurface* s);
    // The GL buffer and byte size of every stream the layout reads, made
    // current on this thread; false when a stream it reads is unset.
    bool BindStreams(const GfxInputLayout& layout, GLuint* names, uint32_t* sizes);
    bool EnsureBuffer(GfxVertexBuffer* b);
    bool EnsureBuffer(GfxIndexBuffer* b);
    GLuint FramebufferFor(GfxSurface* color, GfxSurface* depth);
    bool AttachReadSurface(GfxSurface* s);
    const GfxInputLayout* CurrentLayout();
    GfxFFProgram* FixedFunctionProgram(const GfxInputLayout& layout);
    void UploadFFUniforms(GfxFFProgram* p);
    void BindTextures(int stages);
    void SetupInput(const GfxInputLayout& layout, const GLuint* buffers, const uint32_t* offsets,
                    const uint32_t* strides);
    HRESULT PrepareDraw(const GfxInputLayout*& layout);
    HRESULT PrepareProgram(GfxProgram* p);
    void ForgetName(GLuint name);
    void DestroyGL();
    // Samplers of an effect program that read fixed device stages: each
    // named one is moved to its stage, the others to the lowest stages left
    // free by all of pins (reserved: stages of the effect's other fixed
    // samplers), so they never take a fixed stage's place. The new units
    // reach GL at the program's next draw. False when the others do not fit.
    static bool PinSamplers(GfxProgram* p, const std::vector<std::pair<std::string, int32_t>>& pins);
};

// A core context of the device's version sharing objects with share.
EGLContext GfxCreateSharedContext(EGLDisplay display, EGLContext share);

// The state of a GL context pushed on a thread that had another one current.
struct GfxContextGuard {
    EGLDisplay display;
    EGLContext previous;
    EGLSurface draw, read;
    GfxContextGuard();
    void Restore();
};
