/*
 * Supplies the constants, plain records and small constexpr helpers through which the engine and
 * the graphics layer describe states, formats and resources to each other. The enums are unnamed
 * with fixed underlying types, so their values go into the integer fields of the records without a
 * cast. Some groups are plain numbers to compare for equality, others are bits to combine, and the
 * vertex format word packs both kinds. The records have no default values, so whoever creates one
 * must fill it.
 */
#pragma once
// Numbers and small records of the graphics layer. The numeric values are the
// ones the engine stores in its files and tables (render-state numbers, vertex
// format bits, primitive types, texture formats, result codes), so they must
// keep these exact values. Only what the engine uses is declared.

#include <cstdint>

// ---- Result codes -------------------------------------------------------
#ifndef ENGINE_HRESULT_DEFINED
#define ENGINE_HRESULT_DEFINED
using HRESULT = int32_t;
// This block drops out when ENGINE_HRESULT_DEFINED is already set; whoever sets it must supply the
// type, these codes and both tests.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set, which makes them negative as int32_t: 0x80004005 becomes
// -2147467259. The sign is what the two tests below look at.
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT E_ACCESSDENIED = int32_t(0x80070005u);
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
// S_FALSE (1) passes as success too, so comparing with S_OK is a stricter test than this one.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
#endif

