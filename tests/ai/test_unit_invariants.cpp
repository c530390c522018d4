// The step observer of tests/support/UnitInvariants.h catches each kind of
// broken invariant: movement tasks put straight into the queues (held
// waiting, a vehicle gives way to nothing) drive a hull too fast, roll a
// plane on the ground into another hull, drive into a zone, and hold a plane
// still in the air; the same steps with the invariant's allowance pass.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/units/VehicleTasks.h"
#include "tests/ai/PlaneLevelEnv.h"
#include "tests/support/UnitInvariants.h"

namespace {

using UnitInvariants = PlaneLevelTest;

// A straight move of the vehicle from where it stands, queued at once, and
// a long wait that keeps it from looking ahead.
void Push(CVehicle* v, const Point2d& to, double t, double speed) {
    const Point2d from = v->CAIObject::mPosition;
    double left = v->mTrackLeft, right = v->mTrackRight;
    v->mMoveTasks.PushBack(std::make_unique<VehicleMoveTask>(v, &from, &to, &left, &right, t, speed));
    v->mSuspendFlag.SetFlag(t, 100.0, "mSuspendFlag", 0, v->mID);
}

TEST_F(UnitInvariants, EachBrokenInvariantFailsTheStepThatBreaksIt) {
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
        {"into a vehicle-bounding zone", unitinvariants::kAllowInZone, "inside a vehicle-bounding zone",
         [this, &zone] {
             ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(zone.data()), zone.size()));
             Push(Place(u"tank", {240, 200}), {270, 200}, Now(), 5.0);
         }},
        {"a plane turning on the spot in the air", unitinvariants::kAllowHovering, "stands still in the air",
         [this] {
             CPlane* plane = MakePlane({500, 500}, 0.0f, ptReconnaissance, true);
             ASSERT_NE(plane, nullptr);
             const float from = 0.0f, to = 3.0f;
             double left = 0.0, right = 0.0;
             plane->mMoveTasks.PushBack(
                 std::make_unique<VehicleRotateTask>(plane, &from, &to, &left, &right, Now(), 0.5));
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

}  // namespace
