// Skills: gains and levels, the level tables and the ranks, with the AI
// options read at each use.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "UnitTestUtil.h"
#include "Engine/core/Options.h"
#include "Engine/units/UnitSkills.h"

namespace {

// Rows = levels 0..4; column k = kind k, column 5 follows the shot level.
const float kTable[5][6] = {
    {10, 1, 100, 500, 8, 0.1f},
    {8, 2, 120, 700, 6, 0.2f},
    {6, 3, 140, 900, 4, 0.3f},
    {4, 4, 160, 1100, 2, 0.4f},
    {2, 5, 180, 1300, 1, 0.5f},
};

// Each level has its own threshold: 1200, then 1300, then 1500. So 1300 leaves 100, adding 1200
// reaches exactly 1300 and leaves 0, and 5000 leaves 3500. That rest stays stored even though it
// exceeds the next threshold of 1800.
TEST(UnitSkills, ShotPointsRaiseOneLevelPerGainAndKeepTheRest) {
    CUnitSkills s;
    EXPECT_TRUE(s.GainShot(1300));
    EXPECT_EQ(s.mLevels[kSkillShot], 1);
    EXPECT_FLOAT_EQ(s.mPoints[kSkillShot], 100.0f);
    EXPECT_TRUE(s.GainShot(1200));
    EXPECT_EQ(s.mLevels[kSkillShot], 2);
    EXPECT_FLOAT_EQ(s.mPoints[kSkillShot], 0.0f);
    // 5000 points would cover several thresholds: one level only.
    EXPECT_TRUE(s.GainShot(5000));
    EXPECT_EQ(s.mLevels[kSkillShot], 3);
    EXPECT_FLOAT_EQ(s.mPoints[kSkillShot], 3500.0f);
}

// Vigilance starts at level 1, so the threshold is 1300. A gain of 12990 counts as 1299 and falls
// one short; the next 10 counts as 1 and reaches it exactly.
TEST(UnitSkills, VigilanceCountsOneTenthByDefault) {
    CUnitSkills s;
    ASSERT_EQ(s.mLevels[kSkillVigilance], 1);
    EXPECT_FALSE(s.GainVigilance(12990.0f));
    EXPECT_TRUE(s.GainVigilance(10.0f));
    EXPECT_EQ(s.mLevels[kSkillVigilance], 2);
}

// The factor changes between two gains on the same record. 600 times 2 reaches the first threshold
// of 1200 with nothing left over, then 1300 times 0.5 leaves 650, short of 1300. A factor cached
// at the first gain would raise the level again.
TEST(UnitSkills, OptionsAreReadAtEachGain) {
    AIOptions options;
    CUnitSkills s;
    options.RpgFactorDrive.Set(2.0f);
    EXPECT_TRUE(s.GainDrive(600.0f));
    options.RpgFactorDrive.Set(0.5f);
    EXPECT_FALSE(s.GainDrive(1300.0f));
    EXPECT_FLOAT_EQ(s.mPoints[kSkillDrive], 650.0f);
}

TEST(UnitSkills, LevelFourIgnoresGainsAndInterpolatesToItsOwnRow) {
    CUnitSkills s;
    s.mLevels[kSkillRepair] = 4;
    EXPECT_FALSE(s.GainRepair(100000));
    EXPECT_EQ(s.mPoints[kSkillRepair], 0.0f);
    // Level 4 is the last row, so there is no next row to interpolate towards. The result is that
    // row's own repair value, and the progress is 0.
    EXPECT_DOUBLE_EQ(s.GetInterpolatedValue(&kTable[0][0], kSkillRepair), 1.0);
    EXPECT_EQ(s.GetLevelProgress(kSkillRepair), 0.0);
    // A kind outside 0..4 is refused with false, at both ends of the range.
    EXPECT_FALSE(s.Gain(5, 10.0f));
    EXPECT_FALSE(s.Gain(-1, 10.0f));
}

TEST(UnitSkills, ApplyLevelsAndInterpolation) {
    CUnitSkills s;
    s.mLevels[kSkillShot] = 2;
    s.mLevels[kSkillHide] = 3;
    float params[6] = {};
    s.ApplyLevels(&kTable[0][0], params);
    // Each column takes the row of its own kind's level: shot row 2 gives 6, drive row 0 gives 1,
    // vigilance row 1 gives 120, hide row 3 gives 1100 and repair row 0 gives 8. The last column
    // follows shot, giving 0.3.
    const float expected[6] = {6, 1, 120, 1100, 8, 0.3f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(params[i], expected[i]) << i;
    // Halfway to level 3 of hide (threshold 1800).
    s.mPoints[kSkillHide] = 900.0f;
    // Hide is at level 3, whose threshold is 1800, so 900 points are a progress of 0.5. The value
    // is then halfway between rows 3 and 4: 1100 + 0.5 * 200 = 1200.
    EXPECT_DOUBLE_EQ(s.GetLevelProgress(kSkillHide), 0.5);
    EXPECT_DOUBLE_EQ(s.GetInterpolatedValue(&kTable[0][0], kSkillHide), 1200.0);
}

TEST(UnitSkills, RanksWithTheDefaultRanges) {
    struct Case {
        int kind;
        float value;
        int rank;
    };
    // Ranks run from 1 to 10 and values beyond the range are clamped. Vigilance 150 lies halfway
    // through 50..250, five full ranks in, which makes rank 6. For repair the smaller value is the
    // better one, and NaN falls to rank 1.
    const Case cases[] = {
        {kSkillVigilance, 250.0f, 10}, {kSkillVigilance, 300.0f, 10}, {kSkillVigilance, 50.0f, 1},
        {kSkillVigilance, 150.0f, 6},  {kSkillRepair, 0.2f, 10},      {kSkillRepair, 0.1f, 10},
        {kSkillRepair, 10.0f, 1},      {kSkillHide, 1500.0f, 6},      {kSkillDrive, 37.0f / 3.6f, 10},
        {kSkillDrive, 2.0f / 3.6f, 1}, {kSkillVigilance, NAN, 1},
    };
    for (const Case& c : cases) {
        float params[6] = {};
        params[c.kind] = c.value;
        EXPECT_EQ(CUnitSkills::GetRank(params, c.kind), c.rank) << c.kind << " " << c.value;
    }
    // Shot ranks by spread: the spread of an 80% hit chance or less is the best.
    const CUnitSkills::RankRange shot = CUnitSkills::GetRankRange(kSkillShot);
    // Both ends use the same expression with p = 0.8 and p = 0.2, where 0.64 and 0.04 are the
    // squares of p. They come to about 4.15 and 19.74, and the low end earns rank 10.
    EXPECT_NEAR(shot.low, (0.64 * M_PI - 12.0) * -0.3324519002 / 0.8, 1e-6);
    EXPECT_NEAR(shot.high, (0.04 * M_PI - 12.0) * -0.3324519002 / 0.2, 1e-6);
    float params[6] = {float(shot.low), 0, 0, 0, 0, 0};
    EXPECT_EQ(CUnitSkills::GetRank(params, kSkillShot), 10);
    EXPECT_EQ(CUnitSkills::GetRank(params, 7), 1);
}

// Ten ranks over 50..250 are 20 wide each. 120 lies 3.5 ranks in and 180 lies 6.5, so both give
// 0.5: only the part inside the current rank counts.
TEST(UnitSkills, RankFractionIsTheProgressInsideTheRank) {
    CUnitSkills s;  // vigilance level 1: 120 in the table, range 50..250
    EXPECT_NEAR(s.GetRankFraction(&kTable[0][0], kSkillVigilance), 0.5, 1e-9);  // 3.5 ranks in
    s.mLevels[kSkillVigilance] = 4;
    EXPECT_NEAR(s.GetRankFraction(&kTable[0][0], kSkillVigilance), 0.5, 1e-9);  // 180: 6.5
    s.mLevels[kSkillDrive] = 4;  // 5 m/s, inside 0.56..10.3
    EXPECT_GT(s.GetRankFraction(&kTable[0][0], kSkillDrive), 0.0);
}

TEST(UnitSkills, ImageRoundTripsAndALevelOutsideTheTablesIsRefused) {
    CUnitSkills s;
    s.GainShot(1300);
    s.mPoints[kSkillHide] = 12.5f;
    CSaveBuffer buffer;
    ASSERT_TRUE(s.Save(buffer));
    const Bytes image = Contents(buffer);
    // The image is four thresholds at bytes 0 to 15, five points at 16 to 35 and five levels at 36
    // to 55. The byte offsets used to damage an image, here and in the next test, rest on this
    // layout.
    EXPECT_EQ(image, ByteImage()
                         .i32(1200).i32(1300).i32(1500).i32(1800)
                         .f32(100).f32(0).f32(0).f32(12.5f).f32(0)
                         .i32(1).i32(0).i32(1).i32(0).i32(0)
                         .bytes);
    for (int32_t level : {-1, 5, 1 << 30}) {
        Bytes bad = image;
        const int32_t at = 36 + 4 * kSkillRepair;
        // Overwrites one 32-bit level byte by byte, lowest byte first, to match the saved order on
        // any host.
        for (int i = 0; i < 4; ++i) bad[size_t(at + i)] = uint8_t(uint32_t(level) >> (8 * i));
        CUnitSkills loaded;
        // A value that differs from both the default and the image, so a load that writes some
        // fields before it refuses would show.
        loaded.mPoints[0] = 7.0f;
        AssignBytes(buffer, bad);
        EXPECT_FALSE(loaded.Load(buffer)) << level;
        EXPECT_EQ(loaded.mPoints[0], 7.0f);  // unchanged
        EXPECT_EQ(loaded.mLevels[kSkillRepair], 0);
    }
    CUnitSkills loaded;
    AssignBytes(buffer, image);
    ASSERT_TRUE(loaded.Load(buffer));
    EXPECT_EQ(loaded.mLevels[kSkillShot], 1);
    EXPECT_FLOAT_EQ(loaded.mPoints[kSkillShot], 100.0f);
}

// Points and thresholds of a saved record that would make the progress
// infinite or NaN are refused as the levels are, the record left as it was.
TEST(UnitSkills, NonFinitePointsAndThresholdsOfNothingAreRefused) {
    CUnitSkills s;
    CSaveBuffer buffer;
    ASSERT_TRUE(s.Save(buffer));
    const Bytes image = Contents(buffer);
    // Each case replaces one 32-bit field at byte offset at with raw bits, since a NaN or an
    // infinity is easiest to give that way. The points start at byte 16; offset 4 * 3 is the last
    // threshold, set here to -100.
    struct Case {
        const char* name;
        size_t at;
        uint32_t bits;
    } cases[] = {
        {"NaN shot points", 16, 0x7FC00000u},
        {"infinite hide points", 16 + 4 * kSkillHide, 0x7F800000u},
        {"negative repair points", 16 + 4 * kSkillRepair, 0xBF800000u},
        {"a threshold of nothing", 0, 0u},
        {"a negative threshold", 4 * 3, 0xFFFFFF9Cu},
    };
    for (const Case& c : cases) {
        Bytes bad = image;
        for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(c.bits >> (8 * i));
        CUnitSkills loaded;
        loaded.mPoints[kSkillShot] = 7.0f;
        AssignBytes(buffer, bad);
        EXPECT_FALSE(loaded.Load(buffer)) << c.name;
        EXPECT_EQ(loaded.mPoints[kSkillShot], 7.0f) << c.name;
        // The first threshold must keep its default 1200, which also shows that the zero threshold
        // in the image was not taken over.
        EXPECT_EQ(loaded.mThresholds[0], 1200) << c.name;
    }
}

}  // namespace
