// The world's units editor over a level made through the engine: its
// console lines and calls as tables, the clicks and keys it answers, and the
// unit set file it writes, read back through the AI world's reader.

#include <algorithm>
#include <set>
#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "WorldEditorsEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Store.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/objects/ObjectFactory.h"
#include "Engine/scripting/ScriptHost.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/World.h"

namespace {

using namespace edtest;

// A plain global, because the function below is handed over by name and captures nothing. A test
// flips it between calls to hold or release the key, and TearDown sets it back to false so the
// next test starts with no key held.
bool gAltHeld = false;
// Each code other than the left Alt reads as released, so nothing but that key can explain a turn.
bool AltOnly(int32_t code) { return gAltHeld && code == kKeyLeftAlt; }

// The entries go with the editor that registered them.
TEST(UnitsEditConsole, TheEditorRemovesItsEntries) {
    TakeAwayLeftoverManagers();  // another suite's console would stay the one the editor finds
    CCmdManager console;
    // The rest of the test asks this local console. If the editor registered with another one, the
    // first loop would fail and the last would pass without proving anything.
    ASSERT_EQ(CCmdManager::Instance(), &console);
    const char16_t* names[] = {u"uniteditor.edit", u"uniteditor.unittemplate", u"uniteditor.player",
                               u"uniteditor.unitname", u"uniteditor.position", u"uniteditor.rotation",
                               u"uniteditor.unittype", u"uniteditor.vehicletype", u"uniteditor.savelua",
                               u"uniteditor.savexml"};
    {
        // The editor lives in this inner block only. Its destructor at the closing brace has to
        // take the entries away, and the console outlives it so that it can still be asked.
        CUnitsEdit units;
        for (const char16_t* n : names)
            EXPECT_TRUE(console.HasVariable(String(n)) || console.HasCommand(String(n))) << WideToUtf8(n);
        // The two writers carry the file-writing flag, which scripts may not run.
        for (const ConsoleEntryInfo& e : console.List())
            if (e.name.str().rfind(u"uniteditor.", 0) == 0) {
                // Searching backwards from position 0 can match only at the start of the name, so
                // this is a prefix test and entries of other owners are passed over.
                const bool writes = e.name == String(u"uniteditor.savelua") || e.name == String(u"uniteditor.savexml");
                EXPECT_EQ(e.registrationFlag, writes ? 2 : 0) << e.name.ToUtf8();
            }
        // Without an AI world every player is refused and nothing is placed.
        units.SetPlayer(1);
        // The request for player 1 was refused as well, so the 1 read here is the value the editor
        // starts with, and the refused 0 below leaves it standing.
        EXPECT_EQ(units.GetPlayer(), 1);
        units.SetPlayer(0);
        EXPECT_EQ(units.GetPlayer(), 1);
        EXPECT_EQ(units.CreateSquad(), nullptr);
        EXPECT_FALSE(units.SaveSoldierSet());
    }
    for (const char16_t* n : names)
        EXPECT_FALSE(console.HasVariable(String(n)) || console.HasCommand(String(n))) << WideToUtf8(n);
}

// Fixture for tests that drive the units editor inside a made level. SetUp finds the editor in the
// world, ClickAt feeds it ground clicks, and Listed shows what the AI world then holds. TearDown
// puts back the shared keyboard and plane functions, which would otherwise carry one test's
// changes into the next.
class UnitsEditTest : public WorldEditorsTest {
protected:
    // Set in the constructor so that it stands before any SetUp runs. UnitFilesTest looks for the
    // level's folder under this same name.
    UnitsEditTest() { levelName = u"UnitsLevel"; }
    void SetUp() override {
        // A fatal assertion in the base SetUp returns from that function only. Without the check
        // after it, this one would go on and use a world that may not have been made.
        WorldEditorsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The cast gives null both when no editor has the name and when the one found is of
        // another class, so the next assertion covers both.
        units = dynamic_cast<CUnitsEdit*>(world->FindEditor(String(u"Units")));
        ASSERT_NE(units, nullptr) << "the world registers the units editor as \"Units\"";
        // The count includes player 0: two players give 3, and the valid numbers are 0 to 2. The
        // console table relies on this when it expects player 3 to be refused.
        ASSERT_GE(ai->mPlayerCount, 3) << "the new level has two players";
    }
    void TearDown() override {
        // Reset here rather than at the end of a test, since a failed ASSERT leaves the test body
        // early. The plane maker in the read-back test also refers to a local vector that is gone
        // by now, so it must be replaced before the base class takes the level down.
        KeyboardState() = nullptr;
        gAltHeld = false;
        PlaneMaker() = savedMaker;
        PlaneSpecOf() = savedSpecOf;
        WorldEditorsTest::TearDown();
    }
    // The plane seams as the product fills them; tests that replace them get them back.
    std::function<std::unique_ptr<CUnit>(const PlaneSpec&)> savedMaker = PlaneMaker();
    // Like savedMaker, filled when the fixture is constructed. That is before SetUp and the test
    // body, so both hold the values from before any replacement.
    std::function<bool(const CUnit&, PlaneSpec&)> savedSpecOf = PlaneSpecOf();
    // A left click on the ground at (x, y).
    int32_t ClickAt(double x, double y) {
        // The ground point has to be set first: the event carries only the button code 0, no
        // position.
        Pick(x, y);
        return units->OnMouseDown(Event(0));
    }
    // Collects the units of every kind list into a new vector, list by list. The result is a
    // snapshot, so the tests can compare it with one taken after a click.
    std::vector<CUnit*> Listed() const {
        std::vector<CUnit*> all;
        for (int list = 0; list < CUnitSet::kKindLists; ++list)
            for (CUnit* u : ai->kindList(CUnitSet::KindList(list)))
                all.push_back(u);
        return all;
    }

