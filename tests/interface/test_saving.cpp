// The soldier set and mission script, and level saving: progress, the save
// under a new name, CanSaveLevel, all-or-nothing writes, and save, load,
// save again.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>

#include "Engine/core/Config.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/math/Quaternion.h"
#include "LevelTestEnv.h"

using namespace leveltest;
using itest::RecordingListener;

namespace {

// Puts units and squads straight into the editor's lists instead of loading a level, so the
// expected files follow from the few entries each test adds.
class SoldierSetTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so this one has to
        // check and stop before it uses anything the base would have prepared.
        if (IsSkipped())
            return;
        gLevelDescription().levelPath = String(u"Army\\");
        fs::create_directories(Assets() / "World/Army/Scripts");
    }
    // The list and the returned pointer refer to the same unit, so a test can name or turn it
    // after it is listed. The kind decides its section and spawn type: 1 is written as a tank, 2
    // as a truck (TRACK in the set), 4 as an airplane.
    CEditorUnit* AddUnit(const char16_t* model, int32_t kind, const Vector3& at, int32_t side = 0) {
        auto* unit = new CEditorUnit();
        unit->SetObject(MakeObject(model, at));
        unit->mInfo.kind = kind;
        unit->mInfo.side = side;
        editor->Units().push_back(unit);
        return unit;
    }
    // The second soldier stands 2 units further along x. A squad added at x 50.5 is expected in
    // the script at 50, which fits the first member's place and not the members' mean, 51.5.
    CEditorSquad* AddSquad(const char16_t* type, const Vector3& at, int32_t side) {
        auto* squad = new CEditorSquad();
        squad->AddMember(MakeObject(u"soldier", at));
        squad->AddMember(MakeObject(u"soldier", at + Vector3(2, 0, 0)));
        // The squad's type text, not its members' model name, is what both generated files must
        // show.
        SetUnitText(squad->mInfo.typeString1, type);
        squad->mInfo.side = side;
        editor->Squads().push_back(squad);
        return squad;
    }
};

// Sides are given in player order and come out as words: 0 as allies, 1 as axis. Entries beyond
// the list stay zero from the value initialisation; the list must not be longer than the sides
// array.
LevelInfo Players(int32_t players, std::initializer_list<int32_t> sides) {
    LevelInfo info{};
    info.players = players;
    int i = 0;
    for (int32_t s : sides)
        info.sides[i++] = s;
    return info;
}

}  // namespace

