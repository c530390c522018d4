#pragma once
// A soldier's posture transition: one transition state played for its clip
// length while the soldier slides from one ground point to another (the
// transitions into and out of walking carry it forward). A WalkAlert to
// StayAlert step that ends next to the soldier's victim becomes a fight:
// a longer clip with a blow struck part-way through it.

#include "Engine/units/Task.h"

class ChangeStateTask : public CSoldierTask {
public:
    // Lasts the clip of state; a clip of 0 frames still queues (it never
    // marks itself zero-length). chainEnd has no effect on the task.
    ChangeStateTask(CSoldier* soldier, const Point2d& from, const Point2d& to, int32_t state, bool chainEnd,
                    double start);

    // Slides the soldier and strikes a blow that is due.
    void Apply(double t) override;
    void Animate(double, double) override {}
    // Starts the clip; a stop next to a soldier victim becomes a fight.
    void Begin() override;
    // Apply, then the soldier stands in the state the transition ends in.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d* out) override {
        *out = mTo;
        return true;
    }

    // A fight starts when the victim stands this close to the end point...
    static constexpr double kFightReach = 1.0;
    // ...and the blow lands when it is still this close.
    static constexpr double kBlowReach = 1.5;

    Point2d mFrom;
    Point2d mTo;
    int32_t mAnimState;
    bool mBlowPending = false;
    double mBlowTime = 0.0;
};
