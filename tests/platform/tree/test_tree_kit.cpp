// The tree kit: tree files and their faults, deterministic geometry, strips
// whose coarser levels are prefixes, sizes, bounds, leaf cards, levels of
// detail from the kit camera, billboards and instances.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tree/TreeFile.h"
#include "platform/tree/TreeKit.h"

namespace {

// A file that can't be opened gives an empty string, which the loader then refuses because the
// first line is missing.
std::string ReadSample(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/Assets/Trees/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The length goes along with the pointer, so a zero byte in the text reaches the loader.
bool Load(CSpeedTreeRT& tree, const std::string& text) {
    return tree.LoadTree(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()));
}

// Small enough to count by hand: a trunk with 6 sides, 5 branches with 3 each, so 15 outer
// branches, and 6 leaves on each of those, 90 in all. There are 3 leaf clusters, 3 branch levels
// and 3 leaf levels. Tests below rely on these numbers, so changing a value here means changing
// them too.
const char* kSmall =
    "tree 1\nseed 5\nsize 30 0\ntrunk 0.05 0.4 6 4\n"
    "level 5 0.4 0.9 50 0.5 0.5 0.5 5 2\nlevel 3 0.3 0.9 40 0.5 0.5 0.5 4 2\n"
    "leaves 3 6 0.1 0.3\nfronds 2 0.1 0.03\nlod 3 3\nbark b\nleaf l\n";

// A computed tree of the small description.
struct Computed {
    // Failures are recorded with EXPECT because gtest's ASSERT can't be used in a constructor; a
    // test therefore runs on after a failed load. The seed argument counts only when useFileSeed
    // is false.
    explicit Computed(const std::string& text = kSmall, uint32_t seed = 0, bool useFileSeed = true) {
        EXPECT_TRUE(Load(tree, text)) << CSpeedTreeRT::GetCurrentError();
        EXPECT_TRUE(tree.Compute(nullptr, useFileSeed ? tree.GetSeed() : seed)) << CSpeedTreeRT::GetCurrentError();
    }
    // The arrays in the result are pointers, not copies, so keep this object alive while using
    // them.
    TreeGeometry Geometry(uint32_t parts, int32_t b = -1, int32_t f = -1, int32_t l = -1) const {
        TreeGeometry g;
        tree.GetGeometry(g, parts, b, f, l);
        return g;
    }
    CSpeedTreeRT tree;
};

// Copies the floats so that two trees are compared by value and not by address.
std::vector<float> Positions(const TreeStripGeometry& s) {
    return std::vector<float>(s.positions, s.positions + 3 * size_t(s.vertexCount));
}

}  // namespace

TEST(TreeKit, SampleTreesLoadAndCompute) {
    for (const char* name : {"oak.tree", "pine.tree"}) {
        CSpeedTreeRT tree;
        ASSERT_TRUE(Load(tree, ReadSample(name))) << name << ": " << CSpeedTreeRT::GetCurrentError();
        ASSERT_TRUE(tree.Compute(nullptr, tree.GetSeed())) << CSpeedTreeRT::GetCurrentError();
        TreeGeometry g;
        tree.GetGeometry(g);
        // Low limits that rule out a bare tree without tying the test to the exact shape of the
        // samples.
        EXPECT_GT(g.branches.vertexCount, 100) << name;
        EXPECT_GT(g.leaves[0].leafCount, 50) << name;
        TreeTextures t;
        tree.GetTextures(t);
        EXPECT_NE(std::string(t.branch).find("bark"), std::string::npos);
    }
}

