// The device: EGL context, state, targets and drawing.

#include <bit>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/Image.h"

// ---- EGL display and context ----------------------------------------------------

namespace {

// Display() opens the display through this flag, so OpenDisplay runs once per process. If it finds
// nothing, gDisplay stays EGL_NO_DISPLAY for good; there is no second try.
std::once_flag gDisplayOnce;
EGLDisplay gDisplay = EGL_NO_DISPLAY;

// Looks for name as a whole word in a space-separated extension list. A plain strstr would also
// match a longer name that merely begins or ends with it, so a hit counts only between spaces or
// at the ends of the list. A null list, which EGL returns when the query fails, holds nothing.
bool HasExtension(const char* list, const char* name) {
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// A display handle says little by itself: EGL can hand one out for a platform whose driver then
// fails to start. Only a successful eglInitialize makes OpenDisplay settle on a candidate.
bool TryInitialize(EGLDisplay d) {
    if (d == EGL_NO_DISPLAY)
        return false;
    EGLint major = 0, minor = 0;
    return eglInitialize(d, &major, &minor) == EGL_TRUE;
}

// Tries the candidates in order (surfaceless, each enumerated device, the default display) and
// keeps the first that initializes. Each failure falls through to the next, so a machine with a
// broken surfaceless platform can still get a display.
void OpenDisplay() {
    // Client extensions are asked of EGL_NO_DISPLAY because no display exists yet. An EGL without
    // client extensions returns null here, which skips both platform branches and leaves
    // eglGetDisplay.
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Headless first: no window system is needed for off-screen drawing.
    if (HasExtension(ext, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (TryInitialize(d)) {
            gDisplay = d;
            return;
        }
    }
    if (HasExtension(ext, "EGL_EXT_platform_device") && HasExtension(ext, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT devices[8];
        EGLint n = 0;
        if (eglQueryDevicesEXT(8, devices, &n)) {
            // n is the number of devices EGL wrote, at most the eight the array holds. Devices are
            // tried in EGL's order, and one that fails to initialize does not stop the search.
            for (EGLint i = 0; i < n; ++i) {
                EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (TryInitialize(d)) {
                    gDisplay = d;
                    return;
                }
            }
        }
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (TryInitialize(d))
        gDisplay = d;
}

EGLDisplay Display() {
    std::call_once(gDisplayOnce, OpenDisplay);
    return gDisplay;
}

// Makes a core profile context, 4.5 if the driver gives it and 3.3 otherwise, and reports which in
// version. On failure it returns EGL_NO_CONTEXT and leaves version alone. The context is not made
// current; the caller owns it and must destroy it.
EGLContext CreateContext(EGLDisplay d, int& version, EGLContext share = EGL_NO_CONTEXT) {
    // The bound API is per-thread state in EGL and starts as OpenGL ES, so it has to be set on the
    // calling thread before eglCreateContext, or the desktop profile attributes would not apply.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
        return EGL_NO_CONTEXT;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // Without the no-config extension a context needs a real config. Any that can render desktop
    // GL will do, since contexts here are made current without a surface.
    if (!HasExtension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(d, attrs, &config, 1, &n) || n < 1)
            return EGL_NO_CONTEXT;
    }
    const int versions[][2] = {{4, 5}, {3, 3}};
    for (const auto& v : versions) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, v[0], EGL_CONTEXT_MINOR_VERSION, v[1],
                                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        EGLContext c = eglCreateContext(d, config, share, attrs);
        if (c != EGL_NO_CONTEXT) {
            // Packs the version as major * 10 + minor: 4.5 becomes 45 and 3.3 becomes 33.
            version = v[0] * 10 + v[1];
            return c;
        }
    }
    return EGL_NO_CONTEXT;
}

// The software rasterizer allocates its vertex buffers anew for every draw,
// megabytes a frame. With the C library's defaults the heap's top is given
// back to the system after each draw and mapped (and zeroed) again for the
// next, which made a frame a fifth slower; keep freed memory in the heap.
void KeepHeapForSoftwareRasterizer() {
    // The mallopt settings hold for the whole process, so one call is enough. The GL_RENDERER
    // query needs a current context, hence the call after Acquire in CreateDevice. The first
    // device to get there decides for the process; hardware renderers keep the C library's
    // defaults.
    static std::once_flag once;
    std::call_once(once, [] {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe")))
            return;
        // Blocks under 32 MiB now come from the heap rather than from their own mappings, and the
        // heap's top is given back only once more than 256 MiB of it lies free. Both are needed: a
        // mapped block returns to the system when freed, whatever the trim threshold says.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });
}

}  // namespace

// Makes a context that shares objects such as textures, buffers and programs with share. The
// version reached is dropped. The caller owns the result and must check it for EGL_NO_CONTEXT.
EGLContext GfxCreateSharedContext(EGLDisplay display, EGLContext share) {
    int version = 0;
    return CreateContext(display, version, share);
}

// Having a display does not prove that it can give a core context, so the first call that finds a
// display creates a context and destroys it again. The answer is kept in a static, which makes
// later calls cheap.
bool GfxAvailable() {
    EGLDisplay d = Display();
    if (d == EGL_NO_DISPLAY)
        return false;
    static const bool ok = [d] {
        int version = 0;
        EGLContext c = CreateContext(d, version);
        if (c == EGL_NO_CONTEXT)
            return false;
        eglDestroyContext(d, c);
        return true;
    }();
    return ok;
}

// Records what the calling thread has current, context, display and both surfaces, before device
// code switches to its own context. Restore is called explicitly and on the same thread, since
// EGL's current context belongs to a thread.
GfxContextGuard::GfxContextGuard()
    : display(eglGetCurrentDisplay()), previous(eglGetCurrentContext()),
      draw(eglGetCurrentSurface(EGL_DRAW)), read(eglGetCurrentSurface(EGL_READ)) {}

// Puts the recorded context back. If the thread had none, whatever is current now is released
// instead, so that the device's context does not stay tied to this thread and block Acquire on
// another.
void GfxContextGuard::Restore() {
    if (previous != EGL_NO_CONTEXT)
        eglMakeCurrent(display, draw, read, previous);
    else if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Makes the device's context current on this thread; GL calls for the device must come after it
// succeeds. A context can be current on only one thread at a time, so it fails while another
// thread holds it, until that thread calls ReleaseThreadContext. No surface is bound, as drawing
// goes to framebuffer objects. When the context is already current the call costs one query.
bool GfxDeviceImpl::Acquire() {
    if (eglGetCurrentContext() == context)
        return true;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        GfxLog("graphics: the GL context is in use on another thread (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    return true;
}

// The Queue calls only note a name under a lock and make no GL call, so they need no current
// context. The names are deleted later, in ProcessGarbage, by a thread that has the context.
void GfxDeviceImpl::QueueBuffer(GLuint name) { QueueDelete(&GfxGarbage::buffers, name); }
void GfxDeviceImpl::QueueTexture(GLuint name) { QueueDelete(&GfxGarbage::textures, name); }
void GfxDeviceImpl::QueueRenderbuffer(GLuint name) { QueueDelete(&GfxGarbage::renderbuffers, name); }
void GfxDeviceImpl::QueueQuery(GLuint name) { QueueDelete(&GfxGarbage::queries, name); }
void GfxDeviceImpl::QueueProgram(GLuint name) { QueueDelete(&GfxGarbage::programs, name); }

// The pointer to member picks the list by object kind, so the five queues share one lock and one
// flag.
void GfxDeviceImpl::QueueDelete(std::vector<GLuint> GfxGarbage::*list, GLuint name) {
    std::lock_guard<std::mutex> g(garbageLock);
    (garbage.*list).push_back(name);
    hasGarbage = true;
}

// Drops every cached mention of a GL name that is about to be deleted. GL hands freed names out
// again, and a cache still holding the old number would take the new object for one already bound
// or attached. Needs the context current, as it deletes framebuffers.
void GfxDeviceImpl::ForgetName(GLuint name) {
    // Framebuffers that use a freed name must go before GL reuses the name.
    for (auto it = fbos.begin(); it != fbos.end();) {
        // The two halves of the key are the colour and depth attachments. The cast to GLuint cuts
        // off the high bits, so a framebuffer goes if either attachment carries the name.
        if (GLuint(it->first.first) == name || GLuint(it->first.second) == name) {
            // Deleting the bound framebuffer makes GL fall back to framebuffer 0. The cached
            // binding follows it, and targetDirty asks for the target to be set up again.
            if (boundFBO == it->second)
                boundFBO = 0, targetDirty = true;
            glDeleteFramebuffers(1, &it->second);
            // erase returns the next entry, so the iterator moves on either here or in the else
            // branch, never in both.
            it = fbos.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t i = 0; i < kGfxMaxStages; ++i)
        if (boundTextures[i] == name)
            boundTextures[i] = 0;
    if (boundElementBuffer == name)
        boundElementBuffer = 0;
    // The last vertex input may have been set up from the freed buffer. An empty key keeps a new
    // buffer with the same number from passing as that set-up.
    lastInput = InputKey{};
}

// Deletes the GL objects queued since the last call. The device's context must be current; Reset
// and the destructor acquire it first. Caches are cleared through ForgetName before any name is
// deleted.
void GfxDeviceImpl::ProcessGarbage() {
    if (!hasGarbage)
        return;
    GfxGarbage g;
    {
        // The lists are swapped out under the lock and worked through after it, so threads queuing
        // names wait for a swap and not for the GL calls. The flag is cleared under the same lock,
        // so a name queued afterwards sets it again for the next call.
        std::lock_guard<std::mutex> lock(garbageLock);
        std::swap(g, garbage);
        hasGarbage = false;
    }
    // Framebuffer keys pack the kind in the high bits; names alone are compared.
    for (GLuint n : g.textures) ForgetName(n);
    for (GLuint n : g.renderbuffers) ForgetName(n);
    for (GLuint n : g.buffers) ForgetName(n);
    if (!g.buffers.empty()) glDeleteBuffers(GLsizei(g.buffers.size()), g.buffers.data());
    if (!g.textures.empty()) glDeleteTextures(GLsizei(g.textures.size()), g.textures.data());
    if (!g.renderbuffers.empty()) glDeleteRenderbuffers(GLsizei(g.renderbuffers.size()), g.renderbuffers.data());
    if (!g.queries.empty()) glDeleteQueries(GLsizei(g.queries.size()), g.queries.data());
    for (GLuint n : g.programs) {
        // GL only marks a program for deletion while it is in use, so it is unbound first, and the
        // cached name goes to 0 with it.
        if (boundProgram == n)
            glUseProgram(0), boundProgram = 0;
        glDeleteProgram(n);
    }
}

// ---- system ------------------------------------------------------------------------

GfxSystem* GfxCreateSystem(uint32_t sdkVersion) {
    // The caller's version has to match the header this was built with. Null is returned for a
    // mismatch and also when no GL context can be made, so callers must check the result.
    if (sdkVersion != D3D_SDK_VERSION) {
        GfxLog("graphics: unknown interface version %u\n", sdkVersion);
        return nullptr;
    }
    if (!GfxAvailable()) {
        GfxLog("graphics: no EGL display with OpenGL 3.3 core\n");
        return nullptr;
    }
    return new GfxSystem();
}

namespace {
// Some of these limits are enforced elsewhere and must change together with those checks: 8192 in
// CreateTexture, 2048 in CreateVolumeTexture, the one clip plane in SetClipPlane, 256 registers in
// SetVertexShaderConstantF and the one target in SetRenderTarget.
void FillCaps(GfxCaps* c) {
    *c = {};
    c->DeviceType = D3DDEVTYPE_HAL;
    c->MaxTextureWidth = c->MaxTextureHeight = 8192;
    c->MaxVolumeExtent = 2048;
    c->MaxSimultaneousTextures = 8;
    c->MaxStreams = kGfxMaxStreams;
    c->MaxPrimitiveCount = 0xFFFFFF;
    c->MaxVertexIndex = 0xFFFFFF;
    c->MaxUserClipPlanes = 1;
    c->VertexShaderVersion = 0xFFFE0300;
    c->PixelShaderVersion = 0xFFFF0300;
    c->MaxVertexShaderConst = 256;
    c->NumSimultaneousRTs = 1;
}

// The parameters a device keeps: its window, and a back buffer of at least
// one pixel, sized from the window's client area where none is given. The
// caller's copy gets them too.
void TakePresentParams(GfxPresentParams& params, AWindow* window, GfxPresentParams& kept) {
    kept = params;
    kept.hDeviceWindow = window;
    // Width and height are filled in separately. With 0 x 600 asked for and a client area of 1280
    // x 720 the back buffer becomes 1280 x 600. A minimized window may report 0, which std::max
    // lifts to 1.
    if ((kept.BackBufferWidth == 0 || kept.BackBufferHeight == 0) && window) {
        int32_t w = 0, h = 0;
        window->GetClientSize(w, h);
        if (kept.BackBufferWidth == 0) kept.BackBufferWidth = uint32_t(std::max(w, 1));
        if (kept.BackBufferHeight == 0) kept.BackBufferHeight = uint32_t(std::max(h, 1));
    }
    // Catches the case with no window to ask, where a size of 0 would still stand.
    // CreateBackBuffer relies on both sides being at least 1.
    kept.BackBufferWidth = std::max(1u, kept.BackBufferWidth);
    kept.BackBufferHeight = std::max(1u, kept.BackBufferHeight);
    params = kept;
}
}  // namespace

HRESULT GfxSystem::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, GfxCaps* caps) {
    if (!caps || adapter != 0 || deviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    FillCaps(caps);
    return S_OK;
}

// Builds the device in stages: context, present parameters, GL objects, then default state. Each
// failure after the device exists goes through Release, and *out is set only at the very end, so
// the caller never sees a half-made device. The thread's own context is put back before returning.
HRESULT GfxSystem::CreateDevice(uint32_t adapter, uint32_t deviceType, AWindow* focusWindow, uint32_t,
                                GfxPresentParams* params, GfxDevice** out) {
    if (!out || !params || adapter != 0 || deviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    EGLDisplay d = Display();
    if (d == EGL_NO_DISPLAY)
        return D3DERR_NOTAVAILABLE;
    GfxDevice* device = new GfxDevice();
    GfxDeviceImpl* m = device->mImpl;
    m->display = d;
    m->context = CreateContext(d, m->glVersion);
    if (m->context == EGL_NO_CONTEXT) {
        GfxLog("graphics: could not create an OpenGL 3.3 core context\n");
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The window in the parameters wins over the focus window. Both may be null, in which case
    // TakePresentParams gives a back buffer of at least 1 x 1.
    m->window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
    TakePresentParams(*params, m->window, m->params);

    // Set up on this thread, then let go so that any thread can draw.
    GfxContextGuard guard;
    bool ok = m->Acquire();
    if (ok) {
        KeepHeapForSoftwareRasterizer();
        // Direct3D clip space has depth from 0 to w, GL's default from -w to w. Clip control
        // switches GL to the former; it is core from 4.5 and an extension before, so a 3.3 context
        // may have it too.
        m->clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        m->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        // GL assumes rows padded to four bytes. With an alignment of 1 rows are tightly packed: a
        // 3-pixel row of one-byte texels takes 3 bytes and not 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (m->clipControl)
            glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        // Both faces: the vertex programs flip y, which flips the winding too;
        // see ApplyRenderStates for the cull mapping.
        glFrontFace(GL_CCW);
        // A core profile refuses to draw without a vertex array object, so one is made and bound
        // here for the device.
        glGenVertexArrays(1, &m->vao);
        glBindVertexArray(m->vao);
        glGenBuffers(1, &m->streamVBO);
        glGenBuffers(1, &m->streamIBO);
        glGenSamplers(GLsizei(kGfxMaxStages), m->samplers);
        glGenFramebuffers(1, &m->readFBO);
        glGenTextures(1, &m->whiteTexture);
        glBindTexture(GL_TEXTURE_2D, m->whiteTexture);
        // All four bytes are 0xFF, so the pixel is opaque white whatever the component order.
        const uint32_t white = 0xFFFFFFFF;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
        // The default minifying filter expects a full mip chain. Capping the top level at 0 makes
        // a texture with one level complete; otherwise it would sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        // GL keeps an error flag until it is read, so this one check covers the set-up calls above
        // as well as the back buffer.
        ok = m->CreateBackBuffer() && glGetError() == GL_NO_ERROR;
    }
    // The next thread to draw picks the context up through Acquire, so the set-up work is finished
    // before the context is let go.
    glFinish();
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    guard.Restore();
    if (!ok) {
        GfxLog("graphics: device set-up failed\n");
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // Writes only the device's own fields and needs no context, so it can run after the release.
    // It has to follow CreateBackBuffer, because it takes the back buffer as the first render
    // target.
    m->SetDefaults();
    *out = device;
    return S_OK;
}

// ---- device --------------------------------------------------------------------------

GfxDevice::GfxDevice() : mImpl(new GfxDeviceImpl(this)) {}

// The order matters. Bound references go first, so that any GL names their release queues are
// still freed by ProcessGarbage; then the GL objects, the contexts, and last the link from
// surviving resources back to the device.
GfxDevice::~GfxDevice() {
    GfxDeviceImpl* m = mImpl;
    for (auto*& t : m->textures)
        if (t) t->Release(), t = nullptr;
    for (auto*& s : m->streams)
        if (s) s->Release(), s = nullptr;
    if (m->indices) m->indices->Release(), m->indices = nullptr;
    if (m->decl) m->decl->Release(), m->decl = nullptr;
    if (m->program) m->program->Release(), m->program = nullptr;
    if (m->pixelProgram) m->pixelProgram->Release(), m->pixelProgram = nullptr;
    if (m->renderTarget) m->renderTarget->Release(), m->renderTarget = nullptr;
    if (m->depthSurface) m->depthSurface->Release(), m->depthSurface = nullptr;
    // These two surfaces belong to the device and are deleted outright. That comes after
    // renderTarget and depthSurface are released, as those slots may point to the same objects.
    delete m->backColor;
    delete m->backDepth;
    m->backColor = m->backDepth = nullptr;
    if (m->context != EGL_NO_CONTEXT) {
        GfxContextGuard guard;
        // If another thread still holds the context, Acquire fails and the GL clean-up is skipped;
        // the objects then go with the context itself.
        if (m->Acquire()) {
            m->ProcessGarbage();
            m->DestroyGL();
            eglMakeCurrent(m->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(m->display, m->context);
        if (m->compileContext != EGL_NO_CONTEXT)
            eglDestroyContext(m->display, m->compileContext);
        // If the thread came in with this device's own context current, there is nothing to go
        // back to: that context has just been destroyed.
        if (guard.previous != m->context)
            guard.Restore();
    }
    {
        // Resources the engine still holds stop talking to this device.
        std::lock_guard<std::mutex> g(m->resourceLock);
        // A resource can outlive the device while a caller holds a reference, so its back pointer
        // is cleared. Code that uses mDevice has to allow for null.
        for (GfxResource* r : m->resources)
            r->mDevice = nullptr;
    }
    delete m;
}

// Needs the context current, and expects ProcessGarbage to have run. Covers the objects the device
// made for itself: framebuffers, generated programs, samplers, stream buffers, the white texture
// and the vertex array.
void GfxDeviceImpl::DestroyGL() {
    for (auto& f : fbos)
        glDeleteFramebuffers(1, &f.second);
    fbos.clear();
    for (auto& p : ffPrograms)
        glDeleteProgram(p.second->program);
    ffPrograms.clear();
    glDeleteFramebuffers(1, &readFBO);
    glDeleteSamplers(GLsizei(kGfxMaxStages), samplers);
    glDeleteTextures(1, &whiteTexture);
    glDeleteBuffers(1, &streamVBO);
    glDeleteBuffers(1, &streamIBO);
    glDeleteVertexArrays(1, &vao);
    // GL objects of resources that outlive the device go with the context.
}

// Called once at creation and again on each Reset. The surface objects are kept across resets and
// only their size and storage change, so pointers to them stay valid. It returns true in either
// case; GL failures show up in the glGetError checks of the callers.
bool GfxDeviceImpl::CreateBackBuffer() {
    const uint32_t w = params.BackBufferWidth, h = params.BackBufferHeight;
    if (!backColor) {
        backColor = new GfxSurface(self, GfxSurface::Kind::BackColor, nullptr, 0, w, h, D3DFMT_A8R8G8B8);
        backDepth = new GfxSurface(self, GfxSurface::Kind::BackDepth, nullptr, 0, w, h, D3DFMT_D24S8);
        glGenTextures(1, &backColor->mGLName);
        glGenRenderbuffers(1, &backDepth->mGLName);
    } else {
        // Cached framebuffers have the old storage attached. They are dropped before the texture
        // name is deleted and the depth buffer is given its new size.
        ForgetName(backColor->mGLName);
        ForgetName(backDepth->mGLName);
        backColor->mWidth = backDepth->mWidth = w;
        backColor->mHeight = backDepth->mHeight = h;
        // A fresh texture name: storage of a texture cannot be redefined once immutable.
        glDeleteTextures(1, &backColor->mGLName);
        glGenTextures(1, &backColor->mGLName);
    }
    glBindTexture(GL_TEXTURE_2D, backColor->mGLName);
    // No pixels are passed, so this only allocates and the contents are undefined until something
    // is drawn or cleared. The format and type still have to be a valid pair.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, backDepth->mGLName);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The binds above went to whichever texture unit was active, without the cache knowing, so all
    // of its entries are forgotten rather than one.
    for (uint32_t i = 0; i < kGfxMaxStages; ++i)
        boundTextures[i] = 0;
    return true;
}

namespace {
// Render states are stored as 32-bit integers, and the float-valued ones hold the float's bit
// pattern: 1.0f is kept as 0x3F800000, not as 1.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
}  // namespace

// Fills in the Direct3D starting state for a new device and marks everything dirty so the first
// draw sends it all. States not named here start at 0. The target slots are assigned without
// releasing what they held, so this must run only while they are empty; Reset goes through the
// setters instead.
void GfxDeviceImpl::SetDefaults() {
    std::memset(rs, 0, sizeof(rs));
    rs[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (uint32_t s = 0; s < 8; ++s) {
        uint32_t* t = tss[s];
        std::memset(t, 0, sizeof(tss[s]));
        // Only stage 0 starts out working, multiplying the texture by the current colour. The
        // others are off until the caller sets an operation.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number until told otherwise.
        t[D3DTSS_TEXCOORDINDEX] = s;
    }
    for (uint32_t s = 0; s < kGfxMaxStages; ++s) {
        uint32_t* p = samp[s];
        std::memset(p, 0, sizeof(samp[s]));
        p[D3DSAMP_ADDRESSU] = p[D3DSAMP_ADDRESSV] = p[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        p[D3DSAMP_MAGFILTER] = p[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        p[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        p[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // One bit per sampler, the same layout SetSamplerState uses: sampler 3 is bit 3, or 0x8.
    samplerDirty = 0xFFFF;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    // A white material, so a lit mesh without one of its own shows its texture.
    material = GfxMaterial{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f};
    for (int i = 0; i < 8; ++i) {
        // Lights start white and pointing along +z, but switched off, so a caller that only
        // enables one gets a usable light.
        lights[i] = GfxLight{};
        lights[i].Type = D3DLIGHT_DIRECTIONAL;
        lights[i].Diffuse = {1, 1, 1, 0};
        lights[i].Direction[2] = 1.0f;
        lightEnabled[i] = 0;
    }
    world = view = proj = kGfxIdentityMatrix;
    viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    renderTarget = backColor;
    // The slot holds a reference of its own, which the destructor or the next Rebind gives back.
    renderTarget->AddRef();
    if (params.EnableAutoDepthStencil) {
        depthSurface = backDepth;
        depthSurface->AddRef();
    }
    statesDirty = keyDirty = inputDirty = targetDirty = viewportDirty = true;
    ++uniformVersion;
}

// There is no lost-device state here, so callers that poll this can always go on drawing.
HRESULT GfxDevice::TestCooperativeLevel() { return S_OK; }

// Rebuilds the back buffer for new parameters. If the context cannot be acquired, nothing has been
// changed yet. The caller's structure comes back with the size in use, and the old window is kept
// when none is given.
HRESULT GfxDevice::Reset(GfxPresentParams* params) {
    if (!params)
        return D3DERR_INVALIDCALL;
    GfxDeviceImpl* m = mImpl;
    if (!m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    if (params->hDeviceWindow)
        m->window = params->hDeviceWindow;
    TakePresentParams(*params, m->window, m->params);
    m->CreateBackBuffer();
    // Render states survive a reset here, so callers' state caches stay true;
    // targets and the viewport go back to the back buffer.
    SetRenderTarget(0, m->backColor);
    // Without an automatic depth buffer this unbinds depth altogether. A depth surface the caller
    // had set is dropped in both cases.
    SetDepthStencilSurface(m->params.EnableAutoDepthStencil ? m->backDepth : nullptr);
    m->targetDirty = true;
    return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_DRIVERINTERNALERROR;
}

// Scenes do not nest: sceneDepth is 0 or 1, and a second BeginScene without an EndScene is
// refused.
HRESULT GfxDevice::BeginScene() {
    if (mImpl->sceneDepth != 0)
        return D3DERR_INVALIDCALL;
    ++mImpl->sceneDepth;
    return S_OK;
}

HRESULT GfxDevice::EndScene() {
    if (mImpl->sceneDepth == 0)
        return D3DERR_INVALIDCALL;
    --mImpl->sceneDepth;
    // The flush sends the scene's commands on their way without waiting for them; Finish is the
    // call that waits.
    if (mImpl->Acquire())
        glFlush();
    return S_OK;
}

HRESULT GfxDevice::GetDeviceCaps(GfxCaps* caps) {
    if (!caps)
        return D3DERR_INVALIDCALL;
    FillCaps(caps);
    return S_OK;
}

// ---- state setters ---------------------------------------------------------------------

HRESULT GfxDevice::SetRenderState(uint32_t state, uint32_t value) {
    GfxDeviceImpl* m = mImpl;
    ++m->counters.setRenderStateCalls;
    if (state >= kGfxRenderStateCount)
        return D3DERR_INVALIDCALL;
    if (m->rs[state] == value)
        return S_OK;
    m->rs[state] = value;
    switch (state) {
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    // The reference value is a uniform while the comparison is part of the program key. Fading
    // ALPHAREF from 10 to 200 therefore keeps one program; changing ALPHAFUNC marks the key.
    case D3DRS_ALPHAREF:
    case D3DRS_AMBIENT:
        ++m->uniformVersion;
        break;
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
        m->keyDirty = true;
        break;
    // These concern both the program and the GL state, so both flags are set.
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_CLIPPLANEENABLE:
        m->keyDirty = true;
        m->statesDirty = true;
        break;
    default:
        m->statesDirty = true;
        break;
    }
    return S_OK;
}

HRESULT GfxDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (!value || state >= kGfxRenderStateCount)
        return D3DERR_INVALIDCALL;
    *value = mImpl->rs[state];
    return S_OK;
}

HRESULT GfxDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    if (sampler >= kGfxMaxStages || type >= kGfxSamplerStateCount)
        return D3DERR_INVALIDCALL;
    if (mImpl->samp[sampler][type] != value) {
        mImpl->samp[sampler][type] = value;
        mImpl->samplerDirty |= 1u << sampler;
    }
    return S_OK;
}

HRESULT GfxDevice::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) {
    if (!value || sampler >= kGfxMaxStages || type >= kGfxSamplerStateCount)
        return D3DERR_INVALIDCALL;
    *value = mImpl->samp[sampler][type];
    return S_OK;
}

// All eight stages are stored and can be read back, but only stages 0 and 1 mark the program key,
// so changes to later stages cause no program lookup.
HRESULT GfxDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= 8 || type >= kGfxStageStateCount)
        return D3DERR_INVALIDCALL;
    if (mImpl->tss[stage][type] != value) {
        mImpl->tss[stage][type] = value;
        if (stage < 2)
            mImpl->keyDirty = true;
    }
    return S_OK;
}

HRESULT GfxDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) {
    if (!value || stage >= 8 || type >= kGfxStageStateCount)
        return D3DERR_INVALIDCALL;
    *value = mImpl->tss[stage][type];
    return S_OK;
}

HRESULT GfxDevice::SetTransform(uint32_t state, const GfxMatrix* matrix) {
    if (!matrix)
        return D3DERR_INVALIDCALL;
    // World, view and projection are kept. Any other state is accepted and ignored, and
    // GetTransform then answers with the identity rather than with what was passed.
    GfxMatrix* target = state == D3DTS_WORLD ? &mImpl->world
                        : state == D3DTS_VIEW ? &mImpl->view
                        : state == D3DTS_PROJECTION ? &mImpl->proj
                                                     : nullptr;
    if (!target)
        return S_OK;  // texture transforms are not emulated
    *target = *matrix;
    ++mImpl->uniformVersion;
    return S_OK;
}

HRESULT GfxDevice::GetTransform(uint32_t state, GfxMatrix* matrix) {
    if (!matrix)
        return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD) *matrix = mImpl->world;
    else if (state == D3DTS_VIEW) *matrix = mImpl->view;
    else if (state == D3DTS_PROJECTION) *matrix = mImpl->proj;
    else *matrix = kGfxIdentityMatrix;
    return S_OK;
}

namespace {
// Replaces a counted reference in a slot; either side may be null. The new object gains its
// reference before the old one loses its own, because releasing the old one may drop the last hold
// on the new. Setting the same object again leaves the count as it is.
template <class T>
void Rebind(T*& slot, T* value) {
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}
}  // namespace

// The slot takes its own reference, so the caller may release the texture while it is bound. Null
// empties the stage. Stage 256 is refused, while 257 and up report success and do nothing.
HRESULT GfxDevice::SetTexture(uint32_t stage, GfxBaseTexture* texture) {
    if (stage >= kGfxMaxStages)
        return stage >= 257 ? S_OK : D3DERR_INVALIDCALL;  // vertex texture samplers are not emulated
    Rebind(mImpl->textures[stage], texture);
    return S_OK;
}

HRESULT GfxDevice::SetClipPlane(uint32_t index, const float* plane) {
    if (!plane || index != 0)
        return D3DERR_INVALIDCALL;
    // Copies the whole stored plane, so the caller's array must be at least that long. Whether the
    // plane is used is a separate state, D3DRS_CLIPPLANEENABLE.
    std::memcpy(mImpl->clipPlane, plane, sizeof(mImpl->clipPlane));
    ++mImpl->uniformVersion;
    return S_OK;
}

// A light's values are uniforms and may change every frame. Setting them does not switch the light
// on; LightEnable does that.
HRESULT GfxDevice::SetLight(uint32_t index, const GfxLight* light) {
    if (!light || index >= 8)
        return D3DERR_INVALIDCALL;
    mImpl->lights[index] = *light;
    ++mImpl->uniformVersion;
    return S_OK;
}

HRESULT GfxDevice::GetLight(uint32_t index, GfxLight* light) {
    if (!light || index >= 8)
        return D3DERR_INVALIDCALL;
    *light = mImpl->lights[index];
    return S_OK;
}

HRESULT GfxDevice::LightEnable(uint32_t index, int32_t enable) {
    if (index >= 8)
        return D3DERR_INVALIDCALL;
    // Any non-zero value counts as on. Reducing it to 1 first keeps the comparison below from
    // seeing a change between, say, 1 and 2. The set of lights that are on is part of the program
    // key.
    const uint8_t on = enable ? 1 : 0;
    if (mImpl->lightEnabled[index] != on) {
        mImpl->lightEnabled[index] = on;
        mImpl->keyDirty = true;
    }
    return S_OK;
}

HRESULT GfxDevice::SetMaterial(const GfxMaterial* material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    mImpl->material = *material;
    ++mImpl->uniformVersion;
    return S_OK;
}

HRESULT GfxDevice::GetMaterial(GfxMaterial* material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = mImpl->material;
    return S_OK;
}

// A program belongs to the device that made it, and its GL name means nothing in another device's
// context, so a foreign one is refused. Null is accepted and empties the slot.
HRESULT GfxDevice::SetVertexShader(GfxProgram* program) {
    if (program && program->mDevice != this)
        return D3DERR_INVALIDCALL;
    Rebind(mImpl->program, program);
    return S_OK;
}

HRESULT GfxDevice::SetPixelShader(GfxProgram* program) {
    if (program && program->mDevice != this)
        return D3DERR_INVALIDCALL;
    Rebind(mImpl->pixelProgram, program);
    return S_OK;
}

HRESULT GfxDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    // Subtracting start instead of adding it to count4 avoids wrap-around with a huge count. From
    // register 250, six registers fit and seven are refused; start 256 passes only with a count of
    // 0, which copies nothing.
    if (!data || start > 256 || count4 > 256 - start)
        return D3DERR_INVALIDCALL;
    // A register is four floats, 16 bytes: register 10 begins at float 40. The version number
    // tells later code that the registers have changed.
    std::memcpy(mImpl->vsConst + start * 4, data, size_t(count4) * 16);
    ++mImpl->registersVersion;
    return S_OK;
}

// Hands out the live array, not a copy. It shows later changes at once and must not be used after
// the device is gone.
const float* GfxDevice::VertexShaderConstants() const { return mImpl->vsConst; }

HRESULT GfxDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    if (!data || start > kGfxPixelRegisters || count4 > kGfxPixelRegisters - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(mImpl->psConst + start * 4, data, size_t(count4) * 16);
    ++mImpl->pixelRegistersVersion;
    return S_OK;
}

const float* GfxDevice::PixelShaderConstants() const { return mImpl->psConst; }

// The viewport is needed twice, as GL state and among the shader uniforms, so both are marked.
// SetRenderTarget overwrites it, so set the target first and the viewport after.
HRESULT GfxDevice::SetViewport(const GfxViewport* v) {
    if (!v)
        return D3DERR_INVALIDCALL;
    mImpl->viewport = *v;
    mImpl->viewportDirty = true;
    ++mImpl->uniformVersion;
    return S_OK;
}

HRESULT GfxDevice::GetViewport(GfxViewport* v) {
    if (!v)
        return D3DERR_INVALIDCALL;
    *v = mImpl->viewport;
    return S_OK;
}

HRESULT GfxDevice::SetFVF(uint32_t fvf) {
    GfxDeviceImpl* m = mImpl;
    // The vertex layout comes from either a declaration or an FVF code, and setting one puts the
    // other out of use. The shortcut therefore needs both the same code and no declaration bound.
    if (m->fvf == fvf && !m->decl)
        return S_OK;
    m->fvf = fvf;
    Rebind(m->decl, static_cast<GfxVertexDeclaration*>(nullptr));
    m->inputDirty = m->keyDirty = true;
    return S_OK;
}

HRESULT GfxDevice::GetFVF(uint32_t* fvf) {
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = mImpl->decl ? 0 : mImpl->fvf;
    return S_OK;
}

namespace {
// Number of values in a declaration type, whatever their width. A result of 0 means the type is
// not supported, which is how CreateVertexDeclaration rejects it.
int ComponentCount(uint8_t type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N: case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3: return 3;
    case D3DDECLTYPE_FLOAT4: case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_UBYTE4N: case D3DDECLTYPE_SHORT4N: case D3DDECLTYPE_USHORT4N: case D3DDECLTYPE_FLOAT16_4: return 4;
    default: return 0;
    }
}
}  // namespace

// Size of a type in bytes. GfxDeclFromFVF adds these up for offsets and stride, so a wrong size
// here would shift every later element. Unknown types give 0.
uint32_t GfxDeclTypeSize(uint8_t type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4: case D3DDECLTYPE_SHORT4N: case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

// Fixed attribute slots for each usage, filling 0 to 15, which is the number GL guarantees. COLOR
// 1 goes to 6 and TEXCOORD 3 to 11. Both position usages share slot 0. A result of -1 means there
// is no slot, as with PSIZE. Vertex shaders must use the same numbers.
int GfxAttribLocation(uint32_t usage, uint32_t index) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION: case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? 4 : -1;
    case D3DDECLUSAGE_COLOR: return index < 2 ? 5 + int(index) : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 7 : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 8 + int(index) : -1;
    default: return -1;
    }
}

// Expands an FVF code into elements in stream 0, packed without gaps in the order Direct3D fixes.
// XYZ with a normal and one 2D texture set gives offsets 0, 12 and 24 and a stride of 32. On
// failure stride is not written and out may hold part of a list.
bool GfxDeclFromFVF(uint32_t fvf, std::vector<GfxVertexElement>& out, uint32_t& stride) {
    out.clear();
    uint16_t off = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        out.push_back({0, off, type, D3DDECLMETHOD_DEFAULT, usage, index});
        off = uint16_t(off + GfxDeclTypeSize(type));
    };
    const uint32_t pos = fvf & D3DFVF_POSITION_MASK;
    switch (pos) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5: {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // The blended position codes go up in steps of two, so XYZB3 gives (4 / 2) + 1 = 3 betas.
        // With a LASTBETA flag the last of them holds packed indices, which leaves two weights.
        int betas = int((pos - D3DFVF_XYZB1) / 2) + 1;
        const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        const int weights = lastIndices ? betas - 1 : betas;
        if (weights > 0)
            add(uint8_t(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastIndices)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                D3DDECLUSAGE_BLENDINDICES, 0);
        break;
    }
    default: return false;
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    // No attribute slot exists for the point size, but its four bytes lie in the vertex, so it
    // must be counted or the elements after it would be read from the wrong place.
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can say up to 15, but there are format bits and
    // attribute slots for only eight sets.
    if (sets > 8)
        return false;
    for (uint32_t i = 0; i < sets; ++i) {
        // Each set has two bits from bit 16 up; set 3 uses bits 22 and 23. Two floats are coded as
        // 0, so a caller that leaves the bits alone gets FLOAT2.
        const uint32_t code = (fvf >> (16 + i * 2)) & 3;
        const uint8_t type = code == D3DFVF_TEXTUREFORMAT1 ? D3DDECLTYPE_FLOAT1
                             : code == D3DFVF_TEXTUREFORMAT3 ? D3DDECLTYPE_FLOAT3
                             : code == D3DFVF_TEXTUREFORMAT4 ? D3DDECLTYPE_FLOAT4
                                                             : D3DDECLTYPE_FLOAT2;
        add(type, D3DDECLUSAGE_TEXCOORD, uint8_t(i));
    }
    stride = off;
    return true;
}

HRESULT GfxDevice::CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** decl) {
    if (!elements || !decl)
        return D3DERR_INVALIDCALL;
    *decl = nullptr;
    std::vector<GfxVertexElement> list;
    // The list ends at an element with stream 0xFF, which the caller must supply. The limit of 64
    // elements stops the walk if that end mark does not turn up. One unsupported element rejects
    // the whole declaration.
    for (const GfxVertexElement* e = elements; e->Stream != 0xFF; ++e) {
        if (list.size() >= 64 || e->Stream >= kGfxMaxStreams || ComponentCount(e->Type) == 0) {
            GfxLog("graphics: vertex declaration element %zu is not supported\n", list.size());
            return D3DERR_INVALIDCALL;
        }
        list.push_back(*e);
    }
    *decl = new GfxVertexDeclaration(this, std::move(list));
    return S_OK;
}

HRESULT GfxDevice::SetVertexDeclaration(GfxVertexDeclaration* decl) {
    if (mImpl->decl == decl)
        return S_OK;
    // Null is allowed. The FVF code was not cleared when a declaration replaced it, so removing
    // the declaration brings it back, and GetFVF reports it again.
    Rebind(mImpl->decl, decl);
    mImpl->inputDirty = mImpl->keyDirty = true;
    return S_OK;
}

// Offset and stride are stored as given, in bytes, without checking them against the buffer. The
// input is marked dirty on every call, because the same buffer may return with a different offset.
HRESULT GfxDevice::SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream >= kGfxMaxStreams)
        return D3DERR_INVALIDCALL;
    Rebind(mImpl->streams[stream], buffer);
    mImpl->streamOffset[stream] = offset;
    mImpl->streamStride[stream] = stride;
    mImpl->inputDirty = true;
    return S_OK;
}

HRESULT GfxDevice::SetIndices(GfxIndexBuffer* buffer) {
    Rebind(mImpl->indices, buffer);
    return S_OK;
}

// ---- resources -------------------------------------------------------------------------

HRESULT GfxDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                      GfxVertexBuffer** buffer, void*) {
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Exactly 1 GiB is still accepted. The result pointer has been cleared by now, so a refused
    // call leaves null behind.
    if (length == 0 || length > (1u << 30))
        return D3DERR_INVALIDCALL;
    *buffer = new GfxVertexBuffer(this, length, usage, fvf, pool);
    return S_OK;
}

// As CreateVertexBuffer, but only 16- and 32-bit indices are taken. The length is in bytes, not in
// indices.
HRESULT GfxDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                     GfxIndexBuffer** buffer, void*) {
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (1u << 30) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new GfxIndexBuffer(this, length, usage, format, pool);
    return S_OK;
}

HRESULT GfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 uint32_t format, uint32_t pool, GfxTexture** texture, void*) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const GfxFormatInfo* f = GfxFindFormat(format);
    // Depth formats are refused as textures; they go through CreateDepthStencilSurface, which in
    // turn takes nothing else.
    if (!f || f->depth || width == 0 || height == 0 || width > 8192 || height > 8192) {
        GfxLog("graphics: texture %ux%u of format %u is not supported\n", width, height, format);
        return D3DERR_INVALIDCALL;
    }
    // Render targets must be in the default pool, and GL cannot draw into compressed formats.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || f->compressed))
        return D3DERR_INVALIDCALL;
    const uint32_t full = GfxFullMipCount(width, height);
    // With automatic mipmaps the caller sees a single level, whatever count was asked for.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    // 0 means the full chain, and a count beyond it is cut down: if the size allows 9 levels, both
    // 0 and 20 give 9 and 4 stays 4.
    levels = levels == 0 || levels > full ? full : levels;
    *texture = new GfxTexture(this, width, height, levels, usage, format, pool);
    return S_OK;
}

HRESULT GfxDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, uint32_t format, uint32_t pool, GfxVolumeTexture** texture,
                                       void*) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const GfxFormatInfo* f = GfxFindFormat(format);
    // Each side may reach 2048, but not all at once: the total is limited to 2^26 texels, which
    // 512 x 512 x 256 just meets. The product is taken in 64 bits because 2048 cubed is 2^33 and
    // would wrap in 32.
    if (!f || f->depth || (usage & D3DUSAGE_RENDERTARGET) || width == 0 || height == 0 || depth == 0 ||
        width > 2048 || height > 2048 || depth > 2048 || uint64_t(width) * height * depth > (1u << 26))
        return D3DERR_INVALIDCALL;
    const uint32_t full = GfxFullMipCount(width, height, depth);
    levels = levels == 0 || levels > full ? full : levels;
    *texture = new GfxVolumeTexture(this, width, height, depth, levels, usage, format, pool);
    return S_OK;
}

