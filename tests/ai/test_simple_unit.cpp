// Units with a body in the AI world: damage with the player bonus, attack
// targets and their assaulter counts, observation and concealment, who sees
// whom, and the saved record.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/world/WorldValues.h"
#include "tests/support/LevelBuilder.h"
#include "tests/units/TestUnit.h"
#include "tests/units/UnitTestUtil.h"

namespace {

// Runs single units against a world whose clock and player sides are set by hand, so every
// expected number can be worked out on paper. A test makes units that join the shared world, then
// drives them by direct calls or by a step that moves the world's clock and updates one unit;
// other units stay as they were until stepped themselves. The caller owns the units, and they go
// before the world does. The player bonus is global and outlives a test, so teardown puts it back
// to 1. The terrain tests at the end leave this fixture aside and build a level of their own for
// each case.
class SimpleUnitTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        // Indexed by player number: 0 is neutral, 1 and 3 share the allied side, 2 is the enemy.
        // The tests rely on this when they pick players.
        world.mPlayerSides = {kSideNeutral, kSideAllies, kSideAxis, kSideAllies};
        world.mWorldTime = 0.0;
    }
    void TearDown() override { WorldValues().playerBonus = 1.0; }

    std::unique_ptr<CTestSimpleUnit> Make(int32_t player, Point2d at = {}) {
        auto unit = std::make_unique<CTestSimpleUnit>(nullptr, at, 0.0f);
        unit->AddToWorld(&world);
        unit->SetPlayer(player);
        return unit;
    }
    // Steps a unit to world time t.
    void StepTo(CSimpleUnit& unit, double t) {
        // The clock moves before the update because some calls, such as TryObserve, take no time
        // argument and go by the world's time.
        world.mWorldTime = t;
        unit.Update(t);
    }

    CUnitSet world;
};

}  // namespace