TEST(TreeKit, FaultyTreeFilesAreRefusedWithTheirReason) {
    struct Case {
        // A std::string because one case contains a zero byte. Its length of 16 is given
        // explicitly: two lines of 7 characters, the zero and the x.
        std::string text;
        const char* reason;
    };
    // A correct first line, so the fault in the cases built on it comes after it and is reported
    // for that reason.
    const std::string head = "tree 1\n";
    const Case cases[] = {
        {"", "begins with \"tree 1\""},
        {"seed 4\n", "begins with \"tree 1\""},
        {"tree 2\n", "version must lie between 1 and 1"},
        {head + "tree 1\n", "may appear once"},
        {head + "branches 4\n", "line 2: unknown keyword \"branches\""},
        {head + "size 30 x\n", "the variance is not a number"},
        {head + "size nan\n", "the height is not a number"},
        {head + "size 0\n", "the height must lie between"},
        {head + "size 30 40\n", "the variance must lie between"},
        {head + "trunk 0.1 0.5 2 4\n", "the trunk sides must lie between 3 and 32"},
        {head + "trunk 0.1\n", "\"trunk\" takes 4 to 5 values"},
        {head + "level 40 0 1 30 0.5 0.5 0.5 4 2\n", "the branch count must lie between 1 and 32"},
        {head + "level 4 0.9 0.2 30 0.5 0.5 0.5 4 2\n", "the end lies before the start"},
        {head + "level 2 0 1 30 0.5 0.5 0.5 4 2\nlevel 2 0 1 30 0.5 0.5 0.5 4 2\n"
                "level 2 0 1 30 0.5 0.5 0.5 4 2\nlevel 2 0 1 30 0.5 0.5 0.5 4 2\n",
         "at most 3 branch levels"},
        {head + "leaves 12 4 0.1 0.1\n", "the cluster count must lie between 1 and 11"},
        {head + "lod 9 1\n", "the branch levels must lie between 1 and 8"},
        {head + "bark a\"b\n", "not plain text"},
        {head + "bark " + std::string(300, 'a') + "\n", "longer than 259"},
        {head + "material bark 1 1 1 1 1 1 1 1 1 1 1 1 1\n", "\"branch\", \"leaf\" or \"frond\""},
        {std::string("tree 1\nseed 4\n\0x", 16), "not text"},
        {std::string(kMaxTreeFileBytes + 1, ' '), "larger than"},
    };
    for (const Case& c : cases) {
        CSpeedTreeRT tree;
        EXPECT_FALSE(Load(tree, c.text)) << c.text.substr(0, 60);
        // The reason needs to be only a part of the message, so the wording around it may change.
        EXPECT_NE(std::string(CSpeedTreeRT::GetCurrentError()).find(c.reason), std::string::npos)
            << c.text.substr(0, 60) << " -> " << CSpeedTreeRT::GetCurrentError();
        // After a refused load the tree must not be computed or copied into instances.
        EXPECT_FALSE(tree.Compute(nullptr, 1));
        EXPECT_EQ(tree.MakeInstance(), nullptr);
    }
    // Too large to draw: refused by Compute with its reason.
    const std::pair<std::string, const char*> large[] = {
        {head + "level 32 0 1 30 0.5 0.5 0.5 3 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\n",
         "branches, more than 4096"},
        {head + "level 32 0 1 30 0.5 0.5 0.5 32 32\nlevel 2 0 1 30 0.5 0.5 0.5 32 32\n", "branch vertices"},
        {head + "level 32 0 1 30 0.5 0.5 0.5 3 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\nleaves 4 64 0.1 0.1\n",
         "leaves, more than 16384"},
        {head + "level 32 0 1 30 0.5 0.5 0.5 3 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\nfronds 16 0.1 0.1\n", "frond vertices"},
    };
    // Each single value here is within its range, so the load succeeds, and only the product is
    // too large. Three levels of 32 make 32 * 32 * 32 = 32768 branches against a limit of 4096;
    // 1024 outer branches with 64 leaves make 65536 against 16384.
    for (const auto& [text, reason] : large) {
        CSpeedTreeRT tree;
        ASSERT_TRUE(Load(tree, text));
        EXPECT_FALSE(tree.Compute(nullptr, 1));
        EXPECT_NE(std::string(CSpeedTreeRT::GetCurrentError()).find(reason), std::string::npos)
            << CSpeedTreeRT::GetCurrentError();
        EXPECT_FALSE(tree.IsComputed());
    }
}

TEST(TreeKit, SameSeedSameGeometryOtherSeedOtherTree) {
    // Passing false makes the given seed count instead of the 5 in the description.
    Computed a(kSmall, 77, false), b(kSmall, 77, false), c(kSmall, 78, false);
    const TreeGeometry ga = a.Geometry(kTreeAllParts), gb = b.Geometry(kTreeAllParts), gc = c.Geometry(kTreeAllParts);
    EXPECT_EQ(Positions(ga.branches), Positions(gb.branches));
    ASSERT_EQ(ga.leaves[0].leafCount, gb.leaves[0].leafCount);
    // Three floats to a leaf centre, compared by value because a and b hold separate arrays.
    EXPECT_TRUE(std::equal(ga.leaves[0].centres, ga.leaves[0].centres + 3 * ga.leaves[0].leafCount,
                           gb.leaves[0].centres));
    EXPECT_NE(Positions(ga.branches), Positions(gc.branches));
    // GetSeed reports the seed of the last Compute, 77, and no longer the 5 from the file.
    EXPECT_EQ(a.tree.GetSeed(), 77u);
}