HRESULT GfxDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t,
                                             uint32_t, int32_t, GfxSurface** surface, void*) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const GfxFormatInfo* f = GfxFindFormat(format);
    if (!f || !f->depth || width == 0 || height == 0 || width > 8192 || height > 8192)
        return D3DERR_INVALIDCALL;
    *surface = new GfxSurface(this, GfxSurface::Kind::DepthStencil, nullptr, 0, width, height, format);
    return S_OK;
}

HRESULT GfxDevice::CreateQuery(uint32_t type, GfxQuery** query) {
    if (type != D3DQUERYTYPE_OCCLUSION)
        return D3DERR_NOTAVAILABLE;
    // The type is checked before the pointer, so a caller can pass null to probe for support and
    // create nothing.
    if (!query)
        return S_OK;  // asking whether the type is supported
    *query = new GfxQuery(this, type);
    return S_OK;
}

// ---- targets ---------------------------------------------------------------------------

HRESULT GfxDevice::SetRenderTarget(uint32_t index, GfxSurface* surface) {
    if (index != 0 || !surface)
        return D3DERR_INVALIDCALL;
    const bool colour = surface->mKind == GfxSurface::Kind::BackColor ||
                        (surface->mKind == GfxSurface::Kind::TextureLevel && surface->mContainer &&
                         (surface->mContainer->mUsage & D3DUSAGE_RENDERTARGET));
    if (!colour)
        return D3DERR_INVALIDCALL;
    Rebind(mImpl->renderTarget, surface);
    mImpl->targetDirty = true;
    // A new target resets the viewport to all of it, as callers expect.
    mImpl->viewport = {0, 0, surface->mWidth, surface->mHeight, 0.0f, 1.0f};
    mImpl->viewportDirty = true;
    ++mImpl->uniformVersion;
    return S_OK;
}

