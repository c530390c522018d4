#pragma once
// Image files to and from textures: DDS (DXT1/3/5 and uncompressed, with mip
// chains and volumes), BMP (1 to 32-bit, RLE8 and RLE4, alpha kept) and TGA
// (colour-mapped, true-colour and grey, plain or RLE, any corner order) are
// read by our own code; PNG through libpng and JPG through libjpeg-turbo.
// Textures save as BMP, PNG, TGA or JPG (stb_image_write), and rescale with
// stb_image_resize.
//
// Sizes follow the rules the engine was written against: a "default" size is
// the file's size rounded up to a power of two, "default non-power-of-two" and
// "from file" keep the file's size, and an explicit size rescales the image.
// Every reader checks each length against the bytes it was given, so
// truncated or hostile files fail with a reason instead of reading past them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

// Image file kinds (the numbers the engine passes when it saves).
enum : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

// Size and level requests.
constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;

// Filters. Scaling always uses a smooth filter; NONE and POINT ask for no
// filtering and are honoured only where no scaling is needed.
enum : uint32_t {
    D3DX_FILTER_NONE = 1,
    D3DX_FILTER_POINT = 2,
    D3DX_FILTER_LINEAR = 3,
    D3DX_FILTER_TRIANGLE = 4,
    D3DX_FILTER_BOX = 5,
};

// The file could not be read as an image.
constexpr HRESULT D3DXERR_INVALIDDATA = int32_t(0x88760B59u);

struct GfxImageInfo {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    uint32_t Format;
    uint32_t ResourceType;     // D3DRTYPE_TEXTURE or D3DRTYPE_VOLUMETEXTURE
    uint32_t ImageFileFormat;  // D3DXIFF_*
};

// Largest side we read (the device's texture limit).
constexpr uint32_t kGfxImageMaxSide = 8192;
constexpr uint32_t kGfxImageMaxDepth = 2048;

struct GfxImageLevel {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t pitch = 0;       // bytes of one row (one block row for DXT)
    uint32_t slicePitch = 0;  // bytes of one slice
    std::vector<uint8_t> data;
};

// A decoded file. Uncompressed pixels are always 32-bit B, G, R, A bytes
// (D3DFMT_A8R8G8B8, or D3DFMT_X8R8G8B8 with alpha 255 when the file has no
// alpha); DXT levels keep their blocks.
struct GfxImage {
    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t fileFormat = D3DXIFF_BMP;
    uint32_t resourceType = D3DRTYPE_TEXTURE;
    // The format the file stores (e.g. D3DFMT_R8G8B8 for a 24-bit BMP).
    uint32_t fileFormatCode = D3DFMT_UNKNOWN;
    std::vector<GfxImageLevel> levels;

    uint32_t Width() const { return levels.empty() ? 0 : levels[0].width; }
    uint32_t Height() const { return levels.empty() ? 0 : levels[0].height; }
    uint32_t Depth() const { return levels.empty() ? 0 : levels[0].depth; }
};

// How a reader ended; a refusal (kBad) always says why in *error.
enum class GfxImageStatus { kOk, kBad };

// Any supported file, chosen by its signature (TGA, which has none, for the
// rest). False with the reason in *error.
bool GfxDecodeImage(const void* data, size_t size, GfxImage& out, std::string* error = nullptr);
// The readers of each kind.
GfxImageStatus GfxDecodeDds(const uint8_t* data, size_t size, GfxImage& out, std::string* error = nullptr);
GfxImageStatus GfxDecodeBmp(const uint8_t* data, size_t size, GfxImage& out, std::string* error = nullptr);
GfxImageStatus GfxDecodeTga(const uint8_t* data, size_t size, GfxImage& out, std::string* error = nullptr);
GfxImageStatus GfxDecodePng(const uint8_t* data, size_t size, GfxImage& out, std::string* error = nullptr);
GfxImageStatus GfxDecodeJpeg(const uint8_t* data, size_t size, GfxImage& out, std::string* error = nullptr);