    // Found in the world by SetUp, not made by this fixture; null until then.
    CUnitsEdit* units = nullptr;
};

// The rows run in order on one editor, so a refused line expects what an earlier row left: player
// 2 is stored, then 3 and -1 both still read 2. The two types are clamped instead of refused: 9
// becomes vehicle type 6 and 7 becomes unit type 2.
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
        // Rows without a variable are checked through a getter, and the first word of the expected
        // text picks which one. For "vehicle 6" the vehicle type 6 is turned into the same text
        // and compared.
        if (r.variable) {
            EXPECT_EQ(Get(r.variable), r.expect);
        } else if (r.expect.rfind("vehicle", 0) == 0) {
            EXPECT_EQ("vehicle " + std::to_string(units->GetVehicleType()), r.expect);
        } else {
            EXPECT_EQ("unit " + std::to_string(units->GetUnitType()), r.expect);
        }
    }
    // The last three rows read back as empty text, yet they differ in effect. The template is
    // stored and shows in its getter, while the typed position and rotation change nothing and
    // both stay at 0.
    EXPECT_EQ(WideToUtf8(units->GetTemplate()), "rifle_squad");
    EXPECT_EQ(units->GetPosition().x, 0.0);
    EXPECT_EQ(units->GetRotation(), 0.0f);
}

// Each row sets both types, the template and the name, then clicks on fresh ground. The player is
// left alone, so the units belong to the starting player 1.
TEST_F(UnitsEditTest, ClicksPlaceByUnitAndVehicleType) {
    struct Row {
        const char* what;
        int32_t unitType, vehicleType;
        const char16_t* templateName;
        // Compared with the unit's own kind field after the click.
        int32_t kind;  // -1: nothing placed
    } rows[] = {
        {"unit type 0 places nothing", 0, 1, u"rifle_squad", -1},
        {"a squad", 1, 1, u"rifle_squad", kUnitSquad},
        {"vehicle type 0 is a tank", 2, 0, u"battle_tank", kUnitTank},
        {"vehicle type 1 is a tank", 2, 1, u"battle_tank", kUnitTank},
        {"vehicle type 2 a truck", 2, 2, u"supply_truck", kUnitTruck},
        {"vehicle type 4 a gun", 2, 4, u"field_gun", kUnitGun},
        {"an unknown squad template places nothing", 1, 1, u"ghosts", -1},
        {"vehicle type 6 a plane", 2, 6, u"battle_tank", kUnitPlane},
    };
    // Moved on by 20 before each click: the first row clicks at x 120 and the eighth at 260. No
    // click lands on an earlier unit, and a unit can be told by its place.
    double x = 100.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Run(u"uniteditor.unittype " + Utf8ToWide(std::to_string(r.unitType))));
        ASSERT_TRUE(Run(u"uniteditor.vehicletype " + Utf8ToWide(std::to_string(r.vehicleType))));
        ASSERT_TRUE(Run(u"uniteditor.unittemplate " + WString(r.templateName)));
        ASSERT_TRUE(Run(u"uniteditor.unitname placed"));
        const size_t before = Listed().size();
        x += 20.0;
        // The answer is 0 whether or not a unit was placed, so the result has to be read from the
        // lists. The position moves in both cases too, which is why these checks stand before the
        // branch for rows that place nothing.
        EXPECT_EQ(ClickAt(x, 150.0), 0);
        EXPECT_EQ(units->GetPosition().x, x) << "the click moves the position";
        // One decimal for each coordinate, with a slash between: "120.0/150.0" for the first row.
        EXPECT_EQ(units->GetPositionText(), Format(u"%.1f/150.0", x));
        const std::vector<CUnit*> now = Listed();
        if (r.kind < 0) {
            EXPECT_EQ(now.size(), before);
            continue;
        }
        ASSERT_EQ(now.size(), before + 1);
        // Found by place and not by name, since every row uses the name "placed". The neighbours
        // stand 20 apart, so a reach of 2 can match one unit only.
        CUnit* made = *std::find_if(now.begin(), now.end(), [x](CUnit* u) {
            return std::fabs(u->mPosition.x - x) < 2.0 && std::fabs(u->mPosition.y - 150.0) < 2.0;
        });
        EXPECT_EQ(made->mKind, r.kind);
        EXPECT_EQ(made->mName, String(u"placed"));
        EXPECT_EQ(made->mPlayer, 1);
        EXPECT_EQ(units->GetSelected(), nullptr) << "the new unit is not selected";
        // The kind is only a number in the unit; the cast shows that an object of the tank class
        // was really made.
        if (r.kind == kUnitTank) {
            EXPECT_NE(dynamic_cast<CTank*>(made), nullptr);
        }
    }
}

// The editor does not refuse a name in use. No unit type is set here, so the test also relies on
// the starting type being the one that places squads.
TEST_F(UnitsEditTest, TwoClicksGiveTwoUnitsOfOneName) {
    Run(u"uniteditor.unittemplate rifle_squad");
    Run(u"uniteditor.unitname twin");
    ClickAt(100, 100);
    ClickAt(160, 100);
    // Counted by walking the list, because a lookup by name gives one id and could not show the
    // second unit.
    int named = 0;
    for (CUnit* u : ai->mSquads)
        named += u->mName == String(u"twin");
    EXPECT_EQ(named, 2);
    // The name finds the first.
    EXPECT_NE(ai->getUnitId(String(u"twin")), -1);
}

