// Buffers, textures, surfaces, declarations and queries. Each keeps its
// contents in memory; GL objects are made on the drawing thread.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxInternal.h"

namespace {
// A null sink sends log text to stderr, so passing null to GfxSetLogSink brings the default back.
GfxLogSink gSink = nullptr;
}

void GfxSetLogSink(GfxLogSink sink) { gSink = sink; }

// Formats into a fixed buffer, so text longer than 1023 characters is cut there and still ends in
// a null. Nothing adds a newline; the caller's format string has to carry one.
void GfxLog(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (gSink)
        gSink(buf);
    else
        std::fprintf(stderr, "%s", buf);
}

// ---- formats ----------------------------------------------------------------

namespace {
// Swizzle sources for the last column of the table: which stored channel, or which constant (O for
// one, Z for zero), a shader sees as red, green, blue and alpha.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, O = GL_ONE, Z = GL_ZERO;
// The number after each format is bytes per pixel, or bytes per 4x4 block when the first flag
// (compressed) is set; the second flag marks depth formats. Then come the GL internal format, the
// upload format and type, and the swizzle. The swizzle rebuilds what Direct3D returns from formats
// GL lacks: D3DFMT_A8 is stored as red, so {Z, Z, Z, R} makes a stored 128 read as colour 0 with
// alpha 128/255. Compressed entries have no upload format or type.
const GfxFormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8R8G8B8, 4, false, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, O}},
    {D3DFMT_A8B8G8R8, 4, false, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8B8G8R8, 4, false, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, O}},
    {D3DFMT_R8G8B8, 3, false, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, O}},
    {D3DFMT_R5G6B5, 2, false, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, O}},
    {D3DFMT_X1R5G5B5, 2, false, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, O}},
    {D3DFMT_A1R5G5B5, 2, false, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}},
    {D3DFMT_A4R4G4B4, 2, false, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}},
    {D3DFMT_A8, 1, false, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}},
    {D3DFMT_L8, 1, false, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}},
    {D3DFMT_A8L8, 2, false, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}},
    {D3DFMT_G16R16, 4, false, false, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, O, O}},
    {D3DFMT_A16B16G16R16, 8, false, false, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}},
    {D3DFMT_R16F, 2, false, false, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, O, O, O}},
    {D3DFMT_G16R16F, 4, false, false, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, O, O}},
    {D3DFMT_A16B16G16R16F, 8, false, false, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}},
    {D3DFMT_R32F, 4, false, false, GL_R32F, GL_RED, GL_FLOAT, {R, O, O, O}},
    {D3DFMT_G32R32F, 8, false, false, GL_RG32F, GL_RG, GL_FLOAT, {R, G, O, O}},
    {D3DFMT_A32B32G32R32F, 16, false, false, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}},
    {D3DFMT_DXT1, 8, true, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT3, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT5, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_D16, 2, false, true, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}},
    {D3DFMT_D16_LOCKABLE, 2, false, true, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}},
    {D3DFMT_D32, 4, false, true, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}},
    {D3DFMT_D24S8, 4, false, true, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}},
    {D3DFMT_D24X8, 4, false, true, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}},
    {D3DFMT_D24FS8, 8, false, true, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, {R, G, B, A}},
};
}  // namespace

