/*
 * Computes square roots, reciprocal square roots, sines and cosines in several interchangeable
 * ways and picks one of each at run time. FastMath::Init starts from the portable routines, lets
 * each allowed and detected instruction set overwrite its choices, and stores the resulting
 * pointers in FastMath::table, through which callers reach them. The polynomial sine and cosine
 * count quarter turns, fold the fraction of the current one, set the sign and evaluate one odd
 * kernel. Their plain C++, SSE and SSE2 forms perform the same float operations in the same order,
 * so a change to one has to be made in all three.
 */
#include "Engine/math/FastMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Engine/core/Cpu.h"

#if FASTMATH_HAVE_X86
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// 3DNow! intrinsics: GCC, and clang before 19 (which dropped them).
#if FASTMATH_HAVE_X86 && defined(__GNUC__) && \
    (!defined(__clang__) || (defined(__clang_major__) && __clang_major__ < 19))
#if defined(__has_include)
#if __has_include(<mm3dnow.h>)
#define FASTMATH_HAVE_3DNOW 1
#endif
#endif
#endif
#ifndef FASTMATH_HAVE_3DNOW
// Defined in either case, so that the later #if tests read 0 or 1; 0 selects the Amd3DNowSqrt that
// is built on PortableRSqrt.
#define FASTMATH_HAVE_3DNOW 0
#endif

#if FASTMATH_HAVE_3DNOW
#include <mm3dnow.h>
#endif