// One tank goes through its whole life in the editor: placed, selected, turned by the wheel and
// deleted. The steps build on each other, so the expected heading and the held key carry over from
// one part to the next.
TEST_F(UnitsEditTest, SelectTurnAndDelete) {
    Run(u"uniteditor.unittemplate battle_tank");
    Run(u"uniteditor.unittype 2");
    Run(u"uniteditor.unitname Unit_1");
    ClickAt(200, 220);
    const int32_t id = ai->getUnitId(String(u"Unit_1"));
    ASSERT_GE(id, 256);
    CUnit* tank = ai->getUnit(id);
    // Turned behind the editor's back and in radians. When the editor shows 90 degrees after the
    // click below, it must have read the heading from the unit and converted it.
    tank->SetRotation(float(M_PI / 2));

    // A click on the selected unit selects it: the fields take it, the unit
    // does not turn.
    ASSERT_EQ(ai->selectUnits({id}, false), id);
    // Selecting takes two steps: the AI world's selection is set first, then a click makes the
    // editor take that unit up. The click is at x 205 and the position still reads 200, so the
    // field comes from the unit and not from the cursor.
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
        // The turn reaches the unit at once, converted to radians: 95 degrees is about 1.658.
        EXPECT_NEAR(tank->mRotation, t.degrees * M_PI / 180.0, 1e-6);
    }
    // Alt is still held after the last row, so the missing ground point alone accounts for the 0.
    NoPick();
    EXPECT_EQ(units->OnMouseAxis(Event(kInputAxisWheel, 120)), 0) << "no ground point: nothing";
    EXPECT_FLOAT_EQ(units->GetRotation(), 95.0f);
    EXPECT_EQ(units->GetPosition().x, 200.0) << "a selected unit's place stays";

    // Delete: the unit leaves the AI world, nothing is selected, its name is free.
    EXPECT_EQ(units->OnKeyDown(Event(kKeyDelete)), 0);
    EXPECT_EQ(units->GetSelected(), nullptr);
    EXPECT_EQ(ai->getUnitId(String(u"Unit_1")), -1);
    EXPECT_TRUE(Listed().empty());
    // Deselecting gives the name field a fresh name, and as the deleted unit no longer holds
    // "Unit_1", that one is offered again.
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
    // Escape drops the typed "other" for a generated name. The unit placed above still holds
    // "Unit_1", so the number moves on to 2.
    units->OnKeyDown(Event(kKeyEscape));
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_2") << "Unit_1 is taken";
    const int32_t id = ai->getUnitId(String(u"Unit_1"));
    // Without this the second click on the same spot would place another squad instead of
    // selecting the first.
    ai->selectUnits({id}, false);
    ClickAt(100, 100);
    ASSERT_NE(units->GetSelected(), nullptr);
    // Counted before the deletion and required to be above zero, since the zero expected
    // afterwards would otherwise prove nothing.
    const size_t soldiers = ai->mSideSoldiers[0].Size();
    EXPECT_GT(soldiers, 0u);
    units->DeleteSelected();
    EXPECT_TRUE(ai->mSquads.empty()) << "the squad itself is dropped, not only its soldiers";
    EXPECT_EQ(ai->getUnitId(String(u"Unit_1")), -1);
    EXPECT_EQ(ai->mSideSoldiers[0].Size(), 0u);
}

// A new template on a selected unit is a deletion followed by a placement. The old unit and its
// name go, a unit of the new template stands in the list, and the selection ends.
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
    // One tank, not two: the old one has left the list and the new one has joined it.
    ASSERT_EQ(ai->mTanks.size(), 1u);
    EXPECT_EQ(WideToUtf8(ai->mTanks[0]->GetTypeName()), "scout_tank");
    EXPECT_EQ(ai->mTanks[0]->mName, String(u"Unit_1")) << "the deletion deselected: a fresh name";
    EXPECT_EQ(ai->getUnitId(String(u"first")), -1);
}

TEST_F(UnitsEditTest, EditSwitchesTheWorldsEditor) {
    ASSERT_TRUE(Run(u"uniteditor.edit 1"));
    // The world hands back its active editor as a listener, so the pointer is converted to that
    // base class before the two are compared.
    EXPECT_EQ(world->GetActiveEditor(), static_cast<AInputListener*>(units));
    EXPECT_EQ(world->GetEditMode(), int32_t(kEditUnits));
    EXPECT_EQ(Get(u"uniteditor.edit"), "1");
    // Switching on fills the fields with fresh values: the first free name, as no unit has been
    // placed, and a heading of zero.
    EXPECT_EQ(WideToUtf8(units->GetUnitName()), "Unit_1");
    EXPECT_EQ(WideToUtf8(units->GetRotationText()), "0.0");
    ASSERT_TRUE(Run(u"uniteditor.edit 0"));
    EXPECT_EQ(world->GetEditMode(), int32_t(kEditNothing));
    EXPECT_EQ(Get(u"uniteditor.edit"), "0");
}

// ---- the two files

