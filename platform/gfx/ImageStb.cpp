// Image writing and scaling through stb_image_write and stb_image_resize
// (files are read by our own readers, libpng and libjpeg-turbo). The
// implementations are compiled here, once.

#include <cstring>

#include "platform/gfx/Image.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

// Turns B, G, R, A pixels held in memory into resized pixels or into the bytes of an encoded image
// file. Encoding first repacks the pixels into the red-first order the stb writers expect, then
// gives the writer a callback that appends each piece it produces to the caller's vector, so no
// file is opened here. Scaling writes straight into a buffer the caller must already have sized to
// dw * dh * 4 bytes. Both report a refusal or failure by returning false.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bool GfxStbResize(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh) {
    if (!src || !dst || !sw || !sh || !dw || !dh)
        return false;
    // Equal sizes are copied byte for byte, without filtering; texture creation relies on this
    // when a file level already has the wanted size.
    if (sw == dw && sh == dh) {
        std::memcpy(dst, src, size_t(sw) * sh * 4);
        return true;
    }
    // Alpha in byte 3; colours are weighted by it so transparent texels do not bleed.
    return stbir_resize_uint8_generic(src, int(sw), int(sh), 0, dst, int(dw), int(dh), 0, 4, 3, 0,
                                      STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR,
                                      nullptr) != 0;
}

bool GfxStbEncode(uint32_t fileFormat, const uint8_t* bgra, uint32_t width, uint32_t height, bool withAlpha,
                  std::vector<uint8_t>& out) {
    out.clear();
    if (!bgra || width == 0 || height == 0 || width > kGfxImageMaxSide || height > kGfxImageMaxSide)
        return false;
    const int comp = withAlpha ? 4 : 3;
    std::vector<uint8_t> rgb(size_t(width) * height * comp);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // Bytes 10, 20, 30, 40 (B, G, R, A) become 30, 20, 10, 40 with alpha, or 30, 20, 10
        // without.
        rgb[i * comp + 0] = bgra[i * 4 + 2];
        rgb[i * comp + 1] = bgra[i * 4 + 1];
        rgb[i * comp + 2] = bgra[i * 4 + 0];
        if (withAlpha)
            rgb[i * comp + 3] = bgra[i * 4 + 3];
    }
    const int w = int(width), h = int(height);
    int ok = 0;
    switch (fileFormat) {
    case D3DXIFF_PNG:
        ok = stbi_write_png_to_func(AppendBytes, &out, w, h, comp, rgb.data(), w * comp);
        break;
    case D3DXIFF_TGA:
        ok = stbi_write_tga_to_func(AppendBytes, &out, w, h, comp, rgb.data());
        break;
    case D3DXIFF_JPG:
        // The last argument is the JPEG quality, on a scale of 1 to 100.
        ok = stbi_write_jpg_to_func(AppendBytes, &out, w, h, comp, rgb.data(), 90);
        break;
    default:
        return false;
    }
    // A writer may have appended some bytes before failing, so they are dropped and the caller
    // never gets a partial file.
    if (!ok)
        out.clear();
    return ok != 0;
}
