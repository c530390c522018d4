#include "Engine/units/VehicleTasks.h"

#include <algorithm>
#include <cmath>

#include "Engine/models/ModelsPool.h"
#include "Engine/units/Vehicle.h"

namespace {

// Closer than this in the camera's squared distance, tasks add visual detail.
constexpr double kDetailDistanceSq = 1e4;
// Apart by this on either axis, two points make a direction.
constexpr double kSamePoint = 0.001;
// The engine's shake: three sines, scaled so the peak is 1.5.
constexpr double kShakeScale = 1.5 / 2.536768551;
// The sway's damped swing, scaled so its first peak is the amplitude.
constexpr double kSwayPeak = 0.7529944568;
constexpr double kSwayDamping = 1.3;

bool Apart(const Point2d& a, const Point2d& b) {
    return std::fabs(a.x - b.x) >= kSamePoint || std::fabs(a.y - b.y) >= kSamePoint;
}

double Heading(const Point2d& from, const Point2d& to, bool reverse) {
    const double h = std::atan2(to.y - from.y, to.x - from.x);
    return reverse ? NormalizeAngle(h + ground::kPi) : h;
}

// 0 at both ends, 1 in the middle, smooth in between.
double Bump(double x) {
    if (x < 0.25) return 8.0 * x * x;
    if (x < 0.75) return 1.0 - 8.0 * (x - 0.5) * (x - 0.5);
    return 8.0 * (x - 1.0) * (x - 1.0);
}

// Wraps a turn into [-pi, pi]: the remainder by 2 pi, then one correction.
double WrapOnce(double a) {
    a = std::fmod(a, ground::kTwoPi);
    if (a > ground::kPi) a -= ground::kTwoPi;
    else if (a < -ground::kPi) a += ground::kTwoPi;
    return a;
}

// Standing still at both ends, a straight move lasts this long.
constexpr double kRestToRest = 2.0;

// The speeds (or rates) at the two ends of a task over a way that would
// take longer than longest: the faster end is raised until it takes that
// long. The slower end, where a brake or a start meets its neighbour,
// stays.
void WithinLongest(double& from, double& to, double way, double longest) {
    const double least = way / longest;
    if (!((from + to) / 2.0 < least)) return;
    if (from >= to)
        from = 2.0 * least - to;
    else
        to = 2.0 * least - from;
}

}  // namespace

double LongestMoveDuration(double length) { return std::max(kRestToRest, length / kLeastMeanSpeed); }

// ---- the shared part

CVehicleTaskBase::CVehicleTaskBase(CVehicle* vehicle) : CVehicleTask(vehicle) {}

double CVehicleTaskBase::Bump(double x) { return ::Bump(x); }

CVehicle& CVehicleTaskBase::Owner() const { return *static_cast<CVehicle*>(mVehicle); }

double CVehicleTaskBase::DampedSwing(double tau) {
    return std::sin(4.0 * tau) / std::exp(tau / kSwayDamping) / kSwayPeak;
}

void CVehicleTaskBase::ApplyPose(double t) {
    CVehicle& v = Owner();
    MovePose pose = v.CurrentPose();
    if (PoseAt(t, pose)) v.SetPose(pose);
}

double CVehicleTaskBase::HalfWidth() const {
    const CVehicleInfo* info = Owner().mpInfo;
    return info ? double(info->mWidth) / 2.0 : 0.0;
}

// ---- straight, constant speed

VehicleMoveTask::VehicleMoveTask(CVehicle* vehicle, const Point2d* from, const Point2d* to, double* trackLeft,
                                 double* trackRight, double start, double speed)
    : CVehicleTaskBase(vehicle), mFrom(*from), mTo(*to), mSpeed(speed < kZeroDuration ? 0.01 : speed),
      mReverse(vehicle->mReverse) {
    mType = kTaskVehicleMove;
    const double length = Distance(mFrom, mTo);
    mSpeed = std::max(mSpeed, length / LongestMoveDuration(length));
    mStartTime = start;
    mEndTime = start + GuardDuration(length / mSpeed);
    mTrackLeft0 = *trackLeft;
    mTrackRight0 = *trackRight;
    *trackLeft += length;
    *trackRight += length;
}