TEST_F(SoldierSetTest, SoldierSetAndScriptForFixtureUnits) {
    // The generator reads this older set before replacing it: script and includes must carry over,
    // so the new set still says mission.lua although the script is written to main.lua.
    PutText("World/Army/soldierset.xml", "<SOLDIER_SET players=\"2\" script=\"mission.lua\" includes=\"a.lua;b.lua\"/>");
    // The fractions show that coordinates are cut toward zero: -3.7 becomes -3, where rounding
    // down would give -4, and 12.9 becomes 12, where rounding to nearest would give 13.
    AddUnit(u"tank", 1, Vector3(-3.7f, 12.9f, 0));
    AddUnit(u"tank", 1, Vector3(100, 200, 0), 1);
    CEditorUnit* turned = AddUnit(u"tank", 1, Vector3(5, 6, 0));
    // A quarter turn about z, in radians here, has to appear as 90 in the script, which counts in
    // whole degrees.
    turned->GetObject()->RotateTo(Quaternion::FromAxisAngle(Vector3(0, 0, 1), float(M_PI) / 2.0f));
    turned->GetObject()->UpdateTransform();
    AddUnit(u"crate", 4, Vector3(1, 1, 0));  // the first airplane type
    AddUnit(u"soldier", 4, Vector3(2, 2, 0));
    AddUnit(u"crate", 4, Vector3(3, 3, 0));
    AddUnit(u"crate", 2, Vector3(7, 8, 0));
    // Two squads of one type on different sides: the set lists the type once, while the script
    // spawns both, each with its own side.
    AddSquad(u"rifles", Vector3(50.5f, 60.5f, 0), 1);
    AddSquad(u"rifles", Vector3(70, 80, 0), 0);

    ASSERT_TRUE(editor->GenerateSoldierSet(Players(2, {0, 1}), u"World\\Army\\Scripts\\main.lua",
                                           u"World\\Army\\soldierset.xml"));
    // The set lists each distinct type once per section with side and position zero, since places
    // belong to the script. Three tanks, one of them on side 1, give one TANK; the planes crate,
    // soldier, crate give two AIRPLANE entries, numbered az1pl0 and az1pl1. Comparing the whole
    // text also fixes the section order and the mix of line ends.
    const std::string expectedSet =
        "<SOLDIER_SET players=\"2\" script=\"mission.lua\" player1side=\"allies\" player2side=\"axis\" "
        "includes=\"a.lua;b.lua\">\n\n"
        "\n\t<SQUADS>\n\t\t<SQUAD type=\"rifles\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\"/>\n\t</SQUADS>\n\n"
        "\n\t<TANKS>\n\t\t<TANK type=\"tank\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\" charge=\"1000\"/>\n\t</TANKS>\n\n"
        "\n\t<TRACKS>\n\t\t<TRACK type=\"crate\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\" charge=\"1000\"/>\n\t</TRACKS>\n\n"
        "\n\t<AIRPLANES>\n"
        "\t\t<AIRPLANE reserved=\"1\" id=\"az1pl0\" type=\"crate\" planetype=\"divebomber\" maxH=\"110\" side=\"0\" "
        "x=\"0\" y=\"0\" rot=\"0\" charge=\"10\" />\n"
        "\t\t<AIRPLANE reserved=\"1\" id=\"az1pl1\" type=\"soldier\" planetype=\"divebomber\" maxH=\"110\" "
        "side=\"0\" x=\"0\" y=\"0\" rot=\"0\" charge=\"10\" />\n"
        "\t</AIRPLANES>\n\n"
        "\r\n</SOLDIER_SET>\r\n";
    EXPECT_EQ(Get("World/Army/soldierset.xml"), expectedSet);
    // The script has one spawn per unit, repeated types included. Numbers restart for each kind
    // and follow list order, so the truck is Truck0 although six vehicles come before it. Squads
    // follow the vehicles, have an underscore in their names and take a fractional angle.
    const std::string expectedScript =
        "\r\nfunction init ()\r\n"
        "\tunit.spawnVehicle(\"Tank0\", \"tank\", -3, 12, 0, 0, _TypeTank)\r\n"
        "\tunit.spawnVehicle(\"Tank1\", \"tank\", 100, 200, 0, 1, _TypeTank)\r\n"
        "\tunit.spawnVehicle(\"Tank2\", \"tank\", 5, 6, 90, 0, _TypeTank)\r\n"
        "\tunit.spawnVehicle(\"Plane0\", \"crate\", 1, 1, 0, 0, _TypePlane)\r\n"
        "\tunit.spawnVehicle(\"Plane1\", \"soldier\", 2, 2, 0, 0, _TypePlane)\r\n"
        "\tunit.spawnVehicle(\"Plane2\", \"crate\", 3, 3, 0, 0, _TypePlane)\r\n"
        "\tunit.spawnVehicle(\"Truck0\", \"crate\", 7, 8, 0, 0, _TypeTruck)\r\n"
        "\tunit.spawnSquad(\"Squad_0\", \"rifles\", 50, 60, 0.0, 1)\r\n"
        "\tunit.spawnSquad(\"Squad_1\", \"rifles\", 70, 80, 0.0, 0)\r\n"
        "end\r\n\r\nfunction main ()\r\n\r\nend\r\n"
        "\r\nfunction win ()\r\nend\r\n\r\nfunction defeat ()\r\n\r\nend\r\n";
    EXPECT_EQ(Get("World/Army/Scripts/main.lua"), expectedScript);
}