namespace fastmath {

// --- Portable --------------------------------------------------------------

float PortableSqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// Root and division both happen in double, so the quotient is rounded to float only once. An x of
// +0 gives infinity, a negative x NaN.
float PortableRSqrt(float x) { return static_cast<float>(1.0 / std::sqrt(static_cast<double>(x))); }

void PortableSinCos(float* sine, float* cosine, float angle) {
    const double a = angle;
    *sine = static_cast<float>(std::sin(a));
    *cosine = static_cast<float>(std::cos(a));
}

float PortableCos(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }

// --- Polynomial reference --------------------------------------------------

namespace {

// memcpy reads the pattern without breaking the aliasing rules, as a pointer cast would.
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// cvttss2si: truncation toward zero; out of range gives 0x80000000.
inline int32_t TruncToInt(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also lands here;
    // the cast below would be undefined for such values.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Approximates sin(t · π/2) for t from 0 to 1 by Horner's scheme in t². The polynomial is odd, so
// the callers negate the result through the sign of t. Regrouping the steps would change the
// rounding and break the match with SseKernel.
float PolyKernel(float t) {
    const float t2 = t * t;
    float p = kC7 * t2 + kC5;
    p = p * t2 + kC3;
    p = p * t2 + kC1;
    return p * t;
}

namespace {

// Kernel applied to t whose sign bit is set to signBit (the square, and so
// the polynomial, does not depend on the sign).
inline float KernelSigned(float t, uint32_t signBit) {
    // The OR can set the sign but not clear it, so t has to arrive with its sign bit 0; the f and
    // 1 − f of the reduction do.
    return PolyKernel(FromBits(Bits(t) | (signBit << 31)));
}

}  // namespace

// Example: angle 2.0 gives v ≈ 1.2732, so q = 1 and f ≈ 0.2732. The quadrant is odd, so the sine
// takes 1 − f ≈ 0.7268 and gives about 0.909; the cosine takes f with the sign set and gives about
// −0.416.
void PolySinCos(float* sine, float* cosine, float angle) {
    const uint32_t negative = Bits(angle) >> 31;
    const float absA = FromBits(Bits(angle) & 0x7FFFFFFFu);
    const float v = absA * kTwoOverPi;
    const int32_t q = TruncToInt(v);
    float f = v - static_cast<float>(q);
    // Caps f when q has saturated, which would otherwise make 1 − f negative. The comparison is
    // false for NaN and then yields 1, as minss does with 1 as its second operand.
    f = f < 1.0f ? f : 1.0f;
    const float g = 1.0f - f;
    const uint32_t uq = static_cast<uint32_t>(q);
    const float ts = (uq & 1u) ? g : f;
    const float tc = (uq & 1u) ? f : g;
    // Sine is negative in quadrants 2 and 3 (bit 1 of q), and a negative angle flips that because
    // sine is odd.
    const uint32_t sineNeg = negative ^ ((uq >> 1) & 1u);
    // Cosine is negative in quadrants 1 and 2: q + 1 is then 2 or 3, with bit 1 set. The sign of
    // the angle plays no part, cosine being even.
    const uint32_t cosNeg = ((uq + 1u) >> 1) & 1u;
    *sine = KernelSigned(ts, sineNeg);
    *cosine = KernelSigned(tc, cosNeg);
}

// Uses cos a = sin(|a| + π/2), so one sine reduction is enough. For angle 2.0, v ≈ 2.2732, q = 2
// and t ≈ 0.2732 with the sign set: about −0.416.
float PolyCos(float angle) {
    const float absA = FromBits(Bits(angle) & 0x7FFFFFFFu);
    const float v = (absA + kHalfPi) * kTwoOverPi;
    const int32_t q = TruncToInt(v);
    float f = v - static_cast<float>(q);
    f = f < 1.0f ? f : 1.0f;
    const uint32_t uq = static_cast<uint32_t>(q);
    const float t = (uq & 1u) ? 1.0f - f : f;
    return KernelSigned(t, (uq >> 1) & 1u);
}

#if FASTMATH_HAVE_X86

#if defined(__i386__)
// A 32-bit build may target processors without SSE, so the instructions are enabled function by
// function and these functions may run only after Init's feature test. On x86-64 both sets belong
// to the baseline and the macros are empty.
#define FASTMATH_TARGET_SSE __attribute__((target("sse")))
#define FASTMATH_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define FASTMATH_TARGET_SSE
#define FASTMATH_TARGET_SSE2
#endif

// --- SSE -------------------------------------------------------------------

FASTMATH_TARGET_SSE float SseSqrt(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

FASTMATH_TARGET_SSE float SseRSqrtFast(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

// One Newton step roughly squares the relative error of the estimate. With x = 4 and r = 0.5001,
// x·r·r = 1.00040004 and the result is about 0.49999997. For x = 0 the estimate is infinite and 0
// × infinity makes the result NaN.
FASTMATH_TARGET_SSE float SseRSqrt(float x) {
    const __m128 vx = _mm_set_ss(x);
    const __m128 r = _mm_rsqrt_ss(vx);
    // 0.5 × r × (3 − x × r × r)
    const __m128 xrr = _mm_mul_ss(_mm_mul_ss(vx, r), r);
    const __m128 diff = _mm_sub_ss(_mm_set_ss(3.0f), xrr);
    return _mm_cvtss_f32(_mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), r), diff));
}

namespace {

// S(t) for t in lane 0 (its sign bit already set as wanted).
FASTMATH_TARGET_SSE inline __m128 SseKernel(__m128 t) {
    // Same grouping as PolyKernel, with separate multiplies and adds; a fused multiply-add would
    // round differently.
    const __m128 t2 = _mm_mul_ss(t, t);
    __m128 p = _mm_add_ss(_mm_mul_ss(_mm_set_ss(kC7), t2), _mm_set_ss(kC5));
    p = _mm_add_ss(_mm_mul_ss(p, t2), _mm_set_ss(kC3));
    p = _mm_add_ss(_mm_mul_ss(p, t2), _mm_set_ss(kC1));
    return _mm_mul_ss(p, t);
}

// Lane 0 holds the bit pattern u, the other lanes 0.
FASTMATH_TARGET_SSE inline __m128 SseBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return _mm_set_ss(f);
}

FASTMATH_TARGET_SSE inline __m128 SseSignMask(uint32_t bit) { return SseBits(bit << 31); }

}  // namespace

// The quadrant logic of PolySinCos with floats in lane 0 and the quadrant number in an ordinary
// integer register, since SSE alone has no integer arithmetic on the XMM registers.
FASTMATH_TARGET_SSE void SseSinCos(float* sine, float* cosine, float angle) {
    const __m128 a = _mm_set_ss(angle);
    const __m128 absMask = SseBits(0x7FFFFFFFu);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 v = _mm_mul_ss(_mm_and_ps(a, absMask), _mm_set_ss(kTwoOverPi));
    const int32_t q = _mm_cvttss_si32(v);
    __m128 f = _mm_sub_ss(v, _mm_cvtsi32_ss(_mm_setzero_ps(), q));
    // The operand order matters: minss returns its second operand when either is NaN, so f becomes
    // 1 as in PolySinCos.
    f = _mm_min_ss(f, one);
    const __m128 g = _mm_sub_ss(one, f);
    const uint32_t uq = static_cast<uint32_t>(q);
    __m128 ts = (uq & 1u) ? g : f;
    __m128 tc = (uq & 1u) ? f : g;
    // Bit 0 of the mask is the sign of lane 0, so −0 counts as negative too.
    const uint32_t negative = static_cast<uint32_t>(_mm_movemask_ps(a)) & 1u;
    ts = _mm_or_ps(ts, SseSignMask(negative ^ ((uq >> 1) & 1u)));
    tc = _mm_or_ps(tc, SseSignMask(((uq + 1u) >> 1) & 1u));
    _mm_store_ss(sine, SseKernel(ts));
    _mm_store_ss(cosine, SseKernel(tc));
}

FASTMATH_TARGET_SSE float SseCos(float angle) {
    const __m128 a = _mm_set_ss(angle);
    const __m128 absMask = SseBits(0x7FFFFFFFu);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 v = _mm_mul_ss(_mm_add_ss(_mm_and_ps(a, absMask), _mm_set_ss(kHalfPi)),
                                _mm_set_ss(kTwoOverPi));
    const int32_t q = _mm_cvttss_si32(v);
    __m128 f = _mm_sub_ss(v, _mm_cvtsi32_ss(_mm_setzero_ps(), q));
    f = _mm_min_ss(f, one);
    const uint32_t uq = static_cast<uint32_t>(q);
    __m128 t = (uq & 1u) ? _mm_sub_ss(one, f) : f;
    t = _mm_or_ps(t, SseSignMask((uq >> 1) & 1u));
    return _mm_cvtss_f32(SseKernel(t));
}

// --- SSE2: the quadrant arithmetic in the vector registers -------------------

FASTMATH_TARGET_SSE2 void Sse2SinCos(float* sine, float* cosine, float angle) {
    const __m128 a = _mm_set_ss(angle);
    // Only the sign bit of each lane; it serves both to isolate the sign of a and, through andnot,
    // to remove it.
    const __m128i signBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i oneI = _mm_set1_epi32(1);
    const __m128i twoI = _mm_set1_epi32(2);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 signA = _mm_and_ps(a, _mm_castsi128_ps(signBit));
    const __m128 absA = _mm_andnot_ps(_mm_castsi128_ps(signBit), a);
    const __m128 v = _mm_mul_ss(absA, _mm_set_ss(kTwoOverPi));
    // Converts all four lanes; the upper three are zero since _mm_set_ss, so only lane 0 carries a
    // quadrant. Out of range gives 0x80000000, like cvttss2si.
    const __m128i q = _mm_cvttps_epi32(v);
    __m128 f = _mm_sub_ss(v, _mm_cvtepi32_ps(q));
    f = _mm_min_ss(f, one);
    const __m128 g = _mm_sub_ss(one, f);
    // All ones in lane 0 when q is odd, otherwise zero: a mask for choosing between f and g
    // without a branch.
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, oneI), oneI));
    __m128 ts = _mm_or_ps(_mm_and_ps(odd, g), _mm_andnot_ps(odd, f));
    __m128 tc = _mm_or_ps(_mm_and_ps(odd, f), _mm_andnot_ps(odd, g));
    // Bit 1 of q moved up by 30 lands on the float sign bit: q = 2 gives 0x80000000, q = 1 gives
    // 0. The XOR then applies the sign of the angle.
    const __m128 sineSign = _mm_xor_ps(_mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, twoI), 30)), signA);
    const __m128 cosSign =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, oneI), twoI), 30));
    ts = _mm_or_ps(ts, sineSign);
    tc = _mm_or_ps(tc, cosSign);
    _mm_store_ss(sine, SseKernel(ts));
    _mm_store_ss(cosine, SseKernel(tc));
}

