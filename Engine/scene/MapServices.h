#pragma once
// What the code below the world needs of the map manager (which lives with
// the world): its quadtree and its per-frame bins. The map manager fills
// these when it is created and empties them when it goes.

#include <functional>
#include <vector>

class CMapQuadTree;
class CWorldObject;

struct MapServiceHooks {
    std::function<CMapQuadTree*()> getQuadTree;
    // Files the objects near the camera into the bins.
    std::function<void()> updateObjects;
    // Files every placed object into the bins, without view culling.
    std::function<void()> updateAllObjects;
    // The bins of the current frame.
    std::function<const std::vector<CWorldObject*>&()> roadAndSpotBin;
    std::function<const std::vector<CWorldObject*>&()> riverBin;
};

MapServiceHooks& MapServices();
