// Processor identification against recorded CPUID answers of
// the processors the table knows, and a sanity check of the host.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Engine/core/Cpu.h"

namespace {

// CPUID answers by leaf; unknown leaves answer zeros (as a real processor
// answers unsupported leaves with some data, never a fault).
class FakeProbe : public CCpuProbe {
public:
    // False makes Cpuid fail for every leaf, leaf 0 included. The attempt is still noted in asked.
    bool hasCpuid = true;
    bool sseRuns = true;
    // Fails only leaves from 0x80000000 up, so the basic leaves still answer and a test can force
    // the path without a brand string or extended features.
    bool extendedFaults = false;
    double loopSeconds = 0.5;
    std::map<uint32_t, CpuidRegs> leaves;
    // A multiset, because some tests count how often one leaf was read: leaf 2 must be asked three
    // times when its count byte says 3.
    std::multiset<uint32_t> asked;

    // The leaf is recorded before either failure check, so asked holds attempts, not successes. On
    // a failure out is left as the caller passed it; on success it is always overwritten, with
    // zeros if the leaf has no entry.
    bool Cpuid(uint32_t leaf, CpuidRegs& out) override {
        asked.insert(leaf);
        if (!hasCpuid)
            return false;
        if (extendedFaults && leaf >= 0x80000000u)
            return false;
        auto it = leaves.find(leaf);
        out = it != leaves.end() ? it->second : CpuidRegs{};
        return true;
    }
    bool SseRuns() override { return sseRuns; }
    double EmptyLoopSeconds() override { return loopSeconds; }

    // Tells whether a leaf from 0x80000000 up was tried at all, even if the answer was a failure.
    bool AskedExtended() const {
        for (uint32_t l : asked)
            if (l >= 0x80000000u)
                return true;
        return false;
    }
};

// Reads exactly four bytes and needs no terminator, so it can point into the middle of a longer
// text. "Genu" gives 0x756E6547 on a little-endian host.
uint32_t Pack(const char* four) {
    uint32_t v = 0;
    std::memcpy(&v, four, 4);  // little-endian: first character lowest
    return v;
}

// CPUID spreads the vendor text over EBX, EDX, ECX in that order, while CpuidRegs lists ECX before
// EDX; hence offset 8 comes before offset 4. For "GenuineIntel" EBX holds "Genu", ECX "ntel" and
// EDX "ineI". The text must have at least twelve characters.
void SetVendor(FakeProbe& p, const char* twelve, uint32_t maxLeaf = 3) {
    p.leaves[0] = CpuidRegs{maxLeaf, Pack(twelve), Pack(twelve + 8), Pack(twelve + 4)};
}

// Builds EAX of leaf 1. The arguments are not masked, so a value too wide for its field would
// spill into the next one. Version(6, 7, 3) gives 0x673.
uint32_t Version(uint32_t family, uint32_t model, uint32_t stepping, uint32_t extFamily = 0,
                 uint32_t extModel = 0, uint32_t type = 0) {
    return (extFamily << 20) | (extModel << 16) | (type << 12) | (family << 8) | (model << 4) | stepping;
}

// Fills the three brand leaves 0x80000002 to 0x80000004 with 16 bytes each. Shorter text is padded
// with zeros, longer text is cut at 48 bytes, and exactly 48 leave no terminator. It does not
// touch leaf 0x80000000, so the caller must set a maximum of at least 0x80000004 there for the
// brand to count as available.
void SetBrand(FakeProbe& p, const std::string& text) {
    char buf[48] = {};
    std::memcpy(buf, text.data(), text.size() < 48 ? text.size() : 48);
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegs r;
        std::memcpy(&r.eax, buf + 16 * i, 4);
        std::memcpy(&r.ebx, buf + 16 * i + 4, 4);
        std::memcpy(&r.ecx, buf + 16 * i + 8, 4);
        std::memcpy(&r.edx, buf + 16 * i + 12, 4);
        p.leaves[0x80000002u + i] = r;
    }
}

