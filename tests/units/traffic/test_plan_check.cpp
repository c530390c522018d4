// The plan check on its own, without a level: a scene of one area, a
// standing hull or a shore, chains of movement tasks built for a vehicle of
// a known size, walked pose by pose and judged; the repairs' order; and the
// walk agreeing with what the tasks' Apply drives.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

constexpr double kPi = ground::kPi;

// A scene of its own: areas, standing hulls, and ground by a function.
class Scene : public traffic::AScene {
public:
    void AreasIn(const Rect2d& box, std::vector<const CPolygon*>& out) const override {
        for (const auto& area : areas)
            if (box.Overlaps(area->GetBounds())) out.push_back(area.get());
    }
    void StandingHullsIn(const Rect2d&, int32_t self, std::vector<traffic::Obstacle>& out) const override {
        for (const traffic::Obstacle& o : hulls)
            if (o.id != self) out.push_back(o);
    }
    double GroundAt(const Point2d& p) const override { return ground ? ground(p) : 100.0; }
    double WaterLevel() const override { return 65.0; }

    void AddBox(double x0, double y0, double x1, double y1) {
        auto area = std::make_unique<CPolygon>();
        for (const Point2d& p : {Point2d{x0, y0}, Point2d{x1, y0}, Point2d{x1, y1}, Point2d{x0, y1}}) area->AddPoint(p);
        areas.push_back(std::move(area));
    }
    void AddHull(const Point2d& at, float heading, int32_t id) {
        traffic::Obstacle o;
        o.hull.Set(at, heading, 6.0, 3.0);
        o.id = id;
        hulls.push_back(o);
    }

    std::vector<std::unique_ptr<CPolygon>> areas;
    std::vector<traffic::Obstacle> hulls;
    std::function<double(const Point2d&)> ground;
};

class PlanCheck : public testing::Test {
public:
    void SetUp() override {
        info.mLength = 6.0f;
        info.mWidth = 3.0f;
        vehicle.mpInfo = &info;
        vehicle.mID = 7;
        body.length = 6.0;
        body.width = 3.0;
        body.id = 7;
    }
    void TearDown() override { vehicle.mpInfo = nullptr; }

    // Chains built for the vehicle, end to end from t = 0.
    void Line(const Point2d& from, const Point2d& to, double speed = 5.0) {
        Add(std::make_unique<VehicleMoveTask>(&vehicle, &from, &to, &left, &right, chain.end, speed));
    }
    void Arc(const Arc2d& arc, double rate = 0.5) {
        Add(std::make_unique<VehicleArcMoveTask>(&vehicle, &arc, &left, &right, chain.end, rate, rate));
    }
    void Turn(float from, float to) {
        Add(std::make_unique<VehicleRotateTask>(&vehicle, &from, &to, &left, &right, chain.end, 0.5));
    }
    void Add(std::unique_ptr<CTask> task) {
        chain.end = task->mEndTime;
        chain.moves.push_back(std::move(task));
    }
    traffic::Verdict Check(const MovePose& start) { return traffic::CheckPlan(scene, body, start, chain); }

    CVehicleInfo info;
    CVehicle vehicle;
    traffic::Body body;
    traffic::TaskChain chain;
    Scene scene;
    double left = 0.0, right = 0.0;
};

}  // namespace

