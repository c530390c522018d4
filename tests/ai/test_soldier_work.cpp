// Soldiers at work on a level: a mining step and a squad laying a whole
// field, clearing (and the mines an unskilled squad sets off), the markers
// with and without the message manager, repairing a vehicle, the repair
// points a repair time gives, the orders a squad refuses, and the most mines
// one order plans for.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <memory>
#include <tuple>
#include <vector>

#include "ailib/MarkerServices.h"
#include "ailib/MineField.h"
#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/SoldierWorkTasks.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/VehicleTypes.h"

namespace {

constexpr double kStep = 0.25;
// One mining or clearing step: one play of the 341-frame clip.
constexpr double kMineStep = 341.0 / 30.0;

using Marker = std::tuple<int32_t, int32_t, bool>;

class SoldierWorkTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        rifle.mName = u"rifle";
        types.AddSoldier(rifle);
        types.pool.mDefaultSqdInfo = Row(u"default", 2, 9.0f);
        NewLevel();
    }
    // One level at a time: the old one goes before the next is built.
    void NewLevel() {
        level.reset();
        level = std::make_unique<aitest::TestLevel>();
    }
    void TearDown() override {
        level.reset();
        MarkerServices() = MarkerHooks{};
    }

    // A squad row of count rifle men whose repair time is the same at every
    // level (a gained level changes nothing), with ammunition to spare.
    std::unique_ptr<CSquadInfo> Row(const char16_t* name, size_t count, float repairTime) {
        auto row = std::make_unique<CSquadInfo>();
        row->mName = name;
        row->mAmmoCapacity = 1000.0f;
        row->mFoodCapacity = 30.0f;
        row->mMembers.assign(count, &rifle);
        for (VehicleParamSet& level : row->mParamSets) level.mGroup6Value = repairTime;
        return row;
    }
    CSquad* Squad(size_t count, float repairTime, const Point2d& at = {100, 100}) {
        const std::u16string name = u"work" + std::u16string(1, char16_t(u'a' + rows++));
        types.pool.mSquadInfos[String(name.c_str())] = Row(name.c_str(), count, repairTime);
        auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, String(name.c_str()));
        squad->mName = String(u"alpha");
        squad->SetPlayer(1);
        return level->Add(std::move(squad));
    }
    // A 9 x 9.5 m field at (120, 100) (capacity 12 at the default density)
    // of axis mines, holding mines.
    CMineField* Field(int32_t mines = 0) {
        auto field = std::make_unique<CMineField>(shell, kSideAxis, false);
        for (const Point2d& p : {Point2d{120, 100}, Point2d{129, 100}, Point2d{129, 109.5}, Point2d{120, 109.5}})
            field->AddPoint(p);
        field->ComputeCapacity(CMineField::kDefaultDensity);
        field->mCounter = mines;
        CMineField* out = field.get();
        World().addMineField(std::move(field));
        return out;
    }
    CUnitSet& World() { return level->World(); }
    double Now() { return World().mWorldTime; }
    // The markers raised while the message manager's hooks are filled.
    void ListenForMarkers() {
        MarkerServices().add = [this](int32_t type, int32_t id, bool anyPlayer) {
            markers.emplace_back(type, id, anyPlayer);
        };
    }
    // Steps until no member has orders or tasks left (true) or limit seconds passed.
    bool WorkOut(CSquad* squad, double limit) {
        for (double waited = 0.0; waited < limit; waited += kStep) {
            level->Step(kStep);
            bool busy = false;
            for (CSoldier* s : squad->mMembers) busy = busy || !s->mOrders.IsEmpty() || !s->mTasks.IsEmpty();
            if (!busy) return true;
        }
        return false;
    }
    static size_t OrdersOfType(const CSoldier* s, int32_t type) {
        size_t n = 0;
        for (const auto& order : s->mOrders.Orders()) n += order->mType == type;
        return n;
    }

    aitest::VehicleTypes types;  // installs the models pool first, drops it last
    CSoldierInfo rifle;
    CShellInfo shell{String(), String(), u"AT mine", true, 80.0, 6.0};
    std::unique_ptr<aitest::TestLevel> level;
    std::vector<Marker> markers;
    int rows = 0;
};

