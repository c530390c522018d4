// Tree files from hostile bytes through LoadTree, Compute and GetGeometry:
// nothing may crash or allocate without bound, and a tree that computes must
// hold only strips whose indices name its own vertices, levels that are
// prefixes of the finest strip, leaves inside the bounding box and a leaf
// corner table within the tree effect's 50 entries.
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/tree/TreeKit.h"

namespace {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckStrip(const TreeStripGeometry& s, const TreeStripGeometry& finest) {
    if (s.level < 0)
        return;
    Check(s.stripCount == 1 && s.strips && s.stripLengths);
    Check(s.strips[0] == finest.strips[0]);
    Check(s.stripLengths[0] >= 0 && s.stripLengths[0] <= finest.stripLengths[0]);
    for (int32_t i = 0; i < s.stripLengths[0]; ++i) Check(s.strips[0][i] < s.vertexCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSpeedTreeRT tree;
    if (!tree.LoadTree(data, uint32_t(size)))
        return 0;
    float height = 0, variance = 0;
    tree.GetTreeSize(height, variance);
    tree.SetTreeSize(height * 0.3048f, variance * 0.3048f);
    if (!tree.Compute(nullptr, tree.GetSeed()))
        return 0;
    float box[6];
    tree.GetBoundingBox(box);
    for (float v : box) Check(std::isfinite(v));
    TreeGeometry finest;
    tree.GetGeometry(finest, kTreeAllParts, 0, 0, 0);
    for (int32_t l = 0; l < tree.GetNumBranchLodLevels(); ++l) {
        TreeGeometry g;
        tree.GetGeometry(g, kTreeBranches, l);
        CheckStrip(g.branches, finest.branches);
    }
    for (int32_t l = 0; l < tree.GetNumFrondLodLevels(); ++l) {
        TreeGeometry g;
        tree.GetGeometry(g, kTreeFronds, -1, l);
        CheckStrip(g.fronds, finest.fronds);
    }
    for (int32_t l = 0; l < tree.GetNumLeafLodLevels(); ++l) {
        TreeGeometry g;
        tree.GetGeometry(g, kTreeLeaves, -1, -1, l);
        const TreeLeafLayer& layer = g.leaves[0];
        for (int32_t i = 0; i < layer.leafCount; ++i) {
            const float* c = layer.centres + 3 * i;
            Check(c[0] >= box[0] && c[1] >= box[1] && c[2] >= box[2] && c[0] <= box[3] && c[1] <= box[4] &&
                  c[2] <= box[5]);
            Check(4 * layer.clusters[i] + 4 + 3 < 50);
        }
    }
    uint32_t count = 0;
    tree.GetLeafBillboardTable(count);
    Check(count % 4 == 0 && count / 4 <= 50);
    std::unique_ptr<CSpeedTreeRT> instance(tree.MakeInstance());
    Check(instance != nullptr);
    instance->ComputeLodLevel();
    TreeGeometry g;
    instance->GetGeometry(g);
    CheckStrip(g.branches, finest.branches);
    return 0;
}