// Bit positions in EDX of leaf 1. kMmx is also used in EDX of leaf 0x80000001, where MMX has the
// same position.
constexpr uint32_t kFpu = 1u << 0, kTsc = 1u << 4, kApic = 1u << 9, kMtrr = 1u << 12, kCmov = 1u << 15,
                   kPsn = 1u << 18, kAcpi = 1u << 22, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26,
                   kHtt = 1u << 28, kTm = 1u << 29, kIa64 = 1u << 30;

// A Pentium III (Katmai): Intel family 6 model 7.
FakeProbe PentiumIII() {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // kMtrr and kHtt are left out on purpose of the tests: one expects the MTRR feature to be
    // absent, another expects no hyper-threading and a logical count of 1.
    p.leaves[1] = CpuidRegs{Version(6, 7, 3), 0, 0, kFpu | kTsc | kApic | kCmov | kMmx | kSse | kPsn};
    // Leaf 2: one pass; 0x43 (512 KB L2), 0x08 (16 KB code), 0x0C (16 KB data), 0x01, 0x03 TLBs.
    p.leaves[2] = CpuidRegs{0x03020101u, 0, 0, 0x0C040843u};
    // The bytes count up from 00 to 0B over EBX, ECX and EDX, so a swapped register or byte order
    // would show in the serial text.
    p.leaves[3] = CpuidRegs{0, 0x00010203u, 0x04050607u, 0x08090A0Bu};
    // Extended leaves that must not be used.
    p.leaves[0x80000000u] = CpuidRegs{0x80000004u, 0, 0, 0};
    SetBrand(p, "Not to be read");
    return p;
}

// An Athlon (Thunderbird): AMD family 6 model 4.
FakeProbe Athlon() {
    FakeProbe p;
    SetVendor(p, "AuthenticAMD", 1);
    p.leaves[1] = CpuidRegs{Version(6, 4, 2), 0, 0, kFpu | kTsc | kCmov | kMmx | kMtrr};
    p.leaves[0x80000000u] = CpuidRegs{0x80000006u, 0, 0, 0};
    // Bit 31 is 3DNow!, bit 30 its extension and bit 22 AMD's MMX extension. Bit 19, the
    // multiprocessor flag, stays clear; the model 8 test sets it itself.
    p.leaves[0x80000001u] = CpuidRegs{0, 0, 0, (1u << 31) | (1u << 30) | (1u << 22) | kMmx};
    // The top byte of ECX is the L1 data size and that of EDX the L1 code size, both in KB. The
    // two are added: 64 + 64 = 128.
    p.leaves[0x80000005u] = CpuidRegs{0, 0, 64u << 24, 64u << 24};
    // The L2 size in KB sits in the upper 16 bits of ECX.
    p.leaves[0x80000006u] = CpuidRegs{0, 0, 256u << 16, 0};
    SetBrand(p, "AMD Athlon(tm) Processor");
    return p;
}

}  // namespace

TEST(CpuInfo, ConstructionValuesWithoutCpuid) {
    FakeProbe p;
    p.hasCpuid = false;
    CCpuInfo cpu(p);
    // 9 is the number for an unknown vendor; the vendor table gives the same for a text it does
    // not list.
    EXPECT_EQ(cpu.mVendor, 9);
    EXPECT_EQ(cpu.mFamily, 0);
    EXPECT_TRUE(cpu.mName.empty());
    EXPECT_TRUE(cpu.mVendorText.empty());
    EXPECT_EQ(cpu.mL1Cache, 0);
    EXPECT_EQ(cpu.mL2Cache, 0);
    EXPECT_EQ(cpu.mL3Cache, 0);
    EXPECT_EQ(cpu.mClockMhz, 0);
    // The cache fields stay 0, so they count as known.
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatL1Known));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatL3Known));
    // The masks 0x8000, 0x10000 and 0x20000 are missing here because the cache-known bits lie in
    // 0x38000 and may be set on an empty record. 0x100 is missing too; it names no feature.
    for (int32_t mask : {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x200, 0x400, 0x800, 0x1000, 0x2000,
                         0x4000, 0x40000, 0x80000})
        EXPECT_FALSE(cpu.HasFeature(mask)) << mask;
    EXPECT_EQ(p.asked.size(), 1u);  // only leaf 0 was tried
}