// The spawn templates the auto-spawn writer looks up, as the designer's
// action list would name them.
constexpr const char* kActionsList =
    "<ACTIONS_LIST>\r\n"
    "  <ACTION name=\"Spawn vehicle\" hint=\"\" type=\"spawn_unit_action\" template=\"spawn_vehicle.lua\"/>\r\n"
    "  <ACTION name=\"Spawn squad\" hint=\"\" type=\"spawn_unit_action\" template=\"spawn_squad.lua\"/>\r\n"
    "</ACTIONS_LIST>\r\n";
// The names behind the percent signs are filled in for each unit. The name and template already
// stand between quotes here, so what is filled in has to be escaped for a quoted Lua string. The
// vehicle form differs in its last argument and in ending with a line break of its own.
constexpr const char* kSpawnSquad = "unit.spawnSquad(\"%name\", \"%template\", %x, %y, %rot, %playerID)";
constexpr const char* kSpawnVehicle =
    "unit.spawnVehicle(\"%name\", \"%template\", %x, %y, %rot, %playerID, %type)\r\n";

// Read in binary so that the \r\n line ends stay as written and can be compared byte for byte. A
// file that can't be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes missing folders first. The stream is a temporary that closes at the end of its statement,
// so the text is in the file when the function returns.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Adds what the file writers need to the editor fixture: the spawn templates on disk, loaded into
// the actions editor, and the folder of the level. Place puts units down, and SoldierSet and
// AutoSpawn read the two files afresh at each call, so states before and after a save can be
// compared as text.
class UnitFilesTest : public UnitsEditTest {
protected:
    void SetUp() override {
        UnitsEditTest::SetUp();
        if (HasFatalFailure())
            return;
        // The list and both script files must be on disk before LoadTemplates reads them. The
        // lookup further down shows that the list was taken in.
        WriteFile(assets / "Scripts" / "Actions" / "ActionsList.xml", kActionsList);
        WriteFile(assets / "Scripts" / "Actions" / "spawn_squad.lua", kSpawnSquad);
        WriteFile(assets / "Scripts" / "Actions" / "spawn_vehicle.lua", kSpawnVehicle);
        ASSERT_NE(CActionsEdit::Current(), nullptr);
        CActionsEdit::Current()->LoadTemplates();
        ASSERT_NE(CActionsEdit::Current()->FindTemplate(u"Spawn squad"), nullptr);
        levelFolder = assets / "World" / "UnitsLevel";
        // A new level already has a unit set, so the saves in these tests replace a file rather
        // than create the first one.
        ASSERT_TRUE(fs::exists(levelFolder / "SoldierSet.xml"));
    }
    void TearDown() override {
        // Taken off here as well, for a test that fails before its own reset. The redirect refers
        // to a local counter of that test, so no later write may reach it.
        SetAssetWriteRedirect(nullptr);
        UnitsEditTest::TearDown();
    }
    // A unit placed through the console and a click.
    CUnit* Place(int32_t unitType, int32_t vehicleType, const std::u16string& templateName,
                 const std::u16string& name, int32_t player, double x, double y, float degrees) {
        // The name and heading are set by calls and the rest by console lines, because a rotation
        // typed at the console is not taken. All of it has to stand before the click, which places
        // the unit. The unit is then looked up by name, so each one in a test needs a name of its
        // own.
        Run(u"uniteditor.unittype " + Utf8ToWide(std::to_string(unitType)));
        Run(u"uniteditor.vehicletype " + Utf8ToWide(std::to_string(vehicleType)));
        Run(u"uniteditor.unittemplate " + templateName);
        Run(u"uniteditor.player " + Utf8ToWide(std::to_string(player)));
        units->SetUnitName(name);
        units->SetRotation(degrees);
        ClickAt(x, y);
        const int32_t id = ai->getUnitId(String(name));
        EXPECT_NE(id, -1) << WideToUtf8(name);
        return ai->getUnit(id);
    }
    std::string SoldierSet() const { return ReadFile(levelFolder / "SoldierSet.xml"); }
    std::string AutoSpawn() const { return ReadFile(levelFolder / "Scripts" / "AutoSpawn.lua"); }

    fs::path levelFolder;
};

