#pragma once
// Fast math: a process-wide table of five single-precision
// routines (square root, reciprocal square root, fast reciprocal square
// root, sine-and-cosine, cosine) that inner loops call instead of the
// standard library. The table holds the portable routines from load time
// (constant initialisation, so calls before Init are valid);
// FastMath::Init replaces entries by versions for the instruction sets that
// the processor has and the caller allows:
//
//   step   condition                           slots changed
//   1      always                              all five: portable
//   2      allowMmx                            none (MMX is only asked)
//   3      allow3DNow and 3DNow! (mask 0x10)   0 = x · rsqrt≈(x), 1 = 2 = 1 / that
//   4      allowSse and SSE (mask 4)           all five: SSE versions
//   5      allowSse2 and SSE2 (mask 8)         3, 4: SSE2 versions (same results)
//
// Accuracy of the routines (relative error unless stated):
//   portable sqrt, rsqrt, sin/cos, cos   correctly rounded float of the double result
//   SSE sqrt                             correctly rounded (sqrtss)
//   SSE rsqrt (slot 1)                   rsqrtss + one Newton step: about 5e-6
//   SSE fast rsqrt (slot 2)              rsqrtss alone: at most 1.5 × 2^-12 (3.7e-4)
//   SSE / SSE2 sin, cos                  absolute error of the kernel at most 1.6e-4
//                                        plus the quadrant reduction's rounding, about
//                                        ulp(|a| · 2/π) · π/2 (3e-6 for |a| < 20)
//   3DNow! sqrt, rsqrt                   pfrsqrt: about 2^-15 (where the compiler
//                                        offers 3DNow!, else computed exactly)
// No routine checks its argument: negative, zero and non-finite inputs give
// what the instructions give; angles whose quadrant count overflows int32
// have no defined result.
//
// Thread safety: Init runs on the set-up path; the entries are atomics read
// with relaxed loads, so a repeated Init while other threads call through
// the table is not a data race (each call sees the old or the new routine).

#include <atomic>

class CCpuInfo;

using FastSqrtFn = float (*)(float x);
using FastSinCosFn = void (*)(float* sine, float* cosine, float angle);
using FastCosFn = float (*)(float angle);

// The five slots, in order.
struct FastMathTable {
    std::atomic<FastSqrtFn> sqrt;       // 0: square root
    std::atomic<FastSqrtFn> rsqrt;      // 1: reciprocal square root
    std::atomic<FastSqrtFn> rsqrtFast;  // 2: fast reciprocal square root
    std::atomic<FastSinCosFn> sinCos;   // 3: sine and cosine (sine out first)
    std::atomic<FastCosFn> cos;         // 4: cosine

    constexpr FastMathTable(FastSqrtFn s, FastSqrtFn r, FastSqrtFn rf, FastSinCosFn sc, FastCosFn c)
        : sqrt(s), rsqrt(r), rsqrtFast(rf), sinCos(sc), cos(c) {}
};

// The routines that the table can hold. The SSE, SSE2 and 3DNow! ones exist
// only on x86 builds (FASTMATH_HAVE_X86).
namespace fastmath {

// Portable entries (step 1).
float PortableSqrt(float x);         // sqrt of x rounded to float
float PortableRSqrt(float x);        // 1 / sqrt(x)
void PortableSinCos(float* sine, float* cosine, float angle);  // std sin, cos
float PortableCos(float angle);

// The polynomial sine-and-cosine and cosine of steps 4 and 5 in plain C++
// float arithmetic: the reference that the SSE and SSE2 versions equal bit
// for bit (used by the tests; usable on any processor).
void PolySinCos(float* sine, float* cosine, float angle);
float PolyCos(float angle);
// The kernel S(t) = ((c7 t² + c5) t² + c3) t² + c1, times t.
float PolyKernel(float t);

// Constants of the polynomial, single-precision.
inline constexpr float kTwoOverPi = 0.6366197466850281f;
inline constexpr float kHalfPi = 1.5707963705062866f;
inline constexpr float kC1 = 1.5707963705062866f;
inline constexpr float kC3 = -0.6459640860557556f;
inline constexpr float kC5 = 0.07969262450933456f;
inline constexpr float kC7 = -0.004681753925979137f;

#if defined(__x86_64__) || defined(__i386__)
#define FASTMATH_HAVE_X86 1
float SseSqrt(float x);
float SseRSqrt(float x);      // rsqrtss refined by one Newton-Raphson step
float SseRSqrtFast(float x);  // rsqrtss alone
void SseSinCos(float* sine, float* cosine, float angle);
float SseCos(float angle);
void Sse2SinCos(float* sine, float* cosine, float angle);
float Sse2Cos(float angle);
float Amd3DNowSqrt(float x);   // x · pfrsqrt(x)
float Amd3DNowRSqrt(float x);  // 1 / Amd3DNowSqrt(x)
#else
#define FASTMATH_HAVE_X86 0
#endif

}  // namespace fastmath

class FastMath {
public:
    // Flags in this order: allow 3DNow!, SSE, SSE2, MMX. Identifies
    // the host processor (CCpuInfo) and fills the table.
    static void Init(bool allow3DNow, bool allowSse, bool allowSse2, bool allowMmx);
    // The same selection for the processor that cpu describes.
    static void Init(bool allow3DNow, bool allowSse, bool allowSse2, bool allowMmx, const CCpuInfo& cpu);

    // Calls through the table.
    static float Sqrt(float x) { return table.sqrt.load(std::memory_order_relaxed)(x); }
    static float RSqrt(float x) { return table.rsqrt.load(std::memory_order_relaxed)(x); }
    static float RSqrtFast(float x) { return table.rsqrtFast.load(std::memory_order_relaxed)(x); }
    static void SinCos(float* sine, float* cosine, float angle) {
        table.sinCos.load(std::memory_order_relaxed)(sine, cosine, angle);
    }
    static float Cos(float angle) { return table.cos.load(std::memory_order_relaxed)(angle); }

    static FastMathTable table;
};
