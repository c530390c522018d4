// The soldier-set presenter in the real engine: the world makes it, its
// console settings, the support commands' voices from Sounds\Commands.xml
// and "formation.lie_down" on the selected unit.

#include <string>

#include "WorldEditorsEnv.h"
#include "Engine/ai/AIServices.h"
#include "Engine/editors/AIUnitPlacing.h"
#include "Engine/editors/SoldSetRender.h"
#include "Engine/sound/SndMan.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "ailib/MineField.h"

namespace {

using namespace edtest;

class SoldSetTest : public WorldEditorsTest {
public:
    void SetUp() override {
        WorldEditorsTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeGameWorld();
        if (HasFatalFailure())
            return;
        presenter = dynamic_cast<CSoldSetRender*>(world->mSoldierSetPresenter);
        ASSERT_NE(presenter, nullptr) << "a world made with the game flag gets the presenter";
        for (int k = 0; k < 3; ++k)
            distances[k] = GetMaxDisplayDistance(DisplayKind(k));
    }
    void TearDown() override {
        for (int k = 0; k < 3; ++k)
            SetMaxDisplayDistance(DisplayKind(k), distances[k]);
        SetDifficultyLevel(1);
        SetFullControl(false);
        PlaneMaker() = savedMaker;
        WorldEditorsTest::TearDown();
    }
    // The plane maker as the product fills it; a test that replaces it gets it back.
    std::function<std::unique_ptr<CUnit>(const PlaneSpec&)> savedMaker = PlaneMaker();
    bool Read(const std::string& xml) {
        return presenter->ReadCommands(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    }
    static int32_t Sound(const char16_t* name) { return gSndMan ? gSndMan->GetSoundIndex(String(name)) : -1; }
    std::vector<int32_t>& List(CSoldSetRender::Command c, int nation) { return presenter->GetVoices(c).GetList(nation); }
    CUnit* Select(CUnit* unit) {
        EXPECT_NE(unit, nullptr);
        if (unit) {
            EXPECT_EQ(ai->selectUnits({unit->mID}, false), unit->mID);
        }
        return unit;
    }

    CSoldSetRender* presenter = nullptr;
    int32_t distances[3] = {};
};

}  // namespace

TEST_F(SoldSetTest, ConsoleSettings) {
    ASSERT_TRUE(Run(u"maxdist.vehicles 300"));
    EXPECT_EQ(Get(u"maxdist.vehicles"), "300");
    EXPECT_EQ(GetMaxDisplayDistanceSquared(kDisplayVehicles), 90000);
    // Above 46340 the square passes 32 bits.
    ASSERT_TRUE(Run(u"maxdist.airplanes 100000"));
    EXPECT_EQ(GetMaxDisplayDistanceSquared(kDisplayAirplanes), 10000000000LL);
    // A negative distance is refused.
    Run(u"maxdist.soldiers -20");
    EXPECT_EQ(Get(u"maxdist.soldiers"), std::to_string(distances[kDisplaySoldiers]));
    EXPECT_EQ(GetMaxDisplayDistanceSquared(kDisplaySoldiers), int64_t(distances[0]) * distances[0]);

    const std::string count = Get(u"unit.count");
    Run(u"unit.count 77");
    EXPECT_EQ(Get(u"unit.count"), count);

    const std::string before = Get(u"formation.control");
    ASSERT_TRUE(Run(u"formation.fullcontrol 0"));
    EXPECT_NE(Get(u"formation.control"), before);
    ASSERT_TRUE(Run(u"formation.fullcontrol 0"));
    EXPECT_EQ(Get(u"formation.control"), before);
    ASSERT_TRUE(Run(u"formation.control 5"));
    EXPECT_EQ(Get(u"formation.control"), "1");
    EXPECT_TRUE(GetFullControl());
    ASSERT_TRUE(Run(u"formation.control 0"));
    EXPECT_EQ(Get(u"formation.control"), "0");

    ASSERT_TRUE(Run(u"ai.difflevel 3"));
    for (const char16_t* refused : {u"ai.difflevel 0", u"ai.difflevel 5"}) {
        Run(refused);
        EXPECT_EQ(Get(u"ai.difflevel"), "3") << WideToUtf8(refused);
    }
    ASSERT_TRUE(Run(u"soldiers.visible 0"));
    EXPECT_EQ(presenter->GetSoldiersVisible(), 0);

    // A new level puts the presenter back as it was made.
    presenter->SetInterfaceMode(CSoldSetRender::kModeMineField);
    presenter->GetSelection().unitId = 300;
    world->Clear();
    EXPECT_EQ(presenter->GetSoldiersVisible(), 1);
    EXPECT_EQ(presenter->GetInterfaceMode(), 0);
    EXPECT_EQ(presenter->GetSelection().unitId, 0);
    EXPECT_EQ(world->mSoldierSetPresenter, presenter);
}

TEST_F(SoldSetTest, CommandVoicesFromTheCommandsFile) {
    const int32_t air = Sound(u"cmd_air_ger"), reinf = Sound(u"cmd_reinf_ger");
    ASSERT_GE(air, 0);
    ASSERT_GE(reinf, 0);
    // The sample's file: every command has its voices.
    ASSERT_TRUE(presenter->LoadCommands());
    for (int c = 0; c < CSoldSetRender::kCommandCount; ++c)
        for (int nation = 0; nation < 3; ++nation)
            EXPECT_FALSE(List(CSoldSetRender::Command(c), nation).empty()) << c << " " << nation;
    EXPECT_EQ(List(CSoldSetRender::kParatroopers, 1), (std::vector<int32_t>{reinf, air}));

    ASSERT_TRUE(Read("<COMMANDS>"
                     "<C id=\"Bomber\" GER_sound=\"cmd_reinf_ger\" />"
                     "<C id=\"Bomber\" GER_sound=\"cmd_air_ger;;cmd_reinf_ger\" USA_sound=\"nosuchsound\" />"
                     "<C id=\"Tanks\" GER_sound=\"cmd_air_ger\" />"
                     "<C id=\"bomber\" GER_sound=\"cmd_air_ger\" />"
                     "<C GER_sound=\"cmd_air_ger\" />"
                     "</COMMANDS>"));
    // The later element replaced the earlier; the empty item and the unknown
    // name are left out; "Tanks", a different case and a missing id are no commands.
    EXPECT_EQ(List(CSoldSetRender::kBomber, 1), (std::vector<int32_t>{air, reinf}));
    EXPECT_TRUE(List(CSoldSetRender::kBomber, 0).empty());
    EXPECT_TRUE(List(CSoldSetRender::kBomber, 2).empty());
    for (int c = 0; c < CSoldSetRender::kCommandCount; ++c)
        if (c != CSoldSetRender::kBomber) {
            EXPECT_TRUE(List(CSoldSetRender::Command(c), 1).empty()) << c;
        }
    // Another root leaves every list empty.
    EXPECT_FALSE(Read("<ORDERS><C id=\"Bomber\" GER_sound=\"cmd_air_ger\" /></ORDERS>"));
    EXPECT_TRUE(List(CSoldSetRender::kBomber, 1).empty());
}

TEST_F(SoldSetTest, LieDownOnTheSelectedUnit) {
    // A tank body filed as a plane stands in: the sample data has no plane type.
    PlaneMaker() = [](const PlaneSpec& plane) -> std::unique_ptr<CUnit> {
        std::unique_ptr<CUnit> unit =
            CreateVehicle(kUnitTank, nullptr, plane.position, plane.rotation, WString(u"battle_tank"));
        if (unit)
            unit->mKind = kUnitPlane;
        return unit;
    };
    CUnit* plane = PlaceAIUnit(kUnitPlane, u"battle_tank", {100, 100}, 0.0f, 1, u"pl");
    CUnit* squad = PlaceAIUnit(kUnitSquad, u"rifle_squad", {150, 100}, 0.0f, 1, u"sq");
    CUnit* tank = PlaceAIUnit(kUnitTank, u"battle_tank", {200, 100}, 0.0f, 1, u"tk");
    ASSERT_TRUE(plane && squad && tank);

    // Any other argument does nothing.
    Select(plane);
    ASSERT_TRUE(Run(u"formation.lie_down 1"));
    EXPECT_EQ(static_cast<CSimpleUnit*>(plane)->mHitPoints, 100);
    ASSERT_TRUE(Run(u"formation.lie_down 0"));
    EXPECT_EQ(static_cast<CSimpleUnit*>(plane)->mHitPoints, 0) << "a plane takes 100 damage";

    // A squad without a field 0 is given no order; with one it is.
    Select(squad);
    ASSERT_EQ(ai->getMineField(0), nullptr);
    ASSERT_TRUE(Run(u"formation.lie_down 0"));
    EXPECT_TRUE(squad->mOrders.IsEmpty());
    ai->addMineField(std::make_unique<CMineField>(CShellInfo(), 1, false));
    ASSERT_TRUE(Run(u"formation.lie_down 0"));
    ASSERT_EQ(squad->mOrders.Size(), 1);
    const CTarget& order = *squad->mOrders.Orders().front();
    ASSERT_EQ(order.mType, kTgtMiningField);
    EXPECT_EQ(static_cast<const CTargetMiningField&>(order).mIndex, 0u);

    // A tank is suspended for 10 s from the world's time.
    Select(tank);
    world->mClock.mWorldTime = 42.0;
    ASSERT_TRUE(Run(u"formation.lie_down 0"));
    EXPECT_TRUE(tank->mSuspendFlag.mArmed);
    EXPECT_DOUBLE_EQ(tank->mSuspendFlag.mUntil, 52.0);

    // Nothing selected: nothing happens.
    ai->clearSelection();
    ASSERT_TRUE(Run(u"formation.lie_down 0"));
}

TEST_F(SoldSetTest, ThePresenterTakesItsConsoleEntriesAlong) {
    delete new CSoldSetRender(1);
    for (const char16_t* name : {u"soldiers.visible", u"ai.difflevel", u"maxdist.vehicles", u"unit.count",
                                 u"formation.control"})
        EXPECT_FALSE(CCmdManager::Instance()->HasVariable(String(name))) << WideToUtf8(name);
    for (const char16_t* name : {u"formation.fullcontrol", u"formation.lie_down"})
        EXPECT_FALSE(CCmdManager::Instance()->HasCommand(String(name))) << WideToUtf8(name);
}