// The level's units: placed through the console and clicks, a hidden
// spawn-action preview among them; each keeps the heading it was placed with.
TEST_F(UnitFilesTest, BothFilesByteForByte) {
    ASSERT_NE(Place(1, 1, u"rifle_squad", u"alpha", 1, 100, 120, 90.0f), nullptr);
    Place(2, 1, u"battle_tank", u"tango", 2, 300, 310, 180.0f);
    Place(2, 2, u"supply_truck", u"lorry", 1, 50.25, 60, 0.0f);
    // Placed after the truck on purpose to be useful for the order: in the unit set it still
    // follows "tango", since units are grouped by kind and keep their placing order within it.
    Place(2, 0, u"battle_tank", u"papa", 1, 400, 410, 45.0f);
    // A spawn action's preview unit, hidden: in neither file.
    std::unique_ptr<CAction> action = CActionsEdit::Current()->FindTemplate(u"Spawn squad")->CreateAction();
    auto* spawn = dynamic_cast<CSpawnUnitAction*>(action.get());
    ASSERT_NE(spawn, nullptr);
    // The preview must really exist before it is hidden, or its absence from the files would mean
    // nothing. The action stays alive to the end of the test, so the hidden unit is not gone but
    // left out.
    spawn->SetUnitName(u"preview");
    spawn->SetTemplate(u"rifle_squad");
    spawn->RecreateUnit();
    ASSERT_NE(spawn->Preview(), nullptr);
    spawn->Hide();

    ASSERT_TRUE(Run(u"uniteditor.savelua 0"));
    // The one command has written both files. Here a kind without units gets no section, and
    // numbers are as short as they can be: 100 and 50.25, where the script below always has two
    // decimals.
    EXPECT_EQ(SoldierSet(),
              "<SOLDIER_SET players=\"2\" player1side=\"allies\" player2side=\"axis\" script=\"main.lua\">\r\n"
              "<SQUADS>\r\n"
              "<SQUAD type=\"rifle_squad\" id=\"alpha\" x=\"100\" player=\"1\" y=\"120\" rot=\"90\"/>\r\n"
              "</SQUADS>\r\n"
              "<TANKS>\r\n"
              "<TANK type=\"battle_tank\" id=\"tango\" x=\"300\" player=\"2\" y=\"310\" rot=\"180\"/>\r\n"
              "<TANK type=\"battle_tank\" id=\"papa\" x=\"400\" player=\"1\" y=\"410\" rot=\"45\"/>\r\n"
              "</TANKS>\r\n"
              "<TRUCKS>\r\n"
              "<TRUCK type=\"supply_truck\" id=\"lorry\" x=\"50.25\" player=\"1\" y=\"60\" rot=\"0\"/>\r\n"
              "</TRUCKS>\r\n"
              "</SOLDIER_SET>\r\n");
    // Side 1 first, then type names from the greatest; the squad's
    // template has no final line end, so no empty line follows it.
    EXPECT_EQ(AutoSpawn(),
              "function AutoSpawn()\r\n\r\n"
              "\tunit.spawnVehicle(\"tango\", \"battle_tank\", 300.00, 310.00, 180.00, 2, _TypeTank)\r\n\r\n"
              "\tunit.spawnVehicle(\"lorry\", \"supply_truck\", 50.25, 60.00, 0.00, 1, _TypeTruck)\r\n\r\n"
              "\tunit.spawnSquad(\"alpha\", \"rifle_squad\", 100.00, 120.00, 90.00, 1)\r\n"
              "\tunit.spawnVehicle(\"papa\", \"battle_tank\", 400.00, 410.00, 45.00, 1, _TypeTank)\r\n\r\n"
              "\r\nend");

    // Nothing shown: the script spawns nothing (the first line, the empty
    // line and "end"); the unit set file keeps each unit as it was placed.
    const std::string placed = SoldierSet();
    for (CUnit* u : Listed())
        u->SetShown(false);
    ASSERT_TRUE(Run(u"uniteditor.savelua 0"));
    EXPECT_EQ(AutoSpawn(), "function AutoSpawn()\r\n\r\n\r\nend");
    EXPECT_EQ(SoldierSet(), placed);
    // A unit deleted in the editor leaves it.
    units->SelectUnit(ai->getUnit(ai->getUnitId(String(u"alpha"))));
    // The unit was selected by a direct call and is hidden at this point; neither keeps it from
    // being deleted.
    units->DeleteSelected();
    ASSERT_TRUE(Run(u"uniteditor.savexml 0"));
    EXPECT_EQ(SoldierSet().find("id=\"alpha\""), std::string::npos);
    // The other unit is still there, so one entry was dropped and the file was not simply emptied.
    EXPECT_NE(SoldierSet().find("id=\"tango\""), std::string::npos);
}

TEST_F(UnitFilesTest, TheUnitSetReadsBackEveryAttributePlanesIncluded) {
    // The unit set reader makes planes through the plane maker; this one
    // also keeps what the reader handed it.
    std::vector<PlaneSpec> read;
    // The capture copies the present maker before the assignment replaces it, so the new function
    // can pass the work on without calling itself.
    PlaneMaker() = [&read, make = PlaneMaker()](const PlaneSpec& plane) {
        read.push_back(plane);
        return make(plane);
    };
    // One row for each kind except the plane, spread over players 0, 1 and 2. Several headings and
    // one coordinate have fractions, which a file that rounded to whole numbers would lose.
    struct Row {
        int32_t unitType, vehicleType;
        const char16_t* templateName;
        const char16_t* name;
        int32_t player;
        double x, y;
        float degrees;
        int32_t kind;
    } rows[] = {
        {1, 1, u"rifle_squad", u"sq", 2, 100, 110, 40.06f, kUnitSquad},
        {2, 1, u"battle_tank", u"tk", 1, 200, 210, 33.5f, kUnitTank},
        {2, 2, u"supply_truck", u"tr", 0, 300, 310, 90.0f, kUnitTruck},
        {2, 3, u"scout_tank", u"ac", 2, 400, 410, 270.0f, kUnitArmoredCar},
        {2, 4, u"field_gun", u"gn", 1, 500, 510.5, 12.25f, kUnitGun},
    };
    for (const Row& r : rows)
        ASSERT_NE(Place(r.unitType, r.vehicleType, r.templateName, r.name, r.player, r.x, r.y, r.degrees), nullptr);
    // Placed apart from the table because it needs further values set by hand, ones that the
    // reader passes on through its plane record.
    auto* plane = dynamic_cast<CPlane*>(Place(2, 6, u"battle_tank", u"pl", 2, 600, 610, 45.0f));
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(ai->mPlanes.size(), 1u);
    ASSERT_NE(plane->mpGun, nullptr);
    plane->mPlaneType = ptDivebomber;
    plane->mSupply.mAmmo = 7.0f;
    plane->mMaxAltitude = 320.5;
    // The units editor's record of the unit, made anew as after a turn.
    CUnitsEdit::RecordPlaced(*plane);

    ASSERT_TRUE(Run(u"uniteditor.savexml 0"));
    // Emptied so that only what the reader hands over from here on is counted.
    read.clear();
    // Reads the file just written back into the AI world. The units are looked up again by name
    // afterwards, and the pointers from before are not used any more.
    ASSERT_TRUE(Run(u"soldset.reset"));
    ASSERT_EQ(read.size(), 1u) << "the plane is read with its record";
    EXPECT_EQ(read[0].role, 2);
    EXPECT_EQ(read[0].charge, 7);
    EXPECT_DOUBLE_EQ(read[0].maxHeight, 320.5);
    EXPECT_EQ(WideToUtf8(read[0].type), "battle_tank");
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.name));
        CUnit* u = ai->getUnit(ai->getUnitId(String(r.name)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mKind, r.kind);
        EXPECT_EQ(u->mPlayer, r.player);
        EXPECT_EQ(u->mPosition.x, r.x);
        EXPECT_EQ(u->mPosition.y, r.y);
        // The heading goes from degrees to radians and through text, so it is compared with a
        // small tolerance, while the places must match exactly.
        EXPECT_NEAR(u->mRotation * 180.0 / M_PI, r.degrees, 1e-3);
        if (r.kind != kUnitSquad) {
            EXPECT_EQ(WideToUtf8(u->GetTypeName()), WideToUtf8(r.templateName));
        } else {
            // A squad's template name is taken from its squad info, not from the type name the
            // other kinds are checked by.
            EXPECT_EQ(static_cast<CSquad*>(u)->mSquadInfo->mName, WString(r.templateName));
        }
    }
    // Still one: the reading replaced the plane and did not add a second.
    EXPECT_EQ(ai->mPlanes.size(), 1u);
}

