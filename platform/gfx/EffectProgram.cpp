// Programs of the effect layer: GLSL linked on the device's compile context
// (shared with the drawing context), uniform values kept until a draw.

#include <algorithm>
#include <cstring>

#include "platform/gfx/GfxInternal.h"

GfxProgram::GfxProgram(GfxDevice* device) : GfxResource(device) {}

// The GL name goes to the device's queue rather than being deleted here: glDeleteProgram needs a
// current context, and nothing in this destructor provides one. Without a GL name or a device
// there is nothing to queue.
GfxProgram::~GfxProgram() {
    if (mGLName && mDevice)
        mDevice->mImpl->QueueProgram(mGLName);
}

// Exact match over the table filled by CreateProgram, where arrays are kept without their "[0]".
// The -1 for an unknown name can go straight to SetFloats or SetInts, because Store ignores
// negative locations.
int32_t GfxProgram::Location(const char* name) const {
    for (const auto& l : mLocations)
        if (l.first == name)
            return l.second;
    return -1;
}

// Gives the texture unit, not the uniform location. Samplers are in both tables, so Location also
// finds them, with a different meaning.
int32_t GfxProgram::SamplerStage(const char* name) const {
    for (const auto& l : mStages)
        if (l.first == name)
            return l.second;
    return -1;
}

void GfxProgram::SetFloats(int32_t location, const float* values, uint32_t components, uint32_t count) {
    Store(location, false, values, components, count);
}

void GfxProgram::SetInts(int32_t location, const int32_t* values, uint32_t components, uint32_t count) {
    Store(location, true, values, components, count);
}

// Moves named samplers to fixed units and deals the remaining units to the others in table order.
// With samplers a, b, c and b pinned to 0, a skips the reserved unit and gets 1, b gets 0, c gets
// 2, and the sampler count becomes 3.
bool GfxDeviceImpl::PinSamplers(GfxProgram* p, const std::vector<std::pair<std::string, int32_t>>& pins) {
    if (!p || pins.empty())
        return true;
    // All pinned units are reserved before any sampler is placed; otherwise an unpinned sampler
    // early in the table could take a unit that a later one is pinned to.
    uint32_t reserved = 0;
    for (const auto& pin : pins)
        if (pin.second >= 0 && pin.second < int32_t(kGfxMaxStages))
            reserved |= 1u << pin.second;
    int32_t next = 0, count = 0;
    bool fits = true;
    for (auto& s : p->mStages) {
        int32_t unit = -1;
        // There is no break, so of several valid pins for one name the last wins. A pin out of
        // range counts as no pin.
        for (const auto& pin : pins)
            if (pin.first == s.first && pin.second >= 0 && pin.second < int32_t(kGfxMaxStages))
                unit = pin.second;
        if (unit < 0) {
            while (next < int32_t(kGfxMaxStages) && (reserved & (1u << next)))
                ++next;
            if (next >= int32_t(kGfxMaxStages)) {
                // The sampler keeps its former unit, and the loop goes on because later pinned
                // samplers can still be placed.
                fits = false;
                continue;
            }
            unit = next++;
        }
        s.second = unit;
        // This is the highest unit in use plus one, not the number of samplers: a lone sampler
        // pinned to unit 5 gives 6.
        count = std::max(count, unit + 1);
        p->Store(p->Location(s.first.c_str()), true, &unit, 1, 1);
    }
    p->mSamplerCount = uint32_t(count);
    return fits;
}

// Keeps one record per location, holding raw 32-bit words for floats and ints alike. The caller
// must supply components * count words: 4 components by 3 elements are 12 words, or 48 bytes.
void GfxProgram::Store(int32_t location, bool isInt, const void* values, uint32_t components, uint32_t count) {
    if (location < 0 || !values || count == 0 || components == 0)
        return;
    const size_t words = size_t(components) * count;
    for (auto& v : mValues) {
        if (v.location != location)
            continue;
        // The shape is compared first, so memcmp runs only when the stored record is exactly as
        // long as the new data. Equal bits leave the dirty flags alone.
        if (v.isInt == isInt && v.components == components && v.count == count &&
            std::memcmp(v.bits.data(), values, words * 4) == 0)
            return;
        v.isInt = isInt, v.components = components, v.count = count;
        v.bits.resize(words);
        std::memcpy(v.bits.data(), values, words * 4);
        v.dirty = mDirty = true;
        return;
    }
    Value v{location, isInt, components, count, std::vector<uint32_t>(words), true};
    std::memcpy(v.bits.data(), values, words * 4);
    mValues.push_back(std::move(v));
    mDirty = true;
}

