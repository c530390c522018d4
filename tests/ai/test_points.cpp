// The AI world's strategic and bonus points: the level's two point files
// read through the store in both key forms, the lookups by name and index,
// owners and the players' sets, and what the world's frame is handed.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/core/TxtSet.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/units/Unit.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// One localised text: "Mill" reads "The mill".
const char* kTexts =
    "<?xml version=\"1.0\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
    " <Worksheet ss:Name=\"texts\"><Table>\n"
    "  <Row><Cell><Data ss:Type=\"String\">Mill</Data></Cell><Cell><Data ss:Type=\"String\">The mill</Data></Cell></Row>\n"
    " </Table></Worksheet>\n</Workbook>\n";

// Builds one POINT element at (5, 6) with its Visible flag set. The stocks text is pasted in as
// raw attributes, so a test can pass values that do not parse. Nothing is escaped, so a name must
// not hold quotes or ampersands.
std::string Point(const std::string& name, const std::string& stocks, int corners) {
    std::string s = "<POINT Name=\"" + name + "\" ObjectID=\"o_" + name + "\" ScreenShot=\"s_" + name +
                    "\" x=\"5\" y=\"6\" Visible=\"1\" " + stocks + ">";
    // Corner i lies at (10i, i squared): three corners give (0, 0), (10, 1) and (20, 4), which do
    // not fall on one line.
    for (int i = 0; i < corners; ++i)
        s += "<PNT x=\"" + std::to_string(i * 10) + "\" y=\"" + std::to_string(i * i) + "\"/>";
    return s + "</POINT>\n";
}

// The members are destroyed in reverse order, so the world goes before the texts and the store,
// and the temporary directory goes last.
class PointsTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        // The store is opened on Work, while WriteAsset puts its files in the sibling directory
        // Assets, where the loads below find them.
        fs::create_directories(dir.path() / "Work");
        store = std::make_unique<CStore>((dir.path() / "Work").string());
        // The global store is swapped for the test's own and kept aside, so that TearDown can put
        // it back.
        previous = gStore;
        gStore = store.get();
        MemFile sheet;
        ASSERT_TRUE(sheet.Open(String(u"texts"), 0));
        sheet.Write(kTexts, uint32_t(std::strlen(kTexts)));
        ASSERT_TRUE(texts.LoadExtraFrom(sheet, u"texts.xml"));
        // The index is the player's number: 0 is neutral, 1 allied and 2 axis. The owner tests
        // rely on there being no player past 2.
        world.mPlayerSides = {kSideNeutral, kSideAllies, kSideAxis};
    }
    // Runs before the fixture's members are destroyed, so gStore does not point at the freed store
    // afterwards.
    void TearDown() override { gStore = previous; }

    // Binary mode keeps the bytes of a binary key unchanged. The stream is a temporary that closes
    // at the end of its statement, so the file is complete when this returns.
    void WriteAsset(const std::string& relative, const std::string& bytes) {
        const fs::path path = dir.path() / "Assets" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The file in either key form.
    void WritePoints(const std::string& relative, const std::string& root, const std::string& body, bool binary) {
        // The text form is built in both cases. The binary form is made by parsing that same text
        // and writing the key out again, so both files hold the same content.
        const std::string text = "<" + root + ">\n" + body + "</" + root + ">\n";
        if (!binary) return WriteAsset(relative, text);
        // The root is widened character by character, which is right only for ASCII names.
        ConfigKey key{String(std::u16string(root.begin(), root.end()).c_str())};
        ASSERT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String()));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(key.writeBinary(bytes));
        WriteAsset(relative, std::string(bytes.begin(), bytes.end()));
    }

    TempDir dir;
    std::unique_ptr<CStore> store;
    CStore* previous = nullptr;
    CTxtSet texts;
    CUnitSet world;
};

}  // namespace

