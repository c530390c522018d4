// libFuzzer target for every image reader: DDS, BMP (all depths, RLE8 and
// RLE4) and TGA of our own, PNG through libpng and JPEG through libjpeg-turbo,
// chosen as the texture loader chooses them. The input is a whole file. A
// refusal must say why; every image that reads must have consistent levels,
// widen to 32-bit pixels, and survive a BMP and a PNG round trip (with a
// text chunk read back) of its first level unchanged; the BMP check answers
// as the BMP reader does, and rows it finds in the file hold the decoded
// texels. The PNG text reader
// takes every input as a file's head. With FUZZ_WRITE_SEEDS=<folder> the first run writes a few seed
// files there. See docs/fuzzing.md.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t mips, uint32_t pfFlags, uint32_t fourCC, uint32_t bits,
                         const uint32_t masks[4], size_t payload) {
    std::vector<uint8_t> v;
    Put32(v, 0x20534444);
    Put32(v, 124);
    Put32(v, 0x21007);
    Put32(v, h);
    Put32(v, w);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, mips);
    for (int i = 0; i < 11; ++i)
        Put32(v, 0);
    Put32(v, 32);
    Put32(v, pfFlags);
    Put32(v, fourCC);
    Put32(v, bits);
    for (int i = 0; i < 4; ++i)
        Put32(v, masks[i]);
    for (int i = 0; i < 5; ++i)
        Put32(v, 0);
    for (size_t i = 0; i < payload; ++i)
        v.push_back(uint8_t(i * 37));
    return v;
}

void WriteSeeds(const char* folder) {
    const uint32_t none[4] = {0, 0, 0, 0};
    const uint32_t argb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Dds(8, 8, 4, 0x4, D3DFMT_DXT1, 0, none, 8 * 7));
    seeds.push_back(Dds(4, 4, 1, 0x4, D3DFMT_DXT5, 0, none, 16));
    seeds.push_back(Dds(4, 2, 3, 0x41, 0, 32, argb, 4 * (8 + 2 + 1)));
    std::vector<uint8_t> px(6 * 3 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 11);
    std::vector<uint8_t> bmp;
    GfxEncodeBmp(px.data(), 6, 3, true, bmp);
    seeds.push_back(bmp);
    GfxEncodeBmp(px.data(), 6, 3, false, bmp);
    seeds.push_back(bmp);
    for (uint32_t kind : {uint32_t(D3DXIFF_PNG), uint32_t(D3DXIFF_JPG), uint32_t(D3DXIFF_TGA)})
        for (bool alpha : {false, true}) {
            std::vector<uint8_t> file;
            if (GfxEncodeImage(kind, px.data(), 6, 3, alpha, file))
                seeds.push_back(file);
        }
    std::vector<uint8_t> withText;
    if (GfxEncodePng(px.data(), 6, 3, true, 1, {{"Tessand minimap", "1 0123456789abcdef"}}, withText))
        seeds.push_back(withText);
    // An 8-bit BMP with RLE8 runs, literals, a move and the end mark.
    const uint8_t rle8[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 1, 0,
                            8, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 255, 0, 255, 255, 255, 0, 4, 1, 0, 0, 0, 3, 0, 1, 1, 0, 0, 0, 0, 2, 2, 0,
                            2, 1, 0, 1};
    seeds.emplace_back(std::begin(rle8), std::end(rle8));
    // TGAs: colour-mapped RLE, grey with alpha, 16-bit stored right to left.
    const uint8_t tgaMapped[] = {0, 1, 9, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20,
                                 0, 0, 255, 255, 0, 0, 0x83, 1};
    const uint8_t tgaGrey[] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x08, 10, 20, 30, 40};
    const uint8_t tga16[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x11, 0x00, 0xFC, 0xE0, 0x03};
    seeds.emplace_back(std::begin(tgaMapped), std::end(tgaMapped));
    seeds.emplace_back(std::begin(tgaGrey), std::end(tgaGrey));
    seeds.emplace_back(std::begin(tga16), std::end(tga16));
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string name = std::string(folder) + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeeds(folder);
        return true;
    }();
    (void)seeded;

    std::string text;
    GfxReadPngText(data, size, "Tessand minimap", text);

    // The BMP check gives the decoder's answer and reason without decoding;
    // rows it finds in the file are the decoded texels.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        GfxBmpInfo info;
        GfxImage decoded;
        std::string checkError, decodeError;
        const GfxImageStatus checked = GfxCheckBmp(data, size, info, &checkError);
        if (checked != GfxDecodeBmp(data, size, decoded, &decodeError) || checkError != decodeError)
            std::abort();
        if (checked == GfxImageStatus::kOk) {
            if (info.width != decoded.Width() || info.height != decoded.Height())
                std::abort();
            for (uint32_t y = 0; info.top && y < info.height; ++y) {
                const uint8_t* row = info.top + ptrdiff_t(y) * info.pitch;
                if (row < data || row + size_t(info.width) * 4 > data + size ||
                    !std::equal(row, row + size_t(info.width) * 4,
                                decoded.levels[0].data.begin() + ptrdiff_t(size_t(y) * info.width * 4)))
                    std::abort();
            }
        }
        // Judged from a head of the file (a copy, so a read past it is
        // caught): the whole file's answer, or a request for more.
        const size_t cut = size > 2 ? 2 + size_t(data[size - 1]) * 37 % (size - 1) : size;
        const std::vector<uint8_t> head(data, data + cut);
        GfxBmpInfo fromHead;
        std::string headError;
        bool complete = false;
        const GfxImageStatus headStatus = GfxCheckBmpHead(head.data(), head.size(), size, fromHead, complete, &headError);
        if ((cut == size && !complete) ||
            (complete && (headStatus != checked || headError != checkError || fromHead.width != info.width ||
                          fromHead.height != info.height || fromHead.pitch != info.pitch ||
                          fromHead.topOffset != info.topOffset)))
            std::abort();
    }

    GfxImage image;
    std::string error;
    if (!GfxDecodeImage(data, size, image, &error)) {
        if (error.empty())
            std::abort();  // a refusal must say why
        return 0;
    }
    if (image.levels.empty())
        std::abort();
    for (size_t i = 0; i < image.levels.size(); ++i) {
        const GfxImageLevel& l = image.levels[i];
        if (l.width == 0 || l.height == 0 || l.depth == 0 || size_t(l.slicePitch) * l.depth != l.data.size())
            std::abort();
        std::vector<uint8_t> bgra;
        if (!GfxImageLevelToBgra(image, i, bgra) || bgra.size() != size_t(l.width) * l.height * l.depth * 4)
            std::abort();
        if (i == 0 && l.depth == 1) {
            std::vector<uint8_t> file;
            GfxImage again;
            if (!GfxEncodeBmp(bgra.data(), l.width, l.height, true, file) ||
                GfxDecodeBmp(file.data(), file.size(), again) != GfxImageStatus::kOk)
                std::abort();
            std::vector<uint8_t> back;
            GfxImageLevelToBgra(again, 0, back);
            // An all-opaque picture reads back without alpha, with the same bytes.
            if (back != bgra)
                std::abort();
            GfxImage png;
            if (!GfxEncodePng(bgra.data(), l.width, l.height, true, 1, {{"Tessand minimap", "x"}}, file) ||
                !GfxReadPngText(file.data(), file.size(), "Tessand minimap", text) || text != "x" ||
                GfxDecodePng(file.data(), file.size(), png) != GfxImageStatus::kOk || png.levels[0].data != bgra)
                std::abort();
        }
    }
    return 0;
}
