// The world's units editor over a level made through the engine: its
// console lines and calls as tables, the clicks and keys it answers, and the
// unit set file it writes, read back through the AI world's reader.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Store.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/World.h"

namespace {

using namespace edtest;

InputEvent Event(int32_t code, int32_t value = 0) {
    InputEvent e;
    e.code = code;
    e.value = value;
    return e;
}

bool gAltHeld = false;
bool AltOnly(int32_t code) { return gAltHeld && code == kKeyLeftAlt; }

class UnitsEditTest : public EditorsEngineTest {
protected:
    void SetUp() override {
        withAIWorld = true;
        EditorsEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeLevel(u"UnitsLevel", false);
        world = CWorld::Instance();
        ASSERT_NE(world, nullptr);
        ai = CUnitSet::Instance();
        ASSERT_NE(ai, nullptr);
        // The level's AI world, as the designer's console starts it.
        ASSERT_TRUE(Run(u"soldset.reset"));
        units = dynamic_cast<CUnitsEdit*>(world->FindEditor(String(u"Units")));
        ASSERT_NE(units, nullptr) << "the world registers the units editor as \"Units\"";
        ASSERT_GE(ai->mPlayerCount, 3) << "the new level has two players";
    }
    void TearDown() override {
        KeyboardState() = nullptr;
        gAltHeld = false;
        PlaneMaker() = nullptr;
        PlaneSpecOf() = nullptr;
        EditorsEngineTest::TearDown();
    }
    // A console line: a variable's name and value, or a command's.
    bool Run(const std::u16string& line) {
        CCmdManager& console = *CCmdManager::Instance();
        const size_t blank = line.find(u' ');
        const String name(line.substr(0, blank));
        if (console.HasVariable(name))
            return console.SetVariable(name, blank == std::u16string::npos ? WString() : line.substr(blank + 1));
        return console.ExecuteLine(WString(line), false);
    }
    std::string Get(const char16_t* name) {
        WString text;
        EXPECT_TRUE(CCmdManager::Instance()->GetVariable(String(name), text)) << WideToUtf8(name);
        return WideToUtf8(text);
    }
    void Pick(double x, double y) {
        world->mPickedPoint = Vector3(float(x), float(y), Ground(float(x), float(y)));
        world->mPickedValid = 1;
    }
    void NoPick() {
        world->mPickedValid = 0;
        NoPoint();
    }
    // A left click on the ground at (x, y).
    int32_t ClickAt(double x, double y) {
        Pick(x, y);
        return units->OnMouseDown(Event(0));
    }
    std::vector<CUnit*> Listed() const {
        std::vector<CUnit*> all;
        for (int list = 0; list < CUnitSet::kKindLists; ++list)
            for (CUnit* u : ai->kindList(CUnitSet::KindList(list)))
                all.push_back(u);
        return all;
    }

    CWorld* world = nullptr;
    CUnitSet* ai = nullptr;
    CUnitsEdit* units = nullptr;
};

TEST_F(UnitsEditTest, ConsoleEntriesStoreClampAndRefuse) {
    struct Row {
        const char16_t* line;
        const char16_t* variable;  // read back, or null for a field
        std::string expect;
    } rows[] = {
        {u"uniteditor.vehicletype 9", nullptr, "vehicle 6"},
        {u"uniteditor.vehicletype -2", nullptr, "vehicle 0"},
        {u"uniteditor.unittype -3", nullptr, "unit 0"},
        {u"uniteditor.unittype 7", nullptr, "unit 2"},
        {u"uniteditor.player 2", u"uniteditor.player", "2"},
        {u"uniteditor.player 3", u"uniteditor.player", "2"},   // the level has players 0..2
        {u"uniteditor.player -1", u"uniteditor.player", "2"},
        {u"uniteditor.player 0", u"uniteditor.player", "0"},
        {u"uniteditor.unitname alpha", u"uniteditor.unitname", "alpha"},
        {u"uniteditor.position 5/6", u"uniteditor.position", ""},
        {u"uniteditor.rotation 45", u"uniteditor.rotation", ""},
        {u"uniteditor.unittemplate rifle_squad", u"uniteditor.unittemplate", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.line));
        ASSERT_TRUE(Run(r.line));
        if (r.variable) {
            EXPECT_EQ(Get(r.variable), r.expect);
        } else if (r.expect.rfind("vehicle", 0) == 0) {
            EXPECT_EQ("vehicle " + std::to_string(units->GetVehicleType()), r.expect);
        } else {
            EXPECT_EQ("unit " + std::to_string(units->GetUnitType()), r.expect);
        }
    }
    EXPECT_EQ(WideToUtf8(units->GetTemplate()), "rifle_squad");
    EXPECT_EQ(units->GetPosition().x, 0.0);
    EXPECT_EQ(units->GetRotation(), 0.0f);
}

