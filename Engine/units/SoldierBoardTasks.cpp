#include "Engine/units/SoldierBoardTasks.h"

#include <cmath>

#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierOptions.h"
#include "Engine/units/Vehicle.h"

namespace {

// A boarding of no duration still lasts this long in the queue.
constexpr double kInstantBoarding = 0.001;
// The pose a soldier getting in or out would fall in.
constexpr int32_t kBoardingDeathPose = 34;
constexpr float kDefaultLandingVelocity = 2.5f;

// Metres per second of the fall; a setting that would never land takes the default.
double LandingVelocity() {
    const double v = soldier_options::Float(&AIOptions::HumanLandingVel, kDefaultLandingVelocity);
    return v >= kZeroDuration ? v : kDefaultLandingVelocity;
}

Point2d Middle(const Point2d& a, const Point2d& b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

bool AtDoor(const Point2d& p, const Point2d& door) {
    return std::fabs(p.x - door.x) < 1e-6 && std::fabs(p.y - door.y) < 1e-6;
}

}  // namespace

void VehicleDoorPoints(const CVehicle& vehicle, Point2d& a, Point2d& b) {
    OrientedRect footprint;
    vehicle.GetFootprint(footprint);
    footprint.Inflate(kDoorClearance);
    a = Middle(footprint.GetCorner1(), footprint.GetCorner4());
    b = Middle(footprint.GetCorner2(), footprint.GetCorner3());
}

// ---- loading

SoldierLoadingTask::SoldierLoadingTask(CSoldier* soldier, double start, const String& crewPlace, double duration)
    : CSoldierTask(soldier), mCrewPlace(crewPlace), mDuration(duration) {
    mStartTime = start;
    // A negative time from a model would end the task before it starts.
    mEndTime = start + (duration >= kZeroDuration ? duration : kInstantBoarding);
}

void SoldierLoadingTask::Begin() {
    // Aboard at once: from here on no search finds the soldier.
    if (!(mDuration >= kZeroDuration)) mSoldier->SetInVehicle(true);
    mSoldier->mAnimStartTime = mStartTime;
    if (!mCrewPlace.IsEmpty() && mSoldier->mVisual) mSoldier->mVisual->mCrewPlace = mCrewPlace.str();
    mSoldier->mAnimState = kAnimLoading;
    mSoldier->mDeathPose = kBoardingDeathPose;
}

void SoldierLoadingTask::Update(double) {
    mSoldier->SetInVehicle(true);
    mSoldier->SetPosition(kAboardPoint);
    mSoldier->mAnimState = mSoldier->mTargetAnimState = kAnimStayAlert;
}

// ---- unloading

SoldierUnLoadingTask::SoldierUnLoadingTask(CSoldier* soldier, const CVehicle& transport, double start)
    : CSoldierTask(soldier) {
    mStartTime = start;
    mEndTime = start + kDuration;
    mSoldier->mAnimStartTime = start;
    mSoldier->SetInVehicle(false);
    Point2d a, b;
    VehicleDoorPoints(transport, a, b);
    // A squad unloading its members has set each at a door and aimed its
    // walk beyond that door: the soldier keeps it. Otherwise a door is drawn.
    const Point2d& at = mSoldier->CAIObject::mPosition;
    const Point2d door = AtDoor(at, a) ? a : AtDoor(at, b) ? b : TracedRand() < 0.5 ? a : b;
    const Point2d& centre = transport.CAIObject::mPosition;
    mSoldier->SetRotation(float(std::atan2(door.y - centre.y, door.x - centre.x)));
    mSoldier->SetPosition(door);
}

SoldierUnLoadingTask::~SoldierUnLoadingTask() { mSoldier->mAnimState = mSoldier->mTargetAnimState; }

void SoldierUnLoadingTask::Begin() {
    mSoldier->mAnimStartTime = mStartTime;
    mSoldier->mAnimState = kAnimUnloading;
    mSoldier->mDeathPose = kBoardingDeathPose;
}

void SoldierUnLoadingTask::Update(double) { mSoldier->mAnimState = kAnimWalkAlert; }

// ---- the parachute

SoldierParachuteTask::SoldierParachuteTask(CSoldier* soldier, double start, const Vector3& from, const Vector3& to)
    : CSoldierTask(soldier), mFrom(from), mTo(to) {
    mStartTime = start;
    const double length = double(from.Distance(to)) / LandingVelocity();
    mEndTime = start + (length < kZeroDuration ? kZeroLengthStandIn : length);
    mSoldier->mInvulnerable = true;
}

SoldierParachuteTask::~SoldierParachuteTask() { mSoldier->mInvulnerable = false; }

void SoldierParachuteTask::Apply(double t) {
    const double f = (t - mStartTime) / (mEndTime - mStartTime);
    // The canopy opens over the first twentieth and the landing takes the last tenth.
    float blend = 0.0f;
    if (f < 0.05) blend = float((f - 0.05) * 20.0 * 0.09);
    else if (f > 0.9) blend = float((f - 0.9) * 10.0);
    mSoldier->mDropBlend = blend;
    const float g = float(f);
    const Vector3 at = mFrom * (1.0f - g) + mTo * g;
    mSoldier->SetPosition3D(at.x, at.y, at.z);
}

void SoldierParachuteTask::Update(double t) {
    CSoldierTask::Update(t);
    mSoldier->mInvulnerable = false;
}