// A step of 5 on a field of capacity 12 holding 10: 50 ammunition, the field
// full, marker 8 for the soldier, with the message manager and without it
// (the marker is skipped then).
TEST_F(SoldierWorkTest, MiningStepFillsTheFieldAndPaysForIt) {
    for (const bool messages : {true, false}) {
        SCOPED_TRACE(messages ? "with the message manager" : "without it");
        NewLevel();
        markers.clear();
        MarkerServices() = MarkerHooks{};
        if (messages) ListenForMarkers();
        CSquad* squad = Squad(1, 9.0f);
        CSoldier* s = squad->mMembers[0];
        CMineField* field = Field(10);
        ASSERT_EQ(field->mCapacity, 12);
        const float ammo = squad->mSupply.mAmmo;

        ASSERT_TRUE(s->OnMiningField(Now(), field->mID, 5));
        EXPECT_EQ(field->mWorkCounter, 1);
        level->Step(kStep);
        EXPECT_EQ(s->mAnimState, kAnimMineLaying);
        EXPECT_EQ(field->mCounter, 10);  // laid when the step ends
        level->Step(kStep, int(kMineStep / kStep) + 1);

        EXPECT_EQ(field->mCounter, 12);
        EXPECT_FLOAT_EQ(squad->mSupply.mAmmo, ammo - 50.0f);
        EXPECT_EQ(field->mWorkCounter, 0);
        EXPECT_EQ(s->mAnimState, kAnimSorAlert);
        EXPECT_TRUE(s->mTasks.IsEmpty());
        if (messages)
            EXPECT_EQ(markers, (std::vector<Marker>{{kMarkerMinefieldComplete, s->mID, false}}));
        else
            EXPECT_TRUE(markers.empty());
    }
}

// On a full field the step drops the soldier's orders and lays nothing.
TEST_F(SoldierWorkTest, MiningAFullFieldDropsTheOrders) {
    CSquad* squad = Squad(1, 9.0f);
    CSoldier* s = squad->mMembers[0];
    CMineField* field = Field(12);
    const float ammo = squad->mSupply.mAmmo;
    s->AddMiningField(uint32_t(field->mID), 3);
    s->AddMiningField(uint32_t(field->mID), 3);
    ASSERT_TRUE(s->Run(Now()));
    EXPECT_EQ(field->mWorkCounter, 3);  // two orders and the task
    level->Step(kStep, int(kMineStep / kStep) + 2);
    EXPECT_TRUE(s->mOrders.IsEmpty());
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_EQ(field->mCounter, 12);
    EXPECT_EQ(squad->mSupply.mAmmo, ammo);
    EXPECT_EQ(field->mWorkCounter, 0);
}

// Without ammunition the step is held open second by second; it ends once
// the squad has some again.
TEST_F(SoldierWorkTest, MiningWaitsForAmmunition) {
    CSquad* squad = Squad(1, 9.0f);
    CSoldier* s = squad->mMembers[0];
    CMineField* field = Field(0);
    squad->mSupply.mAmmo = 0.0f;
    ASSERT_TRUE(s->OnMiningField(Now(), field->mID, 1));
    level->Step(kStep, int(kMineStep / kStep) + 12);
    ASSERT_FALSE(s->mTasks.IsEmpty());
    EXPECT_GT(s->mTasks.At(0)->mEndTime, Now());
    EXPECT_EQ(field->mCounter, 0);
    squad->mSupply.mAmmo = 100.0f;
    level->Step(kStep, 8);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_EQ(field->mCounter, 1);
    EXPECT_FLOAT_EQ(squad->mSupply.mAmmo, 90.0f);
}

