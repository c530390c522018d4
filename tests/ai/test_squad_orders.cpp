// Squad orders on a flat level with a fixed seed: paths in a placement
// pattern, waves and deployments on a line, direct moves and cover, first
// as the orders the members receive, then walked out through the
// simulation step.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "ailib/CoverPoint.h"
#include "ailib/DoorCoverPoint.h"
#include "Engine/math/Random.h"
#include "Engine/units/Target.h"
#include "tests/ai/SoldierLevelEnv.h"
#include "tests/support/VehicleTypes.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The orders a soldier holds, front first.
std::vector<const CTarget*> OrdersOf(const CUnit* unit) {
    std::vector<const CTarget*> out;
    for (const auto& order : unit->mOrders.Orders()) out.push_back(order.get());
    return out;
}

// The points of the soldier's path orders, in order.
std::vector<Point2d> PathPoints(const CUnit* unit) {
    std::vector<Point2d> out;
    for (const CTarget* order : OrdersOf(unit))
        if (order->mType == kTgtPath) out.push_back(static_cast<const CTargetPath*>(order)->mPoint);
    return out;
}

// The line a squad of n forms across angle at centre, ends paired with its
// first and last member as the squad pairs them.
struct Line {
    Point2d p1, p2;
};
Line LineFor(const CSquad& squad, const Point2d& centre, double angle) {
    const double half = double(squad.mMembers.size());
    const Point2d across{half * std::cos(angle - kHalfPi), half * std::sin(angle - kHalfPi)};
    Line line{{centre.x - across.x, centre.y - across.y}, {centre.x + across.x, centre.y + across.y}};
    const Point2d& f = squad.mMembers.front()->CAIObject::mPosition;
    const Point2d& l = squad.mMembers.back()->CAIObject::mPosition;
    if (Distance(f, line.p2) + Distance(l, line.p1) <= Distance(f, line.p1) + Distance(l, line.p2))
        std::swap(line.p1, line.p2);
    return line;
}

// Member i of n stands on the line within the jitter of its place: (i + 1)
// steps of length / (n + 1) from p1, give or take half a step across and along.
void ExpectOnLine(const Line& line, size_t i, size_t n, const Point2d& at) {
    const double length = Distance(line.p1, line.p2);
    const double s = length / double(n + 1);
    const Point2d u{(line.p2.x - line.p1.x) / length, (line.p2.y - line.p1.y) / length};
    const Point2d place{line.p1.x + double(i + 1) * s * u.x, line.p1.y + double(i + 1) * s * u.y};
    EXPECT_LE(Distance(place, at), s / 4.0 * std::sqrt(2.0) + 1e-9) << "member " << i;
}

class SquadOrdersTest : public SoldierLevelTest {
protected:
    void SetUp() override {
        SoldierLevelTest::SetUp();
        Build();
        for (size_t n : {2u, 4u, 5u, 14u, 15u}) AddSquad(Row(n), n, &rifle);
    }
    static const char16_t* Row(size_t n) {
        switch (n) {
        case 2: return u"two";
        case 4: return u"four";
        case 5: return u"five";
        case 14: return u"fourteen";
        default: return u"fifteen";
        }
    }
    double Now() { return level->World().getWorldTime(); }
    // A squad of n of player 1 whose members stand in a row along y at x,
    // 2 m apart from y0 on, facing +x.
    CSquad* RowOf(size_t n, double x, double y0, const char16_t* name = u"alpha") {
        CSquad* squad = AddSquadAt(Row(n), 1, {x, y0}, 0.0f, name);
        for (size_t i = 0; i < n; ++i) {
            squad->mMembers[i]->SetPosition({x, y0 + 2.0 * double(i)});
            squad->mMembers[i]->SetRotation(0.0f);
        }
        return squad;
    }
    // The same with its members suspended: they keep the orders they
    // receive queued as they came, without carrying any out.
    CSquad* HeldRowOf(size_t n, double x, double y0, const char16_t* name = u"alpha") {
        CSquad* squad = RowOf(n, x, y0, name);
        for (CSoldier* s : squad->mMembers) s->Suspend(Now(), 1000.0);
        return squad;
    }
    // Seeds the traced generator so that the next path order draws the pattern.
    static void SeedForPattern(int pattern) {
        for (int32_t seed = 1;; ++seed) {
            CRandom probe;
            probe.SetSeed(seed);
            if (int(probe.Uniform() * 2.99) == pattern) {
                TracedRandom().SetSeed(seed);
                return;
            }
        }
    }
    // Steps of 0.1 s until no member has tasks or orders (at most limit s).
    void WalkOut(CSquad* squad, double limit) {
        for (double spent = 0.0; spent < limit; spent += 0.1) {
            bool busy = false;
            for (CSoldier* s : squad->mMembers) busy = busy || !s->mTasks.IsEmpty() || s->IsBusy();
            if (!busy) return;
            level->Step(0.1);
        }
        ADD_FAILURE() << "the members were still walking after " << limit << " s";
    }
};

}  // namespace

