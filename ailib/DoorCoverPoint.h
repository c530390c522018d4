#pragma once
// A cover for infantry at a window of a building. The building (a simple
// object) makes one per window for each of its damage states and owns them:
// it deletes them when it rebuilds its covers and when it is deleted. Only
// the covers of the building's current state are active.
//
// The AI world keeps pointers to door covers in its cover list. So that no
// such pointer outlives its cover, a cover leaving the world is announced
// through DoorCoverHooks().released before it is freed; the AI world fills
// that hook and drops the pointer there. A live count of door covers is kept.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "ailib/CoverPoint.h"

class CDoorCoverPoint;

struct DoorCoverHooks {
    std::function<void(CDoorCoverPoint* cover)> released;
    // Appends the door covers of every building of the level; filled by the
    // world while it publishes its services.
    std::function<void(std::vector<CCoverPoint*>& out)> collect;
};
DoorCoverHooks& DoorCovers();

class CDoorCoverPoint : public CCoverPoint {
public:
    // point: the window on the ground (world); doorPoint: the door nearest
    // to it on the ground, a world point too (the building transforms both
    // alike), where a soldier enters before it climbs to the window;
    // height: the window's world height.
    // Inactive until the building sets its state.
    CDoorCoverPoint(const Point2d& point, const Point2d& doorPoint, float value, int32_t state, double height);
    ~CDoorCoverPoint() override;

    // At the window's own height, not on the ground.
    void ComputeBounds() override;
    bool IsDoor() const override { return true; }
    const Point2d& GetFacing() const override { return mDoorPoint; }
    double GetHeight() const override { return mHeight; }
    // Only the covers of the building's current damage state.
    bool IsEnabled() const override { return mActive; }

    static int32_t LiveCount() { return sCount.load(); }

    Point2d mDoorPoint;  // world ground point of the door
    double mHeight = 0.0;
    bool mActive = false;  // enabled

private:
    static std::atomic<int32_t> sCount;
};