// The match is exact over all twelve characters: blanks count, as in the trailing one of the UMC
// text, and so does case, which is why the lower-case Intel text ends up unknown. Several texts
// may share one vendor number.
TEST(CpuInfo, VendorTable) {
    const struct {
        const char* text;
        int32_t vendor;
    } cases[] = {
        {"GenuineIntel", 1}, {"UMC UMC UMC ", 3}, {"AuthenticAMD", 0}, {"AMD ISBETTER", 0},
        {"CyrixInstead", 4}, {"NexGenDriven", 5}, {"CentaurHauls", 6}, {"RiseRiseRise", 7},
        {"GenuineTMx86", 8}, {"TransmetaCPU", 8}, {"Geode By NSC", 2}, {"HygonGenuine", 9},
        {"genuineintel", 9},
    };
    for (const auto& c : cases) {
        FakeProbe p;
        SetVendor(p, c.text);
        CCpuInfo cpu(p);
        EXPECT_EQ(cpu.mVendor, c.vendor) << c.text;
        // Built from a pointer range, so exactly twelve units are compared. The text is kept as
        // reported even when the vendor is unknown.
        std::u16string expected(c.text, c.text + 12);
        EXPECT_EQ(cpu.mVendorText, expected) << c.text;
    }
}

TEST(CpuInfo, VersionFieldsOfLeaf1) {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // Each field gets a different value, so a wrong shift or mask cannot pass by chance. The
    // register is 0x01252F34: extended family 0x12, extended model 5, type 2, family 0xF, model 3,
    // stepping 4.
    p.leaves[1] = CpuidRegs{Version(0xF, 0x3, 0x4, 0x12, 0x5, 0x2), 0, 0, 0};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mType, 2);
    EXPECT_EQ(cpu.mFamily, 15);  // base family: the extended family is not added
    EXPECT_EQ(cpu.mModel, 3);
    EXPECT_EQ(cpu.mStepping, 4);
    EXPECT_EQ(cpu.mExtFamily, 0x12);
    EXPECT_EQ(cpu.mExtModel, 5);
}

// The fixture does offer a brand string and a maximum extended leaf, so a read of them would
// change the name as well as show up in asked.
TEST(CpuInfo, IntelFamily6UsesNoExtendedLeaf) {
    FakeProbe p = PentiumIII();
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mVendor, kCpuIntel);
    EXPECT_FALSE(p.AskedExtended());
    EXPECT_EQ(cpu.mName, u"Pentium III (Katmai)");  // from the table, not the brand
    EXPECT_EQ(cpu.m3DNow, 0);
    EXPECT_FALSE(cpu.HasFeature(kCpuFeat3DNow));
    // Caches from the descriptor leaf.
    EXPECT_EQ(cpu.mL1Cache, 32);
    EXPECT_EQ(cpu.mL2Cache, 512);
    // -1 means the size is unknown, while 0 is a known size. That is why the L3 known bit is clear
    // here but set on a record without CPUID.
    EXPECT_EQ(cpu.mL3Cache, -1);
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatL2Known));
    EXPECT_FALSE(cpu.HasFeature(kCpuFeatL3Known));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSse));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSseUsable));
    EXPECT_FALSE(cpu.HasFeature(kCpuFeatSse2));
    // Serial number: each register from its highest byte down.
    EXPECT_EQ(cpu.mSerialPresent, 1);
    // 0x00010203 becomes "0001-0203": two groups of four digits per register, in lower case and
    // with leading zeros kept.
    EXPECT_EQ(cpu.mSerial, u"0001-0203-0405-0607-0809-0a0b");
    // Hyper-threading is not reported: one logical processor.
    EXPECT_EQ(cpu.mHyperThreading, 0);
    EXPECT_EQ(cpu.mLogicalCount, 1);
    EXPECT_EQ(cpu.mApicId, 0);
    EXPECT_EQ(cpu.mClockMhz, 0);  // it has a time-stamp counter
}

