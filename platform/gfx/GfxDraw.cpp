// Drawing: render states to GL, targets, textures, vertex input, draws,
// clears, Present and read-backs. Runs on the thread that draws.

#include <bit>
#include <algorithm>
#include <cstring>

#include "platform/gfx/GfxInternal.h"

namespace {

// Render states are stored as uint32_t, so float-valued states such as D3DRS_FOGSTART or
// D3DRS_DEPTHBIAS arrive as raw bits. The bits are reinterpreted, not converted: 0x3F800000 gives
// 1.0f, not 1065353216.0f.
float BitsFloat(uint32_t u) { return std::bit_cast<float>(u); }

// Splits a packed 0xAARRGGBB colour into r, g, b, a order, the order the GL calls and uniforms
// here take. For example 0x80FF4000 gives about {1.0, 0.251, 0.0, 0.502}. The caller must supply
// room for four floats.
void ArgbToFloats(uint32_t c, float* out) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// D3DCMP_ALWAYS and any value outside the enumeration both end in GL_ALWAYS, so a state left at 0
// lets every fragment pass instead of handing GL an invalid enum.
GLenum Compare(uint32_t f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// D3DBLEND_BOTHSRCALPHA and D3DBLEND_BOTHINVSRCALPHA set source and destination at once, which a
// single return value cannot express. They fall to the GL_ONE default here, and ApplyRenderStates
// replaces the pair afterwards.
GLenum BlendFactor(uint32_t b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// Plain addition doubles as the fallback, so D3DBLENDOP_ADD and unknown values give the same
// equation.
GLenum BlendOp(uint32_t op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The names cross over between the two APIs: GL_INCR and GL_DECR stop at the ends of the range, so
// they serve the SAT operations, while Direct3D's plain INCR and DECR wrap around and need the
// _WRAP forms.
GLenum StencilOp(uint32_t op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// D3DTADDRESS_WRAP and unknown values share the GL_REPEAT default. The result is used for each of
// the three texture axes in BindTextures.
GLenum Address(uint32_t a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Turns a primitive count into a GL mode and the number of vertices (or indices) the draw
// consumes. Two triangles need 6 as a list but 4 as a strip or fan, since each triangle after the
// first reuses two vertices. On an unknown type it returns false and leaves both outputs unset, so
// callers must test the result before reading them.
bool PrimitiveInfo(uint32_t type, uint32_t count, GLenum& mode, uint32_t& vertices) {
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; vertices = count; return true;
    case D3DPT_LINELIST: mode = GL_LINES; vertices = count * 2; return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; vertices = count * 3; return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; vertices = count + 2; return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; vertices = count + 2; return true;
    default: return false;
    }
}

// Where an element ends in its vertex; types without a size count as 4 bytes.
uint32_t ElementEnd(const GfxVertexElement& e) { return e.Offset + std::max(GfxDeclTypeSize(e.Type), 4u); }

// Packs one attachment into half of the framebuffer cache key: the name in the low 32 bits, the
// mip level above it and the kind from bit 40. Kind 1, level 2, name 5 gives 0x10200000005. Kind
// is 1 for colour and 2 for depth, so a present surface cannot collide with the 0 that stands for
// "no surface".
uint64_t SurfaceKey(const GfxSurface* s, uint32_t kind, uint32_t level, GLuint name) {
    return s ? (uint64_t(kind) << 40 | uint64_t(level) << 32 | name) : 0;
}

}  // namespace

// Equality means the vertex attribute setup already in GL can be reused. The cheap scalar fields
// are compared first; the arrays are compared whole, so the code that fills a key has to write
// every stream slot, including the unused ones.
bool GfxDeviceImpl::InputKey::operator==(const InputKey& o) const {
    return layout == o.layout && code == o.code && declPtr == o.declPtr && std::memcmp(buffers, o.buffers, sizeof(buffers)) == 0 &&
           std::memcmp(offsets, o.offsets, sizeof(offsets)) == 0 && std::memcmp(strides, o.strides, sizeof(strides)) == 0;
}

// ---- render states ---------------------------------------------------------------------

namespace {
// Sets GL state through the shadow copy in GfxDeviceImpl::gl, calling GL only when the value
// differs. ApplyRenderStates, Clear and StretchRect share it, so a temporary change made by one is
// seen by the next. Changing any of these states with a direct GL call would leave the shadow
// stale, and a later needed call would be skipped.
struct StateWriter {
    GfxDeviceImpl& m;
    // The caller passes the shadow field that belongs to cap; nothing checks that the two match,
    // so a wrong pairing would suppress or repeat calls for another capability.
    void Enable(GLenum cap, int& shadow, bool on) {
        if (shadow == int(on))
            return;
        on ? glEnable(cap) : glDisable(cap);
        shadow = on;
        ++m.counters.glStateCalls;
    }
    void DepthMask(bool on) {
        if (m.gl.depthMask == int(on))
            return;
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        m.gl.depthMask = on;
        ++m.counters.glStateCalls;
    }
    // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha, the layout of D3DRS_COLORWRITEENABLE.
    // For example 0x7 writes colour and leaves alpha alone.
    void ColorMask(uint32_t bits) {
        if (m.gl.colorMask == bits)
            return;
        glColorMask(bits & 1 ? GL_TRUE : GL_FALSE, bits & 2 ? GL_TRUE : GL_FALSE, bits & 4 ? GL_TRUE : GL_FALSE,
                    bits & 8 ? GL_TRUE : GL_FALSE);
        m.gl.colorMask = bits;
        ++m.counters.glStateCalls;
    }
    // One mask serves both faces, because glStencilMask sets front and back together.
    void StencilWrite(uint32_t mask) {
        if (m.gl.stWrite == mask)
            return;
        glStencilMask(mask);
        m.gl.stWrite = mask;
        ++m.counters.glStateCalls;
    }
};
}  // namespace

// Walks all the tracked render states and sends GL only those whose translated value differs from
// the shadow. It runs when statesDirty is set, so whatever alters a render state, a shadowed value
// or the presence of a depth surface has to raise that flag.
void GfxDeviceImpl::ApplyRenderStates() {
    StateWriter w{*this};
    auto& s = gl;
    // Depth.
    w.Enable(GL_DEPTH_TEST, s.depthTest, rs[D3DRS_ZENABLE] != 0 && depthSurface);
    const GLenum zf = Compare(rs[D3DRS_ZFUNC]);
    // The assignment inside the call updates the shadow and passes the value in one step; the
    // comma keeps the counter increment under the same if.
    if (s.depthFunc != zf) glDepthFunc(s.depthFunc = zf), ++counters.glStateCalls;
    w.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    // Blending.
    w.Enable(GL_BLEND, s.blend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
    // These two source modes fix both factors and ignore D3DRS_DESTBLEND. The override has to come
    // before srcA and dstA are copied below, so that alpha follows it when separate alpha blending
    // is off.
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
    // Alpha starts as a copy of the colour settings, and only D3DRS_SEPARATEALPHABLENDENABLE makes
    // the two differ.
    GLenum srcA = src, dstA = dst, eq = BlendOp(rs[D3DRS_BLENDOP]), eqA = eq;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        srcA = BlendFactor(rs[D3DRS_SRCBLENDALPHA]);
        dstA = BlendFactor(rs[D3DRS_DESTBLENDALPHA]);
        eqA = BlendOp(rs[D3DRS_BLENDOPALPHA]);
    }
    // GL takes all four factors in one call, so a change in any of them resends the set.
    if (s.blendSrc != src || s.blendDst != dst || s.blendSrcA != srcA || s.blendDstA != dstA) {
        glBlendFuncSeparate(src, dst, srcA, dstA);
        s.blendSrc = src, s.blendDst = dst, s.blendSrcA = srcA, s.blendDstA = dstA;
        ++counters.glStateCalls;
    }
    if (s.blendEq != eq || s.blendEqA != eqA) {
        glBlendEquationSeparate(eq, eqA);
        s.blendEq = eq, s.blendEqA = eqA;
        ++counters.glStateCalls;
    }
    // The shadow holds the packed colour, which makes the test one integer compare and skips the
    // unpacking when nothing changed.
    if (s.blendColor != rs[D3DRS_BLENDFACTOR]) {
        float c[4];
        ArgbToFloats(rs[D3DRS_BLENDFACTOR], c);
        glBlendColor(c[0], c[1], c[2], c[3]);
        s.blendColor = rs[D3DRS_BLENDFACTOR];
        ++counters.glStateCalls;
    }
    // Culling. Programs flip y, so a triangle that is clockwise on the screen
    // is counter-clockwise to GL: GL's front faces are the clockwise ones.
    const uint32_t cull = rs[D3DRS_CULLMODE];
    w.Enable(GL_CULL_FACE, s.cull, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    // With culling off the face falls to GL_BACK, which has no effect while GL_CULL_FACE is
    // disabled. D3DCULL_CW removes clockwise triangles, which are GL's front faces here.
    const GLenum face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (s.cullFace != face) glCullFace(s.cullFace = face), ++counters.glStateCalls;
    // Stencil: the normal set for clockwise faces, the CCW set for the others
    // when two-sided stencil is on.
    w.Enable(GL_STENCIL_TEST, s.stencil, rs[D3DRS_STENCILENABLE] != 0);
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Pass 0 sets GL_FRONT and pass 1 GL_BACK. Without two-sided stencil both passes read the
    // normal set, so the back faces are still given explicit values and do not keep the CCW ones
    // from an earlier draw.
    for (int f = 0; f < 2; ++f) {
        const bool ccw = f == 1 && twoSided;
        const GLenum func = Compare(rs[ccw ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]);
        const GLenum fail = StencilOp(rs[ccw ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]);
        const GLenum zfail = StencilOp(rs[ccw ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]);
        const GLenum pass = StencilOp(rs[ccw ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]);
        const GLenum glFace = f == 0 ? GL_FRONT : GL_BACK;
        if (s.stFunc[f] != func || s.stRef != rs[D3DRS_STENCILREF] || s.stMask != rs[D3DRS_STENCILMASK] || f == 1) {
            // Reference and mask are shared by the two faces but are sent along with each face's
            // function, so a change in either one has to reach GL twice, once per face.
            if (s.stFunc[f] != func || s.stRef != rs[D3DRS_STENCILREF] || s.stMask != rs[D3DRS_STENCILMASK]) {
                glStencilFuncSeparate(glFace, func, GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
                s.stFunc[f] = func;
                ++counters.glStateCalls;
            }
        }
        if (s.stFail[f] != fail || s.stZFail[f] != zfail || s.stPass[f] != pass) {
            glStencilOpSeparate(glFace, fail, zfail, pass);
            s.stFail[f] = fail, s.stZFail[f] = zfail, s.stPass[f] = pass;
            ++counters.glStateCalls;
        }
    }
    // Stored only after the loop. Updating them inside pass 0 would make pass 1 see no difference
    // and leave the back faces with the old reference and mask.
    s.stRef = rs[D3DRS_STENCILREF];
    s.stMask = rs[D3DRS_STENCILMASK];
    w.StencilWrite(rs[D3DRS_STENCILWRITEMASK]);
    // Masked to the four channel bits so that stray upper bits neither defeat the shadow compare
    // nor differ from the 0xF that Clear and StretchRect use.
    w.ColorMask(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    // Fill mode.
    const GLenum poly = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT
                        : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
    if (s.polygonMode != poly) glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode = poly), ++counters.glStateCalls;
    // Depth bias: the bias is in depth-buffer units of a 24-bit buffer.
    const float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // Either term alone is enough to need polygon offset. Both the fill and line forms are
    // switched, so the bias also holds in wireframe mode.
    const bool offset = bias != 0.0f || slope != 0.0f;
    if (s.polyOffset != int(offset)) {
        if (offset) glEnable(GL_POLYGON_OFFSET_FILL), glEnable(GL_POLYGON_OFFSET_LINE);
        else glDisable(GL_POLYGON_OFFSET_FILL), glDisable(GL_POLYGON_OFFSET_LINE);
        s.polyOffset = offset;
        ++counters.glStateCalls;
    }
    // GL takes the constant term in smallest depth steps, so the fraction is scaled by 2^24 - 1: a
    // bias of 0.0001 becomes about 1677.7 units. While offset is off the old factors stay in GL
    // and in the shadow, and are compared again once it is turned on.
    if (offset && (s.offsetFactor != slope || s.offsetUnits != bias * 16777215.0f)) {
        glPolygonOffset(slope, bias * 16777215.0f);
        s.offsetFactor = slope, s.offsetUnits = bias * 16777215.0f;
        ++counters.glStateCalls;
    }
    w.Enable(GL_CLIP_DISTANCE0, s.clip0, (rs[D3DRS_CLIPPLANEENABLE] & 1) != 0);
    // Clear leaves the scissor test enabled with its last rectangle. Turning it off here keeps
    // that rectangle from cutting the next draw.
    w.Enable(GL_SCISSOR_TEST, s.scissor, false);
    statesDirty = false;
}

// Sends position, size and depth range to GL where they differ from the shadow. Y is passed on
// unchanged, without the usual height - y conversion, because pictures are stored top row first.
void GfxDeviceImpl::ApplyViewport() {
    const GLint v[4] = {GLint(viewport.X), GLint(viewport.Y), GLint(viewport.Width), GLint(viewport.Height)};
    if (std::memcmp(v, gl.vp, sizeof(v)) != 0) {
        glViewport(v[0], v[1], v[2], v[3]);
        std::memcpy(gl.vp, v, sizeof(v));
        ++counters.glStateCalls;
    }
    if (gl.depthRange[0] != viewport.MinZ || gl.depthRange[1] != viewport.MaxZ) {
        glDepthRange(viewport.MinZ, viewport.MaxZ);
        gl.depthRange[0] = viewport.MinZ, gl.depthRange[1] = viewport.MaxZ;
        ++counters.glStateCalls;
    }
    viewportDirty = false;
}

// ---- textures and buffers --------------------------------------------------------------

bool GfxDeviceImpl::EnsureTexture(GfxBaseTexture* t) {
    // The version is read before the dirty region is taken and before any texel is uploaded. A
    // write that lands in between raises mVersion past the recorded value, so the next call
    // uploads again; reading the version last could mark such a write as already uploaded.
    const bool fresh = t->mGLName == 0;
    const uint32_t version = t->mVersion.load();
    if (!fresh && t->mGLVersion == version)
        return true;
    const GfxFormatInfo* f = GfxFindFormat(t->mFormat);
    if (!f)
        return false;
    if (fresh)
        glGenTextures(1, &t->mGLName);
    // The upload goes through unit 0 and displaces what was bound there. Zeroing the boundTextures
    // entry forces BindTextures to bind unit 0 again instead of trusting an outdated name.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(t->mTarget, t->mGLName);
    boundTextures[0] = 0;
    if (fresh) {
        // Swizzle and level limit belong to the texture object, so setting them once at creation
        // is enough.
        glTexParameteriv(t->mTarget, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
        const bool autoMips = (t->mUsage & D3DUSAGE_AUTOGENMIPMAP) != 0;
        // GL treats a texture as incomplete when a mipmapping filter expects levels that were
        // never defined. A chain of 4 levels therefore gets a maximum of 3. With generated mipmaps
        // GL's default of 1000 stays, since glGenerateMipmap fills the chain.
        glTexParameteri(t->mTarget, GL_TEXTURE_MAX_LEVEL, autoMips ? 1000 : GLint(t->mLevels.size()) - 1);
    }
    // Taking the region also consumes it, so from here on the changes have to be uploaded by one
    // of the two paths below.
    const GfxBaseTexture::Dirty dirty = t->TakeDirty();
    const GfxRect& r = dirty.rect;
    // The partial path needs an existing uncompressed 2D image with CPU data. Compressed formats
    // are stored in blocks rather than texels, and generated mipmaps have to be rebuilt from the
    // whole of level 0, so both go through the full upload.
    if (!fresh && !dirty.all && t->mTarget == GL_TEXTURE_2D && !f->compressed &&
        !(t->mUsage & D3DUSAGE_AUTOGENMIPMAP) && !t->mLevels.empty() && !t->mLevels[0].data.empty()) {
        // Only these texels of level 0 changed (none when a write raced an
        // upload that already took its rectangle).
        if (r.right > r.left && r.bottom > r.top) {
            const auto& l = t->mLevels[0];
            // GL counts the row length in texels while pitch is in bytes: a pitch of 1024 at 4
            // bytes per texel is 256. It lets GL step over the texels outside the rectangle, and
            // must return to 0 because the full uploads below rely on the default.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / f->bytes));
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, f->glFormat,
                            f->glType, l.data.data() + size_t(r.top) * l.pitch + size_t(r.left) * f->bytes);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            ++counters.uploads;
            counters.uploadBytes += uint64_t(r.bottom - r.top) * uint64_t(r.right - r.left) * f->bytes;
        }
        t->mGLVersion = version;
        return true;
    }
    std::vector<uint8_t> decoded;
    // Full path: every level is specified anew. A level without CPU data passes a null pointer,
    // which allocates storage with undefined contents; that is how a texture meant only as a
    // render target gets its image.
    for (size_t i = 0; i < t->mLevels.size(); ++i) {
        const auto& l = t->mLevels[i];
        const void* data = l.data.empty() ? nullptr : l.data.data();
        const GLint lv = GLint(i);
        if (t->mTarget == GL_TEXTURE_3D) {
            if (f->compressed)
                return false;
            glTexImage3D(GL_TEXTURE_3D, lv, GLint(f->internal), GLsizei(l.width), GLsizei(l.height), GLsizei(l.depth),
                         0, f->glFormat, f->glType, data);
        } else if (f->compressed && s3tc) {
            if (data)
                glCompressedTexImage2D(GL_TEXTURE_2D, lv, f->internal, GLsizei(l.width), GLsizei(l.height), 0,
                                       GLsizei(l.data.size()), data);
        } else if (f->compressed) {
            // No S3TC in this GL: decode on the CPU.
            decoded.assign(size_t(l.width) * l.height * 4, 0);
            if (data)
                GfxDecodeDXT(t->mFormat, l.data.data(), l.width, l.height, decoded.data());
            glTexImage2D(GL_TEXTURE_2D, lv, GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, decoded.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, lv, GLint(f->internal), GLsizei(l.width), GLsizei(l.height), 0, f->glFormat,
                         f->glType, data);
        }
    }
    // Has to follow the loop, since the smaller levels are computed from the level 0 just
    // uploaded.
    if (t->mUsage & D3DUSAGE_AUTOGENMIPMAP)
        glGenerateMipmap(t->mTarget);
    t->mGLVersion = version;
    ++counters.uploads;
    for (const auto& l : t->mLevels)
        counters.uploadBytes += l.data.size();
    return true;
}

// Brings the buffer behind every stream the layout reads up to date, and reports names and byte
// sizes indexed by stream number. Streams the layout does not use keep the caller's values, which
// is why callers zero both arrays first. False means the layout names a stream with nothing set on
// it.
bool GfxDeviceImpl::BindStreams(const GfxInputLayout& layout, GLuint* names, uint32_t* sizes) {
    for (const auto& e : layout.elements) {
        GfxVertexBuffer* b = streams[e.Stream];
        if (!b)
            return false;
        EnsureBuffer(b);
        names[e.Stream] = b->mGLName;
        sizes[e.Stream] = uint32_t(b->mData.size());
    }
    return true;
}

// Uploads the whole buffer when its version has moved on. The GL_ARRAY_BUFFER binding it leaves
// behind is not tracked; SetupInput binds what it needs itself.
bool GfxDeviceImpl::EnsureBuffer(GfxVertexBuffer* b) {
    // Read before the copy, so a write during the upload leaves the recorded version behind and
    // causes another upload.
    const uint32_t version = b->mVersion.load();
    if (b->mGLName && b->mGLVersion == version)
        return true;
    if (!b->mGLName)
        glGenBuffers(1, &b->mGLName);
    glBindBuffer(GL_ARRAY_BUFFER, b->mGLName);
    // Replacing the storage under the same name keeps existing attribute pointers valid, because
    // they refer to the buffer object and not to its memory. New contents alone therefore need no
    // new SetupInput.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b->mData.size()), b->mData.data(),
                 (b->mUsage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    b->mGLVersion = version;
    ++counters.uploads;
    counters.uploadBytes += b->mData.size();
    return true;
}

// Unlike the vertex overload this one always leaves the buffer bound, even when nothing has to be
// uploaded: glDrawElements takes its indices from the current GL_ELEMENT_ARRAY_BUFFER.
bool GfxDeviceImpl::EnsureBuffer(GfxIndexBuffer* b) {
    const uint32_t version = b->mVersion.load();
    if (!b->mGLName)
        glGenBuffers(1, &b->mGLName);
    if (boundElementBuffer != b->mGLName) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->mGLName);
        boundElementBuffer = b->mGLName;
    }
    if (b->mGLVersion == version)
        return true;
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b->mData.size()), b->mData.data(),
                 (b->mUsage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    b->mGLVersion = version;
    ++counters.uploads;
    counters.uploadBytes += b->mData.size();
    return true;
}

// ---- targets ----------------------------------------------------------------------------

bool GfxDeviceImpl::EnsureRenderTexture(GfxSurface* s) {
    // Makes sure the GL object behind a surface exists, so that its name can be attached to a
    // framebuffer. Back buffer surfaces need nothing here, depth surfaces get a renderbuffer on
    // first use, and a texture level goes through EnsureTexture on its container.
    if (s->mKind == GfxSurface::Kind::BackColor || s->mKind == GfxSurface::Kind::BackDepth)
        return true;
    if (s->mKind == GfxSurface::Kind::DepthStencil) {
        if (!s->mGLName) {
            const GfxFormatInfo* f = GfxFindFormat(s->mFormat);
            glGenRenderbuffers(1, &s->mGLName);
            glBindRenderbuffer(GL_RENDERBUFFER, s->mGLName);
            // An unknown format falls back to 24-bit depth with 8-bit stencil. The storage is
            // sized once and is not resized by later calls.
            glRenderbufferStorage(GL_RENDERBUFFER, f ? f->internal : GL_DEPTH24_STENCIL8, GLsizei(s->mWidth),
                                  GLsizei(s->mHeight));
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        return true;
    }
    return s->mContainer && EnsureTexture(s->mContainer);
}

// Returns the cached framebuffer for a colour and depth pair, building it on first use. Both
// surfaces must have been through EnsureRenderTexture, since a texture that has not been created
// still has the name 0. Either may be null; StretchRect passes no depth. The result is 0 when GL
// refuses the combination.
GLuint GfxDeviceImpl::FramebufferFor(GfxSurface* color, GfxSurface* depth) {
    auto name = [](GfxSurface* s) -> GLuint {
        if (!s) return 0;
        if (s->mKind == GfxSurface::Kind::TextureLevel) return s->mContainer ? s->mContainer->mGLName : 0;
        return s->mGLName;
    };
    // The colour level is part of the key because each mip level of one texture needs its own
    // framebuffer. Depth surfaces have no levels, so theirs is 0.
    const auto key = std::make_pair(SurfaceKey(color, 1, color ? color->mLevel : 0, name(color)),
                                    SurfaceKey(depth, 2, 0, name(depth)));
    auto it = fbos.find(key);
    if (it != fbos.end())
        return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    if (color)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name(color),
                               GLint(color->mKind == GfxSurface::Kind::TextureLevel ? color->mLevel : 0));
    if (depth) {
        const GfxFormatInfo* f = GfxFindFormat(depth->mFormat);
        // A combined format has to go to the depth-stencil attachment point, or stencil tests
        // would find no stencil buffer; a format without stencil bits may only use the depth
        // point.
        const bool stencil = f && (f->internal == GL_DEPTH24_STENCIL8 || f->internal == GL_DEPTH32F_STENCIL8);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, name(depth));
    }
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    // Building had to bind the new object. The previous binding is put back on both outcomes, so
    // boundFBO stays true whether or not the caller goes on to bind the result.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFBO);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        GfxLog("graphics: target of format %u cannot be drawn into (status 0x%x)\n", color ? color->mFormat : 0,
               status);
        // The failure is not cached: a later request for the same pair tries and logs again.
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    fbos[key] = fbo;
    return fbo;
}

// Binds the framebuffer for the current target and depth surface, doing work only while
// targetDirty is set. Every failure returns before the flag is cleared, so the next draw or clear
// tries again.
bool GfxDeviceImpl::BindTarget() {
    if (!targetDirty)
        return boundFBO != 0;
    if (!renderTarget || !EnsureRenderTexture(renderTarget) || (depthSurface && !EnsureRenderTexture(depthSurface)))
        return false;
    const GLuint fbo = FramebufferFor(renderTarget, depthSurface);
    if (!fbo)
        return false;
    if (boundFBO != fbo) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        boundFBO = fbo;
    }
    targetDirty = false;
    // Depth testing depends on whether a depth surface is bound.
    statesDirty = true;
    return true;
}

// Points the single read framebuffer at a colour surface for glReadPixels or a blit. The
// attachment is replaced on every call, so it holds only until the next one. Depth surfaces are
// refused, as the read-backs here are colour only.
bool GfxDeviceImpl::AttachReadSurface(GfxSurface* s) {
    if (!s || s->mKind == GfxSurface::Kind::DepthStencil || s->mKind == GfxSurface::Kind::BackDepth)
        return false;
    if (!EnsureRenderTexture(s))
        return false;
    const GLuint name = s->mKind == GfxSurface::Kind::TextureLevel ? s->mContainer->mGLName : s->mGLName;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFBO);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name,
                           GLint(s->mKind == GfxSurface::Kind::TextureLevel ? s->mLevel : 0));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// ---- fixed-function programs -------------------------------------------------------------

const GfxInputLayout* GfxDeviceImpl::CurrentLayout() {
    // A declaration takes precedence over the vertex format code. Its elements are copied on each
    // call, since the declaration may have changed behind the same pointer; the returned address
    // is always that of declLayout, so the address alone does not reveal a change.
    if (decl) {
        declLayout.elements = decl->mElements;
        declLayout.fvfStride = 0;
        return &declLayout;
    }
    // The decoded layout is kept until the code changes. On failure the code is recorded too, with
    // an empty element list: the message appears once, and PrepareDraw then rejects fixed-function
    // draws because no position is found.
    if (fvfLayoutCode != fvf) {
        if (!GfxDeclFromFVF(fvf, fvfLayout.elements, fvfLayout.fvfStride)) {
            GfxLog("graphics: vertex format 0x%x cannot be drawn\n", fvf);
            fvfLayout.elements.clear();
        }
        fvfLayoutCode = fvf;
    }
    return &fvfLayout;
}

namespace {
// Returns 0 on failure, after logging the compiler's message with the full source, and frees the
// shader object. On success the caller owns the shader and has to delete it.
GLuint Compile(GLenum type, const std::string& source) {
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof(log) - 1, nullptr, log);
        GfxLog("graphics: generated shader failed to compile:\n%s\n%s\n", log, text);
        glDeleteShader(s);
        return 0;
    }
    return s;
}
}  // namespace

