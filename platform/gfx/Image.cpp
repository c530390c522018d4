// Our own image readers and writers: DDS and BMP (every depth, RLE8 and RLE4
// included), plus the dispatch over all kinds and the size rules.

#include "platform/gfx/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Assembling the value byte by byte reads little-endian data at any alignment on any host. No
// length is checked here, so callers must have tested the range first.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// Gives each refusal one line: it stores the reason when the caller wants one (error may be null)
// and hands back kBad to return.
GfxImageStatus Bad(std::string* error, const char* why) {
    if (error)
        *error = why;
    return GfxImageStatus::kBad;
}

// One channel of a packed pixel: where it sits and how to widen it to 8 bits.
struct Channel {
    // A mask of 0 means the file lacks this channel; shift and max then stay 0 and must not be
    // used.
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // False means the mask has gaps. max is then left unset, so the caller must give up rather
    // than call Get, which divides by it.
    bool Set(uint32_t m) {
        mask = m;
        if (!m)
            return true;
        shift = std::countr_zero(m);
        // Once shifted down, a gapless mask is a run of ones, and adding 1 clears them all. 0x07E0
        // gives shift 5 and bits 0x3F, and 0x3F & 0x40 is 0; 0x05 & 0x06 is 4, so that mask is
        // refused.
        const uint32_t bits = m >> shift;
        if ((bits & (bits + 1)) != 0)
            return false;  // not contiguous
        max = bits;
        return true;
    }
    uint8_t Get(uint32_t px, uint8_t fallback) const {
        // This test also keeps the division below from meeting a max of 0.
        if (!mask)
            return fallback;
        // Scales 0..max to 0..255, with max / 2 added to round to nearest: a 5-bit 16 becomes (16
        // * 255 + 15) / 31 = 132, and 31 becomes 255. The product is 64-bit because a wide mask
        // times 255 would overflow 32 bits.
        return uint8_t((uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Unpacks rows of 8 to 32-bit pixels into B, G, R, A bytes.
void UnpackRows(const uint8_t* src, uint32_t width, uint32_t rows, uint32_t bytesPerPixel, size_t srcPitch,
                const Channel ch[4], bool luminance, uint8_t* dst) {
    // Source rows step by srcPitch, which may include padding; output rows are packed at width * 4
    // bytes.
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * srcPitch;
        uint8_t* d = dst + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, s += bytesPerPixel, d += 4) {
            // The pixel is gathered low byte first, so the masks apply to it as a little-endian
            // number whatever its size. More than 4 bytes would not fit.
            uint32_t px = 0;
            for (uint32_t b = 0; b < bytesPerPixel; ++b)
                px |= uint32_t(s[b]) << (8 * b);
            // Channels arrive in the order R, G, B, A but leave as B, G, R, A. Grey files carry
            // their value in the first channel, which is copied to the other two.
            const uint8_t r = ch[0].Get(px, 0);
            d[2] = r;
            d[1] = luminance ? r : ch[1].Get(px, 0);
            d[0] = luminance ? r : ch[2].Get(px, 0);
            // Without an alpha mask the pixel comes out opaque, where a missing colour channel
            // reads 0.
            d[3] = ch[3].Get(px, 255);
        }
    }
}

}  // namespace

uint32_t GfxFullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t n = 1;
    // The largest side decides the length of the chain, since smaller ones stay at 1 while it goes
    // on halving. The extra 1u makes an all-zero size count as one level.
    uint32_t side = std::max({width, height, depth, 1u});
    while (side > 1) {
        // Halving rounds down: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 levels with the
        // first.
        side >>= 1;
        ++n;
    }
    return n;
}

uint32_t GfxImageTargetSize(uint32_t requested, uint32_t fileSize) {
    // A request of 0 counts as the default too.
    if (requested == D3DX_DEFAULT || requested == 0) {
        // Rounds up to a power of two: 300 gives 512, while 256 stays 256. The second condition
        // stops the doubling at kGfxImageMaxSide, which also keeps the shift from overflowing on a
        // huge file size.
        uint32_t p = 1;
        while (p < fileSize && p < kGfxImageMaxSide)
            p <<= 1;
        return p;
    }
    // These requests return the file's size without a clamp, unlike the explicit sizes below.
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
        return fileSize;
    return std::min(requested, kGfxImageMaxSide);
}

