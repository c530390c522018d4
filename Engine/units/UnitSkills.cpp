/*
 * Tracks a unit's points and level in each skill and turns them into parameter values and ranks.
 * Gain adds points and raises levels against mThresholds; ApplyLevels and GetInterpolatedValue
 * then look the levels up in a caller's table, and the rank methods place a value within a range
 * set by the AI options. Levels serve as array indices and thresholds as divisors without further
 * checks, so FromImage refuses an image that would break either.
 */
#include "Engine/units/UnitSkills.h"

#include <cmath>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Options.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/units/RawImage.h"

namespace {

bool ValidKind(int kind) { return kind >= 0 && kind < CUnitSkills::kKinds; }

// An AI option's current value; its default before the option groups exist
// (tools, tests).
float AIOption(FloatOptionItem AIOptions::*item, float fallback) {
    const AIOptions* options = AIOptions::Instance();
    return options ? (options->*item).Value() : fallback;
}

// Gain has already checked the kind, so default stands for repair alone. With the fallback of 0.1,
// ten vigilance points count as one.
float GainFactor(int kind) {
    switch (kind) {
    case kSkillShot: return AIOption(&AIOptions::RpgFactorShot, 1.0f);
    case kSkillDrive: return AIOption(&AIOptions::RpgFactorDrive, 1.0f);
    case kSkillVigilance: return AIOption(&AIOptions::RpgFactorVigilance, 0.1f);
    case kSkillHide: return AIOption(&AIOptions::RpgFactorHide, 1.0f);
    default: return AIOption(&AIOptions::RpgFactorRepair, 1.0f);
    }
}

// The spread of fire that gives hit probability p.
double SpreadForHitChance(double p) { return (p * p * M_PI - 12.0) * -0.3324519002 / p; }

// The table holds one row of kTableColumns floats per level; the level is not checked here.
const float* Row(const float* table, int level) { return table + level * CUnitSkills::kTableColumns; }

}  // namespace

// Rises at most one level a call and returns true only then. Points above the threshold carry
// over: with a threshold of 100 and a factor of 1, 90 points plus 30 give a new level and 20
// points left. At the top level nothing more is added.
bool CUnitSkills::Gain(int kind, float points) {
    if (!ValidKind(kind) || mLevels[kind] >= kLevels - 1) return false;
    mPoints[kind] += GainFactor(kind) * points;
    const int32_t threshold = mThresholds[mLevels[kind]];
    if (mPoints[kind] < float(threshold)) return false;
    mPoints[kind] -= float(threshold);
    ++mLevels[kind];
    return true;
}

// The share of the current threshold already earned: 50 points of 200 give 0.25. The top level has
// no threshold to read, hence 0.
double CUnitSkills::GetLevelProgress(int kind) const {
    if (!ValidKind(kind) || mLevels[kind] >= kLevels - 1) return 0.0;
    return double(mPoints[kind]) / double(mThresholds[mLevels[kind]]);
}

// Each parameter comes from the row of its own skill's level, in whole steps without
// interpolation. The array needs room for six floats, as the sixth column follows the shot level.
void CUnitSkills::ApplyLevels(const float* levelTable, float* parameters) const {
    for (int i = 0; i < kKinds; ++i) parameters[i] = Row(levelTable, mLevels[i])[i];
    parameters[5] = Row(levelTable, mLevels[kSkillShot])[5];
}

double CUnitSkills::GetInterpolatedValue(const float* levelTable, int kind) const {
    if (!ValidKind(kind)) return 0.0;
    const int level = mLevels[kind];
    const double value = Row(levelTable, level)[kind];
    // The top level has no row after it to blend with. Below it, values 10 and 20 at progress 0.25
    // give 12.5.
    if (level >= kLevels - 1) return value;
    const double next = Row(levelTable, level + 1)[kind];
    return value + GetLevelProgress(kind) * (next - value);
}