// Clearing needs no ammunition: a squad without any is not held, and the
// cleared mines come back as ammunition.
TEST_F(SoldierWorkTest, ClearingIsNeverHeldAndReturnsAmmunition) {
    CSquad* squad = Squad(1, 1.5f);  // rank 9: no accidents
    CSoldier* s = squad->mMembers[0];
    CMineField* field = Field(5);
    squad->mSupply.mAmmo = 0.0f;
    ASSERT_TRUE(s->OnMiningFieldClean(Now(), field->mID, 2));
    level->Step(kStep);
    EXPECT_EQ(s->mAnimState, kAnimMineClearing);
    level->Step(kStep, int(kMineStep / kStep) + 1);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_EQ(field->mCounter, 3);
    EXPECT_FLOAT_EQ(squad->mSupply.mAmmo, 20.0f);
}

// A squad laying a field through its order: the field takes the squad's
// side, fills, one marker is raised, and every order and task that counted
// in the work counter is gone at the end.
TEST_F(SoldierWorkTest, SquadLaysAWholeField) {
    ListenForMarkers();
    CSquad* squad = Squad(2, 1.0f);  // 6 mines a visit, two visits each
    CMineField* field = Field(0);
    ASSERT_EQ(field->mSide, kSideAxis);
    squad->AddMiningField(uint32_t(field->mID), 0);
    squad->Run(Now());
    EXPECT_TRUE(squad->mOrders.IsEmpty());  // never accepted by the squad itself
    EXPECT_EQ(field->mSide, kSideAllies);
    // Two visits each: a walk to a point of the field, then a step there.
    for (CSoldier* s : squad->mMembers) {
        EXPECT_EQ(OrdersOfType(s, kTgtMiningField), 2u);
        EXPECT_EQ(OrdersOfType(s, kTgtPath), 2u);
        EXPECT_EQ(s->mOrders.Size(), 4);
    }
    EXPECT_GT(field->mWorkCounter, 0);

    ASSERT_TRUE(WorkOut(squad, 200.0));
    EXPECT_EQ(field->mCounter, field->mCapacity);
    EXPECT_EQ(field->mWorkCounter, 0);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(std::get<0>(markers[0]), kMarkerMinefieldComplete);
    // The mines were laid in the field (walks scatter their ends a little).
    for (CSoldier* s : squad->mMembers) {
        const Point2d at = s->CAIObject::mPosition;
        EXPECT_TRUE(at.x > 118 && at.x < 131 && at.y > 98 && at.y < 111.5) << at.x << ", " << at.y;
    }
}

// Clearing: a squad of repair rank 9 or better never sets a mine off; one of
// rank 1 does on about 9 of 40 steps, each a blast of the field's shell
// where the soldier works. The field counts as discovered from the first step.
TEST_F(SoldierWorkTest, ClearingAccidentsFollowTheRepairRank) {
    struct Case {
        float repairTime;
        int32_t rank;
        double low, high;  // share of steps with a blast
    };
    for (const Case& c : {Case{1.5f, 9, 0.0, 0.0}, Case{0.2f, 10, 0.0, 0.0}, Case{10.0f, 1, 0.20, 0.25}}) {
        SCOPED_TRACE(c.repairTime);
        NewLevel();
        CSquad* squad = Squad(1, c.repairTime);
        ASSERT_EQ(squad->GetSkillRank(kSkillRepair), c.rank);
        CSoldier* s = squad->mMembers[0];
        CMineField* field = Field(0);
        field->mCapacity = field->mCounter = 100000;
        constexpr int kSteps = 4000;
        {
            SoldierMineCleaningTask task(s, field->mID, 1, Now());
            task.Begin();
            EXPECT_EQ(field->mDiscovered, 1);
            for (int i = 0; i < kSteps; ++i) task.Update(Now());
        }
        const auto& impacts = World().mPendingImpacts.Impacts();
        const double share = double(impacts.size()) / kSteps;
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
        EXPECT_EQ(field->mCounter, 100000 - kSteps);
        for (const CPendingImpact& impact : impacts) {
            EXPECT_EQ(impact.mShell, &field->mShell);
            EXPECT_EQ(impact.mPoint.x, s->CAIObject::mPosition.x);
            EXPECT_EQ(impact.mPoint.y, s->CAIObject::mPosition.y);
        }
    }
}

