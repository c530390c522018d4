/*
 * Computes a plane's altitude, pitch, roll and gun fire over time while its ground track is flown.
 * Each altitude task fixes its start, end and signed acceleration when built, so the altitude at a
 * given moment follows from the time alone. Apply writes the altitude, Animate the attitude, and
 * Update puts the plane in its exact final state. The strafing dive also aims from the pitch, so
 * there the altitude and pitch must be set before the aim is worked out.
 */
#include "Engine/units/PlaneTasks.h"

#include <cmath>
#include <numbers>

#include "ailib/aarmament.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/Plane.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

namespace {

// A tracer of the strafing gun flies this long; its shell lands then.
constexpr double kStrafeShotFlight = 2.0;

// An acceleration of none, or a change it cannot make, gives no time.
double ChangeDuration(double from, double to, double accel) {
    if (accel == 0.0) return 0.0;
    // Half the change is covered in half the time, so the change equals accel * T * T / 4. From 0
    // to 100 at 4 this gives 10 s.
    const double d = 2.0 * std::sqrt((to - from) / accel);
    // A change against the sign of the acceleration takes the root of a negative number; that NaN
    // becomes 0 here.
    return std::isfinite(d) ? d : 0.0;
}

}  // namespace

// ---- altitude

PlaneAltitudeTask::PlaneAltitudeTask(CPlane* plane, float accel, double start, double fromAltitude,
                                     double toAltitude)
    : CVehicleTaskBase(plane), mFromAltitude(fromAltitude), mToAltitude(toAltitude), mPlane(plane) {
    mAccel = fromAltitude < toAltitude ? accel : -accel;
    mStartTime = start;
    mEndTime = start + GuardDuration(ChangeDuration(fromAltitude, toAltitude, mAccel));
}

PlaneAltitudeTask::PlaneAltitudeTask(CPlane* plane, double start, double end, double fromAltitude,
                                     double toAltitude)
    : CVehicleTaskBase(plane), mFromAltitude(fromAltitude), mToAltitude(toAltitude), mPlane(plane) {
    const double duration = GuardDuration(end - start);
    mStartTime = start;
    mEndTime = start + duration;
    // Inverse of the duration formula, with the sign taken from the direction: 100 down in 10 s
    // gives -4. Halving the time, as KeepAboveGround does, quadruples the acceleration.
    mAccel = float((toAltitude - fromAltitude) * 4.0 / (duration * duration));
}

double PlaneAltitudeTask::GetDuration(double fromAltitude, double toAltitude, double accel) {
    return ChangeDuration(fromAltitude, toAltitude, toAltitude > fromAltitude ? accel : -accel);
}

// Changes nothing in the plane, so PlannedAltitude can ask for future moments. With 0 to 100 at 4
// over 10 s, both branches give 50 at 5 s, and the second reaches 100 at 10 s.
double PlaneAltitudeTask::AltitudeAt(double t) const {
    const double tau = t - mStartTime;
    const double T = mEndTime - mStartTime;
    if (tau < T / 2.0) return mFromAltitude + mAccel * tau * tau / 2.0;
    return 2.0 * mFromAltitude - mToAltitude + mAccel * tau * (T - tau / 2.0);
}

void PlaneAltitudeTask::ApplyAltitude(double t) { Plane().mAltitude = AltitudeAt(t); }

void PlaneAltitudeTask::Apply(double t) { ApplyAltitude(t); }

void PlaneAltitudeTask::Update(double) { Plane().mAltitude = mToAltitude; }

// ---- climb

PlaneClimbTask::PlaneClimbTask(CPlane* plane, float accel, double start, double fromAltitude, double toAltitude,
                               double distance)
    : PlaneAltitudeTask(plane, accel, start, fromAltitude, toAltitude),
      mMaxPitch(std::atan2(fromAltitude - toAltitude, distance)) {}

PlaneClimbTask::PlaneClimbTask(CPlane* plane, double start, double end, double fromAltitude, double toAltitude,
                               double distance)
    : PlaneAltitudeTask(plane, start, end, fromAltitude, toAltitude),
      mMaxPitch(std::atan2(fromAltitude - toAltitude, distance)) {}

void PlaneClimbTask::Animate(double t, double) { Plane().mPitch = Bump(Fraction(t)) * mMaxPitch; }

void PlaneClimbTask::Update(double) {
    Plane().mAltitude = mToAltitude;
    // The last Animate may fall short of the end, so the nose is levelled explicitly.
    Plane().mPitch = 0.0;
}

// ---- strafing dive

PlaneStrafeTask::PlaneStrafeTask(CPlane* plane, int32_t shots, double start, double end, double fromAltitude,
                                 double toAltitude, double distance)
    : PlaneClimbTask(plane, start, end, fromAltitude, toAltitude, distance) {
    const double T = mEndTime - mStartTime;
    mShots = shots > 0 ? shots : 0;
    // Shots share a third of the dive: 4 shots in a 6 s dive come 0.5 s apart, in the window from
    // 3 s to 5 s.
    mShotInterval = mShots ? (T / 3.0) / mShots : 0.0;
    mNextShot = mFireFrom = start + T / 2.0;
    mFireTo = start + T / 2.0 + T / 3.0;
    // A level pass has nothing ahead to aim at.
    if (!plane->mpGun || mMaxPitch == 0.0) mShots = 0;
}

