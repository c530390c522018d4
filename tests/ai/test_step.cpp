// The simulation step: world time, time step and the scene's clock, the
// turns of Think, due impacts handed to the units within reach, and the
// dead never updated again.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/units/ComplexElement.h"
#include "tests/support/LevelBuilder.h"

namespace {

using aitest::AILog;
using aitest::LevelSpec;
using aitest::TestLevel;

LevelSpec StartingAt(double t) {
    LevelSpec spec;
    spec.startTime = t;
    return spec;
}

class StepTest : public testing::Test {
protected:
    void SetUp() override { CLogger::Instance(); }

    // A start other than zero shows that a step adds to the level's time instead of setting it.
    // The level is declared before world because the reference below binds to the set inside it.
    TestLevel level{StartingAt(10.0)};
    CUnitSet& world = level.World();
};

TEST_F(StepTest, AStepAdvancesTheTimeSetsTheTimeStepAndTheScenesClock) {
    CTestUnit* tank = level.AddUnit(kUnitTank, 1, {100, 100});
    CTestUnit* squad = level.AddUnit(kUnitSquad, 1, {100, 100});
    ASSERT_DOUBLE_EQ(FXScene().worldTime, 10.0);
    level.Step(0.25);
    EXPECT_DOUBLE_EQ(world.mWorldTime, 10.25);
    EXPECT_DOUBLE_EQ(world.mTimeStep, 0.25);
    EXPECT_DOUBLE_EQ(GetUnitWorld()->getTimeStep(), 0.25);
    EXPECT_DOUBLE_EQ(FXScene().worldTime, 10.25);
    // Squads and vehicles are kept in separate lists of the set, so one unit of each shows that a
    // step walks both.
    for (CTestUnit* u : {tank, squad}) {
        EXPECT_EQ(u->updates, 1);
        EXPECT_DOUBLE_EQ(u->lastUpdate, 10.25);
    }
    // A pause: the units are updated at the same time.
    level.Step(0.0);
    // A step of zero is accepted: the time stays, but mTimeStep becomes 0 and the units are
    // updated. A refused step, as in the next test, changes none of the three.
    EXPECT_DOUBLE_EQ(world.mWorldTime, 10.25);
    EXPECT_DOUBLE_EQ(world.mTimeStep, 0.0);
    EXPECT_EQ(tank->updates, 2);
}

TEST_F(StepTest, AStepBackwardsOrOfNoFiniteLengthIsRefused) {
    CTestUnit* tank = level.AddUnit(kUnitTank, 1, {100, 100});
    level.Step(0.5);
    // The accepted step of 0.5 leaves known values, 10 + 0.5 = 10.5, which each refused length
    // must not change. NaN compares false with everything, so a plain check for dt below zero
    // would let it through.
    for (double dt : {-0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        world.step(dt);
        EXPECT_DOUBLE_EQ(world.mWorldTime, 10.5);
        EXPECT_DOUBLE_EQ(world.mTimeStep, 0.5);
        EXPECT_EQ(tank->updates, 1);
    }
    EXPECT_NE(AILog().find("[CUnitSet::step] a step of -0.500000 s is refused"), std::string::npos);
}

TEST(StepThink, EverySoldierAndVehicleThinksAboutOnceASecond) {
    struct Case {
        double dt;
        int steps;
        // The period is one second, so 24 steps of 0.125 s give 3 thinks. Three steps of 2 s also
        // give 3, because a unit thinks at most once in a step however long it is.
        int thinks;  // each unit's
    };
    const Case cases[] = {
        {0.125, 24, 3},  // 3 s
        {0.5, 8, 4},     // 4 s
        {2.0, 3, 3},     // a step longer than the period: once a step
        {0.0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt);
        TestLevel fresh;
        std::vector<CTestUnit*> thinkers;
        // Seven soldiers at 0.125 s are due 0.875 turns a step. The fraction has to carry over
        // between steps, or the count would miss exactly 3 each.
        for (int i = 0; i < 7; ++i) thinkers.push_back(fresh.AddUnit(kUnitSoldier, 1, {10.0 * i, 0}));
        for (int i = 0; i < 3; ++i) thinkers.push_back(fresh.AddUnit(kUnitSoldier, 2, {10.0 * i, 50}));
        // Takes five consecutive kind values from kUnitTank on, so this line depends on the order
        // of the unit kinds.
        for (int i = 0; i < 5; ++i) thinkers.push_back(fresh.AddUnit(kUnitTank + i, 1, {10.0 * i, 90}));
        CTestUnit* squad = fresh.AddUnit(kUnitSquad, 1, {0, 0});
        CTestUnit* dead = fresh.AddUnit(kUnitSoldier, 1, {0, 0});
        // Left out of thinkers and not read again, because the step deletes dead units and the
        // pointer dangles afterwards.
        dead->Delete();
        fresh.Step(c.dt, c.steps);
        for (CTestUnit* u : thinkers) EXPECT_EQ(u->thinks, c.thinks);
        EXPECT_EQ(squad->thinks, 0);  // a squad's soldiers think for it
    }
}

TEST(StepThink, ThinkTurnsAreSpreadOverTheSteps) {
    TestLevel level;
    std::vector<CTestUnit*> soldiers;
    for (int i = 0; i < 8; ++i) soldiers.push_back(level.AddUnit(kUnitSoldier, 1, {10.0 * i, 0}));
    level.Step(0.25);  // 2 of 8
    int thought = 0;
    for (CTestUnit* s : soldiers) thought += s->thinks;
    EXPECT_EQ(thought, 2);
    // Three more steps hand out 6 turns, which with the first 2 makes 8 in one second: each
    // soldier once and none twice.
    level.Step(0.25, 3);
    for (CTestUnit* s : soldiers) EXPECT_EQ(s->thinks, 1);
}

// The shell of the impacts below: power 100, reach 10.
CShellInfo* Shell() {
    // Static, so the pointer given to addImpact stays valid through all later steps.
    static CShellInfo shell(String(u"explosion"), String(u"splash"), u"test shell", true, 100.0, 10.0);
    return &shell;
}

TEST_F(StepTest, DueImpactsReachTheUnitsWithinTheShellsReach) {
    const Point2d blast{500, 500};
    struct Placed {
        const char* name;
        int32_t kind;
        double distance;
        // False places the unit with AddUnit instead of AddBodyUnit; a blast then misses it even
        // at distance 0.
        bool body;
        bool reached;
    };
    const Placed placed[] = {
        {"soldier on the spot", kUnitSoldier, 0.0, true, true},
        {"tank at 5", kUnitTank, 5.0, true, true},
        {"soldier at 9.9", kUnitSoldier, 9.9, true, true},
        {"gun at 10.1", kUnitGun, 10.1, true, false},
        {"soldier at 30", kUnitSoldier, 30.0, true, false},
        {"a unit without a body on the spot", kUnitTank, 0.0, false, false},
    };
    std::vector<CTestUnit*> units;
    for (const Placed& p : placed) {
        // Offsets run along x alone, so the distance to the blast is exactly p.distance.
        const Point2d at{blast.x + p.distance, blast.y};
        units.push_back(p.body ? level.AddBodyUnit(p.kind, 1, at) : level.AddUnit(p.kind, 1, at));
    }
    CTestUnit* dead = level.AddBodyUnit(kUnitSoldier, 1, blast);
    world.addImpact(blast, Shell(), 11.0);
    world.addImpact(blast, nullptr, 10.5);  // no shell: nothing to hand out
    // Reaches 10.5. The impact without a shell falls due and is dropped, and the one for 11.0
    // stays pending, hence a size of 1.
    level.Step(0.5);
    for (CTestUnit* u : units) EXPECT_TRUE(u->calls.empty());
    EXPECT_EQ(world.mPendingImpacts.Size(), 1u);
    // Dies between the adding of the impact and its due time, so the blast must pass over a unit
    // that stood in reach when it was added.
    dead->Delete();
    level.Step(0.5);
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(placed[i].name);
        // The record holds the time of the step, the place of the blast and the impact's due time.
        // Here the step lands exactly on the due time, which already counts as due.
        const std::vector<std::string> expected = {"OnExplosion 11 (500,500) 11"};
        EXPECT_EQ(units[i]->calls, placed[i].reached ? expected : std::vector<std::string>{});
    }
    EXPECT_EQ(world.mPendingImpacts.Size(), 0u);
}

TEST_F(StepTest, AnImpactAddedWhileBlastsAreHandedOutWaitsForTheNextStep) {
    CTestUnit* soldier = level.AddBodyUnit(kUnitSoldier, 1, {200, 200});
    soldier->onRecord = [&](const std::string& line) {
        // The hook sees the call already recorded, so a size of 1 means the first blast. Without
        // that check each blast would add another one.
        if (line.rfind("OnExplosion", 0) == 0 && soldier->calls.size() == 1)
            world.addImpact({201, 200}, Shell(), world.mWorldTime);  // already due
    };
    world.addImpact({200, 200}, Shell(), 10.0);
    level.Step(0.25);
    EXPECT_EQ(soldier->calls.size(), 1u);
    level.Step(0.25);
    // The second impact was added during the step to 10.25 with that time as its due time, yet it
    // is handed out only at 10.5.
    EXPECT_EQ(soldier->calls, (std::vector<std::string>{"OnExplosion 10.25 (200,200) 10",
                                                        "OnExplosion 10.5 (201,200) 10.25"}));
}

TEST_F(StepTest, ADeadUnitIsNeverUpdatedAgainAndGoesInTheSameStep) {
    int deleted = 0;
    auto counted = [&](CTestUnit* u) {
        u->onDestroy = [&](const CTestUnit& d) {
            ++deleted;
            // Only the unit that dies inside its own update may have been updated; those dead
            // before the step must show 0.
            EXPECT_EQ(d.updates, d.dieOnUpdate ? 1 : 0) << WideToUtf8(d.mName.str());
        };
        return u;
    };
    CTestUnit* deleted1 = counted(level.AddUnit(kUnitTank, 1, {1, 1}, u"deleted"));
    CTestUnit* killed = counted(level.AddUnit(kUnitTruck, 1, {1, 1}, u"killed in its step"));
    killed->dieOnUpdate = true;
    CTestUnit* squad = counted(level.AddUnit(kUnitSquad, 1, {1, 1}, u"dead squad"));
    // Carries no hook, because it is destroyed with the level, after the local counter the hook
    // refers to is gone.
    CTestUnit* alive = level.AddUnit(kUnitTank, 1, {1, 1}, u"alive");
    deleted1->Delete();
    // Dead by the flag alone, without Delete, so the step itself has to notice it.
    squad->mDead = true;
    level.Step(0.1);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(alive->updates, 1);
    EXPECT_EQ(world.mVehicleList.Size(), 1u);
    EXPECT_TRUE(world.mSquads.empty());
}

TEST_F(StepTest, GroupMembersStepOnceAndTheGroupFollowsThem) {
    CComplexElement* group = world.createGroup();
    CTestUnit* a = level.AddUnit(kUnitTank, 1, {100, 100});
    CTestUnit* b = level.AddUnit(kUnitTank, 1, {200, 100});
    group->AddMember(a);
    group->AddMember(b);
    // Moved after joining, so the expected centre, x (100 + 200) / 2 = 150 and y (100 + 300) / 2 =
    // 200, shows that the step recomputes the group's position.
    b->SetPosition({200, 300});
    level.Step(0.5);
    // The members are in the vehicle list and in the group; updating them through both would give
    // 2.
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(group->mPosition, (Point2d{150, 200}));
}

}  // namespace
