/*
 * Keeps the level's objects in a quadtree and, on request, sorts query results into per-kind bins
 * of pointers for the renderers. updateObjects asks the tree for what lies near the current
 * camera, while updateAllObjects takes the whole level box. Both clear the old bins first, pass
 * each result through Bin, and sort the trees from a local map into mTreeBins. The first manager
 * constructed also installs itself in the map service hooks, so scene code can reach the tree, the
 * updates and two of the bins without naming this class.
 */
#include "Engine/world/MapManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Engine/core/Assert.h"
#include "Engine/core/Options.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/Water.h"
#include "Engine/world/CameraView.h"
#include "Engine/objects/WorldObject.h"

namespace {

std::atomic<CMapManager*> gInstance{nullptr};

// The limit is read at each call, so a changed option takes effect at the next update. Without
// video options it is 1000.
double MaxDrawDistance() {
    const VideoOptions* video = VideoOptions::Instance();
    return video ? double(video->MaxDrawDist.Value()) : 1000.0;
}

// The decal's order value truncated toward zero, compared as unsigned; a
// value outside the 32-bit range counts as 0.
uint32_t OrderKey(const CWorldObject* object) {
    const float v = object->GetDrawOrder();
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as
    // 0. In range, 2.9 gives 2, while -1.5 gives -1 and then 4294967295, so negative orders sort
    // after the positive ones.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return uint32_t(int32_t(v));
}

}  // namespace

// Compares squared distances, which spares a square root. The caller must set mPoint and
// mViewDistanceSq before the query, since the default of 0 would reject whatever is neither
// terrain nor road.
int CMapDistanceFilter::Accept(CMapQuadTreeObject* item) {
    const auto* object = static_cast<CWorldObject*>(item);
    const uint32_t type = object->GetTypeId();
    if (type == kObjectTerrain)
        return 1;
    const double d = Vector3::DistanceSq(mPoint, object->GetPosition());
    // Roads ignore the view distance: one 900 m away has 810000 < 1000000 and is accepted even
    // when the view distance is 500.
    if (type == kObjectRoad)
        return d < kRoadDistance * kRoadDistance;
    return d < mViewDistanceSq;
}

CMapManager::CMapManager() : mLevelBox(Vector3(0, 0, 0), Vector3(kMapSide, kMapSide, kMapHeight)) {
    mTree.Init(mLevelBox, kTreeDepth);
    CMapManager* expected = nullptr;
    // Succeeds only while no manager is registered, so a second manager leaves the first one and
    // its hooks in place.
    gInstance.compare_exchange_strong(expected, this);
    if (gInstance.load() == this) {
        MapServiceHooks& map = MapServices();
        // The hooks capture this, so they must not outlive the manager; the destructor resets
        // them.
        map.getQuadTree = [this] { return GetQuadTree(); };
        map.updateObjects = [this] { updateObjects(); };
        map.updateAllObjects = [this] { updateAllObjects(); };
        map.roadAndSpotBin = [this]() -> const std::vector<CWorldObject*>& { return mRoadsAndSpots; };
        map.riverBin = [this]() -> const std::vector<CWorldObject*>& { return mRivers; };
    }
}

CMapManager::~CMapManager() {
    // A manager that never became the instance must not clear the hooks of the one that did.
    if (gInstance.load() == this) {
        MapServices() = MapServiceHooks();
        gInstance.store(nullptr);
    }
    delete mWater;
    mWater = nullptr;
    mTree.Free();
}

CMapManager* CMapManager::Instance() { return gInstance.load(); }

CMapQuadTree* CMapManager::GetQuadTree() { return &mTree; }

HRESULT CMapManager::CreateWater() {
    // A new level's water replaces the last level's.
    delete mWater;
    // The nothrow form yields null instead of throwing when memory runs out, which the next line
    // turns into the error code.
    mWater = new (std::nothrow) CWater();
    return mWater ? S_OK : E_OUTOFMEMORY;
}

void CMapManager::ClearBins(bool rivers) {
    mSimpleObjects.clear();
    mTreeBins.clear();
    mGaiaObjects.clear();
    mRoadsAndSpots.clear();
    if (rivers)
        mRivers.clear();
}

