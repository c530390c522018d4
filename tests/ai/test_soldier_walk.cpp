// Soldiers walking on a built level through the simulation step: a path
// with a rounded corner, a route around a soldier-bounding area, short
// goals, turns, turning toward a target, idling, and a door cover.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "ailib/DoorCoverPoint.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/Random.h"
#include "Engine/units/ChangeStateTask.h"
#include "Engine/units/LineMoveTask.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/SoldierTurnTasks.h"
#include "tests/ai/SoldierLevelEnv.h"

namespace {

constexpr double kPi = ground::kPi;

class SoldierWalkTest : public SoldierLevelTest {
protected:
    void SetUp() override {
        SoldierLevelTest::SetUp();
        AddSquad(u"one", 1, &rifle);
    }
    // A lone soldier of player 1 at the point, facing +x, in the state.
    CSoldier* Lone(const Point2d& at, int32_t state = kAnimStayAlert) {
        CSoldier* s = AddSquadAt(u"one", 1, at)->mMembers.front();
        // The formation gave it a heading of its slot.
        s->SetPosition(at);
        s->SetRotation(0.0f);
        s->mAnimState = s->mTargetAnimState = state;
        return s;
    }
    double Now() { return level->World().getWorldTime(); }
    // Steps of dt until the soldier's queue is empty (at most limit seconds);
    // calls watch after every step.
    template <class F>
    void WalkOut(CSoldier* s, double dt, double limit, F watch) {
        for (double spent = 0.0; spent < limit && !s->mTasks.IsEmpty(); spent += dt) {
            level->Step(dt);
            watch();
        }
        EXPECT_TRUE(s->mTasks.IsEmpty());
    }
};

CPolygon Path(std::initializer_list<Point2d> points) {
    CPolygon p;
    for (const Point2d& q : points) p.AddPoint(q);
    return p;
}

double DistanceToSegment(const Point2d& p, const Point2d& a, const Point2d& b) {
    const Point2d d = b - a;
    double f = (p - a).Dot(d) / d.Dot(d);
    f = std::clamp(f, 0.0, 1.0);
    return Distance(p, a + d * f);
}

// Three points with a right angle, walked in WalkAlert: the corner is an
// arc of radius 4 / (pi/4) = 5.093 walked at pi/4 rad/s; the walk ends on
// the last point and the soldier stops into StayAlert.
TEST_F(SoldierWalkTest, RightAngleCornerIsRounded) {
    Build();
    CSoldier* s = Lone({100, 100}, kAnimWalkAlert);
    const double t0 = Now();
    const double end = s->addPath(Path({{100, 100}, {120, 100}, {120, 120}}), 1, false, t0);
    // Straight, arc, straight, then the stop (33): no turn, the heading fits.
    std::vector<int32_t> types;
    for (size_t i = 0; i < s->mTasks.Size(); ++i) types.push_back(s->mTasks.At(i)->mType);
    ASSERT_EQ(types, (std::vector<int32_t>{kTaskLineMove, kTaskArcMove, kTaskLineMove, kTaskChangeState}));
    const double r = 4.0 / (kPi / 4);
    EXPECT_NEAR(r, 5.093, 5e-4);
    const auto* arc = static_cast<const ArcMoveTask*>(s->mTasks.At(1));
    EXPECT_NEAR(arc->mArc.radius, r, 1e-9);
    EXPECT_NEAR(arc->mArc.centreX, 120 - r, 1e-9);
    EXPECT_NEAR(arc->mArc.centreY, 100 + r, 1e-9);
    EXPECT_NEAR(arc->mEndTime - arc->mStartTime, 2.0, 1e-9);  // a quarter turn at pi/4 rad/s
    const auto* first = static_cast<const LineMoveTask*>(s->mTasks.At(0));
    EXPECT_NEAR(first->mTo.x, 120 - r, 1e-9);
    EXPECT_NEAR(first->mEndTime - t0, (20 - r) / 4.0, 1e-9);
    const auto* last = static_cast<const LineMoveTask*>(s->mTasks.At(2));
    EXPECT_NEAR(last->mFrom.y, 100 + r, 1e-9);
    EXPECT_DOUBLE_EQ(end, s->mTasks.GetEndTime());
    // Every position on the way lies on the two straights or the arc.
    double worst = 0.0;
    WalkOut(s, 0.1, 30.0, [&] {
        const Point2d p = s->CAIObject::mPosition;
        const Point2d c{120 - r, 100 + r};
        const bool onArc = p.x >= c.x && p.y <= c.y;
        const double off = onArc ? std::fabs(Distance(p, c) - r)
                                 : std::min(DistanceToSegment(p, {100, 100}, {120 - r, 100}),
                                            DistanceToSegment(p, {120, 100 + r}, {120, 120}));
        worst = std::max(worst, off);
    });
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 120.0, 1e-9);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 120.0, 1e-9);
    EXPECT_EQ(s->mAnimState, kAnimStayAlert);
    EXPECT_NEAR(s->mRotation, kPi / 2, 1e-6);
    // The soldier stands on the ground of the level.
    EXPECT_FLOAT_EQ(s->CQuadTreeItem::mPosition.z, level->Height(120, 120));
}

