// Groups of test units on flat ground: members, formations (scatter, line
// abreast, wedge, deploy, cover), what a group passes on to its members,
// its death with its last member, its type name, naming and record.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/math/Random.h"
#include "Engine/units/ComplexElement.h"
#include "tests/support/LevelBuilder.h"
#include "tests/units/UnitTestUtil.h"

namespace {

using aitest::TestLevel;

// The first order of type T a unit holds, or null.
template <class T>
const T* OrderOf(const CUnit* unit) {
    // Returns the match nearest the front of the queue. The dynamic_cast also accepts types
    // derived from T. A second order of the same type stays hidden behind the first, so a test
    // that orders a unit twice has to clear its orders in between.
    for (const auto& order : unit->mOrders.Orders())
        if (auto* o = dynamic_cast<const T*>(order.get())) return o;
    return nullptr;
}

// Where a member was sent by its path order.
Point2d PathTarget(const CUnit* unit) {
    const CTargetPath* path = OrderOf<CTargetPath>(unit);
    // A non-fatal check, since gtest's ASSERT macros only work in functions that return void. The
    // unit's name goes into the message because callers run this in loops over members.
    EXPECT_NE(path, nullptr) << WideToUtf8(unit->mName.str());
    // With NAN coordinates the caller's EXPECT_NEAR and EXPECT_LE fail as well, instead of the
    // test crashing on a null path.
    return path ? path->mPoint : Point2d{NAN, NAN};
}

// With a unit vector as b this is the length of a along that direction: 0 means a lies straight
// across the way, a positive value means ahead.
double Dot(const Point2d& a, const Point2d& b) { return a.x * b.x + a.y * b.y; }

// Gives each test a fresh level, since gtest builds a new fixture object per test. Groups and
// units are made through the level's world. The members list keeps plain pointers to the units
// that Group makes, in the order they were added.
class GroupTest : public testing::Test {
protected:
    void SetUp() override { CLogger::Instance(); }

    // A script group of n test units of kind, standing 20 apart along y from (x, y).
    CComplexElement* Group(int n, int32_t kind = kUnitTank, double x = 500.0, double y = 500.0) {
        // Each call appends to members without emptying it first, so a test that builds a second
        // group and wants to index members from 0 must clear the list before the call. The units
        // belong to player 1.
        CComplexElement* group = world.createGroup();
        for (int i = 0; i < n; ++i) {
            CTestUnit* u = level.AddUnit(kind, 1, {x, y + 20.0 * i});
            members.push_back(u);
            group->AddMember(u);
        }
        return group;
    }
    // The cast is unchecked, so use this only on groups whose members are test units; a nested
    // group in that place would be misread. The index must be below the member count.
    CTestUnit* Member(const CComplexElement* group, size_t i) {
        return static_cast<CTestUnit*>(group->GetMembers()[i]);
    }

