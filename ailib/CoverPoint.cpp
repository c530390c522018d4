#include "ailib/CoverPoint.h"

CCoverPoint::CCoverPoint(const Point2d& point, float value, int32_t state)
    : mPoint(point), mValue(value), mState(state) {
    mKind = kItemKind;
    ComputeBounds();
}

CCoverPoint::~CCoverPoint() = default;

void CCoverPoint::ComputeBounds() {
    mPosition = Vector3(float(mPoint.x), float(mPoint.y), 0.0f);
    mBounds = Box3(mPosition, mPosition);
}
