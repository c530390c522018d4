// A vehicle plans its drive on a level (flat and ramp ground, a road net, a
// vehicle-bounding block): the route, then the chain of movement tasks, one
// row per planning rule; every plan is then driven to its end.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "tests/support/LevelBuilder.h"

namespace {

constexpr double kPi = ground::kPi;
constexpr int32_t kRotate = kTaskVehicleRotate, kArc = kTaskVehicleArcMove, kMove = kTaskVehicleMove,
                  kAccel = kTaskVehicleAccelMove;
constexpr double kRadius = 10.0;
// Where every drive starts, heading along +x.
const Point2d kStart{300, 300};
// The block across the straight way 150 ahead, and the road 50 to the left.
constexpr double kBlockX0 = 440, kBlockX1 = 460, kBlockY0 = 280, kBlockY1 = 320;
const Point2d kRoad[3] = {{300, 350}, {400, 350}, {500, 350}};

Point2d At(double dx, double dy) { return {kStart.x + dx, kStart.y + dy}; }

// Inside the block, or deeper than margin into it.
bool InBlock(const Point2d& p, double margin = 0.0) {
    return p.x > kBlockX0 + margin && p.x < kBlockX1 - margin && p.y > kBlockY0 + margin && p.y < kBlockY1 - margin;
}

// A vehicle model and info in a pool of its own, for the rows' tanks.
struct TankType {
    TankType() {
        CLogger::Instance();
        info.mLength = 6.0f;
        info.mWidth = 3.0f;
        info.mTurnRadius = float(kRadius);
        info.mAcceleration = 1.0f;
        info.mTurnRate = 1.0f;
        for (const char16_t* type : {u"tank", u"tank_death"}) {
            auto model = std::make_shared<AVehicleModel>();
            model->mInfo = &info;
            model->mModelName = type;
            pool.mVehicleModels[String(type)] = model;
        }
        SetUnitModelsPool(&pool);
    }
    ~TankType() { SetUnitModelsPool(nullptr); }
    CVehicleInfo info;
    CModelsPool pool;
};

// The level: the ground, the road and the block.
std::unique_ptr<aitest::TestLevel> MakeLevel(const aitest::HeightFn& ground) {
    aitest::LevelSpec spec;
    spec.ground = ground;
    auto level = std::make_unique<aitest::TestLevel>(spec);
    CRoadGraph& roads = *level->World().getRoadGraph();
    for (const Point2d& p : kRoad) roads.AddNode(p);
    roads.LinkNodes(0, 1);
    roads.LinkNodes(1, 2);
    const std::string areas = "<AREAS><BOUNDING_VEHICLE_POLYGONS><POLY><PNT x=\"440\" y=\"280\"/><PNT x=\"460\" "
                              "y=\"280\"/><PNT x=\"460\" y=\"320\"/><PNT x=\"440\" y=\"320\"/></POLY>"
                              "</BOUNDING_VEHICLE_POLYGONS></AREAS>";
    if (!level->World().readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()) ||
        level->World().mVehicleAreas.size() != 1)
        ADD_FAILURE() << "the block was not read";
    return level;
}

template <class T>
const T& TaskAt(const CVehicle& v, size_t i) {
    return *static_cast<const T*>(v.mMoveTasks.At(i));
}

std::vector<int32_t> Types(const CVehicle& v) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < v.mMoveTasks.Size(); ++i) out.push_back(v.mMoveTasks.At(i)->mType);
    return out;
}

std::vector<float> Sways(const CVehicle& v) {
    std::vector<float> out;
    for (size_t i = 0; i < v.mSwayTasks.Size(); ++i)
        out.push_back(static_cast<const VehicleSwayTask*>(v.mSwayTasks.At(i))->mAmplitude);
    return out;
}

size_t FirstOf(const CVehicle& v, int32_t type) {
    size_t i = 0;
    while (i < v.mMoveTasks.Size() && v.mMoveTasks.At(i)->mType != type) ++i;
    return i;
}

// What a row planned, for its checks.
struct Planned {
    const CVehicle& vehicle;
    const CPolygon& path;
    bool onRoad;
    double end;
};

}  // namespace