// The script reaches a unit by the name typed for it, the name the units file
// keeps: a made name steps aside for it; names are each taken once.
TEST_F(SoldierSetTest, TheScriptSpawnsUnitsByTheirTypedNames) {
    SetUnitText(AddUnit(u"tank", 1, Vector3(1, 1, 0))->mInfo.name, u"Lead");
    // Its made name would be Tank1, since the named tank before it still counts as number 0. The
    // fourth tank has that name typed, so this one becomes Tank1_2 even though it comes earlier in
    // the list.
    AddUnit(u"tank", 1, Vector3(2, 2, 0));
    // A typed name used twice stays with the first unit in the list; this one is spawned as
    // Lead_2.
    SetUnitText(AddUnit(u"tank", 1, Vector3(3, 3, 0))->mInfo.name, u"Lead");
    // Typed names have to be set aside before any name is made. A single pass in list order would
    // already have given Tank1 to the second unit.
    SetUnitText(AddUnit(u"tank", 1, Vector3(4, 4, 0))->mInfo.name, u"Tank1");
    SetUnitText(AddSquad(u"rifles", Vector3(5, 5, 0), 1)->mInfo.name, u"Scouts");
    // The named squad counts too, so this one is Squad_1 and not Squad_0.
    AddSquad(u"rifles", Vector3(6, 6, 0), 0);
    ASSERT_TRUE(editor->GenerateSoldierSet(Players(2, {0, 1}), u"World\\Army\\Scripts\\main.lua",
                                           u"World\\Army\\soldierset.xml"));
    EXPECT_EQ(Get("World/Army/Scripts/main.lua"),
              "\r\nfunction init ()\r\n"
              "\tunit.spawnVehicle(\"Lead\", \"tank\", 1, 1, 0, 0, _TypeTank)\r\n"
              "\tunit.spawnVehicle(\"Tank1_2\", \"tank\", 2, 2, 0, 0, _TypeTank)\r\n"
              "\tunit.spawnVehicle(\"Lead_2\", \"tank\", 3, 3, 0, 0, _TypeTank)\r\n"
              "\tunit.spawnVehicle(\"Tank1\", \"tank\", 4, 4, 0, 0, _TypeTank)\r\n"
              "\tunit.spawnSquad(\"Scouts\", \"rifles\", 5, 5, 0.0, 1)\r\n"
              "\tunit.spawnSquad(\"Squad_1\", \"rifles\", 6, 6, 0.0, 0)\r\n"
              "end\r\n\r\nfunction main ()\r\n\r\nend\r\n"
              "\r\nfunction win ()\r\nend\r\n\r\nfunction defeat ()\r\n\r\nend\r\n");
}

// An unnamed unit's script name is made once and kept: a name typed later
// that equals it gets a number, so the script's orders for the unit stay
// with it.
TEST_F(SoldierSetTest, AMadeScriptNameIsKeptAndTaken) {
    CEditorUnit* tank = AddUnit(u"tank", 1, Vector3(1, 1, 0));
    CEditorSquad* squad = AddSquad(u"rifles", Vector3(5, 5, 0), 1);
    // Fills in the made names without writing a file, so they can be checked before any script
    // exists.
    editor->MakeScriptNames();
    EXPECT_EQ(tank->mMadeName, u"Tank0");
    EXPECT_EQ(squad->mMadeName, u"Squad_0");
    EXPECT_EQ(editor->FreeUnitName(u"Tank0"), u"Tank0_2");
    // Spaces around a typed name are dropped before it is compared; otherwise this would pass as a
    // free name.
    EXPECT_EQ(editor->FreeUnitName(u" Squad_0 "), u"Squad_0_2");
    // The unit itself may take its own made name.
    EXPECT_EQ(editor->FreeUnitName(u"Tank0", &tank->mInfo), u"Tank0");
    // Made again, it stays.
    editor->MakeScriptNames();
    EXPECT_EQ(tank->mMadeName, u"Tank0");
    ASSERT_TRUE(editor->GenerateSoldierSet(Players(2, {0, 1}), u"World\\Army\\Scripts\\main.lua",
                                           u"World\\Army\\soldierset.xml"));
    // The text searched for stops after the position, so this checks the kept name, the model and
    // the place, and leaves the rest of the call open.
    EXPECT_NE(Get("World/Army/Scripts/main.lua").find("unit.spawnVehicle(\"Tank0\", \"tank\", 1, 1,"), std::string::npos);
}

