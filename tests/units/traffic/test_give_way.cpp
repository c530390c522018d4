// The give-way rules on their own, two vehicles and no level: which stands
// and which moves, who waits, who yields and who goes round, and what a
// give-up drops and says.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Engine/core/Logger.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/units/traffic/WaitGraph.h"
#include "tests/support/LogFaults.h"
#include "tests/support/QueueMove.h"

namespace {

class GiveWay : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        info.mLength = 6.0f;
        info.mWidth = 3.0f;
        for (CVehicle* v : {&a, &b}) {
            v->mpInfo = &info;
            v->mSpeed = 0.0;
            v->mSuspendFlag.Clear();
        }
        a.mID = 300;
        b.mID = 301;
        // Nose to nose, 12 m apart along x.
        a.SetPlacement({0, 0}, 0.0f);
        b.SetPlacement({12, 0}, float(ground::kPi));
    }
    void TearDown() override {
        for (CVehicle* v : {&a, &b}) {
            v->MotionState().Reset();
            v->mOrders.Clear();
            v->mMoveTasks.Clear();
            v->MotionState().ClearGiveUpReason();
            v->mpInfo = nullptr;
        }
    }
    // Driving: a move task queued and a speed.
    static void Drive(CVehicle& v, const Point2d& to) {
        double left = 0.0, right = 0.0;
        const Point2d from = v.CAIObject::mPosition;
        ASSERT_TRUE(
            testsupport::QueueMove(v, std::make_unique<VehicleMoveTask>(&v, &from, &to, &left, &right, 0.0, 5.0)));
        v.mSpeed = 5.0;
        v.AddPath(to, 0, 0.0);
        v.mOrders.First();
    }
    // Waiting to drive on: an order, no task, a wait.
    static void Wait(CVehicle& v, const Point2d& to) {
        v.AddPath(to, 0, 0.0);
        v.mOrders.First();
        v.mSuspendFlag.SetFlag(0.0, 1.0, "mSuspendFlag", 0, v.mID);
    }

    CVehicleInfo info;
    CVehicle a, b;
};

}  // namespace