// Reduces the layout and render states to a key, then finds or builds the matching program. Every
// state that changes the generated source has to be in the key, or two different setups would
// share one program; values that vary freely, such as colours and matrices, stay out and travel as
// uniforms.
GfxFFProgram* GfxDeviceImpl::FixedFunctionProgram(const GfxInputLayout& layout) {
    GfxFFKey k;
    for (const auto& e : layout.elements) {
        if (e.Usage == D3DDECLUSAGE_POSITIONT) k.rhw = 1;
        if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) k.diffuse = 1;
        if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) k.specular = 1;
        // One bit per texture coordinate set present: sets 0 and 1 give 0b11. Indices from 8 up
        // would not fit the byte and are left out.
        if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) k.texSets |= uint8_t(1u << e.UsageIndex);
        // Lighting needs a normal, and only a directional light 0 is taken into account. If any of
        // these conditions is missing the key asks for no lighting.
        if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0 && rs[D3DRS_LIGHTING] && lightEnabled[0] &&
            lights[0].Type == D3DLIGHT_DIRECTIONAL)
            k.lighting = 1;
    }
    // Pre-transformed vertices are already in screen space and skip lighting. This waits until
    // after the loop because POSITIONT may come later in the list than the normal.
    if (k.rhw)
        k.lighting = 0;
    if (k.lighting)
        k.diffuseFromVertex =
            uint8_t(k.diffuse && rs[D3DRS_COLORVERTEX] && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1);
    for (int s = 0; s < 2; ++s) {
        k.colorOp[s] = uint8_t(tss[s][D3DTSS_COLOROP]);
        k.colorArg1[s] = uint8_t(tss[s][D3DTSS_COLORARG1]);
        k.colorArg2[s] = uint8_t(tss[s][D3DTSS_COLORARG2]);
        k.alphaOp[s] = uint8_t(tss[s][D3DTSS_ALPHAOP]);
        k.alphaArg1[s] = uint8_t(tss[s][D3DTSS_ALPHAARG1]);
        k.alphaArg2[s] = uint8_t(tss[s][D3DTSS_ALPHAARG2]);
        // Only the set number, 0 to 7, is kept; the upper half of this state holds flags, so
        // 0x10001 becomes 1.
        k.texIndex[s] = uint8_t(tss[s][D3DTSS_TEXCOORDINDEX] & 7);
    }
    // A disabled stage ends the cascade in Direct3D. Clearing stage 1 as well makes setups that
    // differ only in the unreachable operation share a key.
    if (k.colorOp[0] == D3DTOP_DISABLE)
        k.colorOp[1] = D3DTOP_DISABLE;
    if (rs[D3DRS_FOGENABLE] && !k.rhw) {
        // Table fog wins over vertex fog when both are set. Modes above D3DFOG_LINEAR count as no
        // fog, and range fog is recorded only when some mode is active.
        const uint32_t mode = rs[D3DRS_FOGTABLEMODE] ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
        k.fogMode = uint8_t(mode <= D3DFOG_LINEAR ? mode : 0);
        k.rangeFog = uint8_t(k.fogMode && rs[D3DRS_RANGEFOGENABLE] != 0);
    }
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS)
        k.alphaFunc = uint8_t(rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && rs[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS
                                  ? rs[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS);
    // Passing always is the same as having no test, so both are stored as 0 and use the same
    // program, with no test in the source.
    if (k.alphaFunc == D3DCMP_ALWAYS)
        k.alphaFunc = 0;
    k.clipPlane = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 1);
    // Direct3D puts clip-space depth in 0..1 and GL by default in -1..1. Without clip control the
    // shader has to do the conversion.
    k.remapDepth = uint8_t(!clipControl);

    auto it = ffPrograms.find(k);
    if (it != ffPrograms.end())
        return it->second.get();
    std::string vs, fs;
    GfxBuildFixedFunction(k, vs, fs);
    auto p = std::make_unique<GfxFFProgram>();
    const GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    if (v && f) {
        p->program = glCreateProgram();
        glAttachShader(p->program, v);
        glAttachShader(p->program, f);
        glLinkProgram(p->program);
        GLint ok = 0;
        glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(p->program, sizeof(log) - 1, nullptr, log);
            GfxLog("graphics: generated program failed to link: %s\n", log);
            glDeleteProgram(p->program);
            p->program = 0;
        }
    }
    // Both shaders can go whether or not linking worked: a shader still attached to a program is
    // only flagged, and disappears with the program.
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    if (p->program) {
        const GLuint prog = p->program;
        p->uWorldView = glGetUniformLocation(prog, "uWorldView");
        p->uProj = glGetUniformLocation(prog, "uProj");
        p->uTFactor = glGetUniformLocation(prog, "uTFactor");
        p->uFogColor = glGetUniformLocation(prog, "uFogColor");
        p->uFog = glGetUniformLocation(prog, "uFog");
        p->uAlphaRef = glGetUniformLocation(prog, "uAlphaRef");
        p->uViewport = glGetUniformLocation(prog, "uViewport");
        p->uClip = glGetUniformLocation(prog, "uClip");
        p->uPixel = glGetUniformLocation(prog, "uPixel");
        p->uLightDir = glGetUniformLocation(prog, "uLightDir");
        p->uLightDiffuse = glGetUniformLocation(prog, "uLightDiffuse");
        p->uLightAmbient = glGetUniformLocation(prog, "uLightAmbient");
        p->uMatDiffuse = glGetUniformLocation(prog, "uMatDiffuse");
        p->uMatAmbient = glGetUniformLocation(prog, "uMatAmbient");
        glUseProgram(prog);
        // The sampler units never change, so they are set once here. glUniform1i acts on the
        // current program, which is why the new one is made current and the tracked one restored
        // afterwards.
        glUniform1i(glGetUniformLocation(prog, "uTex0"), 0);
        glUniform1i(glGetUniformLocation(prog, "uTex1"), 1);
        glUseProgram(boundProgram);
    }
    ++counters.programsBuilt;
    GfxFFProgram* raw = p.get();
    // A program that failed to build is stored too, with program 0. PrepareDraw then rejects each
    // draw that uses it, without compiling and logging again every time.
    ffPrograms.emplace(k, std::move(p));
    return raw;
}

