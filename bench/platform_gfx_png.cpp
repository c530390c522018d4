// The sample level's minimap picture (512 x 512) encoded as PNG: through
// libpng at the zlib levels a save may use, against the general encoder
// that writes every other PNG. Reports the file size.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gfx/Image.h"

namespace {

const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> bgra = [] {
        std::ifstream in(BENCH_DATA_DIR "/Assets/World/Fenwick/MiniMap.png", std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GfxImage image;
        if (GfxDecodePng(file.data(), file.size(), image) != GfxImageStatus::kOk || image.Width() != 512 ||
            image.Height() != 512)
            return std::vector<uint8_t>();
        return image.levels[0].data;
    }();
    return bgra;
}

void BM_EncodeGeneral(benchmark::State& state) {
    const std::vector<uint8_t>& bgra = Picture();
    if (bgra.empty()) {
        state.SkipWithError("the sample minimap could not be read");
        return;
    }
    std::vector<uint8_t> png;
    for (auto _ : state)
        if (!GfxEncodeImage(D3DXIFF_PNG, bgra.data(), 512, 512, false, png))
            state.SkipWithError("the encoding failed");
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_EncodeGeneral)->Unit(benchmark::kMillisecond);

// Argument: the zlib level.
void BM_EncodeLibpng(benchmark::State& state) {
    const std::vector<uint8_t>& bgra = Picture();
    if (bgra.empty()) {
        state.SkipWithError("the sample minimap could not be read");
        return;
    }
    std::vector<uint8_t> png;
    for (auto _ : state)
        if (!GfxEncodePng(bgra.data(), 512, 512, false, int32_t(state.range(0)), {}, png))
            state.SkipWithError("the encoding failed");
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_EncodeLibpng)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
