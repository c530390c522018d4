// Targa files: colour-mapped, true-colour and grey images, plain or
// run-length encoded, stored in any of the four corner orders. Every length
// is checked against the bytes given, so a file cut short is refused instead
// of leaving rows unread.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace {

GfxImageStatus Bad(std::string* error, const char* why) {
    if (error)
        *error = why;
    return GfxImageStatus::kBad;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint8_t kColourMapped = 1, kTrueColour = 2, kGrey = 3, kRle = 8;

// One stored pixel (or colour-map entry) of 1 to 4 bytes as B, G, R, A.
// 15 and 16-bit pixels are 5-5-5 with the top bit as alpha when asked.
void ToBgra(const uint8_t* p, uint32_t bits, bool grey, bool alpha16, uint8_t* out) {
    if (grey) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = bits == 16 ? p[1] : 255;
        return;
    }
    switch (bits) {
    case 15:
    case 16: {
        const uint32_t v = U16(p);
        out[0] = uint8_t(((v & 0x1F) * 255 + 15) / 31);
        out[1] = uint8_t((((v >> 5) & 0x1F) * 255 + 15) / 31);
        out[2] = uint8_t((((v >> 10) & 0x1F) * 255 + 15) / 31);
        out[3] = alpha16 && bits == 16 ? ((v & 0x8000) ? 255 : 0) : 255;
        break;
    }
    case 24:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        break;
    default:  // 32
        std::memcpy(out, p, 4);
        break;
    }
}

}  // namespace

GfxImageStatus GfxDecodeTga(const uint8_t* data, size_t size, GfxImage& out, std::string* error) {
    out = GfxImage();
    if (!data || size < 18)
        return Bad(error, "not an image file of a known kind, or TGA header truncated");
    const uint32_t idLength = data[0], mapType = data[1], type = data[2];
    const uint32_t mapFirst = U16(data + 3), mapLength = U16(data + 5), mapBits = data[7];
    const uint32_t width = U16(data + 12), height = U16(data + 14), bits = data[16], descriptor = data[17];
    const uint32_t kind = type & ~uint32_t(kRle);
    const bool rle = (type & kRle) != 0;
    if ((kind != kColourMapped && kind != kTrueColour && kind != kGrey) || mapType > 1)
        return Bad(error, "not an image file of a known kind");
    const bool mapped = kind == kColourMapped, grey = kind == kGrey;
    if ((mapped && (bits != 8 || mapType != 1 || mapLength == 0 ||
                    (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))) ||
        (kind == kTrueColour && bits != 15 && bits != 16 && bits != 24 && bits != 32) ||
        (grey && bits != 8 && bits != 16))
        return Bad(error, "not an image file of a known kind, or a TGA of a depth not supported");
    if (width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide)
        return Bad(error, "TGA size out of range");
    const uint32_t alphaBits = descriptor & 0x0F;
    const bool alpha16 = alphaBits > 0;

    // The image ID, then the colour map (also present, and passed over, in
    // images that do not use it).
    size_t at = 18 + idLength;
    const size_t mapEntry = (mapBits + 7) / 8;
    const size_t mapBytes = mapType == 1 ? size_t(mapLength) * mapEntry : 0;
    if (at > size || mapBytes > size - at)
        return Bad(error, "TGA colour map truncated");
    std::vector<uint8_t> map;
    if (mapped) {
        map.resize(size_t(mapLength) * 4);
        for (uint32_t i = 0; i < mapLength; ++i)
            ToBgra(data + at + i * mapEntry, mapBits, false, alpha16, &map[size_t(i) * 4]);
    }
    at += mapBytes;

    // The pixels in file order: first row first, each row in its stored direction.
    const size_t bytesPerPixel = (bits + 7) / 8;
    const size_t count = size_t(width) * height;
    // Refused before anything is allocated when the data cannot cover the
    // pixels: a packet covers at most 128 of them.
    const size_t least = rle ? (count + 127) / 128 * (1 + bytesPerPixel) : count * bytesPerPixel;
    if (least > size - at)
        return Bad(error, rle ? "TGA compressed pixel data truncated" : "TGA pixel data truncated");
    std::vector<uint8_t> stored(count * 4);
    auto decode = [&](const uint8_t* p, uint8_t* dst) {
        if (!mapped) {
            ToBgra(p, bits, grey, alpha16, dst);
            return;
        }
        const uint32_t index = p[0];
        if (index >= mapFirst && index - mapFirst < mapLength) {
            std::memcpy(dst, &map[size_t(index - mapFirst) * 4], 4);
        } else {  // outside the map: black
            dst[0] = dst[1] = dst[2] = 0;
            dst[3] = 255;
        }
    };
    if (!rle) {
        for (size_t i = 0; i < count; ++i)
            decode(data + at + i * bytesPerPixel, &stored[i * 4]);
    } else {
        // Packets may run on from one row into the next.
        size_t i = 0;
        while (i < count) {
            if (at >= size)
                return Bad(error, "TGA compressed pixel data truncated");
            const uint8_t header = data[at++];
            const size_t run = std::min<size_t>((header & 0x7F) + 1u, count - i);
            const size_t literal = (header & 0x80) ? 1 : run;
            if (literal * bytesPerPixel > size - at)
                return Bad(error, "TGA compressed pixel data truncated");
            if (header & 0x80) {
                decode(data + at, &stored[i * 4]);
                for (size_t k = 1; k < run; ++k)
                    std::memcpy(&stored[(i + k) * 4], &stored[i * 4], 4);
            } else {
                for (size_t k = 0; k < run; ++k)
                    decode(data + at + k * bytesPerPixel, &stored[(i + k) * 4]);
            }
            at += literal * bytesPerPixel;
            i += run;
        }
    }

    // Rows bottom up unless bit 5 is set; right to left when bit 4 is set.
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    GfxImageLevel l;
    l.width = width;
    l.height = height;
    l.pitch = width * 4;
    l.slicePitch = l.pitch * height;
    l.data.resize(l.slicePitch);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = &stored[size_t(topDown ? y : height - 1 - y) * width * 4];
        uint8_t* dst = l.data.data() + size_t(y) * l.pitch;
        if (!rightToLeft) {
            std::memcpy(dst, src, l.pitch);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(dst + size_t(x) * 4, src + size_t(width - 1 - x) * 4, 4);
    }

    // Alpha: 32-bit pixels, grey with alpha, and 16-bit pixels (or map
    // entries) whose descriptor counts an alpha bit. A 32-bit file that
    // counts no alpha bits and holds only zeros there is opaque.
    const uint32_t depth = mapped ? mapBits : bits;
    const bool hasAlpha = depth == 32 && alphaBits == 0 ? GfxKeepAlphaIfUsed(l)
                                                        : (grey && bits == 16) || depth == 32 || (depth == 16 && alpha16);
    out.fileFormat = D3DXIFF_TGA;
    out.format = hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out.fileFormatCode = grey                 ? (bits == 16 ? D3DFMT_A8L8 : D3DFMT_L8)
                         : mapped             ? out.format
                         : depth == 24        ? D3DFMT_R8G8B8
                         : depth == 16        ? (alpha16 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5)
                         : depth == 15        ? D3DFMT_X1R5G5B5
                                              : out.format;
    out.levels.push_back(std::move(l));
    return GfxImageStatus::kOk;
}
