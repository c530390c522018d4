// Soldier combat: the choice between shooting and throwing, shots of
// bullet and shell weapons (with their tracers), grenades, bullets and
// blasts that reach a soldier with and without cover, the marker of an
// unseen soldier under fire, where a walking soldier may shoot, spotting,
// and a fight of two squads through the simulation step, run twice.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ailib/CoverPoint.h"
#include "ailib/MarkerServices.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Random.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/SoldierStates.h"
#include "tests/ai/SoldierLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

class SoldierCombatTest : public SoldierLevelTest {
protected:
    void SetUp() override {
        SoldierLevelTest::SetUp();
        AddSquad(u"one", 1, &rifle);
        AddSquad(u"mortars", 1, &mortar);
        AddSquad(u"four", 4, &rifle);
        CTracer::ClearAll();
    }
    void TearDown() override {
        MarkerServices() = MarkerHooks();
        CTracer::ClearAll();
        SoldierLevelTest::TearDown();
    }
    // A lone soldier of the row for a player at the point, facing +x.
    CSoldier* Lone(const char16_t* row, int32_t player, const Point2d& at, int32_t state = kAnimStayAlert) {
        CSquad* squad = AddSquadAt(row, player, at, 0.0f, player == 1 ? u"allies" : u"axis");
        CSoldier* s = squad->mMembers.front();
        s->SetPosition(at);
        s->SetRotation(0.0f);
        s->mAnimState = s->mTargetAnimState = state;
        return s;
    }
    double Now() { return level->World().getWorldTime(); }
    const CPendingImpacts::List& Impacts() { return level->World().mPendingImpacts.Impacts(); }
};

// In the fire branch: a unit under 13 m is always shot at, one farther in
// the grenade range gets a grenade three times in ten, a point target in
// the grenade range always a grenade, anything beyond it a shot.
TEST_F(SoldierCombatTest, ShootOrThrow) {
    Build();
    struct Case {
        const char* name;
        double distance;
        bool point;
        double throwShare;  // of the fire decisions
    };
    const Case cases[] = {
        {"unit at 10 m", 10.0, false, 0.0},
        {"unit at 16 m", 16.0, false, 0.3},
        {"point at 16 m", 16.0, true, 1.0},
        {"unit at 25 m", 25.0, false, 0.0},
    };
    CSoldier* s = Lone(u"one", 1, {100, 100}, kAnimStayNotShot);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoldier* victim = Lone(u"one", 2, {100 + c.distance, 100});
        victim->mName = String(Format(u"victim.%d", ++n));
        victim->mInvulnerable = true;  // stays standing however often hit
        int fired = 0, thrown = 0;
        for (int i = 0; i < 2000; ++i) {
            if (c.point) s->CSimpleUnit::AttackPoint(victim->CAIObject::mPosition, false);
            else s->AttackUnit(victim, false);
            victim->mHitPoints = 100;
            s->GetSquad()->mSupply.mAmmo = 50.0f;  // shots spend the squad's ammunition
            s->mAnimState = kAnimStayNotShot;
            s->mNextActionTime = 0.0;
            s->AttackStep(Now());
            fired += s->mAnimState == kAnimStayShot;
            thrown += s->mAnimState == kAnimStayGrenade;
            EXPECT_EQ(s->mTargetAnimState, s->mAnimState);
        }
        ASSERT_GT(fired + thrown, 800);  // about half the decisions fire
        EXPECT_NEAR(double(thrown) / (fired + thrown), c.throwShare, 0.04);
    }
}