// What a BMP file holds, known from its headers and size alone.
struct GfxBmpInfo {
    uint32_t width = 0, height = 0;
    // When the file stores its texels as B, G, R, A bytes the decoder would
    // return unchanged (32 bits, 8-bit channels in that order, alpha among
    // them): the picture's top row in the file, and the bytes from a row to
    // the one below it (negative in a bottom-up file). Null otherwise.
    const uint8_t* top = nullptr;
    ptrdiff_t pitch = 0;
    uint64_t topOffset = 0;  // of that row from the file's start
};
// Checks a BMP file as GfxDecodeBmp does, with the same answer and reason,
// but decodes no pixel (the codes of a compressed file are walked).
GfxImageStatus GfxCheckBmp(const uint8_t* data, size_t size, GfxBmpInfo& info, std::string* error = nullptr);
// The same check from the file's first headSize bytes and its size, for a
// caller that would not read the whole file to judge it. complete is false
// when the answer needs bytes past the head (a compressed file's codes, a
// header or palette running past it); the result is then kBad, with no
// reason given.
GfxImageStatus GfxCheckBmpHead(const uint8_t* head, size_t headSize, size_t fileSize, GfxBmpInfo& info,
                               bool& complete, std::string* error = nullptr);

// For files whose fourth byte may or may not be alpha: true when any alpha
// byte of the B, G, R, A level is set; otherwise makes every pixel opaque.
bool GfxKeepAlphaIfUsed(GfxImageLevel& level);

// One level as B, G, R, A bytes, width * 4 per row, slices one after another.
bool GfxImageLevelToBgra(const GfxImage& image, size_t level, std::vector<uint8_t>& out);

// Encoders of B, G, R, A pixels (top row first). A BMP with alpha is 32-bit
// with an alpha mask, so readers keep the alpha; without alpha it is 24-bit.
bool GfxEncodeBmp(const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha, std::vector<uint8_t>& out);
// The headers GfxEncodeBmp writes before the rows of such a picture.
void GfxBmpHeader(uint32_t width, uint32_t height, bool withAlpha, std::vector<uint8_t>& out);
// BMP, PNG, TGA or JPG; false for other kinds.
bool GfxEncodeImage(uint32_t fileFormat, const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha,
                    std::vector<uint8_t>& out);
// A PNG through libpng at a zlib level (0 to 9; 1 is the fastest that
// compresses), with text chunks (keyword, Latin-1 text) before the pixels.
struct GfxPngText {
    std::string keyword;
    std::string text;
};
bool GfxEncodePng(const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha, int32_t zlibLevel,
                  const std::vector<GfxPngText>& texts, std::vector<uint8_t>& out);
// The text of a keyword among the text chunks before a PNG's pixels; the
// bytes up to its first pixel chunk suffice. False when there is none or the
// bytes are no PNG.
bool GfxReadPngText(const uint8_t* data, size_t size, const std::string& keyword, std::string& text);
// Writes through a temporary file in the same folder and a rename.
bool GfxWriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// The size a texture gets for a requested size and the file's size.
uint32_t GfxImageTargetSize(uint32_t requested, uint32_t fileSize);
// Number of levels of a full mip chain.
uint32_t GfxFullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

// The stb-backed parts (ImageStb.cpp).
bool GfxStbResize(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh);
bool GfxStbEncode(uint32_t fileFormat, const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha,
                  std::vector<uint8_t>& out);

// ---- texture helpers in the engine's shape

HRESULT GfxGetImageInfoFromFileInMemory(const void* data, uint32_t size, GfxImageInfo* info);
// width/height: D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE or a size;
// mipLevels: 0 or D3DX_DEFAULT for a full chain, D3DX_FROM_FILE, or a count;
// format: D3DFMT_UNKNOWN keeps the file's. A non-zero colour key (0xAARRGGBB)
// makes matching pixels transparent black. palette must be null.
HRESULT GfxCreateTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t width,
                                           uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                           uint32_t pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                           GfxImageInfo* srcInfo, void* palette, GfxTexture** texture);
HRESULT GfxCreateTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size, GfxTexture** texture);
// Volume files keep their size and levels; a 2D image becomes one slice.
// Volumes hold uncompressed pixels (DXT volumes are decoded).
HRESULT GfxCreateVolumeTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size,
                                               GfxVolumeTexture** texture);

// Level 0 of a texture, or a surface (texture level or render target), as
// B, G, R, A pixels; hasAlpha tells whether the format carries alpha.
HRESULT GfxReadTexturePixels(GfxTexture* texture, uint32_t level, std::vector<uint8_t>& bgra, uint32_t& width,
                             uint32_t& height, bool& hasAlpha);
HRESULT GfxReadSurfacePixels(GfxSurface* surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height,
                             bool& hasAlpha);
// Saves level 0 of a texture or a surface to a native path (BMP, PNG, TGA or JPG).
HRESULT GfxSaveTextureToFile(const char* path, uint32_t fileFormat, GfxTexture* texture, const void* palette);
HRESULT GfxSaveSurfaceToFile(const char* path, uint32_t fileFormat, GfxSurface* surface, const void* palette,
                             const GfxRect* rect);
