// Which materials a patch's mask texels show, and the form that draws them:
// repeated pictures share a stage, a patch of one material reads no mask,
// the unpainted ground takes the first material (or grey without one), and
// only the texels the patch reaches count.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/terrain/PatchMaterials.h"

namespace {

constexpr int32_t kSize = 8;

// Two 8 x 8 masks of B, G, R, A texels.
struct Masks {
    std::vector<uint8_t> first = std::vector<uint8_t>(kSize * kSize * 4, 0);
    std::vector<uint8_t> second = std::vector<uint8_t>(kSize * kSize * 4, 0);
    // Material slot s (0..7) at texel (x, y).
    void Set(int32_t s, int32_t x, int32_t y, uint8_t v) {
        static const int kByte[4] = {2, 1, 0, 3};
        (s < 4 ? first : second)[size_t(y * kSize + x) * 4 + size_t(kByte[s % 4])] = v;
    }
    void Fill(int32_t s, uint8_t v) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                Set(s, x, y, v);
    }
    PatchMaterialPlan Plan(const MaterialPictures& pictures, bool two = true,
                           MaskRect rect = {0, 0, kSize, kSize}) const {
        return PlanPatchMaterials(first.data(), two ? second.data() : nullptr, kSize * 4, rect, pictures);
    }
};

const MaterialPictures kEight = {0, 1, 2, 3, 4, 5, 6, 7};

TEST(PatchMaterials, OneMaterialEverywhereReadsNoMask) {
    Masks m;
    m.Fill(2, 255);
    const PatchMaterialPlan p = m.Plan(kEight);
    EXPECT_EQ(p.form, PatchMaterialPlan::kOneMaterial);
    ASSERT_EQ(p.stages, 1);
    EXPECT_EQ(p.slotOfStage[0], 2);
}

TEST(PatchMaterials, UnpaintedGroundShowsTheFirstMaterialOrGrey) {
    struct Case {
        const char* what;
        MaterialPictures pictures;
        bool paintSlot3;
        PatchMaterialPlan::Form form;
        int stages;
        float grey;
    };
    const Case cases[] = {
        {"nothing painted", {0, 1, 2, 3, 4, 5, 6, 7}, false, PatchMaterialPlan::kOneMaterial, 1, 0.0f},
        {"one painted texel", {0, 1, 2, 3, 4, 5, 6, 7}, true, PatchMaterialPlan::kFirstMask, 2, 0.0f},
        {"no first material", {-1, 1, 2, 3, 4, 5, 6, 7}, true, PatchMaterialPlan::kFirstMask, 1, 0.5f},
        {"nothing at all", {-1, 1, 2, 3, 4, 5, 6, 7}, false, PatchMaterialPlan::kGeneral, 0, 0.0f},
    };
    for (const Case& c : cases) {
        Masks m;
        if (c.paintSlot3)
            m.Set(3, 4, 4, 200);
        const PatchMaterialPlan p = m.Plan(c.pictures);
        EXPECT_EQ(p.form, c.form) << c.what;
        EXPECT_EQ(p.stages, c.stages) << c.what;
        EXPECT_EQ(p.base[2][0], c.grey) << c.what;
        if (c.form == PatchMaterialPlan::kFirstMask && c.grey == 0.0f) {
            EXPECT_EQ(p.slotOfStage[0], 0) << c.what;
            EXPECT_EQ(p.base[0][0], 1.0f) << c.what;  // the first material is stage 0
            EXPECT_EQ(p.weights[2][3], 1.0f) << c.what;  // stage 1 weighs the first mask's alpha
        }
    }
}

TEST(PatchMaterials, RepeatedPicturesShareAStageAcrossBothMasks) {
    Masks m;
    m.Fill(0, 100);
    m.Fill(4, 100);  // the same picture as slot 0
    m.Set(2, 1, 1, 50);
    const MaterialPictures pictures = {0, 1, 2, 3, 0, 1, 2, 3};
    const PatchMaterialPlan p = m.Plan(pictures);
    EXPECT_EQ(p.form, PatchMaterialPlan::kBothMasks);
    ASSERT_EQ(p.stages, 2);
    EXPECT_EQ(p.slotOfStage[0], 0);
    EXPECT_EQ(p.slotOfStage[1], 2);
    // Stage 0 weighs R of both masks; stage 1 B of the first.
    EXPECT_EQ(p.weights[0][0], 1.0f);
    EXPECT_EQ(p.weights[1][0], 1.0f);
    EXPECT_EQ(p.weights[2][2], 1.0f);
    EXPECT_EQ(p.weights[3][2], 0.0f);
    // Painted everywhere: no unpainted ground.
    EXPECT_EQ(p.base[0][0], 0.0f);
}

TEST(PatchMaterials, TheEighthMaterialShowsOnlyAboveHalf) {
    for (const uint8_t alpha : {uint8_t(127), uint8_t(128)}) {
        Masks m;
        m.Fill(0, 255);
        m.Fill(7, alpha);
        const PatchMaterialPlan p = m.Plan(kEight);
        EXPECT_EQ(p.stages, alpha == 128 ? 2 : 1) << int(alpha);
        EXPECT_EQ(p.form, alpha == 128 ? PatchMaterialPlan::kBothMasks : PatchMaterialPlan::kOneMaterial);
    }
}

TEST(PatchMaterials, OnlyTheTexelsInReachAndFilledSlotsCount) {
    Masks m;
    m.Fill(1, 255);
    m.Set(5, 7, 7, 255);  // outside the rectangle below
    m.Set(6, 2, 2, 255);  // in the second mask, which a one-mask level never reads
    m.Set(3, 3, 3, 255);  // an empty slot
    const MaterialPictures pictures = {0, 1, 2, -1, 4, 5, 6, 7};
    const PatchMaterialPlan p = m.Plan(pictures, false, MaskRect{0, 0, 6, 6});
    EXPECT_EQ(p.form, PatchMaterialPlan::kOneMaterial);
    ASSERT_EQ(p.stages, 1);
    EXPECT_EQ(p.slotOfStage[0], 1);
    EXPECT_EQ(m.Plan(pictures, true, MaskRect{0, 0, 6, 6}).stages, 2);  // with the second mask, slot 6 too
    EXPECT_EQ(m.Plan(pictures, false).stages, 1);  // the whole tile: slot 5 is in the second mask
    EXPECT_EQ(m.Plan(pictures, true).stages, 3);
}

}  // namespace