TEST(VehiclePlanning, EveryRuleOnFlatAndRampGround) {
    gAssertEnabled.store(0);
    const struct Case {
        const char* name;
        double speed;                // the vehicle's speed when it plans
        bool noPivot;
        double cruise;
        std::vector<Point2d> way;    // the waypoints after the start
        int route;                   // 0: the way as given; 1: routed, keeping to roads; 2: routed off roads
        std::function<void(const Planned&)> check;
        double arrives = 1.0;        // how near the target the drive stops
        int backSide = 0;            // first back round the turning circle on this side (a turn in the road)
        bool toGoal = false;         // the path ends at the order's goal
    } kCases[] = {
        {"a standing vehicle pivots 60 degrees and arcs the rest", 0, false, 5, {At(0, 50)}, 0,
         [](const Planned& p) {
             ASSERT_GE(Types(p.vehicle).size(), 3u);
             EXPECT_EQ(Types(p.vehicle)[0], kRotate);
             const auto& pivot = TaskAt<VehicleRotateTask>(p.vehicle, 0);
             EXPECT_NEAR(pivot.mToHeading - pivot.mFromHeading, kPi / 3, 1e-6);
             ASSERT_EQ(Types(p.vehicle)[1], kArc);
             const auto& arc = TaskAt<VehicleArcMoveTask>(p.vehicle, 1);
             EXPECT_DOUBLE_EQ(arc.mArc.radius, kRadius);
             EXPECT_GT(arc.mArc.sweep, 0.0);
             EXPECT_LT(arc.mArc.sweep, kPi / 6 + 0.05);
         }},
        {"without pivot the arcs do all the turning", 0, true, 5, {At(0, 50)}, 0,
         [](const Planned& p) {
             EXPECT_EQ(FirstOf(p.vehicle, kRotate), p.vehicle.mMoveTasks.Size());
             ASSERT_EQ(Types(p.vehicle).at(0), kArc);
             EXPECT_GT(TaskAt<VehicleArcMoveTask>(p.vehicle, 0).mArc.sweep, kPi / 3);
         }},
        {"a path of the start alone plans nothing", 0, false, 5, {}, 0,
         [](const Planned& p) {
             EXPECT_EQ(p.end, 0.0);
             EXPECT_TRUE(p.vehicle.mMoveTasks.IsEmpty());
         }},
        {"a target under 0.5 away plans nothing", 0, false, 5, {At(0.4, 0)}, 0,
         [](const Planned& p) {
             EXPECT_EQ(p.end, 0.0);
             EXPECT_TRUE(p.vehicle.mMoveTasks.IsEmpty());
             EXPECT_TRUE(p.vehicle.mSwayTasks.IsEmpty());
         }},
        // Without the skip the vehicle would arc toward (0, 0.8).
        {"a waypoint under 1 away is passed by", 0, true, 5, {At(0, 0.8), At(50, 0)}, 0,
         [](const Planned& p) { EXPECT_EQ(Types(p.vehicle), (std::vector<int32_t>{kAccel, kMove, kAccel})); }},
        // Facing the passed-by point would first turn the hull 60 degrees right.
        {"the pivot faces the first point not passed by", 0, false, 5, {At(0, -0.5), At(50, 0)}, 0,
         [](const Planned& p) { EXPECT_EQ(Types(p.vehicle), (std::vector<int32_t>{kAccel, kMove, kAccel})); }},
        {"the last point is approached in two parts", 0, false, 5, {At(100, 0)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Types(p.vehicle), (std::vector<int32_t>{kAccel, kMove, kAccel}));
             const auto& cruise = TaskAt<VehicleMoveTask>(p.vehicle, 1);
             const auto& brake = TaskAt<VehicleAccelMoveTask>(p.vehicle, 2);
             EXPECT_EQ(cruise.mTo, At(95, 0));
             EXPECT_EQ(brake.mFrom, At(95, 0));
             EXPECT_EQ(brake.mTo, At(100, 0));
             EXPECT_EQ(brake.mSpeedFrom, 5.0);
             EXPECT_EQ(brake.mSpeedTo, 0.0);
             EXPECT_EQ(p.end, brake.mEndTime);
         }},
        {"a vehicle faster than cruise keeps its speed, then brakes", 10, false, 5, {At(100, 0)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Types(p.vehicle), (std::vector<int32_t>{kMove, kAccel}));
             EXPECT_EQ(TaskAt<VehicleMoveTask>(p.vehicle, 0).mSpeed, 10.0);
             EXPECT_EQ(TaskAt<VehicleAccelMoveTask>(p.vehicle, 1).mSpeedFrom, 10.0);
         }},
        // From 2 toward 10 over the 15 before the approach: sqrt(2^2 + 2 x 1 x 15).
        {"a short stretch ends at the reachable speed", 2, false, 10, {At(20, 0)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Types(p.vehicle), (std::vector<int32_t>{kAccel, kAccel}));
             EXPECT_NEAR(TaskAt<VehicleAccelMoveTask>(p.vehicle, 0).mSpeedTo, std::sqrt(34.0), 1e-12);
             EXPECT_NEAR(TaskAt<VehicleAccelMoveTask>(p.vehicle, 1).mSpeedFrom, std::sqrt(34.0), 1e-12);
         }},
        // From a stand, a last leg a little longer than the final approach
        // left little to speed up over before it, and the braking crawled
        // the approach: 11 s for 5.5 m where speeding up and braking onto
        // the goal takes 4; a hair over it, the least mean speed a move may
        // have (250 s); a hair less still, no braking leg and no drive.
        {"from a stand a last leg just over the approach is not crawled", 0, true, 5, {At(5.5, 0)}, 0,
         [](const Planned& p) {
             EXPECT_LT(p.end, 5.0);
             EXPECT_EQ(Types(p.vehicle), (std::vector<int32_t>{kAccel, kAccel}));
             EXPECT_EQ(Sways(p.vehicle), (std::vector<float>{1.5f, 1.5f, -1.5f}));
         },
         0.1},
        {"from a stand a last leg a hair over the approach is not crawled", 0, true, 5, {At(5.0 + 1e-9, 0)}, 0,
         [](const Planned& p) { EXPECT_LT(p.end, 5.0); }, 0.1},
        {"a fillet leaves five sevenths of the speed", 7, false, 7, {At(50, 0), At(50, 50)}, 0,
         [](const Planned& p) {
             const size_t at = FirstOf(p.vehicle, kArc);
             ASSERT_LT(at + 1, p.vehicle.mMoveTasks.Size());
             const auto& fillet = TaskAt<VehicleArcMoveTask>(p.vehicle, at);
             // Angular rates: the speeds in and out over the fillet's radius.
             EXPECT_NEAR(fillet.mRateFrom, 7.0 / fillet.mArc.radius, 1e-12);
             EXPECT_NEAR(fillet.mRateTo, 5.0 / fillet.mArc.radius, 1e-12);
             ASSERT_EQ(Types(p.vehicle)[at + 1], kAccel);
             EXPECT_NEAR(TaskAt<VehicleAccelMoveTask>(p.vehicle, at + 1).mSpeedFrom, 5.0, 1e-12);
         }},
        {"a standing vehicle sways +1.5 twice as it starts and -1.5 as it stops", 0, false, 5, {At(0, 50)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Sways(p.vehicle), (std::vector<float>{1.5f, 1.5f, -1.5f}));
             EXPECT_EQ(p.vehicle.mSwayTasks.At(0)->mStartTime, 0.0);
             // The second after the first turn (pivot and arc) and 0.2 more.
             EXPECT_NEAR(p.vehicle.mSwayTasks.At(1)->mStartTime, p.vehicle.mMoveTasks.At(1)->mEndTime + 0.2, 1e-9);
             EXPECT_NEAR(p.vehicle.mSwayTasks.At(2)->mStartTime, p.end, 1e-9);
         }},
        {"a moving vehicle sways only as it stops", 5, false, 5, {At(50, 0)}, 0,
         [](const Planned& p) { EXPECT_EQ(Sways(p.vehicle), (std::vector<float>{-1.5f})); }},
        // The arc comes round to the circle's edge; the braking leg then runs
        // on along the heading, short of the goal, rather than setting the
        // hull about to face it.
        {"a goal inside the left turning circle is braked for along the heading", 0, true, 5, {At(3, 4)}, 0,
         [](const Planned& p) { EXPECT_EQ(Types(p.vehicle).back(), kAccel); }, 5.0},
        {"a goal inside the right turning circle is braked for along the heading", 0, true, 5, {At(3, -4)}, 0,
         [](const Planned& p) { EXPECT_EQ(Types(p.vehicle).back(), kAccel); }, 5.0},
        // Toward an order's goal, a drive that stops short gives way to the
        // repair that reaches it: round the turning circle of the other side.
        {"an order's goal inside the left turning circle is reached round the right one", 0, true, 5, {At(3, 4)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Types(p.vehicle).at(0), kArc);
             EXPECT_LT(TaskAt<VehicleArcMoveTask>(p.vehicle, 0).mArc.sweep, 0.0);
         },
         0.5, 0, true},
        {"an order's goal inside the right turning circle is reached round the left one", 0, true, 5, {At(3, -4)}, 0,
         [](const Planned& p) {
             ASSERT_EQ(Types(p.vehicle).at(0), kArc);
             EXPECT_GT(TaskAt<VehicleArcMoveTask>(p.vehicle, 0).mArc.sweep, 0.0);
         },
         0.5, 0, true},
        // Straight beside it, no drive of the usual shape moves at all, not
        // even one stopping short: the repairs are tried all the same.
        {"an order's goal straight beside it inside the turning circle is reached", 0, true, 5, {At(0, 3)}, 0,
         [](const Planned& p) { EXPECT_FALSE(p.vehicle.mMoveTasks.IsEmpty()); }, 0.5, 0, true},
        // The turn in the road's legs back round the circle swing the hull;
        // the turn on the spot after them starts from where they leave it.
        {"backed round the left circle, then a pivot from there", 0, false, 5, {At(-30, 20)}, 0,
         [](const Planned& p) {
             ASSERT_GE(Types(p.vehicle).size(), 3u);
             EXPECT_EQ(Types(p.vehicle)[2], kRotate);
         },
         1.0, 1},
        {"backed round the right circle, then a pivot from there", 0, false, 5, {At(-30, -20)}, 0,
         [](const Planned& p) {
             ASSERT_GE(Types(p.vehicle).size(), 3u);
             EXPECT_EQ(Types(p.vehicle)[2], kRotate);
         },
         1.0, -1},
        {"199 away keeping to roads goes around the block", 0, false, 5, {At(199, 0)}, 1,
         [](const Planned& p) {
             EXPECT_FALSE(p.onRoad);
             EXPECT_GE(p.path.GetCount(), 3);
         }},
        {"200 away keeping to roads takes the road", 0, false, 5, {At(200, 0)}, 1,
         [](const Planned& p) {
             EXPECT_TRUE(p.onRoad);
             ASSERT_EQ(p.path.GetCount(), 5);
             EXPECT_EQ(p.path.GetPoint(1), kRoad[0]);
             EXPECT_EQ(p.path.GetPoint(2), kRoad[1]);
             EXPECT_EQ(p.path.GetPoint(3), kRoad[2]);
         }},
        {"200 away off roads goes around the block", 0, false, 5, {At(200, 0)}, 2,
         [](const Planned& p) {
             EXPECT_FALSE(p.onRoad);
             EXPECT_GE(p.path.GetCount(), 3);
         }},
    };
    const struct {
        const char* name;
        aitest::HeightFn ground;
    } kGrounds[] = {{"flat", aitest::Flat(100.0)}, {"ramp", aitest::Ramp(50.0, 0.1)}};

    TankType type;
    for (const auto& g : kGrounds) {
        const std::unique_ptr<aitest::TestLevel> level = MakeLevel(g.ground);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(g.name) + ": " + c.name);
            CTank tank(nullptr, kStart, 0.0f, WString(u"tank"));
            ASSERT_TRUE(tank.IsValid());
            tank.mMoveTasks.mSilent = true;
            tank.mSpeed = c.speed;
            CPolygon path;
            bool onRoad = false;
            if (c.route == 0) {
                path.AddPoint(kStart);
                for (const Point2d& p : c.way) path.AddPoint(p);
            } else {
                tank.SetRoadMove(c.route == 1);
                path.AddPoint({-1, -1});  // left from an earlier plan: dropped
                onRoad = tank.PlanRoute({kStart, c.way.back()}, path);
                ASSERT_GE(path.GetCount(), 2);
                EXPECT_EQ(path.GetPoint(0), kStart);
                EXPECT_EQ(path.GetPoint(path.GetCount() - 1), c.way.back());
                for (const Point2d& p : path.GetPoints()) EXPECT_FALSE(InBlock(p)) << p.x << "," << p.y;
                if (!onRoad) {
                    for (int i = 0; i + 1 < path.GetCount(); ++i)
                        EXPECT_FALSE(level->World().mVehicleAreas[0]->IntersectsSegment(path.GetPoint(i),
                                                                                       path.GetPoint(i + 1), true))
                            << "leg " << i;
                }
            }
            traffic::DriveShape shape;
            shape.pivot = c.noPivot ? traffic::DriveShape::Pivot::kNone : traffic::DriveShape::Pivot::kUsual;
            if (c.backSide != 0) {
                shape.backFirst = traffic::kBackTurning;
                shape.backSide = c.backSide;
            }
            CVehicle::PlanChecks checks;
            checks.toGoal = c.toGoal;
            const double end = tank.PlanPath(path, shape, 0.0, c.cruise, checks);
            c.check({tank, path, onRoad, end});

            // The drive, step by step: no jump anywhere, the hull turned no
            // faster than its pivot and its arcs turn it, the vehicle on the
            // ground, and at its end near the target. (Arcs run at v/5 and
            // v/7 radians a second: on radius 10 up to twice the speed.)
            std::vector<Point2d> track{tank.CAIObject::mPosition};
            const double dt = 0.02, fastest = 2.0 * std::max(c.speed, c.cruise) * kRadius / 10.0;
            const double quickestTurn = double(type.info.mTurnRate) + std::max(c.speed, c.cruise) / kRadius;
            double worstStep = 0.0, worstTurn = 0.0, heading = tank.mRotation;
            for (double t = 0.0; t <= end + 0.05; t += dt) {
                if (CTask* task = tank.mMoveTasks.Advance(t)) {
                    task->Apply(t);
                    task->Animate(t, 0.0);
                }
                worstStep = std::max(worstStep, Distance(track.back(), tank.CAIObject::mPosition));
                worstTurn = std::max(worstTurn, std::fabs(NormalizeAngle(double(tank.mRotation) - heading)));
                heading = tank.mRotation;
                track.push_back(tank.CAIObject::mPosition);
            }
            const Point2d stop = tank.CAIObject::mPosition;
            EXPECT_TRUE(tank.mMoveTasks.IsEmpty());
            EXPECT_LT(worstStep, fastest * dt * 1.01);
            // A straight leg takes its heading at its start: within a
            // hundredth of a radian of the turn before it.
            EXPECT_LT(worstTurn, quickestTurn * dt * 1.01 + 0.011);
            const Point2d target = c.way.empty() ? kStart : c.way.back();
            if (Distance(kStart, target) < 0.5) {
                EXPECT_EQ(stop, kStart);
            } else {
                EXPECT_LT(Distance(stop, target), c.arrives) << stop.x << "," << stop.y;
            }
            EXPECT_FLOAT_EQ(tank.CQuadTreeItem::mPosition.z, level->Height(stop.x, stop.y));
            if (c.route == 0)
                continue;
            if (onRoad) {
                // Within the turn radius of every road point.
                for (int i = 1; i + 1 < path.GetCount(); ++i) {
                    double nearest = 1e9;
                    for (const Point2d& q : track) nearest = std::min(nearest, Distance(q, path.GetPoint(i)));
                    EXPECT_LE(nearest, kRadius) << "road point " << i;
                }
            } else {
                // Past the block on the side the route chose. The route runs
                // along its edge; the arcs at its corners cut in by a hair.
                double side = 0.0;
                for (const Point2d& p : path.GetPoints())
                    if (p.x > kBlockX0 - 1 && p.x < kBlockX1 + 1) side = p.y - kStart.y;
                ASSERT_NE(side, 0.0) << "the route has no point beside the block";
                for (size_t i = 0; i < track.size(); ++i) {
                    EXPECT_FALSE(InBlock(track[i], 0.5)) << track[i].x << "," << track[i].y;
                    if (i > 0 && track[i - 1].x < 450 && track[i].x >= 450) {
                        EXPECT_GT((track[i].y - kStart.y) * side, 0.0) << track[i].y;
                    }
                }
            }
        }
    }
    gAssertEnabled.store(1);
}