// A squad clears a field to the last mine: marker 9 once, nothing set off.
TEST_F(SoldierWorkTest, SquadClearsAField) {
    ListenForMarkers();
    CSquad* squad = Squad(2, 1.5f);  // rank 9: no accidents
    CMineField* field = Field(7);
    squad->AddMiningFieldClean(uint32_t(field->mID), 0);
    squad->Run(Now());
    EXPECT_EQ(field->mSide, kSideAxis);  // clearing leaves the side alone
    ASSERT_TRUE(WorkOut(squad, 200.0));
    EXPECT_EQ(field->mCounter, 0);
    EXPECT_EQ(field->mDiscovered, 1);
    EXPECT_EQ(field->mWorkCounter, 0);
    EXPECT_EQ(World().mPendingImpacts.Size(), 0u);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(std::get<0>(markers[0]), kMarkerMinefieldCleared);
    EXPECT_TRUE(std::get<1>(markers[0]) == squad->mMembers[0]->mID || std::get<1>(markers[0]) == squad->mMembers[1]->mID);
}

// A field a script filled to 2^31 - 1 mines or drew as large as the map:
// the order plans visits for 65,536 mines, says so in AI.log, and the
// members hold that many orders, not hundreds of millions.
TEST_F(SoldierWorkTest, SquadPlansNoMoreThanARealFieldHolds) {
    for (const bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "lay");
        NewLevel();
        CSquad* squad = Squad(2, 0.5f);  // 11 mines a visit
        CMineField* field = Field(0);
        field->mCapacity = field->mCounter = std::numeric_limits<int32_t>::max();
        const std::string before = testsupport::ReadLog("AI.log");
        if (clean)
            squad->AddMiningFieldClean(uint32_t(field->mID), 0);
        else
            squad->AddMiningField(uint32_t(field->mID), 0);
        squad->Run(Now());
        // 65,536 mines, 22 a visit of both members: 2,979 visits each, a
        // walk and a step.
        for (CSoldier* s : squad->mMembers) {
            EXPECT_EQ(OrdersOfType(s, clean ? kTgtMiningFieldClean : kTgtMiningField), 2979u);
            EXPECT_EQ(s->mOrders.Size(), 2 * 2979);
        }
        const std::string log = testsupport::ReadLog("AI.log").substr(before.size());
        EXPECT_NE(log.find("mine work planned for 65536 of the field's 2147483647 mines"), std::string::npos) << log;
    }
}