// ---- DDS -------------------------------------------------------------------------

namespace {
constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;
}  // namespace

GfxImageStatus GfxDecodeDds(const uint8_t* data, size_t size, GfxImage& out, std::string* error) {
    out = GfxImage();
    // The size test comes before the first read, so the fixed header offsets used below all lie
    // inside the data.
    if (!data || size < 4 + kDdsHeaderSize || U32(data) != kDdsMagic)
        return Bad(error, "not a DDS file or header truncated");
    // Offsets from h count from after the 4-byte magic.
    const uint8_t* h = data + 4;
    if (U32(h) != kDdsHeaderSize || U32(h + 72) != 32)
        return Bad(error, "DDS header has a wrong size");
    const uint32_t flags = U32(h + 4);
    const uint32_t height = U32(h + 8), width = U32(h + 12);
    const uint32_t caps2 = U32(h + 108);
    // Depth counts only when the volume bit is set; otherwise the field is ignored and the image
    // has one slice.
    uint32_t depth = (caps2 & kCaps2Volume) ? std::max(1u, U32(h + 20)) : 1u;
    // The level count is believed when its flag is set or when it is above 1 without the flag. A
    // flagged count of 0 becomes 1.
    uint32_t mips = (flags & kDdsdMipMapCount) || U32(h + 24) > 1 ? std::max(1u, U32(h + 24)) : 1u;
    const uint32_t pfFlags = U32(h + 76), fourCC = U32(h + 80), bitCount = U32(h + 84);
    if (caps2 & kCaps2Cubemap)
        return Bad(error, "DDS cube maps are not supported");
    // Besides the limit on each side, the total is capped at 2^28 pixels: 8192 x 8192 is 2^26, so
    // 4 such slices pass and 5 do not. This keeps the 32-bit pitch products further down from
    // overflowing.
    if (width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide ||
        depth > kGfxImageMaxDepth || uint64_t(width) * height * depth > (uint64_t(1) << 28))
        return Bad(error, "DDS image size out of range");
    // A full chain has at most 14 levels for a side of 8192, so the cap also keeps the shifts by
    // level number in range.
    mips = std::min(mips, GfxFullMipCount(width, height, depth));

    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t bytesPerPixel = 0;
    Channel ch[4];
    bool luminance = false;
    if (pfFlags & kDdpfFourCC) {
        if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5)
            format = fourCC;
        else if (fourCC == D3DFMT_A8R8G8B8 || fourCC == D3DFMT_X8R8G8B8) {
            // Some writers put the format number in the FourCC field.
            bytesPerPixel = 4;
            ch[0].Set(0xFF0000);
            ch[1].Set(0xFF00);
            ch[2].Set(0xFF);
            // With a zero mask the fourth byte of an X8R8G8B8 pixel is ignored and alpha reads
            // 255.
            ch[3].Set(fourCC == D3DFMT_A8R8G8B8 ? 0xFF000000u : 0);
            format = fourCC;
        } else
            return Bad(error, "DDS pixel format not supported");
    } else if (pfFlags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha)) {
        // Only whole bytes up to 4 are accepted, which is what UnpackRows can gather into one
        // pixel.
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return Bad(error, "DDS bit count not supported");
        bytesPerPixel = bitCount / 8;
        luminance = (pfFlags & kDdpfLuminance) != 0;
        const bool hasAlpha = (pfFlags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0;
        const bool colour = (pfFlags & (kDdpfRgb | kDdpfLuminance)) != 0;
        // Masks that do not apply are set to 0 instead of being read: grey files use only the
        // first, and alpha-only files have no colour mask, so they decode as black with alpha.
        if (!ch[0].Set(colour ? U32(h + 88) : 0) || !ch[1].Set(colour && !luminance ? U32(h + 92) : 0) ||
            !ch[2].Set(colour && !luminance ? U32(h + 96) : 0) || !ch[3].Set(hasAlpha ? U32(h + 100) : 0))
            return Bad(error, "DDS channel masks are not contiguous");
        format = ch[3].mask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    } else {
        return Bad(error, "DDS pixel format not supported");
    }
    const bool compressed = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
    // Bytes per 4 x 4 block; the value means nothing for uncompressed formats, where it is not
    // used.
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;

    out.fileFormat = D3DXIFF_DDS;
    // A file flagged as a volume but one slice deep is reported as an ordinary texture.
    out.resourceType = depth > 1 ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
    out.format = compressed ? format : (ch[3].mask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    out.fileFormatCode = format;
    size_t offset = 4 + kDdsHeaderSize;
    // Levels lie one after another with no gaps, each with its slices together. On a truncated
    // level the function fails, but earlier levels remain in out, so callers must go by the
    // status.
    for (uint32_t i = 0; i < mips; ++i) {
        GfxImageLevel l;
        l.width = std::max(1u, width >> i);
        l.height = std::max(1u, height >> i);
        l.depth = std::max(1u, depth >> i);
        // DXT rows are counted in blocks, rounded up: a 10 x 5 DXT1 level has 2 block rows of 3
        // blocks, 24 bytes each. Levels smaller than a block still take a whole one.
        const uint32_t rows = compressed ? std::max(1u, (l.height + 3) / 4) : l.height;
        const uint64_t srcPitch =
            compressed ? uint64_t(std::max(1u, (l.width + 3) / 4)) * blockBytes : uint64_t(l.width) * bytesPerPixel;
        const uint64_t bytes = srcPitch * rows * l.depth;
        // offset never passes size, because each step adds only what this test allowed, so the
        // subtraction cannot wrap.
        if (bytes > size - offset)
            return Bad(error, "DDS data truncated");
        const uint8_t* src = data + offset;
        if (compressed) {
            l.pitch = uint32_t(srcPitch);
            l.slicePitch = uint32_t(srcPitch * rows);
            // DXT blocks are kept as stored; GfxImageLevelToBgra decodes them when pixels are
            // wanted.
            l.data.assign(src, src + bytes);
        } else {
            l.pitch = l.width * 4;
            l.slicePitch = l.pitch * l.height;
            l.data.resize(size_t(l.slicePitch) * l.depth);
            // Slices follow each other without padding on both sides, so a volume level unpacks as
            // one tall picture of height * depth rows.
            UnpackRows(src, l.width, l.height * l.depth, bytesPerPixel, size_t(srcPitch), ch, luminance,
                       l.data.data());
        }
        offset += size_t(bytes);
        out.levels.push_back(std::move(l));
    }
    return GfxImageStatus::kOk;
}

// ---- BMP -------------------------------------------------------------------------

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// A palette entry as B, G, R, A (opaque); indices past the palette read black.
struct Palette {
    uint8_t entries[256][4] = {};
    // Entries actually loaded, which can be fewer than the pixel depth can index.
    uint32_t count = 0;
    const uint8_t* At(uint32_t index) const {
        static const uint8_t black[4] = {0, 0, 0, 255};
        return index < count ? entries[index] : black;
    }
};

void PutIndex(uint8_t* dst, const Palette& palette, uint32_t index) { std::memcpy(dst, palette.At(index), 4); }

// Runs of RLE8 or RLE4 data into rows (bottom row first in the file); what the
// codes skip stays black. With no pixels the codes are only walked, which
// costs nothing but the walk. False when the data ends, or its end code
// stands, before the last row: a picture's rows are what its codes reach.
bool DecodeRle(const uint8_t* src, size_t size, bool rle4, const Palette& palette, uint32_t width,
               uint32_t height, uint8_t* pixels) {
    if (pixels)
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            // i counts pixels and each takes 4 bytes, so the start is opaque black rather than
            // zeroed memory.
            uint8_t* d = pixels + i * 4;
            d[0] = d[1] = d[2] = 0;
            d[3] = 255;
        }
    // 64-bit counters, since codes may push the position far past the picture. The loop still
    // ends, because each turn consumes at least two bytes.
    uint64_t x = 0, y = 0;  // y counts rows from the bottom
    // Pixels outside the picture are dropped but x still advances: a run past the right edge is
    // clipped and does not wrap to the next row. File row 0 lands in the last output row, height -
    // 1.
    auto put = [&](uint32_t index) {
        if (x < width && y < height)
            PutIndex(pixels + (size_t(height - 1 - y) * width + size_t(x)) * 4, palette, index);
        ++x;
    };
    size_t at = 0;
    while (y < height) {
        // at never exceeds size, so the remaining length cannot wrap.
        if (size - at < 2)
            return false;
        const uint8_t count = src[at], value = src[at + 1];
        at += 2;
        // A run repeats value count times; in RLE4 its two nibbles alternate, high first, so count
        // 5 with value 0x3A gives 3, A, 3, A, 3.
        if (count > 0) {
            if (!pixels)
                x += count;
            else
                for (uint32_t i = 0; i < count; ++i)
                    put(rle4 ? (i % 2 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            // The end code is accepted only once the last row has been reached: with height 4, y =
            // 3 passes and y = 2 fails.
            return y + 1 >= height;
        } else if (value == 2) {  // move right and up
            if (size - at < 2)
                return false;
            // The offsets are unsigned, so the position can only move right and up. Passing the
            // last row this way ends the loop as success.
            x += src[at];
            y += src[at + 1];
            at += 2;
        } else {  // a literal run, padded to a 16-bit boundary
            // RLE4 packs two pixels per byte: 5 pixels take 3 bytes, padded to 4. RLE8 takes a
            // byte per pixel, so 3 pixels also occupy 4.
            const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (size - at < padded)
                return false;
            if (!pixels)
                x += value;
            else
                for (uint32_t i = 0; i < value; ++i)
                    put(rle4 ? (i % 2 ? src[at + i / 2] & 0x0F : src[at + i / 2] >> 4) : src[at + i]);
            at += padded;
        }
    }
    // Reaching the height is enough; an end-of-bitmap code need not follow.
    return true;
}

// What a BMP file's headers say, checked against its size: everything the
// decoder needs before it touches a pixel.
struct BmpLayout {
    uint32_t width = 0, height = 0;
    // alphaGuess marks 32-bit files without masks, whose alpha can only be judged after the pixels
    // are decoded.
    bool topDown = false, indexed = false, rle = false, rle4 = false, alphaGuess = false;
    uint32_t bitCount = 0;
    uint32_t pixelOffset = 0;
    uint64_t stride = 0;     // bytes per row of an uncompressed file
    size_t rleLength = 0;    // bytes of compressed data read
    Channel ch[4];
    Palette palette;
};

// Reads and checks the headers, the palette and the size of the pixel data
// (walking the codes of a compressed file): a file that passes decodes.
// Only the first `have` of its `size` bytes may be present: a check that
// would read past them stops with *cutShort set.
GfxImageStatus ParseBmp(const uint8_t* data, size_t size, BmpLayout& b, std::string* error, size_t have,
                        bool* cutShort = nullptr) {
    // Tells whether a check needs bytes that are not present, which leaves the answer open rather
    // than negative. When have equals size this is never true, as each end asked for is first
    // tested against or limited to size.
    auto beyond = [&](size_t end) {
        if (end <= have)
            return false;
        if (cutShort)
            *cutShort = true;
        return true;
    };
    if (cutShort)
        *cutShort = false;
    // A file whose full size is too small skips this and gets a definite refusal below, even from
    // a partial head.
    if (size >= 14 + 12 && beyond(14 + 12))
        return GfxImageStatus::kBad;
    if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M')
        return Bad(error, "not a BMP file or header truncated");
    const uint32_t pixelOffset = U32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t infoSize = U32(info);
    const bool core = infoSize == 12;  // the old header: 16-bit sizes, 3-byte palette entries
    // The larger headers must fit the file; size is at least 26 here, so size - 14 cannot wrap.
    if (!core && (infoSize < 40 || infoSize > size - 14))
        return Bad(error, "BMP header truncated");
    // The header, and the colour masks that may follow a 40-byte one.
    if (beyond(std::min(size, 14 + (core ? size_t(12) : std::max<size_t>(infoSize, 40 + 12)))))
        return GfxImageStatus::kBad;
    const int32_t w = core ? int32_t(U16(info + 4)) : I32(info + 4);
    // The old header's height is sign-extended from 16 bits, so 0xFFFE is read as -2: two rows,
    // top down.
    const int32_t hRaw = core ? int32_t(int16_t(U16(info + 6))) : I32(info + 8);
    const uint32_t bitCount = U16(info + (core ? 10 : 14));
    const uint32_t compression = core ? kBiRgb : U32(info + 16);
    // INT32_MIN is refused because its negation, needed for the row count below, does not fit in
    // an int32_t.
    if (w <= 0 || hRaw == 0 || hRaw == INT32_MIN)
        return Bad(error, "BMP size out of range");
    const bool topDown = hRaw < 0;
    const uint32_t width = uint32_t(w), height = uint32_t(topDown ? -hRaw : hRaw);
    // With both sides at most 8192, a 32-bit picture takes at most 2^28 bytes, so later uint32_t
    // sizes hold.
    if (width > kGfxImageMaxSide || height > kGfxImageMaxSide)
        return Bad(error, "BMP size out of range");

    // Colour masks, or the palette of 1, 4 and 8-bit files.
    Channel* ch = b.ch;
    Palette& palette = b.palette;
    bool alphaGuess = false;  // 32-bit without masks: alpha when any byte is set
    const bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    // RLE8 needs 8 bits and RLE4 needs 4; other pairings fall through to the refusal at the end of
    // the chain.
    if (indexed && (compression == kBiRgb || (compression == kBiRle8 && bitCount == 8) ||
                    (compression == kBiRle4 && bitCount == 4))) {
        const size_t entrySize = core ? 3 : 4;
        const size_t start = 14 + size_t(infoSize);
        // A count of 0, or one above what the depth can index, means a full palette. In an 8-bit
        // file with a 40-byte header the palette starts at 54; if the pixels start at 118, the 256
        // entries shrink to (118 - 54) / 4 = 16.
        uint32_t count = core ? 0 : U32(info + 32);
        if (count == 0 || count > (1u << bitCount))
            count = 1u << bitCount;
        // Some writers keep only the entries used: take what lies before the pixels.
        if (pixelOffset > start)
            count = uint32_t(std::min<size_t>(count, (pixelOffset - start) / entrySize));
        // start is compared first so that size - start cannot wrap.
        if (start > size || size_t(count) * entrySize > size - start)
            return Bad(error, "BMP palette truncated");
        if (beyond(start + size_t(count) * entrySize))
            return GfxImageStatus::kBad;
        for (uint32_t i = 0; i < count; ++i) {
            // Only B, G, R are taken; the fourth byte of a 4-byte entry is ignored and alpha is
            // set to opaque.
            std::memcpy(palette.entries[i], data + start + i * entrySize, 3);
            palette.entries[i][3] = 255;
        }
        palette.count = count;
    } else if (bitCount == 24 && compression == kBiRgb) {
        // The file stores B, G, R, and the pixel is read low byte first, so blue has the lowest
        // mask.
        ch[0].Set(0xFF0000);
        ch[1].Set(0xFF00);
        ch[2].Set(0xFF);
    } else if (bitCount == 32 && compression == kBiRgb) {
        ch[0].Set(0xFF0000);
        ch[1].Set(0xFF00);
        ch[2].Set(0xFF);
        ch[3].Set(0xFF000000u);
        alphaGuess = true;
    } else if (bitCount == 16 && compression == kBiRgb) {
        // Five bits per channel; the top bit has no mask and is ignored.
        ch[0].Set(0x7C00);
        ch[1].Set(0x03E0);
        ch[2].Set(0x001F);
    } else if ((bitCount == 32 || bitCount == 16) && compression == kBiBitfields) {
        // Masks follow a 40-byte header, or lie inside a larger one.
        if (size - 14 < 40 + 12)
            return Bad(error, "BMP masks truncated");
        // Only a header of 56 bytes or more has room for an alpha mask at offset 52; in a shorter
        // one those bytes belong to something else.
        const uint32_t alphaMask = infoSize >= 56 ? U32(info + 52) : 0;
        if (!ch[0].Set(U32(info + 40)) || !ch[1].Set(U32(info + 44)) || !ch[2].Set(U32(info + 48)) ||
            !ch[3].Set(alphaMask))
            return Bad(error, "BMP channel masks are not contiguous");
    } else {
        return Bad(error, "BMP bit count or compression not supported");
    }
    if (rle && topDown)
        return Bad(error, "BMP compressed rows cannot run top down");
    // Must precede the subtraction that gives available, which would wrap otherwise.
    if (pixelOffset > size)
        return Bad(error, "BMP pixel data truncated");

    // The pixel data the header states is checked before the picture is
    // sized: a few bytes claiming 8192 x 8192 are refused at once.
    const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    // The compressed size, when given, bounds the data read.
    const uint32_t stated = rle ? U32(info + 20) : 0;
    const size_t available = size - pixelOffset;
    // A stated length of 0 means the codes may run to the end of the file; a length past the end
    // is cut to what is there.
    const size_t rleLength = stated ? std::min<size_t>(stated, available) : available;
    // Walking the codes needs the data itself, so a compressed file can only be judged when the
    // whole of it is present.
    if (rle && beyond(size))
        return GfxImageStatus::kBad;
    // A dry run with no pixels, so nothing is allocated for a picture whose codes stop short.
    // GfxDecodeBmp relies on it having passed with this same length.
    if (rle && !DecodeRle(data + pixelOffset, rleLength, compression == kBiRle4, palette, width, height, nullptr))
        return Bad(error, "BMP compressed pixel data truncated or ending before the last row");
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes but take (120 + 31) / 32 * 4 =
    // 16. The last row must have its padding too. Only sizes are compared, so a head alone is
    // enough.
    if (!rle && stride * height > available)
        return Bad(error, "BMP pixel data truncated");
    // Reached only after every check has passed. The channels and palette were already written
    // through references, so after a refusal b may be partly filled.
    b.width = width;
    b.height = height;
    b.topDown = topDown;
    b.indexed = indexed;
    b.rle = rle;
    b.rle4 = compression == kBiRle4;
    b.alphaGuess = alphaGuess;
    b.bitCount = bitCount;
    b.pixelOffset = pixelOffset;
    b.stride = stride;
    b.rleLength = rleLength;
    return GfxImageStatus::kOk;
}

// Texels stored as B, G, R, A bytes with every channel 8 bits in place.
bool IsPlainBgra(const BmpLayout& b) {
    // Files with guessed alpha are excluded because decoding may turn their alpha to 255, so the
    // stored bytes are not surely the result.
    return b.bitCount == 32 && !b.rle && !b.alphaGuess && b.ch[0].mask == 0x00FF0000u &&
           b.ch[1].mask == 0x0000FF00u && b.ch[2].mask == 0x000000FFu && b.ch[3].mask == 0xFF000000u;
}

}  // namespace

GfxImageStatus GfxCheckBmp(const uint8_t* data, size_t size, GfxBmpInfo& info, std::string* error) {
    info = GfxBmpInfo();
    BmpLayout b;
    // Passing size as have too means the whole file is present, so no check is cut short.
    if (ParseBmp(data, size, b, error, size) != GfxImageStatus::kOk)
        return GfxImageStatus::kBad;
    info.width = b.width;
    info.height = b.height;
    if (IsPlainBgra(b)) {
        // In a bottom-up file the top row is stored last. For 4 x 3 pixels at offset 122 with a
        // stride of 16, it starts at 122 + 2 * 16 = 154 and the pitch is -16.
        info.topOffset = b.topDown ? b.pixelOffset : b.pixelOffset + (b.height - 1) * b.stride;
        // Points into the caller's buffer, so it is valid only as long as data is.
        info.top = data + info.topOffset;
        info.pitch = b.topDown ? ptrdiff_t(b.stride) : -ptrdiff_t(b.stride);
    }
    return GfxImageStatus::kOk;
}

GfxImageStatus GfxCheckBmpHead(const uint8_t* head, size_t headSize, size_t fileSize, GfxBmpInfo& info,
                               bool& complete, std::string* error) {
    info = GfxBmpInfo();
    BmpLayout b;
    bool cutShort = false;
    const GfxImageStatus status =
        ParseBmp(head, fileSize, b, error, std::min(headSize, fileSize), &cutShort);
    // A kBad with complete true is a final verdict on the file; with complete false the caller has
    // to supply more bytes before judging.
    complete = !cutShort;
    if (status != GfxImageStatus::kOk)
        return GfxImageStatus::kBad;
    info.width = b.width;
    info.height = b.height;
    if (IsPlainBgra(b)) {
        // The rows are not in the head: only where they lie.
        info.topOffset = b.topDown ? b.pixelOffset : b.pixelOffset + (b.height - 1) * b.stride;
        // top stays null here; topOffset and pitch tell the caller where to read the rows from the
        // file.
        info.pitch = b.topDown ? ptrdiff_t(b.stride) : -ptrdiff_t(b.stride);
    }
    return GfxImageStatus::kOk;
}

GfxImageStatus GfxDecodeBmp(const uint8_t* data, size_t size, GfxImage& out, std::string* error) {
    out = GfxImage();
    BmpLayout b;
    if (ParseBmp(data, size, b, error, size) != GfxImageStatus::kOk)
        return GfxImageStatus::kBad;
    const uint32_t width = b.width, height = b.height, bitCount = b.bitCount;
    const Channel* ch = b.ch;
    GfxImageLevel l;
    l.width = width;
    l.height = height;
    l.pitch = width * 4;
    l.slicePitch = l.pitch * height;
    l.data.resize(l.slicePitch);
    if (b.rle) {
        // The result can be ignored, since ParseBmp has walked the same codes to a successful end.
        DecodeRle(data + b.pixelOffset, b.rleLength, b.rle4, b.palette, width, height, l.data.data());
    } else {
        const bool plain = IsPlainBgra(b);
        for (uint32_t y = 0; y < height; ++y) {
            // Output always has the top row first, so bottom-up files are read from their last row
            // back.
            const uint32_t srcRow = b.topDown ? y : height - 1 - y;
            const uint8_t* row = data + b.pixelOffset + srcRow * b.stride;
            uint8_t* dst = l.data.data() + size_t(y) * l.pitch;
            if (plain) {
                // At 32 bits the row needs no padding, so width * 4 is the whole stride.
                std::memcpy(dst, row, size_t(width) * 4);
            } else if (b.indexed) {
                // Pixels sit in a byte from the high bits down. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives 0; at 1 bit, x = 0 gives 7.
                const uint32_t perByte = 8 / bitCount, mask = (1u << bitCount) - 1;
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t shift = 8 - bitCount * (x % perByte + 1);
                    PutIndex(dst + size_t(x) * 4, b.palette, (row[x / perByte] >> shift) & mask);
                }
            } else {
                // One row per call, because the source order may be reversed; the pitch is then
                // never stepped.
                UnpackRows(row, width, 1, bitCount / 8, size_t(b.stride), ch, false, dst);
            }
        }
    }
    // Must run before the level is moved into out: for guessed alpha it reads the pixels and makes
    // them opaque if no alpha byte is set.
    const bool hasAlpha = b.alphaGuess ? GfxKeepAlphaIfUsed(l) : ch[3].mask != 0;
    out.fileFormat = D3DXIFF_BMP;
    out.format = hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    // Describes the file, not the decoded pixels. 16-bit files are told apart by an alpha mask
    // first, then by the 6-bit green mask 0x07E0. Palette files report the decoded format.
    out.fileFormatCode = bitCount == 24 ? D3DFMT_R8G8B8
                         : bitCount == 16 ? (ch[3].mask ? D3DFMT_A1R5G5B5 : ch[1].mask == 0x07E0 ? D3DFMT_R5G6B5
                                                                                                  : D3DFMT_X1R5G5B5)
                                          : out.format;
    out.levels.push_back(std::move(l));
    return GfxImageStatus::kOk;
}