TEST_F(SquadOrdersTest, PathsFollowThePatternDrawnInWorldAxes) {
    const Point2d goal{50, 50};
    for (int pattern : {0, 1, 2}) {
        SCOPED_TRACE(pattern);
        CSquad* squad = RowOf(14, 200.0 + 100.0 * pattern, 200.0);
        squad->mRotation = 1.0f;  // the offsets are not turned by the heading
        SeedForPattern(pattern);
        squad->MoveTo(Now(), goal, 0);
        EXPECT_EQ(squad->mFormationPattern, pattern);
        EXPECT_TRUE(squad->mOrders.IsEmpty());
        for (size_t i = 0; i < squad->mMembers.size(); ++i) {
            const FormationSlot slot = CSquad::FormationOffset(pattern, i);
            const std::vector<Point2d> points = PathPoints(squad->mMembers[i]);
            ASSERT_EQ(points.size(), 1u);
            EXPECT_EQ(points[0], (Point2d{goal.x + slot.x, goal.y + slot.y})) << i;
            EXPECT_FALSE(squad->mMembers[i]->mTasks.IsEmpty()) << "member " << i << " did not start";
        }
        if (pattern == 2) {
            EXPECT_EQ(PathPoints(squad->mMembers[0])[0], goal);
            EXPECT_EQ(PathPoints(squad->mMembers[1])[0], goal);
        }
    }
}

TEST_F(SquadOrdersTest, AFifteenthMemberWalksThreeMetresBehindTheFourteenth) {
    CSquad* squad = RowOf(15, 300, 300);
    SeedForPattern(1);
    squad->MoveTo(Now(), {80, 80}, 0);
    const FormationSlot last = CSquad::FormationOffset(1, 13);
    EXPECT_EQ(PathPoints(squad->mMembers[14])[0], (Point2d{80 + last.x - 3.0, 80 + last.y}));
}

