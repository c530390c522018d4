#pragma once
// The terrain files of a level and their pieces in memory: the height map
// "heightmap.raw" ((N+1)² little-endian int16 samples, no header), the two
// material masks "mask.bmp" and "mask2.bmp" (N × N texels, B, G, R, A bytes,
// one material weight per byte) cut into 256 × 256 tiles with a 32-texel
// margin around a 192-texel core, and the grass density map derived from a
// mask. These helpers work on memory only; the terrain manager and the
// terrain editor move the tiles in and out of textures.

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "platform/gfx/Image.h"

struct LevelDescription;

// The store-relative path of a file in the level's terrain folder:
// "World\" + level path + "Terrain\" + name. False (logged) when the level
// path leaves the asset tree (absolute, drive letter, '..' climbing out).
bool TerrainFilePath(const LevelDescription& desc, const char16_t* name, String& out);

// The bytes of "mask.bmp" (file[0]) and "mask2.bmp" (file[1]) when a caller
// has read them already; a file not given is read from the store.
struct TerrainMaskBytes {
    struct File {
        bool given = false;
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    File file[2];
};

// A rectangle of texels, right and bottom excluded.
struct MaskRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t Width() const { return x1 - x0; }
    int32_t Height() const { return y1 - y0; }
};

// How an N-cell terrain in patches of p cells is cut into mask tiles.
struct MaskTileLayout {
    int32_t n = 0;          // texels per image side
    int32_t p = 64;         // cells per patch side
    int32_t tileSize = 256;
    int32_t k = 3;          // patches per tile core side
    int32_t span = 192;     // core texels per tile side
    int32_t margin = 32;
    int32_t perSide = 0;    // tiles per side T
    int32_t count = 0;      // T²

    static MaskTileLayout Make(int32_t n, int32_t p, int32_t tileSize);
    // Image texel of tile texel (0, 0).
    int32_t OriginX(int32_t column) const { return span * column - margin; }
    int32_t OriginY(int32_t row) const { return span * row - margin; }
    // The part of tile (row, column) that lies on the image, in tile and in
    // image texels; empty when none does.
    bool Rects(int32_t row, int32_t column, MaskRect& tile, MaskRect& image) const;
};

// A mask image in memory: size × size texels of B, G, R, A.
struct MaskImage {
    int32_t size = 0;
    std::vector<uint8_t> bgra;

    const uint8_t* Texel(int32_t x, int32_t y) const { return &bgra[(size_t(y) * size_t(size) + size_t(x)) * 4]; }
};

// The rows of an n × n mask picture wherever they lie: in a decoded image,
// or straight in a file's bytes (bottom-up files have a negative pitch).
struct MaskRows {
    const uint8_t* top = nullptr;
    ptrdiff_t pitch = 0;
    int32_t size = 0;

    const uint8_t* Row(int32_t y) const { return top + ptrdiff_t(y) * pitch; }
    static MaskRows Of(const MaskImage& image) {
        return MaskRows{image.bgra.data(), ptrdiff_t(image.size) * 4, image.size};
    }
};

// Decodes an image file and scales it to n × n. The channels are weights,
// resampled each on its own (never weighted by alpha). False with the reason.
bool DecodeMaskImage(const void* data, size_t bytes, int32_t n, MaskImage& out, std::string* error = nullptr);
// Whether DecodeMaskImage would take the file, with its reason when not;
// a BMP is judged by its headers and size alone, without decoding it.
bool CheckMaskImage(const void* data, size_t bytes, int32_t n, std::string* error = nullptr);
// CheckMaskImage on an open file, reading no more of a BMP than its
// headers; a file that must be read whole to judge is read into whole
// (wholeRead then true), so the caller need not read it again.
bool CheckMaskFile(AFile& file, int32_t n, MemFile& whole, bool& wholeRead, std::string* error = nullptr);
// Whether an open file holds the n × n picture as plain B, G, R, A rows
// (judged from its headers); info then says where they lie.
bool OpenMaskRows(AFile& file, int32_t n, GfxBmpInfo& info);
// The rows of such a file, read a band at a time in the file's order, each
// band handed on as its rows y0 .. y1 - 1 with row y0 at first and the
// next pitch bytes on. False when the file ends before its last row.
bool ReadMaskBands(AFile& file, const GfxBmpInfo& info, int32_t n,
                   const std::function<void(const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1)>& band);
// The n × n picture of a mask file: the file's own rows when it holds that
// picture as plain B, G, R, A texels (rows then point into data, which must
// outlive them), otherwise decoded and scaled into storage as
// DecodeMaskImage does. False with the reason.
bool ReadMaskRows(const void* data, size_t bytes, int32_t n, MaskImage& storage, MaskRows& rows,
                  std::string* error = nullptr);
// Bilinear resampling of B, G, R, A texels, channel by channel.
void ResampleMask(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh);

// Copies a rectangle of texels between two locked pictures (pitches in
// bytes); nothing when the rectangles differ in size.
void CopyMaskRect(uint8_t* dst, int32_t dstPitch, const MaskRect& dstRect, const uint8_t* src, int32_t srcPitch,
                  const MaskRect& srcRect);
// Fills a rectangle with one 32-bit texel (0xAARRGGBB).
void FillMaskRect(uint8_t* dst, int32_t pitch, const MaskRect& rect, uint32_t value);

// The grass byte of a mask texel: 255 × (1 − B/255)(1 − G/255)(1 − R/255)
// (1 − A/255) in double precision, truncated.
inline uint8_t GrassFromTexel(const uint8_t* bgra) {
    const double g = (1.0 - bgra[0] / 255.0) * (1.0 - bgra[1] / 255.0) * (1.0 - bgra[2] / 255.0) *
                     (1.0 - bgra[3] / 255.0);
    return uint8_t(g * 255.0);
}
// The (n+1)² grass map of an image (last row and column 0), or all 255
// without one.
void BuildGrassMap(const MaskImage* image, int32_t n, std::vector<uint8_t>& map);
void BuildGrassMap(const MaskRows* rows, int32_t n, std::vector<uint8_t>& map);
// Rows y0 .. y0 + count - 1 of a map already sized (n+1)², from the
// picture's rows starting at first, pitch bytes apart.
void BuildGrassRows(const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t count, int32_t n,
                    std::vector<uint8_t>& map);

// Reads up to count little-endian samples from the file's current position
// straight into samples; the rest are left as they are. Returns the number
// of whole samples read.
size_t ReadHeightSamples(AFile& file, int16_t* samples, size_t count);