void VehicleMoveTask::Begin() {
    if (!Apart(mFrom, mTo)) return;
    CVehicle& v = Owner();
    v.mSpeed = mSpeed;
    v.mReverse = mReverse;
    v.SetRotation(float(Heading(mFrom, mTo, mReverse)));
}

bool VehicleMoveTask::PoseAt(double t, MovePose& pose) const {
    const double f = Fraction(t);
    pose.at = mFrom * (1.0 - f) + mTo * f;
    if (Apart(mFrom, mTo)) {
        pose.rotation = float(Heading(mFrom, mTo, mReverse));
        pose.speed = mSpeed;
        pose.reverse = mReverse;
    }
    return true;
}

void VehicleMoveTask::Apply(double t) { ApplyPose(t); }

void VehicleMoveTask::Animate(double t, double cameraDistanceSq) {
    CVehicle& v = Owner();
    if (cameraDistanceSq < kDetailDistanceSq) {
        const double dt = t - mStartTime;
        v.mSwayPitch = (std::sin(8.0 * dt) + std::sin(3.0 * dt) + std::sin(dt)) * kShakeScale;
        const double run = Distance(mFrom, mTo) * Fraction(t) * (mReverse ? -1.0 : 1.0);
        v.mTrackLeft = mTrackLeft0 + run;
        v.mTrackRight = mTrackRight0 + run;
    }
    v.mMoveState = 2;
}

// ---- straight, changing speed

VehicleAccelMoveTask::VehicleAccelMoveTask(CVehicle* vehicle, const Point2d* from, const Point2d* to,
                                           double* trackLeft, double* trackRight, double start, double speedFrom,
                                           double speedTo)
    : CVehicleTaskBase(vehicle), mFrom(*from), mTo(*to), mSpeedFrom(speedFrom), mSpeedTo(speedTo),
      mReverse(vehicle->mReverse) {
    mType = kTaskVehicleAccelMove;
    const double length = Distance(mFrom, mTo);
    if (mSpeedFrom < kZeroDuration && mSpeedTo < kZeroDuration)
        mSpeedFrom = length > kZeroDuration ? length : 0.01;
    else if (length > kZeroDuration)
        WithinLongest(mSpeedFrom, mSpeedTo, length, LongestMoveDuration(length));
    double duration = length / ((mSpeedFrom + mSpeedTo) / 2.0);
    // Not a zero-length task: the chain keeps it (a start from or stop at
    // the very point).
    if (!(duration >= kZeroDuration)) {
        duration = kZeroLengthStandIn;
        mAccel = 0.0;
    } else {
        mAccel = (mSpeedTo - mSpeedFrom) / duration;
    }
    mStartTime = start;
    mEndTime = start + duration;
    mTrackLeft0 = *trackLeft;
    mTrackRight0 = *trackRight;
    *trackLeft += length;
    *trackRight += length;
}

void VehicleAccelMoveTask::Begin() {
    if (!Apart(mFrom, mTo)) return;
    CVehicle& v = Owner();
    v.mReverse = mReverse;
    v.SetRotation(float(Heading(mFrom, mTo, mReverse)));
}

double VehicleAccelMoveTask::Covered(double t) const {
    const double dt = t - mStartTime;
    return mAccel * dt * dt / 2.0 + mSpeedFrom * dt;
}

bool VehicleAccelMoveTask::PoseAt(double t, MovePose& pose) const {
    const double f = Fraction(t);
    pose.speed = mSpeedFrom * (1.0 - f) + mSpeedTo * f;
    const double length = Distance(mFrom, mTo);
    pose.at = length < kZeroDuration ? mFrom : mFrom + (mTo - mFrom) * (Covered(t) / length);
    if (Apart(mFrom, mTo)) {
        pose.rotation = float(Heading(mFrom, mTo, mReverse));
        pose.reverse = mReverse;
    }
    return true;
}

