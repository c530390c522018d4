// The level description file: the side-effect-free reader in both key forms,
// the apply step of a load, the writer, the level info and the soldier set's
// sides; the game manager's reader beside the editor's.

#include <cstring>

#include "Engine/core/Config.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Signals.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/world/World.h"
#include "Engine/interface/GameManager.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelHooks.h"
#include "InterfaceTestEnv.h"

using namespace itest;

namespace {

// Parses XML text, and the same tree written in the binary key form.
struct BothForms {
    // Both start false, so a step of ParseBoth that gives up early leaves the forms after it
    // marked as failed.
    bool okText = false, okBinary = false;
    ParsedLevelDescription text, binary;
};

// Reads the XML into a key and parses it, writes that same key in binary form, loads the bytes
// into a second key and parses again. Any difference between the two results must then come from
// the key form.
BothForms ParseBoth(const std::string& xml) {
    BothForms r;
    ConfigKey key(String(u"LEVEL"));
    if (!key.loadFromBytes(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), String(u"test.xml")))
        return r;
    // A refused description does not end the function. The binary form is still tried, which lets
    // the refusal rows check both forms.
    r.okText = ParseLevelDescription(key, u"test.xml", r.text);
    std::vector<uint8_t> bin;
    if (!key.writeBinary(bin))
        return r;
    ConfigKey back(String(u"LEVEL"));
    if (!back.loadFromBytes(bin.data(), bin.size(), String(u"test.xml")))
        return r;
    // The same loadFromBytes call took both inputs, so the key must have told the binary form from
    // the bytes.
    EXPECT_TRUE(back.binary);
    r.okBinary = ParseLevelDescription(back, u"test.xml", r.binary);
    return r;
}

// Compares floats exactly, which is right here because both sides come from the same text. A field
// added to LevelDescription has to be added here as well, or a difference in it goes unseen.
bool SameDescription(const LevelDescription& a, const LevelDescription& b) {
    bool same = a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
                a.minute == b.minute && a.sec == b.sec && a.season == b.season && a.scale == b.scale &&
                a.ambientFactor == b.ambientFactor && a.directFactor == b.directFactor &&
                a.cameraPos == b.cameraPos && a.cameraTarget == b.cameraTarget && a.levelPath == b.levelPath &&
                a.levelFile == b.levelFile && a.resourcesFile == b.resourcesFile &&
                a.dynResourcesFile == b.dynResourcesFile && a.areasFile == b.areasFile &&
                a.coversFile == b.coversFile && a.decalsFile == b.decalsFile &&
                a.soldierSetFile == b.soldierSetFile && a.triggersFile == b.triggersFile &&
                a.strategicPointsFile == b.strategicPointsFile && a.soundMapFile == b.soundMapFile &&
                a.voicesFile == b.voicesFile && a.multiplayerNum == b.multiplayerNum &&
                a.multiplayerName == b.multiplayerName && a.sizeVerts == b.sizeVerts &&
                a.sizeMetres == b.sizeMetres && a.maxHeight == b.maxHeight && a.xMin == b.xMin &&
                a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax && a.waterLevel == b.waterLevel;
    for (int i = 0; i < LevelDescription::kTextureCount; ++i)
        same = same && a.terrainTextures[i] == b.terrainTextures[i];
    return same;
}