// A good save gives the baseline for both files. Each later attempt must report false and leave
// the two texts as they were.
TEST_F(UnitFilesTest, AFailedOrRefusedWriteLeavesBothFiles) {
    Place(2, 1, u"battle_tank", u"tango", 2, 300, 310, 180.0f);
    ASSERT_TRUE(units->SaveAutoSpawn());
    const std::string set = SoldierSet(), script = AutoSpawn();
    // Changes what a save would write. Without a further unit, an unwanted write would produce the
    // same text and go unseen.
    Place(2, 1, u"battle_tank", u"second", 1, 100, 100, 0.0f);

    int writes = 0;
    // Takes the place of the real asset writes: it counts each attempt and reports failure, so
    // nothing reaches the disk through it.
    SetAssetWriteRedirect([&writes](const String&, const void*, size_t) {
        ++writes;
        return false;
    });
    EXPECT_FALSE(units->SaveAutoSpawn());
    EXPECT_EQ(writes, 1) << "the unit set file is not tried after the script failed";
    EXPECT_FALSE(units->SaveSoldierSet());
    SetAssetWriteRedirect(nullptr);
    EXPECT_EQ(SoldierSet(), set);
    EXPECT_EQ(AutoSpawn(), script);

    // No level folder: refused, nothing written at the levels folder.
    LevelDescription& desc = gLevelDescription();
    // A copy of the whole description, put back before the files are read again, so that only the
    // two refused saves see the changed one.
    const LevelDescription kept = desc;
    desc.levelPath = String();
    EXPECT_FALSE(units->SaveAutoSpawn());
    EXPECT_FALSE(units->SaveSoldierSet());
    desc = kept;
    EXPECT_FALSE(fs::exists(assets / "World" / "SoldierSet.xml"));
    EXPECT_FALSE(fs::exists(assets / "World" / "Scripts"));
    EXPECT_EQ(SoldierSet(), set);
    EXPECT_EQ(AutoSpawn(), script);
}