// Formats outside the table give null. GfxFormatPitch and GfxFormatRows turn that into 0, so a
// texture level of such a format gets no storage and GfxTexture::LockRect refuses it.
const GfxFormatInfo* GfxFindFormat(uint32_t format) {
    for (const auto& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

uint32_t GfxFormatPitch(uint32_t format, uint32_t width) {
    const GfxFormatInfo* f = GfxFindFormat(format);
    if (!f)
        return 0;
    // Compressed widths round up to whole blocks: DXT1 at width 10 is (10 + 3) / 4 = 3 blocks of 8
    // bytes, a pitch of 24. Other formats are packed with no row padding, so A8R8G8B8 at width 10
    // has a pitch of 40.
    return f->compressed ? std::max(1u, (width + 3) / 4) * f->bytes : width * f->bytes;
}

// Counts rows of blocks for compressed formats, so that pitch times rows is the size of one slice:
// a height of 10 gives 3 rows, not 10.
uint32_t GfxFormatRows(uint32_t format, uint32_t height) {
    const GfxFormatInfo* f = GfxFindFormat(format);
    if (!f)
        return 0;
    return f->compressed ? std::max(1u, (height + 3) / 4) : height;
}

namespace {
// Widens a 5:6:5 colour to bytes in blue, green, red order, the order of A8R8G8B8 in memory:
// 0xF800 becomes {0, 0, 255}. The fourth byte is left for the caller to set.
void Rgb565(uint16_t c, uint8_t* out) {
    out[2] = uint8_t(((c >> 11) & 31) * 255 / 31);
    out[1] = uint8_t(((c >> 5) & 63) * 255 / 63);
    out[0] = uint8_t((c & 31) * 255 / 31);
}
}  // namespace

// Decodes block by block into tightly packed BGRA, four bytes a pixel and width * 4 bytes a row.
// The caller must supply whole blocks in src, even for sizes that are no multiple of 4, and width
// * height * 4 bytes in dst. DXT1 blocks take 8 bytes of colour; DXT3 and DXT5 put 8 bytes of
// alpha in front of the same colour layout.
void GfxDecodeDXT(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst) {
    const uint32_t bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* b = src + (size_t(by) * bw + bx) * blockBytes;
            uint8_t alpha[16];
            std::fill(alpha, alpha + 16, uint8_t(255));
            const uint8_t* colour = b;
            if (format == D3DFMT_DXT3) {
                // Two texels share a byte, the low four bits first. Multiplying by 17 spreads 0 to
                // 15 over the full range: 15 gives 255 and 8 gives 136.
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(((b[i / 2] >> ((i & 1) * 4)) & 15) * 17);
                colour = b + 8;
            } else if (format == D3DFMT_DXT5) {
                uint8_t a[8] = {b[0], b[1]};
                // The order of the two end points selects the mode. With 200 and 60 the other six
                // entries are blends, the first being (6 * 200 + 60) / 7 = 180. With 60 and 200
                // there are four blends, the first (4 * 60 + 200) / 5 = 88, and the last two
                // entries are fixed at 0 and 255.
                if (a[0] > a[1]) {
                    for (int i = 1; i < 7; ++i)
                        a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
                } else {
                    for (int i = 1; i < 5; ++i)
                        a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
                    a[6] = 0;
                    a[7] = 255;
                }
                uint64_t bits = 0;
                // The sixteen 3-bit codes fill 48 bits and some cross a byte boundary (texel 2
                // uses bits 6 to 8), so the six bytes are joined, lowest first, before any code is
                // taken out.
                for (int i = 0; i < 6; ++i)
                    bits |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = a[(bits >> (3 * i)) & 7];
                colour = b + 8;
            }
            // The end points are kept as raw 16-bit values because their numeric order chooses the
            // DXT1 mode below; the widened bytes in pal would not serve for that test.
            const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
            uint8_t pal[4][4];
            Rgb565(c0, pal[0]);
            Rgb565(c1, pal[1]);
            pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
            // Four opaque colours, the last two a third of the way from either end. DXT3 and DXT5
            // use this mode whatever the order of c0 and c1, as only DXT1 gives that order a
            // meaning.
            if (c0 > c1 || format != D3DFMT_DXT1) {
                for (int ch = 0; ch < 3; ++ch) {
                    pal[2][ch] = uint8_t((2 * pal[0][ch] + pal[1][ch]) / 3);
                    pal[3][ch] = uint8_t((pal[0][ch] + 2 * pal[1][ch]) / 3);
                }
            } else {
                for (int ch = 0; ch < 3; ++ch) {
                    pal[2][ch] = uint8_t((pal[0][ch] + pal[1][ch]) / 2);
                    pal[3][ch] = 0;
                }
                // In the three-colour mode, index 3 is transparent black. This is the one case in
                // which DXT1 yields an alpha other than 255.
                pal[3][3] = 0;
            }
            // Two bits a texel, texel 0 in the lowest bits, running along each row and then down.
            const uint32_t idx = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 |
                                 uint32_t(colour[7]) << 24;
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t px = bx * 4 + x, py = by * 4 + y;
                    // Edge blocks reach past the image. At width 10 the third block covers columns
                    // 8 to 11, and without this test columns 10 and 11 would be written over the
                    // start of the next row.
                    if (px >= width || py >= height)
                        continue;
                    const int i = int(y * 4 + x);
                    uint8_t* o = dst + (size_t(py) * width + px) * 4;
                    const uint8_t* p = pal[(idx >> (2 * i)) & 3];
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                    o[3] = format == D3DFMT_DXT1 ? p[3] : alpha[i];
                }
            }
        }
    }
}