// Sends the values the generated shaders read. Uniforms belong to a program, so each one remembers
// the uniformVersion it last received, and returning to it with nothing changed costs one compare.
// Any state read here must raise uniformVersion when it changes, or the program keeps drawing with
// the old value. The program has to be current already.
void GfxDeviceImpl::UploadFFUniforms(GfxFFProgram* p) {
    if (p->uploadedVersion == uniformVersion)
        return;
    // World times view in Direct3D's row-vector order: a vertex goes through world first. Element
    // (r, c) is row r of world times column c of view.
    GfxMatrix wv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += world.m[r * 4 + k] * view.m[k * 4 + c];
            wv.m[r * 4 + c] = s;
        }
    // Untransposed: GLSL sees the transpose, and "M * v" is the row-vector product.
    glUniformMatrix4fv(p->uWorldView, 1, GL_FALSE, wv.m);
    glUniformMatrix4fv(p->uProj, 1, GL_FALSE, proj.m);
    float c[4];
    ArgbToFloats(rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(p->uTFactor, 1, c);
    ArgbToFloats(rs[D3DRS_FOGCOLOR], c);
    glUniform4fv(p->uFogColor, 1, c);
    glUniform3f(p->uFog, BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]), BitsFloat(rs[D3DRS_FOGDENSITY]));
    // Kept in 0..255 rather than scaled to 0..1; only the low byte of the state counts.
    glUniform1f(p->uAlphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    // Width and height are raised to at least 1 so that neither the reciprocals below nor a
    // division in a shader meets zero.
    glUniform4f(p->uViewport, float(viewport.X), float(viewport.Y), float(std::max(1u, viewport.Width)),
                float(std::max(1u, viewport.Height)));
    glUniform2f(p->uPixel, 1.0f / float(std::max(1u, viewport.Width)), 1.0f / float(std::max(1u, viewport.Height)));
    glUniform4fv(p->uClip, 1, clipPlane);
    // The location is -1 when the program has no such uniform, as with an unlit one, and the light
    // and material work is then skipped.
    if (p->uLightDir >= 0) {
        // The light's way to the surface, turned into view space like the normals.
        const float* d = lights[0].Direction;
        float v[3];
        // Only the upper 3 x 3 part of the view matrix is used, because a direction must not pick
        // up the translation in elements 12 to 14. The minus sign makes the vector point from the
        // surface towards the light.
        for (int c = 0; c < 3; ++c)
            v[c] = -(d[0] * view.m[c] + d[1] * view.m[4 + c] + d[2] * view.m[8 + c]);
        glUniform3fv(p->uLightDir, 1, v);
        const GfxColorValue& ld = lights[0].Diffuse;
        glUniform4f(p->uLightDiffuse, ld.r, ld.g, ld.b, ld.a);
        ArgbToFloats(rs[D3DRS_AMBIENT], c);
        const GfxColorValue& la = lights[0].Ambient;
        // The global ambient colour and the light's own are added up front, so the shader
        // multiplies the material's ambient colour just once.
        glUniform4f(p->uLightAmbient, la.r + c[0], la.g + c[1], la.b + c[2], 0.0f);
        const GfxColorValue& md = material.Diffuse;
        glUniform4f(p->uMatDiffuse, md.r, md.g, md.b, md.a);
        const GfxColorValue& ma = material.Ambient;
        glUniform4f(p->uMatAmbient, ma.r, ma.g, ma.b, ma.a);
    }
    p->uploadedVersion = uniformVersion;
}

