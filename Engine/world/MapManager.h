#pragma once
// The spatial index of everything placed in the level and the per-frame
// sorter that tells the renderers what to draw. Every created world object
// files itself in the map quadtree (8192 x 8192 x 1000, depth 8); each
// update queries it around the camera and sorts what it finds into bins by
// kind. The bins hold pointers only: the objects belong to the world, the
// editor manager and the decal manager. The manager also owns the level's
// water surface.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/MapQuadTree.h"
#include "Engine/terrain/InputListener.h"
#include "platform/gfx/GfxDefs.h"

class CWater;
class CWorldObject;

// The filter of the camera query: roads within 1000 m, the terrain always,
// other kinds within the view distance.
class CMapDistanceFilter : public CMapQuadTreeFilter {
public:
    static constexpr double kRoadDistance = 1000.0;
    int Accept(CMapQuadTreeObject* object) override;

    Vector3 mPoint;
    double mViewDistanceSq = 0.0;
};

class CMapManager : public CSignalReceiver, public AInputAdapter {
public:
    static constexpr float kMapSide = 512.0f * 2.0f * 8.0f;
    static constexpr float kMapHeight = 1000.0f;
    static constexpr int32_t kTreeDepth = 8;

    CMapManager();
    ~CMapManager() override;
    CMapManager(const CMapManager&) = delete;
    CMapManager& operator=(const CMapManager&) = delete;

    // The manager the start-up made (the first constructed), or null.
    static CMapManager* Instance();

    virtual CMapQuadTree* GetQuadTree();
    // Makes the level's water surface, replacing (and freeing) an earlier
    // one. E_OUTOFMEMORY when it cannot be made.
    HRESULT CreateWater();
    // Rebuilds the bins from what the camera sees; true.
    bool updateObjects();
    // Rebuilds the bins from the whole terrain, without culling (the river
    // bin keeps its contents); true.
    bool updateAllObjects();

    const Box3& GetLevelBox() const { return mLevelBox; }
    const std::vector<CWorldObject*>& GetSimpleObjects() const { return mSimpleObjects; }
    // One bin per tree model, nearest model first, each nearest tree first.
    const std::vector<std::vector<CWorldObject*>>& GetTreeBins() const { return mTreeBins; }
    const std::vector<CWorldObject*>& GetGaiaObjects() const { return mGaiaObjects; }
    const std::vector<CWorldObject*>& GetRivers() const { return mRivers; }
    const std::vector<CWorldObject*>& GetRoadsAndSpots() const { return mRoadsAndSpots; }
    CWater* GetWater() const { return mWater; }

private:
    void ClearBins(bool rivers);
    // Bins one queried object; false for a kind the bins do not know.
    bool Bin(CWorldObject* object, bool camera, std::map<String, std::vector<CWorldObject*>>& trees);
    void SortTrees(std::map<String, std::vector<CWorldObject*>>& trees, const Vector3& eye);
    void SortRoads();

    Box3 mLevelBox;
    CMapQuadTree mTree;
    std::vector<std::vector<CWorldObject*>*> mTreeBinOrder;
    std::vector<CWorldObject*> mSimpleObjects;
    std::vector<std::vector<CWorldObject*>> mTreeBins;
    std::vector<CWorldObject*> mGaiaObjects;
    std::vector<CWorldObject*> mRivers;
    std::vector<CWorldObject*> mRoadsAndSpots;
    CWater* mWater = nullptr;
    int32_t mDistanceFrame = 0;
};