// Without ammunition, without fire permission or with the target more than
// 30 degrees off, the soldier only aims; aiming waits a quarter second at
// most plus the squad's pause.
TEST_F(SoldierCombatTest, OnlyAims) {
    Build();
    CSoldier* s = Lone(u"one", 1, {100, 100}, kAnimSorNotShot);
    CSquad* squad = s->GetSquad();
    SetSkills(squad, 1.0f, 100.0f, 2.0f);
    struct Case {
        const char* name;
        Point2d target;
        float ammo;
        bool fireState;
    };
    const Case cases[] = {
        {"no ammunition", {130, 100}, 0.0f, true},
        {"holding fire", {130, 100}, 50.0f, false},
        {"target 40 degrees off", {100 + 30 * std::cos(0.7), 100 + 30 * std::sin(0.7)}, 50.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        squad->mSupply.mAmmo = c.ammo;
        s->mFireState = c.fireState;
        for (int i = 0; i < 50; ++i) {
            s->CSimpleUnit::AttackPoint(c.target, false);
            s->mAnimState = kAnimSorShot;
            s->mNextActionTime = 0.0;
            s->AttackStep(10.0);
            EXPECT_EQ(s->mAnimState, kAnimSorNotShot);
            EXPECT_EQ(s->mAnimStartTime, 10.0);
            const double wait = s->mNextActionTime - (10.0 + 68.0 / 30.0);
            EXPECT_GE(wait, 2.0);
            EXPECT_LT(wait, 2.25);
        }
    }
    // Not in an aiming family (alert, walking): nothing at all.
    s->mAnimState = kAnimSorAlert;
    s->mNextActionTime = 0.0;
    s->AttackStep(10.0);
    EXPECT_EQ(s->mNextActionTime, 0.0);
}

// A grenade thrown 20 m by a squad of dispersion 5 lands 5 s later,
// scattered by 10 times a normal draw on each axis (y first).
TEST_F(SoldierCombatTest, GrenadeFlight) {
    Build();
    CSoldier* s = Lone(u"one", 1, {100, 100});
    SetSkills(s->GetSquad(), 5.0f, 100.0f, 0.0f);
    s->CSimpleUnit::AttackPoint({120, 100}, false);
    CRandom replay = TracedRandom();
    const double dy = 10.0 * replay.Normal(), dx = 10.0 * replay.Normal();
    s->ThrowGrenade(Now());
    ASSERT_EQ(Impacts().size(), 1u);
    const CPendingImpact& impact = Impacts().front();
    EXPECT_DOUBLE_EQ(impact.mTime, Now() + 5.0);
    EXPECT_NEAR(impact.mPoint.x, 120 + dx, 1e-9);
    EXPECT_NEAR(impact.mPoint.y, 100 + dy, 1e-9);
    // The type has no grenade of its own: the shared default one.
    ASSERT_NE(impact.mShell, nullptr);
    EXPECT_EQ(impact.mShell->mName, WString(u"Grenade"));
    EXPECT_EQ(impact.mShell->mPower, 10.0);
    EXPECT_EQ(impact.mShell->mMaxDist, 12.0);
    EXPECT_TRUE(s->mAttackState.mSet);
}

// A shell weapon's shot lands r / 120 s later where the dispersion put it
// and leaves one tracer from 1.5 above the shooter to the impact, from the
// step's time to the impact's.
TEST_F(SoldierCombatTest, ShellShotAndItsTracer) {
    Build(aitest::LevelSpec{.ground = aitest::Ramp(50.0, 0.1)});
    level->Step(0.25);
    CSoldier* s = Lone(u"mortars", 1, {100, 100});
    SetSkills(s->GetSquad(), 3.0f, 100.0f, 0.0f);
    s->CSimpleUnit::AttackPoint({160, 100}, false);
    Point2d aim{160, 100};
    CRandom replay = TracedRandom();
    const double dy = replay.Normal() * 3.0 / 300.0 * 60.0, dx = replay.Normal() * 3.0 / 300.0 * 60.0;
    aim.y += dy;
    aim.x += dx;
    const double t = Now();
    s->FireAtTarget(t);
    ASSERT_EQ(Impacts().size(), 1u);
    EXPECT_DOUBLE_EQ(Impacts().front().mTime, t + 0.5);
    EXPECT_NEAR(Impacts().front().mPoint.x, aim.x, 1e-9);
    EXPECT_EQ(Impacts().front().mShell, s->mWeapon->mShot.get());
    ASSERT_EQ(gTracers.size(), 1u);
    const CTracer& tracer = *gTracers.front();
    EXPECT_FLOAT_EQ(tracer.mPoints[0][0], 100.0f);
    EXPECT_FLOAT_EQ(tracer.mPoints[0][2], level->Height(100, 100) + 1.5f);
    EXPECT_FLOAT_EQ(tracer.mPoints[3][0], float(aim.x));
    EXPECT_FLOAT_EQ(tracer.mPoints[3][2], level->Height(aim.x, aim.y));
    EXPECT_DOUBLE_EQ(tracer.mStartTime, t);
    EXPECT_NEAR(tracer.mStartTime + tracer.mSpan / std::sqrt(2.0), t + 0.5, 1e-5);
}

// Bullets: a shooter without dispersion always hits for the weapon's
// damage and puts the victim's squad in danger; an unseen victim raises
// the under-fire marker even when missed.
TEST_F(SoldierCombatTest, BulletsAndTheUnseenMarker) {
    Build();
    std::vector<std::pair<int32_t, int32_t>> markers;
    MarkerServices().add = [&](int32_t type, int32_t id, bool) { markers.push_back({type, id}); };
    CSoldier* shooter = Lone(u"one", 1, {100, 100}, kAnimStayShot);
    CSoldier* victim = Lone(u"one", 2, {120, 100});
    victim->mSeenFrame = level->World().mSeenFrame;
    shooter->AttackUnit(victim, false);
    shooter->FireAtTarget(Now());
    EXPECT_EQ(victim->mHitPoints, 70);
    EXPECT_TRUE(victim->GetSquad()->mDangerFlag.mSet);
    EXPECT_TRUE(shooter->mFired);
    EXPECT_TRUE(markers.empty());
    // Unseen for three frames: marked, hit or not.
    level->World().mSeenFrame += 3;
    const Point2d far{100000, 100};
    victim->OnBulletHit(Now(), &far, 300.0, kAnimStayAlert, shooter->mWeapon.get());
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0], (std::pair<int32_t, int32_t>{kMarkerUnitUnderFire, victim->mID}));
    // A bullet weapon at a target that is gone drops it.
    shooter->CSimpleUnit::AttackPoint({130, 100}, false);
    shooter->FireAtTarget(Now());
    EXPECT_EQ(shooter->mAttackTarget, nullptr);
}