TEST(CpuInfo, AmdFamily6ReportsExtendedFeaturesAndCaches) {
    FakeProbe p = Athlon();
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mVendor, kCpuAmd);
    EXPECT_EQ(cpu.m3DNow, 1);
    EXPECT_EQ(cpu.mExt3DNow, 1);
    EXPECT_EQ(cpu.mExtMmx, 1);
    EXPECT_EQ(cpu.mAmdMmxExt, 1);
    EXPECT_EQ(cpu.mMpCapable, 0);
    EXPECT_TRUE(cpu.HasFeature(kCpuFeat3DNow));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatExtMmx));
    EXPECT_EQ(cpu.mL1Cache, 128);
    EXPECT_EQ(cpu.mL2Cache, 256);
    EXPECT_EQ(cpu.mL3Cache, -1);
    EXPECT_EQ(p.asked.count(2), 0u);  // the descriptor leaf is not needed
    // When the brand string can be read it wins over the name table, which would give "Athlon
    // (Thunderbird)" for this version.
    EXPECT_EQ(cpu.mName, u"AMD Athlon(tm) Processor");
    EXPECT_EQ(cpu.mSerial, u"");
}

TEST(CpuInfo, CyrixExtendedMmxIsBit24) {
    FakeProbe p;
    SetVendor(p, "CyrixInstead");
    p.leaves[1] = CpuidRegs{Version(6, 5, 0), 0, 0, kFpu | kMmx};
    // The maximum of 0x80000001 makes the feature leaf available but neither the brand nor the
    // extended cache leaves.
    p.leaves[0x80000000u] = CpuidRegs{0x80000001u, 0, 0, 0};
    p.leaves[0x80000001u] = CpuidRegs{0, 0, 0, (1u << 24)};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mExtMmx, 1);
    EXPECT_EQ(cpu.mAmdMmxExt, 0);
    // With bit 22 instead of bit 24 the two flags change places, which shows that they are read
    // from separate bits for this vendor.
    p.leaves[0x80000001u] = CpuidRegs{0, 0, 0, (1u << 22)};
    CCpuInfo cpu2(p);
    EXPECT_EQ(cpu2.mExtMmx, 0);
    EXPECT_EQ(cpu2.mAmdMmxExt, 1);
}

// Most rows sit on either side of a limit: AMD family 5 passes from model 6, Cyrix family 5 from
// model 4 but family 6 from model 5, Centaur family 5 from model 8. Intel passes at family 15 and
// not at 14. Moving a limit by one breaks a row.
TEST(CpuInfo, ExtendedLeafGateByVendorAndVersion) {
    const struct {
        const char* vendor;
        uint32_t family, model;
        bool extended;
    } cases[] = {
        {"AuthenticAMD", 4, 15, false}, {"AuthenticAMD", 5, 5, false}, {"AuthenticAMD", 5, 6, true},
        {"CyrixInstead", 5, 3, false},  {"CyrixInstead", 5, 4, true},  {"CyrixInstead", 6, 4, false},
        {"CyrixInstead", 6, 5, true},   {"CentaurHauls", 5, 7, false}, {"CentaurHauls", 5, 8, true},
        {"GenuineTMx86", 4, 0, false},  {"GenuineTMx86", 5, 4, true},  {"GenuineIntel", 14, 0, false},
        {"GenuineIntel", 15, 0, true},  {"UMC UMC UMC ", 4, 1, true},
    };
    for (const auto& c : cases) {
        FakeProbe p;
        SetVendor(p, c.vendor);
        p.leaves[1] = CpuidRegs{Version(c.family, c.model, 0), 0, 0, kFpu | kTsc};
        // A maximum of 0x80000004 makes the brand readable wherever the gate opens, so the name
        // check below confirms the gate independently of the list of asked leaves.
        p.leaves[0x80000000u] = CpuidRegs{0x80000004u, 0, 0, 0};
        SetBrand(p, "Brand");
        CCpuInfo cpu(p);
        EXPECT_EQ(p.AskedExtended(), c.extended) << c.vendor << " " << c.family << "/" << c.model;
        EXPECT_EQ(cpu.mName == u"Brand", c.extended) << c.vendor;
    }
}