// ---- reference counting -------------------------------------------------------

uint32_t GfxUnknown::AddRef() { return mForward ? mForward->AddRef() : ++mRefs; }

// An object with mForward set keeps no count of its own: both calls go to the forward target, so
// holding a texture's surface keeps the whole texture alive.
uint32_t GfxUnknown::Release() {
    if (mForward)
        return mForward->Release();
    // The count is copied out first because OnLastRelease may delete this object, after which
    // mRefs can no longer be read.
    const uint32_t left = --mRefs;
    if (left == 0)
        OnLastRelease();
    return left;
}

// The default end for a counted object. GfxSurface overrides it for surfaces that must outlive a
// count of zero.
void GfxUnknown::OnLastRelease() { delete this; }

// Each resource enters itself in the device's set and leaves it in the destructor, both under
// resourceLock, so creation and destruction on different threads do not corrupt the set.
GfxResource::GfxResource(GfxDevice* device) : mDevice(device) {
    std::lock_guard<std::mutex> g(device->mImpl->resourceLock);
    device->mImpl->resources.insert(this);
}

GfxResource::~GfxResource() {
    // mDevice can be null here, and then there is no set to leave. The derived destructors make
    // the same test before they use the device.
    if (mDevice) {
        std::lock_guard<std::mutex> g(mDevice->mImpl->resourceLock);
        mDevice->mImpl->resources.erase(this);
    }
}

HRESULT GfxResource::GetDevice(GfxDevice** device) {
    if (!device || !mDevice)
        return D3DERR_INVALIDCALL;
    // The caller receives a counted reference and has to release it.
    mDevice->AddRef();
    *device = mDevice;
    return S_OK;
}

// ---- vertex and index buffers -------------------------------------------------

GfxVertexBuffer::GfxVertexBuffer(GfxDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool)
    : GfxResource(device), mData(length), mUsage(usage), mFVF(fvf), mPool(pool) {}

// The GL name is handed to the device's queue instead of being deleted on the spot. A buffer that
// was never given a name has nothing to hand over.
GfxVertexBuffer::~GfxVertexBuffer() {
    if (mDevice && mGLName)
        mDevice->mImpl->QueueBuffer(mGLName);
}

namespace {
// Shared by both buffer types. A size of 0 means everything from offset to the end: offset 100 in
// a 400-byte buffer locks 300 bytes. On failure *out is null, unless out itself was null.
HRESULT LockRange(std::vector<uint8_t>& data, uint32_t offset, uint32_t size, void** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (offset > data.size())
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = uint32_t(data.size()) - offset;
    // Compared with the space left and not as offset + size, which could wrap around in 32 bits
    // and let a huge size pass. The earlier offset test keeps the subtraction from going below
    // zero.
    if (size > data.size() - offset)
        return D3DERR_INVALIDCALL;
    *out = data.data() + offset;
    return S_OK;
}
}  // namespace

// The pointer goes straight into mData, so writes land there at once. The flag is remembered for
// Unlock, which is not told how the buffer was locked.
HRESULT GfxVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    mReadOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    return LockRange(mData, offset, size, data);
}

// A read-only lock changes nothing, so nothing is uploaded again.
HRESULT GfxVertexBuffer::Unlock() {
    // mVersion tells a user of the buffer that its contents moved on since the last upload. An
    // Unlock with no Lock before it counts as a write.
    if (!mReadOnlyLock)
        ++mVersion;
    mReadOnlyLock = false;
    return S_OK;
}