// Waves and deployments: where the members are sent, and how many lines
// (a wave beyond 10 m first forms a line 10 m on).
TEST_F(SquadOrdersTest, WavesAndDeploymentsLineUpAcrossTheWay) {
    const struct Case {
        const char* name;
        size_t members;
        Point2d target;  // from the midpoint of the first and last member
        int mode;        // 2 a wave (MoveTo), -1 a deployment facing +y (MoveToAndTurn)
        bool staged;     // a line 10 m on comes first
    } cases[] = {
        {"wave 35 m", 4, {35, 0}, 2, true},
        {"wave 9.9 m", 4, {9.9, 0}, 2, false},
        {"wave 35 m diagonal", 5, {21, 28}, 2, true},
        {"deploy 5", 5, {0, 30}, -1, false},
        {"deploy 14", 14, {0, 30}, -1, false},
    };
    double y = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad* squad = HeldRowOf(c.members, 100, y);
        const Point2d middle{100, y + double(c.members - 1)};
        y += 60;
        const Point2d target{middle.x + c.target.x, middle.y + c.target.y};
        // A deployment's heading travels as a float.
        const double angle = c.mode == 2 ? std::atan2(c.target.y, c.target.x) : double(float(kHalfPi));
        const Line last = LineFor(*squad, target, angle);
        std::vector<Line> lines;
        if (c.staged) {
            const double d = std::hypot(c.target.x, c.target.y);
            lines.push_back(LineFor(*squad, {middle.x + 10 * c.target.x / d, middle.y + 10 * c.target.y / d}, angle));
        }
        lines.push_back(last);
        if (c.mode == 2)
            squad->MoveTo(Now(), target, 2);
        else
            squad->MoveToAndTurn(Now(), target, float(angle));
        EXPECT_TRUE(squad->mOrders.IsEmpty());
        EXPECT_NEAR(Distance(last.p1, last.p2), 2.0 * double(c.members), 1e-9);
        for (size_t i = 0; i < c.members; ++i) {
            CSoldier* s = squad->mMembers[i];
            const std::vector<const CTarget*> orders = OrdersOf(s);
            ASSERT_EQ(orders.size(), 2 * lines.size()) << "member " << i;
            for (size_t k = 0; k < lines.size(); ++k) {
                ASSERT_EQ(orders[2 * k]->mType, kTgtPath);
                ExpectOnLine(lines[k], i, c.members, static_cast<const CTargetPath*>(orders[2 * k])->mPoint);
                ASSERT_EQ(orders[2 * k + 1]->mType, kTgtRotate);
                EXPECT_EQ(static_cast<const CTargetRotate*>(orders[2 * k + 1])->mHeading, float(angle));
            }
            EXPECT_EQ(s->mTargetAnimState, kAnimWalkAlert);
        }
    }
}

TEST_F(SquadOrdersTest, TheLineHeadingTravelsAsFloatBitsAndALineWithoutLengthStaysOnItsPoint) {
    CSquad* squad = HeldRowOf(4, 100, 100);
    const float heading = -2.5f;
    squad->AddPathToLine({120, 100}, {120, 100}, std::bit_cast<int32_t>(heading), 99);
    squad->Run(Now());
    for (CSoldier* s : squad->mMembers) {
        const std::vector<const CTarget*> orders = OrdersOf(s);
        ASSERT_EQ(orders.size(), 2u);
        EXPECT_EQ(static_cast<const CTargetPath*>(orders[0])->mPoint, (Point2d{120, 100}));
        EXPECT_EQ(static_cast<const CTargetRotate*>(orders[1])->mHeading, heading);
        EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert) << "a posture outside the table is not taken";
    }
}

TEST_F(SquadOrdersTest, MoveModeOnePostsNothingButEndsThePursuit) {
    CSquad* squad = RowOf(2, 100, 100);
    CSquad* other = RowOf(2, 100, 200, u"bravo");
    squad->SetPursuit(other->mMembers[0], 50.0);
    ASSERT_EQ(squad->mMembers[0]->mPursuedUnit, other->mMembers[0]->mID);
    squad->MoveTo(Now(), {150, 150}, 1);
    EXPECT_TRUE(squad->mOrders.IsEmpty());
    for (CSoldier* s : squad->mMembers) {
        EXPECT_TRUE(s->mOrders.IsEmpty());
        EXPECT_TRUE(s->mTasks.IsEmpty());
        EXPECT_EQ(s->mPursuedUnit, -1);
        EXPECT_EQ(s->mPursuitDistance, CUnit::kPursuitDistance);
    }
}