TEST(CpuInfo, ExtendedLeafAvailabilityFollowsLeaf80000000) {
    // Only up to 0x80000001: no brand string, no extended caches.
    FakeProbe p = Athlon();
    p.leaves[0x80000000u] = CpuidRegs{0x80000001u, 0, 0, 0};
    p.leaves[2] = CpuidRegs{0x00000001u, 0, 0, 0x0000002Cu};  // 0x2C: not in the table
    CCpuInfo cpu(p);
    // The feature leaf is still within the maximum, so 3DNow! is found although the brand and
    // cache leaves are not.
    EXPECT_EQ(cpu.m3DNow, 1);
    EXPECT_EQ(cpu.mName, u"Athlon (Thunderbird)");
    EXPECT_EQ(p.asked.count(0x80000002u), 0u);
    EXPECT_EQ(p.asked.count(0x80000005u), 0u);
    // Extended caches unknown, so the descriptor leaf; its unknown byte ends the step.
    EXPECT_EQ(p.asked.count(2), 1u);
    EXPECT_EQ(cpu.mL1Cache, -1);
    EXPECT_EQ(cpu.mL2Cache, -1);
    EXPECT_EQ(cpu.mL3Cache, -1);

    // A fault of the extended leaves means none.
    FakeProbe q = Athlon();
    q.extendedFaults = true;
    CCpuInfo cpu2(q);
    // The fixture still has the 3DNow! bit set. The flag stays 0 because the failed answer is not
    // used.
    EXPECT_EQ(cpu2.m3DNow, 0);
    EXPECT_EQ(cpu2.mName, u"Athlon (Thunderbird)");
}

// A mask is met by any one of its bits, not by all of them: 0x14 holds although its 0x10 part does
// not. A caller that needs two features together must ask for each. An empty mask is false.
TEST(CpuInfo, HasFeatureMasks) {
    FakeProbe p = PentiumIII();
    CCpuInfo cpu(p);
    EXPECT_FALSE(cpu.HasFeature(0));
    EXPECT_TRUE(cpu.HasFeature(0x14));   // SSE without 3DNow!
    EXPECT_FALSE(cpu.HasFeature(0x10));  // 3DNow! alone
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatMmx));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatCmov));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatApic));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSerial));
    EXPECT_FALSE(cpu.HasFeature(kCpuFeatMtrr));
    // Bits that name no feature.
    EXPECT_FALSE(cpu.HasFeature(0x100));
    EXPECT_FALSE(cpu.HasFeature(0x100000 | 0x200000 | 0x400000));
    // All features with a cache-known bit: true.
    EXPECT_TRUE(cpu.HasFeature(0x100 | 0x10000));
}

TEST(CpuInfo, SseReportedButNotEnabled) {
    FakeProbe p = PentiumIII();
    // The leaf 1 bit stays set and only the trial run fails, so reported and usable SSE have to be
    // kept as two separate features.
    p.sseRuns = false;
    CCpuInfo cpu(p);
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSse));
    EXPECT_FALSE(cpu.HasFeature(kCpuFeatSseUsable));
}