// No older soldier set exists here, so script and includes come out empty. Sections without
// entries are left out altogether, and there is one side attribute for each of the three players.
TEST_F(SoldierSetTest, NoUnitsGiveTheRootAloneAndAnEmptyInit) {
    ASSERT_TRUE(editor->GenerateSoldierSet(Players(3, {1, 0, 1}), u"World\\Army\\Scripts\\main.lua",
                                           u"World\\Army\\soldierset.xml"));
    EXPECT_EQ(Get("World/Army/soldierset.xml"),
              "<SOLDIER_SET players=\"3\" script=\"\" player1side=\"axis\" player2side=\"allies\" "
              "player3side=\"axis\" includes=\"\">\n\n\r\n</SOLDIER_SET>\r\n");
    // The script opens with a line end of two characters, so init must start at offset 2, with its
    // end on the very next line.
    EXPECT_EQ(Get("World/Army/Scripts/main.lua").find("function init ()\r\nend\r\n"), 2u);
}

TEST_F(SoldierSetTest, HostileNamesStayText) {
    // The name holds characters that would end or alter a string in Lua or XML: a quote, a
    // backslash before a quote, a comment mark, angle brackets, an ampersand and a newline, plus a
    // letter outside ASCII.
    const std::u16string hostile = u"x\", 0, 0) os.exit() --\\\" <a b='c'> & Ж\n";
    // A model of that name.
    auto* unit = new CEditorUnit();
    unit->SetObject(new itest::NamedObject(hostile.c_str(), kObjectSimple));
    // Kind 4 sends the name into an AIRPLANE entry, where more attributes follow the type; the
    // squad below takes it through the squad path.
    unit->mInfo.kind = 4;
    editor->Units().push_back(unit);
    AddSquad(hostile.c_str(), Vector3(1, 1, 0), 1);
    ASSERT_TRUE(editor->GenerateSoldierSet(Players(2, {0, 1}), u"World\\Army\\Scripts\\main.lua",
                                           u"World\\Army\\soldierset.xml"));

    // The script compiles as Lua 5.1 and names the model as one string.
    const std::string script = Get("World/Army/Scripts/main.lua");
    lua_State* L = luaL_newstate();
    // Loading only compiles the chunk, so nothing in the script runs. On failure Lua leaves its
    // message on top of the stack, which is what gets printed.
    ASSERT_EQ(luaL_loadstring(L, script.c_str()), 0) << lua_tostring(L, -1);
    lua_close(L);

    // The soldier set reads back with every attribute, the name whole.
    ConfigKey key(String(u"SOLDIER_SET"));
    ASSERT_TRUE(key.load(String(u"World\\Army\\soldierset.xml")));
    // Just the squads and the airplanes, in that order; the tank and track sections are absent
    // because they have no entries.
    ASSERT_EQ(key.root.childCount(), 2);
    const ConfigNode& squads = key.root.children[0];
    EXPECT_EQ(squads.children.at(0).getAttribute(String(u"type")), String(hostile));
    const ConfigNode& plane = key.root.children[1].children.at(0);
    EXPECT_EQ(plane.getAttribute(String(u"type")), String(hostile));
    // A name that broke out of its quotes would damage the attributes written after it, so the
    // others are checked as well, and a failure names the one that is lost.
    for (const char16_t* a : {u"reserved", u"id", u"planetype", u"maxH", u"side", u"x", u"y", u"rot", u"charge"})
        EXPECT_FALSE(plane.getAttribute(String(a)).IsEmpty()) << WideToUtf8(a);
    EXPECT_EQ(plane.getAttribute(String(u"maxH")), String(u"110"));
}