// Gives values that differ from the reader's defaults in most places, so a field that was not read
// stands out. LIMITS leaves out ymax on purpose, and there are only three textures.
const char* kFull = R"(<LEVEL>
  <LEVELPATH path="Bridge\"/>
  <TIME year="1943" month="7" day="5" hour="4" minute="30" sec="9" scale="3" amb="0.75" dir="1.25" season="winter"/>
  <TERRAIN size_verts="512" size_metres="2048" max_height="500" border_limit="400" water_level="12"/>
  <LIMITS xmin="300" xmax="1700" ymin="350"/>
  <CAMERA pos="100;200;300;" targ="110;210;290;"/>
  <TERRAIN_TEXTURES><A filepath="t0.dds"/><B filepath="t1.dds"/><C filepath="t2.dds"/></TERRAIN_TEXTURES>
  <RESOURCES filepath="Resources.xml"/><DYNRESOURCES filepath="DynResources.xml"/>
  <AREAS filepath="Areas"/><COVERS filepath="Covers"/><DECALS filepath="Decals.xml"/>
  <SOLDIERSET filepath="SoldierSet.xml"/><TRIGGERS filepath="triggers"/>
  <STRATEGIC_POINTS filepath="StrategicPoints.xml"/><SOUNDMAP filepath="SoundMap.xml"/>
  <VOICES filepath="Voices.xml"/>
  <MULTIPLAYER num="4" name="mp_bridge" USSR="1"/>
</LEVEL>)";

// The attributes are pasted in as they are, so the caller must pass valid, already escaped
// attribute text.
std::string WithTerrain(const std::string& attrs) { return "<LEVEL><TERRAIN " + attrs + "/></LEVEL>"; }

}  // namespace

TEST(LevelDescriptionReader, FullFileInBothForms) {
    const BothForms r = ParseBoth(kFull);
    ASSERT_TRUE(r.okText);
    ASSERT_TRUE(r.okBinary);
    // Because the two descriptions are equal, the field checks below on the text form hold for the
    // binary form too.
    EXPECT_TRUE(SameDescription(r.text.desc, r.binary.desc));
    const LevelDescription& d = r.text.desc;
    EXPECT_EQ(d.levelPath, String(u"Bridge\\"));
    // Not in the XML: the reader fills it from the file name passed in.
    EXPECT_EQ(d.levelFile, String(u"test.xml"));
    EXPECT_EQ(d.year, 1943);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 5);
    EXPECT_EQ(d.hour, 4);
    EXPECT_EQ(d.minute, 30);
    EXPECT_EQ(d.sec, 9);
    EXPECT_EQ(d.scale, 3.0);
    EXPECT_EQ(d.ambientFactor, 0.75f);
    EXPECT_EQ(d.directFactor, 1.25f);
    // Winter has index 0. The word itself is kept beside the index, because the style chain is
    // made of words.
    EXPECT_EQ(d.season, 0);
    EXPECT_TRUE(r.text.hasTime);
    EXPECT_EQ(r.text.seasonWord, u"winter");
    EXPECT_EQ(d.sizeVerts, 512);
    EXPECT_EQ(d.sizeMetres, 2048.0f);
    EXPECT_EQ(d.maxHeight, 500.0f);
    EXPECT_EQ(r.text.sizeIndex, 1);
    // LIMITS overrides one by one; a missing one takes 1600.
    EXPECT_EQ(d.xMin, 300.0f);
    EXPECT_EQ(d.xMax, 1700.0f);
    EXPECT_EQ(d.yMin, 350.0f);
    // The fixed 1600, not a value worked out from the 2048 metres or from border_limit 400: once
    // LIMITS is there, it decides all four sides.
    EXPECT_EQ(d.yMax, 1600.0f);
    EXPECT_EQ(d.waterLevel, 12.0f);
    EXPECT_EQ(d.cameraPos, Vector3(100, 200, 300));
    EXPECT_EQ(d.cameraTarget, Vector3(110, 210, 290));
    EXPECT_EQ(d.terrainTextures[2], String(u"t2.dds"));
    // Three children fill slots 0 to 2, and the slots after them stay empty.
    EXPECT_TRUE(d.terrainTextures[3].IsEmpty());
    EXPECT_EQ(d.soldierSetFile, String(u"SoldierSet.xml"));
    EXPECT_EQ(d.strategicPointsFile, String(u"StrategicPoints.xml"));
    EXPECT_EQ(d.triggersFile, String(u"triggers"));
    EXPECT_EQ(d.voicesFile, String(u"Voices.xml"));
    EXPECT_EQ(d.multiplayerNum, 4);
    EXPECT_EQ(d.multiplayerName, String(u"mp_bridge"));
    EXPECT_EQ(r.text.ussr, 1);
}

