/*
 * Keeps the quadtree and the flat item list in step by doing each operation under one mutex. A
 * tree depth of zero means it is not built yet: added items are then only listed, and queries
 * return nothing. Items are held as bare pointers and never deleted here.
 */
#include "Engine/sound/RendererEnvironment.h"

#include <algorithm>
#include <unordered_set>

RendererEnvironment* gRendererEnvironment = nullptr;

void RendererEnvironment::InitIndex(const Box3& terrainBounds) {
    std::lock_guard<std::mutex> lock(mLock);
    mTree.Build(terrainBounds, kDepth);
}

void RendererEnvironment::Add(CQuadTreeItem* item) {
    if (!item) return;
    std::lock_guard<std::mutex> lock(mLock);
    if (mTree.GetDepth() > 0) item->Insert(&mTree);
    mItems.push_back(item);
}

void RendererEnvironment::Remove(const std::vector<CQuadTreeItem*>& items) {
    if (items.empty()) return;
    // The set makes the sweep of mItems one lookup per entry, however many items are removed at
    // once.
    const std::unordered_set<CQuadTreeItem*> gone(items.begin(), items.end());
    std::lock_guard<std::mutex> lock(mLock);
    for (CQuadTreeItem* item : items)
        if (item->GetTree() == &mTree) item->Remove();
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(), [&](CQuadTreeItem* i) { return gone.count(i) != 0; }),
                 mItems.end());
}

bool RendererEnvironment::IsBuilt() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mTree.GetDepth() > 0;
}

int32_t RendererEnvironment::GetCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return int32_t(mItems.size());
}

std::vector<CQuadTreeItem*> RendererEnvironment::GetItems() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mItems;
}

std::vector<CQuadTreeItem*> RendererEnvironment::QueryBox(const Box3& box) {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<CQuadTreeItem*> found;
    if (mTree.GetDepth() == 0) return found;
    // Results are chained through the items themselves, so the chain is copied out before the lock
    // is released.
    for (CQuadTreeItem* i = mTree.QueryBox(box, nullptr); i; i = i->GetNextResult()) found.push_back(i);
    return found;
}
