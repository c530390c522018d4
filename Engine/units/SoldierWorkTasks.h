#pragma once
// A soldier's work: one step of laying or clearing mines on a mine field
// (one play of the engineer's clip), and repairing a vehicle until nothing
// is left to mend. The soldier's work orders queue them (SoldierWork.cpp);
// the squad spreads the orders over its members (SquadWork.cpp).
//
// A mining task names its field by ID and looks it up through the AI world
// at each use: the world empties its mine-field list before it deletes the
// soldiers, so a pointer kept here could outlive the field. A field that is
// gone leaves the task nothing to do.

#include <cstdint>

#include "Engine/units/DelayFlag.h"
#include "Engine/units/Task.h"

class CMineField;

// Hit points a repairer mends per attempt, from its skill values (the fifth
// is the repair time): 1 / time, truncated, when that is above 1 (at most a
// whole vehicle's worth); otherwise 1 with probability 1 / time (one traced
// draw), else 0. No skill values, or a time that is no positive number,
// mend nothing.
int32_t RepairPoints(const float* skillValues);

// Ammunition one mine costs ("option.ai.mineprice", 10 without the options).
float MinePrice();

class SoldierMiningTask : public CSoldierTask {
public:
    // One step of minesPerStep mines on the field with that ID, from start
    // for one play of the mining clip; the field counts one more worker.
    SoldierMiningTask(CSoldier* soldier, int32_t fieldId, int32_t minesPerStep, double start);
    // The field counts one worker less; the soldier kneels.
    ~SoldierMiningTask() override;

    // Held open second by second while the squad has no ammunition.
    void Apply(double t) override;
    void Animate(double, double) override {}
    // The step's work when it ends: lays the mines (the squad pays for them).
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    // The field, or null when the AI world no longer has it.
    CMineField* Field() const;

    int32_t mMinesPerStep = 0;
    int32_t mFieldId = -1;
};

class SoldierMineCleaningTask : public SoldierMiningTask {
public:
    SoldierMineCleaningTask(CSoldier* soldier, int32_t fieldId, int32_t minesPerStep, double start);

    // The field is being cleared from now on.
    void Begin() override;
    // Clearing needs no ammunition: never held.
    void Apply(double t) override;
    // Clears the mines when the step ends; an unskilled squad may set one off.
    void Update(double t) override;
};

class SoldierRepairTask : public CSoldierTask {
public:
    // Runs from start until a repair attempt finds nothing left to mend.
    SoldierRepairTask(CSoldier* soldier, int32_t vehicleId, double start);
    ~SoldierRepairTask() override;

    // One repair attempt a second; a new repair clip whenever one ends.
    void Apply(double t) override;
    void Animate(double, double) override {}
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    int32_t mVehicleId;
    CDelayFlag mAnimChangeFlag;  // a repair clip is playing
    CDelayFlag mTryRepair;       // an attempt was made less than a second ago
};