TEST_F(UnitsEditTest, ClicksPlaceByUnitAndVehicleType) {
    struct Row {
        const char* what;
        int32_t unitType, vehicleType;
        const char16_t* templateName;
        int32_t kind;  // -1: nothing placed
    } rows[] = {
        {"unit type 0 places nothing", 0, 1, u"rifle_squad", -1},
        {"a squad", 1, 1, u"rifle_squad", kUnitSquad},
        {"vehicle type 0 is a tank", 2, 0, u"battle_tank", kUnitTank},
        {"vehicle type 1 is a tank", 2, 1, u"battle_tank", kUnitTank},
        {"vehicle type 2 a truck", 2, 2, u"supply_truck", kUnitTruck},
        {"vehicle type 4 a gun", 2, 4, u"field_gun", kUnitGun},
        {"an unknown squad template places nothing", 1, 1, u"ghosts", -1},
        {"planes are not built: nothing", 2, 6, u"battle_tank", -1},
    };
    double x = 100.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Run(u"uniteditor.unittype " + Utf8ToWide(std::to_string(r.unitType))));
        ASSERT_TRUE(Run(u"uniteditor.vehicletype " + Utf8ToWide(std::to_string(r.vehicleType))));
        ASSERT_TRUE(Run(u"uniteditor.unittemplate " + WString(r.templateName)));
        ASSERT_TRUE(Run(u"uniteditor.unitname placed"));
        const size_t before = Listed().size();
        x += 20.0;
        EXPECT_EQ(ClickAt(x, 150.0), 0);
        EXPECT_EQ(units->GetPosition().x, x) << "the click moves the position";
        EXPECT_EQ(units->GetPositionText(), Format(u"%.1f/150.0", x));
        const std::vector<CUnit*> now = Listed();
        if (r.kind < 0) {
            EXPECT_EQ(now.size(), before);
            continue;
        }
        ASSERT_EQ(now.size(), before + 1);
        CUnit* made = *std::find_if(now.begin(), now.end(), [x](CUnit* u) {
            return std::fabs(u->mPosition.x - x) < 2.0 && std::fabs(u->mPosition.y - 150.0) < 2.0;
        });
        EXPECT_EQ(made->mKind, r.kind);
        EXPECT_EQ(made->mName, String(u"placed"));
        EXPECT_EQ(made->mPlayer, 1);
        EXPECT_EQ(units->GetSelected(), nullptr) << "the new unit is not selected";
        if (r.kind == kUnitTank) {
            EXPECT_NE(dynamic_cast<CTank*>(made), nullptr);
        }
    }
}

TEST_F(UnitsEditTest, TwoClicksGiveTwoUnitsOfOneName) {
    Run(u"uniteditor.unittemplate rifle_squad");
    Run(u"uniteditor.unitname twin");
    ClickAt(100, 100);
    ClickAt(160, 100);
    int named = 0;
    for (CUnit* u : ai->mSquads)
        named += u->mName == String(u"twin");
    EXPECT_EQ(named, 2);
    // The name finds the first.
    EXPECT_NE(ai->getUnitId(String(u"twin")), -1);
}