HRESULT GfxVertexBuffer::GetDesc(GfxBufferDesc* d) {
    if (!d)
        return D3DERR_INVALIDCALL;
    *d = {D3DFMT_UNKNOWN, 0, mUsage, mPool, uint32_t(mData.size()), mFVF};
    return S_OK;
}

GfxIndexBuffer::GfxIndexBuffer(GfxDevice* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool)
    : GfxResource(device), mData(length), mUsage(usage), mFormat(format), mPool(pool) {}

GfxIndexBuffer::~GfxIndexBuffer() {
    if (mDevice && mGLName)
        mDevice->mImpl->QueueBuffer(mGLName);
}

HRESULT GfxIndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    mReadOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    return LockRange(mData, offset, size, data);
}

HRESULT GfxIndexBuffer::Unlock() {
    // Follows the same version rule as the vertex buffer.
    if (!mReadOnlyLock)
        ++mVersion;
    mReadOnlyLock = false;
    return S_OK;
}

HRESULT GfxIndexBuffer::GetDesc(GfxBufferDesc* d) {
    if (!d)
        return D3DERR_INVALIDCALL;
    *d = {mFormat, 0, mUsage, mPool, uint32_t(mData.size()), 0};
    return S_OK;
}

// Finds the largest index in a run; first and count are in indices, not bytes. The run must lie
// inside the buffer, as nothing here checks it. An empty run gives 0, the same answer as a run of
// zeros.
uint32_t GfxIndexBuffer::MaxIndex(uint32_t first, uint32_t count) const {
    uint32_t m = 0;
    if (mFormat == D3DFMT_INDEX32) {
        for (uint32_t i = first; i < first + count; ++i) {
            uint32_t v;
            // Copied out of the byte vector instead of read through a cast pointer, which would
            // break the aliasing rules.
            std::memcpy(&v, &mData[size_t(i) * 4], 4);
            m = std::max(m, v);
        }
    } else {
        // Any format other than D3DFMT_INDEX32 is read as 16-bit, low byte first: bytes 0x34, 0x12
        // give 0x1234.
        for (uint32_t i = first; i < first + count; ++i)
            m = std::max<uint32_t>(m, uint32_t(mData[size_t(i) * 2] | mData[size_t(i) * 2 + 1] << 8));
    }
    return m;
}

// ---- textures and surfaces ------------------------------------------------------

GfxBaseTexture::GfxBaseTexture(GfxDevice* device, uint32_t format, uint32_t usage, uint32_t pool)
    : GfxResource(device), mFormat(format), mUsage(usage), mPool(pool) {}

GfxBaseTexture::~GfxBaseTexture() {
    if (mDevice && mGLName)
        mDevice->mImpl->QueueTexture(mGLName);
}

// Collects writes until TakeDirty fetches them. Only level 0 is tracked by rectangle; a write to
// another level, or one covering all of level 0, marks the whole texture. Once that is set,
// further rectangles add nothing.
void GfxBaseTexture::NoteWrite(uint32_t level, const GfxRect& rect) {
    std::lock_guard<std::mutex> lock(mDirtyLock);
    if (mDirty.all)
        return;
    const bool whole = mLevels.empty() || (rect.left <= 0 && rect.top <= 0 && rect.right >= int32_t(mLevels[0].width) &&
                                           rect.bottom >= int32_t(mLevels[0].height));
    // An empty rectangle: an unlock without a lock, whose writes are unknown.
    if (level != 0 || whole || rect.right <= rect.left || rect.bottom <= rect.top) {
        mDirty.all = true;
        return;
    }
    GfxRect& d = mDirty.rect;
    // An empty rectangle means no write is noted yet. It must be replaced and not merged, or its
    // zero corner would stretch every region to the origin.
    if (d.right <= d.left) {
        d = rect;
        return;
    }
    // Grows to the box around both areas, which may take in untouched pixels: {0, 0, 16, 16} and
    // {32, 8, 64, 24} become {0, 0, 64, 24}.
    d.left = std::min(d.left, rect.left);
    d.top = std::min(d.top, rect.top);
    d.right = std::max(d.right, rect.right);
    d.bottom = std::max(d.bottom, rect.bottom);
}

