#pragma once
// The death of a soldier by a blast or a close-combat blow: one of the 12
// blast death poses, chosen by where the blast lies from the soldier's
// heading and its posture, while the body slides away from the blast
// (about 5 m for a blast at its feet, 1 m for one 5 m away, plus up to 1 m
// at random). At the end the soldier becomes a corpse (FinishDeath).

#include "Engine/units/Task.h"

class ExplDieTask : public CSoldierTask {
public:
    // Marks the soldier dying. posture: the state it falls from; position:
    // its ground position; blast: the point it is thrown away from.
    ExplDieTask(CSoldier* soldier, int32_t posture, const Point2d& position, const Point2d& blast, double start);

    void Apply(double t) override;
    void Animate(double, double) override {}
    // Apply, then the soldier's FinishDeath.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    // The pose shown: 22 + mDeathAnim (21 for a posture without one).
    int32_t Pose() const { return 22 + mDeathAnim; }

    int32_t mDeathAnim = -1;
    Point2d mFrom;
    Point2d mTo;
};
