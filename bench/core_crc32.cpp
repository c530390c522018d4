// Crc32 against zlib's crc32 over the same 64 MB buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "Engine/core/String.h"

namespace {

// Checksums one pseudo-random buffer, whole, in each iteration of both benchmarks. The buffer is a
// function static filled on first use, ahead of either timing loop, and its fixed seed gives the
// same bytes in every run.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(64u << 20);
        uint32_t x = 12345;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            // The low bits of this generator repeat quickly (bit 0 merely alternates), so the byte
            // comes from bits 16 to 23.
            v = uint8_t(x >> 16);
        }
        return b;
    }();
    return buffer;
}

void BM_EngineCrc32(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(Crc32(0, b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

}  // namespace

BENCHMARK(BM_EngineCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