void GfxBaseTexture::NoteWriteAll() {
    std::lock_guard<std::mutex> lock(mDirtyLock);
    mDirty.all = true;
}

// Reads and clears under one lock, so a write noted by another thread falls either in this result
// or in the next one and is not lost between the two. The caller must act on the result, since it
// is handed out once.
GfxBaseTexture::Dirty GfxBaseTexture::TakeDirty() {
    std::lock_guard<std::mutex> lock(mDirtyLock);
    const Dirty taken = mDirty;
    mDirty = Dirty{false, {0, 0, 0, 0}};
    return taken;
}

GfxTexture::GfxTexture(GfxDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       uint32_t format, uint32_t pool)
    : GfxBaseTexture(device, format, usage, pool) {
    mTarget = GL_TEXTURE_2D;
    // Render targets and depth textures get no memory copy. Their empty data is what makes
    // LockRect fail later.
    const bool cpu = !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    for (uint32_t i = 0; i < levels; ++i) {
        Level l;
        // Each level halves the one before and stops at 1: a 64x16 texture has level 5 at 2x1,
        // since 16 >> 5 is 0.
        l.width = std::max(1u, width >> i);
        l.height = std::max(1u, height >> i);
        l.depth = 1;
        l.pitch = GfxFormatPitch(format, l.width);
        l.slicePitch = l.pitch * GfxFormatRows(format, l.height);
        if (cpu)
            l.data.assign(l.slicePitch, 0);
        mLevels.push_back(std::move(l));
        // One surface per level, made up front and owned by the texture. It forwards its count
        // here, so GetSurfaceLevel can return the same pointer each time.
        mSurfaces.push_back(new GfxSurface(device, GfxSurface::Kind::TextureLevel, this, i, mLevels.back().width,
                                           mLevels.back().height, format));
    }
}

GfxTexture::~GfxTexture() {
    // Surfaces are deleted directly, since their counts were the texture's own. The links back are
    // cut first so that none points at a texture already being destroyed.
    for (GfxSurface* s : mSurfaces) {
        s->mContainer = nullptr;
        s->mForward = nullptr;
        delete s;
    }
}