// An empty LEVEL gives the reader's defaults, whatever was read before.
TEST(LevelDescriptionReader, EmptyLevelGivesTheDefaults) {
    ASSERT_TRUE(ParseBoth(kFull).okText);  // a first read changes nothing later
    const BothForms r = ParseBoth("<LEVEL/>");
    ASSERT_TRUE(r.okText);
    ASSERT_TRUE(r.okBinary);
    EXPECT_TRUE(SameDescription(r.text.desc, r.binary.desc));
    const LevelDescription& d = r.text.desc;
    EXPECT_FALSE(r.text.hasTime);
    EXPECT_FALSE(r.text.hasTerrain);
    EXPECT_EQ(d.year, 1941);
    EXPECT_EQ(d.month, 6);
    EXPECT_EQ(d.day, 22);
    EXPECT_EQ(d.hour, 10);
    EXPECT_EQ(d.minute, 12);
    EXPECT_EQ(d.sec, 34);
    EXPECT_EQ(d.season, 2);
    EXPECT_EQ(d.sizeVerts, 2048);
    EXPECT_EQ(d.sizeMetres, 8192.0f);
    EXPECT_EQ(d.maxHeight, 3276.75f);
    EXPECT_EQ(d.xMin, 1600.0f);
    // The far limit is the size less the border: 8192 - 1600 = 6592.
    EXPECT_EQ(d.xMax, 6592.0f);
    EXPECT_EQ(d.yMin, 1600.0f);
    EXPECT_EQ(d.yMax, 6592.0f);
    EXPECT_EQ(d.waterLevel, 65.0f);
    // Without CAMERA the view starts over the middle of the map, 8192 / 2 = 4096, at height 170.
    EXPECT_EQ(d.cameraPos, Vector3(4096, 4096, 170));
    EXPECT_TRUE(d.levelPath.IsEmpty());
    for (const String* f : {&d.terrainTextures[0], &d.multiplayerName})
        EXPECT_TRUE(f->IsEmpty());
    // A missing file-name section names the list's file.
    const struct {
        // Points into the parsed description, so r must stay alive while the table is used.
        const String* field;
        const char16_t* name;
    } names[] = {{&d.resourcesFile, u"Resources.xml"},        {&d.dynResourcesFile, u"DynResources.xml"},
                 {&d.soundMapFile, u"SoundMap.xml"},          {&d.voicesFile, u"Voices.xml"},
                 {&d.areasFile, u"Areas"},                    {&d.coversFile, u"Covers"},
                 {&d.decalsFile, u"Decals.xml"},              {&d.soldierSetFile, u"SoldierSet.xml"},
                 {&d.triggersFile, u"Triggers"},              {&d.strategicPointsFile, u"StrategicPoints.xml"}};
    for (const auto& n : names)
        EXPECT_EQ(*n.field, String(n.name));
    EXPECT_EQ(d.multiplayerNum, 0);
    EXPECT_EQ(r.text.ussr, 0);
}