TEST_F(GiveWay, WhoWaitsWhoYieldsWhoGoesRound) {
    const struct {
        const char* name;
        void (*a)(CVehicle&);
        void (*b)(CVehicle&);
        traffic::Meeting aMeetsB, bMeetsA;
        bool aStands, bStands;
    } cases[] = {
        {"b parked", [](CVehicle& v) { Drive(v, {40, 0}); }, [](CVehicle&) {}, traffic::Meeting::kGoRound,
         traffic::Meeting::kWait, false, true},
        // Head-on, each in the other's way: the lower id makes way.
        {"b drives toward a", [](CVehicle& v) { Drive(v, {40, 0}); }, [](CVehicle& v) { Drive(v, {-40, 0}); },
         traffic::Meeting::kYield, traffic::Meeting::kWait, false, false},
        // b drives ahead of a, the same way: a follows.
        {"b drives ahead", [](CVehicle& v) { Drive(v, {40, 0}); },
         [](CVehicle& v) {
             v.SetPlacement({12, 0}, 0.0f);
             Drive(v, {60, 0});
         },
         traffic::Meeting::kWait, traffic::Meeting::kWait, false, false},
        // Each waits with the other in its way ahead: the lower id yields.
        {"both wait, nose to nose", [](CVehicle& v) { Wait(v, {40, 0}); }, [](CVehicle& v) { Wait(v, {-40, 0}); },
         traffic::Meeting::kYield, traffic::Meeting::kWait, false, false},
        // b waits for something beside a's way: a waits for it to drive on.
        {"b waits, facing away", [](CVehicle& v) { Wait(v, {40, 0}); },
         [](CVehicle& v) {
             v.SetPlacement({12, 0}, 0.0f);
             Wait(v, {60, 0});
         },
         traffic::Meeting::kWait, traffic::Meeting::kWait, false, false},
        // a backed off to make way for b and stands by: b goes round it
        // (waiting for it would let it come on into the same meeting again).
        {"a made way for b", [](CVehicle& v) {
             Wait(v, {40, 0});
             v.MotionState().SetMakesWayFor(301);
         },
         [](CVehicle& v) { Wait(v, {-40, 0}); }, traffic::Meeting::kYield, traffic::Meeting::kPass, false, false},
        // Made way for another: b meets a pair as before.
        {"a made way for a third", [](CVehicle& v) {
             Wait(v, {40, 0});
             v.MotionState().SetMakesWayFor(302);
         },
         [](CVehicle& v) { Wait(v, {-40, 0}); }, traffic::Meeting::kYield, traffic::Meeting::kWait, false, false},
        // Passengers getting out keep a vehicle where it stands.
        {"b unloads", [](CVehicle& v) { Drive(v, {40, 0}); },
         [](CVehicle& v) {
             v.AddUnload(7, false);
             v.mOrders.First();
         },
         traffic::Meeting::kGoRound, traffic::Meeting::kWait, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.a(a);
        c.b(b);
        EXPECT_EQ(traffic::Stands(a), c.aStands);
        EXPECT_EQ(traffic::Stands(b), c.bStands);
        EXPECT_EQ(traffic::Meet(a, b), c.aMeetsB);
        EXPECT_EQ(traffic::Meet(b, a), c.bMeetsA);
    }
}

// Vehicles waiting for one another in a circle (a column meeting another
// head-on on a road, each waiting for the one in front) would wait for
// ever: self, about to wait for other, sees the circle and its lowest id,
// which makes way; a chain that ends, or a circle self is not in, is none.
TEST(WaitCircle, FoundWithItsLowestId) {
    const struct {
        const char* name;
        std::map<int32_t, int32_t> waitsFor;
        int32_t self, other;
        bool circle;
        int32_t lowest;
    } cases[] = {
        {"head-on pair", {{5, 3}}, 3, 5, true, 3},
        {"a waits for b, b for c, c for a", {{7, 4}, {4, 9}}, 9, 7, true, 4},
        {"the higher id sees it too", {{4, 9}, {9, 7}}, 7, 4, true, 4},
        {"other waits for nobody", {}, 3, 5, false, -1},
        {"a chain that ends", {{5, 6}, {6, 8}}, 3, 5, false, -1},
        {"a circle without self", {{5, 6}, {6, 5}}, 3, 5, false, -1},
        {"longer than any road's column", {{100, 101}, {101, 102}, {102, 103}, {103, 104}, {104, 105}, {105, 106},
                                            {106, 107}, {107, 108}, {108, 109}, {109, 110}, {110, 111}, {111, 112},
                                            {112, 113}, {113, 114}, {114, 115}, {115, 116}, {116, 1}},
         1, 100, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto waitsFor = [&](int32_t id) {
            const auto it = c.waitsFor.find(id);
            return it == c.waitsFor.end() ? -1 : it->second;
        };
        int32_t lowest = -1;
        EXPECT_EQ(traffic::WaitCircle(c.self, c.other, waitsFor, lowest), c.circle);
        if (c.circle) {
            EXPECT_EQ(lowest, c.lowest);
        }
    }
}

// The waits judged together once a step: a circle of vehicles each waiting
// for the next, all without progress for a while, is a lock (listed from
// its lowest id); a chain that ends, a pause, one too soon or a member
// that moved lately is none.
TEST_F(GiveWay, ACircleOfWaitsWithoutProgressIsALock) {
    CVehicle c;
    c.mID = 302;
    c.mpInfo = &info;
    c.SetPlacement({6, 8}, float(-ground::kPi / 2.0));
    enum : int32_t { kNobody = -1, kPause = -2 };
    constexpr double kLate = traffic::kLockAfter + 1.0;
    const struct {
        const char* name;
        int32_t aFor, bFor, cFor;  // an id, kNobody (no wait) or kPause
        double bSince;             // when b last made progress
        double judgedAt;
        std::vector<int32_t> circle;
    } cases[] = {
        {"a for b, b for a", 301, 300, kNobody, 0.0, kLate, {300, 301}},
        {"b for c, c for a, a for b", 301, 302, 300, 0.0, kLate, {300, 301, 302}},
        {"a circle of two, c waiting on it", 301, 300, 300, 0.0, kLate, {300, 301}},
        {"not yet long enough", 301, 300, kNobody, 0.0, kLate - 2.0, {}},
        {"b moved lately", 301, 300, kNobody, kLate - traffic::kBehindAStand + 1.0, kLate, {}},
        {"b crept up behind a, who stands", 301, 300, kNobody, kLate - traffic::kBehindAStand - 1.0, kLate, {300, 301}},
        {"b in a pause of its own", 301, kPause, kNobody, 0.0, kLate, {}},
        {"a chain that ends", 301, 302, kNobody, 0.0, kLate, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        c.MotionState().Reset();
        c.mOrders.Clear();
        c.mSuspendFlag.Clear();
        const std::pair<CVehicle*, int32_t> waits[] = {{&a, k.aFor}, {&b, k.bFor}, {&c, k.cFor}};
        for (auto [v, forId] : waits) {
            if (forId == kNobody) continue;
            Wait(*v, {100, 100});
            v->MotionState().SetWait(forId == kPause ? traffic::Wait::Pause() : traffic::Wait::ForVehicle(forId));
            const double since = v == &b ? k.bSince : 0.0;
            v->MotionState().WatchProgress(since, v->mOrders.GetCurrent(), v->CAIObject::mPosition);
        }
        std::vector<int32_t> found;
        for (const auto& circle : traffic::WaitCircles({&c, &b, &a}, k.judgedAt)) {
            EXPECT_TRUE(found.empty()) << "one circle only";
            for (const CVehicle* v : circle) found.push_back(v->mID);
        }
        EXPECT_EQ(found, k.circle);
    }
    c.mOrders.Clear();
    c.mpInfo = nullptr;
}

// Only another vehicle, alive, with an info, on the ground can be in the
// way.
TEST_F(GiveWay, WhoCanBeInTheWay) {
    EXPECT_TRUE(traffic::CanBeInTheWay(a, b));
    EXPECT_FALSE(traffic::CanBeInTheWay(a, a));
    b.mDead = true;
    EXPECT_FALSE(traffic::CanBeInTheWay(a, b));
    b.mDead = false;
    b.mpInfo = nullptr;
    EXPECT_FALSE(traffic::CanBeInTheWay(a, b));
}

// A give-up drops the order it names, not only a detour in front of it; the
// vehicle stands with speed 0 and no task, is not busy with nothing else
// queued, and AI.log says so once, with the order, its goal and the place.
TEST_F(GiveWay, AGiveUpDropsTheOrderItNames) {
    Drive(a, {40, 0});
    OrientedRect outline;
    outline.Set({12, 0}, 0.0f, 14.0, 11.0);
    ASSERT_NE(a.AddMoveToVictim(outline, {20, 0}), nullptr);
    a.mOrders.First();
    ASSERT_EQ(a.mOrders.GetCurrent()->mType, kTgtMoveToVictim);
    EXPECT_EQ(traffic::NamedOrder(a)->mType, kTgtPath);

    const std::filesystem::path folder = std::filesystem::current_path();
    const testsupport::LogMarks marks = testsupport::MarkLogs(folder);
    traffic::GiveUp(a, 3.0, u"no way round");
    const std::vector<std::string> lines = testsupport::ReadLogLines(folder / "AI.log", marks.at("AI.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Vehicle 300 gives up its order tgtPath to (40.0, 0.0) at (0.0, 0.0): no way round");
    // The reason is the vehicle's too: whoever ran the planner reads it there.
    EXPECT_EQ(a.MotionState().GiveUpReason(), u"no way round");
    EXPECT_TRUE(a.mOrders.IsEmpty());
    EXPECT_FALSE(a.IsBusy());
    EXPECT_TRUE(a.mMoveTasks.IsEmpty());
    EXPECT_EQ(a.mSpeed, 0.0);
    EXPECT_FALSE(a.mSuspendFlag.mArmed);

    // With a second order queued the vehicle takes it up (here it is
    // refused at once: a vehicle without skills plans nothing).
    Drive(a, {40, 0});
    a.AddPath({0, 40}, 0, 0.0);
    traffic::GiveUp(a, 4.0, u"no way round");
    EXPECT_TRUE(a.mOrders.IsEmpty());
    EXPECT_EQ(a.mSpeed, 0.0);
}

// One that makes way and cannot drive round the other stands while the
// other goes round it, whatever it was driving: the other's way is planned
// round where it stands. Here it is backing off under a wait of its own,
// longer than the hold (a vehicle refused a step of that back-off by the
// other's hull stands where the step was not taken).
TEST_F(GiveWay, OneTheOtherGoesRoundStandsForTheHold) {
    info.mSpeed = 5.0f;
    info.mAcceleration = 2.0f;
    info.mTurnRadius = 6.0f;
    info.mTurnRate = 1.0f;
    info.mTurnsOnSpot = true;
    // b drives toward a's place and beyond; a (no skills: no way round of
    // its own) backs off, held until 5 s.
    static float skills[CUnitSkills::kKinds] = {0.0f, 5.0f, 0.0f, 0.0f, 0.0f};
    b.mSkillValues = skills;
    b.AddPath({-40, 0}, 0, 0.0);
    b.mOrders.First();
    a.AddPath({40, 0}, 0, 0.0);
    a.mOrders.First();
    a.mReverse = true;
    double left = 0.0, right = 0.0;
    const Point2d from{0, 0}, back{-6, 0};
    ASSERT_TRUE(
        testsupport::QueueMove(a, std::make_unique<VehicleMoveTask>(&a, &from, &back, &left, &right, 0.0, 2.0)));
    a.mSpeed = 0.0;
    a.mSuspendFlag.SetFlag(0.0, 5.0, "mSuspendFlag", 0, a.mID);

    ASSERT_TRUE(traffic::Yield(a, 0.0, b));
    EXPECT_FALSE(b.mMoveTasks.IsEmpty());
    EXPECT_TRUE(a.mMoveTasks.IsEmpty());
    EXPECT_EQ(a.mSpeed, 0.0);
    EXPECT_TRUE(a.mSuspendFlag.mArmed);
    EXPECT_DOUBLE_EQ(a.mSuspendFlag.mUntil, 2.0);
    EXPECT_FALSE(a.mOrders.IsEmpty());
}

// The answer to another vehicle met: one that moves is waited for as long
// as the caller asks; one that stands is left to the caller (nothing done).
TEST_F(GiveWay, TheAnswerToAMeetingWaitsAsAskedAndLeavesOneThatStandsToTheCaller) {
    const struct {
        const char* name;
        traffic::Meeting meeting;
        double wait;
        bool answered;
        double until;  // the wait's end; negative: no wait
    } cases[] = {
        {"one that moves, a second", traffic::Meeting::kWait, 1.0, true, 1.0},
        {"one that moves, two seconds", traffic::Meeting::kWait, 2.0, true, 2.0},
        {"one that stands", traffic::Meeting::kGoRound, 2.0, false, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.mSuspendFlag.Clear();
        a.MotionState().SetWait(traffic::Wait::None());
        Drive(a, {40, 0});
        a.mSpeed = 0.0;
        EXPECT_EQ(traffic::AnswerMeeting(a, b, c.meeting, 0.0, c.wait), c.answered);
        EXPECT_EQ(a.mSuspendFlag.mArmed, c.until >= 0.0);
        if (c.until >= 0.0) {
            EXPECT_DOUBLE_EQ(a.mSuspendFlag.mUntil, c.until);
            EXPECT_EQ(traffic::WaitsFor(a), b.mID);
            EXPECT_EQ(a.MotionState().Waiting(), traffic::Wait::ForVehicle(b.mID));
        } else {
            EXPECT_EQ(a.MotionState().Waiting(), traffic::Wait::None());
        }
        // A wait drops the drive; one left to the caller keeps it.
        EXPECT_EQ(a.mMoveTasks.IsEmpty(), c.answered);
        EXPECT_TRUE(b.mMoveTasks.IsEmpty());
        a.mMoveTasks.Clear();
        a.mOrders.Clear();
    }
}