// PolyCos's shift by π/2, with the mask selection and sign placement of Sse2SinCos; the angle's
// sign is dropped at once.
FASTMATH_TARGET_SSE2 float Sse2Cos(float angle) {
    const __m128 a = _mm_set_ss(angle);
    const __m128i signBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i oneI = _mm_set1_epi32(1);
    const __m128i twoI = _mm_set1_epi32(2);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 absA = _mm_andnot_ps(_mm_castsi128_ps(signBit), a);
    const __m128 v = _mm_mul_ss(_mm_add_ss(absA, _mm_set_ss(kHalfPi)), _mm_set_ss(kTwoOverPi));
    const __m128i q = _mm_cvttps_epi32(v);
    __m128 f = _mm_sub_ss(v, _mm_cvtepi32_ps(q));
    f = _mm_min_ss(f, one);
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, oneI), oneI));
    __m128 t = _mm_or_ps(_mm_and_ps(odd, _mm_sub_ss(one, f)), _mm_andnot_ps(odd, f));
    t = _mm_or_ps(t, _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, twoI), 30)));
    return _mm_cvtss_f32(SseKernel(t));
}

// --- 3DNow! ----------------------------------------------------------------

#if FASTMATH_HAVE_3DNOW
__attribute__((target("3dnow"))) float Amd3DNowSqrt(float x) {
    // pfrsqrt works on the low float of an MMX register.
    uint32_t in;
    // The bits travel through an integer register in both directions, because an MMX register is
    // loaded from and read into one.
    std::memcpy(&in, &x, sizeof in);
    const __m64 vx = _mm_cvtsi32_si64(static_cast<int>(in));
    const __m64 r = _m_pfmul(vx, _m_pfrsqrt(vx));
    const uint32_t out = static_cast<uint32_t>(_mm_cvtsi64_si32(r));
    // MMX registers share storage with the x87 stack, so their state has to be released before x87
    // float code runs. It comes after r has been copied to out, since femms leaves the register
    // contents undefined.
    _m_femms();
    float result;
    std::memcpy(&result, &out, sizeof result);
    return result;
}
#else
// No 3DNow! in this compiler: the same formula, x · (1 / sqrt x), exactly.
float Amd3DNowSqrt(float x) { return x * PortableRSqrt(x); }
#endif