// The bonus is applied first, then the damage is taken off, and a result outside 0 to 100 is
// stored as 0 and counts as a death. With bonus 2, damage 30 becomes 60 and leaves 40 of 100.
TEST_F(SimpleUnitTest, DamageKeepsHitPointsInRangeAndScalesTheCurrentPlayersDamage) {
    struct Case {
        const char* name;
        int32_t player;  // the current player is 1
        int32_t kind;
        bool invulnerable;
        double bonus;
        int32_t hitPoints, damage;
        int32_t left;
        bool dies;
    };
    // Worked numbers: 3 x 1.5 = 4.5 is cut to 4 and leaves 96; damage 1 under bonus 2 still leaves
    // 99, not 98; -50 on 100 gives 150, which is out of range and kills, while -20 on 50 gives 70
    // and heals.
    const Case cases[] = {
        {"exactly the hit points left kills", 2, kUnitSoldier, false, 1.0, 40, 40, 0, true},
        {"damage 1 is never scaled", 1, kUnitSoldier, false, 2.0, 100, 1, 99, false},
        {"150 stores 0, not -50", 2, kUnitTank, false, 1.0, 100, 150, 0, true},
        {"player bonus 2 doubles the current player's damage", 1, kUnitSoldier, false, 2.0, 100, 30, 40, false},
        {"player bonus 2 leaves another player's damage", 2, kUnitSoldier, false, 2.0, 100, 30, 70, false},
        {"the bonus truncates toward zero", 1, kUnitSoldier, false, 1.5, 100, 3, 96, false},
        {"an invulnerable soldier keeps 1", 2, kUnitSoldier, true, 1.0, 100, 500, 1, false},
        {"an invulnerable vehicle dies", 2, kUnitTank, true, 1.0, 100, 500, 0, true},
        {"healing past full destroys (above 100 compared unsigned)", 2, kUnitSoldier, false, 1.0, 100, -50, 0, true},
        {"healing within range heals", 2, kUnitSoldier, false, 1.0, 50, -20, 70, false},
        {"the lowest damage does not wrap", 2, kUnitSoldier, false, 1.0, 100, INT32_MIN, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldValues().playerBonus = c.bonus;
        auto unit = Make(c.player);
        // The kind decides whether invulnerability helps: a soldier is held at 1 hit point, a tank
        // dies all the same.
        unit->CAIObject::mKind = c.kind;
        unit->invulnerable = c.invulnerable;
        unit->mHitPoints = c.hitPoints;
        unit->Damage(c.damage, 12.5);
        EXPECT_EQ(unit->mHitPoints, c.left);
        // The list holds the time of each death, so one comparison checks that the unit died
        // exactly once, or not at all, and that the time given to Damage was passed on.
        EXPECT_EQ(unit->deaths, c.dies ? std::vector<double>{12.5} : std::vector<double>{});
    }
}

// mAssaulters counts the references held on a unit, not the distinct attackers: one shooter with
// both a target and a goal on the same unit counts twice.
TEST_F(SimpleUnitTest, AttackTargetsCountInTheirUnitsAndEndWhenTheUnitGoes) {
    auto shooter = Make(1);
    auto friendOnOtherPlayer = Make(3);
    auto neutral = Make(0);
    auto enemy = Make(2);
    // Player 3 is on the shooter's side and player 0 is neutral, so both orders are refused and
    // neither unit's count moves.
    shooter->AttackUnit(friendOnOtherPlayer.get(), false);
    shooter->AttackUnit(neutral.get(), false);
    EXPECT_EQ(shooter->mAttackTarget, nullptr);
    EXPECT_EQ(friendOnOtherPlayer->mAssaulters + neutral->mAssaulters, 0);

    shooter->AttackUnit(enemy.get(), false);
    EXPECT_EQ(enemy->mAssaulters, 1);
    EXPECT_FALSE(shooter->mAutoTarget);
    EXPECT_EQ(shooter->GetVictim(), enemy.get());
    shooter->AttackPoint({5, 6}, true);  // the old victim is let go
    EXPECT_EQ(enemy->mAssaulters, 0);
    EXPECT_TRUE(shooter->mAutoTarget);
    // A point target is held like a unit target but has no victim.
    EXPECT_EQ(shooter->GetVictim(), nullptr);
    // A null unit clears the target and returns early in effect: the false passed here is not
    // stored, and mAutoTarget keeps the true from the point order.
    shooter->AttackUnit(nullptr, false);
    EXPECT_EQ(shooter->mAttackTarget, nullptr);
    EXPECT_TRUE(shooter->mAutoTarget);

    // A victim that begins to die is dropped on the next step.
    shooter->AttackUnit(enemy.get(), false);
    enemy->mDying = true;
    StepTo(*shooter, 1.0);
    EXPECT_EQ(shooter->mAttackTarget, nullptr);
    EXPECT_EQ(enemy->mAssaulters, 0);

    // Goals go with Halt; whatever is held goes with the unit.
    auto other = Make(2);
    // The goal adds one to the count and the target another, which makes 2. Halt gives up only the
    // goal, so 1 is left until the shooter itself is destroyed.
    shooter->mAttackGoal = std::make_unique<CPlaceRef>();
    shooter->mAttackGoal->SetUnit(other.get());
    shooter->AttackUnit(other.get(), false);
    EXPECT_EQ(other->mAssaulters, 2);
    shooter->Halt();
    EXPECT_EQ(shooter->mAttackGoal, nullptr);
    EXPECT_EQ(other->mAssaulters, 1);
    shooter.reset();
    EXPECT_EQ(other->mAssaulters, 0);
}

TEST_F(SimpleUnitTest, AnObserverAtTheVigilanceRankSpotsAtOnce) {
    auto target = Make(2);
    auto observer = Make(1);
    observer->skillValues[kSkillVigilance] = 250.0f;  // rank 10, at or above the default 9
    StepTo(*target, 1.0);
    EXPECT_EQ(target->mStealthPoints, 100u);
    EXPECT_TRUE(target->TryObserve(observer.get(), 80.0));
    EXPECT_EQ(target->mStealthPoints, 0u);
    EXPECT_TRUE(target->IsObserved());
    // Spotted at time 1, observed for ten seconds: 1 + 10 = 11.
    EXPECT_DOUBLE_EQ(target->mObserved.mUntil, 11.0);
}

// An attempt by an observer of lower rank takes 30 points and opens a window of five seconds.
// While it runs, updates leave the points alone; the first update after it fills them to 100
// again.
TEST_F(SimpleUnitTest, OtherObserversWearConcealmentDownInsideTheFiveSecondWindows) {
    auto target = Make(2);
    auto observer = Make(1);
    target->withSkills = observer->withSkills = true;
    StepTo(*target, 0.0);
    ASSERT_EQ(target->mStealthPoints, 100u);
    // The observer sees 100 far, so 150 neither costs points nor opens a window.
    EXPECT_FALSE(target->TryObserve(observer.get(), 150.0));  // beyond the view range: no attempt
    EXPECT_FALSE(target->mObserveTrying.mSet);

    EXPECT_FALSE(target->TryObserve(observer.get(), 80.0));
    EXPECT_EQ(target->mStealthPoints, 70u);
    EXPECT_FLOAT_EQ(target->skills.mPoints[kSkillHide], 30.0f);  // both learn
    EXPECT_FLOAT_EQ(observer->skills.mPoints[kSkillVigilance], 3.0f);
    // The attempt at time 0 opened a window until 5, and 4 lies inside it.
    StepTo(*target, 4.0);  // inside the window: not refilled
    EXPECT_EQ(target->mStealthPoints, 70u);
    EXPECT_FALSE(target->TryObserve(observer.get(), 80.0));  // a new window until 9
    EXPECT_EQ(target->mStealthPoints, 40u);
    // The end belongs to the window: at exactly 9 nothing is refilled yet.
    StepTo(*target, 9.0);
    EXPECT_EQ(target->mStealthPoints, 40u);
    StepTo(*target, 9.5);  // the window ran out: refilled
    EXPECT_EQ(target->mStealthPoints, 100u);

    // The attempts fall at 9.5, 10.5 and 11.5, each inside the window of the one before, so the
    // losses add up: 100, 70, 40, 10.
    for (uint32_t left : {70u, 40u, 10u}) {
        EXPECT_FALSE(target->TryObserve(observer.get(), 80.0));
        EXPECT_EQ(target->mStealthPoints, left);
        StepTo(*target, world.mWorldTime + 1.0);
    }
    // The fourth attempt finds 10 points, fewer than the 30 it takes. They stop at 0 and the
    // target is observed.
    EXPECT_TRUE(target->TryObserve(observer.get(), 80.0));
    EXPECT_EQ(target->mStealthPoints, 0u);
    EXPECT_TRUE(target->IsObserved());
    EXPECT_FLOAT_EQ(target->GetConcealment(), 0.0f);
}

TEST_F(SimpleUnitTest, ObservationIsRefreshedOnlyWithinAttackRangeAndLapsesTenSecondsLater) {
    auto target = Make(2);
    auto observer = Make(1);  // view range 100, attack range 50
    // Observed from 0 means until 10.
    target->SetObserved(0.0);
    StepTo(*target, 4.0);
    // True because the target is still observed from before, not because this attempt spotted it.
    EXPECT_TRUE(target->TryObserve(observer.get(), 80.0));  // beyond attack range: not refreshed
    EXPECT_DOUBLE_EQ(target->mObserved.mUntil, 10.0);
    // The last moment still counts as observed; only a time past 10 ends it.
    StepTo(*target, 10.0);
    EXPECT_TRUE(target->IsObserved());
    StepTo(*target, 10.01);
    EXPECT_FALSE(target->IsObserved());

    target->SetObserved(20.0);
    StepTo(*target, 25.0);
    EXPECT_TRUE(target->TryObserve(observer.get(), 30.0));  // within attack range: refreshed
    // Refreshed from the time of the attempt, 25 + 10, not from the old end at 30.
    EXPECT_DOUBLE_EQ(target->mObserved.mUntil, 35.0);
}

TEST_F(SimpleUnitTest, ConcealmentAndVisibilityFactorAnswerZeroWhereTheyWouldDivideByZero) {
    auto unit = Make(1);
    StepTo(*unit, 1.0);
    unit->mStealthPoints = 25;
    EXPECT_FLOAT_EQ(unit->GetConcealment(), 0.25f);
    unit->stealth = 0.0;
    EXPECT_FLOAT_EQ(unit->GetConcealment(), 0.0f);
    // At half the view range of 100 the factor fits 1 - 0.9 x 50 / 100 = 0.55.
    EXPECT_DOUBLE_EQ(unit->GetVisibilityFactor(50.0), 0.55);
    EXPECT_DOUBLE_EQ(unit->GetVisibilityFactor(0.0), 1.0);
    unit->viewRange = 0.0;  // a neutral unit sees nothing
    EXPECT_EQ(unit->GetVisibilityFactor(50.0), 0.0);
}

TEST_F(SimpleUnitTest, TheCurrentPlayerSeesItsSideAndObservedEnemies) {
    struct Case {
        const char* name;
        int32_t player;
        bool observed;
        bool visible;
    };
    const Case cases[] = {{"own unit", 1, false, true},
                          {"another player of the same side", 3, false, true},
                          {"an enemy", 2, false, false},
                          {"an observed enemy", 2, true, true},
                          {"a neutral unit", 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = Make(c.player);
        // The clock stays at 0, so an observation from 0 is still running when visibility is
        // asked.
        if (c.observed) unit->SetObserved(0.0);
        EXPECT_EQ(unit->IsVisibleToPlayer(), c.visible);
    }
    auto unit = Make(2);
    // MarkSeen copies the world's frame number into the unit.
    world.mSeenFrame = 7;
    unit->MarkSeen();
    EXPECT_EQ(unit->mSeenFrame, 7);
}

TEST_F(SimpleUnitTest, BearingsAreWrappedAndPursuitAndSuspensionAreKept) {
    auto unit = Make(1, {10, 10});
    auto north = Make(2, {10, 20});
    unit->mRotation = 0.0f;
    // The bearing is relative to the unit's rotation: north lies at pi/2, less a rotation of 0.
    EXPECT_FLOAT_EQ(unit->GetBearingTo(north.get()), float(M_PI / 2));
    // A null target or point answers pi, as if it lay straight behind, so callers get a number and
    // no failure.
    EXPECT_FLOAT_EQ(unit->GetBearingTo(nullptr), 3.1415927f);
    EXPECT_FLOAT_EQ(unit->GetBearingToPoint(nullptr), 3.1415927f);
    unit->mRotation = 3.0f;
    const Point2d behind{11, 9};  // at -pi/4, 3 + pi/4 to the left: wrapped
    // -pi/4 - 3 is about -3.79, below -pi, so a full turn is added and about 2.50 comes out.
    EXPECT_NEAR(unit->GetBearingToPoint(&behind), -M_PI / 4 - 3.0 + 2 * M_PI, 1e-6);
    unit->SetPursuit(north.get(), 35.0);
    // The pursued unit is kept by id, with -1 for none.
    EXPECT_EQ(unit->mPursuedUnit, north->mID);
    EXPECT_EQ(unit->mPursuitDistance, 35.0);
    unit->SetPursuit(nullptr, 20.0);
    EXPECT_EQ(unit->mPursuedUnit, -1);
    unit->Suspend(2.0, 3.0);
    EXPECT_TRUE(unit->mSuspendFlag.mSet && unit->mSuspendFlag.mArmed);
    // Suspended from 2 for 3 seconds, hence until 5.
    EXPECT_DOUBLE_EQ(unit->mSuspendFlag.mUntil, 5.0);
}

TEST_F(SimpleUnitTest, TheRecordRoundTripsByteForByteAndRefusesABadPresenceByte) {
    auto enemy = Make(2);
    auto unit = Make(1, {3, 4});
    unit->mName = String(u"body.1");
    unit->mHitPoints = 64;
    unit->mSeenFrame = 9;
    // Switching from unit to point and back releases the old target each time, so the enemy ends
    // with a count of 1, which the loaded record is checked against below.
    unit->AttackUnit(enemy.get(), false);
    unit->AttackPoint({1, 2}, true);
    unit->AttackUnit(enemy.get(), false);
    unit->mAttackGoal = std::make_unique<CPlaceRef>();
    unit->mAttackGoal->SetPoint({7, 8});
    unit->SetObserved(1.0);
    // The duration goes in before SetFlag, which is given only a start time.
    unit->mAttackState.mDuration = 5.0;
    unit->mAttackState.SetFlag(0.5);
    unit->mObserveTrying.SetFlag(0.25);
    unit->mStealthPoints = 77;
    unit->SetPursuit(enemy.get(), 42.0);
    const Bytes saved = SavedBytes(*unit);
    // Two empty records would compare equal and prove nothing.
    ASSERT_FALSE(saved.empty());

    CTestSimpleUnit loaded{CTestSimpleUnit::ForLoading{}};
    CSaveBuffer in;
    AssignBytes(in, saved);
    ASSERT_TRUE(loaded.Load(&in));
    // The reader must use up the whole record, since whatever follows in a save would otherwise be
    // read from the wrong place.
    EXPECT_EQ(in.GetReadPos(), saved.size());
    EXPECT_EQ(SavedBytes(loaded), saved);
    EXPECT_EQ(loaded.GetVictim(), enemy.get());
    EXPECT_EQ(enemy->mAssaulters, 1);  // taken as stored, not counted again
    EXPECT_FALSE(loaded.mDead);
    loaded.mAttackTarget.reset();  // its count belongs to the unit it was saved from, still alive here

    // The simple level: 125 bytes at the end without references; the
    // presence bytes at 35 and 112 of it.
    CTestSimpleUnit bare;
    const Bytes plain = SavedBytes(bare);
    // Offsets are counted from the end, so bytes saved ahead of this level may change in length
    // without moving the cases.
    const size_t level = plain.size() - 125;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        bool reads;
        bool dead;
    };
    const Case cases[] = {{"as saved", 0, 0, true, false},
                          {"target presence 2", level + 35, 2, false, false},
                          {"goal presence 2", level + 112, 2, false, false},
                          {"version 1", level, 1, false, false},
                          {"0 hit points read dead", level + 5, 0, true, true},  // 100's only byte
                          {"dying read dead", level + 9, 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = plain;
        // Position 0 stands for no change, which is how the first case loads the bytes as saved.
        if (c.at) bytes[c.at] = c.value;
        CTestSimpleUnit target{CTestSimpleUnit::ForLoading{}};
        AssignBytes(in, bytes);
        EXPECT_EQ(target.Load(&in) != 0, c.reads);
        if (c.reads) {
            // mDead is worked out while loading: either no hit points or the dying byte is enough
            // to set it.
            EXPECT_EQ(target.mDead, c.dead);
        }
    }
    // Cuts the record at every length from just before this level to one byte short; each must be
    // refused.
    for (size_t n = plain.size() - 125; n < plain.size(); ++n) {
        CTestSimpleUnit target{CTestSimpleUnit::ForLoading{}};
        AssignBytes(in, Bytes(plain.begin(), plain.begin() + long(n)));
        EXPECT_FALSE(target.Load(&in)) << n;
    }
}

// Terrain sight from 1.5 above the ground to 1.0 above the ground, on the
// level builder's terrains (cells of 8 m).
TEST(SimpleUnitTerrain, SightIsBlockedByAHillAndAlwaysClearWithinOneCell) {
    using namespace aitest;
    // A ridge one vertex wide at x = 504, 100 m above the ground.
    const HeightFn ridge = [](double x, double) { return x == 504.0 ? 200.0 : 100.0; };
    struct Case {
        const char* name;
        HeightFn ground;
        Point2d from, to;
        bool sees;
    };
    // The two cases off the ridge straddle the cell size of 8: 505.1 to 497 is 8.1 and is blocked,
    // 504.9 to 497 is 7.9 and is clear whatever the ground does. The ridge at 504 = 63 x 8 falls
    // on a grid column.
    const Case cases[] = {
        {"flat", Flat(), {100, 500}, {900, 500}, true},
        {"up a ramp", Ramp(50, 0.1), {100, 500}, {900, 500}, true},
        {"over a hill", Hill({500, 500}, 200), {250, 500}, {750, 500}, false},
        {"beside the hill", Hill({500, 500}, 200), {250, 500}, {250, 900}, true},
        {"over a ridge", ridge, {480, 500}, {528, 500}, false},
        {"off the ridge just beyond one cell", ridge, {505.1, 500}, {497, 500}, false},
        {"off the ridge within one cell", ridge, {504.9, 500}, {497, 500}, true},
        {"to a point off the terrain", Flat(), {100, 500}, {1100, 500}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSpec spec;
        spec.ground = c.ground;
        // The level lasts for one pass of the loop, so none is left for the check after it.
        TestLevel level(spec);
        CTestSimpleUnit eye(nullptr, c.from, 0.0f), target(nullptr, c.to, 0.0f);
        EXPECT_EQ(eye.CanSeePoint(&c.to), c.sees);
        EXPECT_EQ(eye.CanSeeUnit(&target), c.sees);
    }
    // Without a terrain nothing is seen.
    CTestSimpleUnit lone(nullptr, {1, 1}, 0.0f);
    const Point2d near{2, 1};
    // The point is only 1 m away: the rule for short distances does not stand in for a missing
    // terrain.
    EXPECT_FALSE(lone.CanSeePoint(&near));
}

TEST(SimpleUnitTerrain, AltitudeIsTheHeightAboveTheNearestGridVertex) {
    aitest::LevelSpec spec;
    spec.ground = aitest::Ramp(50, 0.25);
    aitest::TestLevel level(spec);
    CTestSimpleUnit plane(nullptr, {400, 300}, 0.0f);
    plane.ComputeBounds();
    EXPECT_NEAR(plane.GetAltitude(), 0.0, 0.05);  // on the ground at a vertex
    // The altitude follows the z of the quadtree item, which is set directly here.
    plane.CQuadTreeItem::mPosition.z = float(level.Height(400, 300)) + 120.0f;
    EXPECT_NEAR(plane.GetAltitude(), 120.0, 0.05);
    // Off a vertex the nearest one's height counts, not the ground's under the plane.
    plane.CQuadTreeItem::mPosition = {403.0f, 300.0f, 200.0f};
    // 403 is 3 from the column at 400 and 5 from the one at 408, so the height at 400 is taken
    // off.
    EXPECT_NEAR(plane.GetAltitude(), 200.0 - level.Height(400, 300), 0.05);
}
