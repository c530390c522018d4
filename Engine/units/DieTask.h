#pragma once
// The ordinary death of a soldier: one of its 22 death poses, picked at
// random for the posture it falls from, played where it stands; at the end
// the soldier becomes a corpse (FinishDeath).

#include <memory>

#include "Engine/units/Task.h"

class CSaveBuffer;

class DieTask : public CSoldierTask {
public:
    // Marks the soldier dying. deathKind is the posture it falls from.
    DieTask(CSoldier* soldier, double start, int32_t deathKind);

    // What a dying soldier's record keeps of it: start and end time
    // (float64), pose (int32).
    bool Save(CSaveBuffer& buffer) const;
    // The death as saved, for the soldier (marked dying, nothing drawn);
    // null for a short record or one no death could have written.
    static std::unique_ptr<DieTask> Load(CSaveBuffer& buffer, CSoldier* soldier);

    // The pose the posture falls into, for a draw r in (0, 1).
    static int32_t PoseFor(int32_t deathKind, double r);

    void Apply(double t) override;
    void Animate(double, double) override {}
    // Apply, then the soldier's FinishDeath.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    int32_t mPose = -1;

private:
    explicit DieTask(CSoldier* soldier);
};
