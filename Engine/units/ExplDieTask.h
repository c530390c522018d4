#pragma once
// The death of a soldier by a blast or a close-combat blow: one of the 12
// blast death poses, chosen by where the blast lies from the soldier's
// heading and its posture, while the body slides away from the blast
// (about 5 m for a blast at its feet, 1 m for one 5 m away, plus up to 1 m
// at random). At the end the soldier becomes a corpse (FinishDeath).

#include <memory>

#include "Engine/units/Task.h"

class CSaveBuffer;

class ExplDieTask : public CSoldierTask {
public:
    // Marks the soldier dying. posture: the state it falls from; position:
    // its ground position; blast: the point it is thrown away from.
    ExplDieTask(CSoldier* soldier, int32_t posture, const Point2d& position, const Point2d& blast, double start);

    // What a dying soldier's record keeps of it: start and end time
    // (float64), blast death number (int32), where the body starts and
    // lands (2 float64 each).
    bool Save(CSaveBuffer& buffer) const;
    // The death as saved, for the soldier (marked dying, nothing drawn);
    // null for a short record or one no death could have written.
    static std::unique_ptr<ExplDieTask> Load(CSaveBuffer& buffer, CSoldier* soldier);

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

private:
    explicit ExplDieTask(CSoldier* soldier);
};
