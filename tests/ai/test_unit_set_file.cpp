// The unit set file's seven unit readers over the sample pool: one element
// in, a named unit with its player out, or a logged refusal.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "support/LevelBuilder.h"
#include "support/SampleUnitPool.h"

namespace {

using testsupport::Count;

// Feeds single XML elements to CUnitSet's readers and looks at the unit or the log line that comes
// out. The side table gives player 0 side 2, player 1 side 0 and player 2 side 1; no player number
// equals its side, so mixing up the two would show. Units come back unregistered and belong to the
// test.
class UnitSetFileTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. TearDown still runs, with
        // world null, which reset() accepts.
        if (!sample.Ready())
            GTEST_FAIL() << "the sample pool needs an EGL device with OpenGL 3.3 core (Mesa llvmpipe: libegl-mesa0, "
                            "libgl1-mesa-dri) and data/Assets";
        world = std::make_unique<CUnitSet>();
        // No level is loaded, so the trees are built by hand over a box that holds the places
        // where the tests put their units.
        ASSERT_TRUE(world->buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
        world->setPlayers({2, 0, 1});  // players 2: slots 0..2
    }
    void TearDown() override {
        // PlaneMaker() hands out a reference to the function in use, so assigning to it undoes
        // what a test put there.
        PlaneMaker() = savedMaker;
        world.reset();
    }
    // One unit element from its XML text.
    static ConfigNode Element(const std::string& xml) {
        // The element is wrapped in a SECTION root because the loaded key exposes its content as
        // the root's children; the first child is the element wanted. Text without an element
        // gives an empty node instead of an access past the end.
        ConfigKey key(String(u"SECTION"));
        const std::string text = "<SECTION>" + xml + "</SECTION>";
        EXPECT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"unit.xml")))
            << xml;
        return key.root.children.empty() ? ConfigNode() : key.root.children[0];
    }
    using Reader = std::unique_ptr<CUnit> (CUnitSet::*)(const ConfigNode&);

    // Declared before world and therefore destroyed after it, since the world's units take their
    // models from this pool.
    SampleUnitPool sample{TEST_DATA_DIR};
    // The plane maker as the product fills it; tests that replace it get it back.
    std::function<std::unique_ptr<CUnit>(const PlaneSpec&)> savedMaker = PlaneMaker();
    std::unique_ptr<CUnitSet> world;
};

TEST_F(UnitSetFileTest, EveryReaderPlacesNamesAndGivesThePlayer) {
    struct Case {
        Reader read;
        const char* xml;
        int32_t kind;
        // The expected start of the name: the whole id where the element has one, otherwise the
        // prefix of the kind. The gun shows that an empty id counts as none.
        const char* name;
    } cases[] = {
        {&CUnitSet::loadSquad, R"(<SQUAD type="rifle_squad" x="10" y="20" rot="90" player="1" id="alpha"/>)",
         kUnitSquad, "alpha"},
        {&CUnitSet::loadTank, R"(<TANK type="battle_tank" x="10" y="20" rot="90" player="1" id="t"/>)", kUnitTank,
         "t"},
        {&CUnitSet::loadTruck, R"(<TRUCK type="supply_truck" x="10" y="20" rot="90" player="1"/>)", kUnitTruck,
         "truck_"},
        {&CUnitSet::loadArmoredCar, R"(<ARMOREDCAR type="scout_tank" x="10" y="20" rot="90" player="1"/>)",
         kUnitArmoredCar, "arm_car_"},
        {&CUnitSet::loadGun, R"(<GUN type="field_gun" x="10" y="20" rot="90" player="1" id=""/>)", kUnitGun,
         "gun_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // unique_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
        std::unique_ptr<CUnit> unit = (world.get()->*c.read)(Element(c.xml));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mKind, c.kind);
        EXPECT_EQ(unit->mPosition.x, 10.0);
        EXPECT_EQ(unit->mPosition.y, 20.0);
        // A squad takes a drawn formation heading when it places its members.
        if (c.kind != kUnitSquad) {
            // The element gives degrees and the unit keeps radians: 90 becomes pi / 2.
            EXPECT_FLOAT_EQ(unit->mRotation, float(M_PI / 2));
        }
        EXPECT_EQ(unit->mPlayer, 1);
        EXPECT_EQ(unit->mSide, 0);
        // rfind with position 0 can match only at the start, so a result of 0 means that the name
        // begins with the expected text.
        EXPECT_EQ(unit->mName.ToUtf8().rfind(c.name, 0), 0u) << unit->mName.ToUtf8();
        EXPECT_EQ(unit->mID, -1) << "the caller registers";
    }
}