TEST_F(SquadOrdersTest, FourMembersTwoCoversTheRestMakeTheirOwn) {
    const Point2d point{300, 300};
    CCoverPoint* near = level->AddCover({306, 300});
    CCoverPoint* far = level->AddCover({300, 312});
    CCoverPoint* outside = level->AddCover({330, 300});  // beyond the 20 m of the search
    CSquad* squad = HeldRowOf(4, 310, 298);
    squad->mFormationPattern = 0;
    // Member 2 stands 5 m from its spot, member 3 is 40 m from its own.
    const FormationSlot spot2 = CSquad::FormationOffset(0, 2), spot3 = CSquad::FormationOffset(0, 3);
    squad->mMembers[2]->SetPosition({point.x + spot2.x + 3, point.y + spot2.y + 4});
    squad->mMembers[3]->SetPosition({point.x + spot3.x + 40, point.y + spot3.y});
    const Point2d stand2 = squad->mMembers[2]->CAIObject::mPosition;
    squad->AddCover(point);
    squad->Run(Now());

    EXPECT_TRUE(squad->mInCover);
    EXPECT_EQ(squad->mMembers[0]->mCover, near);   // (310, 298): the nearer one
    EXPECT_EQ(squad->mMembers[1]->mCover, far);    // the only one left
    EXPECT_EQ(outside->mOccupied, 0);
    const Point2d expected[] = {near->mPoint, far->mPoint, stand2, {point.x + spot3.x, point.y + spot3.y}};
    for (size_t i = 0; i < 4; ++i) {
        CSoldier* s = squad->mMembers[i];
        ASSERT_NE(s->mCover, nullptr);
        EXPECT_EQ(s->mCover->mOccupied, 1);
        EXPECT_EQ(s->mCover->mIndex, i < 2 ? int32_t(i) : -1) << i;
        EXPECT_EQ(s->mCover->mPoint, expected[i]) << i;
        EXPECT_EQ(PathPoints(s), std::vector<Point2d>{expected[i]}) << i;
    }
    EXPECT_EQ(squad->mMembers[2]->mCover->mValue, 1.0f);
    EXPECT_EQ(squad->mMembers[2]->mCover->mState, 0);

    // A second cover order keeps the covers they hold.
    CCoverPoint* held = squad->mMembers[3]->mCover;
    squad->AddCover(point);
    squad->Run(Now());
    EXPECT_EQ(squad->mMembers[3]->mCover, held);
}

TEST_F(SquadOrdersTest, CoverSkipsADoorCoverWhoseWindowIsGone) {
    const Point2d point{500, 500};
    auto door = std::make_unique<CDoorCoverPoint>(Point2d{502, 500}, Point2d{503, 500}, 5.0f, 2, 101.0);
    door->ComputeBounds();
    door->Insert(level->World().getCoverTree());
    CCoverPoint* plain = level->AddCover({510, 500});
    CSquad* squad = RowOf(2, 501, 500);
    squad->AddCover(point);
    squad->Run(Now());
    EXPECT_EQ(squad->mMembers[0]->mCover, plain);
    EXPECT_EQ(door->mOccupied, 0);
    EXPECT_EQ(squad->mMembers[1]->mCover->mIndex, -1);
    squad->Halt();  // lets go of the covers before the door goes
}

TEST_F(SquadOrdersTest, WithoutMembersLinesAreRefused) {
    CSquad* squad = RowOf(2, 100, 100);
    for (CSoldier* s : squad->mMembers) s->mDead = true;
    squad->PurgeDeadMembers();
    ASSERT_TRUE(squad->mMembers.empty());
    squad->MoveTo(Now(), {150, 100}, 2);
    squad->MoveToAndTurn(Now(), {150, 100}, 0.0f);
    squad->AddPathToLine({0, 0}, {10, 0}, 0, kAnimWalkAlert);
    squad->Run(Now());
    EXPECT_TRUE(squad->mOrders.IsEmpty());
}