void GfxBmpHeader(uint32_t width, uint32_t height, bool withAlpha, std::vector<uint8_t>& out) {
    out.clear();
    const uint32_t bits = withAlpha ? 32 : 24;
    // Computed in 32 bits without a range check; GfxEncodeBmp limits the sides beforehand, and a
    // direct caller has to keep the file size within 32 bits as well.
    const uint32_t stride = (width * bits + 31) / 32 * 4;
    const uint32_t infoSize = withAlpha ? 108 : 40;  // with alpha: the header that carries an alpha mask
    const uint32_t offset = 14 + infoSize;
    const uint32_t imageSize = stride * height;
    out.reserve(offset);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, infoSize);
    Put32(out, width);
    // A positive height means the rows must follow bottom row first, as GfxEncodeBmp writes them.
    Put32(out, height);  // bottom-up
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, withAlpha ? 3 : 0);  // bit fields : plain RGB
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    if (withAlpha) {
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000u);
        Put32(out, 0x73524742);  // colour space "sRGB"
        // Completes the 108 bytes: 40 of basic header, 16 of masks, 4 of colour space and these
        // 48. The pixels then start at 14 + 108 = 122, the offset written above.
        out.resize(out.size() + 36 + 12, 0);  // end points and gamma, unused
    }
}