// Every pose of a chain lies within a quarter metre and 5 degrees of the
// one before, and each is the pose the tasks' Apply gives the vehicle at
// that time: what is checked is what is driven.
TEST_F(PlanCheck, TheWalkIsTheDrive) {
    Turn(0.0f, float(kPi / 2));
    Line({0, 0}, {0, 20});
    Arc(Arc2d{10, 20, 10, kPi, -kPi / 2});
    const Point2d brakeFrom{10, 30}, brakeTo{30, 30};
    Add(std::make_unique<VehicleAccelMoveTask>(&vehicle, &brakeFrom, &brakeTo, &left, &right, chain.end, 4.0, 0.0));
    std::vector<std::pair<MovePose, double>> poses;
    traffic::WalkChain(MovePose{{0, 0}, 0.0f, 0.0, false}, chain.Moves(), [&](const MovePose& pose, double time) {
        poses.emplace_back(pose, time);
        return true;
    });
    ASSERT_GT(poses.size(), 100u);
    EXPECT_EQ(poses.front().first.at, (Point2d{0, 0}));
    EXPECT_NEAR(poses.back().first.at.x, 30.0, 1e-9);
    EXPECT_NEAR(poses.back().first.at.y, 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(poses.back().second, chain.end);
    for (size_t i = 1; i < poses.size(); ++i) {
        const MovePose &a = poses[i - 1].first, &b = poses[i].first;
        EXPECT_LE(Distance(a.at, b.at), traffic::kPoseTravel + 1e-9) << i;
        EXPECT_LE(std::fabs(NormalizeAngle(double(b.rotation) - double(a.rotation))), traffic::kPoseTurn + 1e-6) << i;
        EXPECT_GE(poses[i].second, poses[i - 1].second) << i;
    }
    // The vehicle driven through the same tasks stands where the walk said.
    for (size_t i = 0; i < poses.size(); i += 17) {
        const double t = poses[i].second;
        for (const auto& task : chain.moves)
            if (task->mStartTime <= t && t <= task->mEndTime) {
                task->Apply(t);
                break;
            }
        EXPECT_NEAR(Distance(vehicle.CAIObject::mPosition, poses[i].first.at), 0.0, 1e-9) << "t = " << t;
        EXPECT_NEAR(NormalizeAngle(double(vehicle.mRotation) - double(poses[i].first.rotation)), 0.0, 1e-6)
            << "t = " << t;
    }
}

// The hull, not the line its middle drives, is judged: a way 2 m beside an
// area passes with a hull 3 m wide and fails when its corners reach in; a
// turn on the spot swings its corners round.
TEST_F(PlanCheck, TheHullKeepsOutOfTheAreas) {
    const Rect2d house{20, 0, 30, 10};
    const struct {
        const char* name;
        Rect2d area;
        std::function<void(PlanCheck&)> plan;
        MovePose start;
        traffic::Fault fault;
        Point2d at;  // where the first failing pose stands (within a quarter metre)
    } cases[] = {
        {"beside the area", house, [](PlanCheck& f) { f.Line({0, -2}, {50, -2}); }, {{0, -2}, 0.0f, 0, false},
         traffic::Fault::kNone, {}},
        {"a corner in it", house, [](PlanCheck& f) { f.Line({0, -1}, {50, -1}); }, {{0, -1}, 0.0f, 0, false},
         traffic::Fault::kArea, {17.0, -1.0}},
        {"a pivot beside it swings in", house, [](PlanCheck& f) { f.Turn(0.0f, float(kPi / 2)); },
         {{22, -3}, 0.0f, 0, false}, traffic::Fault::kArea, {22, -3}},
        {"a pivot clear of it", house, [](PlanCheck& f) { f.Turn(0.0f, float(kPi / 2)); },
         {{22, -4}, 0.0f, 0, false}, traffic::Fault::kNone, {}},
        // Turning left, the stern swings out to the right, 0.39 m beyond
        // the hull's side where it set off.
        {"a turn whose middle keeps away and whose stern swings in", Rect2d{10, -12, 20, -1.7},
         [](PlanCheck& f) { f.Arc(Arc2d{15, 10, 10, -kPi / 2, kPi / 2}); }, {{15, 0}, 0.0f, 0, false},
         traffic::Fault::kArea, {}},
        {"the same turn beside a lower area", Rect2d{10, -12, 20, -2.0},
         [](PlanCheck& f) { f.Arc(Arc2d{15, 10, 10, -kPi / 2, kPi / 2}); }, {{15, 0}, 0.0f, 0, false},
         traffic::Fault::kNone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chain = {};
        scene.areas.clear();
        scene.AddBox(c.area.minX, c.area.minY, c.area.maxX, c.area.maxY);
        c.plan(*this);
        const traffic::Verdict v = Check(c.start);
        EXPECT_EQ(v.fault, c.fault);
        if (c.fault != traffic::Fault::kNone && c.at != Point2d{}) {
            EXPECT_LT(Distance(v.at, c.at), traffic::kPoseTravel + 1e-9) << v.at.x << ", " << v.at.y;
        }
    }
}

// What the hull touches where the plan starts does not fail it while it
// goes no deeper: a vehicle set down against a house drives off; driving
// further in fails, and so does coming back once clear.
TEST_F(PlanCheck, WhatTheStartTouchesPassesWhileNoDeeper) {
    scene.AddBox(20, 0, 30, 10);
    const MovePose start{{18, 5}, 0.0f, 0, false};  // the nose 1 m in
    Line({18, 5}, {5, 5});
    EXPECT_TRUE(Check(start).Clear()) << "backing away";
    chain = {};
    Line({18, 5}, {21, 5});
    EXPECT_EQ(Check(start).fault, traffic::Fault::kArea) << "deeper";
    chain = {};
    Line({18, 5}, {5, 5});
    Line({5, 5}, {17.5, 5});
    EXPECT_EQ(Check(start).fault, traffic::Fault::kArea) << "back in after it was clear";
}

// Standing hulls are obstacles, the vehicle's own never is; one already
// touched at the start is passed while the hulls still touch.
TEST_F(PlanCheck, StandingHullsAreObstacles) {
    scene.AddHull({25, 0}, 0.0f, 12);
    scene.AddHull({0, 0}, 0.0f, 7);  // its own
    Line({0, 0}, {50, 0});
    const traffic::Verdict v = Check({{0, 0}, 0.0f, 0, false});
    EXPECT_EQ(v.fault, traffic::Fault::kHull);
    EXPECT_EQ(v.other, 12);
    EXPECT_NEAR(v.at.x, 19.0, traffic::kPoseTravel);
    // Beside it, and the hulls' own check: one given as well counts too.
    chain = {};
    Line({0, 4}, {50, 4});
    EXPECT_TRUE(Check({{0, 4}, 0.0f, 0, false}).Clear());
    std::vector<traffic::Obstacle> also(1);
    also[0].hull.Set({25, 6}, 0.0f, 6.0, 3.0);
    also[0].id = 13;
    const traffic::Verdict other = traffic::CheckPlan(scene, body, {{0, 4}, 0.0f, 0, false}, chain, &also);
    EXPECT_EQ(other.fault, traffic::Fault::kHull);
    EXPECT_EQ(other.other, 13);
}

// A corner swinging past another hull between two poses of the walk meets
// it there: the hull reaching 2.4 cm into a standing one half-way between
// two poses whose hulls both stay clear of it fails the plan (the world's
// step that lands there would be refused, and the same plan made again).
TEST_F(PlanCheck, AHullGrazedBetweenTwoPosesIsMet) {
    Turn(0.0f, float(kPi / 2));
    const MovePose start{{0, 0}, 0.0f, 0.0, false};
    std::vector<MovePose> poses;
    traffic::WalkChain(start, chain.Moves(), [&](const MovePose& pose, double) {
        poses.push_back(pose);
        return true;
    });
    ASSERT_GT(poses.size(), 4u);
    // Half-way between the middle two poses, the front left corner of the
    // hull, and the way from the pivot out to it.
    const size_t k = poses.size() / 2;
    MovePose mid = poses[k - 1];
    mid.rotation = (poses[k - 1].rotation + poses[k].rotation) / 2.0f;
    const OrientedRect swung = body.HullAt(mid);
    const Point2d corner = swung.GetCorner1();
    Point2d out = corner - mid.at;
    out.Normalize();
    // A square with a corner pointing back along that way, 2.4 cm inside.
    const Point2d tip = corner - out * 0.024;
    traffic::Obstacle square;
    square.hull.Set(tip + out * (std::sqrt(2.0) / 2.0), float(std::atan2(out.y, out.x) + kPi / 4), 1.0, 1.0);
    square.id = 21;
    ASSERT_TRUE(swung.Overlaps(square.hull));
    for (const MovePose& pose : poses) ASSERT_FALSE(body.HullAt(pose).Overlaps(square.hull)) << pose.rotation;
    scene.hulls.push_back(square);
    const traffic::Verdict v = Check(start);
    EXPECT_EQ(v.fault, traffic::Fault::kHull);
    EXPECT_EQ(v.other, 21);
    EXPECT_NEAR(v.at.x, 0.0, 1e-9);
    // Moved 10 cm further out, it is clear all the way.
    scene.hulls.back().hull.Set(tip + out * (0.1 + std::sqrt(2.0) / 2.0), square.hull.heading, 1.0, 1.0);
    EXPECT_TRUE(Check(start).Clear());
}

// A plan moves the vehicle no faster than it drives, from where it stands:
// a chain that starts away from its pose, leaves a gap between two tasks or
// runs faster than its top speed would jump it, and does not pass.
TEST_F(PlanCheck, NoFasterThanItDrivesFromWhereItStands) {
    const MovePose start{{0, 0}, 0.0f, 0.0, false};
    const struct {
        const char* name;
        double top;
        std::function<void(PlanCheck&)> build;
        traffic::Fault fault;
        Point2d at;
    } cases[] = {
        {"at its speed", 5.0, [](PlanCheck& p) { p.Line({0, 0}, {20, 0}, 5.0); }, traffic::Fault::kNone, {}},
        {"faster", 5.0, [](PlanCheck& p) { p.Line({0, 0}, {20, 0}, 8.0); }, traffic::Fault::kLeap, {}},
        {"faster, no top speed known", 0.0, [](PlanCheck& p) { p.Line({0, 0}, {20, 0}, 8.0); },
         traffic::Fault::kNone, {}},
        {"starts 3 m ahead", 5.0, [](PlanCheck& p) { p.Line({3, 0}, {20, 0}, 5.0); }, traffic::Fault::kLeap,
         {3, 0}},
        {"a gap between two legs", 5.0,
         [](PlanCheck& p) {
             p.Line({0, 0}, {10, 0}, 5.0);
             p.Line({12, 0}, {20, 0}, 5.0);
         },
         traffic::Fault::kLeap, {12, 0}},
        // From a stand to a stand over 20 m it drives as if starting at 20 m/s.
        {"stand to stand", 12.5,
         [](PlanCheck& p) {
             const Point2d from{0, 0}, to{20, 0};
             p.Add(std::make_unique<VehicleAccelMoveTask>(&p.vehicle, &from, &to, &p.left, &p.right, 0.0, 0.0, 0.0));
         },
         traffic::Fault::kLeap, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chain = traffic::TaskChain{};
        body.topSpeed = c.top;
        c.build(*this);
        const traffic::Verdict v = Check(start);
        EXPECT_EQ(v.fault, c.fault);
        if (c.fault != traffic::Fault::kNone && c.at != Point2d{}) {
            EXPECT_NEAR(v.at.x, c.at.x, 1e-9);
            EXPECT_NEAR(v.at.y, c.at.y, 1e-9);
        }
    }
}

// The towed part trails a hitch and cuts the corner of a turn: it meets an
// area the hull itself passes.
TEST_F(PlanCheck, TheTowedPartIsPartOfTheHull) {
    // A tight quarter turn left; a small area inside the turn, which the
    // hull passes outside and the towed part, cutting the corner, meets.
    scene.AddBox(12.7, 3.8, 13.1, 4.6);
    Line({-20, 0}, {10, 0});
    Arc(Arc2d{10, 5, 5, -kPi / 2, kPi / 2});
    Line({15, 5}, {15, 35});
    const MovePose start{{-20, 0}, 0.0f, 0, false};
    EXPECT_TRUE(Check(start).Clear()) << "the hull alone";
    body.towing = true;
    body.towAt = {-26, 0};
    body.towRotation = float(kPi);
    EXPECT_EQ(Check(start).fault, traffic::Fault::kArea) << "with its towed part";
}

// A boat's hull stays over the water: a leg toward the shore fails where
// a corner first reaches over ground above the water level.
TEST_F(PlanCheck, ABoatKeepsOverWater) {
    body.kind = traffic::Body::Kind::kBoat;
    // The lake's bed at 60, the shore rising from x = 40 to 70 at x = 50.
    scene.ground = [](const Point2d& p) { return p.x < 40.0 ? 60.0 : 60.0 + (p.x - 40.0); };
    Line({0, 0}, {30, 0});
    EXPECT_TRUE(Check({{0, 0}, 0.0f, 0, false}).Clear());
    chain = {};
    Line({0, 0}, {60, 0});
    const traffic::Verdict v = Check({{0, 0}, 0.0f, 0, false});
    EXPECT_EQ(v.fault, traffic::Fault::kLand);
    // The bow's corners pass the water's edge at x = 45.
    EXPECT_NEAR(v.at.x, 42.0, traffic::kPoseTravel + 1e-9);
    // Ground vehicles are not judged by the water.
    body.kind = traffic::Body::Kind::kGround;
    EXPECT_TRUE(Check({{0, 0}, 0.0f, 0, false}).Clear());
}

// The repairs, in the order they are tried, and what each changes.
TEST_F(PlanCheck, RepairsInOrder) {
    using R = traffic::Repair;
    EXPECT_EQ(traffic::RepairsFor(true),
              (std::vector<R>{R::kOtherTurnSide, R::kPivotFirst, R::kBackThenTurn, R::kBackTurningLeft,
                              R::kBackTurningRight, R::kRouteRoundHulls, R::kWiderRoute}));
    EXPECT_EQ(traffic::RepairsFor(false),
              (std::vector<R>{R::kOtherTurnSide, R::kBackThenTurn, R::kBackTurningLeft, R::kBackTurningRight,
                              R::kRouteRoundHulls, R::kWiderRoute}));
    EXPECT_EQ(traffic::RouteMargin(R::kRouteRoundHulls), 0.0);
    EXPECT_EQ(traffic::RouteMargin(R::kWiderRoute), traffic::kWiderRouteMargin);
    EXPECT_LT(traffic::RouteMargin(R::kBackThenTurn), 0.0);
    const traffic::DriveShape usual;
    EXPECT_TRUE(traffic::Repaired(usual, R::kOtherTurnSide).otherSide);
    EXPECT_EQ(traffic::Repaired(usual, R::kPivotFirst).pivot, traffic::DriveShape::Pivot::kWhole);
    EXPECT_EQ(traffic::Repaired(usual, R::kBackThenTurn).backFirst, traffic::kBackBeforeTurn);
    EXPECT_EQ(traffic::Repaired(usual, R::kBackThenTurn).backSide, 0);
    for (const auto& [repair, side] : {std::pair{R::kBackTurningLeft, 1}, std::pair{R::kBackTurningRight, -1}}) {
        EXPECT_EQ(traffic::Repaired(usual, repair).backFirst, traffic::kBackTurning);
        EXPECT_EQ(traffic::Repaired(usual, repair).backSide, side);
    }
    const traffic::DriveShape wider = traffic::Repaired(usual, R::kWiderRoute);
    EXPECT_FALSE(wider.otherSide);
    EXPECT_EQ(wider.pivot, usual.pivot);
    EXPECT_EQ(wider.backFirst, 0.0);
}