TEST(CpuInfo, Leaf1FeatureBits) {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // kPsn is left out, so the serial number must be reported as absent while the other listed
    // flags are set.
    p.leaves[1] = CpuidRegs{Version(6, 8, 0), 0, 0,
                            kFpu | kTsc | kApic | kMtrr | kCmov | kAcpi | kMmx | kSse | kSse2 | kTm | kIa64};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mFpu, 1);
    EXPECT_EQ(cpu.mTsc, 1);
    EXPECT_EQ(cpu.mApic, 1);
    EXPECT_EQ(cpu.mMtrr, 1);
    EXPECT_EQ(cpu.mCmov, 1);
    EXPECT_EQ(cpu.mAcpi, 1);
    EXPECT_EQ(cpu.mMmx, 1);
    EXPECT_EQ(cpu.mSse, 1);
    EXPECT_EQ(cpu.mSse2, 1);
    EXPECT_EQ(cpu.mThermal, 1);
    EXPECT_EQ(cpu.mIa64, 1);
    EXPECT_EQ(cpu.mSerialPresent, 0);
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatIa64));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatAcpi));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatThermal));
}

TEST(CpuInfo, IntelHyperThreading) {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // Bits 24 to 31 hold the APIC id, 7, and bits 16 to 23 the logical processor count, 2:
    // together 0x07020000.
    const uint32_t ebx = (7u << 24) | (2u << 16);
    p.leaves[1] = CpuidRegs{Version(15, 2, 9), ebx, 0, kFpu | kTsc | kHtt | kApic};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mHyperThreading, 1);
    EXPECT_EQ(cpu.mLogicalCount, 2);
    EXPECT_EQ(cpu.mApicId, 7);

    // Without APIC no APIC id; other vendors get nothing.
    p.leaves[1].edx = kFpu | kTsc | kHtt;
    CCpuInfo noApic(p);
    EXPECT_EQ(noApic.mLogicalCount, 2);
    EXPECT_EQ(noApic.mApicId, 0);
    FakeProbe a = Athlon();
    a.leaves[1].ebx = ebx;
    a.leaves[1].edx |= kHtt | kApic;
    CCpuInfo amd(a);
    EXPECT_EQ(amd.mHyperThreading, 0);
    // An AMD processor gets 0 here, where an Intel one without hyper-threading gets 1. A reader of
    // the count must expect both.
    EXPECT_EQ(amd.mLogicalCount, 0);
    EXPECT_EQ(amd.mApicId, 0);
}

TEST(CpuInfo, IntelBrandDropsLeadingBlanks) {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    p.leaves[1] = CpuidRegs{Version(15, 2, 7), 0, 0, kFpu | kTsc};
    // The maximum covers the brand leaves as well as both extended cache leaves, so nothing has to
    // come from leaf 2.
    p.leaves[0x80000000u] = CpuidRegs{0x80000006u, 0, 0, 0};
    SetBrand(p, "      Intel(R) Pentium(R) 4 CPU 2.40GHz");
    p.leaves[0x80000005u] = CpuidRegs{};
    p.leaves[0x80000006u] = CpuidRegs{0, 0, 512u << 16, 0};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mName, u"Intel(R) Pentium(R) 4 CPU 2.40GHz");
    EXPECT_EQ(cpu.mL1Cache, 0);  // leaf 0x80000005 available, sizes 0
    EXPECT_EQ(cpu.mL2Cache, 512);

    // Other vendors keep the blanks.
    FakeProbe a = Athlon();
    SetBrand(a, "  AMD");
    CCpuInfo amd(a);
    EXPECT_EQ(amd.mName, u"  AMD");

    // 48 characters without a terminator are kept whole.
    SetBrand(a, std::string(48, 'x'));
    CCpuInfo full(a);
    EXPECT_EQ(full.mName, std::u16string(48, u'x'));
}

