// Boarding a vehicle built from the sample unit data (data/Assets): the
// sample rifle squad (five men) gets into the sample supply truck, whose
// mesh has two passenger loading points at the tailgate and one passenger
// loading clip.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "support/SampleUnitPool.h"

namespace {

class SampleBoardingTest : public testing::Test {
protected:
    void SetUp() override {
        if (!sample.Ready())
            GTEST_FAIL() << "the sample pool needs an EGL device with OpenGL 3.3 core (Mesa llvmpipe: libegl-mesa0, "
                            "libgl1-mesa-dri) and data/Assets";
        // No terrain: units stand at height 0, which must lie above the
        // water (65 m until a level sets it), or the truck floods.
        savedWaterLevel = GetWaterLevel();
        SetWaterLevel(-50.0f);
        world = std::make_unique<CUnitSet>();
        ASSERT_TRUE(world->buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
    }
    void TearDown() override {
        world.reset();
        SetWaterLevel(savedWaterLevel);
    }

    static const CTarget* OrderAt(const CUnit* unit, size_t i) {
        const auto& orders = unit->mOrders.Orders();
        return i < orders.size() ? std::next(orders.begin(), std::ptrdiff_t(i))->get() : nullptr;
    }
    static std::vector<int32_t> OrderTypes(const CUnit* unit) {
        std::vector<int32_t> out;
        for (const auto& order : unit->mOrders.Orders()) out.push_back(order->mType);
        return out;
    }

    SampleUnitPool sample{TEST_DATA_DIR};
    std::unique_ptr<CUnitSet> world;
    float savedWaterLevel = 0.0f;
};

bool Near(const Point2d& a, const Point2d& b, double tolerance = 1e-4) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

}  // namespace

TEST_F(SampleBoardingTest, FiveMenOnTwoLoadingPoints) {
    const Point2d centre{200, 200};
    const float heading = 0.7f;
    std::unique_ptr<CVehicle> made = CreateVehicle(kUnitTruck, nullptr, centre, heading, WString(u"supply_truck"));
    ASSERT_NE(made, nullptr);
    CVehicle* truck = made.release();
    truck->AddToWorld(world.get());
    const AVehicleModel* model = truck->mpModelInstance->getAModel();
    ASSERT_EQ(model->mLoadPassengerPoints.size(), 2u);
    ASSERT_EQ(model->mPassLoadAnims.size(), 1u);
    ASSERT_EQ(model->mPassLoadPeriods.size(), 1u);

    auto* squad = new CSquad(nullptr, {170, 200}, 0.0f, String(u"rifle_squad"));
    squad->mName = String(u"alpha");
    squad->AddToWorld(world.get());
    world->addToKindList(squad);
    ASSERT_EQ(squad->mMembers.size(), 5u);
    squad->AddLoad(truck->mID, false, WString(), 0.0);
    squad->Run(0.0);
    EXPECT_EQ(truck->mPassengersId, squad->mID);
    EXPECT_EQ(squad->mTransportId, truck->mID);

    const auto pathPoint = [&](size_t member) {
        return static_cast<const CTargetPath*>(OrderAt(squad->mMembers[member], 0))->mPoint;
    };
    // The first two members take the two points, in order; the first plays
    // the loading clip, the second (past the clips) gets in without one.
    ASSERT_EQ(OrderTypes(squad->mMembers[0]), (std::vector<int32_t>{kTgtPath, kTgtRotate, kTgtLoadInVeh}));
    ASSERT_EQ(OrderTypes(squad->mMembers[1]), (std::vector<int32_t>{kTgtPath, kTgtLoadInVeh}));
    const auto* clip = static_cast<const CTargetLoadInVeh*>(OrderAt(squad->mMembers[0], 2));
    EXPECT_EQ(clip->mName, model->mPassLoadAnims[0].str());
    EXPECT_GT(clip->mTime, 0.0);
    EXPECT_EQ(clip->mTime, model->mPassLoadPeriods[0]);
    const auto* plain = static_cast<const CTargetLoadInVeh*>(OrderAt(squad->mMembers[1], 1));
    EXPECT_TRUE(plain->mName.empty());
    EXPECT_EQ(plain->mTime, 0.0);
    const Point2d p0 = pathPoint(0), p1 = pathPoint(1);
    // Frames come out of the mesh turned a quarter about the vertical: the
    // file's (-2.6, -0.6) and (-2.6, 0) lie 0.6 and 0 ahead of the centre,
    // 2.6 to the right of it.
    const Point2d forward{std::cos(double(heading)), std::sin(double(heading))};
    const Point2d left{-forward.y, forward.x};
    const struct {
        Point2d p;
        double along;
    } points[] = {{p0, 0.6}, {p1, 0.0}};
    for (const auto& [p, along] : points) {
        const Point2d d{p.x - centre.x, p.y - centre.y};
        EXPECT_NEAR(d.x * forward.x + d.y * forward.y, along, 1e-3);
        EXPECT_NEAR(d.x * left.x + d.y * left.y, -2.6, 1e-3);
    }
    // The other three share the two points, drawn at random.
    for (size_t i = 2; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(OrderTypes(squad->mMembers[i]), (std::vector<int32_t>{kTgtPath, kTgtRotate, kTgtLoadInVeh}));
        EXPECT_TRUE(Near(pathPoint(i), p0) || Near(pathPoint(i), p1));
        const auto* load = static_cast<const CTargetLoadInVeh*>(OrderAt(squad->mMembers[i], 2));
        EXPECT_TRUE(load->mName.empty());
    }

    // They walk there and get in: parked at (10, 10) on getting in, then the
    // truck's step carries as many as it has passenger seats along with it.
    for (double waited = 0.0; waited < 60.0 && squad->IsBusy(); waited += 0.1) world->step(0.1);
    const size_t seats = model->mPassengerPoints.size();
    for (size_t i = 0; i < squad->mMembers.size(); ++i) {
        SCOPED_TRACE(i);
        const CSoldier* s = squad->mMembers[i];
        EXPECT_TRUE(s->mInVehicle);
        EXPECT_TRUE(Near(s->CAIObject::mPosition, i < seats ? truck->CAIObject::mPosition : Point2d{10, 10}));
    }
}