// Orders a squad refuses without touching the field or posting anything:
// clearing an empty field, a field that does not exist, a squad without
// members, a squad whose repair time is 0, which would divide by zero.
TEST_F(SoldierWorkTest, SquadRefusesMineWorkItCannotDo) {
    CMineField* empty = Field(0);
    CMineField* mined = Field(5);
    CSquad* whole = Squad(3, 9.0f);
    CSquad* split = whole->Split(2);
    CSquad* none = whole->Split(1);  // takes the last member
    ASSERT_EQ(whole->mMembers.size(), 0u);
    ASSERT_EQ(split->mSkillValues[kSkillRepair], 9.0f);  // a split squad keeps its skills
    split->mSkillValues[kSkillRepair] = 0.0f;
    struct Case {
        const char* what;
        CSquad* squad;
        int32_t field;
        bool clean;
    };
    for (const Case& c : {Case{"clean an empty field", none, empty->mID, true},
                          Case{"lay on no field", none, 7, false}, Case{"clean no field", none, -1, true},
                          Case{"no members, lay", whole, empty->mID, false},
                          Case{"no members, clean", whole, mined->mID, true},
                          Case{"repair time 0, lay", split, empty->mID, false},
                          Case{"repair time 0, clean", split, mined->mID, true}}) {
        SCOPED_TRACE(c.what);
        const bool accepted = c.clean ? c.squad->OnMiningFieldClean(Now(), c.field, 0)
                                      : c.squad->OnMiningField(Now(), c.field, 0);
        EXPECT_FALSE(accepted);
        for (CSoldier* s : c.squad->mMembers) {
            EXPECT_TRUE(s->mOrders.IsEmpty());
            EXPECT_TRUE(s->mTasks.IsEmpty());
        }
        EXPECT_EQ(empty->mSide, kSideAxis);
        EXPECT_EQ(mined->mSide, kSideAxis);
        EXPECT_EQ(empty->mWorkCounter + mined->mWorkCounter, 0);
        EXPECT_EQ(mined->mCounter, 5);
    }
    // A soldier refuses a step on a field that does not exist.
    EXPECT_FALSE(none->mMembers[0]->OnMiningField(Now(), 7, 1));
    EXPECT_FALSE(none->mMembers[0]->OnMiningFieldClean(Now(), -1, 1));
    EXPECT_TRUE(none->mMembers[0]->mTasks.IsEmpty());
}

// The points one attempt mends: 1 / repair time above 1 (4 for 0.25), else
// one point with probability 1 / repair time (1/9 for 9.0); a time that is
// no positive number mends nothing, a tiny one no more than a vehicle has.
TEST_F(SoldierWorkTest, RepairPointsOfARepairTime) {
    struct Case {
        float time;
        double mean;
    };
    constexpr int kDraws = 9000;
    for (const Case& c : {Case{0.25f, 4.0}, Case{0.5f, 2.0}, Case{1.0f, 1.0}, Case{9.0f, 1.0 / 9.0},
                          Case{0.0f, 0.0}, Case{-2.0f, 0.0}, Case{NAN, 0.0}, Case{1e-30f, 100.0}}) {
        SCOPED_TRACE(c.time);
        const float values[6] = {0, 0, 0, 0, c.time, 0};
        int total = 0, lowest = 100, highest = 0;
        for (int i = 0; i < kDraws; ++i) {
            const int points = RepairPoints(values);
            total += points;
            lowest = std::min(lowest, points);
            highest = std::max(highest, points);
        }
        if (c.mean >= 1.0) {
            EXPECT_EQ(lowest, int(c.mean));
            EXPECT_EQ(highest, int(c.mean));
        } else {
            EXPECT_EQ(lowest, 0);
            EXPECT_EQ(highest, c.mean > 0.0 ? 1 : 0);
            EXPECT_NEAR(double(total) / kDraws, c.mean, 0.012);
        }
    }
    EXPECT_EQ(RepairPoints(nullptr), 0);
}

// A squad repairs a damaged tank: its members walk beside it, mend 4 points
// an attempt (repair time 0.25) once a second, stop when it is whole, and
// the squad lets go of its repair target.
TEST_F(SoldierWorkTest, SquadRepairsAVehicle) {
    CVehicle* tank = aitest::VehicleTypes::Place(*level, u"tank", {130, 100});
    ASSERT_NE(tank, nullptr);
    tank->mHitPoints = 50;
    CSquad* squad = Squad(1, 0.25f);
    CSoldier* s = squad->mMembers[0];
    squad->AddRepair(tank->mID, {0, 0});
    squad->Run(Now());
    EXPECT_EQ(squad->mRepairTargetId, tank->mID);
    std::vector<int32_t> points{tank->mHitPoints};
    double firstRepair = -1.0, lastRepair = -1.0;
    for (int i = 0; i < 400 && !(s->mOrders.IsEmpty() && s->mTasks.IsEmpty()); ++i) {
        level->Step(kStep);
        if (tank->mHitPoints != points.back()) {
            points.push_back(tank->mHitPoints);
            if (firstRepair < 0.0) firstRepair = Now();
            lastRepair = Now();
            EXPECT_GE(s->mAnimState, kAnimRepair1);
            EXPECT_LE(s->mAnimState, kAnimRepair3);
            EXPECT_NEAR(Distance(s->CAIObject::mPosition, tank->CAIObject::mPosition), 3.0, 0.3);
        }
    }
    EXPECT_TRUE(s->mOrders.IsEmpty());
    EXPECT_TRUE(s->mTasks.IsEmpty());
    ASSERT_EQ(points.size(), 14u);  // 12 attempts of 4, then the last 2
    for (size_t i = 1; i + 1 < points.size(); ++i) EXPECT_EQ(points[i] - points[i - 1], 4);
    EXPECT_EQ(points.back(), 100);
    // One attempt a second (the flag drops at the first step past its second).
    EXPECT_NEAR(lastRepair - firstRepair, 12 * (1.0 + kStep), kStep);
    EXPECT_EQ(squad->mRepairTargetId, -1);
}