// The level save's writer (the UNITS panel's units) and the unit set
// reader: its lists are the level's unit types at the origin for the
// neutral player, and its TRACKS and ARMORED_CARS are not read.
TEST_F(UnitFilesTest, TheLevelSavesSoldierSetReadsBackAsNeutralUnitsAtTheOrigin) {
    EditorUnitInfo squad;
    squad.kind = EditorUnitInfo::kKindSquad;
    SetUnitText(squad.typeString1, u"rifle_squad");
    At(100, 100);
    ASSERT_EQ(E().PlaceUnit(u"rifle_squad", &squad), 1);
    for (const auto& [kind, type] : {std::pair{1, u"battle_tank"}, std::pair{2, u"supply_truck"}}) {
        EditorUnitInfo vehicle;
        vehicle.kind = kind;
        At(200, 200);
        ASSERT_EQ(E().PlaceUnit(type, &vehicle), 1);
    }
    // The braces zero all other fields, so the first side stays 0 and the second becomes 1.
    LevelInfo info{};
    info.players = 2;
    info.sides[1] = 1;
    const WString lp = gLevelDescription().levelPath.str();
    // The file name is given in lower case here, while SoldierSet() reads "SoldierSet.xml". Both
    // have to lead to the same file for the checks below to see the new text.
    ASSERT_TRUE(E().GenerateSoldierSet(info, LevelStorePath(lp, u"Scripts\\main.lua"),
                                       LevelStorePath(lp, u"soldierset.xml"), nullptr));
    const std::string set = SoldierSet();
    EXPECT_NE(set.find("<TRACKS>"), std::string::npos) << set;
    ASSERT_TRUE(Run(u"soldset.reset"));
    // The file's own entries stand at the origin; the level's script then
    // spawns every unit (the truck too) where it was placed.
    const auto fromFile = [](const std::vector<CUnit*>& list) {
        std::vector<CUnit*> out;
        for (CUnit* u : list)
            if (u->mPosition.x == 0.0 && u->mPosition.y == 0.0) out.push_back(u);
        return out;
    };
    // Two squads and two tanks are one from the file and one from the script each. The truck comes
    // from the script alone, which makes one.
    EXPECT_EQ(ai->mSquads.size(), 2u) << set;
    EXPECT_EQ(ai->mTanks.size(), 2u) << set;
    EXPECT_EQ(ai->mTrucks.size(), 1u) << set;
    // Fatal on purpose, as the loop and the last checks take element 0 of these lists.
    ASSERT_EQ(fromFile(ai->mSquads).size(), 1u) << set;
    ASSERT_EQ(fromFile(ai->mTanks).size(), 1u) << set;
    EXPECT_TRUE(fromFile(ai->mTrucks).empty()) << "TRACKS is not a section the reader reads";
    for (CUnit* u : {fromFile(ai->mSquads)[0], fromFile(ai->mTanks)[0]}) {
        EXPECT_EQ(u->mPlayer, 0);
        EXPECT_EQ(u->mSide, int32_t(kSideNeutral));
        EXPECT_EQ(u->mPosition.x, 0.0);
        EXPECT_EQ(u->mPosition.y, 0.0);
    }
    EXPECT_EQ(static_cast<CSquad*>(fromFile(ai->mSquads)[0])->mSquadInfo->mName, u"rifle_squad");
    EXPECT_EQ(WideToUtf8(fromFile(ai->mTanks)[0]->GetTypeName()), "battle_tank");
}

// The level save writes one unit set: the UNITS panel's types (neutral
// units at the origin for the game) and the units placed in the AI world.
// A load for editing brings back the placed ones only, each where it stood
// and as it faced, and the next save writes the same files.
TEST_F(UnitFilesTest, TheLevelSaveKeepsThePlacedUnitsBesideTheTypeList) {
    // The headings have fractions so that a loss in one round of saving and loading would show in
    // the second save.
    ASSERT_NE(Place(2, 1, u"battle_tank", u"tango", 2, 300, 310, 113.86f), nullptr);
    ASSERT_NE(Place(1, 1, u"rifle_squad", u"alpha", 1, 100, 120, 40.06f), nullptr);
    ASSERT_NE(Place(2, 2, u"supply_truck", u"lorry", 1, 50.25, 60, 271.5f), nullptr);
    EditorUnitInfo squad;
    squad.kind = EditorUnitInfo::kKindSquad;
    SetUnitText(squad.typeString1, u"rifle_squad");
    At(400, 400);
    ASSERT_EQ(E().PlaceUnit(u"rifle_squad", &squad), 1);
    ASSERT_TRUE(Run(u"uniteditor.savelua 0"));
    const std::string script = AutoSpawn();

    ASSERT_TRUE(RunTask(true, levelName).Succeeded());
    const std::string set = SoldierSet();
    // Only the panel's entry has the side straight after the type; the placed units have their id
    // there. The text therefore can't match "alpha", which is a rifle squad too.
    EXPECT_NE(set.find("<SQUAD type=\"rifle_squad\" side=\"0\""), std::string::npos) << set;
    for (const char* id : {"id=\"tango\"", "id=\"alpha\"", "id=\"lorry\""})
        EXPECT_NE(set.find(id), std::string::npos) << id << "\n" << set;

    // The first argument chooses the direction: true saves the level and false loads it for
    // editing.
    ASSERT_TRUE(RunTask(false, levelName).Succeeded());
    // The rest of the test goes on using this pointer, so the AI world must be the same object
    // after the load, with its units replaced.
    ASSERT_EQ(CUnitSet::Instance(), ai);
    EXPECT_TRUE(ai->mLevelLoaded) << "the load starts the level's AI world";
    EXPECT_EQ(ai->mSquads.size(), 1u) << "the type list's squad is the game's, not the editor's";
    EXPECT_EQ(ai->mTanks.size(), 1u);
    EXPECT_EQ(ai->mTrucks.size(), 1u);
    struct Row {
        const char16_t* name;
        double x, y, degrees;
        int32_t player;
    } rows[] = {{u"tango", 300, 310, 113.86, 2}, {u"alpha", 100, 120, 40.06, 1}, {u"lorry", 50.25, 60, 271.5, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.name));
        CUnit* u = ai->getUnit(ai->getUnitId(String(r.name)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mPosition.x, r.x);
        EXPECT_EQ(u->mPosition.y, r.y);
        EXPECT_NEAR(u->mRotation * 180.0 / M_PI, r.degrees, 1e-3);
        EXPECT_EQ(u->mPlayer, r.player);
    }
    // Saving what was just loaded must give the same bytes, so nothing is doubled, dropped or
    // rounded on the way.
    ASSERT_TRUE(RunTask(true, levelName).Succeeded());
    EXPECT_EQ(SoldierSet(), set);
    ASSERT_TRUE(Run(u"uniteditor.savelua 0"));
    EXPECT_EQ(AutoSpawn(), script);

    // The game reads both: the type list's squad stands neutral at the
    // origin; neither it nor what the level's script spawns is taken for a
    // placed unit by the next save.
    ASSERT_TRUE(Run(u"soldset.reset"));
    // Both conditions are needed. Squads spawned by the script are not placed units either, but
    // they stand where the script puts them, away from the origin.
    const auto typeList = std::find_if(ai->mSquads.begin(), ai->mSquads.end(), [this](CUnit* u) {
        return !ai->isPlacedUnit(*u) && u->mPosition.x == 0.0 && u->mPosition.y == 0.0;
    });
    ASSERT_NE(typeList, ai->mSquads.end());
    EXPECT_EQ((*typeList)->mPlayer, 0);
    EXPECT_EQ((*typeList)->mPosition.x, 0.0);
    // The AI world now also holds the type list's squad and the script's units. An unchanged file
    // shows that the save took in none of them.
    ASSERT_TRUE(RunTask(true, levelName).Succeeded());
    EXPECT_EQ(SoldierSet(), set);
}