TEST_F(UnitsEditTest, SelectTurnAndDelete) {
    Run(u"uniteditor.unittemplate battle_tank");
    Run(u"uniteditor.unittype 2");
    Run(u"uniteditor.unitname Unit_1");
    ClickAt(200, 220);
    const int32_t id = ai->getUnitId(String(u"Unit_1"));
    ASSERT_GE(id, 256);
    CUnit* tank = ai->getUnit(id);
    tank->SetRotation(float(M_PI / 2));

    // A click on the selected unit selects it: the fields take it, the unit
    // does not turn.
    ASSERT_EQ(ai->selectUnits({id}, false), id);
    ClickAt(205, 220);
    ASSERT_EQ(units->GetSelected(), tank);
    EXPECT_EQ(units->GetPosition().x, 200.0);
    EXPECT_FLOAT_EQ(units->GetRotation(), 90.0f);
    EXPECT_EQ(WideToUtf8(units->GetRotationText()), "90.0");
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_1");
    EXPECT_EQ(Listed().size(), 1u) << "no unit placed while one is selected";

    // The wheel turns 5 degrees a notch with the left Alt held, only then.
    struct Turn {
        bool alt;
        int32_t code, delta;
        int32_t answer;
        float degrees;
    } turns[] = {
        {false, kInputAxisWheel, 120, 0, 90.0f},
        {true, kInputAxisX, 120, 0, 90.0f},
        {true, kInputAxisWheel, 240, 1, 100.0f},
        {true, kInputAxisWheel, -120, 1, 95.0f},
    };
    KeyboardState() = AltOnly;
    for (const Turn& t : turns) {
        gAltHeld = t.alt;
        EXPECT_EQ(units->OnMouseAxis(Event(t.code, t.delta)), t.answer);
        EXPECT_FLOAT_EQ(units->GetRotation(), t.degrees);
        EXPECT_NEAR(tank->mRotation, t.degrees * M_PI / 180.0, 1e-6);
    }
    NoPick();
    EXPECT_EQ(units->OnMouseAxis(Event(kInputAxisWheel, 120)), 0) << "no ground point: nothing";
    EXPECT_FLOAT_EQ(units->GetRotation(), 95.0f);
    EXPECT_EQ(units->GetPosition().x, 200.0) << "a selected unit's place stays";

    // Delete: the unit leaves the AI world, nothing is selected, its name is free.
    EXPECT_EQ(units->OnKeyDown(Event(kKeyDelete)), 0);
    EXPECT_EQ(units->GetSelected(), nullptr);
    EXPECT_EQ(ai->getUnitId(String(u"Unit_1")), -1);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_1");

    // Without a selection the position follows the cursor.
    Pick(300, 310);
    EXPECT_EQ(units->OnMouseAxis(Event(kInputAxisX, 3)), 0);
    EXPECT_EQ(units->GetPosition().x, 300.0);
}

TEST_F(UnitsEditTest, EscapeRenamesAndADeletedSquadGoes) {
    Run(u"uniteditor.unittemplate rifle_squad");
    Run(u"uniteditor.unitname Unit_1");
    ClickAt(100, 100);
    Run(u"uniteditor.unitname other");
    units->OnKeyDown(Event(kKeyEscape));
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_2") << "Unit_1 is taken";
    const int32_t id = ai->getUnitId(String(u"Unit_1"));
    ai->selectUnits({id}, false);
    ClickAt(100, 100);
    ASSERT_NE(units->GetSelected(), nullptr);
    const size_t soldiers = ai->mSideSoldiers[0].Size();
    EXPECT_GT(soldiers, 0u);
    units->DeleteSelected();
    EXPECT_TRUE(ai->mSquads.empty()) << "the squad itself is dropped, not only its soldiers";
    EXPECT_EQ(ai->getUnitId(String(u"Unit_1")), -1);
    EXPECT_EQ(ai->mSideSoldiers[0].Size(), 0u);
}

TEST_F(UnitsEditTest, ANewTemplateReplacesTheSelectedUnit) {
    Run(u"uniteditor.unittemplate battle_tank");
    Run(u"uniteditor.unittype 2");
    Run(u"uniteditor.unitname first");
    ClickAt(100, 100);
    ai->selectUnits({ai->getUnitId(String(u"first"))}, false);
    ClickAt(100, 100);
    ASSERT_NE(units->GetSelected(), nullptr);
    Run(u"uniteditor.unittemplate battle_tank");  // the same: nothing
    ASSERT_NE(units->GetSelected(), nullptr);
    Run(u"uniteditor.unittemplate scout_tank");
    EXPECT_EQ(units->GetSelected(), nullptr);
    ASSERT_EQ(ai->mTanks.size(), 1u);
    EXPECT_EQ(WideToUtf8(ai->mTanks[0]->GetTypeName()), "scout_tank");
    EXPECT_EQ(ai->mTanks[0]->mName, String(u"Unit_1")) << "the deletion deselected: a fresh name";
    EXPECT_EQ(ai->getUnitId(String(u"first")), -1);
}

TEST_F(UnitsEditTest, EditSwitchesTheWorldsEditor) {
    ASSERT_TRUE(Run(u"uniteditor.edit 1"));
    EXPECT_EQ(world->GetActiveEditor(), static_cast<AInputListener*>(units));
    EXPECT_EQ(world->GetEditMode(), int32_t(kEditUnits));
    EXPECT_EQ(Get(u"uniteditor.edit"), "1");
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_1");
    EXPECT_EQ(WideToUtf8(units->GetRotationText()), "0.0");
    ASSERT_TRUE(Run(u"uniteditor.edit 0"));
    EXPECT_EQ(world->GetEditMode(), int32_t(kEditNothing));
    EXPECT_EQ(Get(u"uniteditor.edit"), "0");
}

}  // namespace
