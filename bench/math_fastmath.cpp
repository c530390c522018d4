// The fast-math routines against std::sin, std::cos and
// std::sqrt on 1M values. Each benchmark runs one routine over the whole
// array per iteration; BM_Ratios times every pair itself and reports
// std-time / fast-time as counters (above 1 means the fast routine wins).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Engine/math/FastMath.h"

namespace {

// 1,048,576 floats, 4 MB per array. The count is a power of two and exactly representable as a
// float, so the divisions by it in the two generators below add no rounding.
constexpr size_t kCount = 1u << 20;

// The array is built on the first call and shared by every later one, so the standard and the fast
// routine of a pair see the same angles. The values rise evenly: index 0 gives -50, index 524,288
// gives 0 and the last index stays just under 50, which covers negative angles and many full
// turns.
const std::vector<float>& Angles() {
    static const std::vector<float> v = [] {
        std::vector<float> a(kCount);
        for (size_t i = 0; i < kCount; ++i)
            a[i] = -50.0f + 100.0f * static_cast<float>(i) / kCount;  // ±50 rad
        return a;
    }();
    return v;
}

// The inputs for the root routines, built once like Angles(). The 0.001 offset keeps zero out of
// the array, because 1 / sqrt(0) is infinite and one such term would swallow the whole sum. The
// values run from 0.001 to about 10,000.
const std::vector<float>& Positives() {
    static const std::vector<float> v = [] {
        std::vector<float> a(kCount);
        for (size_t i = 0; i < kCount; ++i)
            a[i] = 0.001f + 10000.0f * static_cast<float>(i) / kCount;
        return a;
    }();
    return v;
}

// One pass of a unary routine over the input; the sum keeps it live.
template <typename F>
float Pass(const std::vector<float>& in, F f) {
    float sum = 0.0f;
    for (float x : in)
        sum += f(x);
    return sum;
}

// The counterpart of Pass for routines that return two results through pointers; the callable
// takes the sine's address, the cosine's address, then the angle. Both results go into the sum, so
// the compiler cannot drop either half of the work.
template <typename F>
float PassSinCos(const std::vector<float>& in, F f) {
    float sum = 0.0f;
    for (float x : in) {
        float s, c;
        f(&s, &c, x);
        sum += s + c;
    }
    return sum;
}

// Takes its parameters in the order PassSinCos passes them, so it can stand in for
// FastMath::SinCos.
void StdSinCos(float* s, float* c, float a) {
    *s = std::sin(a);
    *c = std::cos(a);
}
// std::cos and std::sqrt are overloaded, so their bare names cannot be deduced as Pass's template
// argument. These wrappers give each a single float signature.
float StdCos(float a) { return std::cos(a); }
float StdSqrt(float x) { return std::sqrt(x); }
// The baseline for both RSqrt and RSqrtFast: a root followed by a division.
float StdRSqrt(float x) { return 1.0f / std::sqrt(x); }

// Each benchmark that calls a FastMath routine runs this before its loop. It therefore works when
// a filter selects it alone, and the setup stays out of the measured time.
void InitFast() { FastMath::Init(true, true, true, true); }

void BM_StdSinCos(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(PassSinCos(Angles(), StdSinCos));
    // One iteration handles kCount values, so the reported items per second are values per second,
    // comparable between the benchmarks whatever iteration count each one gets.
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_FastSinCos(benchmark::State& st) {
    InitFast();
    for (auto _ : st)
        benchmark::DoNotOptimize(PassSinCos(Angles(), FastMath::SinCos));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_StdCos(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Angles(), StdCos));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_FastCos(benchmark::State& st) {
    InitFast();
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Angles(), FastMath::Cos));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_StdSqrt(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Positives(), StdSqrt));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_FastSqrt(benchmark::State& st) {
    InitFast();
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Positives(), FastMath::Sqrt));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_StdRSqrt(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Positives(), StdRSqrt));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_FastRSqrt(benchmark::State& st) {
    InitFast();
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Positives(), FastMath::RSqrt));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}
void BM_FastRSqrtFast(benchmark::State& st) {
    InitFast();
    for (auto _ : st)
        benchmark::DoNotOptimize(Pass(Positives(), FastMath::RSqrtFast));
    st.SetItemsProcessed(int64_t(st.iterations()) * kCount);
}

// Wall time of one call of f, on a clock that never steps back. Handing the result to
// DoNotOptimize makes the pass count as used, so it cannot be removed from between the two clock
// readings.
template <typename F>
double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// std time / fast time for each pair, best of the iterations' passes.
void BM_Ratios(benchmark::State& st) {
    InitFast();
    // Slots go in pairs: an even index holds the standard routine and the odd one after it the
    // fast routine.
    double best[10];
    // A start far above any real pass time, so the first iteration's fmin replaces it.
    for (double& b : best)
        b = 1e30;
    for (auto _ : st) {
        // A braced list is evaluated from left to right, so the two passes of a pair run back to
        // back under similar conditions. The order here must match the indices used for the
        // counters below.
        const double t[10] = {
            Seconds([] { return PassSinCos(Angles(), StdSinCos); }),
            Seconds([] { return PassSinCos(Angles(), FastMath::SinCos); }),
            Seconds([] { return Pass(Angles(), StdCos); }),
            Seconds([] { return Pass(Angles(), FastMath::Cos); }),
            Seconds([] { return Pass(Positives(), StdSqrt); }),
            Seconds([] { return Pass(Positives(), FastMath::Sqrt); }),
            Seconds([] { return Pass(Positives(), StdRSqrt); }),
            Seconds([] { return Pass(Positives(), FastMath::RSqrt); }),
            Seconds([] { return Pass(Positives(), StdRSqrt); }),
            Seconds([] { return Pass(Positives(), FastMath::RSqrtFast); }),
        };
        // The minimum is kept for each slot separately, since an interruption can only lengthen a
        // pass. The two times of a ratio may come from different iterations.
        for (int i = 0; i < 10; ++i)
            best[i] = std::fmin(best[i], t[i]);
    }
    // With best times of 8 ms and 2 ms the counter reads 4.
    st.counters["sincos_std/fast"] = best[0] / best[1];
    st.counters["cos_std/fast"] = best[2] / best[3];
    st.counters["sqrt_std/fast"] = best[4] / best[5];
    st.counters["rsqrt_std/fast"] = best[6] / best[7];
    // Slot 8 times the standard reciprocal root a second time, so RSqrtFast is set against a pass
    // run right beside its own.
    st.counters["rsqrtfast_std/fast"] = best[8] / best[9];
}

}  // namespace

BENCHMARK(BM_StdSinCos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastSinCos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdCos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastCos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastSqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRSqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastRSqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastRSqrtFast)->Unit(benchmark::kMillisecond);
// A fixed count gives every slot ten passes to take its minimum from, 100 timed passes in all.
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(10);
