// The drawing collection: what lands in which draw bin at which camera
// distance, what the fog of war hides, the frame stamp and visual update of
// every unit collected, and bins that hold one frame whichever frame (the
// world's or the editor's) collects them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/CameraView.h"
#include "Engine/units/Wreck.h"
#include "Engine/objects/Ground.h"
#include "tests/support/LevelBuilder.h"
#include "tests/units/TestUnit.h"

namespace {

using aitest::TestLevel;

struct TestCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

// A corpse: an AI object on the ground, filed by a small box.
struct TestCorpse : CAIObject, CQuadTreeItem {
    explicit TestCorpse(const Point2d& at) : CAIObject(at, 0.0f) {}
    void ComputeBounds() override {
        const float x = float(CAIObject::mPosition.x), y = float(CAIObject::mPosition.y), z = GroundHeightAt(x, y);
        CQuadTreeItem::mPosition = {x, y, z};
        mBounds = Box3(Vector3(x - 2.5f, y - 2.5f, z), Vector3(x + 2.5f, y + 2.5f, z + 0.7f));
    }
};

// The camera stands on the ground at (50, 500) looking along +x, so that a
// unit on that line stands at its x - 50 from the eye.
constexpr double kEyeX = 50.0, kLineY = 500.0;

class VisibleUnitsTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        const float ground = level.Height(kEyeX, kLineY);
        camera.SetCullingDistance(1000.0f);
        camera.UpdateProjection();
        camera.SetEyeTarget(Vector3(float(kEyeX), float(kLineY), ground), Vector3(float(kEyeX) + 1, float(kLineY), ground));
        camera.Update(Vector3());
        CameraView().camera = [this] { return &camera; };
    }
    void TearDown() override { CameraView() = CameraViewHooks(); }

    // A unit with a body of a kind for a player, distance metres down the
    // line and across it, filed in its tree.
    CTestSimpleUnit* Add(int32_t kind, int32_t player, double distance, double across = 0.0) {
        auto unit = std::make_unique<CTestSimpleUnit>(nullptr, Point2d{kEyeX + distance, kLineY + across}, 0.0f);
        unit->CAIObject::mKind = kind;
        unit->mTypeFlag = aitest::TypeFlagOfKind(kind);
        unit->AddToWorld(&world);
        unit->SetPlayer(player);
        unit->ComputeBounds();
        unit->CQuadTreeItem::Insert(kind == kUnitSoldier ? world.getSoldierTree() : world.getVehicleTree());
        units.push_back(std::move(unit));
        return units.back().get();
    }
    void Collect() { AIWorld().collectVisibleUnits(camera.mFrustum.GetBounds(), camera.mEye, camera.mFrustum); }

    struct Bins {
        size_t near, mid, far, tanks, trucks, cars, planes, boats, guns, wrecks, corpses;
        bool operator==(const Bins&) const = default;
    };
    Bins Sizes() const {
        return {world.mSoldiersNear.size(), world.mSoldiersMid.size(),   world.mSoldiersFar.size(),
                world.mTanksShown.size(),   world.mTrucksShown.size(),   world.mArmoredCarsShown.size(),
                world.mPlanesShown.size(),  world.mBoatsShown.size(),    world.mGunsShown.size(),
                world.mWrecksShown.size(),  world.mCorpsesShown.size()};
    }

    TestLevel level;
    CUnitSet& world = level.World();
    TestCamera camera;
    std::vector<std::unique_ptr<CTestSimpleUnit>> units;
};

}  // namespace

TEST_F(VisibleUnitsTest, SoldiersAreFiledByTheirDistanceFromTheCamera) {
    struct Case {
        double distance;
        const std::vector<CUnit*>* bin;  // null: updated, filed nowhere
    };
    const Case cases[] = {{100, &world.mSoldiersNear}, {150, &world.mSoldiersMid}, {200, &world.mSoldiersMid},
                          {450, &world.mSoldiersFar},  {700, nullptr}};
    std::vector<CTestSimpleUnit*> soldiers;
    for (const Case& c : cases) soldiers.push_back(Add(kUnitSoldier, 1, c.distance));
    Collect();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].distance);
        const CTestSimpleUnit* s = soldiers[i];
        EXPECT_EQ(s->visualUpdates, 1);
        EXPECT_DOUBLE_EQ(s->lastDist2, cases[i].distance * cases[i].distance);
        EXPECT_EQ(s->mSeenFrame, world.mSeenFrame);
        for (const std::vector<CUnit*>* bin : {&world.mSoldiersNear, &world.mSoldiersMid, &world.mSoldiersFar}) {
            const bool filed = std::find(bin->begin(), bin->end(), s) != bin->end();
            EXPECT_EQ(filed, bin == cases[i].bin);
        }
    }
    // Behind the camera: neither updated nor stamped.
    CTestSimpleUnit* behind = Add(kUnitSoldier, 1, -30);
    Collect();
    EXPECT_EQ(behind->visualUpdates, 0);
    EXPECT_EQ(behind->mSeenFrame, 0);
    EXPECT_EQ(soldiers[0]->mSeenFrame, world.mSeenFrame);
    EXPECT_EQ(world.mSeenFrame, 2);
}