// An unlisted model falls back to a text for its family, an unlisted family to one for its vendor,
// and an unknown vendor to "Unknown family". Some entries ignore the model: Intel family 3 is
// "i80386" even with model 9.
TEST(CpuInfo, NameTableFallbacks) {
    const struct {
        const char* vendor;
        uint32_t family, model, extFamily;
        const char16_t* name;
    } cases[] = {
        {"GenuineIntel", 6, 2, 0, u"Unknown P6 family"},
        {"GenuineIntel", 6, 11, 0, u"Pentium III (Tualatin)"},
        {"GenuineIntel", 3, 9, 0, u"i80386"},
        {"GenuineIntel", 9, 0, 0, u"Unknown Intel family"},
        {"AuthenticAMD", 6, 9, 0, u"Unknown K7 family"},
        {"HygonGenuine", 6, 0, 0, u"Unknown family"},
        {"Geode By NSC", 5, 5, 0, u"Geode"},
    };
    for (const auto& c : cases) {
        FakeProbe p;
        SetVendor(p, c.vendor);
        p.leaves[1] = CpuidRegs{Version(c.family, c.model, 0, c.extFamily), 0, 0, kFpu | kTsc};
        p.extendedFaults = true;  // no brand string
        CCpuInfo cpu(p);
        EXPECT_EQ(cpu.mName, c.name) << c.vendor << " " << c.family << "/" << c.model;
    }
}

TEST(CpuInfo, IntelFamily15AboveExtendedFamily1HasNoName) {
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // Gives 0x200F00. The extended family alone leads to the empty name; the result is not one of
    // the "Unknown" texts.
    p.leaves[1] = CpuidRegs{Version(15, 0, 0, 2), 0, 0, kFpu | kTsc};
    p.extendedFaults = true;
    CCpuInfo cpu(p);
    EXPECT_TRUE(cpu.mName.empty());
}

TEST(CpuInfo, AthlonModel8NameByMultiprocessorFlag) {
    // The name table is asked before the extended features are read, so the
    // flag is still 0 then: the XP name.
    FakeProbe p = Athlon();
    p.leaves[1].eax = Version(6, 8, 0);
    // Keeps the brand leaves out of reach. Otherwise the fixture's brand string would replace the
    // table name that this test is about.
    p.leaves[0x80000000u] = CpuidRegs{0x80000001u, 0, 0, 0};
    p.leaves[0x80000001u].edx |= 1u << 19;
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mMpCapable, 1);
    EXPECT_EQ(cpu.mName, u"Athlon XP (Thoroughbred)");
}

// The lowest byte of EAX is the number of passes, not a descriptor, so 0x00000001 describes
// nothing. Zero bytes are passed over. In the row with 0xFF, descriptor 0x43 alone would give an
// L2 of 512, but the unknown byte discards what was already found.
TEST(CpuInfo, DescriptorLeafCaches) {
    const struct {
        uint32_t eax, ebx, ecx, edx;
        int32_t l1, l2, l3;
    } cases[] = {
        // Code and data: summed.
        {0x00000001u, 0x0000060Au, 0, 0, 16, -1, -1},
        // Only data.
        {0x00006701u, 0, 0, 0, 16, -1, -1},
        // Neither: the trace cache; L2 2048 and L3 4096 by the largest descriptor.
        {0x00007001u, 0x00418545u, 0x00002229u, 0, 12, 2048, 4096},
        // 0x40: L2 "at least 0".
        {0x00004001u, 0, 0, 0, -1, 0, -1},
        // Nothing: all unknown.
        {0x00000001u, 0, 0, 0, -1, -1, -1},
        // An unknown descriptor ends the step with everything unknown.
        {0x00430601u, 0x000000FFu, 0, 0, -1, -1, -1},
        // TLB descriptors change nothing.
        {0x5B500401u, 0x9B96905Cu, 0x00000068u, 0x0000005Du, 32, -1, -1},
    };
    for (const auto& c : cases) {
        // An Intel family 6 processor is needed here, because it takes its caches from leaf 2 and
        // does not read the extended leaves.
        FakeProbe p = PentiumIII();
        p.leaves[2] = CpuidRegs{c.eax, c.ebx, c.ecx, c.edx};
        CCpuInfo cpu(p);
        EXPECT_EQ(cpu.mL1Cache, c.l1) << std::hex << c.eax;
        EXPECT_EQ(cpu.mL2Cache, c.l2) << std::hex << c.eax;
        EXPECT_EQ(cpu.mL3Cache, c.l3) << std::hex << c.eax;
    }
}

