// A terrain mask image from arbitrary bytes, cut into tiles and turned into
// the grass map as a terrain load does. The first byte picks the terrain
// size (64 to 256 cells); the rest is the image file, scaled to the terrain
// when its size differs. A plain picture of the terrain's size read from
// the file band by band must give every row once, as decoded. Every tile
// texel on the image must equal the image's texel, the others keep the default; reassembling the tiles as a
// save does must give the image back; the grass map must follow its formula
// with a last row and column of 0. With FUZZ_WRITE_SEEDS=<folder> the target
// first writes small seeds there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/terrain/TerrainFiles.h"
#include "fuzz/FuzzSupport.h"
#include "platform/gfx/Image.h"

namespace {

void WriteSeeds(const char* folder) {
    for (int k = 0; k < 3; ++k) {
        const uint32_t side = k == 0 ? 64 : (k == 1 ? 16 : 24);
        std::vector<uint8_t> bgra(size_t(side) * side * 4);
        for (size_t i = 0; i < bgra.size(); ++i)
            bgra[i] = uint8_t(i * 37 + k);
        std::vector<uint8_t> bytes;
        if (!GfxEncodeBmp(bgra.data(), side, side, k != 2, bytes))
            continue;
        const char size = char(k);  // 64 cells
        std::ofstream out(std::string(folder) + "/seed" + std::to_string(k), std::ios::binary);
        out.write(&size, 1);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        StartSilentLogger();
        if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeeds(seeds);
        return true;
    }();
    (void)started;
    if (size < 2)
        return 0;
    const int32_t n = 64 * (1 + data[0] % 4);
    // Read from the file a band of rows at a time, as a load reads a plain
    // picture of the terrain's size: every row once, the decoder's texels.
    MemFile file;
    GfxBmpInfo info;
    bool banded = false;
    std::vector<uint8_t> rows;
    if (file.Open(String(u"mem"), kFileReadWrite) && file.Write(data + 1, uint32_t(size - 1)) == int32_t(size - 1) &&
        OpenMaskRows(file, n, info)) {
        rows.assign(size_t(n) * size_t(n) * 4, 0);
        std::vector<int32_t> seen(size_t(n), 0);
        banded = ReadMaskBands(file, info, n, [&](const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1) {
            Check(0 <= y0 && y0 < y1 && y1 <= n);
            for (int32_t y = y0; y < y1; ++y) {
                ++seen[size_t(y)];
                std::memcpy(&rows[size_t(y) * size_t(n) * 4], first + ptrdiff_t(y - y0) * pitch, size_t(n) * 4);
            }
        });
        Check(banded);
        for (const int32_t times : seen)
            Check(times == 1);
    }
    MaskImage image;
    std::string error;
    if (!DecodeMaskImage(data + 1, size - 1, n, image, &error)) {
        Check(!error.empty() && !banded);
        return 0;
    }
    Check(image.size == n && image.bgra.size() == size_t(n) * size_t(n) * 4);
    Check(!banded || rows == image.bgra);

    const MaskTileLayout layout = MaskTileLayout::Make(n, 64, 256);
    Check(layout.perSide * layout.span >= n);
    MaskImage back;
    back.size = n;
    back.bgra.assign(image.bgra.size(), 0);
    std::vector<uint8_t> tile(256 * 256 * 4);
    for (int32_t i = 0; i < layout.perSide; ++i)
        for (int32_t j = 0; j < layout.perSide; ++j) {
            FillMaskRect(tile.data(), 256 * 4, {0, 0, 256, 256}, 0x7F000000u);
            MaskRect t, im;
            Check(layout.Rects(i, j, t, im));
            Check(t.x0 >= 0 && t.y0 >= 0 && t.x1 <= 256 && t.y1 <= 256 && im.x1 <= n && im.y1 <= n);
            CopyMaskRect(tile.data(), 256 * 4, t, image.bgra.data(), n * 4, im);
            for (int32_t v = 0; v < 256; ++v)
                for (int32_t u = 0; u < 256; ++u) {
                    const int32_t x = layout.OriginX(j) + u, y = layout.OriginY(i) + v;
                    const uint8_t* got = &tile[(size_t(v) * 256 + size_t(u)) * 4];
                    if (x >= 0 && y >= 0 && x < n && y < n)
                        Check(std::memcmp(got, image.Texel(x, y), 4) == 0);
                    else
                        Check(got[0] == 0 && got[1] == 0 && got[2] == 0 && got[3] == 0x7F);
                }
            CopyMaskRect(back.bgra.data(), n * 4, im, tile.data(), 256 * 4, t);
        }
    Check(back.bgra == image.bgra);

    std::vector<uint8_t> grass;
    BuildGrassMap(&image, n, grass);
    Check(grass.size() == size_t(n + 1) * size_t(n + 1));
    for (int32_t y = 0; y <= n; ++y)
        for (int32_t x = 0; x <= n; ++x) {
            const uint8_t g = grass[size_t(x) + size_t(y) * size_t(n + 1)];
            Check(x == n || y == n ? g == 0 : g == GrassFromTexel(image.Texel(x, y)));
        }
    return 0;
}
