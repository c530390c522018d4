// Image files: our DDS and BMP readers, the stb-backed kinds, the size rules,
// textures made from files and textures saved as files.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

// Appends the value low byte first whatever the host's byte order, as DDS and BMP store numbers.
// 124 becomes 7C 00 00 00, and 0x20534444 becomes the letters "DDS" and a space.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// The defaults describe one 4 x 4 DXT1 surface with a single level, whose payload is one 8-byte
// block. MakeDds does not compare the payload with these sizes, so a test has to supply the right
// number of bytes itself, or the wrong number on purpose.
struct DdsLayout {
    uint32_t width = 4, height = 4, depth = 1, mips = 1;
    // The uncompressed tests put 0x40 (RGB), 0x41 (RGB with alpha) or 0x20000 (luminance) here.
    // They also set fourCC to 0 and fill in bitCount and the masks, which the FourCC kinds leave
    // at zero.
    uint32_t pfFlags = 0x4;  // FourCC
    uint32_t fourCC = D3DFMT_DXT1;
    uint32_t bitCount = 0, r = 0, g = 0, b = 0, a = 0;
    // 0x200000 marks a volume and 0x200 a cube map. A volume test must set this as well as depth.
    uint32_t caps2 = 0;
};

// A DDS header in the layout the format defines, followed by payload.
std::vector<uint8_t> MakeDds(const DdsLayout& s, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> v;
    // The signature stands outside the 124 bytes that the header counts as its own size, so the
    // payload starts at byte 4 + 124 = 128.
    Put32(v, 0x20534444);
    Put32(v, 124);
    // 0x1007 says that the caps, height, width and pixel format fields are valid. The mip count
    // and depth bits are added only when those fields are filled in below, so the flags and the
    // fields agree.
    Put32(v, 0x1007 | (s.mips > 1 ? 0x20000u : 0u) | (s.depth > 1 ? 0x800000u : 0u));
    // The format puts height before width. The square pictures used here would not show a swap of
    // the two.
    Put32(v, s.height);
    Put32(v, s.width);
    // The pitch or linear size is left at zero, so each test that decodes such a file also shows
    // that the reader works out row and block sizes from the dimensions and the pixel format.
    Put32(v, 0);
    Put32(v, s.depth > 1 ? s.depth : 0);
    Put32(v, s.mips > 1 ? s.mips : 0);
    for (int i = 0; i < 11; ++i)
        Put32(v, 0);
    // The pixel format block has its own size field: 32 bytes, made of this number, the flags, the
    // FourCC, the bit count and four masks.
    Put32(v, 32);
    Put32(v, s.pfFlags);
    Put32(v, s.fourCC);
    Put32(v, s.bitCount);
    Put32(v, s.r);
    Put32(v, s.g);
    Put32(v, s.b);
    Put32(v, s.a);
    Put32(v, 0x1000);
    Put32(v, s.caps2);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// A DXT1 block of one 565 colour (all texels use colour 0).
std::vector<uint8_t> SolidDxt1(uint16_t c565) {
    // Colour 0 comes first, low byte first, then colour 1 as zero, then four bytes of 2-bit
    // indices that are all 0. Red, 0xF800, gives 00 F8 00 00 00 00 00 00. Index 0 means colour 0
    // in both DXT1 block modes, so the order of the two colours does not matter.
    return {uint8_t(c565), uint8_t(c565 >> 8), 0, 0, 0, 0, 0, 0};
}

// Builds 0xAARRGGBB from B, G, R, A bytes one at a time, so the result does not depend on the
// host's byte order. Rows must be packed without padding. Nothing is range-checked: x and y have
// to lie inside the buffer.
uint32_t PixelAt(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = bgra.data() + (size_t(y) * width + x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A small picture with varied colours and alpha, as B, G, R, A bytes.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &v[(size_t(y) * w + x) * 4];
            // The products wrap at 256 in larger pictures: x = 7 gives 280, stored as 24. That is
            // harmless, since the tests compare bytes with the same buffer and not with the
            // formula.
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 50);
            p[2] = uint8_t(200 - x * 10);
            // With alpha on, the first pixel is fully transparent, and the values stay distinct
            // for up to 16 pixels: 4 x 4 runs 0, 17, 34 up to 15 * 17 = 255.
            p[3] = alpha ? uint8_t((x + y * w) * 17) : 255;
        }
    return v;
}

// A TGA file: the 18-byte header, no image ID, the colour map (entries of
// mapBits) when given, then the pixel bytes as they are stored.
std::vector<uint8_t> MakeTga(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor,
                             const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& map = {},
                             uint8_t mapBits = 0) {
    // The header counts map entries, not bytes: nine bytes of 24-bit entries give 9 / 3 = 3. The
    // test for an empty map also avoids a division by zero, because the default mapBits of 0 makes
    // the divisor 7 / 8 = 0. A map must therefore come with its mapBits.
    const uint16_t mapLength = map.empty() ? 0 : uint16_t(map.size() / ((mapBits + 7) / 8));
    std::vector<uint8_t> v = {0, uint8_t(map.empty() ? 0 : 1), type, 0, 0, uint8_t(mapLength),
                              uint8_t(mapLength >> 8), mapBits, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                              uint8_t(h), uint8_t(h >> 8), bits, descriptor};
    v.insert(v.end(), map.begin(), map.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// A BMP file with a 40-byte header (or the old 12-byte one), a palette of
// B, G, R entries, and the pixel bytes as stored.
std::vector<uint8_t> MakeBmp(uint16_t bits, uint32_t compression, int32_t w, int32_t h,
                             const std::vector<uint32_t>& palette, const std::vector<uint8_t>& pixels,
                             bool oldHeader = false) {
    // The old header is 12 bytes with 3-byte palette entries, the newer one 40 bytes with 4-byte
    // entries. Both numbers feed the pixel offset: four colours give 14 + 40 + 16 = 70, or 14 + 12
    // + 12 = 38 with the old header.
    const uint32_t infoSize = oldHeader ? 12 : 40, entry = oldHeader ? 3 : 4;
    const uint32_t offset = 14 + infoSize + uint32_t(palette.size()) * entry;
    std::vector<uint8_t> v = {'B', 'M'};
    Put32(v, offset + uint32_t(pixels.size()));
    Put32(v, 0);
    Put32(v, offset);
    Put32(v, infoSize);
    if (oldHeader) {
        // The old header holds width and height in 16 bits each and ends after the bit count. It
        // has no compression field, so that argument has no effect here.
        v.push_back(uint8_t(w)), v.push_back(uint8_t(w >> 8)), v.push_back(uint8_t(h)), v.push_back(uint8_t(h >> 8));
        v.push_back(1), v.push_back(0), v.push_back(uint8_t(bits)), v.push_back(0);
    } else {
        Put32(v, uint32_t(w));
        // A negative height is stored as its two's complement and means that the top row comes
        // first.
        Put32(v, uint32_t(h));
        v.push_back(1), v.push_back(0), v.push_back(uint8_t(bits)), v.push_back(0);
        Put32(v, compression);
        Put32(v, uint32_t(pixels.size()));
        Put32(v, 2835);
        Put32(v, 2835);
        // The number of palette entries really present. An 8-bit file could have 256, so a pixel
        // index can point past the end of this shorter table, which one of the palette cases
        // relies on.
        Put32(v, uint32_t(palette.size()));
        Put32(v, 0);
    }
    for (uint32_t c : palette) {
        // Palette values are given as 0xRRGGBB but stored blue first: 0xFF0000 is written as 00 00
        // FF, plus a zero byte under the newer header.
        v.push_back(uint8_t(c)), v.push_back(uint8_t(c >> 8)), v.push_back(uint8_t(c >> 16));
        if (!oldHeader)
            v.push_back(0);
    }
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// Pixels as 0xAARRGGBB values, top row first.
std::vector<uint32_t> Pixels(const GfxImage& image) {
    // Reads level 0 only and expects four bytes a pixel, so it suits the BMP and TGA results.
    // Block-compressed levels need GfxImageLevelToBgra first.
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x)
            out.push_back(PixelAt(image.levels[0].data, image.Width(), x, y));
    return out;
}

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

}  // namespace

TEST(ImageBmp, ThirtyTwoBitAlphaRoundTrips) {
    const auto pixels = Pattern(5, 3, true);
    std::vector<uint8_t> file;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 5, 3, true, file));
    GfxImage image;
    std::string error;
    ASSERT_EQ(GfxDecodeBmp(file.data(), file.size(), image, &error), GfxImageStatus::kOk) << error;
    EXPECT_EQ(image.format, uint32_t(D3DFMT_A8R8G8B8));
    ASSERT_EQ(image.Width(), 5u);
    ASSERT_EQ(image.Height(), 3u);
    EXPECT_EQ(image.levels[0].data, pixels);  // first pixel has alpha 0, kept as such
}