// These follow the same sign rule; the low word tells them apart, such as 0x086C (2156) for
// D3DERR_INVALIDCALL.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = int32_t(0x88760827u);
constexpr HRESULT D3DERR_NOTFOUND = int32_t(0x88760866u);
constexpr HRESULT D3DERR_MOREDATA = int32_t(0x88760867u);
constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = int32_t(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = int32_t(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x8876086Cu);

// ---- Render states ------------------------------------------------------
enum : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // By Direct3D convention the fog start, end and density and both depth bias states carry the
    // bits of a float in the 32-bit state value: 1.0f travels as 0x3F800000, not as 1.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    // The CCW_ states describe counterclockwise faces and matter only while
    // D3DRS_TWOSIDEDSTENCILMODE is on.
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    // The three alpha states from here on apply only while D3DRS_SEPARATEALPHABLENDENABLE is on;
    // otherwise alpha blends like color.
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// Larger than the highest state number above (209), so a table of this length can be indexed by
// the state number itself, with unused slots in the gaps.
constexpr uint32_t kGfxRenderStateCount = 256;

enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum : uint32_t {
    // Factors start at 1, so a zero-filled value is no valid factor and does not mean
    // D3DBLEND_ZERO.
    D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11, D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14, D3DBLEND_INVBLENDFACTOR = 15,
};
enum : uint32_t {
    D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5,
};
// The name gives the winding that is discarded: D3DCULL_CCW drops counterclockwise triangles and
// keeps clockwise ones.
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t {
    // The value minus one is a mask of less (1), equal (2) and greater (4): D3DCMP_LESSEQUAL is 4,
    // and 4 - 1 = 3 = 1 | 2. The GL comparison enums run in the same order from GL_NEVER.
    D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum : uint32_t {
    // The SAT forms stop at the limits, while INCR and DECR wrap: with 8 stencil bits, 255 goes to
    // 255 with INCRSAT but to 0 with INCR.
    D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4, D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8,
};
enum : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };

// ---- Texture stages and samplers ----------------------------------------
enum : uint32_t {
    D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4, D3DTSS_ALPHAARG1 = 5, D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11, D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
// Table length for indexing by stage state number; the highest number listed above is 24.
constexpr uint32_t kGfxStageStateCount = 33;
enum : uint32_t {
    D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4, D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8, D3DTOP_SUBTRACT = 10,
    D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14, D3DTOP_BLENDCURRENTALPHA = 16,
};
enum : uint32_t {
    // An argument is a source in the low four bits plus optional modifier bits. D3DTA_TEXTURE |
    // D3DTA_COMPLEMENT is 0x12, and masking with D3DTA_SELECTMASK gives back 2.
    D3DTA_SELECTMASK = 0x0F, D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3, D3DTA_SPECULAR = 4, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20,
};
enum : uint32_t {
    D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3, D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6, D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8, D3DSAMP_MAXMIPLEVEL = 9, D3DSAMP_MAXANISOTROPY = 10,
};
// Sampler state numbers run from 1 to 10 here, so each is a valid index into a table of this
// length.
constexpr uint32_t kGfxSamplerStateCount = 14;
enum : uint32_t {
    D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4, D3DTADDRESS_MIRRORONCE = 5,
};
// NONE makes sense for the mip filter, where it turns mipmapping off.
enum : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };
// PinSamplers keeps one bit per stage in a 32-bit mask, so this must not grow beyond 32.
constexpr uint32_t kGfxMaxStages = 16;
// Pixel-shader constant registers (c0..c31).
constexpr uint32_t kGfxPixelRegisters = 32;

// ---- Transforms -----------------------------------------------------------
enum : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

// ---- Primitives, clears, locks --------------------------------------------
enum : uint32_t {
    // The type decides how many vertices n primitives take: 3n for a triangle list, n + 2 for a
    // strip or fan. Five triangles need 15 or 7.
    D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6,
};
// Bits to combine: clearing color, depth and stencil together is 7.
enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum : uint32_t {
    D3DLOCK_READONLY = 0x10, D3DLOCK_NOSYSLOCK = 0x800, D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000, D3DLOCK_DONOTWAIT = 0x4000, D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};

// ---- Vertex formats -------------------------------------------------------
enum : uint32_t {
    // The position kinds are values within this mask, not separate bits: D3DFVF_XYZB1 (0x006)
    // contains the bits of both XYZ and XYZRHW. Mask first, then compare for equality; testing a
    // single bit gives false matches.
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_XYZ = 0x002, D3DFVF_XYZRHW = 0x004,
    D3DFVF_XYZB1 = 0x006, D3DFVF_XYZB2 = 0x008, D3DFVF_XYZB3 = 0x00A,
    D3DFVF_XYZB4 = 0x00C, D3DFVF_XYZB5 = 0x00E, D3DFVF_XYZW = 0x4002,
    D3DFVF_NORMAL = 0x010, D3DFVF_PSIZE = 0x020, D3DFVF_DIFFUSE = 0x040, D3DFVF_SPECULAR = 0x080,
    // The number of coordinate sets is a count, not a set of flags: 0x200 masked and shifted right
    // by 8 gives 2.
    D3DFVF_TEXCOUNT_MASK = 0xF00, D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_TEX0 = 0x000, D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200, D3DFVF_TEX3 = 0x300,
    D3DFVF_TEX4 = 0x400, D3DFVF_TEX5 = 0x500, D3DFVF_TEX6 = 0x600, D3DFVF_TEX7 = 0x700,
    D3DFVF_TEX8 = 0x800,
    D3DFVF_LASTBETA_UBYTE4 = 0x1000, D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};
// Texture coordinate sizes in the FVF: 2 bits per set from bit 16.
enum : uint32_t {
    // Two components are coded as 0, so a set whose bits are left clear has two. That is why no
    // size helper for 2 is needed below.
    D3DFVF_TEXTUREFORMAT1 = 3, D3DFVF_TEXTUREFORMAT2 = 0,
    D3DFVF_TEXTUREFORMAT3 = 1, D3DFVF_TEXTUREFORMAT4 = 2,
};
// Set i takes bits 16 + 2i and 17 + 2i: for i = 1 the result is 3 << 18 = 0xC0000. The index must
// stay at 7 or below, since set 7 already uses bits 30 and 31.
constexpr uint32_t D3DFVF_TEXCOORDSIZE1(uint32_t i) { return D3DFVF_TEXTUREFORMAT1 << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(uint32_t i) { return D3DFVF_TEXTUREFORMAT3 << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE4(uint32_t i) { return D3DFVF_TEXTUREFORMAT4 << (i * 2 + 16); }

enum : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3,
    // Integer types without N reach the shader as whole numbers, those with N are scaled: a byte
    // of 255 reads as 255.0 from UBYTE4 and as 1.0 from UBYTE4N.
    D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_SHORT2 = 6, D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8, D3DDECLTYPE_SHORT2N = 9, D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_USHORT2N = 11, D3DDECLTYPE_USHORT4N = 12,
    D3DDECLTYPE_FLOAT16_2 = 15, D3DDECLTYPE_FLOAT16_4 = 16, D3DDECLTYPE_UNUSED = 17,
};
enum : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };
enum : uint8_t {
    // A usage names an input only together with UsageIndex; two texture coordinate sets share
    // D3DDECLUSAGE_TEXCOORD and differ in the index.
    D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3, D3DDECLUSAGE_PSIZE = 4, D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7, D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10, D3DDECLUSAGE_FOG = 11,
};

// One element of a vertex declaration; a list ends with an element whose
// stream is 0xFF (GFX_DECL_END).
struct GfxVertexElement {
    uint16_t Stream;
    // Byte offset of the element within one vertex of its own stream, not across streams.
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// Expands to a bare brace list in the field order of GfxVertexElement, so it fits only inside an
// initializer, and reordering the fields would break it.
#define GFX_DECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}
constexpr uint32_t kGfxMaxStreams = 2;

// ---- Formats, pools, usage ------------------------------------------------
constexpr uint32_t GfxFourCC(char a, char b, char c, char d) {
    // The first character lands in the lowest byte, so "DXT1" becomes 0x31545844. The cast to
    // uint8_t comes first because a negative char would otherwise fill the upper bytes with ones.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
enum : uint32_t {
    D3DFMT_UNKNOWN = 0,
    // Names list channels from the highest bits down, so on a little-endian machine A8R8G8B8 lies
    // in memory as B, G, R, A, while A8B8G8R8 lies as R, G, B, A.
    D3DFMT_R8G8B8 = 20, D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22, D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24, D3DFMT_A1R5G5B5 = 25, D3DFMT_A4R4G4B4 = 26, D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32, D3DFMT_X8B8G8R8 = 33, D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36, D3DFMT_L8 = 50, D3DFMT_A8L8 = 51,
    D3DFMT_D16_LOCKABLE = 70, D3DFMT_D32 = 71, D3DFMT_D24S8 = 75, D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80, D3DFMT_D24FS8 = 83,
    D3DFMT_INDEX16 = 101, D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111, D3DFMT_G16R16F = 112, D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114, D3DFMT_G32R32F = 115, D3DFMT_A32B32G32R32F = 116,
    D3DFMT_DXT1 = GfxFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = GfxFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = GfxFourCC('D', 'X', 'T', '5'),
};
enum : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum : uint32_t {
    D3DUSAGE_RENDERTARGET = 0x1, D3DUSAGE_DEPTHSTENCIL = 0x2, D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_DYNAMIC = 0x200, D3DUSAGE_AUTOGENMIPMAP = 0x400,
};
enum : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_VOLUME = 2, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VOLUMETEXTURE = 4 };

// ---- Queries --------------------------------------------------------------
enum : uint32_t { D3DQUERYTYPE_OCCLUSION = 9 };
// BEGIN has the larger value although it is issued first; an occlusion query counts what is drawn
// between the two.
enum : uint32_t { D3DISSUE_END = 1, D3DISSUE_BEGIN = 2 };
enum : uint32_t { D3DGETDATA_FLUSH = 1 };

// ---- Device creation --------------------------------------------------------
enum : uint32_t { D3DDEVTYPE_HAL = 1 };
enum : uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
enum : uint32_t { D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u };
enum : uint32_t { D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2 };
enum : uint32_t {
    D3DCREATE_PUREDEVICE = 0x10, D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    D3DCREATE_NOWINDOWCHANGES = 0x800,
};
constexpr uint32_t D3D_SDK_VERSION = 32;

// ---- Records ----------------------------------------------------------------
struct GfxRect {
    // By convention right and bottom lie just outside the rectangle, so left 10 and right 74 make
    // a width of 64.
    int32_t left, top, right, bottom;
};

struct GfxViewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct GfxSurfaceDesc {
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct GfxVolumeDesc {
    uint32_t Format, Type, Usage, Pool, Width, Height, Depth;
};

struct GfxLockedRect {
    // Bytes from one row to the next, which can exceed the width times the pixel size. Step rows
    // by this value, not by a computed one; for DXT formats a row is a row of 4x4 blocks.
    int32_t Pitch;
    void* pBits;
};

struct GfxLockedBox {
    int32_t RowPitch;
    // Bytes from one depth slice to the next: the texel row y of slice z starts at z * SlicePitch
    // + y * RowPitch.
    int32_t SlicePitch;
    void* pBits;
};

struct GfxBufferDesc {
    uint32_t Format, Type, Usage, Pool, Size, FVF;
};

// Only a pointer to the window is held below, so this declaration is enough and no platform header
// is pulled in.
class AWindow;

struct GfxPresentParams {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    uint32_t BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t SwapEffect;
    AWindow* hDeviceWindow;
    int32_t Windowed;
    // A flag, nonzero for on; the format in the next field counts only when it is set.
    int32_t EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

// The capabilities the engine fetches. It tests none of them; they describe
// what the layer offers.
struct GfxCaps {
    uint32_t DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxStreams;
    uint32_t MaxPrimitiveCount;
    uint32_t MaxVertexIndex;
    uint32_t MaxUserClipPlanes;
    uint32_t VertexShaderVersion;
    uint32_t PixelShaderVersion;
    uint32_t MaxVertexShaderConst;
    uint32_t NumSimultaneousRTs;
};

// A 4x4 float matrix in the engine's layout: row vectors, translation in the
// fourth row (elements 12, 13, 14).
struct GfxMatrix {
    // Element (row, column) is m[row * 4 + column], so x' = x * m[0] + y * m[4] + z * m[8] +
    // m[12]. With row vectors the product A * B applies A first. GL's column-major reading of the
    // same array gives the matching column-vector transform without a transpose.
    float m[16];
};

// Fixed-function lighting: the layer lights with light 0 only, and only a
// directional one (the previews' light).
enum : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
enum : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

struct GfxColorValue {
    // Separate float channels, unlike color states such as D3DRS_FOGCOLOR, which pack a color into
    // one 32-bit value.
    float r, g, b, a;
};

struct GfxLight {
    uint32_t Type;
    GfxColorValue Diffuse;
    GfxColorValue Specular;
    GfxColorValue Ambient;
    // Position, range, attenuation and the cone angles have no meaning for a directional light;
    // only the direction and the colors do.
    float Position[3];
    // Points the way the light travels, so a diffuse term uses the negated vector against the
    // normal.
    float Direction[3];
    float Range;
    float Falloff;
    float Attenuation0, Attenuation1, Attenuation2;
    float Theta, Phi;
};

struct GfxMaterial {
    GfxColorValue Diffuse;
    GfxColorValue Ambient;
    GfxColorValue Specular;
    GfxColorValue Emissive;
    // The specular exponent: larger values give a smaller, sharper highlight.
    float Power;
};

// The ones sit at elements 0, 5, 10 and 15. Being inline, it is one object for the whole program,
// however many files include it.
inline constexpr GfxMatrix kGfxIdentityMatrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
