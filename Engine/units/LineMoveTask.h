#pragma once
// A soldier walking, running or crawling a straight segment at the speed of
// its animation state. A soldier walking ready to fire (WalkNotShot,
// WalkShot) decides every 2 s whether to shoot at its target on the way.

#include "Engine/units/Task.h"

class LineMoveTask : public CSoldierTask {
public:
    // A segment shorter than 0.001 on both axes becomes 0.01 long. With
    // wholeSteps the walk lasts a whole number of 1.2 s strides (always one
    // more than it needs); with restartAnim the clip restarts at start.
    LineMoveTask(CSoldier* soldier, const Point2d* from, const Point2d* to, int32_t animState, bool wholeSteps,
                 bool restartAnim, double start);

    void Apply(double t) override;
    void Animate(double, double) override {}
    bool GetDirection(float* out) override;
    bool GetTargetPoint(Point2d* out) override {
        *out = mTo;
        return true;
    }

    static constexpr double kStride = 1.2;
    static constexpr double kShotPeriod = 2.0;

    Point2d mFrom;
    Point2d mTo;
    double mSpeed = 0.0;
    int32_t mAnimState = 0;
    double mNextShotTime = 0.0;
};