namespace {

// Needs a current GL context. Returns 0 on failure and appends the stage's name and driver log to
// log, so messages of several stages add up.
GLuint CompileStage(GLenum type, const std::string& source, std::string& log) {
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the terminating null and may be 0, hence the minimum of one
        // byte. The resize below then cuts the string at the terminator.
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(s, GLsizei(text.size()), nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        log += type == GL_VERTEX_SHADER ? "vertex stage:\n" : "fragment stage:\n";
        log += text;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

bool IsSampler(GLenum type) {
    return type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE ||
           type == GL_SAMPLER_2D_SHADOW;
}

}  // namespace

// Compiles, links and reads back the active uniforms on the shared compile context. Once past the
// null check, *out is null unless the call succeeds.
HRESULT GfxDevice::CreateProgram(const std::string& vertex, const std::string& fragment, GfxProgram** out,
                                 std::string* log) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    GfxDeviceImpl* m = mImpl;
    // A GL context can be current on only one thread at a time, so the lock covers both the first
    // creation of the compile context and its whole use.
    std::lock_guard<std::mutex> lock(m->compileLock);
    if (m->compileContext == EGL_NO_CONTEXT) {
        m->compileContext = GfxCreateSharedContext(m->display, m->context);
        if (m->compileContext == EGL_NO_CONTEXT) {
            if (log) *log = "no GL context to compile programs on";
            return D3DERR_NOTAVAILABLE;
        }
    }
    GfxContextGuard guard;
    if (eglMakeCurrent(m->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m->compileContext) != EGL_TRUE) {
        if (log) *log = "the GL compile context cannot be made current";
        return D3DERR_NOTAVAILABLE;
    }
    std::string messages;
    GLuint program = 0;
    // Both stages are compiled even if the first fails, so one call reports the errors of both.
    const GLuint v = CompileStage(GL_VERTEX_SHADER, vertex, messages);
    const GLuint f = CompileStage(GL_FRAGMENT_SHADER, fragment, messages);
    if (v && f) {
        program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char text[4096] = {};
            glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
            messages += "link:\n";
            messages += text;
            glDeleteProgram(program);
            program = 0;
        }
    }
    // A shader still attached to a program is only marked for deletion here; GL frees it together
    // with the program.
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    GfxProgram* p = nullptr;
    if (program) {
        p = new GfxProgram(this);
        p->mGLName = program;
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        // glUniform1i below writes to the program in use, so it must be bound before the loop.
        glUseProgram(program);
        for (GLint i = 0; i < count; ++i) {
            char name[256] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, GLuint(i), sizeof(name) - 1, nullptr, &size, &type, name);
            std::string bare = name;
            // GL reports an array as "fx_Registers[0]"; dropping the suffix lets lookups and the
            // comparisons below use "fx_Registers".
            if (bare.size() > 3 && bare.compare(bare.size() - 3, 3, "[0]") == 0)
                bare.resize(bare.size() - 3);
            const GLint loc = glGetUniformLocation(program, name);
            if (loc < 0)
                continue;  // a member of a block
            if (IsSampler(type)) {
                if (p->mSamplerCount >= kGfxMaxStages) {
                    messages += "too many textures in one pass\n";
                    continue;
                }
                // Units are dealt 0, 1, 2 in the order GL lists the samplers, which need not be
                // source order; SamplerStage tells which one a name got.
                const int32_t stage = int32_t(p->mSamplerCount++);
                glUniform1i(loc, stage);
                p->mStages.emplace_back(bare, stage);
                p->mLocations.emplace_back(bare, loc);  // so a sampler can be moved to another unit later
                continue;
            }
            if (bare == "fx_Pixel") p->mPixelLoc = loc;
            else if (bare == "fx_AlphaTest") p->mAlphaLoc = loc;
            else if (bare == "fx_Fog") p->mFogLoc = loc;
            else if (bare == "fx_FogColor") p->mFogColorLoc = loc;
            else if (bare == "fx_Registers") p->mRegistersLoc = loc;
            else if (bare == "fx_PixelRegisters") p->mPixelRegistersLoc = loc;
            p->mLocations.emplace_back(bare, loc);
        }
        glUseProgram(0);
    }
    // The drawing context sees the program only once this one is done with it.
    glFinish();
    // Released while compileLock is still held, so the next thread to take the lock can make the
    // context current.
    eglMakeCurrent(m->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    guard.Restore();
    if (log)
        *log = messages;
    if (!p)
        return E_FAIL;
    *out = p;
    return S_OK;
}
