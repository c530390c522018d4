// Textures made from image files, and textures and surfaces saved as images.

#include <algorithm>
#include <cstring>

#include "platform/gfx/Image.h"

namespace {

// Halves a B, G, R, A picture (each side at least 1) by averaging 2x2 blocks.
void HalveBgra(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, std::vector<uint8_t>& dst, uint32_t dw,
               uint32_t dh) {
    // Resizes and clears dst, so the caller can hand in the same buffer for level after level.
    dst.assign(size_t(dw) * dh * 4, 0);
    for (uint32_t y = 0; y < dh; ++y) {
        // The clamps matter when a side is already 1: both indices become 0, so a 4x1 picture
        // averages each pair of texels counted twice instead of reading past the only row.
        const uint32_t y0 = std::min(sh - 1, y * 2), y1 = std::min(sh - 1, y * 2 + 1);
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t x0 = std::min(sw - 1, x * 2), x1 = std::min(sw - 1, x * 2 + 1);
            for (int c = 0; c < 4; ++c) {
                const uint32_t sum = src[(size_t(y0) * sw + x0) * 4 + c] + src[(size_t(y0) * sw + x1) * 4 + c] +
                                     src[(size_t(y1) * sw + x0) * 4 + c] + src[(size_t(y1) * sw + x1) * 4 + c];
                // Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7 and give (7 + 2) / 4 = 2, where
                // plain division would give 1. Four times 255 still gives 255, so the cast loses
                // nothing.
                dst[(size_t(y) * dw + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
        }
    }
}

// Copies one level into the texture under a lock. rows counts stored rows, not pixel rows, which
// differ for block-compressed formats.
HRESULT FillLevel(GfxTexture* texture, uint32_t level, const uint8_t* src, uint32_t srcPitch, uint32_t rows) {
    GfxLockedRect locked{};
    const HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // The two pitches may differ, so each row is copied on its own and only as far as the shorter
    // one. With a source pitch of 12 and a locked pitch of 16, 12 bytes are copied and the last 4
    // of the row stay untouched.
    const uint32_t bytes = std::min(srcPitch, uint32_t(locked.Pitch));
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch),
                    src + size_t(y) * srcPitch, bytes);
    return texture->UnlockRect(level);
}

// A null info is accepted because the source description is optional for texture creation.
void FillInfo(const GfxImage& image, GfxImageInfo* info) {
    if (!info)
        return;
    info->Width = image.Width();
    info->Height = image.Height();
    info->Depth = image.Depth();
    info->MipLevels = uint32_t(image.levels.size());
    // Reports the format the file stored rather than the decoded one where the decoder recorded
    // it: a grey JPEG is decoded to D3DFMT_X8R8G8B8 but reported as D3DFMT_L8.
    info->Format = image.fileFormatCode != D3DFMT_UNKNOWN ? image.fileFormatCode : image.format;
    info->ResourceType = image.resourceType;
    info->ImageFileFormat = image.fileFormat;
}

// Clears the texels equal to key to transparent black. The key is 0xAARRGGBB and alpha takes part
// in the comparison: bytes 255, 0, 255, 255 match 0xFFFF00FF but not 0x00FF00FF.
void ApplyColorKey(std::vector<uint8_t>& bgra, uint32_t key) {
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const uint32_t px = uint32_t(bgra[i]) | uint32_t(bgra[i + 1]) << 8 | uint32_t(bgra[i + 2]) << 16 |
                            uint32_t(bgra[i + 3]) << 24;
        if (px == key)
            std::memset(&bgra[i], 0, 4);
    }
}

}  // namespace

// Decodes the whole image just to describe it, so the call costs as much as a full decode. info is
// left unwritten when decoding fails.
HRESULT GfxGetImageInfoFromFileInMemory(const void* data, uint32_t size, GfxImageInfo* info) {
    if (!data || !size || !info)
        return D3DERR_INVALIDCALL;
    GfxImage image;
    if (!GfxDecodeImage(data, size, image))
        return D3DXERR_INVALIDDATA;
    FillInfo(image, info);
    return S_OK;
}