// A squad refuses to repair what is no vehicle (one of its own soldiers, an
// id without a unit) and keeps no repair target.
TEST_F(SoldierWorkTest, SquadRefusesToRepairASoldier) {
    CSquad* squad = Squad(2, 1.0f);
    CSquad* other = Squad(1, 1.0f, {150, 100});
    for (const int32_t id : {other->mMembers[0]->mID, other->mID, 99999, -1}) {
        SCOPED_TRACE(id);
        squad->mRepairTargetId = 5;
        EXPECT_FALSE(squad->OnRepair(Now(), id, {0, 0}));
        EXPECT_EQ(squad->mRepairTargetId, -1);
        for (CSoldier* s : squad->mMembers) EXPECT_TRUE(s->mOrders.IsEmpty());
    }
}

// A repair task whose vehicle is gone ends at its next attempt.
TEST_F(SoldierWorkTest, RepairOfAVanishedVehicleEnds) {
    CSquad* squad = Squad(1, 0.25f);
    CSoldier* s = squad->mMembers[0];
    ASSERT_TRUE(s->OnRepair(Now(), 99999, s->CAIObject::mPosition));
    level->Step(kStep, 4);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_TRUE(s->mOrders.IsEmpty());
}

// A field saved while a step is under way stores the orders that name it
// but not the step: tasks are not saved, and the loaded order plans its
// step again, which then counts anew.
TEST_F(SoldierWorkTest, ASavedFieldLeavesTheStepsUnderWayOut) {
    CSquad* squad = Squad(1, 9.0f);
    CSoldier* s = squad->mMembers[0];
    CMineField* field = Field(0);
    s->AddMiningField(uint32_t(field->mID), 1);
    s->AddMiningField(uint32_t(field->mID), 1);
    ASSERT_TRUE(s->Run(Now()));
    ASSERT_EQ(field->mWorkCounter, 3);
    CSaveBuffer out;
    ASSERT_TRUE(field->Save(&out));
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(out.GetData(), out.GetSize()));
    CMineField loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(loaded.mWorkCounter, 2);
    EXPECT_EQ(loaded.mWorkingSteps, 0);
    // Once the work is through, the live field counts nothing.
    level->Step(kStep, int(2 * kMineStep / kStep) + 4);
    EXPECT_TRUE(s->mOrders.IsEmpty());
    EXPECT_EQ(field->mWorkCounter, 0);
    EXPECT_EQ(field->mWorkingSteps, 0);
}

// Clearing the AI world while soldiers work: the fields go first, the
// soldiers' tasks find none to count out of (the sanitizer run checks).
TEST_F(SoldierWorkTest, ClearingTheWorldDuringWork) {
    CSquad* squad = Squad(2, 1.0f);
    CMineField* field = Field(0);
    squad->AddMiningField(uint32_t(field->mID), 0);
    squad->Run(Now());
    level->Step(kStep, 4);
    World().clear();
    EXPECT_EQ(World().getMineFieldCount(), 0);
}

}  // namespace
