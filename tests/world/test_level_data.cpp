// The game level's data brought in by LoadLevelData and the three commands
// that re-read parts of it, with the AI world recorded through its hooks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/particles/ParticleManager.h"
#include "world/WorldTestEnv.h"

namespace {

class LevelData : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        // A skip in the base SetUp only ends that function, so it has to be asked for again here.
        if (IsSkipped())
            return;
        StartAll();
        worldtest::InstallTestEditors();
        world = std::make_unique<CWorld>();
        console = CCmdManager::Instance();
        LevelDescription& level = gGameLevelDescription();
        level.levelPath = String(u"Lvl\\");
        level.voicesFile = String(u"voices.xml");
        // With the flag set, paths are built from the game's description and not from the
        // editor's.
        SetGameLevelRead(true);
        AIWorldHooks& ai = AIWorld();
        ai.initAI = [this](const AIStartPaths& p, double time, int32_t player) {
            starts.push_back(p);
            startTime = time;
            startPlayer = player;
            return 0;
        };
        ai.loadAreasBinary = [this](const WString& name) { calls.push_back("binary " + WideToUtf8(name)); };
        ai.loadAreasXml = [this](const String& path) { calls.push_back("xml " + path.ToUtf8()); };
        ai.clearSelection = [this] {
            calls.push_back("selection");
            return 0;
        };
    }
    // The hooks capture this fixture, so they are dropped before it goes away, and before the base
    // class destroys the world.
    void TearDown() override {
        AIWorld() = AIWorldHooks();
        gGameLevelDescription() = LevelDescription();
        SetGameLevelRead(false);
        worldtest::WorldTest::TearDown();
    }
    CCmdManager* console = nullptr;
    std::vector<AIStartPaths> starts;
    std::vector<std::string> calls;
    double startTime = -1.0;
    int32_t startPlayer = -1;
};

TEST_F(LevelData, StartsTheLevelAndTheAIWorldFromItsSevenFiles) {
    WriteText("World/Lvl/voices.xml", "<VOICES/>");
    // The load must lift the pause but not rewind the clock: the AI world is started with 42, the
    // time set here.
    world->mClock.SetPaused(true);
    world->mClock.mWorldTime = 42.0;
    EXPECT_EQ(world->LoadLevelData(), 0);
    EXPECT_TRUE(world->IsCreated());
    EXPECT_FALSE(world->mClock.IsPaused());
    EXPECT_NE(world->mSoldierSetPresenter, nullptr);
    ASSERT_EQ(starts.size(), 1u);
    const AIStartPaths& p = starts[0];
    // Each path is the World folder, the level's folder and a fixed name; areas, covers and
    // triggers come without an extension.
    EXPECT_EQ(p.soldierSet.ToUtf8(), "World\\Lvl\\SoldierSet.xml");
    EXPECT_EQ(p.strategicPoints.ToUtf8(), "World\\Lvl\\StrategicPoints.xml");
    EXPECT_EQ(p.bonusPoints.ToUtf8(), "World\\Lvl\\BonusPoints.xml");
    EXPECT_EQ(p.areas.ToUtf8(), "World\\Lvl\\Terrain\\Areas");
    EXPECT_EQ(p.covers.ToUtf8(), "World\\Lvl\\Terrain\\Covers");
    EXPECT_EQ(p.roads.ToUtf8(), "World\\Lvl\\Terrain\\roads.xml");
    EXPECT_EQ(p.triggers.ToUtf8(), "World\\Lvl\\Triggers");
    EXPECT_EQ(startTime, 42.0);
    EXPECT_EQ(startPlayer, 1);

    // A second load keeps the presenter.
    AWorldPresenter* presenter = world->mSoldierSetPresenter;
    world->LoadLevelData();
    EXPECT_EQ(world->mSoldierSetPresenter, presenter);
}