// Builds the texture in one of two ways: the file's levels are copied as they are when size,
// format and count fit, otherwise one level is widened to 32 bits, scaled, and halved down the
// chain. The two unnamed parameters have no effect, and a palette is refused. *texture stays null
// unless everything succeeds.
HRESULT GfxCreateTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t width,
                                           uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                           uint32_t pool, uint32_t, uint32_t, uint32_t colorKey,
                                           GfxImageInfo* srcInfo, void* palette, GfxTexture** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !data || !size || palette)
        return D3DERR_INVALIDCALL;
    GfxImage image;
    if (!GfxDecodeImage(data, size, image) || image.levels.empty())
        return D3DXERR_INVALIDDATA;
    // Filled before the texture is created, so the caller has the description even if creation
    // then fails.
    FillInfo(image, srcInfo);

    const uint32_t w = std::max(1u, GfxImageTargetSize(width, image.Width()));
    const uint32_t h = std::max(1u, GfxImageTargetSize(height, image.Height()));
    const uint32_t full = GfxFullMipCount(w, h);
    // Zero and D3DX_DEFAULT both ask for the full chain. The clamp below then limits an explicit
    // count or the file's own: 20 requested where 9 are possible gives 9.
    uint32_t levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? full
                      : mipLevels == D3DX_FROM_FILE                ? uint32_t(image.levels.size())
                                                                   : mipLevels;
    levels = std::clamp(levels, 1u, full);

    // A smaller size that one of the file's levels already has is taken from
    // that level, so a quality reduction of a mipped file needs no rescaling.
    size_t first = image.levels.size();
    // first keeps the value levels.size() when nothing matches, which the tests below read as "not
    // found". Levels deeper than one slice are passed over.
    for (size_t i = 0; i < image.levels.size(); ++i)
        if (image.levels[i].width == w && image.levels[i].height == h && image.levels[i].depth == 1) {
            first = i;
            break;
        }
    const bool wantsFileFormat = format == D3DFMT_UNKNOWN || format == image.format;
    // The file must hold every level wanted from the match onward. A 1024x1024 file with 11
    // levels, asked for 9 levels at 256x256, matches at index 2, and 2 + 9 <= 11 allows the copy.
    // A colour key rules it out because the pixels have to be edited.
    const bool copyLevels = first < image.levels.size() && first + levels <= image.levels.size() &&
                            wantsFileFormat && colorKey == 0;
    uint32_t target = wantsFileFormat ? image.format : format;
    if (!copyLevels) {
        // Pixels that pass through our own scaling are 32-bit.
        if (target != D3DFMT_A8R8G8B8 && target != D3DFMT_X8R8G8B8)
            target = image.format == D3DFMT_X8R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
        // Keyed texels become transparent, so the format needs a real alpha channel even if the
        // file had none.
        if (colorKey)
            target = D3DFMT_A8R8G8B8;
    }

    GfxTexture* t = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, target, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    // From here on the count is the one the texture reports, not the one requested.
    levels = t->GetLevelCount();
    if (copyLevels) {
        for (uint32_t i = 0; i < levels && SUCCEEDED(hr); ++i) {
            const GfxImageLevel& l = image.levels[first + i];
            hr = FillLevel(t, i, l.data.data(), l.pitch, GfxFormatRows(target, l.height));
        }
    } else {
        std::vector<uint8_t> src, cur, next;
        // Starts from the level that already has the wanted size, if there is one, otherwise from
        // the file's first level.
        size_t from = first < image.levels.size() ? first : 0;
        // Errors from here on are kept in hr instead of returned at once, because the texture
        // already exists and must reach the Release at the end.
        if (!GfxImageLevelToBgra(image, from, src))
            hr = D3DXERR_INVALIDDATA;
        const GfxImageLevel& l = image.levels[from];
        if (SUCCEEDED(hr)) {
            cur.resize(size_t(w) * h * 4);
            if (!GfxStbResize(src.data(), l.width, l.height, cur.data(), w, h))
                hr = E_OUTOFMEMORY;
        }
        // Applied once, after scaling and before any halving, so the smaller levels are averaged
        // from texels that are already cleared.
        if (SUCCEEDED(hr) && colorKey)
            ApplyColorKey(cur, colorKey);
        uint32_t lw = w, lh = h;
        // Each pass writes the current level and then makes the next from it, so the order
        // matters: cur must match lw and lh when FillLevel runs.
        for (uint32_t i = 0; i < levels && SUCCEEDED(hr); ++i) {
            if (target == D3DFMT_X8R8G8B8)
                for (size_t k = 3; k < cur.size(); k += 4)
                    cur[k] = 255;
            hr = FillLevel(t, i, cur.data(), lw * 4, lh);
            if (i + 1 < levels) {
                // Each side stops at 1 while the other goes on shrinking: 4x1, 2x1, 1x1.
                const uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
                HalveBgra(cur, lw, lh, next, nw, nh);
                // Swapping reuses the two buffers down the chain without copying pixels.
                cur.swap(next);
                lw = nw;
                lh = nh;
            }
        }
    }
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return S_OK;
}