    TestLevel level;
    // Bound to the level declared just above. Members are initialised in order of declaration, so
    // level has to stay ahead of this line.
    CUnitSet& world = level.World();
    std::vector<CTestUnit*> members;
};

// ---- members

TEST_F(GroupTest, TheFirstMemberSetsThePlayerAndTheGroupStandsOnItsMiddleMember) {
    // The middle member is the one at index count / 2 in integer division: 1 / 2 gives a, 2 / 2
    // and 3 / 2 both give b. Player 2 comes from a alone; b and c belong to player 1 and must not
    // change it.
    CComplexElement* group = world.createGroup();
    CTestUnit* a = level.AddUnit(kUnitTank, 2, {10, 10});
    CTestUnit* b = level.AddUnit(kUnitTank, 1, {20, 20});
    CTestUnit* c = level.AddUnit(kUnitTank, 1, {30, 30});
    group->AddMember(a);
    EXPECT_EQ(group->mPlayer, 2);
    EXPECT_EQ(group->mSide, kSideAxis);
    EXPECT_EQ(group->mPosition, a->mPosition);
    group->AddMember(b);
    EXPECT_EQ(group->mPosition, b->mPosition);  // member 2 / 2
    group->AddMember(c);
    EXPECT_EQ(group->mPosition, b->mPosition);  // member 3 / 2
    EXPECT_EQ(group->mPlayer, 2);
    for (CUnit* m : {a, b, c}) EXPECT_EQ(m->mParent, group);
    // Gives the group an order to lose. Without it the check for empty orders after
    // RemoveAllMembers would hold trivially.
    group->AddPath({1, 1}, 1, 0.0);
    group->RemoveAllMembers();
    EXPECT_TRUE(group->GetMembers().empty());
    EXPECT_TRUE(group->mOrders.IsEmpty());
    for (CUnit* m : {a, b, c}) EXPECT_EQ(m->mParent, nullptr);
}

// Frontage leaves out the first member and adds a gap of 10 between neighbours: for two members 12
// + 10 = 22. Depth counts both, 4 + 4 = 8, and the speed is that of the slowest member.
TEST_F(GroupTest, FrontageDepthAndSpeedComeFromTheMembers) {
    CComplexElement* group = Group(2);
    for (CTestUnit* m : members) {
        m->frontage = 12.0;
        m->depth = 4.0;
    }
    members[0]->maxSpeed = 7.0;
    members[1]->maxSpeed = 3.5;
    EXPECT_DOUBLE_EQ(group->GetFrontage(), 22.0);  // the first member's is not summed
    EXPECT_DOUBLE_EQ(group->GetDepth(), 8.0);
    EXPECT_DOUBLE_EQ(group->GetMaxSpeed(), 3.5);
    // With no members the sums are 0, but the speed is DBL_MAX, the start value of a minimum over
    // nothing. Code that reads it has to expect that huge number for an empty group.
    CComplexElement* empty = world.createGroup();
    EXPECT_DOUBLE_EQ(empty->GetFrontage(), 0.0);
    EXPECT_DOUBLE_EQ(empty->GetDepth(), 0.0);
    EXPECT_EQ(empty->GetMaxSpeed(), DBL_MAX);
}

TEST_F(GroupTest, AGroupWithoutMembersPostsNothing) {
    CComplexElement* group = world.createGroup();
    // Comparing the generator's state before and after shows that the handlers return before
    // drawing a random number. A stray draw for an empty group would shift every later draw from
    // the same generator.
    const int32_t stateBefore = TracedRandom().mState;
    const Point2d p{700, 700};
    EXPECT_FALSE(group->OnPath(1.0, p, 0.0));
    EXPECT_FALSE(group->OnWave(1.0, p, true, 0.0));
    EXPECT_FALSE(group->OnWedge(1.0, p, false, 0.0));
    EXPECT_FALSE(group->OnDeploy(1.0, p, 0.5f, 0.0));
    EXPECT_FALSE(group->OnCover(1.0, p));
    EXPECT_FALSE(group->OnApproachPnt(1.0, p));
    EXPECT_EQ(TracedRandom().mState, stateBefore);
    EXPECT_EQ(group->mPosition, (Point2d{0, 0}));
}

// ---- scatter

TEST_F(GroupTest, GroupsOfOneSizeScatterAliteAtDifferentTimes) {
    // Both groups have four members, but differ in place, target, time of the order and state of
    // the generator at that time. Equal offsets therefore depend only on the member's index and
    // the group's size.
    CComplexElement* first = Group(4, kUnitTank, 200, 200);
    CComplexElement* second = Group(4, kUnitTank, 800, 300);
    const Point2d p{400, 400}, q{600, 900};
    first->MoveTo(1.0, p, 0);
    level.Step(7.5);
    for (int i = 0; i < 5; ++i) TracedRandom().Uniform();  // the generator moved on meanwhile
    second->MoveTo(world.mWorldTime, q, 0);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Subtracting each group's own target leaves the member's scatter offset. The tolerance of
        // 1e-9 covers rounding, since the offsets were added to targets of different size.
        const Point2d a = PathTarget(Member(first, i)).Sub(p);
        const Point2d b = PathTarget(Member(second, i)).Sub(q);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
        // The radius grows with the root of the member count less one, times 10: for four members
        // about 17.3.
        EXPECT_LE(a.Length(), std::sqrt(3.0) * 10.0);
    }
    // Scatter points differ from member to member.
    EXPECT_NE(PathTarget(Member(first, 0)), PathTarget(Member(first, 1)));
    // The group's own path order is finished at once.
    EXPECT_TRUE(first->mOrders.IsEmpty());
    // Handlers take the world's time.
    EXPECT_EQ(Member(second, 0)->calls.back().rfind("OnPath 7.5 ", 0), 0u) << Member(second, 0)->calls.back();
}