void VehicleAccelMoveTask::Apply(double t) {
    ApplyPose(t);
    Owner().mMoveState = mSpeedFrom < mSpeedTo ? 1 : 2;
}

void VehicleAccelMoveTask::Animate(double t, double cameraDistanceSq) {
    if (cameraDistanceSq >= kDetailDistanceSq) return;
    CVehicle& v = Owner();
    const double run = Covered(t) * (mReverse ? -1.0 : 1.0);
    v.mTrackLeft = mTrackLeft0 + run;
    v.mTrackRight = mTrackRight0 + run;
}

// ---- along an arc

VehicleArcMoveTask::VehicleArcMoveTask(CVehicle* vehicle, const Arc2d* arc, double* trackLeft, double* trackRight,
                                       double start, double rateFrom, double rateTo)
    : CVehicleTaskBase(vehicle), mArc(*arc), mRateFrom(rateFrom), mRateTo(rateTo), mReverse(vehicle->mReverse) {
    mType = kTaskVehicleArcMove;
    const double length = std::fabs(mArc.sweep) * mArc.radius;
    if ((rateFrom + rateTo) / 2.0 >= kZeroDuration && length > kZeroDuration)
        WithinLongest(mRateFrom, mRateTo, std::fabs(mArc.sweep), LongestMoveDuration(length));
    const double mean = (mRateFrom + mRateTo) / 2.0;
    double duration = std::fabs(mArc.sweep) / mean;
    // No mean rate would make the arc endless (or no number): it lasts the
    // stand-in instead, at a constant rate.
    if (!(mean >= kZeroDuration) || !(start + kZeroDuration < start + duration)) {
        gZeroLengthTask = 1;
        duration = kZeroLengthStandIn;
        mAccel = 0.0;
    } else {
        mAccel = (mRateTo - mRateFrom) / duration;
    }
    mStartTime = start;
    mEndTime = start + duration;
    mInner = mArc.radius - HalfWidth() * Sign();
    mOuter = mArc.radius + HalfWidth() * Sign();
    mTrackLeft0 = *trackLeft;
    mTrackRight0 = *trackRight;
    const double dir = mReverse ? -1.0 : 1.0;
    *trackLeft = mTrackLeft0 + dir * mArc.sweep * mInner;
    *trackRight = mTrackRight0 + dir * mArc.sweep * mOuter;
}

double VehicleArcMoveTask::Covered(double t) const {
    const double dt = t - mStartTime;
    return mAccel * dt * dt / 2.0 + mRateFrom * dt;
}

bool VehicleArcMoveTask::PoseAt(double t, MovePose& pose) const {
    const double angle = mArc.startAngle + Sign() * Covered(t);
    const double f = Fraction(t);
    pose.speed = (mRateFrom * (1.0 - f) + mRateTo * f) * mArc.radius;
    const double heading = mArc.TangentAtAngle(angle);
    pose.at = mArc.PointAtAngle(angle);
    pose.rotation = float(mReverse ? heading + ground::kPi : heading);
    pose.reverse = mReverse;
    return true;
}

void VehicleArcMoveTask::Apply(double t) { ApplyPose(t); }

void VehicleArcMoveTask::Animate(double t, double cameraDistanceSq) {
    CVehicle& v = Owner();
    const double dir = mReverse ? -1.0 : 1.0;
    if (cameraDistanceSq < kDetailDistanceSq) {
        const double a = Covered(t);
        v.mTrackLeft = mTrackLeft0 + dir * a * mInner;
        v.mTrackRight = mTrackRight0 + dir * a * mOuter;
    }
    const double k = std::min(std::fabs(mArc.sweep / ground::kPi), 1.0) * Sign() * dir;
    const double bump = Bump(Fraction(t));
    v.mLean = float(bump * k);
    v.mSwayRoll = bump * 2.0 * k;
    v.mMoveState = 2;
}