TEST(LevelDescriptionReader, CasesTable) {
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
        // Runs once for each form, so it may look only at its argument. Rows that expect a refusal
        // pass null.
        std::function<void(const ParsedLevelDescription&)> check;
    } cases[] = {
        {"season Winter with a capital", "<LEVEL><TIME season=\"Winter\"/></LEVEL>", true,
         [](const ParsedLevelDescription& p) {
             // The season word is matched with its case. "Winter" is not "winter", so the index
             // stays at the default 2, while the word is kept as it was written.
             EXPECT_EQ(p.desc.season, 2);
             EXPECT_EQ(p.seasonWord, u"Winter");
         }},
        {"size_verts 300 selects index 3", WithTerrain("size_verts=\"300\" size_metres=\"1200\""), true,
         [](const ParsedLevelDescription& p) {
             // 300 is accepted although it is an unusual size; in the full file 512 gave index 1.
             EXPECT_EQ(p.sizeIndex, 3);
             EXPECT_EQ(p.desc.sizeVerts, 300);
             // The limit is not held at zero: 1200 - 1600 = -400 is kept as it comes out.
             EXPECT_EQ(p.desc.xMax, 1200.0f - 1600.0f);
         }},
        {"ten texture children fill eight",
         "<LEVEL><TERRAIN_TEXTURES><a filepath=\"0\"/><a filepath=\"1\"/><a filepath=\"2\"/><a filepath=\"3\"/>"
         "<a filepath=\"4\"/><a filepath=\"5\"/><a filepath=\"6\"/><a filepath=\"7\"/><a filepath=\"8\"/>"
         "<a filepath=\"9\"/></TERRAIN_TEXTURES></LEVEL>",
         true,
         [](const ParsedLevelDescription& p) {
             // Slots are filled in the order of the children, whatever their names. The ninth and
             // tenth are dropped without an error.
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(p.desc.terrainTextures[i], String(Format(u"%d", i)));
         }},
        {"camera pos without its last ';'", "<LEVEL><TERRAIN size_metres=\"2048\" size_verts=\"512\"/>"
                                           "<CAMERA pos=\"1;2;3\" targ=\"5;6;7;\"/></LEVEL>",
         true,
         [](const ParsedLevelDescription& p) {
             // The third number counts only with its closing ';'. The whole position then falls
             // back to the middle of the map, 2048 / 2 = 1024, at height 170, and the target is
             // still read by itself.
             EXPECT_EQ(p.desc.cameraPos, Vector3(1024, 1024, 170));
             EXPECT_EQ(p.desc.cameraTarget, Vector3(5, 6, 7));
         }},
        {"camera targ missing follows pos", "<LEVEL><CAMERA pos=\"10;20;30;\"/></LEVEL>", true,
         [](const ParsedLevelDescription& p) {
             // The default target is an offset from the position: 10 + 77.3 = 87.3 across, 20
             // unchanged, and 30 - 63.44 = -33.44 in height, so the camera looks down.
             EXPECT_EQ(p.desc.cameraTarget, Vector3(10 + 77.3f, 20, 30 - 63.44f));
         }},
        {"multiplayer missing", "<LEVEL><TIME/></LEVEL>", true,
         [](const ParsedLevelDescription& p) {
             EXPECT_EQ(p.ussr, 0);
             EXPECT_TRUE(p.hasTime);
             // A TIME without a season still yields a word, and it is the one for the default
             // index.
             EXPECT_EQ(p.seasonWord, u"summer");
         }},
        {"size_metres 0 refused", WithTerrain("size_metres=\"0\""), false, nullptr},
        {"size_metres negative refused", WithTerrain("size_metres=\"-5\""), false, nullptr},
        {"size_verts 0 refused", WithTerrain("size_verts=\"0\""), false, nullptr},
        {"size_verts above 2048 refused", WithTerrain("size_verts=\"4096\""), false, nullptr},
        {"another root refused", "<LEVELS/>", false, nullptr},
        // Values that are not finite would reach the camera, limits and water.
        {"water level nan refused", WithTerrain("water_level=\"nan\""), false, nullptr},
        {"max height inf refused", WithTerrain("max_height=\"inf\""), false, nullptr},
        {"limit infinity refused", "<LEVEL><LIMITS xmin=\"-infinity\" xmax=\"1\" ymin=\"1\" ymax=\"1\"/></LEVEL>", false,
         nullptr},
        {"camera nan refused", "<LEVEL><CAMERA pos=\"nan;1;2;\" targ=\"5;6;7;\"/></LEVEL>", false, nullptr},
        {"camera target inf refused", "<LEVEL><CAMERA pos=\"1;1;2;\" targ=\"5;inf;7;\"/></LEVEL>", false, nullptr},
        {"light factor nan refused", "<LEVEL><TIME amb=\"nan\"/></LEVEL>", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BothForms r = ParseBoth(c.xml);
        EXPECT_EQ(r.okText, c.ok);
        EXPECT_EQ(r.okBinary, c.ok);
        // A refused row has no description worth checking, and its check is null.
        if (c.ok && c.check) {
            c.check(r.text);
            c.check(r.binary);
        }
    }
}