// What the sandboxed host's spawn functions received.
struct SpawnCall {
    std::string function, name, unitTemplate;
    int player = 0;
};
// Globals because the host takes plain C functions, which can't carry a pointer to the test's own
// data. The test clears both before it runs the script.
std::vector<SpawnCall> gSpawnCalls;
std::string gScriptErrors;

// The positions follow the spawn templates: 1 is the name, 2 the template and 6 the player, after
// x, y and the heading. Returning 0 tells Lua that there are no results.
int SpawnSquadCall(lua_State* L) {
    gSpawnCalls.push_back({"spawnSquad", ScriptHost::CheckString(L, 1), ScriptHost::CheckString(L, 2),
                           ScriptHost::CheckInt(L, 6)});
    return 0;
}
int SpawnVehicleCall(lua_State* L) {
    gSpawnCalls.push_back({"spawnVehicle", ScriptHost::CheckString(L, 1), ScriptHost::CheckString(L, 2),
                           ScriptHost::CheckInt(L, 6)});
    return 0;
}
// Appended, so that several messages are all there when a failed check prints them.
void CollectScriptError(std::string_view message) { gScriptErrors += message; }

// Each name would upset a different way of writing Lua text: a closing quote, a closing long
// bracket, raw line ends, a last backslash that would swallow the quote after it, and the
// template's own placeholders, which must not be filled in a second time.
TEST_F(UnitFilesTest, HostileNamesReachTheSpawnFunctionsExactly) {
    const std::u16string names[] = {
        u"quote\" os.exit() --", u"]] os.exit() --[[", u"line\nos.exit()\n", u"cr\rtab\t", u"back\\slash\\",
        u"%rot %x %name %playerID", u"\u00e4\u00f6 \u6f22",
    };
    double x = 100.0;
    for (const std::u16string& n : names) {
        x += 30.0;
        // Set by a call and not by a console line, so the text is not subject to how the console
        // splits and reads its input.
        units->SetUnitName(n);
        Run(u"uniteditor.unittype 2");
        Run(u"uniteditor.unittemplate battle_tank");
        ClickAt(x, 100.0);
    }
    // A hostile template name too, on a squad the unit set holds.
    Run(u"uniteditor.unittype 1");
    Run(u"uniteditor.unittemplate rifle_squad");
    units->SetUnitName(u"\"); os.exit(); (\"");
    ClickAt(50, 50);
    // Seven vehicles and one squad, so 8. None of the names may keep a unit from being placed.
    ASSERT_EQ(Listed().size(), std::size(names) + 1);
    ASSERT_TRUE(units->SaveAutoSpawn());
    const std::string script = AutoSpawn();

    ScriptHost host;
    gSpawnCalls.clear();
    gScriptErrors.clear();
    // The written script passes _TypeTank and _TypeTruck as bare names, so they have to be defined
    // before it runs.
    ASSERT_EQ(host.Open("_TypeTank = 2 _TypeTruck = 4", nullptr, CollectScriptError), kScriptOk);
    ASSERT_EQ(host.MakeSandbox(), 0);
    const ScriptFunction spawn[] = {{"spawnSquad", SpawnSquadCall}, {"spawnVehicle", SpawnVehicleCall}, {nullptr, nullptr}};
    ASSERT_TRUE(host.Register("unit", spawn));
    // Running the text only defines the function, which already fails if a name breaks the syntax.
    // The spawn calls are made when AutoSpawn is called next.
    ASSERT_EQ(host.RunString(script.c_str()), kScriptOk) << gScriptErrors << "\n" << script;
    ASSERT_EQ(host.Call("AutoSpawn", ""), kScriptOk) << gScriptErrors;
    EXPECT_EQ(gScriptErrors, "");
    // The script orders its calls by side and type, not by placing, so the order is left out of
    // the comparison. A multiset still notices a call made twice.
    std::multiset<std::string> expected, got;
    for (const std::u16string& n : names)
        expected.insert("spawnVehicle|" + WideToUtf8(n) + "|battle_tank");
    expected.insert("spawnSquad|\"); os.exit(); (\"|rifle_squad");
    for (const SpawnCall& c : gSpawnCalls)
        got.insert(c.function + "|" + c.name + "|" + c.unitTemplate);
    EXPECT_EQ(got, expected) << script;

    // The unit set file keeps them too.
    ASSERT_TRUE(Run(u"soldset.reset"));
    for (const std::u16string& n : names) {
        // The lookup needs the whole name, so one character changed in writing or reading the file
        // would give -1.
        EXPECT_NE(ai->getUnitId(String(n)), -1) << WideToUtf8(n);
    }
}

}  // namespace
