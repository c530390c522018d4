#pragma once
// What a terrain patch shows of the eight materials, and how the terrain
// effect's per-patch forms draw exactly that. The software rasterizer runs
// every branch of a pixel shader, so the general "Main" technique pays for
// all eight material reads at every pixel; a patch that shows two materials
// is drawn with a form that reads two (slots holding the same picture share
// one read, and a patch that shows one material reads no mask at all).
//
// The plan comes from the mask texels the patch's pixels can reach (its
// part of the tile, one texel around for the bilinear filter), so it gives
// the picture the general technique gives.

#include <cstdint>

#include "Engine/terrain/TerrainFiles.h"

struct PatchMaterialPlan {
    static constexpr int32_t kSlots = 8;
    enum Form : int8_t {
        kGeneral = -1,    // the general technique (nothing shown, or no masks to read)
        kOneMaterial = 0, // MainT: stage 0 alone, no masks
        kFirstMask = 1,   // MainA<stages>: weighed by the first mask
        kBothMasks = 2,   // MainB<stages>: weighed by both masks
    };
    Form form = kGeneral;
    int8_t stages = 0;
    // The material slot whose texture each stage holds.
    int8_t slotOfStage[kSlots] = {};
    // Per stage i: [2i] weighs the first mask's R, G, B, A, [2i + 1] the
    // second mask's R, G, B and its alpha as material 8 reads it.
    float weights[2 * kSlots][4] = {};
    // The unpainted ground: [0], [1] pick stages, [2].x adds grey.
    float base[3][4] = {};
};

// The picture each material slot holds: -1 for an empty slot, else the
// lowest slot that holds the same picture (a slot whose texture was loaded
// from the same file).
using MaterialPictures = int8_t[PatchMaterialPlan::kSlots];

// Plans one patch from its mask texels (B, G, R, A bytes, as the tiles hold
// them) inside rect. second is null when the effect does not read a second
// mask (the one-mask layout): materials 5 to 8 then weigh nothing.
PatchMaterialPlan PlanPatchMaterials(const uint8_t* first, const uint8_t* second, int32_t pitch,
                                     const MaskRect& rect, const MaterialPictures& pictures);