// ---- the editor manager's side, through a scratch asset tree

namespace {

// Collects the hook calls in order, so a test can see both how often and with which value the
// apply step ran.
struct ApplyLog {
    std::vector<std::string> calls;
};

class LevelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        LevelHookSet& h = LevelHooks();
        // The hook set is global, so it starts from a clean one before the test puts in the single
        // hook it watches.
        h = LevelHookSet{};
        h.setSideZeroUssr = [this](bool on) { log.calls.push_back(on ? "ussr on" : "ussr off"); };
        // Also global: without this a description loaded by an earlier test would still be there.
        gLevelDescription() = LevelDescription{};
    }
    // The hook holds a pointer to this fixture and must be gone before the fixture is.
    void TearDown() override { LevelHooks() = LevelHookSet{}; }

    AssetTree tree;
    ApplyLog log;
    // The signals, console and world are declared ahead of the editor, so they exist when it is
    // built and outlast it. The editor gets no reference to them, yet its load changes the world's
    // light factors.
    CSignalManager signals;
    CCmdManager console;
    CWorld world;
    CEditorManager editor;
};

}  // namespace

TEST_F(LevelFileTest, LoadAppliesWhatTheFileSays) {
    tree.Put("World/bridge.xml", kFull);
    ASSERT_TRUE(editor.loadLevelInfo(u"bridge.xml"));
    EXPECT_EQ(gLevelDescription().levelPath, String(u"Bridge\\"));
    EXPECT_EQ(gLevelDescription().levelFile, String(u"bridge.xml"));
    EXPECT_EQ(log.calls, std::vector<std::string>{"ussr on"});
    EXPECT_EQ(CEditorRenderer::GetViewDistance(), 500.0f);
    EXPECT_EQ(CEditorRenderer::GetFogStart(), 500.0f);
    // Fog ends at twice the distance where it starts: 500 and 1000.
    EXPECT_EQ(CEditorRenderer::GetFogEnd(), 1000.0f);
    EXPECT_EQ(world.mAmbientFactor, 0.75f);
    EXPECT_EQ(world.mDirectFactor, 1.25f);
    EXPECT_EQ(editor.GetStyleChain(), std::vector<WString>{u"winter"});

    // Without TIME and TERRAIN: no light factors, no renderer change, side flag off.
    log.calls.clear();
    // 9 and 777 appear in neither file, so finding them again shows that the load left both values
    // alone.
    world.mAmbientFactor = 9.0f;
    CEditorRenderer::SetViewDistance(777.0f);
    tree.Put("World/bare.xml", "<LEVEL/>");
    ASSERT_TRUE(editor.loadLevelInfo(u"bare.xml"));
    EXPECT_EQ(log.calls, std::vector<std::string>{"ussr off"});
    EXPECT_EQ(world.mAmbientFactor, 9.0f);
    EXPECT_EQ(CEditorRenderer::GetViewDistance(), 777.0f);
    // The bare file names no season, so the chain still holds the winter of the first load.
    EXPECT_EQ(editor.GetStyleChain(), std::vector<WString>{u"winter"});
}