// Binds a texture and a sampler object to each of the first stages units. A stage without a usable
// 2D texture gets whiteTexture, so the shader still reads a defined colour.
void GfxDeviceImpl::BindTextures(int stages) {
    // An upload binds its texture on unit 0; do them all before any unit is
    // bound, or a later stage's first upload takes unit 0's place.
    for (int s = 0; s < stages; ++s)
        if (textures[s] && textures[s]->mTarget == GL_TEXTURE_2D)
            EnsureTexture(textures[s]);
    for (int s = 0; s < stages; ++s) {
        GfxBaseTexture* t = textures[s];
        GLuint name = whiteTexture;
        if (t && t->mTarget == GL_TEXTURE_2D && EnsureTexture(t))
            name = t->mGLName;
        if (boundTextures[s] != name) {
            glActiveTexture(GL_TEXTURE0 + GLenum(s));
            glBindTexture(GL_TEXTURE_2D, name);
            boundTextures[s] = name;
        }
        // Each stage has a bit of its own in samplerDirty. A stage beyond the current count keeps
        // its bit set and is brought up to date when a later draw uses it.
        if (samplerDirty & (1u << s)) {
            const uint32_t* p = samp[s];
            const GLuint so = samplers[s];
            glSamplerParameteri(so, GL_TEXTURE_WRAP_S, GLint(Address(p[D3DSAMP_ADDRESSU])));
            glSamplerParameteri(so, GL_TEXTURE_WRAP_T, GLint(Address(p[D3DSAMP_ADDRESSV])));
            glSamplerParameteri(so, GL_TEXTURE_WRAP_R, GLint(Address(p[D3DSAMP_ADDRESSW])));
            // The test is >= so that anisotropic filtering, whose value lies above linear, is
            // treated as linear.
            const bool magLinear = p[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
            const bool minLinear = p[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
            // GL folds the minification and mip filters into one enum. With no mip filter the
            // plain form remains and only the base level is sampled; linear minification with
            // point mips, for example, gives GL_LINEAR_MIPMAP_NEAREST.
            GLenum minf = minLinear ? GL_LINEAR : GL_NEAREST;
            if (p[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
                minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (p[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
                minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, GLint(minf));
            float border[4];
            ArgbToFloats(p[D3DSAMP_BORDERCOLOR], border);
            glSamplerParameterfv(so, GL_TEXTURE_BORDER_COLOR, border);
            glSamplerParameterf(so, GL_TEXTURE_LOD_BIAS, BitsFloat(p[D3DSAMP_MIPMAPLODBIAS]));
            // D3DSAMP_MAXMIPLEVEL names the most detailed level allowed, so it becomes GL's lower
            // limit: a value of 2 keeps levels 0 and 1 from being used.
            glSamplerParameterf(so, GL_TEXTURE_MIN_LOD, float(p[D3DSAMP_MAXMIPLEVEL]));
            glBindSampler(GLuint(s), so);
            samplerDirty &= ~(1u << s);
        }
    }
}

// Points the vertex attributes at the given buffers, with all three arrays indexed by stream
// number and kGfxMaxStreams long. When the key equals the last one and inputDirty is clear, GL
// already has this setup and nothing is called.
void GfxDeviceImpl::SetupInput(const GfxInputLayout& layout, const GLuint* buffers, const uint32_t* offsets,
                               const uint32_t* strides) {
    InputKey key;
    key.layout = &layout;
    // With a declaration the vertex format code has no meaning, so a fixed marker stands in for it
    // and an unrelated change of fvf cannot force a new setup.
    key.code = decl ? 0xFFFFFFFFu : fvf;
    key.declPtr = decl;
    for (uint32_t s = 0; s < kGfxMaxStreams; ++s) {
        key.buffers[s] = buffers[s];
        key.offsets[s] = offsets[s];
        key.strides[s] = strides[s];
    }
    if (key == lastInput && !inputDirty)
        return;
    uint32_t used = 0;
    // No buffer has this name, so the first element always binds. The binding has to be right
    // before glVertexAttribPointer, which records the buffer bound at that moment.
    GLuint boundArray = 0xFFFFFFFF;
    for (const auto& e : layout.elements) {
        const int loc = GfxAttribLocation(e.Usage, e.UsageIndex);
        // Elements without an attribute location are skipped. If two elements map to the same
        // location the first one wins.
        if (loc < 0 || (used & (1u << loc)))
            continue;
        used |= 1u << loc;
        if (boundArray != buffers[e.Stream]) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[e.Stream]);
            boundArray = buffers[e.Stream];
        }
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLboolean norm = GL_FALSE;
        switch (e.Type) {
        case D3DDECLTYPE_FLOAT1: size = 1; break;
        case D3DDECLTYPE_FLOAT2: size = 2; break;
        case D3DDECLTYPE_FLOAT3: size = 3; break;
        case D3DDECLTYPE_FLOAT4: break;
        // A D3DCOLOR is stored in memory as b, g, r, a. GL_BGRA as the size makes GL swap red and
        // blue while fetching, and it is only allowed with normalized values.
        case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
        // Not normalized, so the shader sees 0.0 to 255.0; the N types below map to 0..1 or -1..1
        // instead.
        case D3DDECLTYPE_UBYTE4: type = GL_UNSIGNED_BYTE; break;
        case D3DDECLTYPE_UBYTE4N: type = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
        case D3DDECLTYPE_SHORT2: size = 2; type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT4: type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT2N: size = 2; type = GL_SHORT; norm = GL_TRUE; break;
        case D3DDECLTYPE_SHORT4N: type = GL_SHORT; norm = GL_TRUE; break;
        case D3DDECLTYPE_USHORT2N: size = 2; type = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
        case D3DDECLTYPE_USHORT4N: type = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
        case D3DDECLTYPE_FLOAT16_2: size = 2; type = GL_HALF_FLOAT; break;
        case D3DDECLTYPE_FLOAT16_4: type = GL_HALF_FLOAT; break;
        default: break;
        }
        glVertexAttribPointer(GLuint(loc), size, type, norm, GLsizei(strides[e.Stream]),
                              reinterpret_cast<const void*>(uintptr_t(offsets[e.Stream]) + e.Offset));
        if (!(enabledAttribs & (1u << loc)))
            glEnableVertexAttribArray(GLuint(loc));
    }
    // An attribute left enabled by an earlier layout would go on reading its old buffer, possibly
    // past the end. Disabled ones supply a constant value.
    for (uint32_t loc = 0; loc < 16; ++loc)
        if ((enabledAttribs & (1u << loc)) && !(used & (1u << loc)))
            glDisableVertexAttribArray(loc);
    enabledAttribs = used;
    lastInput = key;
    inputDirty = false;
}

// The common start of every draw: context, target, viewport, states, then the program with its
// uniforms and textures. It hands back the vertex layout but leaves the vertex buffers to the
// caller. On failure nothing may be drawn, and layout may not have been set.
HRESULT GfxDeviceImpl::PrepareDraw(const GfxInputLayout*& layout) {
    if (!Acquire())
        return D3DERR_INVALIDCALL;
    ProcessGarbage();
    // Has to come before the states: binding a new target raises statesDirty, and the depth test
    // depends on whether a depth surface is present.
    if (!BindTarget())
        return D3DERR_INVALIDCALL;
    if (viewportDirty)
        ApplyViewport();
    if (statesDirty)
        ApplyRenderStates();
    // From now on the stencil may hold something other than 0, so Clear must not wipe it along
    // with a depth-only clear.
    if (depthSurface && rs[D3DRS_STENCILENABLE])
        depthSurface->mStencilUsed = true;
    layout = CurrentLayout();
    bool hasPosition = false;
    for (const auto& e : layout->elements)
        hasPosition |= (e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) && e.UsageIndex == 0;
    // An effect's vertex stage may make the position itself (from texture
    // coordinates and constants); the fixed function cannot.
    if (program)
        return PrepareProgram(program);
    if (!hasPosition)
        return D3DERR_INVALIDCALL;
    // The layout address alone is not enough, because every FVF layout lives in the same object;
    // the format code tells them apart.
    if (keyDirty || !currentFF || currentLayoutSeen != layout || currentLayoutCode != fvfLayoutCode) {
        // With a declaration this runs on every draw, since keyDirty stays set below. The cost is
        // building a key and looking it up; compiling happens only for a new key.
        currentFF = FixedFunctionProgram(*layout);
        currentLayoutSeen = layout;
        currentLayoutCode = decl ? 0xFFFFFFFFu : fvfLayoutCode;
        keyDirty = decl != nullptr;  // a declaration may change behind the same pointer
    }
    if (!currentFF || !currentFF->program)
        return D3DERR_INVALIDCALL;
    if (boundProgram != currentFF->program) {
        glUseProgram(currentFF->program);
        boundProgram = currentFF->program;
    }
    UploadFFUniforms(currentFF);
    BindTextures(2);
    return S_OK;
}

// ---- effect programs ------------------------------------------------------------------------

HRESULT GfxDeviceImpl::PrepareProgram(GfxProgram* p) {
    // Makes an effect's program current and brings its uniforms up to date from three sources:
    // values derived from render states, the shared constant registers, and the effect's own
    // parameters. Each is tracked per program, because GL keeps uniform values in the program
    // object.
    if (!p->mGLName)
        return D3DERR_INVALIDCALL;
    if (boundProgram != p->mGLName) {
        glUseProgram(p->mGLName);
        boundProgram = p->mGLName;
    }
    // What Direct3D 9 applies after a pixel shader: alpha test and
    // fog from the render states, and the pixel-centre offset.
    float b[16] = {};
    // The block is four vec4s: 0 to 3 pixel size and depth remapping, 4 to 7 alpha test, 8 to 11
    // fog, 12 to 15 fog colour. On an 800 x 600 viewport b[0] is 0.00125. Unused slots stay 0,
    // which keeps the memcmp below meaningful.
    b[0] = 1.0f / float(std::max(1u, viewport.Width));
    b[1] = 1.0f / float(std::max(1u, viewport.Height));
    b[2] = clipControl ? 0.0f : 1.0f;
    // b[4] stays 0 for a disabled test, for D3DCMP_ALWAYS and for values out of range, so the
    // shader has a single "no test" value to look for.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && rs[D3DRS_ALPHAFUNC] < D3DCMP_ALWAYS)
        b[4] = float(rs[D3DRS_ALPHAFUNC]);
    b[5] = float(rs[D3DRS_ALPHAREF] & 0xFF);
    if (rs[D3DRS_FOGENABLE]) {
        const uint32_t mode = rs[D3DRS_FOGTABLEMODE] ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
        b[8] = float(mode <= D3DFOG_LINEAR ? mode : 0);
    }
    b[9] = BitsFloat(rs[D3DRS_FOGSTART]);
    b[10] = BitsFloat(rs[D3DRS_FOGEND]);
    b[11] = BitsFloat(rs[D3DRS_FOGDENSITY]);
    ArgbToFloats(rs[D3DRS_FOGCOLOR], b + 12);
    // The four vectors are compared and sent as one block, so a change in one resends them all. A
    // location of -1 means the linked program does not have that uniform.
    if (!p->mBuiltinsValid || std::memcmp(b, p->mBuiltins, sizeof(b)) != 0) {
        if (p->mPixelLoc >= 0) glUniform4fv(p->mPixelLoc, 1, b);
        if (p->mAlphaLoc >= 0) glUniform4fv(p->mAlphaLoc, 1, b + 4);
        if (p->mFogLoc >= 0) glUniform4fv(p->mFogLoc, 1, b + 8);
        if (p->mFogColorLoc >= 0) glUniform4fv(p->mFogColorLoc, 1, b + 12);
        std::memcpy(p->mBuiltins, b, sizeof(b));
        p->mBuiltinsValid = true;
    }
    // The registers are shared by all programs and carry a version, so a program that was not
    // current during a change catches up the next time it is used.
    if (p->mRegistersLoc >= 0 && p->mRegistersVersion != registersVersion) {
        glUniform4fv(p->mRegistersLoc, 256, vsConst);
        p->mRegistersVersion = registersVersion;
    }
    if (p->mPixelRegistersLoc >= 0 && p->mPixelRegistersVersion != pixelRegistersVersion) {
        glUniform4fv(p->mPixelRegistersLoc, kGfxPixelRegisters, psConst);
        p->mPixelRegistersVersion = pixelRegistersVersion;
    }
    // mDirty says that at least one value changed; the per-value flags then limit the uploads to
    // those.
    if (p->mDirty) {
        for (auto& v : p->mValues) {
            if (!v.dirty)
                continue;
            const GLsizei n = GLsizei(v.count);
            if (v.isInt) {
                const GLint* d = reinterpret_cast<const GLint*>(v.bits.data());
                switch (v.components) {
                case 1: glUniform1iv(v.location, n, d); break;
                case 2: glUniform2iv(v.location, n, d); break;
                case 3: glUniform3iv(v.location, n, d); break;
                default: glUniform4iv(v.location, n, d); break;
                }
            } else {
                const GLfloat* d = reinterpret_cast<const GLfloat*>(v.bits.data());
                switch (v.components) {
                case 1: glUniform1fv(v.location, n, d); break;
                case 2: glUniform2fv(v.location, n, d); break;
                case 3: glUniform3fv(v.location, n, d); break;
                case 16: glUniformMatrix4fv(v.location, n, GL_FALSE, d); break;  // GLSL holds the transpose
                default: glUniform4fv(v.location, n, d); break;
                }
            }
            v.dirty = false;
        }
        p->mDirty = false;
    }
    // At least one stage is prepared, even for a program that samples nothing.
    BindTextures(int(std::max<uint32_t>(p->mSamplerCount, 1)));
    ++counters.effectPrograms;
    return S_OK;
}

// ---- draws -----------------------------------------------------------------------------------

namespace {
// Whether the streams hold vertices [0, end) for every element of the layout.
bool StreamsCover(const GfxDeviceImpl& m, const GfxInputLayout& layout, uint64_t end, const uint32_t* sizes,
                  const uint32_t* offsets, const uint32_t* strides) {
    // Only the last vertex needs checking, because the earlier ones end before it. Its end is
    // offset + (end - 1) * stride + the element's end: with 100 vertices of stride 32 and a FLOAT3
    // at offset 12, 99 * 32 + 24 = 3192 bytes. The last vertex may thus be shorter than the
    // stride. The 64-bit arithmetic keeps large starts from wrapping around.
    if (end == 0)
        return true;
    for (const auto& e : layout.elements) {
        const uint32_t s = e.Stream;
        const uint64_t need = uint64_t(offsets[s]) + (end - 1) * uint64_t(strides[s]) + ElementEnd(e);
        if (need > sizes[s])
            return false;
    }
    (void)m;
    return true;
}
}  // namespace

// Draws from the bound streams. PrepareDraw comes first because it selects the layout, which tells
// BindStreams which buffers to upload and StreamsCover which sizes to check.
HRESULT GfxDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    GfxDeviceImpl* m = mImpl;
    GLenum mode;
    uint32_t count;
    if (!PrimitiveInfo(type, primitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    // An empty list succeeds without touching GL. Strips and fans always yield a count above zero
    // here, even for zero primitives.
    if (count == 0)
        return S_OK;
    const GfxInputLayout* layout;
    HRESULT hr = m->PrepareDraw(layout);
    if (FAILED(hr))
        return hr;
    GLuint names[kGfxMaxStreams] = {};
    uint32_t sizes[kGfxMaxStreams] = {};
    if (!m->BindStreams(*layout, names, sizes))
        return D3DERR_INVALIDCALL;
    // Checked against the sizes of the CPU copies, which are the sizes just uploaded. A draw that
    // would read beyond them is rejected and logged.
    if (!StreamsCover(*m, *layout, uint64_t(startVertex) + count, sizes, m->streamOffset, m->streamStride)) {
        GfxLog("graphics: draw of %u vertices from %u reads past its vertex buffer\n", count, startVertex);
        return D3DERR_INVALIDCALL;
    }
    m->SetupInput(*layout, names, m->streamOffset, m->streamStride);
    glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    ++m->counters.drawCalls;
    return S_OK;
}

// The two unnamed parameters are the caller's claimed vertex range. They are ignored: the range is
// taken from the indices themselves.
HRESULT GfxDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                        uint32_t primitiveCount) {
    GfxDeviceImpl* m = mImpl;
    GLenum mode;
    uint32_t count;
    if (!PrimitiveInfo(type, primitiveCount, mode, count) || !m->indices || baseVertex < 0)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return S_OK;
    GfxIndexBuffer* ib = m->indices;
    const uint32_t isize = ib->mFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The start is widened to 64 bits before adding, so the sum cannot wrap around and slip under
    // the limit.
    if (uint64_t(startIndex) + count > ib->mData.size() / isize) {
        GfxLog("graphics: draw of %u indices from %u reads past its index buffer\n", count, startIndex);
        return D3DERR_INVALIDCALL;
    }
    const GfxInputLayout* layout;
    HRESULT hr = m->PrepareDraw(layout);
    if (FAILED(hr))
        return hr;
    GLuint names[kGfxMaxStreams] = {};
    uint32_t sizes[kGfxMaxStreams] = {};
    if (!m->BindStreams(*layout, names, sizes))
        return D3DERR_INVALIDCALL;
    // Every index must name a vertex inside the streams: checked against the
    // buffer's largest index first (cached), the drawn range only when needed.
    const uint32_t version = ib->mVersion.load();
    // Scanning the buffer is costly, so its largest index is kept until the version changes. Most
    // draws then need just the check below.
    if (ib->mMaxVersion != version) {
        ib->mMaxIndex = ib->MaxIndex(0, uint32_t(ib->mData.size() / isize));
        ib->mMaxVersion = version;
    }
    // The end is one past the largest index, after the base is added. Failing here proves nothing
    // yet: the high index may belong to another part of the buffer, so the drawn range is scanned
    // before the draw is refused.
    if (!StreamsCover(*m, *layout, uint64_t(baseVertex) + ib->mMaxIndex + 1, sizes, m->streamOffset,
                      m->streamStride)) {
        const uint32_t rangeMax = ib->MaxIndex(startIndex, count);
        if (!StreamsCover(*m, *layout, uint64_t(baseVertex) + rangeMax + 1, sizes, m->streamOffset,
                          m->streamStride)) {
            GfxLog("graphics: indexed draw names vertex %u past its vertex buffer\n", rangeMax + uint32_t(baseVertex));
            return D3DERR_INVALIDCALL;
        }
    }
    m->SetupInput(*layout, names, m->streamOffset, m->streamStride);
    // Called last because it also leaves the index buffer bound for the draw that follows.
    m->EnsureBuffer(ib);
    // With an element buffer bound, the pointer argument is a byte offset: start index 300 with
    // 16-bit indices gives 600. GL adds baseVertex to each index after fetching it.
    glDrawElementsBaseVertex(mode, GLsizei(count), isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * isize), baseVertex);
    ++m->counters.drawCalls;
    return S_OK;
}

// Draws vertices straight from the caller's memory by copying them into the shared streamVBO. The
// copy is made before returning, so the caller may reuse its memory at once.
HRESULT GfxDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    GfxDeviceImpl* m = mImpl;
    GLenum mode;
    uint32_t count;
    if (!vertices || stride == 0 || !PrimitiveInfo(type, primitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return S_OK;
    const GfxInputLayout* layout;
    HRESULT hr = m->PrepareDraw(layout);
    if (FAILED(hr))
        return hr;
    // There is only one block of vertices, so the layout may read stream 0 alone, and each element
    // has to end inside the stride.
    for (const auto& e : layout->elements)
        if (e.Stream != 0 || ElementEnd(e) > stride)
            return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, m->streamVBO);
    // Allocating new storage each time lets the driver leave the old contents to draws still under
    // way, instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), vertices, GL_STREAM_DRAW);
    const GLuint names[kGfxMaxStreams] = {m->streamVBO, 0};
    const uint32_t offsets[kGfxMaxStreams] = {0, 0};
    const uint32_t strides[kGfxMaxStreams] = {stride, 0};
    m->SetupInput(*layout, names, offsets, strides);
    glDrawArrays(mode, 0, GLsizei(count));
    ++m->counters.drawCalls;
    // The stream bindings stay as they were, so cached stream settings of the
    // caller remain true.
    return S_OK;
}

// The indexed form of DrawPrimitiveUP: vertices go to streamVBO and indices to streamIBO. Indices
// count from the start of vertexData and not from minIndex, so the data must reach minIndex +
// numVertices vertices.
HRESULT GfxDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indexData, uint32_t indexFormat,
                                          const void* vertexData, uint32_t stride) {
    GfxDeviceImpl* m = mImpl;
    GLenum mode;
    uint32_t count;
    if (!indexData || !vertexData || stride == 0 || !PrimitiveInfo(type, primitiveCount, mode, count) ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return S_OK;
    const uint32_t isize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const uint64_t vertexEnd = uint64_t(minIndex) + numVertices;
    // Each index is checked before any GL work, since only vertexEnd vertices get copied. memcpy
    // allows index data at any alignment, and v is zeroed first so that a 2-byte index leaves the
    // upper half clear.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(indexData) + size_t(i) * isize, isize);
        if (v >= vertexEnd) {
            GfxLog("graphics: index %u names a vertex outside the %llu given\n", v, (unsigned long long)vertexEnd);
            return D3DERR_INVALIDCALL;
        }
    }
    const GfxInputLayout* layout;
    HRESULT hr = m->PrepareDraw(layout);
    if (FAILED(hr))
        return hr;
    for (const auto& e : layout->elements)
        if (e.Stream != 0 || ElementEnd(e) > stride)
            return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, m->streamVBO);
    // Everything from vertex 0 is uploaded, including those below minIndex, so that the indices
    // can be used unchanged: minIndex 10 with 20 vertices copies 30.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexEnd * stride), vertexData, GL_STREAM_DRAW);
    const GLuint names[kGfxMaxStreams] = {m->streamVBO, 0};
    const uint32_t offsets[kGfxMaxStreams] = {0, 0};
    const uint32_t strides[kGfxMaxStreams] = {stride, 0};
    m->SetupInput(*layout, names, offsets, strides);
    // Goes through boundElementBuffer like EnsureBuffer does; otherwise a later indexed draw would
    // believe its own buffer was still bound.
    if (m->boundElementBuffer != m->streamIBO) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->streamIBO);
        m->boundElementBuffer = m->streamIBO;
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * isize), indexData, GL_STREAM_DRAW);
    glDrawElements(mode, GLsizei(count), isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    ++m->counters.drawCalls;
    return S_OK;
}