// Four points go in and three come out, because the one with two corners is dropped. The load's
// result of 1 means success and is not a count.
TEST_F(PointsTest, StrategicPointsReadThroughTheStoreWithWholeStocksInEitherKeyForm) {
    const std::string body = Point("Mill", "Food=\"1000.75\" Ammo=\"2.9\" Fuel=\"7\"", 3) +
                             Point("Two", "Food=\"1\"", 2) +  // left out: the next takes its index
                             Point("Far", "Food=\"0\" Ammo=\"1e30\" Fuel=\"3e9\"", 4) +
                             Point("Mill", "Food=\"1e38\"", 3);
    // Both passes load into the same world. Three points after the second pass, and not six, show
    // that a load replaces the list.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        WritePoints("World/Lvl/StrategicPoints.xml", "STRATEGIC_POINTS", body, binary);
        // The path is given with backslashes although the file was written with forward slashes;
        // the bonus test below uses forward slashes.
        ASSERT_EQ(world.loadStrategicPoints(u"World\\Lvl\\StrategicPoints.xml"), 1);
        ASSERT_EQ(world.mStrategicPoints.size(), 3u);
        const CStrategicPoint& mill = *world.mStrategicPoints[0];
        EXPECT_EQ(mill.mIndex, 0);
        EXPECT_EQ(mill.mName, u"Mill");
        EXPECT_EQ(mill.mDisplayName, u"The mill");
        EXPECT_EQ(mill.mObjectId, u"o_Mill");
        EXPECT_EQ(mill.mScreenShot, u"s_Mill");
        EXPECT_EQ(mill.mVisible, 1);
        EXPECT_EQ(mill.mOwner, -1);
        // The fraction is cut off: 1000.75 becomes 1000, and 2.9 below becomes 2 where rounding
        // would give 3.
        EXPECT_EQ(mill.mFood, 1000.0);
        EXPECT_EQ(mill.mAmmo, 2.0);  // towards zero
        EXPECT_EQ(mill.mFuel, 7.0);
        EXPECT_EQ(mill.mPosition, (Point2d{5, 6}));
        EXPECT_EQ(mill.mOutline.GetCount(), 3);
        const CStrategicPoint& far = *world.mStrategicPoints[1];
        EXPECT_EQ(far.mIndex, 1);
        EXPECT_EQ(far.mDisplayName, u"Far");  // no such text: the name itself
        EXPECT_EQ(far.mFood, 0.0);
        // Both 1e30 and 3e9 lie above 2147483647, the largest 32-bit signed value, and are held at
        // it instead of overflowing.
        EXPECT_EQ(far.mAmmo, double(INT32_MAX));  // saturating
        EXPECT_EQ(far.mFuel, double(INT32_MAX));
        EXPECT_EQ(world.mStrategicPoints[2]->mFood, double(INT32_MAX));
        EXPECT_EQ(world.getStrategicPointId(u"Mill"), 0);  // the first of two
        EXPECT_EQ(world.getStrategicPointId(u"Far"), 1);
        EXPECT_EQ(world.getStrategicPointId(u"Two"), -1);
        // The lookup tells upper case from lower case.
        EXPECT_EQ(world.getStrategicPointId(u"mill"), -1);
    }
}

// The second point gives only a name and a place, which shows that the other attributes may be
// absent without the file being refused.
TEST_F(PointsTest, BonusPointsReadThroughTheStoreInEitherKeyForm) {
    const std::string body =
        "<B Name=\"Mill\" ObjectID=\"o\" ScreenShot=\"s\" Visible=\"1\" BonusTextID=\"T\" x=\"1\" y=\"2\"/>\n"
        "<B Name=\"Well\" x=\"3\" y=\"4\"/>\n";
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        WritePoints("World/Lvl/BonusPoints.xml", "BONUS_POINTS", body, binary);
        ASSERT_EQ(world.loadBonusPoints(u"World/Lvl/BonusPoints.xml"), 1);
        ASSERT_EQ(world.mBonusPoints.size(), 2u);
        EXPECT_EQ(world.mBonusPoints[0]->mDisplayName, u"The mill");
        EXPECT_EQ(world.mBonusPoints[0]->mBonusTextId, u"T");
        EXPECT_EQ(world.mBonusPoints[1]->mDisplayName, u"Well");
        EXPECT_EQ(world.mBonusPoints[1]->mIndex, 1);
        EXPECT_EQ(world.getBonusPointId(u"Well"), 1);
    }
}

// An old point is put in each list first, so the empty lists prove that a failed load clears what
// was there.
TEST_F(PointsTest, AMissingOrForeignFileLeavesTheListEmpty) {
    world.addStrategicPoint(u"old", 1, 1, 1, CPolygon(), 0, u"", u"", u"", {});
    world.addBonusPoint(u"old", 0, u"", u"", u"", u"", {});
    EXPECT_EQ(world.loadStrategicPoints(u"World/Lvl/StrategicPoints.xml"), 0);
    EXPECT_TRUE(world.mStrategicPoints.empty());
    EXPECT_EQ(world.loadBonusPoints(u"World/Lvl/BonusPoints.xml"), 0);
    EXPECT_TRUE(world.mBonusPoints.empty());
    WriteAsset("World/Lvl/StrategicPoints.xml", "<BONUS_POINTS/>");
    EXPECT_EQ(world.loadStrategicPoints(u"World/Lvl/StrategicPoints.xml"), 0);
    // A binary key carries its own root: another one is no point file.
    WritePoints("World/Lvl/StrategicPoints.xml", "OTHER", Point("A", "", 3), true);
    EXPECT_EQ(world.loadStrategicPoints(u"World/Lvl/StrategicPoints.xml"), 0);
    EXPECT_TRUE(world.mStrategicPoints.empty());
}

