// Wrecks on the ground and in their ring; the scatter of an aimed shot and
// the pending impacts of shots in flight.

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Random.h"
#include "Engine/models/ModelInstance.h"
#include "tests/support/LevelBuilder.h"

namespace {

using aitest::LevelSpec;
using aitest::TestLevel;

// A model instance that counts its deletions.
struct CountedModel : CModelInstance {
    // The counter belongs to the test and must outlive the model, because the destructor writes
    // through this pointer.
    explicit CountedModel(int* deleted) : deleted(deleted) {}
    ~CountedModel() override { ++*deleted; }
    int* deleted;
};

// The footprint keeps one size, 6.0 by 3.0, so tests vary only the place and the heading.
OrientedRect Footprint(double x, double y, float heading = 0.0f) {
    OrientedRect r;
    r.Set({x, y}, heading, 6.0, 3.0);
    return r;
}

// Passing 0 for wreckSlots gives a level whose ring can hold no wreck; the other callers keep the
// level's usual number.
LevelSpec OnGround(aitest::HeightFn ground, int32_t wreckSlots = CWreckPool::kLevelSlots) {
    LevelSpec spec;
    spec.ground = std::move(ground);
    spec.wreckSlots = wreckSlots;
    return spec;
}

TEST(Wreck, StandsOnTheGroundInABoxFiveHighAndIsFiledInTheWreckTree) {
    CLogger::Instance();
    struct Case {
        const char* name;
        aitest::HeightFn ground;
    };
    const Case cases[] = {
        {"flat ground 12 m high", aitest::Flat(12.0)},
        {"a ramp", aitest::Ramp()},
        {"a hill", aitest::Hill({120, 190}, 200.0)},
        {"a basin under water", aitest::Basin({100, 200}, 300.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLevel level(OnGround(c.ground));
        CUnitSet& world = level.World();
        CWreck* wreck = world.addWreck(Footprint(100, 200, 0.75f), 0.25f, nullptr);
        ASSERT_NE(wreck, nullptr);
        // The expected height is read back from the level and not from c.ground, so the exact
        // comparisons below don't depend on how closely the terrain follows the function.
        const float h = level.Height(100, 200);
        // The box reaches 5 to each side of the centre, 100 - 5 = 95 and 200 - 5 = 195, although
        // the footprint is 6 by 3 and turned by 0.75: neither its size nor its heading enters the
        // bounds.
        EXPECT_EQ(wreck->mBounds.min, Vector3(95, 195, h));
        EXPECT_EQ(wreck->mBounds.max, Vector3(105, 205, h + 5));
        // A wreck has two positions, the tree item's in three dimensions and the AI object's in
        // two. The names must be qualified, and both have to agree on x and y.
        EXPECT_EQ(wreck->CQuadTreeItem::mPosition, Vector3(100, 200, h));
        EXPECT_EQ(wreck->CAIObject::mPosition, (Point2d{100, 200}));
        EXPECT_EQ(wreck->mRotation, 0.75f);
        EXPECT_EQ(wreck->mAngle, 0.25f);
        EXPECT_EQ(wreck->CQuadTreeItem::mKind, CWreck::kItemKind);
        EXPECT_DOUBLE_EQ(wreck->mLastSeen, 0.0);
        Rect2d around{90, 190, 110, 210};
        EXPECT_EQ(world.mWreckTree.QueryRect(around), static_cast<CQuadTreeItem*>(wreck));
    }
    // The basin's floor lies under the water level, and the wreck on the ground.
    TestLevel basin(OnGround(aitest::Basin({500, 500}, 300.0)));
    EXPECT_LT(basin.Height(500, 500), 65.0f);
}

TEST(LevelBuilder, TheGroundFollowsItsHeightFunctionAtTheGridPoints) {
    CLogger::Instance();
    const aitest::HeightFn shapes[] = {aitest::Flat(12.0), aitest::Ramp(), aitest::Hill({400, 300}, 200.0),
                                       aitest::Basin({500, 500}, 300.0)};
    for (const aitest::HeightFn& ground : shapes) {
        TestLevel level(OnGround(ground));
        EXPECT_DOUBLE_EQ(level.Size(), 1024.0);
        // The points are multiples of 8 in both axes to stay on the grid; between grid points the
        // terrain need not match the function.
        for (const Point2d& p : {Point2d{0, 0}, Point2d{400, 304}, Point2d{496, 504}, Point2d{800, 96}}) {
            SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
            EXPECT_NEAR(level.Height(p.x, p.y), ground(p.x, p.y), 0.05);
        }
    }
}

TEST(Wreck, TheFiftyFirstReplacesTheFirstAndDeletesItsModelOnce) {
    CLogger::Instance();
    TestLevel level;
    CUnitSet& world = level.World();
    // Counters 0 to 49 serve the first fifty models, 50 serves the replacement, and 51 is never
    // handed out and stays 0. The vector must not grow later, since the models hold pointers into
    // it.
    std::vector<int> deleted(52, 0);
    std::vector<CWreck*> placed;
    for (int i = 0; i < 50; ++i)
        placed.push_back(world.addWreck(Footprint(10.0 * i, 100), 0.0f, new CountedModel(&deleted[size_t(i)])));
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), 0), 52);
    EXPECT_EQ(world.mWrecks.GetCount(), 50);
    CWreck* fifty_first = world.addWreck(Footprint(700, 700), 0.0f, new CountedModel(&deleted[50]));
    // The address is reused, so a wreck pointer kept across fifty further additions silently
    // refers to a different wreck.
    EXPECT_EQ(fifty_first, placed[0]);  // the same slot, built afresh
    EXPECT_EQ(deleted[0], 1);
    EXPECT_EQ(std::count(deleted.begin() + 1, deleted.end(), 0), 51);
    EXPECT_EQ(world.mWrecks.GetCount(), 50);
    // The ring has wrapped: the last wreck placed sits in slot 0 and the next one will replace
    // slot 1.
    EXPECT_EQ(world.mWrecks.GetLastIndex(), 0);
    EXPECT_EQ(world.mWrecks.GetNextIndex(), 1);
    // The old wreck left the tree with its slot.
    Rect2d firstPlace{-4, 96, 4, 104};
    // Wreck 0 covered x from -5 to 5 and wreck 1 starts at x = 5, so a rectangle ending at x = 4
    // could only have met the old wreck.
    EXPECT_EQ(world.mWreckTree.QueryRect(firstPlace), nullptr);
    // The ring goes with the level: every model once.
    world.clear();
    // The clearing has to happen inside the test: the counters are declared after the level and
    // die before it, so models left to the level's destructor would write to freed memory. Counter
    // 0 still being 1 shows that the replaced model isn't deleted again.
    EXPECT_EQ(std::count(deleted.begin(), deleted.begin() + 51, 1), 51);
    EXPECT_EQ(world.mWrecks.GetLastIndex(), -1);
}

