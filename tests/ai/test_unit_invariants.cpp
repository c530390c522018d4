// The step observer of tests/support/UnitInvariants.h catches each kind of
// broken invariant: movement tasks put straight into the queues (held
// waiting, a vehicle gives way to nothing) drive a hull too fast, turn one
// about at once, roll a plane on the ground into another hull, drive into a zone, hold a plane
// still in the air, end a drive without finishing its order, sail a boat
// onto land and fly a plane into a hill; the same steps with the
// invariant's allowance pass.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/WaitGraph.h"
#include "tests/ai/PlaneLevelEnv.h"
#include "tests/support/UnitInvariants.h"

namespace {

using UnitInvariants = PlaneLevelTest;

// A fault the observer must see: a task queued past the vehicle's checked
// entry (CVehicle::QueueChecked), through the plain queue under it.
void Inject(CVehicle* v, std::unique_ptr<CTask> task) {
    static_cast<CTaskQueue&>(v->mMoveTasks).PushBack(std::move(task));
}

// A straight move of the vehicle from where it stands, injected, and a long
// wait that keeps it from looking ahead.
void Push(CVehicle* v, const Point2d& to, double t, double speed) {
    const Point2d from = v->CAIObject::mPosition;
    double left = v->mTrackLeft, right = v->mTrackRight;
    Inject(v, std::make_unique<VehicleMoveTask>(v, &from, &to, &left, &right, t, speed));
    v->mSuspendFlag.SetFlag(t, 100.0, "mSuspendFlag", 0, v->mID);
}

TEST_F(UnitInvariants, EachBrokenInvariantFailsTheStepThatBreaksIt) {
    // The boat's row needs water where it sails; what was set comes back.
    const struct KeepWater {
        float saved = GetWaterLevel();
        ~KeepWater() { SetWaterLevel(saved); }
    } keepWater;
    SetWaterLevel(65.0f);
    const std::string zone =
        "<AREAS><BOUNDING_VEHICLE_POLYGONS><POLY><PNT x=\"250\" y=\"150\"/><PNT x=\"300\" y=\"150\"/>"
        "<PNT x=\"300\" y=\"250\"/><PNT x=\"250\" y=\"250\"/></POLY></BOUNDING_VEHICLE_POLYGONS></AREAS>";
    struct Case {
        const char* name;
        uint32_t allowance;
        const char* message;
        std::function<void()> start;
    } cases[] = {
        {"three times the top speed", unitinvariants::kAllowJump, "its top speed",
         [this] {
             Push(Place(u"tank", {200, 200}), {400, 200}, Now(), 3.0 * aitest::VehicleTypes::kRoadSpeed);
         }},
        // A vehicle's own drive stops short of another hull; a plane on the
        // ground rolls where its tasks take it.
        {"into another hull", unitinvariants::kAllowOverlap, "overlap",
         [this] {
             CPlane* plane = MakePlane({200, 200}, 0.0f, ptReconnaissance, false);
             ASSERT_NE(plane, nullptr);
             Push(plane, {215, 200}, Now(), 5.0);
             Place(u"tank", {218, 200});
         }},
        // Round its left turning circle the wrong way: the hull is set about
        // at the arc's first step.
        {"a turn run backwards round its circle", unitinvariants::kAllowSpin, "turned its hull",
         [this] {
             CVehicle* v = Place(u"tank", {200, 200});
             const Arc2d arc{200, 210, 10, -ground::kPi / 2, -1.0};
             double left = v->mTrackLeft, right = v->mTrackRight;
             Inject(v, std::make_unique<VehicleArcMoveTask>(v, &arc, &left, &right, Now(), 0.5, 0.5));
             v->mSuspendFlag.SetFlag(Now(), 100.0, "mSuspendFlag", 0, v->mID);
         }},
        {"into a vehicle-bounding zone", unitinvariants::kAllowInZone, "inside a vehicle-bounding zone",
         [this, &zone] {
             ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(zone.data()), zone.size()));
             Push(Place(u"tank", {240, 200}), {270, 200}, Now(), 5.0);
         }},
        // Its queue tells no order it is done: the order stays current with
        // nothing to drive, and the last move's speed stays.
        {"a drive whose end finishes nothing", unitinvariants::kAllowStuck, "moves with no movement task",
         [this] {
             CVehicle* v = Place(u"tank", {200, 200});
             v->AddPath({260, 200}, 0, 0.0);
             v->mOrders.First();
             v->mMoveTasks.mSilent = true;
             const Point2d from = v->CAIObject::mPosition, to{205, 200};
             double left = 0.0, right = 0.0;
             Inject(v, std::make_unique<VehicleMoveTask>(v, &from, &to, &left, &right, Now(), 5.0));
         }},
        {"a boat onto land", unitinvariants::kAllowAground, "onto land",
         [this] {
             aitest::LevelSpec spec;
             spec.ground = aitest::Ramp(50.0, 0.1);  // the water's edge at x = 150
             Rebuild(spec);
             types.Add(u"boat", true);
             std::unique_ptr<CUnit> unit = BoatMaker()({140, 200}, 0.0f, WString(u"boat"));
             auto* boat = dynamic_cast<CVehicle*>(unit.get());
             ASSERT_NE(boat, nullptr);
             boat->SetPlayer(1);
             boat->AddToWorld(&World());
             unit.release();
             Push(boat, {200, 200}, Now(), 5.0);
         }},
        {"a plane into a hill", unitinvariants::kAllowInGround, "inside the ground",
         [this] {
             aitest::LevelSpec spec;
             spec.ground = aitest::Hill({700, 500}, 100.0, 100.0, 180.0);
             Rebuild(spec);
             CPlane* plane = MakePlane({560, 500}, 0.0f, ptReconnaissance, true);
             ASSERT_NE(plane, nullptr);
             plane->mAltitude = 50.0;
             // Flown as injected: its own check would climb over the hill.
             Push(plane, {900, 500}, Now(), kSpeed);
         }},
        {"a plane turning on the spot in the air", unitinvariants::kAllowHovering, "stands still in the air",
         [this] {
             CPlane* plane = MakePlane({500, 500}, 0.0f, ptReconnaissance, true);
             ASSERT_NE(plane, nullptr);
             const float from = 0.0f, to = 3.0f;
             double left = 0.0, right = 0.0;
             Inject(plane, std::make_unique<VehicleRotateTask>(plane, &from, &to, &left, &right, Now(), 0.5));
         }},
    };
    for (const Case& c : cases)
        for (bool allowed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (allowed ? ", allowed" : ""));
            Rebuild({});
            c.start();
            const int64_t watched = unitinvariants::StepsWatched();
            if (allowed) {
                unitinvariants::ScopedAllowance allow(c.allowance);
                level->Step(kStep, 30);
            } else {
                testing::TestPartResultArray failures;
                {
                    testing::ScopedFakeTestPartResultReporter catching(
                        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                    level->Step(kStep, 30);
                }
                ASSERT_GT(failures.size(), 0);
                EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.message), std::string::npos)
                    << failures.GetTestPartResult(0).message();
            }
            EXPECT_EQ(unitinvariants::StepsWatched() - watched, 30);
        }
}