// One bad value refuses the whole file: the first case holds a good point before the bad one, and
// the list still ends up empty.
TEST_F(PointsTest, NumbersThatAreNoNumbersAndNegativeStocksRefuseTheFileNamingIt) {
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"a place that is no number", Point("A", "", 3) + "<POINT x=\"nan\" y=\"inf\"><P/><P/><P/></POINT>\n"},
        {"a corner that is no number", "<POINT><P x=\"1\"/><P x=\"nan\"/><P/></POINT>\n"},
        {"a stock with letters", Point("A", "Food=\"12abc\"", 3)},
        {"a stock with a comma", Point("A", "Fuel=\"300,5\"", 3)},
        {"a stock that is no number", Point("A", "Ammo=\"nan\"", 3)},
        {"an endless stock", Point("A", "Food=\"inf\"", 3)},
        {"a negative stock", Point("A", "Ammo=\"-5\"", 3)},
        {"a visible flag with letters", "<POINT Visible=\"1x\"><P/><P/><P/></POINT>\n"},
        // Even on a point left out for its corners.
        {"a left-out point", "<POINT Food=\"-1\"><P/></POINT>\n"},
    };
    for (const auto& c : cases) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? " (binary)" : " (text)"));
            // Each refused load empties the list, so the old point is added again for each pass;
            // otherwise the check for an empty list would prove nothing.
            world.addStrategicPoint(u"old", 1, 1, 1, CPolygon(), 0, u"", u"", u"", {});
            WritePoints("World/Lvl/StrategicPoints.xml", "STRATEGIC_POINTS", c.body, binary);
            // The log grows over the whole run. Its length before the load marks where the new
            // text starts, so a message from an earlier case cannot satisfy this one.
            const std::string log = aitest::AILog();
            EXPECT_EQ(world.loadStrategicPoints(u"World/Lvl/StrategicPoints.xml"), 0);
            EXPECT_TRUE(world.mStrategicPoints.empty());
            const std::string added = aitest::AILog().substr(log.size());
            EXPECT_NE(added.find("Invalid strategic points .xml file \"World/Lvl/StrategicPoints.xml\""),
                      std::string::npos)
                << added;
        }
    }
    // Bonus points likewise.
    WritePoints("World/Lvl/BonusPoints.xml", "BONUS_POINTS", "<B x=\"1\" y=\"2,5\"/>\n", false);
    // The comma in \"2,5\" is refused here as it is in a stock, so a decimal comma is not read as
    // 2.
    EXPECT_EQ(world.loadBonusPoints(u"World/Lvl/BonusPoints.xml"), 0);
    EXPECT_TRUE(world.mBonusPoints.empty());
}