TEST_F(LevelFileTest, AFileThatCannotBeReadChangesNothing) {
    tree.Put("World/bridge.xml", kFull);
    // A good load comes first, so that a failed one which cleared or half filled the description
    // would be noticed.
    ASSERT_TRUE(editor.loadLevelInfo(u"bridge.xml"));
    log.calls.clear();
    tree.Put("World/broken.xml", "<LEVEL><TIME");
    tree.Put("World/huge.xml", WithTerrain("size_verts=\"100000\""));
    // Four ways to fail: no such file, XML cut off in the middle, a terrain size above the 2048
    // limit, and a path that leads out of the World folder.
    for (const char16_t* name : {u"missing.xml", u"broken.xml", u"huge.xml", u"..\\escape.xml"}) {
        EXPECT_FALSE(editor.loadLevelInfo(name));
        EXPECT_EQ(gLevelDescription().levelPath, String(u"Bridge\\"));
    }
    // No side was set, so the failures were found before the apply step began.
    EXPECT_TRUE(log.calls.empty());
    const auto lines = MainLogLines();
    bool reported = false;
    // Both pieces must be in the same log line; found in different lines they would not count.
    for (const std::string& l : lines)
        reported = reported || (l.find("EditorManager(") != std::string::npos &&
                                l.find("Cannot open level description file World\\missing.xml") != std::string::npos);
    EXPECT_TRUE(reported);
}

TEST_F(LevelFileTest, BothReadersGiveEqualRecords) {
    tree.Put("World/bridge.xml", kFull);
    CGameManager game;
    // A chain that differs from the file's winter, so a change by the game's reader would show.
    editor.SetStyleChain({u"summer", u"town"});
    ASSERT_TRUE(game.loadLevelInfo(u"bridge.xml"));
    // The game's reader leaves the style chain and the renderer alone.
    CEditorRenderer::SetViewDistance(777.0f);
    ASSERT_TRUE(game.loadLevelInfo(u"bridge.xml"));
    EXPECT_EQ(CEditorRenderer::GetViewDistance(), 777.0f);
    EXPECT_EQ(editor.GetStyleChain(), (std::vector<WString>{u"summer", u"town"}));
    // One entry for each of the two loads: the game's reader sets the side flag as the editor's
    // does.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"ussr on", "ussr on"}));
    EXPECT_EQ(world.mAmbientFactor, 0.75f);
    ASSERT_TRUE(editor.loadLevelInfo(u"bridge.xml"));
    // The two managers fill separate globals, which is why they can be compared after both loads.
    EXPECT_TRUE(SameDescription(gLevelDescription(), gGameLevelDescription()));
}

TEST_F(LevelFileTest, EditorFileOfThreeStylesByteForByte) {
    // The final backslash is part of the path but not of the file name: "Town\" leads to
    // Town.editor.xml.
    gLevelDescription().levelPath = String(u"Town\\");
    ASSERT_TRUE(editor.CreateLevelFile({u"summer", u"town", u"ruins"}, true));
    // The chain runs from the outside in, so each style is nested in the one before it and the
    // last closes itself. Tabs and CRLF line ends are part of the expected bytes.
    const std::string expected =
        "<EDITOR>\r\n"
        "\t<STYLE id=\"summer\">\r\n"
        "\t\t<STYLE id=\"town\">\r\n"
        "\t\t\t<STYLE id=\"ruins\" />\r\n"
        "\t\t</STYLE>\r\n"
        "\t</STYLE>\r\n"
        "</EDITOR>\r\n";
    EXPECT_EQ(tree.Get("World/Town.editor.xml"), expected);
    editor.SetNewFormat(true);
    // Writes the same file name again. The new content replaces the old three-style file and does
    // not add to it.
    ASSERT_TRUE(editor.CreateLevelFile({u"winter"}, true));
    EXPECT_EQ(tree.Get("World/Town.editor.xml"), "<EDITOR new_format=\"1\" >\r\n\t<STYLE id=\"winter\" />\r\n</EDITOR>\r\n");
    // The chain reads back through LoadStyle.
    editor.LoadStyle(u"Town");
    EXPECT_EQ(editor.GetStyleChain(), std::vector<WString>{u"winter"});
}

