/*
 * Identifies the processor through CPUID queries and turns the answers into vendor, name, cache
 * sizes, feature flags, serial text and a rough clock. CCpuInfo does all of its hardware access
 * through a CCpuProbe, and CHostCpuProbe is the implementation that runs on the real machine. Both
 * constructors call Identify, which must read vendor and leaf 1 first, because the later steps
 * choose their leaves and tables by vendor, family and model. Caches and name each try the
 * extended leaves first and fall back to descriptors or a built-in table. A failed query ends only
 * the step that asked for it, except that a failure of leaf 0 or leaf 1 ends the identification.
 */
#include "Engine/core/Cpu.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define ENGINE_CPU_X86 1
#else
#define ENGINE_CPU_X86 0
#endif

// ---------------------------------------------------------------------------
// Host probe

bool CHostCpuProbe::Cpuid(uint32_t leaf, CpuidRegs& out) {
#if ENGINE_CPU_X86
    // Subleaf 0 is passed for each leaf, so leaves that look at ECX get a defined input.
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __cpuid_count executes the instruction unconditionally (every x86-64
    // and every i386 target the compiler builds for has it).
    __cpuid_count(leaf, 0, a, b, c, d);
    out.eax = a;
    out.ebx = b;
    out.ecx = c;
    out.edx = d;
    return true;
#else
    (void)leaf;
    // The registers are cleared even on failure, so a caller never sees stale values. With false
    // for leaf 0, Identify stops at once and the object keeps its construction values.
    out = CpuidRegs{};
    return false;
#endif
}

#if ENGINE_CPU_X86
#if defined(__i386__)
// A 32-bit build may not have SSE enabled for the whole program, so the intrinsics need it
// switched on for this one function.
__attribute__((target("sse")))
#endif
static bool RunOneSseInstruction() {
    // One SSE instruction (andps), kept by the volatile store.
    volatile float sink = 0.0f;
    __m128 v = _mm_set_ss(1.0f);
    // ANDing a value with itself leaves it unchanged, so 1.0 must come back as 1.0 and the
    // comparison below holds if the instruction worked.
    v = _mm_and_ps(v, v);
    sink = _mm_cvtss_f32(v);
    return sink == 1.0f;
}
#endif

bool CHostCpuProbe::SseRuns() {
#if ENGINE_CPU_X86
    // Every operating system this builds for enables SSE (OSFXSR); the
    // instruction is executed directly, without a fault guard.
    return RunOneSseInstruction();
#else
    return false;
#endif
}

// Times ten million volatile stores. EstimateClock divides a per-family constant by this time, so
// changing the iteration count or the loop body would invalidate those constants.
double CHostCpuProbe::EmptyLoopSeconds() {
    // A monotonic clock is used so that an adjustment of the system time during the loop cannot
    // distort the interval.
    auto start = std::chrono::steady_clock::now();
    volatile int32_t sink = 0;
    for (int32_t i = 0; i < 10000000; ++i)
        sink = i;  // keeps the empty loop from being removed
    (void)sink;
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

// ---------------------------------------------------------------------------
// Identification

namespace {

// Converts at most length bytes and stops early at a NUL, so fixed-size register text need not be
// terminated. The cast through unsigned char keeps bytes above 0x7F from being sign-extended: 0xA9
// becomes 0x00A9, not 0xFFA9.
std::u16string Widen(const char* text, size_t length) {
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length && text[i] != '\0'; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    return out;
}

// Writes the lowest byte first, the order in which CPUID packs text, whatever the byte order of
// the host. For example 0x756E6547 gives 47 65 6E 75, which reads "Genu". Exactly four bytes are
// written and no terminator.
void StoreRegister(char* dst, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct VendorEntry {
    const char16_t* text;
    int32_t vendor;
};

// Texts are compared whole, all twelve characters, so the trailing space in the UMC entry matters.
// Some vendors have two texts that map to the same code.
constexpr VendorEntry kVendors[] = {
    {u"GenuineIntel", kCpuIntel},  {u"UMC UMC UMC ", kCpuUmc},    {u"AuthenticAMD", kCpuAmd},
    {u"AMD ISBETTER", kCpuAmd},    {u"CyrixInstead", kCpuCyrix},  {u"NexGenDriven", kCpuNexGen},
    {u"CentaurHauls", kCpuIdt},    {u"RiseRiseRise", kCpuRise},   {u"GenuineTMx86", kCpuTransmeta},
    {u"TransmetaCPU", kCpuTransmeta}, {u"Geode By NSC", kCpuNsc},
};

// Returns 0 or 1. The shift is done on the unsigned value, so bit 31 is extracted without sign
// trouble.
inline int32_t Bit(uint32_t value, int bit) { return static_cast<int32_t>((value >> bit) & 1u); }

}  // namespace

// The probe can be a local because Identify uses it only during the call and stores the results,
// not the probe.
CCpuInfo::CCpuInfo() {
    CHostCpuProbe probe;
    Identify(probe);
}

CCpuInfo::CCpuInfo(CCpuProbe& probe) { Identify(probe); }

// Runs the steps in a fixed order, because each relies on fields set earlier: the extended-leaf
// check needs vendor, family and model, the clock estimate needs the time-stamp flag and the
// family, and the serial step needs its presence bit.
void CCpuInfo::Identify(CCpuProbe& probe) {
    // 2. Leaf 0; a fault leaves the construction values.
    CpuidRegs r0;
    if (!probe.Cpuid(0, r0))
        return;

    // 3. Vendor text: EBX, EDX, ECX.
    char vendor[12];
    StoreRegister(vendor + 0, r0.ebx);
    StoreRegister(vendor + 4, r0.edx);
    StoreRegister(vendor + 8, r0.ecx);
    mVendorText = Widen(vendor, 12);
    // Remains in force when no table entry matches. The raw text in mVendorText is still kept in
    // that case.
    mVendor = kCpuUnknownVendor;
    for (const VendorEntry& e : kVendors) {
        if (mVendorText == e.text) {
            mVendor = e.vendor;
            break;
        }
    }

    CpuidRegs r1;
    // If leaf 1 fails, the vendor found above stays set while everything after this point keeps
    // its construction value.
    if (!probe.Cpuid(1, r1))
        return;
    // Splits the signature into its bit fields. For example 0x00000F29 gives type 0, family 15,
    // model 2, stepping 9. The extended family and model are stored separately and not added to
    // the base values, so the comparisons further down work on the plain 4-bit fields.
    mType = static_cast<int32_t>((r1.eax >> 12) & 0xF);
    mFamily = static_cast<int32_t>((r1.eax >> 8) & 0xF);
    mModel = static_cast<int32_t>((r1.eax >> 4) & 0xF);
    mStepping = static_cast<int32_t>(r1.eax & 0xF);
    mExtFamily = static_cast<int32_t>((r1.eax >> 20) & 0xFF);
    mExtModel = static_cast<int32_t>((r1.eax >> 16) & 0xF);

    // 4. Features of leaf 1 EDX.
    const uint32_t d = r1.edx;
    mFpu = Bit(d, 0);
    mTsc = Bit(d, 4);
    mApic = Bit(d, 9);
    mMtrr = Bit(d, 12);
    mCmov = Bit(d, 15);
    mSerialPresent = Bit(d, 18);
    mAcpi = Bit(d, 22);
    mMmx = Bit(d, 23);
    mSse = Bit(d, 25);
    mSse2 = Bit(d, 26);
    mThermal = Bit(d, 29);
    mIa64 = Bit(d, 30);
    // SseRuns executes an SSE instruction without protection on the host, so it must be called
    // only after the feature bit has confirmed that the processor has SSE.
    if (mSse)
        mSseUsable = probe.SseRuns() ? 1 : 0;
    if (mVendor == kCpuIntel) {
        mHyperThreading = Bit(d, 28);
        // EBX bits 16 to 23 hold the logical processor count, which counts only when the
        // hyper-threading bit is set. Otherwise the package is taken as one logical processor.
        mLogicalCount = mHyperThreading ? static_cast<int32_t>((r1.ebx >> 16) & 0xFF) : 1;
        if (mHyperThreading && mApic)
            mApicId = static_cast<int32_t>((r1.ebx >> 24) & 0xFF);
    }

    // 5. Clock, only without a time-stamp counter.
    if (!mTsc)
        EstimateClock(probe);

    // 6. Caches.
    if (!CachesFromExtendedLeaves(probe))
        CachesFromDescriptors(probe);

    // 7. Name.
    if (!NameFromBrandString(probe))
        NameFromTable();

    // 8, 9.
    ExtendedFeatures(probe);
    SerialNumber(probe);
}

// Decides whether an extended leaf may be queried. Known vendors must first reach a minimum family
// and model; then the highest supported extended leaf is fetched once and compared. Callers must
// check here before querying, because a processor may answer an unsupported leaf with meaningless
// data instead of failing.
bool CCpuInfo::ExtendedLeafAvailable(CCpuProbe& probe, uint32_t leaf) {
    const int32_t f = mFamily, m = mModel;
    switch (mVendor) {
    case kCpuAmd:
        // Family 5 is split by model: model 3 is refused and model 6 passes. Any family above 5
        // passes whatever its model.
        if (f < 5 || (f == 5 && m < 6))
            return false;
        break;
    case kCpuCyrix:
        // Here both family 5 and family 6 have a model limit, so a family 6 model 4 part is
        // refused although family 5 model 4 is accepted.
        if (f < 5 || (f == 5 && m < 4) || (f == 6 && m < 5))
            return false;
        break;
    case kCpuIdt:
        if (f < 5 || (f == 5 && m < 8))
            return false;
        break;
    case kCpuTransmeta:
        if (f < 5)
            return false;
        break;
    case kCpuIntel:
        // Intel parts below family 15 are refused, so they get their caches from descriptors and
        // their name from the table.
        if (f < 15)
            return false;
        break;
    // Other vendors, including unknown ones, have no model rule and are judged only by the
    // reported maximum.
    default:
        break;
    }
    // A negative state means the maximum has not been asked for yet. The answer, including a
    // failure, is remembered so that later calls do not repeat the query.
    if (mExtLeafState < 0) {
        CpuidRegs r;
        if (probe.Cpuid(0x80000000u, r)) {
            mExtLeafState = 1;
            mMaxExtLeaf = r.eax;
        } else {
            mExtLeafState = 0;
        }
    }
    if (mExtLeafState == 0)
        return false;
    // The top bit is masked off both sides, leaving the index within the extended range. With a
    // maximum of 0x80000004, leaf 0x80000005 compares as 5 <= 4 and is refused.
    return (leaf & 0x7FFFFFFFu) <= (mMaxExtLeaf & 0x7FFFFFFFu);
}

// Returns true when at least one of L1 and L2 was found; only when both are missing does Identify
// turn to the descriptors. L3 is never filled here and stays -1, the mark for an unknown size.
bool CCpuInfo::CachesFromExtendedLeaves(CCpuProbe& probe) {
    CpuidRegs r;
    mL1Cache = -1;
    mL2Cache = -1;
    mL3Cache = -1;
    if (ExtendedLeafAvailable(probe, 0x80000005u) && probe.Cpuid(0x80000005u, r))
        mL1Cache = static_cast<int32_t>((r.ecx >> 24) + (r.edx >> 24));
    if (ExtendedLeafAvailable(probe, 0x80000006u) && probe.Cpuid(0x80000006u, r))
        mL2Cache = static_cast<int32_t>(r.ecx >> 16);
    return !(mL1Cache == -1 && mL2Cache == -1);
}

// Decodes the one-byte cache descriptors of leaf 2. Sizes are gathered in locals and copied to the
// members only at the end, so an early return leaves all three caches unknown rather than half
// filled.
void CCpuInfo::CachesFromDescriptors(CCpuProbe& probe) {
    mL1Cache = -1;
    mL2Cache = -1;
    mL3Cache = -1;
    int32_t code = -1, data = -1, trace = -1, l2 = -1, l3 = -1;
    // Keeps the largest size seen, so repeated descriptors do not add up and their order does not
    // matter. Since the slots start at -1, a size of 0 also counts as found.
    auto keep = [](int32_t& slot, int32_t size) {
        if (size > slot)
            slot = size;
    };

    CpuidRegs r;
    if (!probe.Cpuid(2, r))
        return;
    // The low byte of EAX says how many times leaf 2 must be executed to get every descriptor. The
    // first execution has already happened, so the loop queries again only from the second pass
    // on.
    const int count = static_cast<int>(r.eax & 0xFF);
    for (int pass = 0; pass < count; ++pass) {
        if (pass > 0 && !probe.Cpuid(2, r))
            return;
        uint8_t bytes[15];
        int n = 0;
        // Starts at byte 1 because byte 0 of EAX is the pass count, not a descriptor. Three bytes
        // from here and four from each of the other registers fill the 15 entries.
        for (int i = 1; i < 4; ++i)
            bytes[n++] = static_cast<uint8_t>(r.eax >> (8 * i));
        for (uint32_t reg : {r.ebx, r.ecx, r.edx})
            for (int i = 0; i < 4; ++i)
                bytes[n++] = static_cast<uint8_t>(reg >> (8 * i));
        for (uint8_t b : bytes) {
            switch (b) {
            // Accepted, no cache.
            case 0x00: case 0x01: case 0x02: case 0x03: case 0x04:
            case 0x50: case 0x51: case 0x52: case 0x5B: case 0x5C: case 0x5D:
            case 0x90: case 0x96: case 0x9B:
                break;
            // L1 code.
            case 0x06: keep(code, 8); break;
            case 0x08: case 0x15: case 0x77: keep(code, 16); break;
            // L1 data.
            case 0x0A: case 0x66: keep(data, 8); break;
            case 0x0C: case 0x10: case 0x67: keep(data, 16); break;
            case 0x68: keep(data, 32); break;
            // Trace cache (thousand micro-operations).
            case 0x70: keep(trace, 12); break;
            case 0x71: keep(trace, 16); break;
            case 0x72: keep(trace, 32); break;
            // L2.
            case 0x1A: keep(l2, 96); break;
            case 0x39: case 0x41: case 0x79: case 0x81: keep(l2, 128); break;
            case 0x3C: case 0x42: case 0x7A: case 0x7E: case 0x82: keep(l2, 256); break;
            case 0x43: case 0x7B: case 0x83: keep(l2, 512); break;
            case 0x44: case 0x7C: case 0x84: keep(l2, 1024); break;
            case 0x45: case 0x85: keep(l2, 2048); break;
            // Records a size of 0, which differs from -1: the L2 state is then known. A real L2
            // size in another descriptor still wins.
            case 0x40: keep(l2, 0); break;
            // L3.
            case 0x22: keep(l3, 512); break;
            case 0x23: keep(l3, 1024); break;
            case 0x25: case 0x88: keep(l3, 2048); break;
            case 0x8D: keep(l3, 3072); break;
            case 0x29: case 0x89: keep(l3, 4096); break;
            case 0x8A: keep(l3, 8192); break;
            default:
                // Unknown descriptor: the step ends, the caches stay unknown.
                return;
            }
        }
    }
    // Code and data sizes are summed when both are present, for example 16 + 16 = 32; otherwise
    // the one that was found is used. The trace cache, measured in other units, stands in only
    // when neither exists.
    if (code >= 0 && data >= 0)
        mL1Cache = code + data;
    else if (code >= 0)
        mL1Cache = code;
    else if (data >= 0)
        mL1Cache = data;
    else if (trace >= 0)
        mL1Cache = trace;
    mL2Cache = l2;
    mL3Cache = l3;
}

// Builds the name from three leaves of 16 characters each. mName is assigned only after all three
// succeed, so a failure leaves it untouched for NameFromTable.
bool CCpuInfo::NameFromBrandString(CCpuProbe& probe) {
    if (!ExtendedLeafAvailable(probe, 0x80000002u) || !ExtendedLeafAvailable(probe, 0x80000003u) ||
        !ExtendedLeafAvailable(probe, 0x80000004u))
        return false;
    // Holds 3 x 16 = 48 characters plus a terminator.
    char brand[49];
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegs r;
        if (!probe.Cpuid(0x80000002u + i, r))
            return false;
        StoreRegister(brand + 16 * i + 0, r.eax);
        StoreRegister(brand + 16 * i + 4, r.ebx);
        StoreRegister(brand + 16 * i + 8, r.ecx);
        StoreRegister(brand + 16 * i + 12, r.edx);
    }
    brand[48] = '\0';
    size_t start = 0;
    // Intel brand strings can be padded on the left, so leading blanks and NULs are skipped. If
    // all 48 are blank, start reaches 48 and the name is empty, yet the method still reports
    // success.
    if (mVendor == kCpuIntel) {
        while (start < 48 && (brand[start] == '\0' || brand[start] == ' '))
            ++start;
    }
    mName = Widen(brand + start, 48 - start);
    return true;
}

// Picks a fixed name from vendor, family and model, for example AMD family 5 model 8 gives "K6-2".
// Each path that reaches the end must have set name, since it is passed to strlen; new branches
// need a default.
void CCpuInfo::NameFromTable() {
    const int32_t f = mFamily, m = mModel;
    const char* name = nullptr;
    switch (mVendor) {
    case kCpuAmd:
        if (f == 4) {
            switch (m) {
            case 3: name = "Am486DX2-WT"; break;
            case 7: name = "Am486DX2-WB"; break;
            case 8: name = "Am486DX4-WT"; break;
            case 9: name = "Am486DX4-WB"; break;
            case 14: name = "Am5x86-WT"; break;
            case 15: name = "Am5x86-WB"; break;
            default: name = "Unknown Am486 or Am5x86 family"; break;
            }
        } else if (f == 5) {
            switch (m) {
            case 0: name = "K5 (SSA5)"; break;
            case 1: case 2: case 3: name = "K5 (5k86)"; break;
            case 6: name = "K6 (0.30 um)"; break;
            case 7: name = "K6 (0.25 um)"; break;
            case 8: name = "K6-2"; break;
            case 9: name = "K6-III"; break;
            case 13: name = "K6-2+ or K6-III+"; break;
            default: name = "Unknown K5 or K6 family"; break;
            }
        } else if (f == 6) {
            switch (m) {
            case 1: name = "Athlon (0.25 um)"; break;
            case 2: name = "Athlon (0.18 um)"; break;
            case 3: name = "Duron (Spitfire)"; break;
            case 4: name = "Athlon (Thunderbird)"; break;
            case 6: name = "Athlon (Palomino)"; break;
            case 7: name = "Duron (Morgan)"; break;
            case 8: name = mMpCapable ? "Athlon MP (Thoroughbred)" : "Athlon XP (Thoroughbred)"; break;
            default: name = "Unknown K7 family"; break;
            }
        } else {
            name = "Unknown AMD family";
        }
        break;
    case kCpuIntel:
        if (f == 3) {
            name = "i80386";
        } else if (f == 4) {
            switch (m) {
            case 0: name = "i80486DX-25/33"; break;
            case 1: name = "i80486DX-50"; break;
            case 2: name = "i80486SX"; break;
            case 3: name = "i80486DX2"; break;
            case 4: name = "i80486SL"; break;
            case 5: name = "i80486SX2"; break;
            case 7: name = "i80486DX2-WB"; break;
            case 8: name = "i80486DX4"; break;
            case 9: name = "i80486DX4-WB"; break;
            default: name = "Unknown i80486 family"; break;
            }
        } else if (f == 5) {
            switch (m) {
            case 0: name = "Pentium 60/66 (A-step)"; break;
            case 1: name = "Pentium 60/66"; break;
            case 2: name = "Pentium 75-200"; break;
            case 3: name = "Pentium OverDrive"; break;
            case 4: name = "Pentium MMX"; break;
            case 7: name = "Mobile Pentium 75-200"; break;
            case 8: name = "Mobile Pentium MMX"; break;
            default: name = "Unknown Pentium family"; break;
            }
        } else if (f == 6) {
            switch (m) {
            case 0: name = "Pentium Pro (A-step)"; break;
            case 1: name = "Pentium Pro"; break;
            case 3: name = "Pentium II (Klamath)"; break;
            case 5: name = "Pentium II (Deschutes)"; break;
            case 6: name = "Celeron (Mendocino)"; break;
            case 7: name = "Pentium III (Katmai)"; break;
            case 8: name = "Pentium III (Coppermine)"; break;
            case 10: name = "Pentium III Xeon (Cascades)"; break;
            case 11: name = "Pentium III (Tualatin)"; break;
            default: name = "Unknown P6 family"; break;
            }
        } else if (f == 7) {
            name = "Itanium";
        } else if (f == 15) {
            // Family 15 is shared by several lines of processors, so the extended family has to
            // separate them before the model is looked at.
            if (mExtFamily == 0) {
                switch (m) {
                case 0: case 1: name = "Pentium 4 (0.18 um)"; break;
                case 2: name = "Pentium 4 (0.13 um)"; break;
                default: name = "Unknown Pentium 4 family"; break;
                }
            } else if (mExtFamily == 1) {
                name = "Itanium 2";
            } else {
                // Leaves before the final assignment, so mName keeps the value it had and the null
                // pointer never reaches strlen.
                return;  // no name
            }
        } else {
            name = "Unknown Intel family";
        }
        break;
    case kCpuNsc:
        name = "Geode";
        break;
    case kCpuUmc:
        if (f == 4 && m == 1)
            name = "U5D";
        else if (f == 4 && m == 2)
            name = "U5S";
        else
            name = "Unknown UMC family";
        break;
    case kCpuCyrix:
        if (f == 4) {
            switch (m) {
            case 4: name = "MediaGX"; break;
            case 9: name = "5x86"; break;
            default: name = "Unknown Cx486 family"; break;
            }
        } else if (f == 5) {
            switch (m) {
            case 2: name = "6x86"; break;
            case 4: name = "GXm"; break;
            default: name = "Unknown 6x86 family"; break;
            }
        } else if (f == 6) {
            switch (m) {
            case 0: name = "6x86MX"; break;
            case 5: name = "M2 core"; break;
            case 6: name = "WinChip C5A core"; break;
            case 7: name = "WinChip C5B/C5C core"; break;
            case 8: name = "WinChip C5C-T core"; break;
            default: name = "Unknown 6x86MX family"; break;
            }
        } else {
            name = "Unknown Cyrix family";
        }
        break;
    case kCpuNexGen:
        name = (f == 5 && m == 0) ? "Nx586" : "Unknown NexGen family";
        break;
    case kCpuIdt:
        if (f == 5 && m == 4)
            name = "WinChip C6";
        else if (f == 5 && m == 8)
            name = "WinChip 2";
        else if (f == 5 && m == 9)
            name = "WinChip 3";
        else if (f == 6 && m == 6)
            name = "C3 (Samuel)";
        else
            name = "Unknown IDT family";
        break;
    case kCpuRise:
        if (f == 5 && m == 0)
            name = "mP6 (0.25 um)";
        else if (f == 5 && m == 2)
            name = "mP6 (0.18 um)";
        else
            name = "Unknown Rise family";
        break;
    case kCpuTransmeta:
        if (f == 5)
            name = (m == 4) ? "Crusoe TM3x00/TM5x00" : "Unknown Crusoe family";
        else
            name = "Unknown Transmeta family";
        break;
    default:
        name = "Unknown family";
        break;
    }
    mName = Widen(name, std::strlen(name));
}

// Reads the vendor-defined flags of leaf 0x80000001. Intel is left out, and for it or on a failed
// query these flags keep their earlier values.
void CCpuInfo::ExtendedFeatures(CCpuProbe& probe) {
    if (mVendor == kCpuIntel || !ExtendedLeafAvailable(probe, 0x80000001u))
        return;
    CpuidRegs r;
    if (!probe.Cpuid(0x80000001u, r))
        return;
    m3DNow = Bit(r.edx, 31);
    mExt3DNow = Bit(r.edx, 30);
    mAmdMmxExt = Bit(r.edx, 22);
    mMpCapable = Bit(r.edx, 19);
    // The bit for the extended MMX instructions depends on the vendor: 22 for AMD, 24 for Cyrix.
    // For other vendors mExtMmx is not touched, while mAmdMmxExt above takes bit 22 in every case.
    if (mVendor == kCpuAmd)
        mExtMmx = Bit(r.edx, 22);
    else if (mVendor == kCpuCyrix)
        mExtMmx = Bit(r.edx, 24);
}

// Formats the three registers of leaf 3 as six groups of four hex digits. Without the presence bit
// from leaf 1 the leaf is not queried and mSerial is left alone.
void CCpuInfo::SerialNumber(CCpuProbe& probe) {
    if (!mSerialPresent)
        return;
    CpuidRegs r;
    if (!probe.Cpuid(3, r))
        return;
    uint8_t b[12];
    int n = 0;
    for (uint32_t reg : {r.ebx, r.ecx, r.edx})
        for (int shift = 24; shift >= 0; shift -= 8)
            b[n++] = static_cast<uint8_t>(reg >> shift);
    // The text takes 24 digits, 5 dashes and a terminator, 30 characters in all, so it fits.
    char text[32];
    std::snprintf(text, sizeof text, "%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    mSerial = Widen(text, std::strlen(text));
}

// Derives the clock from the time of the probe's loop, since a faster processor finishes sooner.
// For family 5, a loop of 2.0 seconds gives 410.08 / 2.0, stored as 205 after truncation. Families
// without a constant return before the slow loop is run.
void CCpuInfo::EstimateClock(CCpuProbe& probe) {
    double constant;
    switch (mFamily) {
    case 3: constant = 1096.7254638671875; break;
    case 4: constant = 448.2269287109375; break;
    case 5: constant = 410.0799560546875; break;
    default: return;
    }
    const double seconds = probe.EmptyLoopSeconds();
    // Written as a negated comparison so that a NaN is rejected along with zero and negative
    // times, before the division.
    if (!(seconds > 0.0))
        return;
    mClockMhz = static_cast<int32_t>(constant / seconds);
}

// Returns true if at least one of the features in the mask is present, not only if all are. To
// require several features, call it once for each. An empty mask gives false.
bool CCpuInfo::HasFeature(int32_t mask) const {
    const uint32_t m = static_cast<uint32_t>(mask);
    // Each test needs both the requested bit and a nonzero flag. The cache entries pass a
    // comparison with -1 instead of the size, so a cache of size 0 still counts as known.
    auto on = [m](uint32_t bit, int32_t flag) { return (m & bit) != 0 && flag != 0; };
    return on(kCpuFeatMmx, mMmx) || on(kCpuFeatExtMmx, mExtMmx) || on(kCpuFeatSse, mSse) ||
           on(kCpuFeatSse2, mSse2) || on(kCpuFeat3DNow, m3DNow) || on(kCpuFeatExt3DNow, mExt3DNow) ||
           on(kCpuFeatIa64, mIa64) || on(kCpuFeatMpCapable, mMpCapable) ||
           on(kCpuFeatSerial, mSerialPresent) || on(kCpuFeatApic, mApic) ||
           on(kCpuFeatSseUsable, mSseUsable) || on(kCpuFeatAmdMmxExt, mAmdMmxExt) ||
           on(kCpuFeatCmov, mCmov) || on(kCpuFeatMtrr, mMtrr) || on(kCpuFeatL1Known, mL1Cache != -1) ||
           on(kCpuFeatL2Known, mL2Cache != -1) || on(kCpuFeatL3Known, mL3Cache != -1) ||
           on(kCpuFeatAcpi, mAcpi) || on(kCpuFeatThermal, mThermal);
}