TEST(TreeKit, CoarserLevelsArePrefixesOfTheFinestStrip) {
    Computed t;
    ASSERT_EQ(t.tree.GetNumBranchLodLevels(), 3);
    ASSERT_EQ(t.tree.GetNumFrondLodLevels(), 2);
    for (bool fronds : {false, true}) {
        const uint32_t part = fronds ? kTreeFronds : kTreeBranches;
        const int32_t levels = fronds ? t.tree.GetNumFrondLodLevels() : t.tree.GetNumBranchLodLevels();
        const TreeGeometry g0 = t.Geometry(part, 0, 0);
        const TreeStripGeometry& s0 = fronds ? g0.fronds : g0.branches;
        ASSERT_EQ(s0.stripCount, 1);
        const uint16_t* strip = s0.strips[0];
        int32_t previous = s0.stripLengths[0];
        // Checking the finest strip covers the coarser levels too, as they are beginnings of the
        // same index array.
        for (int32_t i = 0; i < s0.stripLengths[0]; ++i) ASSERT_LT(strip[i], s0.vertexCount);
        for (int32_t level = 1; level < levels; ++level) {
            const TreeGeometry g = t.Geometry(part, level, level);
            const TreeStripGeometry& s = fronds ? g.fronds : g.branches;
            EXPECT_EQ(s.level, level);
            EXPECT_EQ(s.strips[0], strip);  // the same strip, a shorter length
            EXPECT_LT(s.stripLengths[0], previous);
            // Four indices are the least that still draw a quad.
            EXPECT_GE(s.stripLengths[0], 4);
            EXPECT_EQ(s.stripLengths[0] % 2, 0);  // whole pieces keep the winding
            previous = s.stripLengths[0];
        }
    }
    // The coarsest branch level is the trunk alone: 6 sides, 4 rings.
    const TreeGeometry trunk = t.Geometry(kTreeBranches, 2);
    // Each of the 4 pieces runs round 6 sides and back to its start, so it takes 7 pairs, 14
    // indices. Two more indices join each piece to the next: 56 + 6 = 62.
    EXPECT_EQ(trunk.branches.stripLengths[0], 4 * 2 * 7 + 3 * 2);
    // Beyond the last level nothing is drawn.
    EXPECT_EQ(t.Geometry(kTreeBranches, 3).branches.level, -1);
}

TEST(TreeKit, SizeSetInMetresScalesTheTree) {
    CSpeedTreeRT feet, metres;
    ASSERT_TRUE(Load(feet, kSmall));
    ASSERT_TRUE(Load(metres, kSmall));
    float size = 0, variance = 0;
    metres.GetTreeSize(size, variance);
    EXPECT_EQ(size, 30.0f);
    // The new size is set after loading and before Compute, which builds the geometry from it.
    metres.SetTreeSize(size * 0.3048f, variance * 0.3048f);
    // Both trees get the same seed, so they differ in scale alone and can be compared vertex by
    // vertex.
    ASSERT_TRUE(feet.Compute(nullptr, 5));
    ASSERT_TRUE(metres.Compute(nullptr, 5));
    TreeGeometry gf, gm;
    feet.GetGeometry(gf, kTreeBranches);
    metres.GetGeometry(gm, kTreeBranches);
    ASSERT_EQ(gf.branches.vertexCount, gm.branches.vertexCount);
    for (int32_t i = 0; i < 3 * gf.branches.vertexCount; ++i)
        ASSERT_NEAR(gm.branches.positions[i], gf.branches.positions[i] * 0.3048f, 1e-4f);
    float box[6];
    metres.GetBoundingBox(box);
    // The crown and its cards reach somewhat past the trunk's top.
    EXPECT_GT(box[5], 30.0f * 0.3048f);
    // 30 feet are 9.144 metres, so the top must lie between that and 13.716.
    EXPECT_LT(box[5], 1.5f * 30.0f * 0.3048f);
}