TEST_F(SoldierCombatTest, Blasts) {
    Build();
    CShellInfo shell(String(), String(), u"blast", true, 100.0, 12.0);
    struct Case {
        const char* name;
        int32_t state;
        float cover;  // 0: none; below 0: a cover worth nothing
        int32_t before, after;
    };
    const Case cases[] = {
        {"lying, no cover", kAnimCrawlAlert, 0.0f, 100, 7},  // 93.75 over the squad factor 1
        {"lying, cover 2", kAnimCrawlAlert, 2.0f, 100, 89},  // 93.75 / 8 = 11
        {"kneeling, cover 2", kAnimSorAlert, 2.0f, 100, 77},  // 93.75 / 4 = 23
        {"lying, cover worth nothing", kAnimCrawlAlert, -1.0f, 100, 7},
        {"5 to -3", kAnimStayAlert, 0.0f, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoldier* s = Lone(u"one", 1, {100, 100}, c.state);
        s->mHitPoints = c.before;
        if (c.cover != 0.0f) s->mCover = new CCoverPoint({100, 100}, c.cover < 0 ? 0.0f : c.cover, 0);
        s->OnExplosion(Now(), CPendingImpact{Now(), {103, 100}, &shell});
        EXPECT_EQ(s->mHitPoints, c.after);
        EXPECT_EQ(s->mDying, c.after == 0);
        if (c.after > 0) {
            EXPECT_TRUE(s->GetSquad()->mDangerFlag.mSet);
        }
    }
    // From 5 to exactly 0 kills too; an invulnerable soldier takes nothing.
    CSoldier* s = Lone(u"one", 1, {200, 200});
    s->mHitPoints = 5;
    CShellInfo exact(String(), String(), u"exact", true, 5.0, 12.0);
    s->OnExplosion(Now(), CPendingImpact{Now(), {200, 200}, &exact});
    EXPECT_EQ(s->mHitPoints, 0);
    EXPECT_TRUE(s->mDying);
    CSoldier* safe = Lone(u"one", 1, {300, 300});
    safe->mInvulnerable = true;
    safe->OnExplosion(Now(), CPendingImpact{Now(), {300, 300}, &shell});
    EXPECT_EQ(safe->mHitPoints, 100);
}

// Standing still a soldier may attack anything; walking in WalkAlert only
// within 15 degrees of its heading; walking in Walk not at all.
TEST_F(SoldierCombatTest, WhereAWalkingSoldierMayShoot) {
    Build();
    CSoldier* s = Lone(u"one", 1, {100, 100});
    const auto at = [](double degrees) {
        const double a = degrees * ground::kPi / 180.0;
        return Point2d{100 + 20 * std::cos(a), 100 + 20 * std::sin(a)};
    };
    Point2d behind = at(180);
    EXPECT_TRUE(s->CanAttackAt(&behind));
    s->AddPath({200, 100}, 0, 0.0);  // busy now
    struct Case {
        int32_t state;
        double degrees;
        bool can;
    };
    const Case cases[] = {{kAnimWalkAlert, 14, true},  {kAnimWalkAlert, -14, true}, {kAnimWalkAlert, 16, false},
                          {kAnimWalkShot, 10, true},   {kAnimWalk, 0, false},       {kAnimStayAlert, 0, false}};
    for (const Case& c : cases) {
        s->mAnimState = s->mTargetAnimState = c.state;
        const Point2d p = at(c.degrees);
        EXPECT_EQ(s->CanAttackAt(&p), c.can) << c.state << " " << c.degrees;
    }
}

TEST_F(SoldierCombatTest, RangesAndSpotting) {
    Build();
    CSoldier* s = Lone(u"one", 1, {100, 100});
    SetSkills(s->GetSquad(), 1.0f, 200.0f, 0.0f);
    EXPECT_DOUBLE_EQ(s->GetViewRange(), 200.0);
    level->World().mIllumination = 0.0;
    EXPECT_DOUBLE_EQ(s->GetViewRange(), 100.0);
    EXPECT_EQ(s->GetSpotScore(0.0), 100u);
    EXPECT_EQ(s->GetSpotScore(50.0), 55u);   // 100 x (1 - 0.45) + 0.5
    EXPECT_EQ(s->GetSpotScore(200.0), 0u);   // beyond the range: nothing, not a wrapped number
    s->mSide = kSideNeutral;
    EXPECT_EQ(s->GetViewRange(), 0.0);
    EXPECT_EQ(s->GetSpotScore(10.0), 0u);
    // Attack points: only within the view distance.
    s->mSide = kSideAllies;
    s->AttackPoint({500, 100}, false);
    EXPECT_EQ(s->mAttackTarget, nullptr);
    s->AttackPoint({150, 100}, false);
    EXPECT_NE(s->mAttackTarget, nullptr);
}

// Two squads 40 m apart on flat ground (rifles reaching 50 m here) and a
// mortar: every member takes the order to attack, turns, aims and fights it
// out through the step. The run
// is repeated with the same seed (same draws, same saved squads) and with
// another seed (different).
class SquadFightTest : public SoldierCombatTest {
protected:
    struct Outcome {
        std::vector<int32_t> traceLines;
        Bytes saved;
        size_t impacts = 0, tracers = 0;
        int32_t hitPointsLost = 0;
    };
    Outcome Fight(int32_t seed) {
        CTracer::ClearAll();
        rifle.mAttackRange = 50.0f;
        CGameManager game;
        Build(aitest::LevelSpec{.seed = seed});
        CSquad* allies = AddSquadAt(u"four", 1, {100, 100}, 0.0f, u"allies");
        CSquad* axis = AddSquadAt(u"four", 2, {140, 100}, float(ground::kPi), u"axis");
        CSquad* mortars = AddSquadAt(u"mortars", 2, {150, 110}, float(ground::kPi), u"mortars");
        for (CSquad* q : {allies, axis, mortars}) SetSkills(q, 2.0f, 150.0f, 0.5f);
        allies->OrderAttackUnit(axis->mMembers.front(), true);
        axis->OrderAttackUnit(allies->mMembers.front(), true);
        mortars->mMembers.front()->AttackUnit(allies->mMembers[1], false);
        Outcome out;
        for (int i = 0; i < 400; ++i) {
            out.impacts += level->World().mPendingImpacts.Size() > 0;
            level->Step(0.05);
        }
        for (CSquad* q : {allies, axis})
            for (CSoldier* m : q->mMembers) out.hitPointsLost += 100 - m->mHitPoints;
        out.tracers = gTracers.size();
        for (int i = 0; i <= game.TraceIndex(); ++i) out.traceLines.push_back(game.Trace()[i].sourceLine);
        out.saved = SavedBytes(*allies);
        const Bytes more = SavedBytes(*axis);
        out.saved.insert(out.saved.end(), more.begin(), more.end());
        level.reset();
        return out;
    }
};

TEST_F(SquadFightTest, TwoSquadsFightTheSameWayTwice) {
    const Outcome first = Fight(4711);
    EXPECT_GT(first.hitPointsLost, 0);
    EXPECT_GT(first.impacts, 0u);
    EXPECT_GT(first.tracers, 0u);
    EXPECT_GT(first.traceLines.size(), 20u);
    const Outcome again = Fight(4711);
    EXPECT_EQ(again.traceLines, first.traceLines);
    EXPECT_EQ(again.saved, first.saved);
    EXPECT_EQ(again.hitPointsLost, first.hitPointsLost);
    const Outcome other = Fight(815);
    EXPECT_NE(other.saved, first.saved);
}

}  // namespace
