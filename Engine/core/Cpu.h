#pragma once
// Processor identification: vendor, family, model and stepping,
// instruction-set features, cache sizes, a name and the serial number, read
// with the CPUID instruction. The one client is FastMath::Init,
// which asks HasFeature for MMX, 3DNow!, SSE and SSE2.
//
// The instruction itself is reached through a CCpuProbe so that the
// identification can be checked against recorded answers of other
// processors; the default constructor uses the host processor. On a build
// target without CPUID (anything but x86 and x86-64, e.g. aarch64) the host
// probe reports that the instruction is missing and the record keeps its
// construction values (vendor 9, no features).
//
// Texts: the CPUID bytes would come through the ANSI code page; they are
// ASCII in practice, and each byte is widened to one UTF-16 code unit here
// (bytes above 0x7F as Latin-1).

#include <cstdint>
#include <string>

// Registers of one CPUID execution.
struct CpuidRegs {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// Where the identification gets its processor answers from.
class CCpuProbe {
public:
    virtual ~CCpuProbe() = default;
    // Executes CPUID with EAX = leaf (ECX = 0). False when the instruction
    // faults (a processor without CPUID); out is then unspecified.
    virtual bool Cpuid(uint32_t leaf, CpuidRegs& out) = 0;
    // Executes one SSE instruction; false when it faults (the operating
    // system has not enabled SSE).
    virtual bool SseRuns() = 0;
    // Seconds taken by an empty loop of 10,000,000 iterations, timed with
    // the high-resolution counter (only asked without a time-stamp counter).
    virtual double EmptyLoopSeconds() = 0;
};

// The host processor. On x86 and x86-64 CPUID is always present and SSE,
// when reported, is enabled by every operating system the engine runs on,
// so no fault guard is installed. Elsewhere Cpuid answers false.
class CHostCpuProbe : public CCpuProbe {
public:
    bool Cpuid(uint32_t leaf, CpuidRegs& out) override;
    bool SseRuns() override;
    double EmptyLoopSeconds() override;
};

// Vendors (the vendor field).
enum : int32_t {
    kCpuAmd = 0,
    kCpuIntel = 1,
    kCpuNsc = 2,
    kCpuUmc = 3,
    kCpuCyrix = 4,
    kCpuNexGen = 5,
    kCpuIdt = 6,
    kCpuRise = 7,
    kCpuTransmeta = 8,
    kCpuUnknownVendor = 9,
};

// Feature bits of CCpuInfo::HasFeature.
enum : int32_t {
    kCpuFeatMmx = 0x1,
    kCpuFeatExtMmx = 0x2,
    kCpuFeatSse = 0x4,
    kCpuFeatSse2 = 0x8,
    kCpuFeat3DNow = 0x10,
    kCpuFeatExt3DNow = 0x20,
    kCpuFeatIa64 = 0x40,
    kCpuFeatMpCapable = 0x80,
    kCpuFeatSerial = 0x200,
    kCpuFeatApic = 0x400,
    kCpuFeatSseUsable = 0x800,
    kCpuFeatAmdMmxExt = 0x1000,
    kCpuFeatCmov = 0x2000,
    kCpuFeatMtrr = 0x4000,
    kCpuFeatL1Known = 0x8000,
    kCpuFeatL2Known = 0x10000,
    kCpuFeatL3Known = 0x20000,
    kCpuFeatAcpi = 0x40000,
    kCpuFeatThermal = 0x80000,
};

class CCpuInfo {
public:
    // Identifies the host processor.
    CCpuInfo();
    // Identifies the processor that probe answers for.
    explicit CCpuInfo(CCpuProbe& probe);

    // True when at least one feature whose bit is set in mask is present
    // (bits above); mask 0 and bits that name no feature give false.
    bool HasFeature(int32_t mask) const;

    // The record, in its stored field order (all int32; flags 0 or 1).
    int32_t mVendor = kCpuUnknownVendor;
    int32_t mType = 0;
    int32_t mFamily = 0;          // base family, extended family not added
    int32_t mModel = 0;
    int32_t mStepping = 0;
    int32_t mExtFamily = 0;
    int32_t mExtModel = 0;
    std::u16string mName;        // WString: the processor name
    std::u16string mVendorText;  // the 12-character vendor identification
    std::u16string mSerial;      // "xxxx-xxxx-..." or empty
    int32_t mFpu = 0;
    int32_t mTsc = 0;
    int32_t mMmx = 0;
    int32_t mSse = 0;
    int32_t mSseUsable = 0;
    int32_t mSse2 = 0;
    int32_t mIa64 = 0;
    int32_t mApic = 0;
    int32_t mCmov = 0;
    int32_t mMtrr = 0;
    int32_t mAcpi = 0;
    int32_t mSerialPresent = 0;
    int32_t mThermal = 0;
    int32_t mClockMhz = 0;        // only estimated without a time-stamp counter
    int32_t mL1Cache = 0;         // KB, -1 unknown
    int32_t mL2Cache = 0;
    int32_t mL3Cache = 0;
    int32_t m3DNow = 0;
    int32_t mExt3DNow = 0;
    int32_t mMpCapable = 0;
    int32_t mExtMmx = 0;
    int32_t mAmdMmxExt = 0;
    int32_t mHyperThreading = 0;
    int32_t mLogicalCount = 0;
    int32_t mApicId = 0;

private:
    void Identify(CCpuProbe& probe);
    bool ExtendedLeafAvailable(CCpuProbe& probe, uint32_t leaf);
    bool CachesFromExtendedLeaves(CCpuProbe& probe);
    void CachesFromDescriptors(CCpuProbe& probe);
    bool NameFromBrandString(CCpuProbe& probe);
    void NameFromTable();
    void ExtendedFeatures(CCpuProbe& probe);
    void SerialNumber(CCpuProbe& probe);
    void EstimateClock(CCpuProbe& probe);

    // Answer of leaf 0x80000000 (cached once asked): -1 unknown, 0 none.
    int32_t mExtLeafState = -1;
    uint32_t mMaxExtLeaf = 0;
};