// A 24-bit file has no alpha, so the decoded picture is widened to four bytes with 255 in the
// last. That is why format says X8R8G8B8 while fileFormatCode still tells what the file itself
// stored, and why the input pattern is made opaque to compare equal.
TEST(ImageBmp, TwentyFourBitRowsArePaddedAndOpaque) {
    const auto pixels = Pattern(3, 2, false);
    std::vector<uint8_t> file;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 3, 2, false, file));
    EXPECT_EQ(file.size(), 14u + 40u + 2u * 12u);  // 9 bytes a row padded to 12
    GfxImage image;
    ASSERT_TRUE(GfxDecodeImage(file.data(), file.size(), image));
    EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
    EXPECT_EQ(image.fileFormat, uint32_t(D3DXIFF_BMP));
    EXPECT_EQ(image.fileFormatCode, uint32_t(D3DFMT_R8G8B8));
    EXPECT_EQ(image.levels[0].data, pixels);
}

TEST(ImageBmp, TopDownPlainThirtyTwoBitWithoutAlphaIsOpaque) {
    // 2x2, height -2 (top row first), plain RGB with the fourth byte zero.
    std::vector<uint8_t> v = {'B', 'M'};
    Put32(v, 14 + 40 + 16);
    Put32(v, 0);
    Put32(v, 14 + 40);
    Put32(v, 40);
    Put32(v, 2);
    Put32(v, uint32_t(-2));
    v.push_back(1), v.push_back(0), v.push_back(32), v.push_back(0);
    // Six zero fields finish the header: compression (plain RGB), image size, the two resolutions,
    // colours used and important colours. With no masks given, the fourth byte of a pixel is not
    // alpha, so the zeros there have to read as opaque.
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    const uint32_t px[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    for (uint32_t p : px)
        Put32(v, p);
    GfxImage image;
    ASSERT_EQ(GfxDecodeBmp(v.data(), v.size(), image), GfxImageStatus::kOk);
    EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
    // With the top row first, the first stored pixel is at (0, 0) and the third starts the second
    // row. A reader that ignored the sign of the height would put blue at (0, 0).
    EXPECT_EQ(PixelAt(image.levels[0].data, 2, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(image.levels[0].data, 2, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(image.levels[0].data, 2, 0, 1), 0xFF0000FFu);
}

TEST(ImageBmp, PalettesAndOtherDepths) {
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The same small picture comes at several depths. In the 4-bit rows the high half of a byte is
    // the left pixel, so 0x12, 0x30 means indices 1, 2, 3. In the 1-bit rows the top bit is
    // leftmost, so 0xA0 is white, black, white. In 5-5-5, 0x7C00 is red, and the three 2-byte
    // pixels get two bytes of padding. Index 9 with four palette entries reads as black and the
    // file is still accepted.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint32_t> expect;  // 3 x 2, top row first
    } cases[] = {
        // Rows bottom up, each padded to 4 bytes.
        {"8-bit", MakeBmp(8, 0, 3, 2, palette, {1, 2, 3, 0, 3, 3, 0, 0}), {kBlue, kBlue, kBlack, kRed, kGreen, kBlue}},
        {"4-bit", MakeBmp(4, 0, 3, 2, palette, {0x12, 0x30, 0, 0, 0x33, 0x00, 0, 0}),
         {kBlue, kBlue, kBlack, kRed, kGreen, kBlue}},
        {"1-bit", MakeBmp(1, 0, 3, 2, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
         {kBlack, 0xFFFFFFFFu, kBlack, 0xFFFFFFFFu, kBlack, 0xFFFFFFFFu}},
        {"16-bit 5-5-5", MakeBmp(16, 0, 3, 2, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0}),
         {0xFFFFFFFFu, kBlack, kBlack, kRed, kGreen, kBlue}},
        {"old header", MakeBmp(8, 0, 3, 2, palette, {1, 2, 3, 0, 3, 3, 0, 0}, true),
         {kBlue, kBlue, kBlack, kRed, kGreen, kBlue}},
        {"index past the palette", MakeBmp(8, 0, 3, 2, palette, {1, 9, 3, 0, 3, 3, 0, 0}),
         {kBlue, kBlue, kBlack, kRed, kBlack, kBlue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxDecodeImage(c.file.data(), c.file.size(), image, &error)) << error;
        EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
        EXPECT_EQ(Pixels(image), c.expect);
    }
}

// In both kinds a non-zero first byte is a run length. A zero first byte starts an escape: 0 ends
// the row, 1 ends the picture, 2 moves by the next two bytes, and 3 or more gives that many
// literal pixels. Pixels that no code writes come out as palette entry 0, black here.
TEST(ImageBmp, RunLengthEncodedRowsDecode) {
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // 4 x 3, bottom row first: a run of four reds; three literal pixels
    // (padded to an even count of bytes) with the last one left unset; a move
    // two to the right, a run of two blues, and the end of the picture.
    const std::vector<uint8_t> rle8 = {4, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1};
    // 4 x 2 with two indices a byte: a run alternating red and green; three
    // literal pixels blue, red, green.
    const std::vector<uint8_t> rle4 = {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint32_t> expect;
    } cases[] = {
        {"RLE8", MakeBmp(8, 1, 4, 3, palette, rle8),
         {kBlack, kBlack, kBlue, kBlue, kGreen, kBlue, kRed, kBlack, kRed, kRed, kRed, kRed}},
        {"RLE4", MakeBmp(4, 2, 4, 2, palette, rle4), {kBlue, kRed, kGreen, kBlack, kRed, kGreen, kRed, kGreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxDecodeImage(c.file.data(), c.file.size(), image, &error)) << error;
        EXPECT_EQ(image.fileFormat, uint32_t(D3DXIFF_BMP));
        EXPECT_EQ(Pixels(image), c.expect);
        // Cut before its last row: refused.
        const std::vector<uint8_t> cut(c.file.begin(), c.file.end() - 4);
        // Without its last four bytes the RLE8 file stops right after the move, and the RLE4 file
        // right after its count of three literals. The headers still state the full sizes, so the
        // reader has to notice that the codes themselves run out.
        EXPECT_FALSE(GfxDecodeImage(cut.data(), cut.size(), image, &error));
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    }
}

TEST(ImageBmp, AHeadCheckAgreesWithTheWholeFileOrAsksForIt) {
    // Every head length of each file, cut or whole: the head check gives the
    // whole file's answer, reason and row layout, or says it needs more; an
    // uncompressed file is judged from its headers and palette alone.
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<uint8_t> plain;
    // The temporary Pattern vector lives until the end of this statement, so its data pointer
    // stays valid for the whole call.
    GfxEncodeBmp(Pattern(5, 3, true).data(), 5, 3, true, plain);
    std::vector<uint8_t> topDown = plain;
    // The height field starts at byte 14 + 8 = 22. Its low byte goes from 3 to 0xFD and the other
    // three to 0xFF, which makes 0xFFFFFFFD.
    topDown[22] = 0xFD, topDown[23] = topDown[24] = topDown[25] = 0xFF;  // height -3
    std::vector<uint8_t> hugeHeader = MakeBmp(24, 0, 3, 2, {}, std::vector<uint8_t>(24, 7));
    // Bytes 14 and 15 are the low half of the info header's size, which turns from 40 into 65535
    // while the file has only 78 bytes.
    hugeHeader[14] = 0xFF, hugeHeader[15] = 0xFF;  // a header longer than the file
    const std::vector<uint8_t> rle = MakeBmp(8, 1, 4, 3, palette, {4, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1});
    // The judgedFrom numbers add the 14-byte file header to what must be seen after it: 108 for
    // the long header with masks, 40 + 16 for a palette of four, 12 + 12 for the old header and
    // its palette. The 24-bit cases use 40 bytes plus the 12 that three masks would take. When the
    // size field or the signature already settles the matter, 14 + 12 is enough.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t judgedFrom;  // head bytes that suffice; 0: only the whole file
    } cases[] = {
        {"32-bit with masks", plain, 14 + 108},
        {"top down", topDown, 14 + 108},
        {"8-bit palette", MakeBmp(8, 0, 3, 2, palette, {1, 2, 3, 0, 3, 3, 0, 0}), 14 + 40 + 16},
        {"old header", MakeBmp(8, 0, 3, 2, palette, {1, 2, 3, 0, 3, 3, 0, 0}, true), 14 + 12 + 12},
        {"24-bit", MakeBmp(24, 0, 3, 2, {}, std::vector<uint8_t>(24, 7)), 14 + 52},
        {"24-bit cut short", MakeBmp(24, 0, 3, 2, {}, std::vector<uint8_t>(20, 7)), 14 + 52},
        {"header past the end", hugeHeader, 14 + 12},
        {"RLE8", rle, 0},
        {"RLE8 cut short", std::vector<uint8_t>(rle.begin(), rle.end() - 4), 0},
        {"not a BMP", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 14 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxBmpInfo whole;
        std::string wholeError;
        // The check of the whole file is the reference for each head length below, whether it
        // accepts the file or refuses it.
        const GfxImageStatus expect = GfxCheckBmp(c.file.data(), c.file.size(), whole, &wholeError);
        // The loop includes the full size, so the head check is also held to the whole file's
        // answer when nothing is cut off, and it starts at 0, where there are no bytes at all.
        for (size_t head = 0; head <= c.file.size(); ++head) {
            SCOPED_TRACE(head);
            // Only the head is given: ASan catches any read past it.
            const std::vector<uint8_t> bytes(c.file.begin(), c.file.begin() + ptrdiff_t(head));
            GfxBmpInfo info;
            std::string error;
            bool complete = false;
            // The real file size goes in beside the shorter head. That lets the check tell a file
            // that is too short from a head that is merely cut, as "24-bit cut short" needs.
            const GfxImageStatus status = GfxCheckBmpHead(bytes.data(), bytes.size(), c.file.size(), info, complete, &error);
            // This sets only the latest point at which an answer is due. The check may answer
            // earlier, but then the comparisons below apply to that answer too.
            if (head == c.file.size() || (c.judgedFrom && head >= c.judgedFrom)) {
                EXPECT_TRUE(complete);
            }
            if (!complete) {
                // An undecided check reports kBad, so a caller has to look at complete before it
                // takes the status as a verdict on the file.
                EXPECT_EQ(status, GfxImageStatus::kBad);
                continue;
            }
            EXPECT_EQ(status, expect);
            EXPECT_EQ(error, wholeError);
            EXPECT_EQ(info.width, whole.width);
            EXPECT_EQ(info.height, whole.height);
            EXPECT_EQ(info.pitch, whole.pitch);
            EXPECT_EQ(info.topOffset, whole.topOffset);
        }
    }
}

// BMP headers of a few bytes claiming 8192 x 8192 pixels: the stated pixel
// data is not there (or, compressed, its codes end long before the last
// row), and each is refused before a picture of that size is made.
namespace {

// The first claim needs 8192 * 4 * 8192 bytes of pixels and brings two. Among the compressed ones,
// {4, 1, 0, 1} paints four pixels and then ends the picture, {255, 1, 255, 1} covers 510 of the
// 8192 pixels in one row, and {0, 0, 0, 1} ends a row and then the picture.
std::vector<std::pair<const char*, std::vector<uint8_t>>> HugeClaims() {
    const std::vector<uint32_t> palette = {0x000000, 0xFFFFFF};
    return {
        {"32-bit, two bytes of pixels", MakeBmp(32, 0, 8192, 8192, {}, {0, 0})},
        {"24-bit, no pixels", MakeBmp(24, 0, 8192, 8192, {}, {})},
        {"RLE8, an end code in the first row", MakeBmp(8, 1, 8192, 8192, palette, {4, 1, 0, 1})},
        {"RLE8, cut after a run", MakeBmp(8, 1, 8192, 8192, palette, {255, 1, 255, 1})},
        {"RLE4, one line then the end", MakeBmp(4, 2, 8192, 8192, palette, {0, 0, 0, 1})},
    };
}

}  // namespace

// Runs in a child process started by ChildPeakKiB, which builds the filter from this name, so the
// two must change together. A claim that is accepted fails an expectation here, the child exits
// with a non-zero code, and the parent sees -1.
TEST(ImageBmp, DISABLED_HugeClaimsChild) {
    for (const auto& [name, bytes] : HugeClaims()) {
        GfxImage image;
        std::string error;
        EXPECT_FALSE(GfxDecodeImage(bytes.data(), bytes.size(), image, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The baseline for the memory comparison: it costs only what starting this executable and the test
// framework costs.
TEST(ImageBmp, DISABLED_NothingChild) {}

namespace {

// The peak memory, in KiB, of this executable running one disabled test.
long ChildPeakKiB(const char* test) {
    // Linux's link to the running executable, so the child is the same build with the same
    // disabled tests in it.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = std::string("--gtest_filter=ImageBmp.DISABLED_") + test;
    // The argument array points into exe and filter, which must outlive the spawn call, and ends
    // with a null pointer. The casts are there because the interface takes plain char pointers.
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()),
                    const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number directly instead of -1 with errno, so any non-zero
    // result is a failure.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. getrusage for all children would report the largest
    // one so far, and a second measurement could then never come out below the first. A crash or a
    // failed test in the child counts as no measurement.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux reports this field in KiB, the unit the caller's limit is written in.
    return usage.ru_maxrss;
}

}  // namespace

TEST(ImageBmp, AFewBytesClaimingAHugePictureAreRefusedBeforeItIsMade) {
    const long idle = ChildPeakKiB("NothingChild");
    const long refusing = ChildPeakKiB("HugeClaimsChild");
    // Both values must be real measurements before they are subtracted. A -1 from a failed child
    // would otherwise make the difference meaningless.
    ASSERT_GT(idle, 0);
    ASSERT_GT(refusing, 0) << "a claim was not refused";
    // One picture of 8192 x 8192 would take 256 MiB.
    EXPECT_LT(refusing - idle, 32 * 1024) << idle << " KiB idle, " << refusing << " KiB refusing";
}

TEST(ImageTga, EveryCornerOrderReadsUpright) {
    // 3 x 2 picture; the descriptor's bit 5 stores the top row first, bit 4
    // each row right to left.
    const uint32_t picture[6] = {kRed, kGreen, kBlue, 0xFF102030u, 0xFF405060u, 0xFF708090u};
    for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
        std::vector<uint8_t> stored;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) {
                // Finds which pixel of the upright picture belongs at this stored position. With
                // descriptor 0x10 the first stored pixel is (1 - 0) * 3 + (2 - 0) = 5, the bottom
                // right corner; with 0x20 it is 0, the top left.
                const uint32_t c = picture[(topDown ? row : 1 - row) * 3 + (rightToLeft ? 2 - col : col)];
                // Only blue, green and red are stored. The picture's colours all have alpha 255,
                // which is what a 24-bit file must read back as.
                stored.insert(stored.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
            }
        const auto file = MakeTga(2, 3, 2, 24, descriptor, stored);
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxDecodeImage(file.data(), file.size(), image, &error)) << error;
        EXPECT_EQ(image.fileFormat, uint32_t(D3DXIFF_TGA));
        EXPECT_EQ(Pixels(image), std::vector<uint32_t>(picture, picture + 6));
    }
}

TEST(ImageTga, KindsAndDepths) {
    const std::vector<uint8_t> map24 = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // red, green, blue
    // Type 1 is colour-mapped, 2 true colour and 3 grey; adding 8 gives the run-length form. The
    // low four descriptor bits count alpha bits, so 0x28 is top row first with 8 bits and 0x21 the
    // same with one. Index 7 lies past the three map entries and reads as black. In 16 bits,
    // 0xFC00 is opaque red, while 0x03E0 is green with its alpha bit clear. A packet byte holds
    // the count less one, with the top bit set for a run: 0x82 repeats one pixel three times.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint32_t> expect;  // 2 x 2, top row first
        uint32_t format;
    } cases[] = {
        {"colour-mapped", MakeTga(1, 2, 2, 8, 0x20, {0, 1, 2, 7}, map24, 24), {kRed, kGreen, kBlue, kBlack},
         D3DFMT_X8R8G8B8},
        {"grey", MakeTga(3, 2, 2, 8, 0x20, {0, 255, 128, 64}), {kBlack, 0xFFFFFFFFu, 0xFF808080u, 0xFF404040u},
         D3DFMT_X8R8G8B8},
        {"grey and alpha", MakeTga(3, 2, 2, 16, 0x28, {255, 0, 255, 255, 0, 128, 0, 255}),
         {0x00FFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0xFF000000u}, D3DFMT_A8R8G8B8},
        {"16-bit with an alpha bit", MakeTga(2, 2, 2, 16, 0x21, {0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x80, 0xFF, 0x7F}),
         {kRed, 0x0000FF00u, kBlue, 0x00FFFFFFu}, D3DFMT_A8R8G8B8},
        {"32-bit", MakeTga(2, 2, 2, 32, 0x28, {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 1, 2, 3, 4}),
         {kRed, 0x8000FF00u, 0x000000FFu, 0x04030201u}, D3DFMT_A8R8G8B8},
        // A run of three reds across the row end, then one literal blue.
        {"RLE true colour", MakeTga(10, 2, 2, 24, 0x20, {0x82, 0, 0, 255, 0x00, 255, 0, 0}), {kRed, kRed, kRed, kBlue},
         D3DFMT_X8R8G8B8},
        {"RLE colour-mapped", MakeTga(9, 2, 2, 8, 0x20, {0x01, 1, 2, 0x81, 0}, map24, 24),
         {kGreen, kBlue, kRed, kRed}, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxDecodeImage(c.file.data(), c.file.size(), image, &error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(Pixels(image), c.expect);
    }
}

TEST(ImageCodecs, WrittenKindsReadToTheRightPixels) {
    // The lossless kinds must match byte for byte. JPEG gets a tolerance of 40 for each byte and
    // is tried only without alpha, which it cannot store.
    struct Case {
        uint32_t kind;
        bool alpha;
        int tolerance;
    } cases[] = {{D3DXIFF_PNG, true, 0}, {D3DXIFF_PNG, false, 0}, {D3DXIFF_TGA, true, 0}, {D3DXIFF_JPG, false, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A smooth picture, so the lossy kind stays close.
        std::vector<uint8_t> pixels(8 * 8 * 4);
        for (size_t i = 0; i < 64; ++i) {
            // None of these values wraps within 64 pixels (the highest alpha is 63 * 4 = 252), so
            // no sudden jump appears that a lossy kind would blur.
            pixels[i * 4 + 0] = uint8_t(i * 2);
            pixels[i * 4 + 1] = 100;
            pixels[i * 4 + 2] = uint8_t(200 - i);
            // Without alpha the fourth byte is set to 255, because that is what the reader fills
            // in and the loop below compares all four bytes.
            pixels[i * 4 + 3] = c.alpha ? uint8_t(i * 4) : 255;
        }
        std::vector<uint8_t> file;
        ASSERT_TRUE(GfxEncodeImage(c.kind, pixels.data(), 8, 8, c.alpha, file));
        GfxImage image;
        std::string error;
        ASSERT_TRUE(GfxDecodeImage(file.data(), file.size(), image, &error)) << error;
        EXPECT_EQ(image.fileFormat, c.kind);
        EXPECT_EQ(image.format, c.alpha ? uint32_t(D3DFMT_A8R8G8B8) : uint32_t(D3DFMT_X8R8G8B8));
        // Fatal, because the loop below indexes both buffers by the length of the original.
        ASSERT_EQ(image.levels[0].data.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_NEAR(int(image.levels[0].data[i]), int(pixels[i]), c.tolerance) << "byte " << i;
    }
}

TEST(ImagePng, EveryZlibLevelRoundTripsWithItsTextBeforeThePixels) {
    // 300 x 200: rows wider than one zlib window step, a noisy part that
    // compresses poorly and a flat part that compresses well.
    const uint32_t w = 300, h = 200;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // A linear congruential generator with a fixed seed, so the picture is the same on each
        // run. The top byte is used because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        // The second half repeats 0, 60, 120, 180 for each pixel, so its alpha is 180 and not 255.
        // Writing without alpha therefore really has something to drop.
        pixels[i] = i < pixels.size() / 2 ? uint8_t(seed >> 24) : uint8_t(i % 4 * 60);
    }
    const std::vector<GfxPngText> texts = {{"Tessand minimap", "1 00ff00ff00ff00ff"}, {"Comment", "second"}};
    size_t fastest = 0, smallest = 0;
    for (int32_t level : {0, 1, 6, 9})
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (alpha ? " with alpha" : ""));
            std::vector<uint8_t> file;
            ASSERT_TRUE(GfxEncodePng(pixels.data(), w, h, alpha, level, texts, file));
            GfxImage image;
            std::string error;
            ASSERT_EQ(GfxDecodePng(file.data(), file.size(), image, &error), GfxImageStatus::kOk) << error;
            ASSERT_EQ(image.Width(), w);
            ASSERT_EQ(image.Height(), h);
            // Alpha written as given must come back as given. Written without alpha, each fourth
            // byte reads as 255 although the source held noise or 180 there.
            for (size_t i = 0; i < pixels.size(); ++i)
                ASSERT_EQ(image.levels[0].data[i], i % 4 == 3 && !alpha ? 255 : pixels[i]) << "byte " << i;
            // The texts are read from the head alone.
            std::string text;
            // Signature and IHDR take 33 bytes. As plain tEXt chunks the two texts take 12 + 15 +
            // 1 + 18 = 46 and 12 + 7 + 1 + 6 = 26 more, which ends at byte 105. The first 200
            // bytes are thus enough for the second text, as long as the texts stand before the
            // pixels.
            EXPECT_TRUE(GfxReadPngText(file.data(), 200, "Comment", text));
            EXPECT_EQ(text, "second");
            EXPECT_TRUE(GfxReadPngText(file.data(), file.size(), "Tessand minimap", text));
            EXPECT_EQ(text, "1 00ff00ff00ff00ff");
            EXPECT_FALSE(GfxReadPngText(file.data(), file.size(), "Title", text));
            // A keyword that is not there must also empty the output string, which still held the
            // previous text.
            EXPECT_EQ(text, "");
            if (!alpha && level == 1)
                fastest = file.size();
            if (!alpha && level == 9)
                smallest = file.size();
        }
    // Shows that the level argument reaches the compressor: the round trip alone would pass even
    // if all levels gave the same file.
    EXPECT_GT(fastest, smallest);

    std::vector<uint8_t> file;
    // Each call breaks one rule: a level outside 0 to 9, a width of zero, and keywords outside
    // PNG's 1 to 79 characters (80 is the first length too long). The file is still empty
    // afterwards, so a refusal leaves no partial output.
    EXPECT_FALSE(GfxEncodePng(pixels.data(), w, h, false, 10, {}, file));
    EXPECT_FALSE(GfxEncodePng(pixels.data(), w, h, false, -1, {}, file));
    EXPECT_FALSE(GfxEncodePng(pixels.data(), 0, h, false, 1, {}, file));
    EXPECT_FALSE(GfxEncodePng(pixels.data(), w, h, false, 1, {{"", "no keyword"}}, file));
    EXPECT_FALSE(GfxEncodePng(pixels.data(), w, h, false, 1, {{std::string(80, 'k'), "keyword too long"}}, file));
    EXPECT_TRUE(file.empty());
    // No texts, a picture of another kind, a head cut inside a text chunk.
    std::string text;
    ASSERT_TRUE(GfxEncodePng(pixels.data(), w, h, false, 1, {}, file));
    EXPECT_FALSE(GfxReadPngText(file.data(), file.size(), "Comment", text));
    ASSERT_TRUE(GfxEncodeImage(D3DXIFF_BMP, pixels.data(), w, h, false, file));
    EXPECT_FALSE(GfxReadPngText(file.data(), file.size(), "Comment", text));
    ASSERT_TRUE(GfxEncodePng(pixels.data(), w, h, false, 1, texts, file));
    // Forty bytes hold the 33 of signature and IHDR and only seven of the first text chunk, so the
    // search must stop without reading the length it claims.
    EXPECT_FALSE(GfxReadPngText(file.data(), 40, "Comment", text));
    EXPECT_FALSE(GfxReadPngText(nullptr, 0, "Comment", text));
}

TEST(ImagePng, AChunkClaimingGigabytesIsRefusedWithoutTakingThem) {
    // The signature and header of a real file, then a text chunk whose
    // length says 1.6 GB over a few bytes: refused without the 1.6 GB being
    // allocated and cleared (which took 20 s here).
    std::vector<uint8_t> pixels(6 * 3 * 4, 0x80), file;
    ASSERT_TRUE(GfxEncodePng(pixels.data(), 6, 3, true, 1, {}, file));
    // Eight bytes of signature, then the IHDR chunk: 4 of length, 4 of type, 13 of data and 4 of
    // checksum, 33 in all.
    std::vector<uint8_t> bad(file.begin(), file.begin() + 33);
    // PNG lengths are big-endian: 0x63000022 is 1,660,944,418. That is below the format's limit of
    // 2^31 - 1, so the length can only be refused by comparing it with the four bytes that follow
    // the chunk's type.
    const uint8_t chunk[] = {0x63, 0x00, 0x00, 0x22, 't', 'E', 'X', 't', 0, 0, 0, 0};
    bad.insert(bad.end(), std::begin(chunk), std::end(chunk));
    GfxImage image;
    std::string error, text;
    EXPECT_EQ(GfxDecodePng(bad.data(), bad.size(), image, &error), GfxImageStatus::kBad);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(GfxReadPngText(bad.data(), bad.size(), "Comment", text));
}

TEST(ImageDds, DxtBlocksDecodeToTheirColoursAndAlpha) {
    // DXT1 red, DXT3 with explicit alpha 8 (136), DXT5 with alpha from the
    // second end point (0).
    std::vector<uint8_t> dxt3(8, 0x88);
    const auto red = SolidDxt1(0xF800);
    dxt3.insert(dxt3.end(), red.begin(), red.end());
    // The end points are 255 and 0, followed by sixteen 3-bit indices. Eight indices of 1 make the
    // 24-bit number 0x249249, stored low byte first as 49 92 24, and the pattern is there twice.
    // Index 1 picks the second end point. The expected value keeps the blue although its alpha is
    // 0.
    std::vector<uint8_t> dxt5 = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};  // every index 1
    const auto blue = SolidDxt1(0x001F);
    dxt5.insert(dxt5.end(), blue.begin(), blue.end());
    struct Case {
        uint32_t fourCC;
        std::vector<uint8_t> block;
        uint32_t expect;
    } cases[] = {{D3DFMT_DXT1, red, 0xFFFF0000u}, {D3DFMT_DXT3, dxt3, 0x88FF0000u}, {D3DFMT_DXT5, dxt5, 0x000000FFu}};
    for (const Case& c : cases) {
        DdsLayout s;
        s.fourCC = c.fourCC;
        const auto file = MakeDds(s, c.block);
        GfxImage image;
        std::string error;
        ASSERT_EQ(GfxDecodeDds(file.data(), file.size(), image, &error), GfxImageStatus::kOk) << error;
        EXPECT_EQ(image.format, c.fourCC);
        std::vector<uint8_t> bgra;
        // The decoded image keeps its DXT blocks, as the format check above shows, so they have to
        // be expanded before single texels can be read.
        ASSERT_TRUE(GfxImageLevelToBgra(image, 0, bgra));
        for (uint32_t i = 0; i < 16; ++i)
            ASSERT_EQ(PixelAt(bgra, 4, i % 4, i / 4), c.expect) << "texel " << i;
    }
}

TEST(ImageDds, MipChainKeepsEveryLevel) {
    // 8x8 DXT1 with 4 levels: 8x8 (4 blocks), 4x4, 2x2 and 1x1 (one block each).
    std::vector<uint8_t> payload;
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // The top level of 8 x 8 needs 2 x 2 blocks. The 2 x 2 and 1 x 1 levels still take a whole
    // block each, which makes 4 + 1 + 1 + 1 = 7 blocks or 56 bytes.
    for (int i = 0; i < 4; ++i) {
        const auto b = SolidDxt1(colours[0]);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    for (int l = 1; l < 4; ++l) {
        const auto b = SolidDxt1(colours[l]);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    DdsLayout s;
    s.width = s.height = 8;
    s.mips = 4;
    const auto file = MakeDds(s, payload);
    GfxImage image;
    ASSERT_EQ(GfxDecodeDds(file.data(), file.size(), image), GfxImageStatus::kOk);
    ASSERT_EQ(image.levels.size(), 4u);
    // One colour for each level, so a wrong offset into the payload shows up as the wrong colour
    // and not only as a wrong size.
    const uint32_t expect[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (size_t l = 0; l < 4; ++l) {
        EXPECT_EQ(image.levels[l].width, 8u >> l);
        std::vector<uint8_t> bgra;
        ASSERT_TRUE(GfxImageLevelToBgra(image, l, bgra));
        EXPECT_EQ(PixelAt(bgra, image.levels[l].width, 0, 0), expect[l]);
    }
    GfxImageInfo info{};
    ASSERT_EQ(GfxGetImageInfoFromFileInMemory(file.data(), uint32_t(file.size()), &info), S_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, uint32_t(D3DFMT_DXT1));
    EXPECT_EQ(info.ImageFileFormat, uint32_t(D3DXIFF_DDS));
}

TEST(ImageDds, UncompressedLayoutsByTheirMasks) {
    // The texel bytes are read as one little-endian number and split by the masks. 10 20 30 40 is
    // 0x40302010: with the red mask at 0xFF, red is 0x10 and blue 0x30, giving 0x40102030. In
    // 5-6-5, 0xF800 has all red bits set and widens to 255. Luminance is copied to the three
    // colours. Layouts without an alpha mask read as opaque X8R8G8B8.
    struct Case {
        const char* name;
        uint32_t pfFlags, bits, r, g, b, a;
        std::vector<uint8_t> texel;
        uint32_t expect, format;
    } cases[] = {
        {"A8R8G8B8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, {0x10, 0x20, 0x30, 0x40}, 0x40302010u,
         D3DFMT_A8R8G8B8},
        {"A8B8G8R8", 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, {0x10, 0x20, 0x30, 0x40}, 0x40102030u,
         D3DFMT_A8R8G8B8},
        {"R8G8B8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x10, 0x20, 0x30}, 0xFF302010u, D3DFMT_X8R8G8B8},
        {"R5G6B5", 0x40, 16, 0xF800, 0x07E0, 0x1F, 0, {0x00, 0xF8}, 0xFFFF0000u, D3DFMT_X8R8G8B8},
        {"L8", 0x20000, 8, 0xFF, 0, 0, 0, {0x80}, 0xFF808080u, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsLayout s;
        s.width = s.height = 1;
        s.pfFlags = c.pfFlags;
        s.fourCC = 0;
        s.bitCount = c.bits;
        s.r = c.r, s.g = c.g, s.b = c.b, s.a = c.a;
        const auto file = MakeDds(s, c.texel);
        GfxImage image;
        std::string error;
        ASSERT_EQ(GfxDecodeDds(file.data(), file.size(), image, &error), GfxImageStatus::kOk) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(PixelAt(image.levels[0].data, 1, 0, 0), c.expect);
    }
}

TEST(ImageDds, VolumeKeepsItsSlices) {
    DdsLayout s;
    s.width = s.height = 2;
    s.depth = 3;
    // Marks the file as a volume, and the depth above sets the matching header flag in MakeDds.
    s.caps2 = 0x200000;
    s.pfFlags = 0x41;
    s.fourCC = 0;
    s.bitCount = 32;
    s.r = 0xFF0000, s.g = 0xFF00, s.b = 0xFF, s.a = 0xFF000000u;
    std::vector<uint8_t> payload;
    for (uint32_t z = 0; z < 3; ++z)
        for (int i = 0; i < 4; ++i)
            Put32(payload, 0xFF000000u | z);
    const auto file = MakeDds(s, payload);
    GfxImage image;
    ASSERT_EQ(GfxDecodeDds(file.data(), file.size(), image), GfxImageStatus::kOk);
    EXPECT_EQ(image.resourceType, uint32_t(D3DRTYPE_VOLUMETEXTURE));
    EXPECT_EQ(image.Depth(), 3u);
    // Slices follow one another without gaps, so PixelAt can treat them as further rows: slice 2
    // of a picture two rows high starts at row 2 * 2 = 4.
    EXPECT_EQ(PixelAt(image.levels[0].data, 2, 0, 2 * 2), 0xFF000002u);  // first texel of slice 2
}

TEST(ImageReaders, DamagedFilesFailWithAReason) {
    DdsLayout s;
    s.width = s.height = 8;
    s.mips = 4;
    // Seven blocks are the complete 8 x 8 chain, so this file is whole and each case made from it
    // has a single thing wrong.
    const auto goodDds = MakeDds(s, std::vector<uint8_t>(7 * 8, 0));
    std::vector<uint8_t> bmp;
    const auto px = Pattern(4, 4, true);
    ASSERT_TRUE(GfxEncodeBmp(px.data(), 4, 4, true, bmp));

    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    // The cuts fall inside the signature, inside the header, one byte before the 128-byte header
    // ends, and inside the last block.
    for (size_t cut : {size_t(3), size_t(60), size_t(127), goodDds.size() - 1})
        cases.push_back({"dds cut", std::vector<uint8_t>(goodDds.begin(), goodDds.begin() + long(cut))});
    auto wrongSize = goodDds;
    // Byte 4 is the low byte of the header size, which must be 124.
    wrongSize[4] = 100;
    cases.push_back({"dds header size", wrongSize});
    DdsLayout cube = s;
    cube.caps2 = 0x200;
    cases.push_back({"dds cube", MakeDds(cube, std::vector<uint8_t>(7 * 8, 0))});
    DdsLayout huge = s;
    huge.width = 1u << 30;
    cases.push_back({"dds huge", MakeDds(huge, {})});
    DdsLayout gaps = s;
    // The red mask 0xF0F0 is two separate groups of bits. The 512 payload bytes are more than the
    // 85 texels * 4 = 340 that the four levels need, so lack of data cannot be the reason for the
    // refusal.
    gaps.pfFlags = 0x41, gaps.fourCC = 0, gaps.bitCount = 32, gaps.r = 0xF0F0;
    cases.push_back({"dds mask gaps", MakeDds(gaps, std::vector<uint8_t>(8 * 8 * 4 * 2, 0))});
    for (size_t cut : {size_t(10), size_t(30), bmp.size() - 1})
        cases.push_back({"bmp cut", std::vector<uint8_t>(bmp.begin(), bmp.begin() + long(cut))});
    auto zeroWidth = bmp;
    // The width field is at byte 14 + 4 = 18.
    std::memset(&zeroWidth[18], 0, 4);
    cases.push_back({"bmp zero width", zeroWidth});
    auto minHeight = bmp;
    // Makes the height 0x80000000. Negating it to get a row count does not fit in 32 signed bits,
    // so it has to be caught before it is treated as an ordinary top-down height.
    minHeight[22] = 0, minHeight[23] = 0, minHeight[24] = 0, minHeight[25] = 0x80;
    cases.push_back({"bmp INT_MIN height", minHeight});
    cases.push_back({"noise", std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    cases.push_back({"empty", {}});
    // A TGA header alone, claiming 875 x 842 pixels; TGAs cut short.
    cases.push_back({"tga header only", MakeTga(2, 875, 842, 24, 0, {})});
    const auto tga = MakeTga(2, 2, 2, 24, 0, std::vector<uint8_t>(12, 7));
    // This file lacks only its last byte. In the cases after it, 0x83 promises a run of four
    // pixels but brings two of the three bytes of its colour, and 12 is not a pixel depth that can
    // be read.
    cases.push_back({"tga cut", std::vector<uint8_t>(tga.begin(), tga.end() - 1)});
    cases.push_back({"tga rle cut", MakeTga(10, 2, 2, 24, 0, {0x83, 1, 2})});
    cases.push_back({"tga map cut", MakeTga(1, 2, 2, 8, 0, {}, {1, 2, 3, 4}, 24)});
    cases.push_back({"tga depth", MakeTga(2, 2, 2, 12, 0, std::vector<uint8_t>(12, 7))});
    cases.push_back({"bmp rle8 without data", MakeBmp(8, 1, 2, 2, {0, 0xFFFFFF}, {})});
    // Run-length files must be stored bottom row first, so a negative height is refused here
    // although it is valid for plain files.
    cases.push_back({"bmp rle8 top down", MakeBmp(8, 1, 2, -2, {0, 0xFFFFFF}, {0, 1})});
    cases.push_back({"bmp palette cut", MakeBmp(8, 0, 2, 2, {}, {})});
    // PNG and JPEG: cut short, a PNG cut after a chunk of type zero, and a
    // JPEG whose Huffman table counts add up to more than 256.
    const auto smooth = Pattern(16, 16, false);
    std::vector<uint8_t> png, jpg;
    ASSERT_TRUE(GfxEncodeImage(D3DXIFF_PNG, smooth.data(), 16, 16, false, png));
    ASSERT_TRUE(GfxEncodeImage(D3DXIFF_JPG, smooth.data(), 16, 16, false, jpg));
    // Eight bytes are the signature alone and 20 end inside IHDR. The closing IEND chunk takes 12
    // bytes, so cutting 13 also takes the last checksum byte of the chunk before it.
    for (size_t cut : {size_t(8), size_t(20), png.size() / 2, png.size() - 13})
        cases.push_back({"png cut", std::vector<uint8_t>(png.begin(), png.begin() + long(cut))});
    std::vector<uint8_t> zeroChunk(png.begin(), png.begin() + 33);  // signature and IHDR
    // Four zero bytes of length and four of type.
    zeroChunk.insert(zeroChunk.end(), 8, 0);
    cases.push_back({"png zero chunk", zeroChunk});
    // The last cut removes only the two bytes of the end marker, and even that must be refused.
    for (size_t cut : {size_t(4), size_t(30), jpg.size() / 2, jpg.size() - 2})
        cases.push_back({"jpg cut", std::vector<uint8_t>(jpg.begin(), jpg.begin() + long(cut))});
    // The segment length 0x1003 = 4099 is correct for its contents: 2 for itself, 1 for the table
    // number, 16 counts and 16 * 255 = 4080 symbols. The file is long enough for what it states,
    // so only the sum of the counts can give it away.
    std::vector<uint8_t> huffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x10, 0x03, 0x00};
    huffman.insert(huffman.end(), 16, 255);
    huffman.insert(huffman.end(), 16 * 255, 1);
    huffman.insert(huffman.end(), {0xFF, 0xD9});
    cases.push_back({"jpg huffman counts", huffman});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        GfxImage image;
        std::string error;
        EXPECT_FALSE(GfxDecodeImage(bytes.data(), bytes.size(), image, &error));
        // Callers show this text, so a refusal without a reason counts as a failure too.
        EXPECT_FALSE(error.empty());
    }
}

TEST(ImageSize, RulesForRequestedSizes) {
    // The default and 0 round the file's size up to a power of two: 100 gives 128, 3 gives 4,
    // while 128 and 1 stay. The other two special values keep the file's size. A plain number is
    // taken as it is, so 300 is not rounded.
    struct Case {
        uint32_t requested, file, expect;
    } cases[] = {{D3DX_DEFAULT, 100, 128}, {D3DX_DEFAULT, 128, 128}, {0, 1, 1},         {0, 3, 4},
                 {D3DX_DEFAULT_NONPOW2, 100, 100}, {D3DX_FROM_FILE, 100, 100}, {64, 100, 64}, {300, 100, 300}};
    for (const Case& c : cases)
        EXPECT_EQ(GfxImageTargetSize(c.requested, c.file), c.expect) << c.requested << " " << c.file;
    // The longer side decides: 256 halves eight times to reach 1, which makes nine levels, while
    // the side of 64 stays at 1 once it gets there.
    EXPECT_EQ(GfxFullMipCount(256, 64), 9u);
    EXPECT_EQ(GfxFullMipCount(1, 1), 1u);
}

// ---- with a device ----------------------------------------------------------------------

class ImageTexture : public gfxtest::GfxTest {
protected:
    // Uses EXPECT because a fatal assertion cannot leave a function that returns a value. After a
    // failure the result can be null, so callers check it. The caller releases the texture. A key
    // of 0 means no colour key.
    GfxTexture* Load(const std::vector<uint8_t>& file, uint32_t w, uint32_t h, uint32_t mips, uint32_t key = 0) {
        GfxTexture* t = nullptr;
        EXPECT_EQ(GfxCreateTextureFromFileInMemoryEx(device, file.data(), uint32_t(file.size()), w, h, mips, 0,
                                                     D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                     D3DX_FILTER_NONE, key, nullptr, nullptr, &t),
                  S_OK);
        return t;
    }
    static GfxSurfaceDesc Desc(GfxTexture* t, uint32_t level = 0) {
        GfxSurfaceDesc d{};
        t->GetLevelDesc(level, &d);
        return d;
    }
};

TEST_F(ImageTexture, DefaultSizeRoundsUpAndExplicitSizeRescales) {
    const auto pixels = Pattern(100, 60, false);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 100, 60, false, bmp));
    GfxTexture* t = Load(bmp, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT);
    ASSERT_NE(t, nullptr);
    // 100 rounds up to 128 and 60 to 64. The default level count gives the full chain, 128 down to
    // 1, which is eight levels.
    EXPECT_EQ(Desc(t).Width, 128u);
    EXPECT_EQ(Desc(t).Height, 64u);
    EXPECT_EQ(t->GetLevelCount(), 8u);
    EXPECT_EQ(Desc(t).Format, uint32_t(D3DFMT_X8R8G8B8));
    t->Release();

    GfxImageInfo info{};
    t = nullptr;
    ASSERT_EQ(GfxCreateTextureFromFileInMemoryEx(device, bmp.data(), uint32_t(bmp.size()), 25, 15, D3DX_FROM_FILE, 0,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_NONE, 0,
                                                 &info, nullptr, &t),
              S_OK);
    // The info describes the file, not the texture: it keeps 100 x 60 and one level although the
    // texture is 25 x 15. Sizes given outright are not rounded to powers of two.
    EXPECT_EQ(info.Width, 100u);
    EXPECT_EQ(info.Height, 60u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(Desc(t).Width, 25u);
    EXPECT_EQ(Desc(t).Height, 15u);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    t->Release();
}

TEST_F(ImageTexture, ShrunkMippedFileTakesItsOwnSmallerLevels) {
    // 16x16 DXT1 with 5 levels, each a different colour; asking for 4x4 with
    // the file's level count takes levels 2 to 4 unchanged (three levels left).
    std::vector<uint8_t> payload;
    const uint16_t colours[5] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xFFFF};
    // Blocks for each level from 16 x 16 down to 1 x 1. From 4 x 4 on, a level is a single block.
    const uint32_t blocks[5] = {16, 4, 1, 1, 1};
    for (int l = 0; l < 5; ++l)
        for (uint32_t b = 0; b < blocks[l]; ++b) {
            const auto blk = SolidDxt1(colours[l]);
            payload.insert(payload.end(), blk.begin(), blk.end());
        }
    DdsLayout s;
    s.width = s.height = 16;
    s.mips = 5;
    const auto file = MakeDds(s, payload);
    GfxTexture* t = Load(file, 4, 4, 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Format, uint32_t(D3DFMT_DXT1));
    // 16 >> 2 = 4, so the file's level 2 becomes the top. Five levels were asked for, but 4 x 4
    // has only 4, 2 and 1.
    ASSERT_EQ(t->GetLevelCount(), 3u);
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    ASSERT_EQ(GfxReadTexturePixels(t, 0, bgra, w, h, alpha), S_OK);
    // Blue is the colour of the file's level 2. A top level rescaled from the 16 x 16 picture
    // would be red.
    EXPECT_EQ(PixelAt(bgra, w, 0, 0), 0xFF0000FFu);
    t->Release();

    // The whole chain is kept at full size.
    t = Load(file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE);
    EXPECT_EQ(t->GetLevelCount(), 5u);
    t->Release();
}

TEST_F(ImageTexture, DxtTextureDrawsItsColour) {
    // Drawn through S3TC where the GL has it, else decoded on the CPU.
    DdsLayout s;
    const auto file = MakeDds(s, SolidDxt1(0x07E0));
    GfxTexture* t = Load(file, D3DX_DEFAULT, D3DX_DEFAULT, 1);
    ASSERT_NE(t, nullptr);
    device->SetTexture(0, t);
    // Stage 0 takes both colour and alpha from the texture alone and stage 1 is switched off, so
    // the white of the rectangle cannot hide a texture that fails to sample.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawScreenRect(0, 0, gfxtest::kSize, gfxtest::kSize, 0.5f, 0xFFFFFFFFu);
    // The back buffer's alpha is forced to 255 on the read value, so only the colour is compared.
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 32) | 0xFF000000u, 0xFF00FF00u)) << std::hex << BackPixel(32, 32);
    // Unbound before the release, so the device does not carry the texture over into later
    // drawing.
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(ImageTexture, ColourKeyMakesMatchingTexelsTransparent) {
    std::vector<uint8_t> pixels = Pattern(2, 1, false);
    // Bytes are in B, G, R order. The 24-bit file reads back with alpha 255, so this texel equals
    // the key 0xFFFFFF00 in all four channels.
    pixels[0] = 0, pixels[1] = 0xFF, pixels[2] = 0xFF;  // the first texel is pure yellow
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 2, 1, false, bmp));
    GfxTexture* t = Load(bmp, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0xFFFFFF00u);
    ASSERT_NE(t, nullptr);
    // The file has no alpha, but the key needs somewhere to record transparency, so the texture
    // gets a format with alpha instead of X8R8G8B8.
    EXPECT_EQ(Desc(t).Format, uint32_t(D3DFMT_A8R8G8B8));
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    ASSERT_EQ(GfxReadTexturePixels(t, 0, bgra, w, h, alpha), S_OK);
    // A matching texel loses its colour as well as its alpha. The other texel must stay opaque.
    EXPECT_EQ(PixelAt(bgra, w, 0, 0), 0u);
    EXPECT_EQ(PixelAt(bgra, w, 1, 0) >> 24, 255u);
    t->Release();
}

TEST_F(ImageTexture, SavedFilesReadBackWithTheirPixels) {
    const auto pixels = Pattern(4, 4, true);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 4, 4, true, bmp));
    // 4 x 4 is already a power of two, so the default size rescales nothing and the saved files
    // can be compared with the original bytes.
    GfxTexture* t = Load(bmp, D3DX_DEFAULT, D3DX_DEFAULT, 1);
    ASSERT_NE(t, nullptr);
    for (uint32_t kind : {uint32_t(D3DXIFF_BMP), uint32_t(D3DXIFF_PNG), uint32_t(D3DXIFF_TGA)}) {
        SCOPED_TRACE(kind);
        // The name has no extension, so the kind passed to the save call is the only thing that
        // can select the format. The files go to the current directory.
        const std::string path = "saved_" + std::to_string(kind);
        ASSERT_EQ(GfxSaveTextureToFile(path.c_str(), kind, t, nullptr), S_OK);
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as the
        // declaration of a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GfxImage image;
        ASSERT_TRUE(GfxDecodeImage(bytes.data(), bytes.size(), image));
        EXPECT_EQ(image.fileFormat, kind);
        EXPECT_EQ(image.levels[0].data, pixels);
    }
    t->Release();
}

TEST_F(ImageTexture, VolumeFromDdsAndFromPlainImage) {
    DdsLayout s;
    s.width = s.height = 2;
    s.depth = 2;
    s.caps2 = 0x200000;
    // A 2 x 2 slice still takes a whole 8-byte block. All zero bytes mean colour 0 throughout,
    // which is black.
    const std::vector<uint8_t> payload(2 * 8, 0);  // two DXT1 slices, black
    const auto file = MakeDds(s, payload);
    GfxVolumeTexture* v = nullptr;
    ASSERT_EQ(GfxCreateVolumeTextureFromFileInMemory(device, file.data(), uint32_t(file.size()), &v), S_OK);
    GfxVolumeDesc d{};
    ASSERT_EQ(v->GetLevelDesc(0, &d), S_OK);
    EXPECT_EQ(d.Depth, 2u);
    // The volume holds expanded pixels although the file is DXT1, unlike the flat textures above,
    // which keep their blocks.
    EXPECT_EQ(d.Format, uint32_t(D3DFMT_A8R8G8B8));
    v->Release();

    const auto pixels = Pattern(4, 4, false);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(GfxEncodeBmp(pixels.data(), 4, 4, false, bmp));
    ASSERT_EQ(GfxCreateVolumeTextureFromFileInMemory(device, bmp.data(), uint32_t(bmp.size()), &v), S_OK);
    ASSERT_EQ(v->GetLevelDesc(0, &d), S_OK);
    // A flat picture becomes a volume with a single slice.
    EXPECT_EQ(d.Depth, 1u);
    v->Release();

    const std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_EQ(GfxCreateVolumeTextureFromFileInMemory(device, junk.data(), 3, &v), D3DXERR_INVALIDDATA);
    // v still held the address of the released texture before this call, so this shows that a
    // failure clears the output pointer.
    EXPECT_EQ(v, nullptr);
}