TEST(Wreck, WithoutSlotsTheModelIsDeletedAndNoWreckGiven) {
    CLogger::Instance();
    TestLevel level(OnGround(aitest::Flat(), 0));
    int deleted = 0;
    // addWreck takes ownership of the model even when it returns null, so a caller must not delete
    // it after a failure.
    EXPECT_EQ(level.World().addWreck(Footprint(1, 1), 0.0f, new CountedModel(&deleted)), nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(level.World().mWrecks.GetCapacity(), 0);
}

// ---- dispersion and impacts

TEST(Dispersion, TakesTwoNormalDrawsEvenWhenItScattersNothing) {
    struct Case {
        double dispersion, distance;
    };
    // The scale k is dispersion / 300 * distance: 3.0 at 300 gives 3, and 1.5 at 1000 gives 5. The
    // first two cases make it 0 from either factor.
    for (const Case& c : {Case{0.0, 800.0}, Case{3.0, 0.0}, Case{3.0, 300.0}, Case{1.5, 1000.0}}) {
        SCOPED_TRACE(testing::Message() << c.dispersion << " at " << c.distance);
        TracedRandom().SetSeed(1234);
        TracedRandom().mPairPhase = 0;
        // A copy of the generator predicts the draws without advancing the shared one, which
        // ApplyDispersion must find in the seeded state.
        CRandom expected = TracedRandom();
        const double first = expected.Normal();
        const double second = expected.Normal();
        const double k = c.dispersion / 300.0 * c.distance;
        Point2d aim{100, 200};
        ApplyDispersion(aim, c.dispersion, c.distance);
        // The first draw moves y and the second x; swapping them would scatter the same seed to
        // other points.
        EXPECT_DOUBLE_EQ(aim.y, 200 + first * k);
        EXPECT_DOUBLE_EQ(aim.x, 100 + second * k);
        const CRandom& after = TracedRandom();
        // Equal states mean that exactly the two predicted draws were consumed, also where k is 0,
        // so later random results don't shift with the dispersion.
        EXPECT_EQ(after.mState, expected.mState);
        EXPECT_EQ(after.mPairPhase, expected.mPairPhase);
    }
}

TEST(Dispersion, BothDrawsAreTracedUnderTheArmamentSource) {
    CGameManager game;
    ASSERT_EQ(GetGameManager(), &game);
    Point2d aim;
    ApplyDispersion(aim, 1.0, 100.0);
    ASSERT_NE(game.Trace(), nullptr);
    // TraceIndex gives the index of the last entry, so 1 stands for two recorded draws.
    ASSERT_EQ(game.TraceIndex(), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(game.Trace()[i].sourceFile, "aarmament");
        EXPECT_EQ(game.Trace()[i].sourceLine, 32);
    }
}

TEST(PendingImpacts, AShotOf800MetresLandsTwoSecondsLaterWhereItWasScattered) {
    CLogger::Instance();
    TestLevel level;
    CUnitSet& world = level.World();
    // The shell lives on the stack, so a pending impact may only refer to it and must not delete
    // it.
    CShellInfo shell;
    Point2d aim{300, 400};
    world.addFlight(aim, &shell, 5.0, 800.0, 0.0);
    Point2d scattered{300, 400};
    world.addFlight(scattered, &shell, 5.0, 400.0, 2.0);  // the caller's aim moves
    EXPECT_NE(scattered, (Point2d{300, 400}));
    ASSERT_EQ(world.mPendingImpacts.Size(), 2u);
    const CPendingImpact& first = world.mPendingImpacts.Impacts().front();
    // The flight covers 400 per second: 5.0 + 800 / 400 = 7.0, and the second shot lands at 5.0 +
    // 400 / 400 = 6.0. The later impact stays in front, as the list keeps the order of adding.
    EXPECT_DOUBLE_EQ(first.mTime, 7.0);
    EXPECT_EQ(first.mPoint, (Point2d{300, 400}));
    EXPECT_EQ(first.mShell, &shell);
    EXPECT_DOUBLE_EQ(world.mPendingImpacts.Impacts().back().mTime, 6.0);
    EXPECT_EQ(world.mPendingImpacts.Impacts().back().mPoint, scattered);
    EXPECT_DOUBLE_EQ(world.mPendingImpacts.mTime, -1.0);
}

TEST(PendingImpacts, GunsAndRocketsFireTheirOwnShellsAndDueImpactsLeaveInOrder) {
    auto* explosive = new CShellInfo();
    auto* rocket = new CShellInfo();
    CGunArmament gun(explosive, nullptr);
    CRocketSalvo salvo(4, rocket, 0.5);
    CPendingImpacts impacts;
    Point2d aim{0, 0};
    impacts.AddFlight(aim, gun, 0.0, 400.0, 0.0);
    impacts.AddFlight(aim, salvo, 0.0, 1200.0, 0.0);
    impacts.AddImpact({1, 1}, nullptr, 0.5);
    std::vector<CPendingImpact> due;
    // The impact at exactly 1.0 (400 / 400) is already due, while the rocket's at 1200 / 400 = 3.0
    // stays behind.
    impacts.TakeDue(1.0, due);
    ASSERT_EQ(due.size(), 2u);
    // Due impacts come out in the order they were added, not by time: the gun's at 1.0 precedes
    // the one at 0.5.
    EXPECT_EQ(due[0].mShell, explosive);
    EXPECT_DOUBLE_EQ(due[1].mTime, 0.5);
    ASSERT_EQ(impacts.Size(), 1u);
    EXPECT_EQ(impacts.Impacts().front().mShell, rocket);
    EXPECT_DOUBLE_EQ(impacts.Impacts().front().mTime, 3.0);
    impacts.Clear();
    EXPECT_EQ(impacts.Size(), 0u);
}

}  // namespace