TEST_F(GroupTest, OneMemberGoesToThePointItself) {
    CComplexElement* group = Group(1);
    // The limit of sqrt(n - 1) * 10 is 0 for a single member, so there is no offset and the
    // comparison can be exact.
    group->MoveTo(2.0, {640, 480}, 0);
    EXPECT_EQ(PathTarget(members[0]), (Point2d{640, 480}));
}

// ---- line abreast and wedge

TEST_F(GroupTest, AWave250AwayLinesUp100AheadAndStaysCurrent) {
    CComplexElement* group = Group(3, kUnitTank, 500, 480);  // members at y 480, 500, 520
    const Point2d target{750, 500};
    // Formation kind 2 makes MoveTo post a wave. The target is 250 away along x, so the first
    // stage ends 100 ahead of the middle member, not at the target.
    group->MoveTo(3.0, target, 2);
    ASSERT_NE(group->mOrders.GetCurrent(), nullptr);
    EXPECT_EQ(group->mOrders.GetCurrent()->mType, kTgtWave);
    // Middle member at (500, 500): the line stands across x = 600, 24 wide,
    // the first member on the end it is nearest to.
    const double expected[3] = {488.0, 500.0, 512.0};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Point2d p = PathTarget(members[i]);
        EXPECT_NEAR(p.x, 600.0, 1e-9);
        EXPECT_NEAR(p.y, expected[i], 1e-9);
        // A tank in a wave without the flag gets speed 4, so the 0 here also tells which form of
        // wave MoveTo posts.
        EXPECT_DOUBLE_EQ(OrderOf<CTargetPath>(members[i])->mSpeed, 0.0);
    }
    // Closer than one stage: the line forms at the point itself.
    members.clear();
    CComplexElement* near = Group(2, kUnitTank, 100, 100);
    const Point2d close{150, 110};
    near->WaveTo(4.0, close);
    // The group stands on its second member at (100, 120), so the way is (50, -10), about 51 long
    // and shorter than a stage of 100.
    const Point2d d = close.Sub(near->mPosition);
    // A target on the line has no component along the way when measured from the point, so the
    // product with the way's unit vector is 0 wherever on the line the member stands.
    for (CTestUnit* m : members)
        EXPECT_NEAR(Dot(PathTarget(m).Sub(close), {d.x / d.Length(), d.y / d.Length()}), 0.0, 1e-9);
    ASSERT_NE(near->mOrders.GetCurrent(), nullptr);
    EXPECT_EQ(near->mOrders.GetCurrent()->mType, kTgtWave);
}