TEST_F(LevelFileTest, WriteThenReadKeepsTheLevelsOwnValues) {
    LevelDescription& d = gLevelDescription();
    d.levelPath = String(u"Ridge\\");
    d.year = 1944;
    d.month = 12;
    d.day = 16;
    d.hour = 5;
    d.minute = 35;
    d.sec = 2;
    d.scale = 7.0;
    // 0.6 and 1.7 have no exact binary form, so the writer must print enough digits for the reader
    // to get the same float back.
    d.ambientFactor = 0.6f;
    d.directFactor = 1.7f;
    d.sizeVerts = 1024;
    d.sizeMetres = 4096.0f;
    d.xMin = 700.0f;
    d.xMax = 3000.5f;
    d.yMin = 900.0f;
    d.yMax = 3100.0f;
    // Quotes, the ampersand and angle brackets have to be escaped inside an attribute; the name on
    // the next line does the same job for text outside ASCII.
    d.resourcesFile = String(u"Res \"quoted\" & <more>.xml");
    d.multiplayerName = String(u"Высота 112");
    d.soldierSetFile = String(u"SoldierSet.xml");
    ASSERT_TRUE(editor.CreateLevelFile({u"winter", u"лес"}, true));

    // A copy, since d refers to the global that the next line resets. After that reset, the values
    // read below must come from the file.
    const LevelDescription written = d;
    d = LevelDescription{};
    ASSERT_TRUE(editor.loadLevelInfo(u"Ridge.xml"));
    const LevelDescription& r = gLevelDescription();
    EXPECT_EQ(r.year, 1944);
    EXPECT_EQ(r.month, 12);
    EXPECT_EQ(r.day, 16);
    EXPECT_EQ(r.hour, 5);
    EXPECT_EQ(r.minute, 35);
    EXPECT_EQ(r.sec, 2);
    EXPECT_EQ(r.scale, 7.0);
    EXPECT_EQ(r.ambientFactor, 0.6f);
    EXPECT_EQ(r.directFactor, 1.7f);
    // 0 stands for winter, which is also the first style of the chain passed to CreateLevelFile.
    EXPECT_EQ(r.season, 0);
    EXPECT_EQ(r.xMin, 700.0f);
    EXPECT_EQ(r.xMax, 3000.5f);
    EXPECT_EQ(r.yMin, 900.0f);
    EXPECT_EQ(r.yMax, 3100.0f);
    EXPECT_EQ(r.levelPath, String(u"Ridge\\"));
    EXPECT_EQ(r.resourcesFile, written.resourcesFile);
    EXPECT_EQ(r.multiplayerName, written.multiplayerName);
    EXPECT_EQ(r.soldierSetFile, written.soldierSetFile);
    editor.LoadStyle(u"");
    // The season word in a description is a single style, so the second one can only return
    // through the editor file that LoadStyle reads.
    EXPECT_EQ(editor.GetStyleChain(), (std::vector<WString>{u"winter", u"лес"}));
}

TEST_F(LevelFileTest, AnEmptyStyleChainWritesNothing) {
    gLevelDescription().levelPath = String(u"Empty\\");
    EXPECT_FALSE(editor.CreateLevelFile({}, true));
    // The chain is checked before any writing starts, so neither the editor file nor the
    // description is left behind.
    EXPECT_FALSE(tree.Has("World/Empty.editor.xml"));
    EXPECT_FALSE(tree.Has("World/Empty.xml"));
}

