#pragma once
// A boat: a vehicle that keeps the vehicle's movement, combat and update,
// rocks on the waves, sails straight to its points (no crew, road or
// blocking checks), keeps its hull over water and, destroyed, sinks to the bottom before it becomes a
// wreck. Its quadtree item sits at the water level plus the sink depth.
//
// The wave clock is the world time plus an offset in [0, 1] drawn from the
// boat's ID; the wave cycles end at whole turns of that clock, so boats rock
// out of step and a replay rocks the same way.
//
// Saved record: the vehicle's, then death follows uint8 (1 for a sinking
// boat, else 0) and wave time, the two frequency factors and the sink depth
// (float64 each), then (death follows) the sinking's record
// (DrownBoatTask.h): a boat saved sinking loads sinking and becomes its wreck on the bottom (a dying
// one whose record says no death follows, written before sinkings were
// kept, loads dead).
// Load refuses a record of another kind or type flag.

#include <cstdint>

#include "Engine/units/Vehicle.h"

class DrownBoatTask;

class CBoat : public CVehicle {
public:
    // Bytes the boat adds after the vehicle's record when it is not sinking.
    static constexpr uint32_t kBoatBytes = 33;
    // The quadtree box reaches this far above and below the hull.
    static constexpr float kBoxHalfHeight = 2.0f;

    CBoat(CUnit* parent, const Point2d& position, float rotation, const WString& typeName);
    CBoat();

    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool IsOwnKind(int32_t kind) const override { return kind == kUnitBoat; }
    // The vehicle's visual update, then the wave rocking (none for a wreck).
    void UpdateVisual(double t, double cameraDistanceSq) override;
    // Straight to the point from where the plan ends, kept over water: a
    // leg toward the shore ends short of where the water ends. Refused
    // within 0.5, and when no such leg passes the plan check (the reason in
    // AI.log).
    bool OnPath(double t, const Point2d& point, double speed) override;
    // How far short of where the water ends a leg toward the shore stops.
    double ShoreMargin() const;
    // The point shorter short of where the hull, headed from from to to,
    // first reaches over land on the way there; false when it never does
    // (or does within reach of from).
    bool WaterEndsAt(const Point2d& from, const Point2d& to, double shorter, Point2d& out) const;
    // Around the outline to the point; refused when the drive is damaged.
    bool OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) override;
    // Damage, then a hit sway; a killing blast sinks the boat (Die).
    void OnExplosion(double t, const CPendingImpact& impact) override;
    // Stops and sinks: the wreck comes when the hull reaches the bottom.
    void Die(double t) override;
    // A killing shell's sway would cut the sinking short: it is queued anew.
    void OnPiercingShell(const Point2d* shooterPos, CPiercingShell* shell, int32_t shooterId, double t,
                         Point2d aim) override;
    // The footprint's box around the hull at the water level plus the sink depth.
    void ComputeBounds() override;
    // After the sinking task moved the hull.
    void RefreshBounds();
    // The sinking queued (or running); null afloat.
    const DrownBoatTask* Sinking() const;

    // The offset of the boat's wave clock, in [0, 1], from its ID.
    double WaveOffset() const;
    // The sinking depth from the water level to the ground under the boat
    // (the terrain's interpolated height there; 0 on a bottom above the water).
    double BottomDepth() const;

    double mWaveTime = 0.0;
    double mWaveFreqA = 0.0;
    double mWaveFreqB = 0.0;
    double mSinkDepth = 0.0;

private:
    // From the current depth to the bottom, starting at t.
    void QueueSinking(double t);
    // A leg from from to point round the standing hull that stops the
    // straight one: beside it on the side PathAround picks, else on the
    // other, at a give-way clearance, else closer; each way planned and
    // checked as any leg (PlanPath). False, nothing queued, when none passes.
    bool SailRound(double t, const Point2d& from, const Point2d& point, const CVehicle& other,
                   const traffic::DriveShape& shape, double speed);
};
