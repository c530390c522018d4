#pragma once
// The description of one tree as a tree file gives it (docs/formats/tree.md):
// size, trunk, branch levels, leaves, fronds, levels of detail, textures and
// materials. Parsing checks every value against its bounds; the first fault
// is reported as "line N: ..." and nothing is kept.

#include <cstddef>
#include <cstdint>
#include <string>

struct TreeLevelDesc {
    int32_t count = 0;       // branches on each parent
    float start = 0.3f;      // where they begin along the parent, 0..1
    float end = 0.9f;        // where they end
    float angle = 50.0f;     // degrees away from the parent's axis
    float length = 0.5f;     // fraction of the parent's length
    float radius = 0.4f;     // fraction of the parent's radius where it starts
    float taper = 0.6f;      // tip radius / base radius
    int32_t sides = 5;
    int32_t rings = 3;
};

struct TreeDescription {
    static constexpr int32_t kMaxLevels = 3;
    static constexpr int32_t kMaxClusters = 11;  // leaf vector table: 4 + 4 x 11 entries within 50
    static constexpr int32_t kMaxLodLevels = 8;

    int32_t version = 1;
    uint32_t seed = 1;
    float height = 30.0f;    // feet
    float variance = 0.0f;   // feet
    // Trunk: base radius as a fraction of the height, tip/base radius,
    // sides around, rings along, sideways drift of the top (fraction of height).
    float trunkRadius = 0.04f;
    float trunkTaper = 0.3f;
    int32_t trunkSides = 8;
    int32_t trunkRings = 6;
    float trunkLean = 0.0f;
    int32_t levelCount = 0;
    TreeLevelDesc levels[kMaxLevels];
    // Leaves on each branch of the last level (the trunk without levels).
    int32_t leafClusters = 1;
    int32_t leavesPerBranch = 0;
    float leafSize = 0.08f;    // card size, fraction of the height
    float leafSpread = 0.3f;   // distance from the branch, fraction of its length
    // Fronds: blades on each branch of the last level.
    int32_t frondsPerBranch = 0;
    float frondLength = 0.1f;  // fraction of the height
    float frondWidth = 0.03f;
    int32_t branchLodLevels = 0;  // 0: one per branch level plus the trunk alone
    int32_t leafLodLevels = 3;
    std::string barkTexture = "bark";
    std::string leafTexture = "leaves";
    std::string frondTexture;      // empty: the leaf texture
    // Diffuse, ambient, specular, emissive (r, g, b each), then the power.
    float branchMaterial[13] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 5};
    float leafMaterial[13] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 5};
    float frondMaterial[13] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 5};
};

// Files larger than this are refused before they are read.
constexpr size_t kMaxTreeFileBytes = 1 << 20;

// Parses tree file text. False, with the fault in error, when the text is
// not a valid tree file.
bool ParseTreeFile(const char* text, size_t size, TreeDescription& out, std::string& error);