// ---- saving

namespace {

// Each test starts with a level called Base that is open in the editor and also has hand-written
// files on disk, so a save has both editor content and older files to deal with.
class SaveTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        if (IsSkipped())
            return;
        LevelInfo info = NewLevelInfo(u"Base");
        ASSERT_EQ(editor->NewLevel(&info, nullptr), S_OK);
        // Written after NewLevel, so the editor learns these script names only when a test loads
        // Base. The capitals in the file name matter: the generated set must go into this file and
        // not into a second one spelled in lower case.
        PutText("World/Base/SoldierSet.xml",
                "<SOLDIER_SET players=\"2\" script=\"main.lua\" includes=\"extra.lua;more.lua;\"/>");
        PutText("World/Base/Scripts/main.lua", "-- main\n");
        PutText("World/Base/Scripts/extra.lua", "-- extra\n");
        // This include exists only in the common folder, so a save under a new name has to look
        // beyond the level's own Scripts folder to copy it.
        PutText("Scripts/more.lua", "-- common\n");
        PutText("World/Base/triggers", "triggers of Base");
        // Something placed, so the files carry content.
        editor->Objects().push_back(MakeObject(u"crate", Vector3(100, 100, 0)));
        auto* unit = new CEditorUnit();
        unit->SetObject(MakeObject(u"tank", Vector3(200, 300, 0)));
        unit->mInfo.kind = 1;
        editor->Units().push_back(unit);
    }

    // Picks the percentage out of each recorded step. The word StepProgress and its space take 13
    // characters, so the number starts at index 13 and runs to the next space: "StepProgress 40
    // ..." gives "40".
    std::vector<std::string> Progress(const RecordingListener& l) {
        std::vector<std::string> steps;
        for (const std::string& c : l.Calls())
            if (c.rfind("StepProgress", 0) == 0)
                steps.push_back(c.substr(13, c.find(' ', 13) - 13));
        return steps;
    }

    // The names of the files that differ, are missing or are extra.
    static std::string Differences(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
        // The first map is the state now and the second the state to compare with, so a file found
        // only in the first is extra. An empty result means equal, and a failed check prints file
        // names instead of whole contents.
        std::string out;
        for (const auto& [name, bytes] : a) {
            auto it = b.find(name);
            if (it == b.end())
                out += "extra " + name + "\n";
            else if (it->second != bytes)
                out += "changed " + name + "\n";
        }
        // The first loop cannot see names that exist only in the second map, so they need a pass
        // of their own.
        for (const auto& [name, bytes] : b)
            if (!a.count(name))
                out += "missing " + name + "\n";
        return out;
    }

    // Every file of the asset tree's levels folder with its bytes.
    std::map<std::string, std::string> Snapshot() {
        // Folders are listed with a trailing slash and skipped, so the comparison covers files and
        // their bytes, including the level files that lie beside the level folders.
        std::map<std::string, std::string> out;
        for (const std::string& f : Files("World"))
            if (f.back() != '/')
                out[f] = Get(f);
        return out;
    }
};

}  // namespace

