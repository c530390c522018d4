// The level export into the game's asset tree beside the scratch tree's
// asset folder: the files of an empty list, entries and resource maps of
// placed objects, rotations, asset copies and refused paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Engine/core/CmdManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/LevelExport.h"
#include "Engine/objects/SimpleObject.h"
#include "tests/support/LogFile.h"
#include "world/WorldTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Runs the level export on a scratch level and compares the files it writes. The fixture lays
// meshes, textures and terrain files into the scratch asset folder and describes the level Hills;
// an export takes the placed objects and that description, and writes world.xml, meshes.xml,
// textures.xml and a Terrain folder into the game's tree, with copies of the assets used. ReadFile
// reads the results back as bytes. Objects have to be placed before the export, and the level
// descriptions are globals that must be reset between tests.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, so a missing export fails the comparison
    // with its expected text.
    ss << in.rdbuf();
    return ss.str();
}

using testsupport::Count;

// No line break follows WORLD_MAP since each entry brings its own in front; head and tail joined
// are the file of an empty list.
const char kWorldHead[] =
    "<LEVEL_INFO players=\"2\" player0side=\"brsn\" player1side=\"swnz\" player0ally=\"0\" "
    "scripts=\"base.lua\">\n <WORLD_MAP>";
const char kWorldTail[] = "\n </WORLD_MAP>\n</LEVEL_INFO>";

class Export : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        if (IsSkipped())
            return;
        AddMesh("box", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        AddMesh("crate", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        for (int k = 0; k < 5; ++k)
            WriteText("Textures/ground" + std::to_string(k) + ".dds", "tex" + std::to_string(k));
        WriteText("World/Hills/Terrain/mask.bmp", "BMmask");
        WriteText("World/Hills/Terrain/heightmap.raw", "heights");
        StartAll();
        world = std::make_unique<CWorld>();
        LevelDescription& level = gLevelDescription();
        level = LevelDescription();
        level.levelFile = String(u"Hills.xml");
        level.levelPath = String(u"Hills\\");
        for (int k = 0; k < LevelDescription::kTextureCount; ++k)
            level.terrainTextures[k] = String(u"Textures\\ground" + Utf8ToWide(std::to_string(k)) + u".dds");
    }
    // A game description left filled would win over the editor's one in the next test.
    void TearDown() override {
        gLevelDescription() = LevelDescription();
        gGameLevelDescription() = LevelDescription();
        worldtest::WorldTest::TearDown();
    }
    // Creates the object, turns it and puts it in the world's list; the tests do not delete what
    // it returns. A model id without a mesh file must still give S_OK.
    CWorldObject* Place(const char16_t* id, Vector3 at, const Quaternion& rotation = Quaternion()) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        EXPECT_EQ(o->Create(device.get(), String(id), at, rotation), S_OK);
        o->RotateTo(rotation);  // the heading follows a turn, not creation
        world->AddObject(o);
        return o;
    }
    fs::path Game() const { return root / "Brisena" / "Assets"; }
    // The folder is the level file's name without its extension: Hills.xml gives Hills.
    fs::path Out() const { return Game() / "World" / "Hills"; }
    std::string Read(const char* name) const { return ReadFile(Out() / name); }
};

TEST_F(Export, EmptyListWritesTheHeadersTheTerrainMaterialsAndTheTerrainCopies) {
    CCmdManager::Instance()->ExecuteLine(u"obj.savexml", false);
    EXPECT_EQ(Read("world.xml"), std::string(kWorldHead) + kWorldTail);
    EXPECT_EQ(Read("meshes.xml"), "<RESOURCE_MAP>\n</RESOURCE_MAP>");
    std::string textures = "<RESOURCE_MAP>";
    // Material ids count from 1 and the files from 0, so terrain.mat1 is ground0.dds and
    // terrain.mat5 is ground4.dds.
    for (int k = 1; k <= 5; ++k)
        textures += "\n <TEXTURE id=\"terrain.mat" + std::to_string(k) + "\" filepath=\"Textures\\ground" +
                    std::to_string(k - 1) + ".dds\" />";
    EXPECT_EQ(Read("textures.xml"), textures + "\n</RESOURCE_MAP>");
    // Only the first five terrain textures travel.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(ReadFile(Game() / "Textures" / ("ground" + std::to_string(k) + ".dds")), "tex" + std::to_string(k));
    EXPECT_FALSE(fs::exists(Game() / "Textures" / "ground5.dds"));
    EXPECT_EQ(Read("Terrain/mask.bmp"), "BMmask");
    // The height map is renamed on the way, from heightmap.raw to hm.raw, with the same bytes.
    EXPECT_EQ(Read("Terrain/hm.raw"), "heights");
}

