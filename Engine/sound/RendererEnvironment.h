#pragma once
// The emitter space: positioned sounds filed in a quadtree over the level's
// terrain, with the list of everything added. One space exists from the
// engine's start-up on; its tree is built again over every loaded level's
// terrain. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "Engine/math/QuadTree.h"

class RendererEnvironment {
public:
    static constexpr int32_t kDepth = 7;

    RendererEnvironment() = default;
    RendererEnvironment(const RendererEnvironment&) = delete;
    RendererEnvironment& operator=(const RendererEnvironment&) = delete;

    // Builds the tree over the terrain's bounds, (0, 0, 0) to (size, size,
    // highest), filing the items already added into the new cells.
    void InitIndex(const Box3& terrainBounds);
    // Appends the item and, once the tree is built, files it by its bounds.
    void Add(CQuadTreeItem* item);
    // Takes items out of the tree and the list (emitters whose slots are
    // reclaimed).
    void Remove(const std::vector<CQuadTreeItem*>& items);

    bool IsBuilt() const;
    int32_t GetCount() const;
    std::vector<CQuadTreeItem*> GetItems() const;
    // Items whose bounds meet the box (a query of the tree).
    std::vector<CQuadTreeItem*> QueryBox(const Box3& box);

private:
    mutable std::mutex mLock;
    CQuadTree mTree;
    std::vector<CQuadTreeItem*> mItems;
};

// The space, created by the start-up's "Renderer environment" step and never
// deleted; null before. Positioned sounds recorded without it are kept in
// the pool only.
extern RendererEnvironment* gRendererEnvironment;