TEST_F(LevelFileTest, LevelInfoOfADescription) {
    // The length is given because the bytes include zeros, at which a plain C string would end.
    tree.Put("World/Big/Terrain/objects", std::string("\xC7\xCF\xB0\x40\x01\x00\x00\x00", 8));
    tree.Put("World/Big/soldierset.xml", "<SOLDIER_SET players=\"3\" player1side=\"axis\" player2side=\"allies\" "
                                         "player3side=\"axis\" player4side=\"axis\"/>");
    LevelDescription d;
    d.levelPath = String(u"Big\\");
    d.sizeMetres = 8192.0f;
    d.season = 3;
    d.year = 1942;
    d.sec = 59;
    LevelInfo info;
    // Filled with a pattern, so the zeros expected below must have been written and were not there
    // by chance.
    std::memset(&info, 0x55, sizeof(info));
    CEditorManager::FillLevelInfo(&info, d);
    EXPECT_EQ(std::u16string(info.name), u"Big");
    EXPECT_EQ(std::u16string(info.style), u"autumn");
    EXPECT_EQ(info.sizeIndex, 0);  // 8192 m is not in the editor's three sizes
    // Decided by the objects file alone as far as this test goes: the Small level further down has
    // other bytes there and gives 0.
    EXPECT_EQ(info.newFormat, 1);
    EXPECT_EQ(info.players, 3);
    // Axis is stored as 1 and allies as 0.
    EXPECT_EQ(info.sides[0], 1);
    EXPECT_EQ(info.sides[1], 0);
    EXPECT_EQ(info.sides[2], 1);
    // The file does name a side for player 4, axis, but with three players it is not taken over.
    EXPECT_EQ(info.sides[3], 0);  // beyond the players
    EXPECT_EQ(info.date.year, 1942);
    EXPECT_EQ(info.date.second, 59);
    EXPECT_EQ(info.date.dayOfWeek, 0);
    EXPECT_EQ(info.mode, 0);
    EXPECT_EQ(info.engine, nullptr);

    // No soldier set and an old-format objects file.
    d.levelPath = String(u"Small\\");
    d.sizeMetres = 2048.0f;
    d.season = 9;
    tree.Put("World/Small/Terrain/objects", "SUST");
    // info still holds the values of the Big level, so the zeros below also show that old sides
    // are overwritten.
    CEditorManager::FillLevelInfo(&info, d);
    // Without a soldier set the level counts as having two players, both with side 0.
    EXPECT_EQ(info.players, 2);
    EXPECT_EQ(info.sides[0], 0);
    EXPECT_EQ(info.sides[1], 0);
    EXPECT_EQ(info.sizeIndex, 1);
    EXPECT_EQ(info.newFormat, 0);
    // Season 9 has no word, and the style says so where it could have been left empty.
    EXPECT_EQ(std::u16string(info.style), u"undefined");
}

TEST_F(LevelFileTest, SoldierSetPlayersAreClampedToTheRecord) {
    struct Case {
        const char* players;
        // Counts are brought into the range 1 to 8: 12 becomes 8, while 0 and -3 become 1.
        int32_t expected;
    } cases[] = {{"12", 8}, {"0", 1}, {"-3", 1}, {"5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        std::string xml = std::string("<SOLDIER_SET players=\"") + c.players + "\"";
        // Names twelve sides in every row, more than the record can hold, so a reader that went by
        // the file alone would write too far.
        for (int i = 1; i <= 12; ++i)
            xml += " player" + std::to_string(i) + "side=\"axis\"";
        xml += "/>";
        tree.Put("World/S/soldierset.xml", xml);
        // One entry more than the eight sides. The 77 in the last one shows a write past the end.
        int32_t sides[9] = {0, 0, 0, 0, 0, 0, 0, 0, 77};
        EXPECT_EQ(CEditorManager::ReadSoldierSetSides(u"World\\S\\soldierset.xml", sides), c.expected);
        EXPECT_EQ(sides[8], 77);  // nothing past the eight sides
        for (int i = 0; i < c.expected; ++i)
            EXPECT_EQ(sides[i], 1);
    }
    int32_t sides[8] = {};
    // A file that is not there gives the same two players as the Small level above.
    EXPECT_EQ(CEditorManager::ReadSoldierSetSides(u"World\\none\\soldierset.xml", sides), 2);
}