TEST(TreeKit, BoxHoldsEverythingDrawnAndTheAttributesAreInRange) {
    Computed t;
    float box[6];
    t.tree.GetBoundingBox(box);
    const TreeGeometry g = t.Geometry(kTreeAllParts, 0, 0, 0);
    // The box stores its lowest corner in elements 0 to 2 and its highest in 3 to 5.
    auto inside = [&](const float* p) {
        return p[0] >= box[0] && p[1] >= box[1] && p[2] >= box[2] && p[0] <= box[3] && p[1] <= box[4] && p[2] <= box[5];
    };
    for (const TreeStripGeometry* s : {&g.branches, &g.fronds})
        for (int32_t i = 0; i < s->vertexCount; ++i) {
            ASSERT_TRUE(inside(s->positions + 3 * i));
            ASSERT_LE(s->windBytes[i] / 4, 3);
            ASSERT_GE(s->windWeights[i], 0.0f);
            ASSERT_LE(s->windWeights[i], 1.0f);
            const float* n = s->normals + 3 * i;
            // Compares the squared length with 1, which needs no square root.
            ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
        }
    for (int32_t i = 0; i < g.leaves[0].leafCount; ++i) {
        ASSERT_TRUE(inside(g.leaves[0].centres + 3 * i));
        // The description has 3 clusters, so valid numbers are 0 to 2.
        ASSERT_LT(g.leaves[0].clusters[i], 3);
    }
    EXPECT_LT(box[2], 0.01f);          // the foot at the origin
    EXPECT_GT(box[5], box[3] - box[0]);  // taller than wide
}

TEST(TreeKit, LeafLevelsThinOutWithLargerCards) {
    Computed t;
    ASSERT_EQ(t.tree.GetNumLeafLodLevels(), 3);
    const float* adjust = t.tree.GetLeafLodSizeAdjustments();
    const int32_t all = t.Geometry(kTreeLeaves, -1, -1, 0).leaves[0].leafCount;
    EXPECT_EQ(all, 15 * 6);
    // Each level thins the full set, rounding up: (90 + 1) / 2 = 45 and (90 + 3) / 4 = 23. The
    // size adjustment grows to 2 as the leaves drop to a quarter.
    EXPECT_EQ(t.Geometry(kTreeLeaves, -1, -1, 1).leaves[0].leafCount, (all + 1) / 2);
    EXPECT_EQ(t.Geometry(kTreeLeaves, -1, -1, 2).leaves[0].leafCount, (all + 3) / 4);
    EXPECT_FLOAT_EQ(adjust[0], 1.0f);
    EXPECT_FLOAT_EQ(adjust[2], 2.0f);
}

TEST(TreeKit, LeafTableFacesTheKitCamera) {
    Computed t;
    // The direction points from the tree towards the camera: the eye lies out along +x and so does
    // the vector.
    const float eye[3] = {100, 0, 10}, toward[3] = {1, 0, 0};
    // The camera is static, so it is shared by all trees and stays set after this test. Tests that
    // depend on it set their own.
    CSpeedTreeRT::SetCamera(eye, toward);
    uint32_t count = 0;
    const float* table = t.tree.GetLeafBillboardTable(count);
    // 16 entries of four floats: 4 general ones, then 4 corners for each of the 3 clusters.
    ASSERT_EQ(count, 4u * (4 + 4 * 3));
    for (uint32_t e = 0; e < count / 4; ++e) {
        EXPECT_NEAR(table[4 * e], 0.0f, 1e-5f);  // in the plane facing +x
        EXPECT_GT(std::fabs(table[4 * e + 1]) + std::fabs(table[4 * e + 2]), 0.0f);
    }
    // Opposite corners of a card are opposite.
    EXPECT_NEAR(table[4 * 4 + 1], -table[4 * 6 + 1], 1e-5f);
    // Entries 4 and 6 are corners 0 and 2 of the first card.
    EXPECT_NEAR(table[4 * 4 + 2], -table[4 * 6 + 2], 1e-5f);
}