// A wave is carried out stage by stage: once its members are through with
// a line, the next stage forms from where they stand, and when the line at
// the point is reached the wave is done and the next order runs.
TEST_F(GroupTest, AWaveEndsWhenItsLastLineArrivesAndTheNextOrderRuns) {
    CComplexElement* group = Group(3, kUnitTank, 500, 480);
    // Two orders are queued and Run starts the first. The path must wait until the wave has ended,
    // which the loop below brings about by hand.
    group->AddWave({750, 500}, true, 0.0);
    group->AddPath({800, 600}, 1, 0.0);
    group->Run(1.0);
    std::vector<double> lines;
    // The limit of five rounds keeps the test from hanging if the wave does not end. Three are
    // expected, so a surplus stage would still show up in lines.
    for (int round = 0; round < 5 && group->mOrders.GetCurrent(); ++round) {
        lines.push_back(PathTarget(members[1]).x);
        // The members arrive and are through with their orders.
        for (CTestUnit* m : members) {
            // The target has to be read before OrderDone, which ends the path order that holds it.
            // The position is set as well because the next stage is measured from where the
            // members stand.
            m->SetPosition(PathTarget(m));
            m->OrderDone(2.0);
        }
        // The group notices in the world's update that its members are through, and then forms the
        // next line or ends the wave. Without this call the same line would be recorded again.
        world.update();
    }
    // From 500 the stages reach 600 and 700; the 50 left are less than a stage, so the last line
    // stands at 750. The path then finishes at once, which leaves no current order and ends the
    // loop.
    EXPECT_EQ(lines, (std::vector<double>{600.0, 700.0, 750.0}));
    EXPECT_TRUE(group->mOrders.IsEmpty());
    // The path behind the wave scattered them around its point.
    for (CTestUnit* m : members) EXPECT_LE(Distance(PathTarget(m), {800, 600}), std::sqrt(2.0) * 10.0 + 1e-9);
}

TEST_F(GroupTest, WithoutTheFlagOtherUnitsWalkAtFourAndSquadsTakeTheirPieceOfTheLine) {
    CComplexElement* group = world.createGroup();
    CTestUnit* squad = level.AddUnit(kUnitSquad, 1, {100, 100});
    CTestUnit* soldier = level.AddUnit(kUnitSoldier, 1, {100, 120});
    CTestUnit* tank = level.AddUnit(kUnitTank, 1, {100, 140});
    squad->frontage = 12.0;
    for (CUnit* u : {static_cast<CUnit*>(squad), static_cast<CUnit*>(soldier), static_cast<CUnit*>(tank)})
        group->AddMember(u);
    // The soldier in the middle at (100, 120) is the group's position, so the way to (400, 120)
    // runs along x with heading 0. The 9.0 given here becomes neither the soldier's speed nor the
    // tank's.
    group->AddWave({400, 120}, false, 9.0);
    group->Run(5.0);
    const CTargetPathToLine* line = OrderOf<CTargetPathToLine>(squad);
    ASSERT_NE(line, nullptr);
    // A squad gets a stretch of the line as wide as its own frontage, 12 here, where the soldier
    // and the tank get a single point.
    EXPECT_NEAR(line->mPointA.Sub(line->mPointB).Length(), 12.0, 1e-9);
    EXPECT_EQ(std::bit_cast<float>(line->mFirst), 0.0f);  // the heading, as float bits
    EXPECT_EQ(line->mSecond, 3);
    EXPECT_DOUBLE_EQ(OrderOf<CTargetPath>(soldier)->mSpeed, 0.0);
    EXPECT_DOUBLE_EQ(OrderOf<CTargetPath>(tank)->mSpeed, 4.0);
}

TEST_F(GroupTest, WedgeSetBacksAreOneAndAHalfAndAHalfWidthsOverOneAndAHalf) {
    CComplexElement* group = Group(3);
    const double w = group->GetFrontage();  // 2 + 2 + 2 gaps of 10
    ASSERT_DOUBLE_EQ(w, 24.0);
    const Point2d point{900, 520};
    EXPECT_TRUE(group->OnWedge(6.0, point, false, 0.0)) << "kept current until the members are there";
    const Point2d d = point.Sub(group->mPosition);
    const Point2d way{d.x / d.Length(), d.y / d.Length()};
    // With w = 24 the set-backs are 24, 8 and 8. The way runs along x from 500 to 900, so the
    // first member is sent to x = 876 and the other two to 892.
    const double setBack[3] = {1.5 * w / 1.5, 0.5 * w / 1.5, 0.5 * w / 1.5};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(Dot(point.Sub(PathTarget(members[i])), way), setBack[i], 1e-9) << i;
    // With the flag the wedge forms at most 60 ahead.
    for (CTestUnit* m : members) m->ClearOrders();
    group->OnWedge(7.0, point, true, 0.0);
    EXPECT_NEAR(Dot(PathTarget(members[1]).Sub(group->mPosition), way), 60.0 - 0.5 * w / 1.5, 1e-9);
}