TEST_F(LevelData, WithoutTheAIFlagTheAIWorldIsLeftAlone) {
    world->mLoadAI = 0;
    world->LoadLevelData();  // no voices file: logged, and the rest goes on
    EXPECT_TRUE(world->IsCreated());
    EXPECT_TRUE(starts.empty());
    // soldset.reset starts it whatever the flag says.
    console->ExecuteLine(u"soldset.reset", false);
    ASSERT_EQ(starts.size(), 1u);
    // The reader decides whether the file is there.
    EXPECT_EQ(starts[0].triggers.ToUtf8(), "World\\Lvl\\Triggers");
    // The reset clears the selection and reloads no areas.
    EXPECT_EQ(calls, (std::vector<std::string>{"selection"}));
    // Without a level folder there is no triggers file to name.
    gGameLevelDescription().levelPath = String();
    console->ExecuteLine(u"soldset.reset", false);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(starts[1].triggers.str().empty());
}

// One level folder for the AI world's files: the level loaded for editing
// until the game manager reads a level description, then the game's.
TEST_F(LevelData, TheAIWorldReadsTheEditorsLevelUntilAGameLevelIsRead) {
    SetGameLevelRead(false);
    gLevelDescription().levelPath = String(u"Edited\\");
    gLevelDescription().levelFile = String(u"Edited.xml");
    // The name is the level file with its extension, while the path comes from levelPath.
    EXPECT_EQ(WideToUtf8(CurrentLevelFolder().name), "Edited.xml");
    console->ExecuteLine(u"soldset.reset", false);
    SetGameLevelRead(true);
    EXPECT_EQ(WideToUtf8(CurrentLevelFolder().path), "Lvl\\");
    console->ExecuteLine(u"soldset.reset", false);
    // TearDown does not touch the editor's description, so it is cleared here, ahead of the ASSERT
    // that could end the test early.
    gLevelDescription() = LevelDescription();
    ASSERT_EQ(starts.size(), 2u);
    struct Want {
        const char* folder;
        const AIStartPaths& got;
    };
    // Want holds references into starts, which must not grow during the loop.
    for (const Want& w : {Want{"Edited", starts[0]}, Want{"Lvl", starts[1]}}) {
        const std::string f = std::string("World\\") + w.folder + "\\";
        EXPECT_EQ(w.got.soldierSet.ToUtf8(), f + "SoldierSet.xml");
        EXPECT_EQ(w.got.strategicPoints.ToUtf8(), f + "StrategicPoints.xml");
        EXPECT_EQ(w.got.bonusPoints.ToUtf8(), f + "BonusPoints.xml");
        EXPECT_EQ(w.got.areas.ToUtf8(), f + "Terrain\\Areas");
        EXPECT_EQ(w.got.covers.ToUtf8(), f + "Terrain\\Covers");
        EXPECT_EQ(w.got.roads.ToUtf8(), f + "Terrain\\roads.xml");
        EXPECT_EQ(w.got.triggers.ToUtf8(), f + "Triggers");
    }
}

// The binary loader gets a bare name, the XML loader a full path under the level's folder. The
// argument 5 changes nothing in that path, and neither command needs the level to be loaded first.
TEST_F(LevelData, ReloadCommands) {
    console->ExecuteLine(u"zones.reload", false);
    console->ExecuteLine(u"zones.reload_xml 5", false);
    EXPECT_EQ(calls, (std::vector<std::string>{"binary Areas", "xml World\\Lvl\\Terrain\\areas.xml"}));
}

// With default hooks there is nobody to call; passing means that each command returns and
// LoadLevelData still creates the world.
TEST_F(LevelData, ResetWithoutAnyOwnerDoesNotCrash) {
    AIWorld() = AIWorldHooks();
    console->ExecuteLine(u"soldset.reset", false);
    console->ExecuteLine(u"zones.reload", false);
    console->ExecuteLine(u"zones.reload_xml", false);
    world->LoadLevelData();
    EXPECT_TRUE(world->IsCreated());
}

}  // namespace
