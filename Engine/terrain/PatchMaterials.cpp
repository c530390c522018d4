#include "Engine/terrain/PatchMaterials.h"

namespace {

// Byte of a B, G, R, A texel that weighs each slot of a mask: materials
// 1 to 4 (and 5 to 8) are R, G, B, A.
constexpr int32_t kByteOfSlot[4] = {2, 1, 0, 3};

// Material 8 weighs max(alpha - 1/2, 0) x 2: nothing up to byte 127.
constexpr uint8_t kEighthFrom = 128;

}  // namespace

PatchMaterialPlan PlanPatchMaterials(const uint8_t* first, const uint8_t* second, int32_t pitch,
                                     const MaskRect& rect, const MaterialPictures& pictures) {
    constexpr int32_t kSlots = PatchMaterialPlan::kSlots;
    PatchMaterialPlan plan;
    if (!first || rect.Width() <= 0 || rect.Height() <= 0)
        return plan;
    uint8_t most[kSlots] = {};
    // Somewhere the weights of materials 1 to 7 are all 0, so the filtered
    // total may fall to nothing and the unpainted ground shows. Material 8
    // is left out: its weight is not linear in the texels.
    bool unpainted = false;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        const uint8_t* row1 = first + size_t(y) * size_t(pitch);
        const uint8_t* row2 = second ? second + size_t(y) * size_t(pitch) : nullptr;
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            int32_t painted = 0;
            for (int32_t s = 0; s < kSlots; ++s) {
                const uint8_t* texel = s < 4 ? row1 + size_t(x) * 4 : (row2 ? row2 + size_t(x) * 4 : nullptr);
                const uint8_t v = texel ? texel[kByteOfSlot[s % 4]] : 0;
                if (v > most[s])
                    most[s] = v;
                if (s < kSlots - 1 && pictures[s] >= 0)
                    painted += v;
            }
            unpainted = unpainted || painted == 0;
        }
    }
    bool used[kSlots] = {};
    bool anyInSecond = false;
    for (int32_t s = 0; s < kSlots; ++s) {
        used[s] = pictures[s] >= 0 && (s == kSlots - 1 ? most[s] >= kEighthFrom : most[s] > 0);
        anyInSecond = anyInSecond || (used[s] && s >= 4);
    }
    const bool baseTexture = unpainted && pictures[0] >= 0;
    // Stages in slot order, one per picture.
    int8_t stageOfPicture[kSlots];
    for (int8_t& s : stageOfPicture)
        s = -1;
    for (int32_t s = 0; s < kSlots; ++s) {
        if (!used[s] && !(s == 0 && baseTexture))
            continue;
        int8_t& stage = stageOfPicture[pictures[s]];
        if (stage < 0) {
            stage = plan.stages++;
            plan.slotOfStage[stage] = int8_t(pictures[s]);
        }
        if (used[s])
            plan.weights[2 * stage + (s < 4 ? 0 : 1)][s % 4] = 1.0f;
    }
    if (plan.stages == 0)
        return plan;  // plain grey: the general technique draws it
    if (unpainted) {
        if (baseTexture) {
            const int8_t stage = stageOfPicture[pictures[0]];
            plan.base[stage / 4][stage % 4] = 1.0f;
        } else {
            plan.base[2][0] = 0.5f;
        }
    }
    // One picture, and the unpainted ground (if any) shows that picture too.
    if (plan.stages == 1 && (!unpainted || baseTexture))
        plan.form = PatchMaterialPlan::kOneMaterial;
    else
        plan.form = anyInSecond ? PatchMaterialPlan::kBothMasks : PatchMaterialPlan::kFirstMask;
    return plan;
}