// With camera false, temporary spots and rivers are turned away. The whole-level update keeps the
// old river bin, so adding rivers there again would duplicate them.
bool CMapManager::Bin(CWorldObject* object, bool camera, std::map<String, std::vector<CWorldObject*>>& trees) {
    switch (object->GetTypeId()) {
    case kObjectSimple: mSimpleObjects.push_back(object); return true;
    case kObjectTree: trees[object->GetName()].push_back(object); return true;
    case kObjectGaia: mGaiaObjects.push_back(object); return true;
    case kObjectRoad:
    case kObjectSpot: mRoadsAndSpots.push_back(object); return true;
    case kObjectTempSpot:
        if (camera)
            mRoadsAndSpots.push_back(object);
        return camera;
    case kObjectRiver:
        if (camera)
            mRivers.push_back(object);
        return camera;
    default: return false;
    }
}

void CMapManager::SortTrees(std::map<String, std::vector<CWorldObject*>>& trees, const Vector3& eye) {
    if (trees.empty())
        return;
    // A fresh frame number, so every distance is taken anew from this eye.
    if (++mDistanceFrame == 0)
        mDistanceFrame = 1;
    const int32_t frame = mDistanceFrame;
    // Frame and eye stay the same for the whole sort, so the comparisons agree with one another.
    auto nearer = [frame, &eye](CWorldObject* a, CWorldObject* b) {
        return a->GetDistanceSq(frame, eye) < b->GetDistanceSq(frame, eye);
    };
    mTreeBinOrder.clear();
    // Each bin is sorted before the bins are compared, because the next sort takes front() as a
    // bin's nearest tree. A bin is created by its first push_back, so front() exists. With squared
    // distances 4 and 25 in one bin and 1 in another, the second bin comes first.
    for (auto& [model, bin] : trees) {
        std::stable_sort(bin.begin(), bin.end(), nearer);
        mTreeBinOrder.push_back(&bin);
    }
    std::stable_sort(mTreeBinOrder.begin(), mTreeBinOrder.end(),
                     [&](const std::vector<CWorldObject*>* a, const std::vector<CWorldObject*>* b) {
                         return nearer(a->front(), b->front());
                     });
    // The bins are copied because the map belongs to the caller and ends with its update; clearing
    // the order list afterwards leaves no pointers into it.
    for (const std::vector<CWorldObject*>* bin : mTreeBinOrder)
        mTreeBins.push_back(*bin);
    mTreeBinOrder.clear();
}

// The stable sort keeps objects of equal order value in the order the query returned them.
void CMapManager::SortRoads() {
    std::stable_sort(mRoadsAndSpots.begin(), mRoadsAndSpots.end(),
                     [](const CWorldObject* a, const CWorldObject* b) { return OrderKey(a) < OrderKey(b); });
}

bool CMapManager::updateObjects() {
    ClearBins(true);
    // Without a camera the update still succeeds, and the bins stay empty.
    const CCamera* camera = CurrentCamera();
    if (!camera)
        return true;
    CMapDistanceFilter filter;
    filter.mPoint = camera->mEye;
    const double view = MaxDrawDistance();
    filter.mViewDistanceSq = view * view;
    std::map<String, std::vector<CWorldObject*>> trees;
    for (CMapQuadTreeObject* item = mTree.QueryBoxFiltered(camera->mFrustum.GetBounds(), &filter, &camera->mFrustum);
         item; item = item->GetNextResult()) {
        if (!Bin(static_cast<CWorldObject*>(item), true, trees)) {
            static std::atomic<int32_t> site{1};
            if (gAssertEnabled.load() && site.load())
                ShowAssertDialog(u"Object of unknown class!", "0", 223, "CMapManager::updateObjects", "MapManager",
                                 &site);
        }
    }
    SortRoads();
    SortTrees(trees, camera->mEye);
    return true;
}

bool CMapManager::updateAllObjects() {
    ClearBins(false);
    std::map<String, std::vector<CWorldObject*>> trees;
    for (CMapQuadTreeObject* item = mTree.QueryBox(mLevelBox, nullptr); item; item = item->GetNextResult())
        Bin(static_cast<CWorldObject*>(item), false, trees);
    const CCamera* camera = CurrentCamera();
    // With no camera the trees are sorted from the middle of the level, (4096, 4096, 500).
    SortTrees(trees, camera ? camera->mEye : mLevelBox.GetCenter());
    return true;
}
