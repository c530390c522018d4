// Squads built from unit sheets written by the tests' sheet writer: the
// soldier and squad tables are read by the models pool from a scratch asset
// tree; the soldier model is made in memory (its info is the table's row).

#include <gtest/gtest.h>

#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "tests/models/ModelsTestUtil.h"

using namespace modeltest;

namespace {

// Loads two small sheets into a pool, installs that pool for the units, and places squads in a
// bare world to check which row each one takes and how its members are made.
class SquadSheetsTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        CLogger::Instance();
        Write("soldier_info.xml", Workbook({SoldierRow("default"), SoldierRow("rifle")}));
        ASSERT_EQ(pool.loadSoldierInfo(String(u"soldier_info.xml")), S_OK);
        std::vector<Row> squads = {SquadRow("default", {{36, S("rifle")}, {37, S("rifle")}})};
        // Member names fill consecutive cells from index 36, so squad7 uses 36 to 42 and squad15
        // uses 36 to 50.
        for (int k : {1, 7, 15}) {
            std::map<int, Cell> members;
            for (int i = 0; i < k; ++i) members[36 + i] = S("rifle");
            squads.push_back(SquadRow("squad" + std::to_string(k), members));
        }
        Write("squad_info.xml", Workbook(squads));
        ASSERT_EQ(pool.loadSquadInfo(String(u"squad_info.xml")), S_OK);
        auto model = std::make_shared<ASoldierModel>();
        // The model shares the pool's own row rather than a copy, which lets the test compare a
        // soldier's info by pointer.
        model->mpInfo = pool.GetSoldierInfo(String(u"rifle"));
        ASSERT_NE(model->mpInfo, nullptr);
        pool.mSoldierModels[String(u"rifle")] = model;
        SetUnitModelsPool(&pool);
        ASSERT_TRUE(world.buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
    }
    void TearDown() override {
        // The installed pool is a member of this fixture and dies with it, so the pointer to it is
        // withdrawn first.
        SetUnitModelsPool(nullptr);
        AssetTest::TearDown();
    }
    CSquad* Place(const char16_t* row) {
        auto* squad = new CSquad(nullptr, {100, 100}, 0.0f, String(row));
        squad->mName = String(u"alpha");
        squad->AddToWorld(&world);
        world.addToKindList(squad);
        return squad;
    }

    CModelsPool pool;
    // Declared after the pool and so destroyed before it: squads still in the world point at the
    // pool's rows.
    CUnitSet world;
};

TEST_F(SquadSheetsTest, MembersNamedFromAlphaZero) {
    for (int k : {1, 7, 15}) {
        SCOPED_TRACE(k);
        const std::u16string row = u"squad" + Utf8ToWide(std::to_string(k));
        CSquad* squad = Place(row.c_str());
        EXPECT_EQ(squad->mSquadInfo, pool.GetSquadInfo(String(row)));
        ASSERT_EQ(squad->mMembers.size(), size_t(k));
        for (int i = 0; i < k; ++i) {
            const CSoldier* soldier = squad->mMembers[size_t(i)];
            EXPECT_TRUE(soldier->IsValid());
            EXPECT_EQ(soldier->mName, String(Format(u"alpha.%d", i)));
            // Place adds only the squad, so finding each soldier by its ID shows that the members
            // were registered too.
            EXPECT_EQ(world.getUnit(soldier->mID), soldier);
            EXPECT_EQ(soldier->mSoldierInfo, pool.GetSoldierInfo(String(u"rifle")));
        }
        // The next round reuses the name alpha and the same position, so it must start from an
        // empty world.
        world.clear();
    }
}

// An unknown row takes the table's default row and says so in the crash log.
TEST_F(SquadSheetsTest, UnknownRowTakesTheDefault) {
    // Marked before the squad is placed, because placing it is what logs the message.
    MarkLogs();
    CSquad* squad = Place(u"nosuch");
    EXPECT_EQ(squad->mSquadInfo, pool.getDefaultSqdInfo());
    // The default row names two riflemen, in cells 36 and 37.
    EXPECT_EQ(squad->mMembers.size(), 2u);
    const std::string log = CrashLog();
    EXPECT_EQ(Count(log, "Squad info nosuch not found. Use default"), 1u);
    EXPECT_EQ(Count(log, "Squad.cpp("), 1u);
}

}  // namespace