TEST_F(PointsTest, OwnersMoveThePointsBetweenThePlayersSets) {
    for (const char16_t* name : {u"a", u"b", u"c"})
        world.addStrategicPoint(name, 100, 100, 100, CPolygon(), 1, u"", u"", name, {});
    // These plain pointers stay usable while points only change owners. The load at the end
    // empties the list that holds them, so they are not used after it.
    CStrategicPoint* a = world.mStrategicPoints[0].get();
    CStrategicPoint* b = world.mStrategicPoints[1].get();
    // A player has no set until the first point is given to him. Once made, the set stays even
    // when it is empty, as player 2's does below.
    EXPECT_EQ(world.getPlayerPoints(1), nullptr);
    world.giveStrategicPoint(1, 0);
    world.giveStrategicPoint(1, 1);
    ASSERT_NE(world.getPlayerPoints(1), nullptr);
    EXPECT_EQ(world.getPlayerPoints(1)->GetPoints(), (std::vector<CStrategicPoint*>{a, b}));
    EXPECT_EQ(world.getStrategicPointOwner(0), 1);
    // Giving a point to a new owner also takes it out of the old owner's set: player 1 keeps only
    // b, and player 2 gets a.
    world.giveStrategicPoint(2, 0);
    EXPECT_EQ(world.getPlayerPoints(1)->GetPoints(), std::vector<CStrategicPoint*>{b});
    EXPECT_EQ(world.getPlayerPoints(2)->GetPoints(), std::vector<CStrategicPoint*>{a});
    EXPECT_EQ(a->mOwner, 2);
    // Here -1 is a valid player that means no owner, unlike 7 below, which is ignored.
    world.giveStrategicPoint(-1, 0);  // unowned again
    EXPECT_TRUE(world.getPlayerPoints(2)->GetPoints().empty());
    EXPECT_EQ(world.getStrategicPointOwner(0), -1);
    // Nothing for a point or player that does not exist.
    world.giveStrategicPoint(7, 1);
    world.giveStrategicPoint(1, 3);
    world.giveStrategicPoint(1, -1);
    // Point b still belongs to player 1: the unknown player 7 did not take it, and the indexes 3
    // and -1 changed nothing.
    EXPECT_EQ(b->mOwner, 1);
    EXPECT_EQ(world.getStrategicPointOwner(3), -1);  // the list's size
    EXPECT_EQ(world.getStrategicPointOwner(-1), -1);

    world.setStrategicPointObjectId(1, u"icon");
    // Index 3 is one past the last of the three points, so the call must do nothing.
    world.setStrategicPointObjectId(3, u"ignored");
    EXPECT_EQ(b->mObjectId, u"icon");

    world.addBonusPoint(u"w", 1, u"", u"", u"", u"", {});
    world.giveBonusPoint(2, 0);
    // Only bonus point 0 exists, so giving index 1 is ignored and its owner reads as -1.
    world.giveBonusPoint(2, 1);
    EXPECT_EQ(world.getBonusPointOwner(0), 2);
    EXPECT_EQ(world.getBonusPointOwner(1), -1);

    // Reading the file again empties the players' sets with the list.
    EXPECT_EQ(world.loadStrategicPoints(u"World/none.xml"), 0);
    // Player 1 still held b before this load, so the empty set shows that no pointer to a dropped
    // point is left in it.
    EXPECT_TRUE(world.getPlayerPoints(1)->GetPoints().empty());
}

// The points reach the frame through the hooks and not through the world object, so this checks
// what a drawer gets.
TEST_F(PointsTest, TheWorldsFrameIsHandedEveryPointWithItsShownFlagPositionAndOwner) {
    world.addStrategicPoint(u"a", 1, 1, 1, CPolygon(), 1, u"", u"", u"", {10, 20});
    world.addStrategicPoint(u"b", 1, 1, 1, CPolygon(), 0, u"", u"", u"", {30, 40});
    world.addBonusPoint(u"c", 1, u"", u"", u"", u"", {50, 60});
    world.giveStrategicPoint(2, 0);
    std::vector<UnitPointView> views;
    ASSERT_TRUE(AIWorld().strategicPoints && AIWorld().bonusPoints);
    AIWorld().strategicPoints(views);
    // Both hooks append to the list they are handed: two strategic points and then one bonus point
    // make three views. A caller that reuses a list has to clear it first.
    AIWorld().bonusPoints(views);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_TRUE(views[0].shown);
    EXPECT_EQ(views[0].x, 10.0);
    EXPECT_EQ(views[0].y, 20.0);
    EXPECT_EQ(views[0].owner, 2);
    // A hidden point is handed over as well, with its flag off, so the drawer has to look at the
    // flag.
    EXPECT_FALSE(views[1].shown);
    EXPECT_EQ(views[2].x, 50.0);
    EXPECT_EQ(views[2].owner, -1);
}

// The points, the drawing collection of both frames and the covers count.
TEST(DrawHooks, FollowTheWorldsLifetime) {
    // The hooks are read afresh on each call, because creating and destroying worlds changes them.
    auto filled = [] {
        const AIWorldHooks& ai = AIWorld();
        return std::vector<bool>{bool(ai.strategicPoints), bool(ai.bonusPoints), bool(ai.collectVisibleUnits),
                                 bool(LevelHooks().collectVisibleUnits), bool(UnitServices().coversInFrustum)};
    };
    const std::vector<bool> all(5, true), none(5, false);
    EXPECT_EQ(filled(), none);
    {
        // The first world becomes the AI world and fills the five hooks.
        CUnitSet world;
        EXPECT_EQ(filled(), all);
        {
            CUnitSet second;  // not the AI world: leaves the hooks alone
        }
        // The second world has been destroyed by now. Its end must not clear hooks that belong to
        // the first one.
        EXPECT_EQ(filled(), all);
    }
    // With the AI world gone the hooks must be empty, or a later frame would call into a destroyed
    // world.
    EXPECT_EQ(filled(), none);
}