// A movement task that lasts longer than its length at the least mean speed
// (as one planned from a crawl once did) breaks the bounded state the
// observer judges; a task within its bound does not.
TEST_F(UnitInvariants, AMovementTaskPastItsBoundIsUnbounded) {
    Rebuild({});
    CVehicle* v = Place(u"tank", {200, 200});
    const Point2d from = v->CAIObject::mPosition, to = from + Point2d{1.2, 0.0};
    const Arc2d arc{200, 210, 10, -ground::kPi / 2, 0.5};
    const struct {
        const char* name;
        std::function<std::unique_ptr<CTask>(double& left, double& right)> make;
        double stretch;  // seconds added to the task as built
        bool unbounded;
    } cases[] = {
        {"an approach from a crawl as built",
         [&](double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &from, &to, &l, &r, Now(), 0.001, 0.0);
         },
         0.0, false},
        {"the same lasting as long as its speeds once gave it",
         [&](double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &from, &to, &l, &r, Now(), 0.001, 0.0);
         },
         2400.0 - 60.0, true},
        {"a straight move a second past its bound",
         [&](double& l, double& r) { return std::make_unique<VehicleMoveTask>(v, &from, &to, &l, &r, Now(), 0.0); },
         1.0, true},
        {"an arc a second past its bound",
         [&](double& l, double& r) {
             return std::make_unique<VehicleArcMoveTask>(v, &arc, &l, &r, Now(), 1e-4, 0.0);
         },
         1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double left = v->mTrackLeft, right = v->mTrackRight;
        std::unique_ptr<CTask> task = c.make(left, right);
        task->mEndTime += c.stretch;
        Inject(v, std::move(task));
        const char* why = unitinvariants::Unbounded(*v);
        EXPECT_EQ(why != nullptr, c.unbounded) << (why ? why : "");
        if (why) {
            EXPECT_NE(std::string(why).find("least mean speed"), std::string::npos) << why;
        }
        v->mMoveTasks.Clear();
    }
}