HRESULT GfxCreateTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size, GfxTexture** texture) {
    return GfxCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                              nullptr, nullptr, texture);
}

// Takes size, depth and level count from the file with no scaling. The pixels are always widened
// to 32 bits, whatever format the file holds.
HRESULT GfxCreateVolumeTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size,
                                               GfxVolumeTexture** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !data || !size)
        return D3DERR_INVALIDCALL;
    GfxImage image;
    if (!GfxDecodeImage(data, size, image) || image.levels.empty())
        return D3DXERR_INVALIDDATA;
    const uint32_t format = image.format == D3DFMT_X8R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    GfxVolumeTexture* v = nullptr;
    HRESULT hr = device->CreateVolumeTexture(image.Width(), image.Height(), image.Depth(),
                                             uint32_t(image.levels.size()), 0, format, D3DPOOL_MANAGED, &v, nullptr);
    if (FAILED(hr))
        return hr;
    std::vector<uint8_t> bgra;
    for (uint32_t i = 0; i < v->GetLevelCount() && SUCCEEDED(hr); ++i) {
        if (!GfxImageLevelToBgra(image, i, bgra)) {
            hr = D3DXERR_INVALIDDATA;
            break;
        }
        const GfxImageLevel& l = image.levels[i];
        GfxLockedBox box{};
        hr = v->LockBox(i, &box, nullptr, 0);
        if (FAILED(hr))
            break;
        // The decoded level is tightly packed while the locked box has its own row and slice
        // pitches, so rows are copied one by one. In a level of 4x4 slices, row 2 of slice 1
        // starts at byte (1 * 4 + 2) * 4 * 4 = 96.
        for (uint32_t z = 0; z < l.depth; ++z)
            for (uint32_t y = 0; y < l.height; ++y)
                std::memcpy(static_cast<uint8_t*>(box.pBits) + size_t(z) * uint32_t(box.SlicePitch) +
                                size_t(y) * uint32_t(box.RowPitch),
                            bgra.data() + (size_t(z) * l.height + y) * l.width * 4, size_t(l.width) * 4);
        hr = v->UnlockBox(i);
    }
    if (FAILED(hr)) {
        v->Release();
        return hr;
    }
    *texture = v;
    return S_OK;
}

// ---- saving ---------------------------------------------------------------------------

namespace {

// Widens a locked level of a supported format to B, G, R, A bytes.
bool LevelToBgra(uint32_t format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                 std::vector<uint8_t>& out, bool& hasAlpha) {
    out.assign(size_t(width) * height * 4, 0);
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(out.data() + size_t(y) * width * 4, bits + size_t(y) * pitch, size_t(width) * 4);
        hasAlpha = format == D3DFMT_A8R8G8B8;
        // The fourth byte of an X8 format carries no meaning, so it is set to opaque before an
        // encoder or caller can take it for alpha.
        if (!hasAlpha)
            for (size_t i = 3; i < out.size(); i += 4)
                out[i] = 255;
        return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = bits + size_t(y) * pitch + x * 4;
                uint8_t* d = out.data() + (size_t(y) * width + x) * 4;
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = format == D3DFMT_A8B8G8R8 ? s[3] : 255;
            }
        hasAlpha = format == D3DFMT_A8B8G8R8;
        return true;
    // DXT1 counts as having alpha too, since its blocks can encode fully transparent texels.
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        GfxDecodeDXT(format, bits, width, height, out.data());
        hasAlpha = true;
        return true;
    default:
        return false;
    }
}