TEST_F(Export, TwoObjectsOfOneModelGiveTwoEntriesAndOneMeshLine) {
    Place(u"box", Vector3(10, 20, 3));
    Place(u"box", Vector3(11, 21, 4));
    Place(u"crate", Vector3(12, 22, 5));
    world->ExportLevel(WString());
    const std::string w = Read("world.xml");
    EXPECT_EQ(Count(w, "<Inanimate"), 3u);
    EXPECT_NE(w.find("\n  <Inanimate\tname=\"inan0\"\ttemplate=\"box\" \tx=\"10.000000\" y=\"20.000000\" "
                     "z=\"3.000000\" rot=\"-90.000000\"  />"),
              std::string::npos)
        << w;
    EXPECT_NE(w.find("name=\"inan2\"\ttemplate=\"crate\""), std::string::npos);
    // The ids come in the order of their hashes.
    const std::string m = Read("meshes.xml");
    EXPECT_EQ(m.rfind("<RESOURCE_MAP>", 0), 0u);
    // The closing tag is the last thing in the file: what remains from its start is just its own
    // length.
    EXPECT_EQ(m.size() - m.rfind("\n</RESOURCE_MAP>"), std::string("\n</RESOURCE_MAP>").size());
    EXPECT_EQ(Count(m, "<MESH"), 2u);
    EXPECT_EQ(Count(m, "\n <MESH id=\"box\" filepath=\"Models\\box.mesh\" />"), 1u) << m;
    EXPECT_EQ(Count(m, "\n <MESH id=\"crate\" filepath=\"Models\\crate.mesh\" />"), 1u) << m;
    EXPECT_EQ(ReadFile(Game() / "Models" / "box.mesh"), ReadFile(root / "Assets" / "Models" / "box.mesh"));
    EXPECT_TRUE(fs::exists(Game() / "Models" / "crate.mesh"));
    // A second export replaces what the first wrote.
    world->ExportLevel(WString());
    // The same text again shows that the file is not appended to and that the numbering starts
    // over at inan0.
    EXPECT_EQ(Read("world.xml"), w);
}

TEST_F(Export, RotAndQrotFollowTheTurnAndTheTilt) {
    const float d = 0.017453292f;
    // rot is the turn about z in degrees less 90: 0 gives -90, 90 gives 0 and 180 gives 90. A tilt
    // adds the quaternion, here for 30 degrees about x: sin 15 = 0.258819 in x and cos 15 =
    // 0.965926 in w.
    struct Case {
        Quaternion rotation;
        const char* rot;
        bool qrot;
    } cases[] = {
        {Quaternion(), "rot=\"-90.000000\"  />", false},
        {Quaternion::FromAxisAngle(Vector3::UnitZ, 90 * d), "rot=\"0.000000\"  />", false},
        {Quaternion::FromAxisAngle(Vector3::UnitZ, 180 * d), "rot=\"90.000000\"  />", false},
        {Quaternion::FromAxisAngle(Vector3::UnitX, 30 * d),
         "\" qrotx = \"0.258819\" qroty = \"0.000000\" qrotz = \"0.000000\" qrotw = \"0.965926\" />", true},
    };
    for (const Case& c : cases) {
        CWorldObject* o = Place(u"box", Vector3(1, 2, 3), c.rotation);
        const std::string entry = FormatInanimate(0, *o);
        EXPECT_NE(entry.find(c.rot), std::string::npos) << entry;
        EXPECT_EQ(entry.find("qrot") != std::string::npos, c.qrot) << entry;
    }
}

