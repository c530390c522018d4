#pragma once
// The experience record of a squad or vehicle (a soldier uses its squad's):
// points per skill, the level each skill reached, and from the levels the
// unit's current parameters out of its type's level table. Gains are scaled
// and ranks measured by the AI options, read at each use.
//
// Kinds: 0 shot (spread, smaller is better), 1 drive (speed), 2 vigilance
// (view range), 3 hide (concealment points), 4 repair (repair time, smaller
// is better). A level table is 5 rows (levels 0..4) of 6 floats: columns
// 0..4 the kinds' parameters, column 5 a sixth that follows the shot level.
//
// Saved by its owners as a fixed 56-byte image:
// thresholds int32[4], points float[5], levels int32[5].

#include <cstdint>

class CSaveBuffer;

enum SkillKind : int32_t {
    kSkillShot = 0,
    kSkillDrive = 1,
    kSkillVigilance = 2,
    kSkillHide = 3,
    kSkillRepair = 4,
};

class CUnitSkills {
public:
    static constexpr int kKinds = 5;
    static constexpr int kLevels = 5;
    static constexpr int kTableColumns = 6;
    static constexpr int kImageBytes = 56;

    struct RankRange {
        double low = 0.0;
        double high = 0.0;
    };

    // True when a level was gained: at most one per call, the rest of the
    // points stays. Nothing counts at level 4 or for a kind outside 0..4.
    bool Gain(int kind, float points);
    bool GainShot(int points) { return Gain(kSkillShot, float(points)); }
    bool GainDrive(float points) { return Gain(kSkillDrive, points); }
    bool GainVigilance(float points) { return Gain(kSkillVigilance, points); }
    bool GainHide(float points) { return Gain(kSkillHide, points); }
    bool GainRepair(int points) { return Gain(kSkillRepair, float(points)); }

    // Points towards the next level over that level's threshold; 0 at level
    // 4 (no threshold) and for a kind outside 0..4.
    double GetLevelProgress(int kind) const;
    // parameters[i] = table[level of i][i] for the five kinds; parameters[5]
    // follows the shot level.
    void ApplyLevels(const float* levelTable, float* parameters) const;
    // The current row's value moved towards the next row's by the progress;
    // the level-4 value at level 4.
    double GetInterpolatedValue(const float* levelTable, int kind) const;

    // The AI options' range of a kind in the units of its parameter (shot:
    // the spreads of the two hit percentages; drive: metres per second).
    static RankRange GetRankRange(int kind);
    // 1..10; the scale is turned round for shot and repair. 1 for a kind
    // outside 0..4.
    static int GetRank(const float* parameters, int kind);
    // Progress inside the current rank of the interpolated value; 0 outside
    // the range.
    double GetRankFraction(const float* levelTable, int kind) const;

    void ToImage(uint8_t* out) const;
    // False, with the record unchanged, when a level lies outside 0..4 (the
    // levels index the thresholds and the level tables), a threshold is not
    // above 0 or a point count is negative or not finite.
    bool FromImage(const uint8_t* in);
    bool Save(CSaveBuffer& buffer) const;
    bool Load(CSaveBuffer& buffer);

    int32_t mThresholds[4] = {1200, 1300, 1500, 1800};
    float mPoints[kKinds] = {0, 0, 0, 0, 0};
    int32_t mLevels[kKinds] = {0, 0, 1, 0, 0};
};

// A type's five skill rows (its parameter sets, skill levels 0..4) as the
// flat level table the skill record reads: shot, drive, vigilance, hide,
// repair, then the sixth value.
template <class ParamSet, int N>
void SkillLevelTable(const ParamSet (&sets)[N], float out[][CUnitSkills::kTableColumns]) {
    for (int level = 0; level < N; ++level) {
        const ParamSet& p = sets[level];
        const float row[CUnitSkills::kTableColumns] = {p.mCurveValue,  p.mSetSpeed,     p.mSightRange,
                                                       p.mFracOrValue, p.mGroup6Value, p.mReloadTime};
        for (int i = 0; i < CUnitSkills::kTableColumns; ++i) out[level][i] = row[i];
    }
}