// Encodes the pixels, or just the part inside rect, and writes the file. Cropping replaces the
// contents of the caller's bgra. A bad rectangle or a failed encoding gives D3DERR_INVALIDCALL, a
// failed write E_FAIL.
HRESULT Save(const char* path, uint32_t fileFormat, std::vector<uint8_t>& bgra, uint32_t width, uint32_t height,
             bool hasAlpha, const GfxRect* rect) {
    if (rect) {
        // right and bottom are exclusive, and the rectangle must be non-empty and lie wholly
        // inside the picture: left 2, top 1, right 5, bottom 3 gives 3x2 pixels.
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width) || rect->bottom > int32_t(height) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        const uint32_t rw = uint32_t(rect->right - rect->left), rh = uint32_t(rect->bottom - rect->top);
        std::vector<uint8_t> part(size_t(rw) * rh * 4);
        for (uint32_t y = 0; y < rh; ++y)
            std::memcpy(part.data() + size_t(y) * rw * 4,
                        bgra.data() + (size_t(rect->top + int32_t(y)) * width + uint32_t(rect->left)) * 4,
                        size_t(rw) * 4);
        bgra.swap(part);
        width = rw;
        height = rh;
    }
    std::vector<uint8_t> bytes;
    if (!GfxEncodeImage(fileFormat, bgra.data(), width, height, hasAlpha && fileFormat != D3DXIFF_JPG, bytes))
        return D3DERR_INVALIDCALL;
    return GfxWriteFileAtomic(path ? path : "", bytes) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GfxReadTexturePixels(GfxTexture* texture, uint32_t level, std::vector<uint8_t>& bgra, uint32_t& width,
                             uint32_t& height, bool& hasAlpha) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    GfxSurface* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(level, &surface);
    if (FAILED(hr))
        return hr;
    // The surface is released whether or not the read worked; only then is the result returned.
    hr = GfxReadSurfacePixels(surface, bgra, width, height, hasAlpha);
    surface->Release();
    return hr;
}

HRESULT GfxReadSurfacePixels(GfxSurface* surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height,
                             bool& hasAlpha) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    GfxSurfaceDesc desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    width = desc.Width;
    height = desc.Height;
    GfxLockedRect locked{};
    // A failed lock is not an error here: it leads to the slower readback through the device
    // below.
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // The result is held until after the unlock, so an unsupported format does not leave the
        // surface locked.
        const bool ok = LevelToBgra(desc.Format, static_cast<const uint8_t*>(locked.pBits), uint32_t(locked.Pitch),
                                    width, height, bgra, hasAlpha);
        surface->UnlockRect();
        return ok ? S_OK : D3DERR_INVALIDCALL;
    }
    // A render target: read it back from the device.
    GfxDevice* device = surface->Device();
    std::vector<uint32_t> words;
    // With no device, hr still holds the success of GetDesc, so the second line supplies
    // D3DERR_INVALIDCALL instead of returning success without pixels.
    if (!device || FAILED(hr = device->ReadPixels(surface, words)))
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    // Each word is split from its low byte up: 0xFF102030 becomes the bytes 0x30, 0x20, 0x10,
    // 0xFF, which is B, G, R, A.
    bgra.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bgra[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    hasAlpha = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_A8B8G8R8;
    if (!hasAlpha)
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 255;
    return S_OK;
}

// Saves level 0 only. A null texture is refused by GfxReadTexturePixels, and its error is passed
// on.
HRESULT GfxSaveTextureToFile(const char* path, uint32_t fileFormat, GfxTexture* texture, const void* palette) {
    if (palette)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    const HRESULT hr = GfxReadTexturePixels(texture, 0, bgra, w, h, alpha);
    return FAILED(hr) ? hr : Save(path, fileFormat, bgra, w, h, alpha, nullptr);
}

HRESULT GfxSaveSurfaceToFile(const char* path, uint32_t fileFormat, GfxSurface* surface, const void* palette,
                             const GfxRect* rect) {
    if (palette)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    const HRESULT hr = GfxReadSurfacePixels(surface, bgra, w, h, alpha);
    // A null rect saves the whole surface.
    return FAILED(hr) ? hr : Save(path, fileFormat, bgra, w, h, alpha, rect);
}