TEST(CpuInfo, DescriptorLeafRunsAsOftenAsItsCountSays) {
    FakeProbe p = PentiumIII();
    // The low byte asks for three passes. The probe gives the same answer each time, so only the
    // number of reads matters.
    p.leaves[2] = CpuidRegs{0x00000003u, 0, 0, 0};
    CCpuInfo cpu(p);
    EXPECT_EQ(p.asked.count(2), 3u);
}

// The rows fit a constant per family divided by the loop time: 1096 / 1.0 = 1096, 448 / 2.0 = 224
// and 410 / 0.5 = 820. Family 6 gets no estimate and stays 0.
TEST(CpuInfo, ClockEstimateWithoutTimeStampCounter) {
    const struct {
        uint32_t family;
        double seconds;
        int32_t mhz;
    } cases[] = {
        {3, 1.0, 1096}, {4, 2.0, 224}, {5, 0.5, 820}, {6, 0.5, 0},
    };
    for (const auto& c : cases) {
        FakeProbe p;
        SetVendor(p, "GenuineIntel");
        // kTsc is left out, since a time-stamp counter would switch the estimate off.
        p.leaves[1] = CpuidRegs{Version(c.family, 0, 0), 0, 0, kFpu};
        p.loopSeconds = c.seconds;
        CCpuInfo cpu(p);
        EXPECT_EQ(cpu.mClockMhz, c.mhz) << c.family;
    }
    // With a time-stamp counter the clock is not estimated.
    FakeProbe p;
    SetVendor(p, "GenuineIntel");
    // Family 5 with the default loop time of 0.5 would give 820, so a 0 shows that the estimate
    // was skipped.
    p.leaves[1] = CpuidRegs{Version(5, 2, 0), 0, 0, kFpu | kTsc};
    CCpuInfo cpu(p);
    EXPECT_EQ(cpu.mClockMhz, 0);
}

// Uses the default constructor, which takes no fake probe, so only facts that hold on any machine
// of the given architecture are checked.
TEST(CpuInfo, HostProcessorAnswersSensibly) {
    CCpuInfo cpu;
#if defined(__x86_64__)
    // Every x86-64 processor has CPUID, MMX, SSE and SSE2.
    EXPECT_EQ(cpu.mVendorText.size(), 12u);
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatMmx));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSse));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSse2));
    EXPECT_TRUE(cpu.HasFeature(kCpuFeatSseUsable));
    EXPECT_GE(cpu.mFamily, 5);
    if (cpu.mVendor == kCpuIntel) {
        EXPECT_FALSE(cpu.HasFeature(kCpuFeat3DNow));
    }
#elif !defined(__i386__)
    EXPECT_EQ(cpu.mVendor, kCpuUnknownVendor);
    // Asks for every bit of a positive int32_t except the cache-known ones, which hold on a record
    // whose cache sizes stay 0.
    EXPECT_FALSE(cpu.HasFeature(0x7FFFFFFF & ~0x38000));
#endif
    // Deterministic: a second record equals the first.
    CCpuInfo again;
    EXPECT_EQ(again.mVendor, cpu.mVendor);
    EXPECT_EQ(again.mName, cpu.mName);
    EXPECT_EQ(again.mL2Cache, cpu.mL2Cache);
}