TEST_F(UnitSetFileTest, RefusedElementsAreLoggedAndMakeNothing) {
    struct Case {
        Reader read;
        const char* xml;
        const char* log;
    } cases[] = {
        {&CUnitSet::loadTank, R"(<TANK type="battle_tank" x="1" y="1" rot="0" player="3"/>)",
         " possible [0..2] player ID"},
        {&CUnitSet::loadSquad, R"(<SQUAD type="rifle_squad" x="1" y="1" rot="0" player="-1"/>)",
         " possible [0..2] player ID"},
        {&CUnitSet::loadTank, R"(<TANK x="1" y="1" rot="0" player="1"/>)", "tank of type \"\" has no model"},
        {&CUnitSet::loadTruck, R"(<TRUCK x="1" y="1" rot="0" player="1"/>)", "truck of type \"\" has no model"},
        {&CUnitSet::loadGun, R"(<GUN type="no_such_gun" x="1" y="1" rot="0"/>)",
         "gun of type \"no_such_gun\" has no model"},
        {&CUnitSet::loadTank, R"(<TANK type="battle_tank" x="nan" y="1" rot="0"/>)", "at no place"},
        {&CUnitSet::loadArmoredCar, R"(<ARMOREDCAR type="scout_tank" x="1" y="1" rot="inf"/>)", "at no place"},
        // The whole text is the number: the lenient reading put these at
        // (0, 1), (300, 1) and heading 12.
        {&CUnitSet::loadTank, R"(<TANK type="battle_tank" x="abc" y="1" rot="0"/>)",
         "\"SoldierSet.xml\": TANK at no place"},
        {&CUnitSet::loadTruck, R"(<TRUCK type="supply_truck" x="300,5" y="1" rot="0"/>)", "TRUCK at no place"},
        {&CUnitSet::loadGun, R"(<GUN type="field_gun" x="1" y="1" rot="12abc"/>)", "GUN at no place"},
        {&CUnitSet::loadBoat, R"(<BOAT type="b" x="1" y="1e39" rot="0"/>)", "BOAT at no place"},
        {&CUnitSet::loadSquad, R"(<SQUAD type="rifle_squad" x="1" y="1" rot="0" player="1x"/>)",
         "player \"1x\" is not a whole number"},
        {&CUnitSet::loadPlane, R"(<AIRPLANE type="p" x="1" y="1" rot="0" charge="x"/>)",
         "charge \"x\" is not a whole number"},
        {&CUnitSet::loadPlane, R"(<AIRPLANE type="p" x="1" y="1" rot="0" charge="1" maxH="nan"/>)",
         "maxH \"nan\" is not a number"},
        {&CUnitSet::loadPlane, R"(<AIRPLANE type="p" x="1" y="1" rot="0"/>)", "plane of type \"p\": no model"},
        {&CUnitSet::loadBoat, R"(<BOAT type="b" x="1" y="1" rot="0"/>)", "boat of type \"b\": no model"},
    };
    // Number texts must be finite and complete. 1e39 fits a double but not a float, whose largest
    // value is about 3.4e38, so that place is refused like nan and inf.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The lines are counted because several cases share a text such as "at no place"; a
        // refusal has to add exactly one.
        const size_t before = Count(aitest::AILog(), c.log);
        EXPECT_EQ((world.get()->*c.read)(Element(c.xml)), nullptr);
        EXPECT_EQ(Count(aitest::AILog(), c.log), before + 1);
    }
    // An unknown squad type is reported in the crash log and not in the AI log, so this case
    // stands outside the table.
    const std::string crash = testsupport::ReadLog("Crash.log");
    EXPECT_EQ((world->loadSquad(Element(R"(<SQUAD type="ghosts" x="1" y="1" rot="0"/>)"))), nullptr);
    EXPECT_EQ(Count(testsupport::ReadLog("Crash.log"), "Squad info not found for ghosts. CRASH possible"),
              Count(crash, "Squad info not found for ghosts. CRASH possible") + 1);
    // The neutral player is a player; the next squad is read.
    std::unique_ptr<CUnit> squad = world->loadSquad(Element(R"(<SQUAD type="rifle_squad" x="1" y="1" rot="0"/>)"));
    ASSERT_NE(squad, nullptr);
    // An element without a player attribute goes to player 0, whose side in this table is 2.
    EXPECT_EQ(squad->mPlayer, 0);
    EXPECT_EQ(squad->mSide, 2);
}