CUnitSkills::RankRange CUnitSkills::GetRankRange(int kind) {
    switch (kind) {
    case kSkillShot:
        // Spread shrinks as the hit chance grows, so the maximum chance gives the low end: the
        // defaults 80 and 20 give about 4.15 to 19.74.
        return {SpreadForHitChance(AIOption(&AIOptions::RpgLevelShotMax, 80.0f) / 100.0),
                SpreadForHitChance(AIOption(&AIOptions::RpgLevelShotMin, 20.0f) / 100.0)};
    case kSkillDrive:
        // The defaults 2 and 37 become about 0.56 and 10.28.
        return {AIOption(&AIOptions::RpgLevelDriveMin, 2.0f) / 3.6, AIOption(&AIOptions::RpgLevelDriveMax, 37.0f) / 3.6};
    case kSkillVigilance:
        return {AIOption(&AIOptions::RpgLevelVigilanceMin, 50.0f), AIOption(&AIOptions::RpgLevelVigilanceMax, 250.0f)};
    case kSkillHide:
        return {AIOption(&AIOptions::RpgLevelHideMin, 0.0f), AIOption(&AIOptions::RpgLevelHideMax, 3000.0f)};
    case kSkillRepair:
        return {AIOption(&AIOptions::RpgLevelRepairMin, 0.2f), AIOption(&AIOptions::RpgLevelRepairMax, 10.0f)};
    default: return {};
    }
}

// Cuts the range into ten equal steps. For vigilance with the default range of 50 to 250, a value
// of 150 gives 0.5 * 10 + 1, rank 6.
int CUnitSkills::GetRank(const float* parameters, int kind) {
    if (!ValidKind(kind)) return 1;
    const RankRange range = GetRankRange(kind);
    const double v = parameters[kind];
    int rank;
    // Testing both ends first means the division is reached only when high is above low, so it
    // never divides by zero.
    if (v >= range.high)
        rank = 10;
    else if (!(v > range.low))  // NaN ranks lowest too
        rank = 1;
    else
        rank = int((v - range.low) / (range.high - range.low) * 10.0 + 1.0);
    // For these two a smaller value is better, so the scale is turned round: a value at the high
    // end gets rank 1.
    return kind == kSkillShot || kind == kSkillRepair ? 11 - rank : rank;
}

// How far the value has gone through its current tenth of the range. It uses the interpolated
// value, so it moves between level-ups too: vigilance 165 in 50 to 250 scales to 5.75 and gives
// 0.75.
double CUnitSkills::GetRankFraction(const float* levelTable, int kind) const {
    if (!ValidKind(kind)) return 0.0;
    const RankRange range = GetRankRange(kind);
    const double a = GetInterpolatedValue(levelTable, kind);
    if (a >= range.high || a <= range.low) return 0.0;
    const double scaled = (a - range.low) / (range.high - range.low) * 10.0;
    return scaled - std::trunc(scaled);
}

// Little-endian layout: thresholds at 0, points at 16, levels at 36. The 20 bytes between points
// and levels hold five kinds, so more kinds would need new offsets here and in FromImage.
void CUnitSkills::ToImage(uint8_t* out) const {
    for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, uint32_t(mThresholds[i]));
    for (int i = 0; i < kKinds; ++i) StoreLEFloat(out + 16 + 4 * i, mPoints[i]);
    for (int i = 0; i < kKinds; ++i) StoreLE32(out + 36 + 4 * i, uint32_t(mLevels[i]));
}

// Everything is read into locals and checked before the first copy, so a refused image leaves the
// object as it was.
bool CUnitSkills::FromImage(const uint8_t* in) {
    int32_t levels[kKinds], thresholds[4];
    float points[kKinds];
    for (int i = 0; i < kKinds; ++i) {
        levels[i] = int32_t(LoadLE32(in + 36 + 4 * i));
        // A level outside the range would index past mThresholds and the level tables.
        if (levels[i] < 0 || levels[i] >= kLevels) return false;
    }
    // Progress divides by the thresholds and adds to the points: none may
    // be nothing, negative or NaN.
    for (int i = 0; i < 4; ++i) {
        thresholds[i] = int32_t(LoadLE32(in + 4 * i));
        if (thresholds[i] <= 0) return false;
    }
    for (int i = 0; i < kKinds; ++i) {
        points[i] = LoadLEFloat(in + 16 + 4 * i);
        if (!std::isfinite(points[i]) || points[i] < 0.0f) return false;
    }
    std::memcpy(mThresholds, thresholds, sizeof thresholds);
    std::memcpy(mPoints, points, sizeof points);
    std::memcpy(mLevels, levels, sizeof levels);
    return true;
}

bool CUnitSkills::Save(CSaveBuffer& buffer) const { return SaveRawImage(buffer, *this); }

bool CUnitSkills::Load(CSaveBuffer& buffer) { return LoadRawImage(buffer, *this); }