void UseUpTries(CVehicle& v) {
    for (int32_t i = 0; i < traffic::kLockYields; ++i) {
        ASSERT_TRUE(v.MotionState().LockYieldsLeft(traffic::NamedOrder(v), traffic::kLockYields));
        v.MotionState().CountLockYield();
    }
}

// A vehicle busy with a drive that stands longer than the bound without
// progress breaks liveness, held in a pause of its own, waiting for one
// that stands or, in a circle, for one that waits for it; waiting all that
// time for one that drives on it does not, nor waiting in a queue behind
// one that waits for one that drives on.
TEST_F(UnitInvariants, ABusyVehicleWithoutProgressPastTheBoundIsStalled) {
    const double hold = 10.0 * unitinvariants::kProgressBound;
    enum class Other { kNone, kStands, kDrives, kWaitsForOneThatDrives, kWaitsForIt };
    const struct {
        const char* name;
        Other other;
        bool stalled;
    } cases[] = {
        {"held in a pause of its own", Other::kNone, true},
        {"waiting for a vehicle that stands", Other::kStands, true},
        {"waiting for a vehicle that drives on", Other::kDrives, false},
        {"in a queue behind one waiting for one that drives on", Other::kWaitsForOneThatDrives, false},
        {"in a circle of waits", Other::kWaitsForIt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild({});
        CVehicle* v = Place(u"tank", {200, 200});
        CVehicle* other = Place(u"tank", {100, 400});
        CVehicle* third = Place(u"tank", {100, 600});
        ASSERT_TRUE(v && other && third);
        // Its drive order current, nothing planned for it: it stands.
        v->AddPath({600, 200}, 0, 0.0);
        v->mOrders.First();
        if (c.other == Other::kNone)
            v->Suspend(Now(), hold);
        else
            v->WaitFor(Now(), *other, hold);
        // Its tries at planning again used up for this order (as after two
        // that freed nothing): the judge of the waits leaves it as it is.
        UseUpTries(*v);
        CVehicle* drives = c.other == Other::kDrives ? other
                           : c.other == Other::kWaitsForOneThatDrives ? third
                                                                      : nullptr;
        if (c.other == Other::kWaitsForOneThatDrives) other->WaitFor(Now(), *third, hold);
        if (c.other == Other::kWaitsForIt) other->WaitFor(Now(), *v, hold);
        if (drives) {
            Push(drives, {900, drives->CAIObject::mPosition.y}, Now(), 2.0);
            drives->mSuspendFlag.SetFlag(Now(), hold, "mSuspendFlag", 0, drives->mID);
        }
        const int steps = int((unitinvariants::kProgressBound + 10.0) / kStep);
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter catching(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            level->Step(kStep, steps);
        }
        EXPECT_TRUE(v->mSuspendFlag.mArmed) << "the wait lasted";
        EXPECT_LT(Distance(v->CAIObject::mPosition, {200, 200}), 1e-9) << "it stood";
        if (drives) {
            EXPECT_GT(drives->CAIObject::mPosition.x, 200.0);
        }
        if (!c.stalled) {
            EXPECT_EQ(failures.size(), 0) << failures.GetTestPartResult(0).message();
            continue;
        }
        ASSERT_EQ(failures.size(), 1);
        EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(unitinvariants::Stalled()),
                  std::string::npos)
            << failures.GetTestPartResult(0).message();
        // With the allowance the same stretch passes.
        Rebuild({});
        v = Place(u"tank", {200, 200});
        v->AddPath({600, 200}, 0, 0.0);
        v->mOrders.First();
        v->Suspend(Now(), hold);
        UseUpTries(*v);
        unitinvariants::ScopedAllowance allow(unitinvariants::kAllowStuck);
        level->Step(kStep, steps);
    }
}

}  // namespace