// ---- clears, Present, read-backs -------------------------------------------------------------

HRESULT GfxDevice::Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) {
    GfxDeviceImpl* m = mImpl;
    // The three low bits are target, depth and stencil; at least one has to be set. A count
    // without rectangles is an error, while no count means the whole viewport.
    if ((count && !rects) || (flags & 7) == 0)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m->depthSurface)
        return D3DERR_INVALIDCALL;
    if (!m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    if (!m->BindTarget())
        return D3DERR_INVALIDCALL;
    // glClear obeys the write masks, so each buffer to be cleared gets its mask opened first.
    // Going through the shadow lets the next draw see the difference and put the render state's
    // mask back.
    StateWriter w{*m};
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ArgbToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        w.ColorMask(0xF);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        // Values outside 0..1 are clamped to the range a depth buffer holds.
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        w.DepthMask(true);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    // Clearing depth alone makes the rasterizer keep each texel's stencil
    // bits (a read and a write per texel; 10 ms for a 2048 x 2048 shadow
    // map). A stencil nothing has written holds 0 (or nothing defined), so
    // it is cleared along with the depth: a plain fill, the same contents.
    GfxSurface* zs = m->depthSurface;
    const GfxFormatInfo* zsFormat = zs ? GfxFindFormat(zs->mFormat) : nullptr;
    if ((flags & D3DCLEAR_ZBUFFER) && !(flags & D3DCLEAR_STENCIL) && zsFormat &&
        zsFormat->glFormat == GL_DEPTH_STENCIL && !zs->mStencilUsed) {
        flags |= D3DCLEAR_STENCIL;
        stencil = 0;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(GLint(stencil));
        w.StencilWrite(0xFFFFFFFF);
        bits |= GL_STENCIL_BUFFER_BIT;
        // Filling with a nonzero value counts as use: a later depth-only clear must keep it. Only
        // the low eight bits matter, as that is the width of the stencil, so 0x100 counts as 0.
        if ((stencil & 0xFF) != 0)
            zs->mStencilUsed = true;
    }
    // The viewport bounds every clear, as in Direct3D 9.
    const GfxViewport& v = m->viewport;
    // glClear ignores the viewport but obeys the scissor, so the scissor does the bounding.
    w.Enable(GL_SCISSOR_TEST, m->gl.scissor, true);
    const GfxRect whole = {int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
    const uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        const GfxRect r = count ? rects[i] : whole;
        // Each rectangle is cut to the viewport. With a 640 x 480 viewport at the origin, left 600
        // and right 700 leave 600 to 640, a scissor width of 40. Empty results are skipped,
        // because glScissor rejects negative sizes.
        const int32_t l = std::max(r.left, whole.left), t = std::max(r.top, whole.top);
        const int32_t rt = std::min(r.right, whole.right), b = std::min(r.bottom, whole.bottom);
        if (l >= rt || t >= b)
            continue;
        glScissor(l, t, rt - l, b - t);
        glClear(bits);
    }
    m->statesDirty = true;  // masks go back to the render states at the next draw
    return S_OK;
}