// Through the simulation step the members end where they were sent: on
// the deployment's line, on the wave's last line (at its target), in their
// covers.
TEST_F(SquadOrdersTest, MembersEndOnTheirLinePointsAndCovers) {
    CSquad* deployed = RowOf(5, 100, 100);
    const float facing = float(kHalfPi);
    const Line deployLine = LineFor(*deployed, {130, 104}, double(facing));
    deployed->MoveToAndTurn(Now(), {130, 104}, facing);
    CSquad* waved = RowOf(4, 100, 300, u"bravo");
    const Line waveLine = LineFor(*waved, {135, 303}, 0.0);
    waved->MoveTo(Now(), {135, 303}, 2);
    CSquad* covered = RowOf(4, 310, 500, u"charlie");
    level->AddCover({306, 500});
    level->AddCover({300, 512});
    covered->AddCover({300, 500});
    covered->Run(Now());
    std::vector<Point2d> coverPoints;
    for (CSoldier* s : covered->mMembers) {
        ASSERT_NE(s->mCover, nullptr);
        coverPoints.push_back(s->mCover->mPoint);
    }

    for (CSquad* squad : {deployed, waved, covered}) WalkOut(squad, 60.0);
    for (size_t i = 0; i < 5; ++i) {
        ExpectOnLine(deployLine, i, 5, deployed->mMembers[i]->CAIObject::mPosition);
        EXPECT_NEAR(deployed->mMembers[i]->mRotation, facing, 1e-4);
    }
    for (size_t i = 0; i < 4; ++i) ExpectOnLine(waveLine, i, 4, waved->mMembers[i]->CAIObject::mPosition);
    for (size_t i = 0; i < 4; ++i) {
        CSoldier* s = covered->mMembers[i];
        EXPECT_NEAR(s->CAIObject::mPosition.x, coverPoints[i].x, 0.05) << i;
        EXPECT_NEAR(s->CAIObject::mPosition.y, coverPoints[i].y, 0.05) << i;
        EXPECT_TRUE(s->IsInCover()) << i;
    }
    EXPECT_TRUE(covered->IsInCover());
}

// A crew sent on a path leaves its vehicle: the members start their walks
// while the transport is still theirs, then the vehicle hears the crew left
// (it stops and goes back to the neutral player).
TEST_F(SquadOrdersTest, ACrewSentOnAPathLeavesItsVehicle) {
    aitest::VehicleTypes types;  // its pool, with this suite's soldiers added
    types.pool.mSoldierModels = pool.mSoldierModels;
    types.pool.mSquadInfos[String(u"two")] = MakeRow(u"two", 2, &rifle);
    CVehicle* truck = aitest::VehicleTypes::Place(*level, u"truck", {200, 200}, 0.0f, kUnitTruck, 1);
    ASSERT_NE(truck, nullptr);
    CSquad* crew = AddSquadAt(u"two", 1, {200, 200});
    crew->PlaceAsCrew(truck);
    ASSERT_EQ(crew->GetTransport(), truck);
    crew->MoveTo(Now(), {260, 200}, 0);
    EXPECT_EQ(crew->mTransportId, -1);
    EXPECT_EQ(truck->mPlayer, 0);
    for (CSoldier* s : crew->mMembers) EXPECT_EQ(PathPoints(s).size(), 1u);
    level.reset();  // the vehicle goes before its pool
}

// A wave to the squad's own midpoint has no way to face: the line faces the
// squad's heading instead of an undefined angle.
TEST_F(SquadOrdersTest, AWaveOntoItsOwnMiddleFacesTheSquadsHeading) {
    CSquad* squad = HeldRowOf(4, 100, 100);
    squad->mRotation = 0.5f;
    squad->MoveTo(Now(), {100, 103}, 2);
    for (CSoldier* s : squad->mMembers) {
        const std::vector<const CTarget*> orders = OrdersOf(s);
        ASSERT_EQ(orders.size(), 2u);
        const Point2d& at = static_cast<const CTargetPath*>(orders[0])->mPoint;
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
        EXPECT_LT(Distance(at, {100, 103}), 4.0);
        EXPECT_EQ(static_cast<const CTargetRotate*>(orders[1])->mHeading, 0.5f);
    }
}

