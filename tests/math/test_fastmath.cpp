// Fast math: the table's selection by processor features, the
// routines' accuracy against the standard library over their input ranges,
// and the polynomial's edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Engine/core/Cpu.h"
#include "Engine/math/FastMath.h"

using namespace fastmath;

namespace {

// A record with chosen features and nothing else (no CPUID).
class NoCpuid : public CCpuProbe {
public:
    bool Cpuid(uint32_t, CpuidRegs&) override { return false; }
    bool SseRuns() override { return false; }
    double EmptyLoopSeconds() override { return 1.0; }
};

CCpuInfo Features(bool mmx, bool amd3DNow, bool sse, bool sse2) {
    NoCpuid probe;
    CCpuInfo cpu(probe);
    cpu.mMmx = mmx;
    cpu.m3DNow = amd3DNow;
    cpu.mSse = sse;
    cpu.mSse2 = sse2;
    return cpu;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Slots {
    FastSqrtFn sqrt, rsqrt, rsqrtFast;
    FastSinCosFn sinCos;
    FastCosFn cos;
};

Slots Current() {
    return {FastMath::table.sqrt.load(), FastMath::table.rsqrt.load(), FastMath::table.rsqrtFast.load(),
            FastMath::table.sinCos.load(), FastMath::table.cos.load()};
}

// Puts the table back as it found it: the table is the process's, and a
// later test may call through it or read it.
class KeepTable {
public:
    KeepTable() : saved(Current()) {}
    ~KeepTable() {
        FastMath::table.sqrt.store(saved.sqrt);
        FastMath::table.rsqrt.store(saved.rsqrt);
        FastMath::table.rsqrtFast.store(saved.rsqrtFast);
        FastMath::table.sinCos.store(saved.sinCos);
        FastMath::table.cos.store(saved.cos);
    }
    KeepTable(const KeepTable&) = delete;
    KeepTable& operator=(const KeepTable&) = delete;

private:
    Slots saved;
};

class FastMathTest : public ::testing::Test {
protected:
    KeepTable keep;
};

const float kS1 = kC1 + kC3 + kC5 + kC7;  // S(1), the kernel's value at t = 1

}  // namespace

TEST_F(FastMathTest, PortableEntriesBeforeInit) {
    // The constant-initialised table (every test puts back the one it found).
    const Slots s = Current();
    EXPECT_EQ(s.sqrt, &PortableSqrt);
    EXPECT_EQ(s.rsqrt, &PortableRSqrt);
    EXPECT_EQ(s.rsqrtFast, &PortableRSqrt);
    EXPECT_EQ(s.sinCos, &PortableSinCos);
    EXPECT_EQ(s.cos, &PortableCos);
    float sine = 5, cosine = 5;
    FastMath::SinCos(&sine, &cosine, 0.0f);
    EXPECT_EQ(sine, 0.0f);
    EXPECT_EQ(cosine, 1.0f);
    EXPECT_EQ(FastMath::Sqrt(16.0f), 4.0f);
    EXPECT_EQ(FastMath::RSqrt(0.25f), 2.0f);
    EXPECT_EQ(FastMath::Cos(0.0f), 1.0f);
}

TEST_F(FastMathTest, SelectionByFeaturesAndFlags) {
    const Slots portable{&PortableSqrt, &PortableRSqrt, &PortableRSqrt, &PortableSinCos, &PortableCos};
#if FASTMATH_HAVE_X86
    const Slots sse{&SseSqrt, &SseRSqrt, &SseRSqrtFast, &SseSinCos, &SseCos};
    const Slots sse2{&SseSqrt, &SseRSqrt, &SseRSqrtFast, &Sse2SinCos, &Sse2Cos};
    const Slots now3d{&Amd3DNowSqrt, &Amd3DNowRSqrt, &Amd3DNowRSqrt, &PortableSinCos, &PortableCos};
#else
    const Slots sse = portable, sse2 = portable, now3d = portable;
#endif
    const struct {
        const char* what;
        CCpuInfo cpu;
        bool allow3DNow, allowSse, allowSse2, allowMmx;
        Slots expected;
    } cases[] = {
        {"all allowed, all present", Features(true, true, true, true), true, true, true, true, sse2},
        {"nothing allowed", Features(true, true, true, true), false, false, false, false, portable},
        {"no features", Features(false, false, false, false), true, true, true, true, portable},
        {"MMX only", Features(true, false, false, false), true, true, true, true, portable},
        {"3DNow! only", Features(true, true, false, false), true, true, true, true, now3d},
        {"3DNow! and SSE: SSE wins", Features(true, true, true, false), true, true, true, true, sse},
        {"SSE not allowed: 3DNow! roots, SSE2 sine", Features(true, true, true, true), true, false, true, true,
#if FASTMATH_HAVE_X86
         Slots{&Amd3DNowSqrt, &Amd3DNowRSqrt, &Amd3DNowRSqrt, &Sse2SinCos, &Sse2Cos}
#else
         portable
#endif
        },
        {"SSE and SSE2 not allowed", Features(true, true, true, true), true, false, false, true, now3d},
        {"SSE2 not allowed", Features(false, false, true, true), true, true, false, true, sse},
        {"SSE2 without SSE allowed",
         Features(false, false, true, true), false, false, true, false,
#if FASTMATH_HAVE_X86
         Slots{&PortableSqrt, &PortableRSqrt, &PortableRSqrt, &Sse2SinCos, &Sse2Cos}
#else
         portable
#endif
        },
    };
    for (const auto& c : cases) {
        // A previous selection must not leak into this one.
        FastMath::Init(true, true, true, true, Features(true, true, true, true));
        FastMath::Init(c.allow3DNow, c.allowSse, c.allowSse2, c.allowMmx, c.cpu);
        const Slots s = Current();
        EXPECT_EQ(s.sqrt, c.expected.sqrt) << c.what;
        EXPECT_EQ(s.rsqrt, c.expected.rsqrt) << c.what;
        EXPECT_EQ(s.rsqrtFast, c.expected.rsqrtFast) << c.what;
        EXPECT_EQ(s.sinCos, c.expected.sinCos) << c.what;
        EXPECT_EQ(s.cos, c.expected.cos) << c.what;
        // Calling Init again repeats the same selection.
        FastMath::Init(c.allow3DNow, c.allowSse, c.allowSse2, c.allowMmx, c.cpu);
        EXPECT_EQ(Current().sinCos, c.expected.sinCos) << c.what;
    }
}

TEST_F(FastMathTest, HostInitUsesTheProcessor) {
    FastMath::Init(true, true, true, true);
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2.
    EXPECT_EQ(Current().sinCos, &Sse2SinCos);
    EXPECT_EQ(Current().sqrt, &SseSqrt);
#elif !FASTMATH_HAVE_X86
    EXPECT_EQ(Current().sinCos, &PortableSinCos);
#endif
    // Whatever was chosen answers within the routines' accuracy.
    float s = 0, c = 0;
    FastMath::SinCos(&s, &c, 1.0f);
    EXPECT_NEAR(s, std::sin(1.0), 2e-4);
    EXPECT_NEAR(c, std::cos(1.0), 2e-4);
    EXPECT_NEAR(FastMath::Sqrt(2.0f), std::sqrt(2.0), 1e-3);
}

TEST(FastMathRoutines, PortableAccuracy) {
    for (float x = 1e-6f; x < 1e6f; x *= 1.37f) {
        EXPECT_EQ(PortableSqrt(x), std::sqrt(x));
        EXPECT_EQ(PortableRSqrt(x), static_cast<float>(1.0 / std::sqrt(double(x))));
    }
    for (float a = -100.0f; a <= 100.0f; a += 0.0137f) {
        float s, c;
        PortableSinCos(&s, &c, a);
        EXPECT_EQ(s, static_cast<float>(std::sin(double(a))));
        EXPECT_EQ(c, static_cast<float>(std::cos(double(a))));
        EXPECT_EQ(PortableCos(a), c);
    }
}

TEST(FastMathRoutines, PolynomialEdgeCases) {
    // S(1) = c1 + c3 + c5 + c7 ≈ 0.99984318, the kernel's largest error.
    EXPECT_NEAR(kS1, 0.99984318f, 1e-7f);
    EXPECT_EQ(PolyKernel(1.0f), ((kC7 + kC5) + kC3) + kC1);
    EXPECT_EQ(PolyKernel(0.0f), 0.0f);
    float s, c;
    PolySinCos(&s, &c, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, PolyKernel(1.0f));
    EXPECT_NEAR(c, 0.99984318f, 1e-7f);
    // The float nearest π/2: sine S(1), cosine −0.
    PolySinCos(&s, &c, 1.5707963705062866f);
    EXPECT_EQ(s, PolyKernel(1.0f));
    EXPECT_EQ(c, 0.0f);
    EXPECT_TRUE(std::signbit(c));
    // Odd sine, even cosine.
    for (float a = 0.001f; a < 50.0f; a *= 1.09f) {
        float sp, cp, sn, cn;
        PolySinCos(&sp, &cp, a);
        PolySinCos(&sn, &cn, -a);
        EXPECT_EQ(Bits(sn), Bits(sp) ^ 0x80000000u) << a;
        EXPECT_EQ(Bits(cn), Bits(cp)) << a;
        EXPECT_EQ(PolyCos(-a), PolyCos(a));
    }
    // Cosine alone of 0 is S(1).
    EXPECT_EQ(PolyCos(0.0f), PolyKernel(1.0f));
}

TEST(FastMathRoutines, PolynomialAccuracyAgainstStd) {
    // Kernel error at most 1.6e-4; the quadrant reduction adds about
    // ulp(|a|·2/π)·π/2, below 1e-5 for |a| ≤ 50.
    double worstSin = 0, worstCos = 0, worstCosAlone = 0;
    for (float a = -50.0f; a <= 50.0f; a += 0.00173f) {
        float s, c;
        PolySinCos(&s, &c, a);
        worstSin = std::fmax(worstSin, std::fabs(s - std::sin(double(a))));
        worstCos = std::fmax(worstCos, std::fabs(c - std::cos(double(a))));
        worstCosAlone = std::fmax(worstCosAlone, std::fabs(PolyCos(a) - std::cos(double(a))));
    }
    EXPECT_LT(worstSin, 1.7e-4);
    EXPECT_LT(worstCos, 1.7e-4);
    EXPECT_LT(worstCosAlone, 1.7e-4);
    EXPECT_GT(worstSin, 1.5e-4);  // the stated error is reached, so this is the kernel
}

#if FASTMATH_HAVE_X86

TEST(FastMathRoutines, SseAndSse2EqualThePolynomialBitForBit) {
    // Dense over the range the engine uses, then sparse far out.
    auto check = [](float a) {
        float ps, pc, s1, c1, s2, c2;
        PolySinCos(&ps, &pc, a);
        SseSinCos(&s1, &c1, a);
        Sse2SinCos(&s2, &c2, a);
        ASSERT_EQ(Bits(s1), Bits(ps)) << a;
        ASSERT_EQ(Bits(c1), Bits(pc)) << a;
        ASSERT_EQ(Bits(s2), Bits(ps)) << a;
        ASSERT_EQ(Bits(c2), Bits(pc)) << a;
        const float pcos = PolyCos(a);
        ASSERT_EQ(Bits(SseCos(a)), Bits(pcos)) << a;
        ASSERT_EQ(Bits(Sse2Cos(a)), Bits(pcos)) << a;
    };
    for (float a = -20.0f; a <= 20.0f; a += 0.000731f)
        check(a);
    for (float a = 20.0f; a < 1e6f; a *= 1.001f) {
        check(a);
        check(-a);
    }
    // Quadrant borders.
    for (int q = -40; q <= 40; ++q) {
        const float border = static_cast<float>(q * M_PI / 2);
        check(border);
        check(std::nextafter(border, 1e9f));
        check(std::nextafter(border, -1e9f));
    }
    check(0.0f);
    check(-0.0f);
}

TEST(FastMathRoutines, SseEdgeCases) {
    float s, c;
    SseSinCos(&s, &c, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_NEAR(c, 0.99984318f, 1e-7f);
    SseSinCos(&s, &c, 1.5707963705062866f);
    EXPECT_EQ(s, PolyKernel(1.0f));
    EXPECT_EQ(c, 0.0f);
    EXPECT_TRUE(std::signbit(c));
    Sse2SinCos(&s, &c, 1.5707963705062866f);
    EXPECT_TRUE(std::signbit(c));
}

TEST(FastMathRoutines, SseSquareRootsWithinTheirAccuracy) {
    double worstRsqrt = 0, worstFast = 0;
    for (float x = 1e-20f; x < 1e20f; x *= 1.0123f) {
        EXPECT_EQ(SseSqrt(x), std::sqrt(x));
        const double ref = 1.0 / std::sqrt(double(x));
        worstRsqrt = std::fmax(worstRsqrt, std::fabs(SseRSqrt(x) - ref) / ref);
        worstFast = std::fmax(worstFast, std::fabs(SseRSqrtFast(x) - ref) / ref);
    }
    EXPECT_LT(worstRsqrt, 5e-6);
    EXPECT_LT(worstFast, 1.5 * std::ldexp(1.0, -12));
    // The refinement formula: 0.5 × r × (3 − x × r × r), in float.
    for (float x : {0.5f, 2.0f, 3.0f, 1234.5f}) {
        const float r = SseRSqrtFast(x);
        EXPECT_EQ(SseRSqrt(x), (0.5f * r) * (3.0f - (x * r) * r)) << x;
    }
}

// The 3DNow! routines can only run where the processor has them; elsewhere
// the start-up must never choose them, whatever the options allow.
TEST(FastMathRoutines, ThreeDNowFormulaWhereRunnableNeverChosenElsewhere) {
    CCpuInfo cpu;
    if (!cpu.HasFeature(kCpuFeat3DNow)) {
        const KeepTable keep;
        FastMath::Init(true, false, false, true);
        const Slots s = Current();
        EXPECT_EQ(s.sqrt, &PortableSqrt);
        EXPECT_EQ(s.rsqrt, &PortableRSqrt);
        EXPECT_EQ(s.rsqrtFast, &PortableRSqrt);
        return;
    }
    for (float x = 0.01f; x < 1e6f; x *= 1.7f) {
        EXPECT_NEAR(Amd3DNowSqrt(x), std::sqrt(x), std::sqrt(x) * 1e-4f);
        EXPECT_NEAR(Amd3DNowRSqrt(x), 1.0f / std::sqrt(x), 1e-4f / std::sqrt(x));
    }
}

#endif  // FASTMATH_HAVE_X86