bool GfxEncodeBmp(const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha, std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide)
        return false;
    // Clears out and writes the headers, so the rows can simply be appended. The stride below must
    // match the one computed there.
    GfxBmpHeader(width, height, withAlpha, out);
    const uint32_t stride = (width * (withAlpha ? 32 : 24) + 31) / 32 * 4;
    out.reserve(out.size() + size_t(stride) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Walks the top-first input from its last row, giving the bottom-up order that the
        // positive height promises.
        const uint8_t* row = bgra + size_t(height - 1 - y) * width * 4;
        const size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(row[x * 4]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 2]);
            if (withAlpha)
                out.push_back(row[x * 4 + 3]);
        }
        // Pads the row with zeros up to the stride: 5 pixels at 24 bits grow from 15 to 16 bytes.
        // 32-bit rows already fit.
        out.resize(start + stride, 0);
    }
    return true;
}

// ---- dispatch ----------------------------------------------------------------------

bool GfxDecodeImage(const void* data, size_t size, GfxImage& out, std::string* error) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) {
        if (error)
            *error = "no data";
        return false;
    }
    // Each signature test checks the size before reading its bytes. TGA has to come last, as it
    // would otherwise claim files of the other kinds.
    GfxImageStatus status;
    if (size >= 4 && U32(p) == kDdsMagic)
        status = GfxDecodeDds(p, size, out, error);
    else if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        status = GfxDecodeBmp(p, size, out, error);
    else if (size >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
        status = GfxDecodePng(p, size, out, error);
    else if (size >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        status = GfxDecodeJpeg(p, size, out, error);
    else
        status = GfxDecodeTga(p, size, out, error);  // TGA has no signature
    return status == GfxImageStatus::kOk;
}

bool GfxKeepAlphaIfUsed(GfxImageLevel& level) {
    // Starts at the first alpha byte and steps a pixel at a time. The level is changed only after
    // this pass has found no alpha set, so real alpha is never overwritten.
    for (size_t i = 3; i < level.data.size(); i += 4)
        if (level.data[i] != 0)
            return true;
    for (size_t i = 3; i < level.data.size(); i += 4)
        level.data[i] = 255;
    return false;
}

bool GfxImageLevelToBgra(const GfxImage& image, size_t level, std::vector<uint8_t>& out) {
    if (level >= image.levels.size())
        return false;
    const GfxImageLevel& l = image.levels[level];
    if (image.format == D3DFMT_A8R8G8B8 || image.format == D3DFMT_X8R8G8B8) {
        // The decoders store such levels without row padding, so the data already has the promised
        // layout, volumes included.
        out = l.data;
        return true;
    }
    if (image.format != D3DFMT_DXT1 && image.format != D3DFMT_DXT3 && image.format != D3DFMT_DXT5)
        return false;
    // Size of a decoded slice, which differs from slicePitch: a 4 x 4 DXT1 slice is 8 bytes stored
    // and 64 decoded. The loop therefore steps source and output separately.
    const size_t slice = size_t(l.width) * l.height * 4;
    out.assign(slice * l.depth, 0);
    for (uint32_t z = 0; z < l.depth; ++z)
        GfxDecodeDXT(image.format, l.data.data() + size_t(z) * l.slicePitch, l.width, l.height,
                     out.data() + z * slice);
    return true;
}

bool GfxEncodeImage(uint32_t fileFormat, const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha,
                    std::vector<uint8_t>& out) {
    // Only BMP goes through our own encoder; the rest, unknown kinds included, are left to
    // GfxStbEncode to write or refuse.
    if (fileFormat == D3DXIFF_BMP)
        return GfxEncodeBmp(bgra, width, height, withAlpha, out);
    return GfxStbEncode(fileFormat, bgra, width, height, withAlpha, out);
}

bool GfxWriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty())
        return false;
    // mkstemp replaces the X's in place, so temp then holds the real name. Staying in the target's
    // folder keeps the rename within one file system, where it replaces the old file in one step.
    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done. A result of 0 or
        // less counts as failure.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // Flushes the data to disk before the rename gives it the final name. The calls stand left of
    // && ok so that they run even after a failed write; otherwise the descriptor would leak.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // mkstemp creates the file readable by its owner only, so the mode is widened before the file
    // appears under its final name. The result is not checked.
    if (ok)
        ::fchmodat(AT_FDCWD, temp.c_str(), 0644, 0);
    // The rename is tried only when everything was written. On any failure the temporary file is
    // removed and whatever stood at path is left as it was.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