namespace {

// A squad's walk lives with its members: Defer parks each member's part and
// Resume brings it back, the members ending where the walk sends them.
// Left at rest after a Defer, the members take their walks back on their
// own; a later Resume keeps them walking.
TEST_F(SquadOrdersTest, DeferAndResumeKeepTheMembersWalks) {
    for (const double rest : {0.0, 3.0}) {
        SCOPED_TRACE(rest);
        CSquad* squad = RowOf(4, 100, 100.0 + 100.0 * rest);
        const Point2d goal{160, 100.0 + 100.0 * rest};
        SeedForPattern(0);
        squad->MoveTo(Now(), goal, 0);
        level->Step(0.1, 10);
        squad->Defer(Now());
        EXPECT_FALSE(squad->IsBusy());
        for (CSoldier* s : squad->mMembers) EXPECT_EQ(s->mDeferredOrders.Size(), 1);
        level->Step(0.1, int(rest * 10.0));
        EXPECT_TRUE(squad->Resume(Now()));
        for (CSoldier* s : squad->mMembers) EXPECT_TRUE(s->mDeferredOrders.IsEmpty());
        WalkOut(squad, 60.0);
        for (size_t i = 0; i < squad->mMembers.size(); ++i) {
            const FormationSlot slot = CSquad::FormationOffset(0, i);
            EXPECT_LT(Distance(squad->mMembers[i]->CAIObject::mPosition, {goal.x + slot.x, goal.y + slot.y}), 1e-6)
                << i;
        }
    }
}

// A squad order given while the members walk another waits behind it: each
// member keeps the walk under way as its current order, reaches its cover
// and only then walks the path.
TEST_F(SquadOrdersTest, ALaterOrderWaitsForTheWalkUnderWay) {
    CSquad* squad = RowOf(4, 310, 298);
    squad->AddCover({340, 300});
    squad->AddPath({300, 385}, 0, 0.0);
    squad->Run(Now());
    std::vector<Point2d> covers;
    for (CSoldier* s : squad->mMembers) {
        ASSERT_EQ(s->mOrders.Size(), 2);
        EXPECT_EQ(s->mOrders.GetCurrent(), s->mOrders.Front());
        ASSERT_NE(s->mCover, nullptr);
        covers.push_back(s->mCover->mPoint);
    }
    std::vector<bool> reached(covers.size(), false);
    for (int step = 0; step < 900 && !std::all_of(reached.begin(), reached.end(), [](bool r) { return r; });
         ++step) {
        level->Step(0.1);
        for (size_t i = 0; i < covers.size(); ++i)
            reached[i] = reached[i] || Distance(squad->mMembers[i]->CAIObject::mPosition, covers[i]) < 0.5;
    }
    for (size_t i = 0; i < covers.size(); ++i) EXPECT_TRUE(reached[i]) << "member " << i << " never at its cover";
    WalkOut(squad, 90.0);
    for (size_t i = 0; i < squad->mMembers.size(); ++i) {
        const FormationSlot slot = CSquad::FormationOffset(squad->mFormationPattern, i);
        EXPECT_LT(Distance(squad->mMembers[i]->CAIObject::mPosition, {300 + slot.x, 385 + slot.y}), 1e-6) << i;
    }
}

// Sent on a walk from its covers, a squad lets every cover go: a cover of
// the level is free again, the temporary ones are gone, and where the walk
// ends the squad is not in cover and stands.
TEST_F(SquadOrdersTest, AWalkAfterTheCoverOrderLetsEveryCoverGo) {
    CCoverPoint* cover = level->AddCover({306, 300});
    CSquad* squad = RowOf(4, 310, 298);
    squad->AddCover({300, 300});
    squad->AddPath({300, 385}, 0, 0.0);
    squad->Run(Now());
    WalkOut(squad, 90.0);
    for (CSoldier* s : squad->mMembers) s->Think(Now());
    WalkOut(squad, 10.0);
    EXPECT_EQ(cover->mOccupied, 0);
    EXPECT_FALSE(squad->IsInCover());
    for (CSoldier* s : squad->mMembers) {
        EXPECT_EQ(s->mCover, nullptr);
        EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
    }
    EXPECT_LT(Distance(squad->mMembers[0]->CAIObject::mPosition, {300, 385}), 1e-6);
}

}  // namespace