// A walk past a soldier-bounding area follows a route whose points lie
// outside it and reaches the goal (the last point is never scattered).
TEST_F(SoldierWalkTest, WalkAroundASoldierBoundingArea) {
    Build(aitest::LevelSpec{.ground = aitest::Ramp(50.0, 0.05)});
    auto area = std::make_unique<CAreaPolygon>(kAreaSoldierBounding, false);
    for (Point2d p : {Point2d{110, 90}, Point2d{120, 90}, Point2d{120, 110}, Point2d{110, 110}}) area->AddPoint(p);
    area->Rebuild();
    ASSERT_TRUE(level->World().mSoldierAreaTree.Insert(area.get()));
    level->World().mSoldierAreas.push_back(std::move(area));

    CSoldier* s = Lone({100, 100});
    CPolygon route;
    CUnit::PlanPathAroundAreas(Segment2d{{100, 100}, {130, 100}}, &route);
    ASSERT_GT(route.GetCount(), 2);
    for (const Point2d& p : route.GetPoints())
        EXPECT_FALSE(p.x > 110 && p.x < 120 && p.y > 90 && p.y < 110) << p.x << " " << p.y;

    s->AddPath({130, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    WalkOut(s, 0.1, 60.0, [] {});
    EXPECT_NEAR(s->CAIObject::mPosition.x, 130.0, 1e-9);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 100.0, 1e-9);
    EXPECT_FALSE(s->IsBusy());  // the path order is done
}

// A goal 0.05 away plans no walk, only the stop.
TEST_F(SoldierWalkTest, ShortGoalOnlyStops) {
    Build();
    CSoldier* s = Lone({100, 100}, kAnimWalkAlert);
    s->PlanMoveTo({100.05, 100}, false, Now());
    ASSERT_EQ(s->mTasks.Size(), 1u);
    EXPECT_EQ(s->mTasks.At(0)->mType, kTaskChangeState);
    EXPECT_EQ(static_cast<const ChangeStateTask*>(s->mTasks.At(0))->mAnimState, kAnimWalkAlert_StayAlert);
}

// A turn order lasts |d| / 9 s at the default rate.
TEST_F(SoldierWalkTest, TurnsLastTheirAngleOverNine) {
    Build();
    for (float heading : {2.0f, -3.0f, 0.5f}) {
        SCOPED_TRACE(heading);
        CSoldier* s = Lone({100, 100});
        s->AddRotate(heading);
        const double t0 = Now();
        ASSERT_TRUE(s->Run(t0));
        ASSERT_EQ(s->mTasks.Size(), 1u);
        EXPECT_NEAR(s->mTasks.At(0)->mEndTime - t0, std::fabs(heading) / 9.0, 1e-6);
        WalkOut(s, 0.02, 1.0, [] {});
        EXPECT_NEAR(NormalizeAngle(double(s->mRotation) - heading), 0.0, 1e-5);
    }
}

// With a time step of 0.05 a ready soldier 0.3 rad off its target turns by
// 0.1 a step; 0.08 rad off it snaps onto the bearing.
TEST_F(SoldierWalkTest, TurnsTowardItsTargetByTwiceTheStep) {
    Build();
    CSoldier* s = Lone({100, 100});
    s->CSimpleUnit::AttackPoint({100 + 30 * std::cos(0.3), 100 + 30 * std::sin(0.3)}, false);
    level->Step(0.05);
    EXPECT_NEAR(s->mRotation, 0.1, 1e-6);
    level->Step(0.05);
    EXPECT_NEAR(s->mRotation, 0.2, 1e-6);
    s->SetRotation(0.3f - 0.08f);
    level->Step(0.05);
    EXPECT_NEAR(s->mRotation, 0.3, 1e-6);
    // A walking soldier (not ready) does not turn.
    CSoldier* w = Lone({200, 200}, kAnimWalkAlert);
    w->CSimpleUnit::AttackPoint({200, 230}, false);
    level->Step(0.05);
    EXPECT_EQ(w->mRotation, 0.0f);
}

// Idle decisions: a clip of StayAlert's variant 2 waits 199/30 s and
// restarts the clip clock; no clip waits 3 s.
TEST_F(SoldierWalkTest, IdleWaits) {
    Build();
    CSoldier* s = Lone({100, 100});
    level->World().mIdleSwitch = 1;  // still while the draws are set up
    // Seeds whose first draw plays a clip (below 0.2) of variant 2, and
    // whose first draw plays none.
    int32_t clip = 0, none = 0;
    for (int32_t seed = 1; !clip || !none; ++seed) {
        CRandom r;
        r.SetSeed(seed);
        const double first = r.Uniform();
        if (first < 0.2 && int(6 * r.Uniform()) == 2 && !clip) clip = seed;
        if (first >= 0.2 && !none) none = seed;
    }
    level->World().mIdleSwitch = 0;
    s->mNextActionTime = 0.0;
    TracedRandom().SetSeed(clip);
    const double t = 50.0;
    s->Update(t);
    EXPECT_EQ(s->mIdleVariant, 2);
    EXPECT_DOUBLE_EQ(s->mNextActionTime, t + 199.0 / 30.0);
    EXPECT_EQ(s->mAnimStartTime, t);
    // Nothing decided before that time: no draw.
    const int32_t state = TracedRandom().GetSeed();
    s->Update(t + 6.0);
    EXPECT_EQ(TracedRandom().GetSeed(), state);
    TracedRandom().SetSeed(none);
    s->Update(t + 7.0);
    EXPECT_EQ(s->mIdleVariant, -1);
    EXPECT_DOUBLE_EQ(s->mNextActionTime, t + 10.0);
}

// Sent to a door cover, the soldier walks to the door's world point; its
// behaviour step then puts it in the window at the window's height, and a
// window its building lost kills it there.
TEST_F(SoldierWalkTest, DoorCover) {
    Build();
    CSoldier* s = Lone({100, 100});
    CDoorCoverPoint cover({140, 110}, {130, 100}, 2.0f, 2, 117.5);
    cover.mActive = true;
    cover.mIndex = 3;  // the building's, listed by the world: never the soldier's to delete
    ASSERT_TRUE(s->MoveToCover(Now(), &cover));
    EXPECT_EQ(s->mCover, &cover);
    EXPECT_EQ(cover.mOccupied, 1);
    WalkOut(s, 0.1, 60.0, [] {});
    EXPECT_NEAR(s->CAIObject::mPosition.x, 130.0, 1e-9);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 100.0, 1e-9);
    s->Think(Now());
    EXPECT_EQ(s->CAIObject::mPosition.x, 140.0);
    EXPECT_EQ(s->CAIObject::mPosition.y, 110.0);
    EXPECT_FLOAT_EQ(s->CQuadTreeItem::mPosition.z, 117.5f);
    EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);  // a cover of state 2: standing
    const int32_t id = s->mID;
    cover.mActive = false;
    s->Think(Now());
    EXPECT_TRUE(s->mDead);
    EXPECT_EQ(level->World().getUnit(id), nullptr);
    s->ReleaseCover();
}

}  // namespace
