// A squad lets its dead members go within the step they die in, whoever
// kills them: the squad's own update, a unit updated after the squads, or
// something between steps. The world walks the members again after every
// update only when a soldier died since, so each way must still be seen.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/core/Logger.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "tests/support/VehicleTypes.h"

namespace {

class SquadPurgeTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        rifle.mName = u"rifle";
        types.AddSoldier(rifle);
        auto row = std::make_unique<CSquadInfo>();
        row->mName = u"four";
        row->mMembers.assign(4, &rifle);
        types.pool.mSquadInfos[String(u"four")] = std::move(row);
    }
    void TearDown() override { level.reset(); }

    CSquad* Squad() {
        auto squad = std::make_unique<CSquad>(nullptr, Point2d{100, 100}, 0.0f, String(u"four"));
        squad->mName = String(u"alpha");
        squad->SetPlayer(1);
        return level->Add(std::move(squad));
    }
    size_t SoldiersListed() { return level->World().mSideSoldiers[0].Size() + level->World().mSideSoldiers[1].Size(); }

    aitest::VehicleTypes types;  // installs the models pool first, drops it last
    CSoldierInfo rifle;
    std::unique_ptr<aitest::TestLevel> level;
};

struct Killing {
    const char* name;
    // Deaths dealt by a tank updated after the squads (in its step) ...
    int inTankStep;
    // ... and between steps, before the step.
    int beforeStep;
};

TEST_F(SquadPurgeTest, DeadMembersLeaveTheSquadInTheStepTheyDieIn) {
    for (const Killing& c : {Killing{"one after the squads stepped", 1, 0}, Killing{"all after the squads stepped", 4, 0},
                             Killing{"one between steps", 0, 1}, Killing{"one of each", 1, 1}}) {
        SCOPED_TRACE(c.name);
        level = std::make_unique<aitest::TestLevel>();
        CSquad* squad = Squad();
        ASSERT_EQ(squad->mMembers.size(), 4u);
        level->Step(0.1);  // the squad's first own purge
        ASSERT_EQ(SoldiersListed(), 4u);
        CTestUnit* tank = level->AddUnit(kUnitTank, 2, {300, 300});
        int left = c.inTankStep;
        tank->onUpdate = [&] {
            for (; left > 0; --left) squad->mMembers[size_t(left - 1)]->Delete();
        };
        for (int i = 0; i < c.beforeStep; ++i) squad->mMembers.back()->Delete();
        level->Step(0.1);
        const size_t dead = size_t(c.inTankStep + c.beforeStep);
        ASSERT_EQ(squad->mMembers.size(), 4u - dead);
        for (CSoldier* member : squad->mMembers) EXPECT_FALSE(member->mDead);
        // Another step (the dead are freed, the emptied squad goes) walks
        // only what lives.
        level->Step(0.1);
        if (dead == 4u) EXPECT_TRUE(level->World().mSquads.empty());
        else EXPECT_EQ(squad->mMembers.size(), 4u - dead);
        level.reset();
    }
}

}  // namespace