void PlaneStrafeTask::Apply(double t) {
    ApplyAltitude(t);
    CPlane& plane = Plane();
    if (!(mFireFrom < t && t < mFireTo)) {
        plane.mMGunFiring = false;
        return;
    }
    // The aim below needs the pitch for this very moment, not the one left by an earlier frame.
    Animate(t, 0.0);
    const double slope = std::tan(plane.mPitch);
    // Without a downward slope the gun has no ground point in front of it.
    if (!(slope > 1e-9) || !std::isfinite(slope)) {
        plane.mMGunFiring = false;
        return;
    }
    // Distance ahead at which the line of the nose has dropped by the plane's altitude: altitude
    // 100 with slope 0.5 gives 200.
    const double s = plane.mAltitude / slope;
    const Point2d aim{plane.CAIObject::mPosition.x + s * std::cos(plane.mRotation),
                      plane.CAIObject::mPosition.y + s * std::sin(plane.mRotation)};
    const float z = GroundHeightAt(float(aim.x), float(aim.y));
    plane.mMGunFiring = true;
    plane.mMGunShotPoint = Vector3(float(aim.x), float(aim.y), z);
    if (mShots == 0 || !(t > mNextShot)) return;
    --mShots;
    // Advances from the planned time, not from t, so after a slow update the following ones catch
    // up, one shot each, until the window closes.
    mNextShot += mShotInterval;
    const Vector3 from(float(plane.CAIObject::mPosition.x), float(plane.CAIObject::mPosition.y), float(plane.GetWorldHeight()));
    CTracer::FireArc(from, plane.mMGunShotPoint, 0.0, t, t + kStrafeShotFlight);
    if (AUnitWorld* world = GetUnitWorld())
        if (plane.mpGun && plane.mpGun->mExplosive)
            world->addImpact(aim, plane.mpGun->mExplosive.get(), t + kStrafeShotFlight);
    // The shot is paid for even when there is no world or explosive to make an impact.
    plane.SpendShot();
}

// ---- half loop

PlaneTurnAroundTask::PlaneTurnAroundTask(CPlane* plane, float accel, double start, double fromAltitude,
                                         double toAltitude)
    : PlaneAltitudeTask(plane, accel, start, fromAltitude, toAltitude) {
    mType = kTaskPlaneTurnAround;
}

void PlaneTurnAroundTask::Animate(double t, double) {
    const double tau = t - mStartTime;
    const double T = mEndTime - mStartTime;
    const double f = tau / T;
    // Pitch runs smoothly from 0 through a quarter turn at mid-time to a half turn at the end. The
    // roll completes its half turn by mid-time, with its two curves meeting at one half at T / 4,
    // and then holds.
    Plane().mPitch = std::numbers::pi * (tau < T / 2.0 ? 2.0 * f * f : 1.0 - 2.0 * (tau - T) * (tau - T) / (T * T));
    double roll = 1.0;
    if (tau < T / 4.0)
        roll = 8.0 * f * f;
    else if (tau < T / 2.0)
        roll = 1.0 - 2.0 * (2.0 * tau - T) * (2.0 * tau - T) / (T * T);
    Plane().mRoll = std::numbers::pi * roll;
}

void PlaneTurnAroundTask::Update(double) {
    CPlane& plane = Plane();
    plane.mRoll = 0.0;
    plane.mPitch = 0.0;
    // Half a turn of pitch plus half a turn of roll is the same attitude as level flight the other
    // way, so zeroing both and turning the heading makes no visible jump.
    plane.SetRotation(std::fmod(plane.mRotation + 3.1415927f, 2.0f * 3.1415927f));
}

// ---- banked turn

PlaneTurnTask::PlaneTurnTask(CPlane* plane, const Arc2d* arc, double* trackLeft, double* trackRight, double start,
                             double rateFrom, double rateTo)
    : VehicleArcMoveTask(plane, arc, trackLeft, trackRight, start, rateFrom, rateTo), mPlane(plane) {}

void PlaneTurnTask::Animate(double t, double cameraDistanceSq) {
    VehicleArcMoveTask::Animate(t, cameraDistanceSq);
    // The bank grows with the length of the turn: a quarter turn gives 0.5, and from half a turn
    // on it stays at 1.
    const double e = std::min(std::fabs(mArc.sweep) / std::numbers::pi, 1.0);
    mPlane->mRoll = Bump(Fraction(t)) * (mArc.sweep < 0.0 ? e : -e);
}

// ---- engine start

PlaneEngineStartTask::PlaneEngineStartTask(CPlane* plane, double start) : CVehicleTaskBase(plane), mPlane(plane) {
    mStartTime = start;
    mEndTime = start + kDuration;
}

void PlaneEngineStartTask::Animate(double t, double) {
    const double tau = t - mStartTime;
    // The angle grows with the square of the time, so the propeller spins up evenly: 12 at 1 s, 48
    // at 2 s.
    mPlane->mPropellerAngle = 12.0 * tau * tau;
    if (tau > kEngineOnAfter) mPlane->mEngineOn = true;
}