TEST_F(UnitSetFileTest, UnnamedUnitsGetDifferentNames) {
    // The same element is read twice and neither unit is registered, so the difference can come
    // only from the name the reader makes up.
    const ConfigNode tank = Element(R"(<TANK type="battle_tank" x="1" y="1" rot="0"/>)");
    std::unique_ptr<CUnit> a = world->loadTank(tank);
    std::unique_ptr<CUnit> b = world->loadTank(tank);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->mName, b->mName);
    EXPECT_EQ(a->mName.ToUtf8().rfind("tank_", 0), 0u);
}

TEST_F(UnitSetFileTest, PlanesGoToTheirMakerWithTheirDefaults) {
    std::vector<PlaneSpec> made;
    // The replacement maker records what it was asked for and returns a real tank, since loadPlane
    // needs a unit to name. It refers to the local vector, which works because TearDown puts the
    // former maker back before another test runs.
    PlaneMaker() = [&made](const PlaneSpec& plane) -> std::unique_ptr<CUnit> {
        made.push_back(plane);
        return CreateVehicle(kUnitTank, nullptr, plane.position, plane.rotation, WString(u"battle_tank"));
    };
    struct Case {
        const char* xml;
        // Without attributes a plane gets charge 0, height 150 and role 0. The roles seen here are
        // 2 for divebomber and 4 for battleplane; "Bomber" gives 0, the same as no planetype.
        int32_t charge;
        double maxHeight;
        int32_t role;
    } cases[] = {
        {R"(<AIRPLANE type="p" x="1" y="2" rot="0" player="2"/>)", 0, 150.0, 0},
        {R"(<AIRPLANE type="p" x="1" y="2" rot="0" charge="4" maxH="300" planetype="divebomber"/>)", 4, 300.0, 2},
        {R"(<AIRPLANE type="p" x="1" y="2" rot="0" planetype="Bomber"/>)", 0, 150.0, 0},
        {R"(<AIRPLANE type="p" x="1" y="2" rot="0" planetype="battleplane"/>)", 0, 150.0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Emptied for the next round, so that a size of 1 shows the maker was asked once for this
        // element.
        made.clear();
        std::unique_ptr<CUnit> plane = world->loadPlane(Element(c.xml));
        ASSERT_NE(plane, nullptr);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].type, u"p");
        EXPECT_EQ(made[0].position.y, 2.0);
        EXPECT_EQ(made[0].charge, c.charge);
        EXPECT_EQ(made[0].maxHeight, c.maxHeight);
        EXPECT_EQ(made[0].role, c.role);
        EXPECT_EQ(plane->mName.ToUtf8().rfind("plane_", 0), 0u);
    }
}

TEST(UnitSetFileNames, PlaneRolesAndFormations) {
    EXPECT_EQ(CUnitSet::planeRoleFromName(String(u"fighter")), 3);
    EXPECT_EQ(CUnitSet::planeRoleFromName(String(u"Bomber")), 0);
    // The formation index counts from 0, so the name ending in 3 gives 2. An unknown name gives
    // -1, which is no index.
    EXPECT_EQ(CUnitSet::formationFromName(String(u"sqfrmRand3")), 2);
    EXPECT_EQ(CUnitSet::formationFromName(String(u"wedge")), -1);
}

}  // namespace