TEST_F(VisibleUnitsTest, TheFogOfWarHidesUnseenEnemiesButNotPlanesOrNeutrals) {
    for (int32_t kind = kUnitTank; kind <= kUnitGun; ++kind) Add(kind, 1, 120, 4.0 * kind);
    CTestSimpleUnit* enemyPlane = Add(kUnitPlane, 2, 130);
    CTestSimpleUnit* enemyTank = Add(kUnitTank, 2, 130, 5);
    CTestSimpleUnit* neutralTruck = Add(kUnitTruck, 0, 130, -5);
    CTestSimpleUnit* hiddenGun = Add(kUnitGun, 1, 130, 10);
    hiddenGun->mShown = false;
    CTestSimpleUnit* enemySoldier = Add(kUnitSoldier, 2, 110);
    CTestSimpleUnit* ownSoldier = Add(kUnitSoldier, 1, 110, 3);
    CTestSimpleUnit* otherAlly = Add(kUnitSoldier, 3, 110, -3);  // another player of the own side
    world.setPlayers({kSideNeutral, kSideAllies, kSideAxis, kSideAllies});
    otherAlly->SetPlayer(3);

    Collect();
    EXPECT_EQ(Sizes(), (Bins{2, 0, 0, 1, 2, 1, 2, 1, 1, 0, 0}));
    EXPECT_EQ(enemyPlane->visualUpdates, 1);
    EXPECT_EQ(neutralTruck->visualUpdates, 1);
    EXPECT_EQ(ownSoldier->visualUpdates + otherAlly->visualUpdates, 2);
    for (CTestSimpleUnit* hidden : {enemyTank, hiddenGun, enemySoldier}) EXPECT_EQ(hidden->visualUpdates, 0);

    // Spotted, the enemies show; with the fog off every shown unit does.
    enemyTank->SetObserved(world.mWorldTime);
    Collect();
    EXPECT_EQ(world.mTanksShown.size(), 2u);
    world.mFogOfWar = false;
    Collect();
    EXPECT_EQ(Sizes(), (Bins{3, 0, 0, 2, 2, 1, 2, 1, 1, 0, 0}));
    EXPECT_EQ(hiddenGun->visualUpdates, 0);
}

TEST_F(VisibleUnitsTest, BinsHoldOneFrameThroughEitherFramesHook) {
    for (double d : {100.0, 150.0, 200.0, 450.0, 700.0}) Add(kUnitSoldier, 1, d);
    Add(kUnitTank, 1, 160, 8);
    Add(kUnitPlane, 2, 160, -8);
    OrientedRect footprint;
    footprint.Set({kEyeX + 180, kLineY}, 0.0f, 6.0, 3.0);
    CWreck* wreck = world.addWreck(footprint, 0.5f, nullptr);
    ASSERT_NE(wreck, nullptr);
    auto* corpse = new TestCorpse({kEyeX + 90, kLineY + 2});
    corpse->ComputeBounds();
    corpse->CQuadTreeItem::Insert(world.getCorpseTree());
    world.addCorpse(corpse);
    world.mWorldTime = 42.0;

    ASSERT_TRUE(AIWorld().collectVisibleUnits && LevelHooks().collectVisibleUnits);
    const Bins expected{1, 2, 1, 1, 0, 0, 1, 0, 0, 1, 1};
    for (int frame = 0; frame < 100; ++frame) {
        Collect();
        ASSERT_EQ(Sizes(), expected) << "world frame " << frame;
    }
    for (int frame = 0; frame < 100; ++frame) {
        LevelHooks().collectVisibleUnits();
        ASSERT_EQ(Sizes(), expected) << "editor frame " << frame;
    }
    EXPECT_EQ(world.mSeenFrame, 200);
    for (const auto& u : units) EXPECT_EQ(u->visualUpdates, 200);
    EXPECT_EQ(wreck->mLastSeen, 42.0);
    EXPECT_EQ(UnitServices().coversInFrustum(), 0);  // covers are drawn only with the world's switch

    // Without a camera the editor's frame collects nothing and keeps the bins.
    CameraView() = CameraViewHooks();
    LevelHooks().collectVisibleUnits();
    EXPECT_EQ(Sizes(), expected);
    EXPECT_EQ(world.mSeenFrame, 200);
}