// ---- deploy

TEST_F(GroupTest, DeployMovesAtTheSlowestMembersSpeedOrSlower) {
    struct Case {
        int32_t formation;
        double speed;
        double expected;
        bool turns;  // a turn after the path (scatter, and line for non-soldiers)
    };
    // A speed of 0 means none was given and yields the slowest member's 3. Otherwise the smaller
    // of the two counts: 2 stays 2, while 10 and 99 come down to 3. The wedge, formation 3, has no
    // turn.
    const Case cases[] = {
        {0, 0.0, 3.0, true}, {0, 2.0, 2.0, true}, {0, 10.0, 3.0, true},
        {2, 0.0, 3.0, true}, {2, 1.5, 1.5, true}, {3, 0.0, 3.0, false}, {3, 99.0, 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "formation " << c.formation << ", speed " << c.speed);
        members.clear();
        CComplexElement* group = Group(3);
        // The slowest member is the middle one, so taking the first or the last member's speed
        // would not pass.
        members[0]->maxSpeed = 5.0;
        members[1]->maxSpeed = 3.0;
        members[2]->maxSpeed = 4.0;
        group->SetFormationKind(c.formation);
        group->AddDeploy({800, 800}, 1.0f, c.speed);
        group->Run(8.0);
        for (CTestUnit* m : members) {
            EXPECT_DOUBLE_EQ(OrderOf<CTargetPath>(m)->mSpeed, c.expected);
            const CTargetRotate* turn = OrderOf<CTargetRotate>(m);
            // Checks both ways: a missing turn fails where one is due, and a turn fails where none
            // belongs.
            EXPECT_EQ(turn != nullptr, c.turns);
            if (turn) {
                EXPECT_EQ(turn->mHeading, 1.0f);
            }
        }
        EXPECT_TRUE(group->mOrders.IsEmpty());
    }
}

TEST_F(GroupTest, MoveToPostsByKindAndKindOnePostsNothing) {
    struct Case {
        int32_t kind;
        int32_t posted;  // the group's order type, 0 none
    };
    // Kind 0 shows 0 as the group's order although its members do get paths, because the scatter
    // path is finished at once. Kinds 1 and 7 give neither the group nor its members an order.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, kTgtWave}, Case{3, kTgtWedge}, Case{7, 0}}) {
        SCOPED_TRACE(c.kind);
        members.clear();
        CComplexElement* group = Group(2);
        // This is the member's own formation, separate from the kind passed to MoveTo. Only the
        // first member gets it here, so finding 2 on both shows that it was copied.
        members[0]->mFormationKind = 2;
        group->MoveTo(9.0, {900, 900}, c.kind);
        // Pursuit ends and every member takes the first one's formation.
        for (CTestUnit* m : members) {
            EXPECT_EQ(m->calls.front(), "SetPursuit -1 20");
            EXPECT_EQ(m->mFormationKind, 2);
        }
        const CTarget* current = group->mOrders.GetCurrent();
        EXPECT_EQ(current ? current->mType : 0, c.posted);
        const bool ordered = c.kind == 0 || c.kind == 2 || c.kind == 3;
        for (CTestUnit* m : members) EXPECT_EQ(!m->mOrders.IsEmpty(), ordered);
    }
}

