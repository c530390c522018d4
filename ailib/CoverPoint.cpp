/*
 * Sets a cover on the terrain, deriving its tree position and box from its ground point.
 */
#include "ailib/CoverPoint.h"

#include "ailib/AIGround.h"

CCoverPoint::CCoverPoint(const Point2d& point, float value, int32_t state)
    : mPoint(point), mValue(value), mState(state) {
    mKind = kItemKind;
    ComputeBounds();
}

CCoverPoint::~CCoverPoint() = default;

const Point2d& CCoverPoint::GetFacing() const {
    static const Point2d kAlongX{1.0, 0.0};
    return kAlongX;
}

// The ground is sampled at the time of the call, so a changed mPoint or terrain needs another one.
void CCoverPoint::ComputeBounds() {
    const float x = float(mPoint.x), y = float(mPoint.y);
    mPosition = Vector3(x, y, AIGroundHeight(x, y));
    mBounds = Box3(mPosition - Vector3(0.5f, 0.5f, 0.5f), mPosition + Vector3(0.5f, 0.5f, 0.5f));
}
