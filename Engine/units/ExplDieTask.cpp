/*
 * Throws a soldier away from a blast while a matching death pose plays. The constructor does the
 * deciding: it turns the blast direction slightly at random, derives the throw distance and the
 * quadrant, and from the quadrant and posture picks the pose, whose frame count sets the end time.
 * Apply slides the body between the two stored points, and Update finishes the death. Load
 * restores those results without drawing again.
 */
#include "Engine/units/ExplDieTask.h"

#include <cmath>

#include "Engine/core/SaveBuffer.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"

namespace {

// Quadrant of the blast from the heading: 0 ahead, 1 right, 2 left, 3 behind.
int32_t Quadrant(double a) {
    constexpr double kPi = ground::kPi;
    // The rear quadrant straddles the seam at -pi and pi, so it is tested at both ends of the
    // range.
    if (a < -3 * kPi / 4) return 3;
    if (a < -kPi / 4) return 1;
    if (a < kPi / 4) return 0;
    if (a < 3 * kPi / 4) return 2;
    return 3;
}

// The blast deaths are numbered 0..11.
constexpr int32_t kLastBlastDeath = 11;

bool Finite(const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The first blast pose of a posture; -1 for one that has none.
int32_t PostureBase(int32_t posture) {
    // Bases lie four apart to leave room for the four quadrants: 0 to 3, 4 to 7 and 8 to 11.
    if (posture == kAnimBendDown) return 0;
    if (posture == kAnimCrawl || (posture >= kAnimCrawlAlert && posture <= kAnimCrawlNotShot_CrawlAlert)) return 4;
    if ((posture >= kAnimWalk && posture <= kAnimWalkGrenade) ||
        (posture >= kAnimStayAlert && posture <= kAnimStayGrenade) ||
        (posture >= kAnimSorAlert && posture <= kAnimSorGrenade))
        return 8;
    return -1;
}

}  // namespace

ExplDieTask::ExplDieTask(CSoldier* soldier, int32_t posture, const Point2d& position, const Point2d& blast,
                         double start)
    : CSoldierTask(soldier) {
    mType = kTaskDie;
    soldier->mDying = true;
    const Point2d v = blast - position;
    // Up to a quarter radian to either side, so that equal blasts do not throw bodies along
    // exactly the same line.
    const double beta = (TracedRand() - 0.5) * 0.5;
    Point2d w{v.x * std::cos(beta) - v.y * std::sin(beta), v.x * std::sin(beta) + v.y * std::cos(beta)};
    double d = w.Length();
    // A blast at the soldier's feet has no direction: it counts as straight
    // behind the soldier, which is thrown forward.
    if (!(d > 0.0)) {
        // The direction is the reverse of the heading, so the angle below comes out at half a
        // turn, the rear quadrant, and the throw along -n goes forward.
        w = {-std::cos(double(soldier->mRotation)), -std::sin(double(soldier->mRotation))};
        d = 0.0;
    }
    // k runs from 0 at a distance of 0.3 to 1 at 5, taking the throw from 5 down to 1 before the
    // random part. A distance of 2.65 gives k = 0.5 and a throw of 3 plus the draw.
    const double k = (d - 0.3) / 4.7;
    const double thrown = (1.0 - k) * 5.0 + k * 1.0 + TracedRand();
    const Point2d n = d > 0.0 ? w * (1.0 / d) : w;
    // fmod keeps the sign and leaves less than one full turn, so a single correction either way
    // brings the angle within -pi to pi. Heading 3.0 and blast direction -3.0 give 6.0, then about
    // -0.28, which is ahead.
    double a = std::fmod(double(soldier->mRotation) - std::atan2(n.y, n.x), ground::kTwoPi);
    if (a > ground::kPi) a -= ground::kTwoPi;
    if (a < -ground::kPi) a += ground::kTwoPi;
    if (const int32_t base = PostureBase(posture); base >= 0) mDeathAnim = base + Quadrant(a);
    mStartTime = start;
    soldier->mAnimStartTime = start;
    // Pose() reads mDeathAnim, so the quadrant must be settled before the length is computed.
    mEndTime = start + DeathPoseFrames(Pose()) / kAnimFps;
    mFrom = position;
    mTo = position - n * thrown;
}

ExplDieTask::ExplDieTask(CSoldier* soldier) : CSoldierTask(soldier) {
    mType = kTaskDie;
    soldier->mDying = true;
}

bool ExplDieTask::Save(CSaveBuffer& b) const {
    return b.Write8(mStartTime) && b.Write8(mEndTime) && b.Write4(mDeathAnim) && b.WritePoint2d(mFrom) &&
           b.WritePoint2d(mTo);
}

std::unique_ptr<ExplDieTask> ExplDieTask::Load(CSaveBuffer& b, CSoldier* soldier) {
    double start = 0.0, end = 0.0;
    int32_t anim = 0;
    Point2d from, to;
    if (!b.Read8(start) || !b.Read8(end) || !b.Read4(anim) || !b.ReadPoint2d(from) || !b.ReadPoint2d(to))
        return nullptr;
    // The slide divides by the length: a death of none could not be written.
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start) || anim < -1 || anim > kLastBlastDeath ||
        !Finite(from) || !Finite(to))
        return nullptr;
    std::unique_ptr<ExplDieTask> task(new ExplDieTask(soldier));
    task->mStartTime = start;
    task->mEndTime = end;
    task->mDeathAnim = anim;
    task->mFrom = from;
    task->mTo = to;
    return task;
}

void ExplDieTask::Apply(double t) {
    const double f = (t - mStartTime) / (mEndTime - mStartTime);
    mSoldier->SetPosition(mFrom * (1.0 - f) + mTo * f);
    mSoldier->mDeathPose = Pose();
}

void ExplDieTask::Update(double t) {
    CSoldierTask::Update(t);
    mSoldier->FinishDeath();
}