TEST(TreeKit, LevelOfDetailAndBillboardFromTheCamera) {
    Computed t;
    // The level falls evenly from 1 at distance 100 to 0 at 400, so 250 gives 150 / 300 = 0.5 and
    // 390 gives 10 / 300 = 1/30. Distances 50 and 500 are held at 1 and 0.
    t.tree.SetLodLimits(100, 400);
    // MakeInstance returns a raw pointer that the caller has to delete; deleting it lowers the
    // instance count again.
    std::unique_ptr<CSpeedTreeRT> instance(t.tree.MakeInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(t.tree.GetInstanceCount(), 1);
    instance->SetTreePosition(1000, 1000, 0);
    CSpeedTreeRT::SetDropToBillboard(true);
    const float toward[3] = {0, -1, 0};
    struct Row {
        float distance, lod;
        int32_t branchLevel;
        bool billboard;
    };
    // At 390 the billboard appears while the coarsest branches are still drawn, so one fades into
    // the other; at 500 it stands alone.
    for (const Row r : {Row{50, 1.0f, 0, false}, Row{250, 0.5f, 1, false}, Row{390, 1.0f / 30, 2, true},
                        Row{500, 0.0f, -1, true}}) {
        const float eye[3] = {1000, 1000 - r.distance, 0};
        CSpeedTreeRT::SetCamera(eye, toward);
        // The level is computed on request, so this has to follow each camera move before the
        // level or the geometry is read.
        instance->ComputeLodLevel();
        EXPECT_NEAR(instance->GetLodLevel(), r.lod, 1e-5f) << r.distance;
        TreeGeometry g;
        instance->GetGeometry(g);
        EXPECT_EQ(g.branches.level, r.branchLevel) << r.distance;
        EXPECT_EQ(g.billboard.visible, r.billboard) << r.distance;
        EXPECT_EQ(g.branches.alpha > 0.0f, r.branchLevel >= 0) << r.distance;
        if (r.billboard) {
            // Faces the camera: the corners spread along x only.
            EXPECT_NEAR(g.billboard.corners[1], g.billboard.corners[4], 1e-4f);
            EXPECT_GT(g.billboard.alpha, 0.0f);
            EXPECT_LT(g.billboard.alpha, 256.0f);
        }
    }
    // This static switch would otherwise stay on for later tests. The camera is still at distance
    // 500 here, where the billboard alone was drawn a moment ago.
    CSpeedTreeRT::SetDropToBillboard(false);
    instance->ComputeLodLevel();
    TreeGeometry g;
    instance->GetGeometry(g);
    EXPECT_FALSE(g.billboard.visible);
    EXPECT_EQ(g.branches.level, 2);  // the coarsest level stays without billboards
    instance.reset();
    EXPECT_EQ(t.tree.GetInstanceCount(), 0);
}

TEST(TreeKit, TextureFlipMirrorsV) {
    // The flip is static and takes effect while a tree is being made: the first one keeps its
    // mirrored coordinates although the switch is off again before its geometry is read.
    CSpeedTreeRT::SetTextureFlip(true);
    Computed flipped;
    CSpeedTreeRT::SetTextureFlip(false);
    Computed plain;
    const TreeGeometry f = flipped.Geometry(kTreeLeaves | kTreeBranches), p = plain.Geometry(kTreeLeaves | kTreeBranches);
    EXPECT_FLOAT_EQ(f.leaves[0].texCoords[1], 0.0f);  // corner 0 at the top of the leaf half
    EXPECT_FLOAT_EQ(p.leaves[0].texCoords[1], 1.0f);
    // Index 5 is the v of corner 2, as each corner has a u and a v.
    EXPECT_FLOAT_EQ(f.leaves[0].texCoords[5], 0.5f);
    // Mirroring turns v into 1 - v, so the two values add up to 1.
    EXPECT_FLOAT_EQ(f.branches.texCoords[1] + p.branches.texCoords[1], 1.0f);
}

TEST(TreeKit, InstancesNeedAComputedTreeAndKeepTheirGeometry) {
    CSpeedTreeRT tree;
    EXPECT_EQ(tree.MakeInstance(), nullptr);
    EXPECT_NE(std::string(CSpeedTreeRT::GetCurrentError()).find("computed"), std::string::npos);
    ASSERT_TRUE(Load(tree, kSmall));
    ASSERT_TRUE(tree.Compute(nullptr, 1));
    std::unique_ptr<CSpeedTreeRT> first(tree.MakeInstance());
    TreeGeometry before;
    first->GetGeometry(before, kTreeBranches, 0);
    // Computing again must not disturb instances made earlier.
    ASSERT_TRUE(tree.Compute(nullptr, 2));  // a new tree; the instance keeps the old one
    TreeGeometry after;
    first->GetGeometry(after, kTreeBranches, 0);
    // Compares addresses, not values: the instance still points at the very arrays it had before.
    EXPECT_EQ(before.branches.positions, after.branches.positions);
    EXPECT_FALSE(first->LoadTree(nullptr, 0));
}