// A vehicle braking for one in its way brakes on along its heading, not
// along the plan it broke off: with a wall a metre ahead of its front at
// 5 m/s, the brake comes short of it (harder, over a shorter run) rather
// than running the hull into it.
TEST(VehiclePlanning, ABrakeStopsShortOfAnArea) {
    gAssertEnabled.store(0);
    TankType type;
    const std::unique_ptr<aitest::TestLevel> level = MakeLevel(aitest::Flat(100.0));
    // Its front a metre short of the block's west face.
    const Point2d at{kBlockX0 - 1.0 - double(type.info.mLength) / 2.0, 300.0};
    CTank tank(nullptr, at, 0.0f, WString(u"tank"));
    ASSERT_TRUE(tank.IsValid());
    tank.mMoveTasks.mSilent = true;
    tank.mSpeed = 5.0;
    const double stands = tank.SlowStop(0.0);
    EXPECT_GT(stands, 0.0) << "it brakes over a run, not at once";
    for (double t = 0.0; t <= stands + 0.05; t += 0.02) {
        if (CTask* task = tank.mMoveTasks.Advance(t)) task->Apply(t);
        OrientedRect hull;
        tank.GetFootprint(hull);
        for (const Point2d& c : {hull.GetCorner1(), hull.GetCorner2(), hull.GetCorner3(), hull.GetCorner4()})
            EXPECT_FALSE(InBlock(c)) << "t " << t << ": " << c.x << "," << c.y;
    }
    EXPECT_TRUE(tank.mMoveTasks.IsEmpty());
    EXPECT_GT(tank.CAIObject::mPosition.x, at.x) << "it ran on a little";
    EXPECT_FALSE(tank.mSpeed > 0.0);
    gAssertEnabled.store(1);
}