HRESULT GfxTexture::GetLevelDesc(uint32_t level, GfxSurfaceDesc* d) {
    if (!d || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    *d = {mFormat, D3DRTYPE_SURFACE, mUsage, mPool, 0, 0, mLevels[level].width, mLevels[level].height};
    return S_OK;
}

HRESULT GfxTexture::GetSurfaceLevel(uint32_t level, GfxSurface** surface) {
    if (!surface || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    *surface = mSurfaces[level];
    (*surface)->AddRef();  // counts on the texture
    return S_OK;
}

// Returns a pointer into the level's memory and records what was locked for UnlockRect. There is
// one record per texture, not per level, so a second lock replaces the first one's level,
// rectangle and read-only flag.
HRESULT GfxTexture::LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    if (!locked || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    mReadOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    Level& l = mLevels[level];
    if (l.data.empty())
        return D3DERR_INVALIDCALL;  // render targets are read through GetRenderTargetData
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(l.width) || rect->bottom > int32_t(l.height) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // Compressed offsets count in blocks. In a 64-wide DXT1 level with a pitch of 128, left 8
        // and top 4 give 1 * 128 + 2 * 8 = 144. A corner inside a block rounds down to the start
        // of that block.
        const GfxFormatInfo* f = GfxFindFormat(mFormat);
        if (f && f->compressed)
            offset = size_t(rect->top / 4) * l.pitch + size_t(rect->left / 4) * f->bytes;
        else if (f)
            offset = size_t(rect->top) * l.pitch + size_t(rect->left) * f->bytes;
    }
    mLockedLevel = level;
    mLockedRect = rect ? *rect : GfxRect{0, 0, int32_t(l.width), int32_t(l.height)};
    locked->Pitch = int32_t(l.pitch);
    locked->pBits = l.data.data() + offset;
    return S_OK;
}

HRESULT GfxTexture::UnlockRect(uint32_t level) {
    if (level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    if (!mReadOnlyLock) {
        // Compressed blocks are not split: their level goes up whole.
        const GfxFormatInfo* f = GfxFindFormat(mFormat);
        // The recorded rectangle is trusted only if this is the level locked last; otherwise the
        // whole texture is marked.
        if (level == mLockedLevel && f && !f->compressed)
            NoteWrite(level, mLockedRect);
        else
            NoteWriteAll();
        ++mVersion;
    }
    // Emptied so that an unlock with no new lock reaches NoteWrite with an empty rectangle and
    // marks everything.
    mLockedRect = GfxRect{0, 0, 0, 0};
    mReadOnlyLock = false;
    return S_OK;
}

GfxVolumeTexture::GfxVolumeTexture(GfxDevice* device, uint32_t width, uint32_t height, uint32_t depth,
                                   uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool)
    : GfxBaseTexture(device, format, usage, pool) {
    mTarget = GL_TEXTURE_3D;
    for (uint32_t i = 0; i < levels; ++i) {
        Level l;
        l.width = std::max(1u, width >> i);
        l.height = std::max(1u, height >> i);
        // Depth halves along with width and height, so 32x32x8 is followed by 16x16x4. The slices
        // lie one after another in data, slicePitch bytes apart.
        l.depth = std::max(1u, depth >> i);
        l.pitch = GfxFormatPitch(format, l.width);
        l.slicePitch = l.pitch * GfxFormatRows(format, l.height);
        l.data.assign(size_t(l.slicePitch) * l.depth, 0);
        mLevels.push_back(std::move(l));
    }
}

HRESULT GfxVolumeTexture::GetLevelDesc(uint32_t level, GfxVolumeDesc* d) {
    if (!d || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    const Level& l = mLevels[level];
    *d = {mFormat, D3DRTYPE_VOLUME, mUsage, mPool, l.width, l.height, l.depth};
    return S_OK;
}

// The flags are ignored, so even a read-only lock leads to a full upload mark in UnlockBox.
HRESULT GfxVolumeTexture::LockBox(uint32_t level, GfxLockedBox* locked, const void* box, uint32_t) {
    if (!locked || level >= mLevels.size() || box)
        return D3DERR_INVALIDCALL;  // only whole levels are locked
    Level& l = mLevels[level];
    locked->RowPitch = int32_t(l.pitch);
    locked->SlicePitch = int32_t(l.slicePitch);
    locked->pBits = l.data.data();
    return S_OK;
}

HRESULT GfxVolumeTexture::UnlockBox(uint32_t level) {
    if (level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    NoteWriteAll();
    ++mVersion;
    return S_OK;
}

GfxSurface::GfxSurface(GfxDevice* device, Kind kind, GfxTexture* container, uint32_t level, uint32_t width,
                       uint32_t height, uint32_t format)
    : GfxResource(device), mKind(kind), mContainer(container), mLevel(level), mWidth(width), mHeight(height),
      mFormat(format) {
    // Null for a surface without a texture, which then counts its own references.
    mForward = container;
}

GfxSurface::~GfxSurface() {
    if (mDevice && mGLName) {
        // The kind decides what sort of GL name this is: the back colour buffer is a texture, the
        // others are renderbuffers, and each goes to its own queue.
        if (mKind == Kind::BackColor)
            mDevice->mImpl->QueueTexture(mGLName);
        else
            mDevice->mImpl->QueueRenderbuffer(mGLName);
    }
}

void GfxSurface::OnLastRelease() {
    if (mKind == Kind::BackColor || mKind == Kind::BackDepth) {
        // The count is put back to 1 so the object stays usable when callers release the back
        // buffer to zero. Release still returns 0 in that case.
        mRefs = 1;  // owned by the device
        return;
    }
    delete this;
}

HRESULT GfxSurface::GetDesc(GfxSurfaceDesc* d) {
    if (!d)
        return D3DERR_INVALIDCALL;
    // A texture level reports its texture's usage and pool. A surface standing alone has neither
    // stored, so usage follows from its kind and the pool is the default one.
    uint32_t usage = 0, pool = D3DPOOL_DEFAULT;
    if (mContainer) {
        usage = mContainer->mUsage;
        pool = mContainer->mPool;
    } else if (mKind == Kind::DepthStencil || mKind == Kind::BackDepth) {
        usage = D3DUSAGE_DEPTHSTENCIL;
    } else {
        usage = D3DUSAGE_RENDERTARGET;
    }
    *d = {mFormat, D3DRTYPE_SURFACE, usage, pool, 0, 0, mWidth, mHeight};
    return S_OK;
}

HRESULT GfxSurface::LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    // Only texture levels have memory to lock; surfaces standing alone fail here.
    if (!mContainer)
        return D3DERR_INVALIDCALL;
    return mContainer->LockRect(mLevel, locked, rect, flags);
}

HRESULT GfxSurface::UnlockRect() {
    if (!mContainer)
        return D3DERR_INVALIDCALL;
    return mContainer->UnlockRect(mLevel);
}

// ---- declarations and queries ---------------------------------------------------

GfxVertexDeclaration::GfxVertexDeclaration(GfxDevice* device, std::vector<GfxVertexElement> elements)
    : GfxResource(device), mElements(std::move(elements)) {}

HRESULT GfxVertexDeclaration::GetDeclaration(GfxVertexElement* elements, uint32_t* count) {
    if (!count)
        return D3DERR_INVALIDCALL;
    // The count includes the end marker, which mElements does not hold: three elements need room
    // for four. Calling with null elements returns the size to allocate. When the array is too
    // small the call fails and leaves *count as it was.
    const uint32_t n = uint32_t(mElements.size()) + 1;
    if (elements) {
        if (*count < n)
            return D3DERR_INVALIDCALL;
        std::copy(mElements.begin(), mElements.end(), elements);
        elements[n - 1] = GFX_DECL_END();
    }
    *count = n;
    return S_OK;
}

GfxQuery::GfxQuery(GfxDevice* device, uint32_t type) : GfxResource(device), mType(type) {}

GfxQuery::~GfxQuery() {
    if (mDevice && mGLName)
        mDevice->mImpl->QueueQuery(mGLName);
}

// Counts the samples passed between a begin and an end. The device must be acquired before any GL
// call, and the GL query is made on first use.
HRESULT GfxQuery::Issue(uint32_t flags) {
    if (!mDevice || !mDevice->mImpl->Acquire())
        return D3DERR_INVALIDCALL;
    if (!mGLName)
        glGenQueries(1, &mGLName);
    if (flags & D3DISSUE_BEGIN) {
        // GL refuses to begin a query while one is active on the same target, so a repeated begin
        // closes the running count and starts afresh.
        if (mActive)
            glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, mGLName);
        mActive = true;
        // Until the matching end, GetData answers S_FALSE and does not touch the running query.
        mIssued = false;
    } else if (flags & D3DISSUE_END) {
        if (!mActive) {
            // An end without a begin measures nothing: an empty query.
            glBeginQuery(GL_SAMPLES_PASSED, mGLName);
        }
        glEndQuery(GL_SAMPLES_PASSED);
        mActive = false;
        mIssued = true;
    }
    return S_OK;
}

// Meant to be polled: S_FALSE means not ready, S_OK means the result is in. The result is fetched
// only once GL reports it available, so the call does not wait for the GPU.
HRESULT GfxQuery::GetData(void* data, uint32_t size, uint32_t flags) {
    if (!mDevice || !mDevice->mImpl->Acquire())
        return D3DERR_INVALIDCALL;
    if (!mIssued)
        return S_FALSE;
    GLuint available = 0;
    glGetQueryObjectuiv(mGLName, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) {
        // Without a flush the commands may sit in the driver's queue, and a caller that only polls
        // could wait for a long time.
        if (flags & D3DGETDATA_FLUSH)
            glFlush();
        return S_FALSE;
    }
    GLuint result = 0;
    glGetQueryObjectuiv(mGLName, GL_QUERY_RESULT, &result);
    // A null or too small buffer is left alone and the call still succeeds, so a caller can ask
    // only whether the query has finished.
    if (data && size >= 4)
        std::memcpy(data, &result, 4);
    return S_OK;
}
