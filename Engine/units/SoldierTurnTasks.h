#pragma once
// A soldier turning in place (the short way round) and a soldier walking a
// circular arc (a rounded corner of its path) with its heading along it.

#include "Engine/units/Task.h"

class RotateTask : public CSoldierTask {
public:
    // A rate below 1e-7 turns at 1 rad/s. A turn of half a second or more is
    // stretched or shrunk to whole seconds; no turn at all marks itself
    // zero-length.
    RotateTask(CSoldier* soldier, const float* from, const float* to, double start, double rate);

    void Apply(double t) override;
    void Animate(double, double) override {}
    // The end heading, not reduced to [-pi, pi].
    bool GetDirection(float* out) override {
        *out = mToAngle;
        return true;
    }
    bool GetTargetPoint(Point2d*) override { return false; }

    float mFromAngle = 0.0f;
    float mToAngle = 0.0f;
    double mRate = 0.0;
};

class ArcMoveTask : public CSoldierTask {
public:
    // rate: radians per second along the arc. A sweep of 0 marks itself
    // zero-length.
    ArcMoveTask(CSoldier* soldier, const Arc2d& arc, double start, double rate);

    void Apply(double t) override;
    void Animate(double, double) override {}
    bool GetDirection(float* out) override;
    bool GetTargetPoint(Point2d* out) override;

    // Position and heading at fraction f of the arc.
    Point2d PointAt(double f) const;
    float HeadingAt(double f) const;

    Arc2d mArc;
    double mRate = 0.0;
};
