/*
 * Builds window covers as boxes one unit wide centred on the window's height, counts them
 * atomically, and announces each one's destruction through one shared hook table.
 */
#include "ailib/DoorCoverPoint.h"

std::atomic<int32_t> CDoorCoverPoint::sCount{0};

DoorCoverHooks& DoorCovers() {
    static DoorCoverHooks hooks;
    return hooks;
}

CDoorCoverPoint::CDoorCoverPoint(const Point2d& point, const Point2d& doorPoint, float value, int32_t state,
                                 double height)
    : CCoverPoint(point, value, state), mDoorPoint(doorPoint), mHeight(height) {
    mDoor = 1;
    // Called here because a virtual call in the base constructor would not reach this override.
    ComputeBounds();
    ++sCount;
}

void CDoorCoverPoint::ComputeBounds() {
    mPosition = Vector3(float(mPoint.x), float(mPoint.y), float(mHeight));
    mBounds = Box3(mPosition - Vector3(0.5f, 0.5f, 0.5f), mPosition + Vector3(0.5f, 0.5f, 0.5f));
}

CDoorCoverPoint::~CDoorCoverPoint() {
    const DoorCoverHooks& hooks = DoorCovers();
    if (hooks.released)
        hooks.released(this);
    --sCount;
}
