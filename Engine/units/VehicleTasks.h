#pragma once
// The tasks a vehicle is driven with: straight moves at constant or changing
// speed, arcs, turns in place, the hull's sway after a start, stop or turn,
// digging in and switching to towing. The planners chain them end to end;
// the movement tasks carry the track odometers across the chain (each
// constructor stores the running odometers and advances them by what the
// task will add), so the track textures scroll without a jump.

#include "Engine/units/Task.h"

class CVehicle;

// A movement task never lasts longer than its length at this mean speed, or
// than a start from rest to rest takes (2 s), whichever is longer: one
// planned from a hull all but standing (0.001 m/s) would crawl for an hour.
// Slow enough that the creeps and brakes of vehicles queueing keep the
// times their speeds give them.
constexpr double kLeastMeanSpeed = 0.02;
// The longest a straight or curved movement task of this length lasts.
double LongestMoveDuration(double length);

// The part every vehicle task shares: its vehicle, with the vehicle's own
// fields in reach.
class CVehicleTaskBase : public CVehicleTask {
public:
    explicit CVehicleTaskBase(CVehicle* vehicle);
    // The hull's damped swing tau seconds into a sway or rock: sin 4 tau
    // damped by e^(-tau / 1.3), scaled so its first peak (at 0.345 s) is 1.
    static double DampedSwing(double tau);
    // 0 at both ends of [0, 1], 1 in the middle, smooth in between.
    static double Bump(double x);

protected:
    CVehicle& Owner() const;
    // The owner set from PoseAt(t), starting from where it stands.
    void ApplyPose(double t);
    // Half the track width of the vehicle's info (0 without one).
    double HalfWidth() const;
    double Fraction(double t) const { return (t - mStartTime) / (mEndTime - mStartTime); }
};

class VehicleMoveTask : public CVehicleTaskBase {
public:
    // A speed of none drives at 0.01; a move of no length lasts 0.01 s and
    // marks itself zero-length. It lasts at most LongestMoveDuration.
    VehicleMoveTask(CVehicle* vehicle, const Point2d* from, const Point2d* to, double* trackLeft, double* trackRight,
                    double start, double speed);

    // A move of some length sets the vehicle's speed and heading.
    void Begin() override;
    void Apply(double t) override;
    void Animate(double t, double cameraDistanceSq) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d* out) override {
        *out = mTo;
        return true;
    }
    double GetEndSpeed() const override { return mSpeed; }
    // The point between the ends by time; a move of some length faces along
    // it at its speed.
    bool PoseAt(double t, MovePose& pose) const override;

    Point2d mFrom;
    Point2d mTo;
    double mSpeed = 0.0;
    double mTrackLeft0 = 0.0;
    double mTrackRight0 = 0.0;
    // The vehicle drove backwards when the move was planned.
    bool mReverse = false;
};

class VehicleAccelMoveTask : public CVehicleTaskBase {
public:
    // Standstill to standstill over L drives as if starting at L (2 s). A
    // crawl lasts at most LongestMoveDuration: the faster end is raised.
    VehicleAccelMoveTask(CVehicle* vehicle, const Point2d* from, const Point2d* to, double* trackLeft,
                         double* trackRight, double start, double speedFrom, double speedTo);

    // The heading only; the speed follows Apply.
    void Begin() override;
    void Apply(double t) override;
    void Animate(double t, double cameraDistanceSq) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d* out) override {
        *out = mTo;
        return true;
    }
    double GetEndSpeed() const override { return mSpeedTo; }
    // Distance covered at t.
    double Covered(double t) const;
    bool PoseAt(double t, MovePose& pose) const override;

    Point2d mFrom;
    Point2d mTo;
    double mSpeedFrom = 0.0;
    double mSpeedTo = 0.0;
    double mAccel = 0.0;
    double mTrackLeft0 = 0.0;
    double mTrackRight0 = 0.0;
    bool mReverse = false;
};

class VehicleArcMoveTask : public CVehicleTaskBase {
public:
    // rateFrom, rateTo: radians per second along the arc, changing linearly.
    // No mean rate, or no duration, marks the task zero-length (it then
    // lasts 0.01 s). A crawl lasts at most LongestMoveDuration of the arc's
    // length: the faster end is raised.
    VehicleArcMoveTask(CVehicle* vehicle, const Arc2d* arc, double* trackLeft, double* trackRight, double start,
                       double rateFrom, double rateTo);

    void Apply(double t) override;
    void Animate(double t, double cameraDistanceSq) override;
    // The hull's heading at the arc's end (turned about on a reversing arc).
    bool GetDirection(float* out) override;
    bool GetTargetPoint(Point2d* out) override;
    // Angle covered at t.
    double Covered(double t) const;
    bool PoseAt(double t, MovePose& pose) const override;

    double mAccel = 0.0;
    Arc2d mArc;
    double mRateFrom = 0.0;
    double mRateTo = 0.0;
    double mTrackLeft0 = 0.0;
    double mTrackRight0 = 0.0;
    bool mReverse = false;

private:
    double Sign() const { return mArc.sweep < 0.0 ? -1.0 : 1.0; }
    double mInner = 0.0;  // radius of the inner track
    double mOuter = 0.0;
};

class VehicleRotateTask : public CVehicleTaskBase {
public:
    // Turns the short way round; the tracks run in opposite senses.
    VehicleRotateTask(CVehicle* vehicle, const float* fromHeading, const float* toHeading, double* trackLeft,
                      double* trackRight, double start, double rate);

    void Begin() override;
    void Apply(double t) override;
    void Animate(double t, double cameraDistanceSq) override;
    bool GetDirection(float* out) override {
        *out = mToHeading;
        return true;
    }
    bool GetTargetPoint(Point2d*) override { return false; }
    // Standing where it is, turned by time.
    bool PoseAt(double t, MovePose& pose) const override;

    float mFromHeading = 0.0f;
    float mToHeading = 0.0f;
    double mRate = 0.0;
    double mTrackLeft0 = 0.0;
    double mTrackRight0 = 0.0;
};

// A damped swing of the hull along the heading whose first peak is the
// amplitude; runs on the sway queue.
class VehicleSwayTask : public CVehicleTaskBase {
public:
    static constexpr double kDuration = 2.356194490192345;  // 3 pi / 4

    VehicleSwayTask(CVehicle* vehicle, float amplitude, double start);

    void Apply(double) override {}
    void Animate(double t, double cameraDistanceSq) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    float mAmplitude = 0.0f;
};

// Digging in: once finished, the vehicle is dug in facing its heading.
class VehicleDigInTask : public CVehicleTaskBase {
public:
    VehicleDigInTask(CVehicle* vehicle, double start, double end);

    void Apply(double) override {}
    void Animate(double, double) override {}
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }
};

// Switching to or from towing: once finished, the mode is set and the towed
// part stands behind the vehicle.
class VehicleTransportTask : public CVehicleTaskBase {
public:
    VehicleTransportTask(CVehicle* vehicle, double start, double end, int32_t mode);

    void Apply(double) override {}
    void Animate(double, double) override {}
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    int32_t mMode = 0;
};