TEST_F(GroupTest, MoveToAndTurnDeploysTheGroup) {
    CComplexElement* group = Group(2);
    // The group has no formation set, and its members still get a path followed by a turn, as in a
    // deploy by scatter or line.
    group->MoveToAndTurn(10.0, {300, 300}, -0.5f);
    for (CTestUnit* m : members) {
        EXPECT_NE(OrderOf<CTargetPath>(m), nullptr);
        ASSERT_NE(OrderOf<CTargetRotate>(m), nullptr);
        EXPECT_EQ(OrderOf<CTargetRotate>(m)->mHeading, -0.5f);
    }
}

// ---- cover

TEST_F(GroupTest, CoverStopsAtTheFirstLoneSoldier) {
    CComplexElement* group = world.createGroup();
    CTestUnit* squad = level.AddUnit(kUnitSquad, 1, {10, 10});
    CTestUnit* tank = level.AddUnit(kUnitTank, 1, {20, 10});
    CTestUnit* soldier = level.AddUnit(kUnitSoldier, 1, {30, 10});
    CTestUnit* late = level.AddUnit(kUnitTank, 1, {40, 10});
    // The order of adding matters: the tank behind the soldier is of the same kind as the one
    // before it, so its lack of an order can only come from its place in the list.
    for (CUnit* u : std::initializer_list<CUnit*>{squad, tank, soldier, late}) group->AddMember(u);
    EXPECT_TRUE(group->OnCover(11.0, {99, 99}));
    ASSERT_NE(OrderOf<CTargetCover>(squad), nullptr);
    // A squad takes cover where it stands, at (10, 10), not at the point (99, 99) passed to
    // OnCover.
    EXPECT_EQ(OrderOf<CTargetCover>(squad)->mPoint, (Point2d{10, 10}));
    EXPECT_NE(OrderOf<CTargetDyking>(tank), nullptr);
    EXPECT_TRUE(soldier->mOrders.IsEmpty());
    EXPECT_TRUE(late->mOrders.IsEmpty());
    // Although the loop over the members ends early, the group's position is still set, to the
    // member at index 2.
    EXPECT_EQ(group->mPosition, soldier->mPosition);  // member 4 / 2
}

// ---- passed on