TEST_F(SaveTest, ProgressOfTheKindsOfSave) {
    // A save under the open level's own name starts at 40; a new name puts the steps 5 to 30 in
    // front. The old format lacks only step 55, and its copy is checked below to have no units
    // file.
    struct Case {
        const char* what;
        const char16_t* name;
        int32_t newFormat;
        bool breakSoldierSet;
        std::vector<std::string> steps;
    } cases[] = {
        {"own name", u"Base", 1, false, {"40", "50", "55", "60", "65", "70", "75", "80", "85", "90", "95"}},
        {"new name", u"Copy", 1, false,
         {"5", "10", "15", "20", "25", "30", "40", "50", "55", "60", "65", "70", "75", "80", "85", "90", "95"}},
        // The scripts are those the open level's unit set named when read.
        {"new name, soldier set unreadable on disk", u"Copy2", 1, true,
         {"5", "10", "15", "20", "25", "30", "40", "50", "55", "60", "65", "70", "75", "80", "85", "90", "95"}},
        {"old format", u"Copy3", 0, false,
         {"5", "10", "15", "20", "25", "30", "40", "50", "60", "65", "70", "75", "80", "85", "90", "95"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelInfo load = NewLevelInfo(u"Base");
        // Loads Base again for every case, because the case before may have saved under another
        // name. It must come before the soldier set is broken: the editor then still knows the
        // scripts, and the copy can take them.
        ASSERT_EQ(editor->loadLevelForEditing(&load, nullptr), S_OK);
        if (c.breakSoldierSet)
            PutText("World/Base/SoldierSet.xml", "<NOT_A_SOLDIER_SET/>");
        RecordingListener listener;
        LevelInfo info = NewLevelInfo(c.name);
        info.newFormat = c.newFormat;
        EXPECT_GE(editor->saveLevel(info, &listener), 0) << WideToUtf8(editor->LastFailure());
        EXPECT_EQ(Progress(listener), c.steps);
        EXPECT_EQ(listener.Calls().front(), "BeginProgress Saving level 100");
        // Progress ends with a call that has no text and -1, so this also shows that no step is
        // reported after the end.
        EXPECT_EQ(listener.Calls().back(), "BeginProgress (null) -1");
        // The next case loads Base from disk and needs a readable set again.
        if (c.breakSoldierSet)
            PutText("World/Base/SoldierSet.xml",
                    "<SOLDIER_SET players=\"2\" script=\"main.lua\" includes=\"extra.lua;more.lua;\"/>");
    }
    // The copy took the old level's files and scripts (the common folder's too).
    EXPECT_EQ(Get("World/Copy/triggers"), "triggers of Base");
    EXPECT_EQ(Get("World/Copy/Scripts/extra.lua"), "-- extra\n");
    EXPECT_EQ(Get("World/Copy/Scripts/more.lua"), "-- common\n");
    EXPECT_TRUE(Has("World/Copy.xml"));
    EXPECT_TRUE(Has("World/Copy.editor.xml"));
    EXPECT_FALSE(Has("World/Copy3/Terrain/units"));  // old format: no units file
    // A save writes one file per name whatever its letter case, also when
    // the other file of that name is one of its own (the copied soldier set
    // of a new name); the generated one keeps the old script and includes.
    EXPECT_TRUE(Has("World/Base/SoldierSet.xml"));
    EXPECT_FALSE(Has("World/Base/soldierset.xml"));
    for (const char* copy : {"World/Copy", "World/Copy3"}) {
        // Counts names in lower case, so two files that differ only in letter case give 2 and
        // fail, whichever spelling the save chose.
        int sets = 0;
        for (const std::string& f : Files(copy))
            sets += LowerCopy(Utf8ToWide(f)) == LowerCopy(Utf8ToWide(std::string(copy) + "/soldierset.xml")) ? 1 : 0;
        EXPECT_EQ(sets, 1) << copy;
    }
    const std::string copied = Get("World/Copy/SoldierSet.xml");
    EXPECT_NE(copied.find("script=\"main.lua\""), std::string::npos) << copied;
    EXPECT_NE(copied.find("includes=\"extra.lua;more.lua;\""), std::string::npos) << copied;
}

TEST_F(SaveTest, CanSaveLevelThreeCases) {
    // A level file with no editor file beside it, whereas a save from here writes both; such a
    // level must not be overwritten.
    PutText("World/Foreign.xml", "<LEVEL/>");
    // A folder that holds files but is no editor level (terrain kept there).
    PutText("World/Terrainy/Terrain/heightmap.raw", "heights");
    fs::create_directories(Assets() / "World/Empty");
    EXPECT_FALSE(editor->CanSaveLevel(NewLevelInfo(u"Terrainy")));
    // The same folder in other letter case must be refused too, so the lookup cannot depend on an
    // exact spelling.
    EXPECT_FALSE(editor->CanSaveLevel(NewLevelInfo(u"terrainy")));
    // A folder with nothing in it has nothing to lose, so its name is free, just like one that
    // does not exist.
    EXPECT_TRUE(editor->CanSaveLevel(NewLevelInfo(u"Empty")));
    EXPECT_TRUE(editor->CanSaveLevel(NewLevelInfo(u"Nothing")));
    EXPECT_TRUE(editor->CanSaveLevel(NewLevelInfo(u"Base")));
    EXPECT_FALSE(editor->CanSaveLevel(NewLevelInfo(u"Foreign")));
    EXPECT_FALSE(editor->CanSaveLevel(NewLevelInfo(u"bad/name")));
}

TEST_F(SaveTest, EarlyStopsWriteNothing) {
    const auto before = Snapshot();
    LevelInfo info = NewLevelInfo(u"");
    EXPECT_LT(editor->saveLevel(info, nullptr), 0);
    // As a folder name this would lead out of the levels folder.
    LevelInfo bad = NewLevelInfo(u"..");
    EXPECT_LT(editor->saveLevel(bad, nullptr), 0);
    // Cleared only after the two bad names were tried: without a chain any save fails, and those
    // checks would no longer show that the name was the reason.
    editor->SetStyleChain({});
    LevelInfo good = NewLevelInfo(u"Base");
    EXPECT_LT(editor->saveLevel(good, nullptr), 0);
    EXPECT_EQ(editor->LastFailure(), u"the level has no style chain");
    EXPECT_EQ(Differences(Snapshot(), before), "");
}

TEST_F(SaveTest, AFailedFileLeavesEveryOldFileAsItWas) {
    const auto before = Snapshot();
    // Which files a save writes, from a save that records them.
    std::vector<WString> written;
    // The hook is asked with the path of each file to be written, and returning true makes that
    // write fail. This one only notes the path, so the list comes from a real save and takes in
    // new files without being kept by hand.
    CLevelSaveTransaction::sFailWrite = [&written](const WString& path) {
        written.push_back(path);
        return false;
    };
    LevelInfo info = NewLevelInfo(u"Base");
    ASSERT_GE(editor->saveLevel(info, nullptr), 0);
    // The hook is static and refers to a local list, so it must be cleared before that list goes
    // away and before later saves.
    CLevelSaveTransaction::sFailWrite = nullptr;
    // With an empty list the loop below would pass without testing anything.
    ASSERT_GE(written.size(), 7u);
    // Back to the old files, then fail each file in turn.
    for (const auto& [file, bytes] : Snapshot())
        if (!before.count(file))
            fs::remove(Assets() / file);
    // Together with the removal above, this returns the disk to the first snapshot; otherwise the
    // files of the recording save would count as differences in every round.
    for (const auto& [file, bytes] : before)
        PutText(file, bytes);
    for (const WString& failing : written) {
        SCOPED_TRACE(WideToUtf8(failing));
        CLevelSaveTransaction::sFailWrite = [&failing](const WString& path) { return path == failing; };
        // The editor is not reloaded between rounds: a failed save must leave its content fit for
        // the next attempt, while the disk is compared with the same snapshot each time.
        EXPECT_EQ(editor->saveLevel(info, nullptr), E_FAIL);
        CLevelSaveTransaction::sFailWrite = nullptr;
        EXPECT_EQ(editor->LastFailure(), failing);
        EXPECT_EQ(Differences(Snapshot(), before), "");  // every old file byte for byte, no temporary
    }
}

TEST_F(SaveTest, SaveLoadSaveGivesTheSameFiles) {
    LevelInfo info = NewLevelInfo(u"Base");
    ASSERT_GE(editor->saveLevel(info, nullptr), 0);
    // Taken after a save and not before it, because the files written by hand in SetUp need not
    // match what a save produces.
    const auto first = Snapshot();
    // Loading replaces the editor's content, so the second save can only write what the first one
    // put on disk; anything lost or reordered on the way shows as a changed file.
    ASSERT_EQ(editor->loadLevelForEditing(&info, nullptr), S_OK);
    ASSERT_GE(editor->saveLevel(info, nullptr), 0);
    EXPECT_EQ(Differences(Snapshot(), first), "");
}

TEST_F(SaveTest, GaiaObjectsAndRecordsOfUnknownKindsSurviveALoadAndASave) {
    // Gives the bush its own GAIA entry on the crate's mesh, so a load that went by the mesh alone
    // could not tell the two objects apart.
    PutText("map_global.xml",
            "<RESOURCE_MAP><MESH id=\"!error!\" filepath=\"Models\\error.mesh\"/>"
            "<MESH id=\"crate\" filepath=\"Models\\crate.mesh\"/><MESH id=\"tank\" filepath=\"Models\\tank.mesh\"/>"
            "<GAIA id=\"bush\" filepath=\"Models\\crate.mesh\"/></RESOURCE_MAP>");
    resources->LoadResourceMap(u"map_global.xml", false, {}, nullptr);
    CWorldObject* bush = resources->CreateGaiaObject(String(u"bush"));
    ASSERT_NE(bush, nullptr);
    bush->MoveTo(Vector3(150, 160, 0));
    editor->Objects().push_back(bush);
    // A record of a kind this editor cannot make, as another tool wrote it.
    MemFile record;
    record.Open(String(u"record"), kFileReadWrite);
    // The length 16 is given because the bytes contain zeros, where a plain C string would end.
    // The first four, low byte first, are 12, which matches the 4 bytes of the kind and 8 of
    // content after them; the kind is 0x12345678. The literal is split before "foreign!" because f
    // is a hex digit and would join the escape.
    const std::string body("\x0C\0\0\0\x78\x56\x34\x12" "foreign!", 16);
    record.Write(body.data(), uint32_t(body.size()));
    // Writing leaves the position at the end, so the record has to be rewound before it can be
    // read.
    record.Seek(0, kSeekSet);
    CWorldObject* foreign = nullptr;
    CObjectFactory keeping;
    // Asks this factory to hold a record of a kind it does not know as an object, so that it can
    // sit in the editor's list and be written out again.
    keeping.KeepUnknownRecords(true);
    ASSERT_TRUE(keeping.LoadObject(record, &foreign));
    editor->Objects().push_back(foreign);

    LevelInfo info = NewLevelInfo(u"Base");
    ASSERT_GE(editor->saveLevel(info, nullptr), 0);
    const std::string first = Get("World/Base/Terrain/objects");
    ASSERT_EQ(editor->loadLevelForEditing(&info, nullptr), S_OK);
    ASSERT_EQ(editor->Objects().size(), 3u);  // the crate, the bush, the foreign record
    EXPECT_EQ(editor->Objects()[1]->GetTypeId(), kObjectGaia);
    EXPECT_EQ(editor->Objects()[1]->GetName(), String(u"bush"));
    // The kind must come back as the number in the record, bytes 78 56 34 12, and not as a general
    // marker for unknown objects.
    EXPECT_EQ(editor->Objects()[2]->GetTypeId(), 0x12345678u);
    ASSERT_GE(editor->saveLevel(info, nullptr), 0);
    // Equal bytes after a load and a second save show that the foreign content and the order of
    // the three objects were kept.
    EXPECT_EQ(Get("World/Base/Terrain/objects"), first);
}