TEST_F(Export, AreasGoThroughTheAIWorldAndDecalsOfTheListAreEntries) {
    struct Decal : CWorldObject {
        Decal() { mTypeId = kObjectRoad; }
        void Render() override {}
        HRESULT OnCreate() override { return S_OK; }
        HRESULT OnDestroy() override { return S_OK; }
    };
    // Decals belong to the decal manager: the world only lists them.
    const auto decal = std::make_unique<Decal>();
    decal->Create(device.get(), String(u"road"), Vector3(), Quaternion());
    world->AddObject(decal.get());
    std::string areasPath;
    AIWorld().saveAreasXml = [&areasPath](const String& path) {
        areasPath = WideToUtf8(path.str());
        return true;
    };
    world->ExportLevel(WString());
    // The hook refers to the local areasPath, so it is taken out before the test ends.
    AIWorld().saveAreasXml = nullptr;
    // The decal is the test's own; the world must drop its pointer before the unique_ptr frees it.
    world->RemoveObject(decal.get());
    EXPECT_EQ(fs::path(areasPath), Out() / "Areas.xml");
    EXPECT_NE(Read("world.xml").find("name=\"inan0\"\ttemplate=\"road\""), std::string::npos);
}

TEST_F(Export, NamesAreEscaped) {
    Place(u"odd\"&<x>", Vector3());
    world->ExportLevel(WString());
    const std::string w = Read("world.xml");
    // Each special character is escaped just once; replacing ampersands after quotes would damage
    // the quote's own entity.
    EXPECT_NE(w.find("template=\"odd&quot;&amp;&lt;x&gt;\""), std::string::npos) << w;
    // No mesh file exists for this id, yet it gets its line, with an empty filepath.
    EXPECT_NE(Read("meshes.xml").find("id=\"odd&quot;&amp;&lt;x&gt;\" filepath=\"\""), std::string::npos);
}

TEST_F(Export, PathsLeavingTheTreeAreRefusedAndTheRestGoesOn) {
    // The file really exists one level above the asset folder, so a copy would have a source to
    // read.
    WriteText("../secret.txt", "secret");
    LevelDescription& level = gLevelDescription();
    level.terrainTextures[0] = String(u"..\\secret.txt");
    level.terrainTextures[1] = String(u"Textures\\..\\..\\secret.txt");
    level.terrainTextures[2] = String(u"C:\\secret.txt");
    level.terrainTextures[3] = String(Utf8ToWide((root / "secret.txt").string()));
    // Inside the tree but absent: there is nothing to copy, and the textures.xml line for
    // terrain.mat5 is written all the same.
    level.terrainTextures[4] = String(u"Textures\\missing.dds");
    world->ExportLevel(WString());
    EXPECT_NE(Read("textures.xml").find("terrain.mat5"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "Brisena" / "secret.txt"));
    EXPECT_FALSE(fs::exists(Game() / "secret.txt"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "secret.txt"));
    EXPECT_EQ(Read("Terrain/hm.raw"), "heights");

    const std::string game = Game().string();
    // The second path would resolve inside the tree and still gives false, as does an empty one.
    for (const char16_t* p : {u"..\\secret.txt", u"Models\\..\\box.mesh", u"/etc/passwd", u"C:\\x.dds", u""})
        EXPECT_FALSE(CopyExportAsset(game, String(p))) << WideToUtf8(p);
    // Slash direction and letter case do not matter: this finds the box.mesh in Models.
    EXPECT_TRUE(CopyExportAsset(game, String(u"models/BOX.mesh")));
    EXPECT_FALSE(CreatePathFolders(game, u"..\\out\\"));
    EXPECT_FALSE(fs::exists(root / "Brisena" / "out"));
}

TEST_F(Export, LevelNamesChooseTheFolder) {
    // levelPath still says Hills, so it is the empty file name that stops the export.
    gLevelDescription().levelFile = String();
    world->ExportLevel(WString());
    EXPECT_FALSE(fs::exists(root / "Brisena"));  // nothing exported without a level
    gLevelDescription().levelFile = String(u"..");
    world->ExportLevel(WString());
    EXPECT_FALSE(fs::exists(root / "Brisena"));
    gLevelDescription().levelFile = String(u"Hills");
    world->ExportLevel(WString());
    EXPECT_TRUE(fs::exists(Out() / "world.xml"));
    // A game's description, once loaded, wins over the editor's.
    gGameLevelDescription().levelFile = String(u"new.xml");
    world->ExportLevel(WString());
    EXPECT_TRUE(fs::exists(Game() / "World" / "new" / "world.xml"));
    // The folder is made even though the game's description has no levelPath.
    EXPECT_TRUE(fs::is_directory(Game() / "World" / "new" / "Terrain"));
}

}  // namespace