HRESULT GfxDevice::Present(const GfxRect*, const GfxRect*, AWindow* destWindow, const void*) {
    GfxDeviceImpl* m = mImpl;
    // Refused between BeginScene and EndScene, while sceneDepth is not 0.
    if (m->sceneDepth != 0)
        return D3DERR_INVALIDCALL;
    // A window given with the call takes precedence over the device's own. The unnamed parameters
    // are ignored, so the whole back buffer is shown.
    AWindow* window = destWindow ? destWindow : m->window;
    if (!m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    if (!window)
        return S_OK;  // nowhere to show the picture
    const int32_t w = int32_t(m->params.BackBufferWidth), h = int32_t(m->params.BackBufferHeight);
    WindowPixels px;
    if (!window->BeginPresent(w, h, px))
        return S_OK;
    // The row length is set in pixels, so the pitch must be a whole number of 4-byte pixels and at
    // least one row wide. If any condition fails the copy is skipped, but EndPresent is still
    // called to match the successful BeginPresent.
    if (px.bits && px.width > 0 && px.height > 0 && px.pitch >= px.width * 4 && (px.pitch % 4) == 0 &&
        m->AttachReadSurface(m->backColor)) {
        // Rows are stored top row first, the order the window wants.
        glPixelStorei(GL_PACK_ROW_LENGTH, px.pitch / 4);
        // The smaller of the two sizes is copied, so a window buffer that differs from the back
        // buffer is never written past its edges.
        glReadPixels(0, 0, std::min(w, px.width), std::min(h, px.height), GL_BGRA, GL_UNSIGNED_BYTE, px.bits);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    window->EndPresent();
    return S_OK;
}

// Copies a colour surface into out as tightly packed 32-bit pixels, top row first, replacing what
// was there. On a little-endian machine the b, g, r, a bytes read as 0xAARRGGBB.
HRESULT GfxDevice::ReadPixels(GfxSurface* surface, std::vector<uint32_t>& out) {
    GfxDeviceImpl* m = mImpl;
    if (!surface || !m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    if (!m->AttachReadSurface(surface))
        return D3DERR_INVALIDCALL;
    out.assign(size_t(surface->mWidth) * surface->mHeight, 0);
    glReadPixels(0, 0, GLsizei(surface->mWidth), GLsizei(surface->mHeight), GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_DRIVERINTERNALERROR;
}

HRESULT GfxDevice::GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dest) {
    GfxDeviceImpl* m = mImpl;
    // No scaling or conversion takes place, so the sizes must match, and further down the bytes
    // per texel and the component type as well. The destination has to be a texture level with CPU
    // memory to write to.
    if (!renderTarget || !dest || !dest->mContainer || renderTarget->mWidth != dest->mWidth ||
        renderTarget->mHeight != dest->mHeight)
        return D3DERR_INVALIDCALL;
    GfxTexture* t = dest->mContainer;
    auto& level = t->mLevels[dest->mLevel];
    const GfxFormatInfo* f = GfxFindFormat(dest->mFormat);
    const GfxFormatInfo* src = GfxFindFormat(renderTarget->mFormat);
    if (level.data.empty() || !f || !src || f->compressed || f->bytes != src->bytes || f->glType != src->glType)
        return D3DERR_INVALIDCALL;
    if (!m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    if (!m->AttachReadSurface(renderTarget))
        return D3DERR_INVALIDCALL;
    // Lets GL write straight into the level at its own pitch, given in texels. The reset
    // afterwards matters to ReadPixels, which expects tightly packed rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(level.pitch / f->bytes));
    glReadPixels(0, 0, GLsizei(dest->mWidth), GLsizei(dest->mHeight), f->glFormat, f->glType, level.data.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The new texels exist only in CPU memory. Marking everything dirty and raising the version
    // makes the next EnsureTexture send them to the texture's GL image.
    t->NoteWriteAll();
    ++t->mVersion;
    return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_DRIVERINTERNALERROR;
}

// Copies between colour surfaces on the GPU, scaling when the rectangles differ in size. The
// destination must be the back buffer or a texture in the default pool.
HRESULT GfxDevice::StretchRect(GfxSurface* source, const GfxRect* sourceRect, GfxSurface* dest,
                               const GfxRect* destRect, uint32_t filter) {
    GfxDeviceImpl* m = mImpl;
    if (!source || !dest)
        return D3DERR_INVALIDCALL;
    const bool destOk = dest->mKind == GfxSurface::Kind::BackColor ||
                        (dest->mKind == GfxSurface::Kind::TextureLevel && dest->mContainer &&
                         dest->mContainer->mPool == D3DPOOL_DEFAULT);
    if (!destOk)
        return D3DERR_INVALIDCALL;
    const GfxRect sr = sourceRect ? *sourceRect : GfxRect{0, 0, int32_t(source->mWidth), int32_t(source->mHeight)};
    const GfxRect dr = destRect ? *destRect : GfxRect{0, 0, int32_t(dest->mWidth), int32_t(dest->mHeight)};
    // Requires a rectangle with positive area that lies fully within its surface, so mirrored and
    // clipped copies are refused.
    auto inside = [](const GfxRect& r, GfxSurface* s) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(s->mWidth) &&
               r.bottom <= int32_t(s->mHeight);
    };
    if (!inside(sr, source) || !inside(dr, dest))
        return D3DERR_INVALIDCALL;
    if (!m->Acquire())
        return D3DERR_INVALIDCALL;
    m->ProcessGarbage();
    // The destination is prepared first, because FramebufferFor needs its GL name to exist.
    if (!m->EnsureRenderTexture(dest) || !m->AttachReadSurface(source))
        return D3DERR_INVALIDCALL;
    const GLuint fbo = m->FramebufferFor(dest, nullptr);
    if (!fbo)
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    StateWriter w{*m};
    // A blit is cut by the scissor test, which an earlier Clear may have left on.
    w.Enable(GL_SCISSOR_TEST, m->gl.scissor, false);
    w.ColorMask(0xF);
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                      filter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Puts the tracked draw framebuffer back, so BindTarget can go on relying on boundFBO.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m->boundFBO);
    m->statesDirty = true;
    return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_INVALIDCALL;
}