float Amd3DNowRSqrt(float x) { return 1.0f / Amd3DNowSqrt(x); }

#endif  // FASTMATH_HAVE_X86

}  // namespace fastmath

// --- The table ---------------------------------------------------------------

constinit FastMathTable FastMath::table{&fastmath::PortableSqrt, &fastmath::PortableRSqrt,
                                        &fastmath::PortableRSqrt, &fastmath::PortableSinCos,
                                        &fastmath::PortableCos};

// Detects the host processor, then leaves the choice to the overload below.
void FastMath::Init(bool allow3DNow, bool allowSse, bool allowSse2, bool allowMmx) {
    const CCpuInfo cpu;
    Init(allow3DNow, allowSse, allowSse2, allowMmx, cpu);
}

// Later steps override earlier ones: with 3DNow! and SSE both allowed and present, the SSE roots
// win. The choice is made in locals, so a concurrent caller never meets a half-made one in a slot.
void FastMath::Init(bool allow3DNow, bool allowSse, bool allowSse2, bool allowMmx, const CCpuInfo& cpu) {
    using namespace fastmath;
    constexpr auto relaxed = std::memory_order_relaxed;
    // 1. Portable entries.
    FastSqrtFn sqrtFn = &PortableSqrt;
    // Starting from the portable set on each call lets a repeated Init with fewer flags take
    // instruction sets away again.
    FastSqrtFn rsqrtFn = &PortableRSqrt;
    FastSqrtFn rsqrtFastFn = &PortableRSqrt;
    FastSinCosFn sinCosFn = &PortableSinCos;
    FastCosFn cosFn = &PortableCos;
    // 2. MMX is asked; nothing uses it.
    if (allowMmx)
        (void)cpu.HasFeature(0x1);
#if FASTMATH_HAVE_X86
    // 3. 3DNow!
    if (allow3DNow && cpu.HasFeature(0x10)) {
        // Sine and cosine stay portable here; both reciprocal slots share one routine.
        sqrtFn = &Amd3DNowSqrt;
        rsqrtFn = &Amd3DNowRSqrt;
        rsqrtFastFn = &Amd3DNowRSqrt;
    }
    // 4. SSE: all five.
    if (allowSse && cpu.HasFeature(0x4)) {
        sqrtFn = &SseSqrt;
        rsqrtFn = &SseRSqrt;
        rsqrtFastFn = &SseRSqrtFast;
        sinCosFn = &SseSinCos;
        cosFn = &SseCos;
    }
    // 5. SSE2: the sine-cosine and cosine.
    if (allowSse2 && cpu.HasFeature(0x8)) {
        // Does not depend on allowSse: with SSE2 alone allowed, the three root slots keep what the
        // earlier steps chose.
        sinCosFn = &Sse2SinCos;
        cosFn = &Sse2Cos;
    }
#else
    // A processor without these instruction sets (CCpuInfo reports none
    // off x86); a record that claims them still cannot select code that
    // this build does not contain.
    (void)allow3DNow;
    (void)allowSse;
    (void)allowSse2;
#endif
    // Five independent stores, so a concurrent reader may briefly find a mix of old and new
    // routines. Relaxed order is enough because the pointers lead to code and publish no other
    // data.
    table.sqrt.store(sqrtFn, relaxed);
    table.rsqrt.store(rsqrtFn, relaxed);
    table.rsqrtFast.store(rsqrtFastFn, relaxed);
    table.sinCos.store(sinCosFn, relaxed);
    table.cos.store(cosFn, relaxed);
}
