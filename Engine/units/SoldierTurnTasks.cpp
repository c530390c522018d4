#include "Engine/units/SoldierTurnTasks.h"

#include <cmath>

#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"

namespace {

// The single-precision constants the turn works with.
constexpr float kTwoPiF = 6.2831855f;
constexpr float kPiF = 3.1415927f;

double Fraction(const CTask& task, double t) { return (t - task.mStartTime) / (task.mEndTime - task.mStartTime); }

}  // namespace

RotateTask::RotateTask(CSoldier* soldier, const float* from, const float* to, double start, double rate)
    : CSoldierTask(soldier) {
    mStartTime = start;
    float d = std::fmod(*to - *from, kTwoPiF);
    if (d > kPiF) d -= kTwoPiF;
    if (d < -kPiF) d += kTwoPiF;
    mFromAngle = std::fmod(*from, kTwoPiF);
    mToAngle = mFromAngle + d;
    mRate = rate < kZeroDuration ? 1.0 : rate;
    const double turn = std::fabs(double(d));
    double duration = turn / mRate;
    // Whole seconds from half a second on (floor, not a cast: an angle that
    // is no number must not reach an integer conversion).
    if (const double whole = std::floor(duration + 0.5); whole >= 1.0) {
        duration = whole;
        mRate = turn / whole;
    }
    mEndTime = start + duration;
    // Also a turn by an angle that is no number.
    if (!(mEndTime > start + kZeroDuration)) gZeroLengthTask = 1;
    mType = kTaskRotate;
}

void RotateTask::Apply(double t) {
    const double f = Fraction(*this, t);
    mSoldier->SetRotation(float(std::fmod(double(mToAngle) * f + double(mFromAngle) * (1.0 - f), ground::kTwoPi)));
}

ArcMoveTask::ArcMoveTask(CSoldier* soldier, const Arc2d& arc, double start, double rate)
    : CSoldierTask(soldier), mArc(arc), mRate(rate) {
    mStartTime = start;
    mEndTime = start + std::fabs(arc.sweep) / rate;
    // Also catches a rate of 0 (an endless or undefined end).
    if (!(mEndTime > start + kZeroDuration)) {
        gZeroLengthTask = 1;
        mEndTime = start + kZeroLengthStandIn;
    }
    mType = kTaskArcMove;
}

Point2d ArcMoveTask::PointAt(double f) const {
    const double a = mArc.startAngle + f * mArc.sweep;
    return {mArc.centreX + mArc.radius * std::cos(a), mArc.centreY + mArc.radius * std::sin(a)};
}

float ArcMoveTask::HeadingAt(double f) const {
    const double quarter = mArc.sweep > 0.0 ? ground::kPi / 2 : -ground::kPi / 2;
    return float(NormalizeAngle(mArc.startAngle + mArc.sweep * f + quarter));
}

void ArcMoveTask::Apply(double t) {
    const double f = Fraction(*this, t);
    mSoldier->SetPosition(PointAt(f));
    mSoldier->SetRotation(HeadingAt(f));
    mSoldier->mDeathPose = kPoseKneeling;
}

bool ArcMoveTask::GetDirection(float* out) {
    *out = HeadingAt(1.0);
    return true;
}

bool ArcMoveTask::GetTargetPoint(Point2d* out) {
    *out = PointAt(1.0);
    return true;
}