TEST_F(GroupTest, OperationsPassOnToEveryMemberInOrder) {
    CComplexElement* group = Group(2);
    CTestUnit* victim = level.AddUnit(kUnitTank, 2, {0, 0});
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> each;  // the calls every member records
    };
    // The lists are compared whole, so an extra, missing or reordered call fails the case.
    // StopAttack reaches each member with the same pair of calls twice, and both pairs belong to
    // the expectation.
    const Case cases[] = {
        {"Halt", [&] { group->Halt(); }, {"Halt"}},
        {"Stop", [&] { group->Stop(1.0); }, {"SetPursuit -1 20", "Halt"}},
        {"SetFireState", [&] { group->SetFireState(false); }, {"SetFireState 0"}},
        {"AttackPoint", [&] { group->AttackPoint({5, 6}, true); }, {"AttackPoint (5,6) 1"}},
        {"AttackUnit", [&] { group->AttackUnit(victim, false); }, {"AttackUnit " + std::to_string(victim->mID) + " 0"}},
        {"OrderAttackPoint", [&] { group->OrderAttackPoint({7, 8}); }, {"SetPursuit -1 20", "AttackPoint (7,8) 0"}},
        {"StopAttack", [&] { group->StopAttack(); },
         {"AttackUnit -1 0", "SetPursuit -1 20", "AttackUnit -1 0", "SetPursuit -1 20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one group, so the calls recorded by the case before have to go first.
        for (CTestUnit* m : members) m->calls.clear();
        c.call();
        for (CTestUnit* m : members) EXPECT_EQ(m->calls, c.each);
    }
    // Still false from the SetFireState case above: the group keeps this value itself besides
    // passing it on, unlike the victim bonus checked below.
    EXPECT_FALSE(group->mFireState);
    group->SetVictimBonus(4);
    group->SetAggressive(1);
    group->SetFormationKind(3);
    group->SetPlayer(2);
    for (CTestUnit* m : members) {
        EXPECT_EQ(m->mVictimBonus, 4);
        EXPECT_EQ(m->mAggressive, 1);
        EXPECT_EQ(m->mFormationKind, 3);
        EXPECT_EQ(m->mPlayer, 2);
        EXPECT_EQ(m->mSide, kSideAxis);
    }
    EXPECT_EQ(group->mVictimBonus, 1);  // its own stays
    std::vector<CUnit*> drawn;
    // CollectForDraw must leave a dead member out. The mark is taken back before Delete, or the
    // check that Delete marks both members would already be met for this one.
    members[0]->mDead = true;
    group->CollectForDraw(drawn);
    EXPECT_EQ(drawn, std::vector<CUnit*>{members[1]});
    members[0]->mDead = false;
    group->Delete();
    for (CTestUnit* m : members) EXPECT_TRUE(m->mDead);
    // Delete marks the members only. The group itself dies in an update, once it finds them dead.
    EXPECT_FALSE(group->mDead);
}

// ---- update and death

TEST_F(GroupTest, UpdateFollowsTheMembersThatCanMoveAndKeepsItsPlaceWhenNoneCan) {
    CComplexElement* group = Group(3, kUnitTank, 100, 100);  // y 100, 120, 140
    // The group's place in an update is the mean of the members that can move: (100 + 120) / 2 =
    // 110. Counting the blocked one at 140 would give 120.
    members[2]->blocked = true;
    group->Update(1.0);
    EXPECT_EQ(group->mPosition, (Point2d{100, 110}));
    for (CTestUnit* m : members) EXPECT_EQ(m->updates, 1);
    for (CTestUnit* m : members) m->blocked = true;
    // A place away from the members, so that any recomputing from blocked members would be seen.
    group->mPosition = {5, 5};
    group->Update(2.0);
    EXPECT_EQ(group->mPosition, (Point2d{5, 5}));
}

TEST_F(GroupTest, AGroupWhoseMembersAllDieIsDeadInTheSameUpdate) {
    CComplexElement* group = Group(2);
    // Kept because the group is deleted further down, after which its own mID must not be read.
    const int32_t id = group->mID;
    for (CTestUnit* m : members) m->dieOnUpdate = true;
    group->Update(1.0);
    EXPECT_TRUE(group->mDead);
    EXPECT_TRUE(group->GetMembers().empty());
    // Its slot owns it until the AI world's pass deletes it (ASan, LeakSanitizer).
    EXPECT_EQ(world.getUnit(id), group);
    world.update();
    EXPECT_EQ(world.getUnit(id), nullptr);

    // Through the step: the members die in their own update, the group goes
    // in the same pass, and its slot is free again.
    members.clear();
    CComplexElement* next = Group(2);
    // The id has to be read before the step, which deletes the group. The next group created must
    // then get the same number, which proves the slot was freed.
    const int32_t slot = next->mID;
    for (CTestUnit* m : members) m->dieOnUpdate = true;
    level.Step(0.5);
    EXPECT_EQ(world.getUnit(slot), nullptr);
    EXPECT_EQ(world.createGroup()->mID, slot);
}

TEST_F(GroupTest, NestedGroupsGoWhenTheirLastMemberGoes) {
    CComplexElement* outer = world.createGroup();
    CComplexElement* inner = Group(1);
    outer->AddMember(inner);
    const int32_t outerId = outer->mID, innerId = inner->mID;
    // Only marks the unit as dead. One single update of the world then has to remove the unit, the
    // inner group it empties and the outer group emptied in turn.
    members[0]->Delete();
    world.update();
    EXPECT_EQ(world.getUnit(innerId), nullptr);
    EXPECT_EQ(world.getUnit(outerId), nullptr);
}

// ---- type name, naming, record

TEST_F(GroupTest, TypeNameIsTheMostCommonMembersAndTheEarliestWinsATie) {
    struct Case {
        std::vector<const char16_t*> names;
        const char16_t* expected;
    };
    // In a, b, b, a both names occur twice and a came first. In c, a, b, a, b the earliest name
    // loses, since it occurs once, and a wins the tie with b.
    const Case cases[] = {
        {{}, u"default"},
        {{u"a"}, u"a"},
        {{u"a", u"b", u"b", u"a"}, u"a"},
        {{u"a", u"b", u"b"}, u"b"},
        {{u"c", u"a", u"b", u"a", u"b"}, u"a"},
    };
    for (const Case& c : cases) {
        CComplexElement* group = world.createGroup();
        for (const char16_t* name : c.names) {
            CTestUnit* u = level.AddUnit(kUnitTank, 1, {0, 0});
            u->mTypeName = name;
            group->AddMember(u);
        }
        EXPECT_EQ(group->GetTypeName(), WString(c.expected));
        // Kept once found.
        group->RemoveAllMembers();
        EXPECT_EQ(group->GetTypeName(), WString(c.expected));
    }
}

TEST_F(GroupTest, AddToWorldRegistersANamedGroupAndNamesItsUnnamedMembers) {
    CComplexElement group;
    group.mName = String(u"alpha");
    CTestUnit first, named, third;
    named.mName = String(u"bravo");
    // The number in a given name is the member's index, not a running count of unnamed members.
    // The named one takes up index 1, so third becomes alpha.2.
    for (CTestUnit* m : {&first, &named, &third}) group.AddMember(m);
    group.AddToWorld(&world);
    EXPECT_EQ(world.getUnitId(String(u"alpha")), group.mID);
    EXPECT_EQ(first.mName, String(u"alpha.0"));
    EXPECT_EQ(named.mName, String(u"bravo"));
    EXPECT_EQ(third.mName, String(u"alpha.2"));
    for (CTestUnit* m : {&first, &named, &third}) EXPECT_EQ(world.getUnit(m->mID), m);
    // An unnamed group registers nothing and names nobody.
    CComplexElement anonymous;
    CTestUnit member;
    anonymous.AddMember(&member);
    anonymous.AddToWorld(&world);
    EXPECT_EQ(anonymous.mID, -1);
    EXPECT_TRUE(member.mName.IsEmpty());
    // The units are locals declared after their group and so destroyed before it. Removing them
    // first leaves the group without pointers to units that are gone.
    group.RemoveAllMembers();
    anonymous.RemoveAllMembers();
}

TEST_F(GroupTest, AGroupSavesThePlainUnitRecordWithoutItsMembers) {
    CComplexElement* group = Group(2);
    group->mName = String(u"g");
    group->AddPath({3, 4}, 1, 2.0);
    const Bytes withMembers = SavedBytes(*group);
    // Two empty records would compare equal and make the check below meaningless.
    ASSERT_FALSE(withMembers.empty());
    std::vector<CUnit*> kept = group->GetMembers();
    // Clears the list directly because RemoveAllMembers would drop the group's orders too, and the
    // record would then differ for that reason. The list is put back afterwards, as the members
    // still name the group as their parent.
    group->mMembers.clear();
    EXPECT_EQ(SavedBytes(*group), withMembers);
    group->mMembers = kept;
    CComplexElement loaded;
    CSaveBuffer buffer;
    AssignBytes(buffer, withMembers);
    ASSERT_TRUE(loaded.Load(&buffer));
    EXPECT_EQ(loaded.mKind, kUnitGroup);
    EXPECT_EQ(loaded.mID, group->mID);
    EXPECT_TRUE(loaded.GetMembers().empty());
    EXPECT_EQ(SavedBytes(loaded), withMembers);
    // Load gave this local the id of a group that is still in the world. It goes back to -1, the
    // id of an unregistered group, before the local is destroyed.
    loaded.mID = -1;
}

}  // namespace