// The surface comes back with a reference added, which the caller must release.
HRESULT GfxDevice::GetRenderTarget(uint32_t index, GfxSurface** surface) {
    if (index != 0 || !surface)
        return D3DERR_INVALIDCALL;
    *surface = mImpl->renderTarget;
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return S_OK;
}

// Unlike the colour target, depth may be null, which draws without a depth buffer. Only the kind
// of surface is checked here, not whether its size fits the colour target.
HRESULT GfxDevice::SetDepthStencilSurface(GfxSurface* surface) {
    if (surface && surface->mKind != GfxSurface::Kind::DepthStencil && surface->mKind != GfxSurface::Kind::BackDepth)
        return D3DERR_INVALIDCALL;
    Rebind(mImpl->depthSurface, surface);
    mImpl->targetDirty = true;
    return S_OK;
}

HRESULT GfxDevice::GetDepthStencilSurface(GfxSurface** surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = mImpl->depthSurface;
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return S_OK;
}

// Returns the live counters by reference; copy them to compare one frame with another, since
// ResetCounters clears the same object.
const GfxCounters& GfxDevice::Counters() const { return mImpl->counters; }
void GfxDevice::ResetCounters() { mImpl->counters = GfxCounters{}; }
// 45 or 33, as packed by CreateContext.
int GfxDevice::GLVersion() const { return mImpl->glVersion; }

// Blocks until the GPU has carried out everything sent so far. It fails if another thread has the
// context.
HRESULT GfxDevice::Finish() {
    if (!mImpl->Acquire())
        return D3DERR_INVALIDCALL;
    glFinish();
    return S_OK;
}

// Lets another thread take the device over, since its Acquire fails as long as this thread holds
// the context. The flush comes first so that commands issued here are submitted before the
// hand-over. It does nothing on a thread that does not hold the context.
void GfxDevice::ReleaseThreadContext() {
    if (eglGetCurrentContext() == mImpl->context) {
        glFlush();
        eglMakeCurrent(mImpl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}