bool VehicleArcMoveTask::GetDirection(float* out) {
    // The hull's, as PoseAt gives it: the planners start a turn on the spot
    // or the next drive from it, and a reversing hull faces away from its way.
    const double heading = mArc.HeadingAt(1.0);
    *out = float(mReverse ? NormalizeAngle(heading + ground::kPi) : heading);
    return true;
}

bool VehicleArcMoveTask::GetTargetPoint(Point2d* out) {
    *out = mArc.PointAtAngle(mArc.startAngle + mArc.sweep);
    return true;
}

// ---- turn in place

VehicleRotateTask::VehicleRotateTask(CVehicle* vehicle, const float* fromHeading, const float* toHeading,
                                     double* trackLeft, double* trackRight, double start, double rate)
    : CVehicleTaskBase(vehicle), mRate(rate) {
    mType = kTaskVehicleRotate;
    const double turn = WrapOnce(double(*toHeading) - double(*fromHeading));
    mFromHeading = float(WrapOnce(double(*fromHeading)));
    mToHeading = float(double(mFromHeading) + turn);
    double duration = std::fabs(turn) / rate;
    // A turn of none still takes its stand-in; the chain keeps it. So does
    // a turn at no rate, which would never end.
    if (!(duration >= kZeroDuration) || !std::isfinite(duration)) duration = kZeroLengthStandIn;
    mStartTime = start;
    mEndTime = start + duration;
    mTrackLeft0 = *trackLeft;
    mTrackRight0 = *trackRight;
    *trackLeft -= turn * HalfWidth();
    *trackRight += turn * HalfWidth();
}

void VehicleRotateTask::Begin() { Owner().mSpeed = 0.0; }

bool VehicleRotateTask::PoseAt(double t, MovePose& pose) const {
    const double f = Fraction(t);
    pose.rotation = float(double(mFromHeading) * (1.0 - f) + double(mToHeading) * f);
    pose.speed = 0.0;
    return true;
}

void VehicleRotateTask::Apply(double t) { ApplyPose(t); }

void VehicleRotateTask::Animate(double, double cameraDistanceSq) {
    CVehicle& v = Owner();
    if (cameraDistanceSq < kDetailDistanceSq) {
        const double a = (double(v.mRotation) - double(mFromHeading)) * HalfWidth();
        v.mTrackLeft = mTrackLeft0 - a;
        v.mTrackRight = mTrackRight0 + a;
    }
    v.mMoveState = 2;
}

// ---- the hull's sway

VehicleSwayTask::VehicleSwayTask(CVehicle* vehicle, float amplitude, double start)
    : CVehicleTaskBase(vehicle), mAmplitude(amplitude) {
    mType = kTaskVehicleSway;
    mStartTime = start;
    mEndTime = start + kDuration;
}

void VehicleSwayTask::Animate(double t, double cameraDistanceSq) {
    if (cameraDistanceSq >= kDetailDistanceSq) return;
    const double dt = t - mStartTime;
    Owner().mSwayPitch = double(mAmplitude) * DampedSwing(dt);
}

// ---- digging in and towing

VehicleDigInTask::VehicleDigInTask(CVehicle* vehicle, double start, double end) : CVehicleTaskBase(vehicle) {
    mType = kTaskVehicleDigIn;
    mStartTime = start;
    mEndTime = end;
    vehicle->mDugInHeading = vehicle->mRotation;
}

void VehicleDigInTask::Update(double) {
    CVehicle& v = Owner();
    v.mDugIn = true;
    v.mDugInHeading = v.mRotation;
}

VehicleTransportTask::VehicleTransportTask(CVehicle* vehicle, double start, double end, int32_t mode)
    : CVehicleTaskBase(vehicle), mMode(mode) {
    mType = kTaskVehicleTransport;
    mStartTime = start;
    mEndTime = end;
}

void VehicleTransportTask::Update(double) {
    CVehicle& v = Owner();
    v.mTransportMode = mMode != 0;
    v.PlaceTowedPart();
}
