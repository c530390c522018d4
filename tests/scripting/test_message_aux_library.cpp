// The script libraries `message` and `aux` as a mission script calls them on
// a level with the message manager, a text set, a console, a camera
// controller and a particle manager: every count message from one table,
// results and exact messages of the edge cases, what the calls leave in
// the engine, and scripts that try to reach files through the console.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/TxtSet.h"
#include "Engine/interface/GameManager.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/particles/ParticleSystem.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/SaveGames.h"
#include "Engine/world/World.h"
#include "interface/InterfaceTestEnv.h"
#include "scripting/MissionTestSupport.h"

namespace {

namespace fs = std::filesystem;
using missiontest::MissionTest;

// Fixture that runs Lua calls against a live message manager on a level. Commands the functions
// send to the console are recorded in two lists: `commands` for the interface names registered
// here, `unknown` for names the console does not have.
class MessageAuxLibrary : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        if (!CCmdManager::Instance()) console = std::make_unique<CCmdManager>();
        // Names the console does not know go to "set": it records them.
        CCmdManager::Instance()->AddCommand(
            String(u"set"), this, [this](const WString& line) { unknown.push_back(WideToUtf8(line)); }, WString(), 0, 0);
        // gui.mapcase.open_report is left out, so that a call to it ends up in `unknown` and shows
        // what happens with a command the interface has not registered.
        for (const char16_t* name : {u"gui.mapcase.open_order", u"gui.mapcase.show", u"gui.mainpanel.link"})
            CCmdManager::Instance()->AddCommand(
                String(name), this,
                [this, name](const WString& arg) { commands.push_back(WideToUtf8(name) + "(" + WideToUtf8(arg) + ")"); },
                WString(), 0, 0);
        // The level must count as loaded for map markers to be accepted, and the manager must
        // exist before scripts call into it.
        World().mLevelLoaded = true;
        ASSERT_TRUE(CreateIngameMessages());
        StartBare();
    }
    void TearDown() override {
        DestroyIngameMessages();
        if (CCmdManager::Instance()) CCmdManager::Instance()->RemoveOwner(this);
        console.reset();
        // Tests put their own noAutoSave function into these hooks. Resetting them keeps one
        // test's choice from deciding whether the next one saves.
        GameSide() = GameSideHooks();
        MissionTest::TearDown();
    }
    // Valid only between CreateIngameMessages and DestroyIngameMessages, as it dereferences the
    // pointer without a check.
    IngameMessageManager& Messages() { return *IngameMessages(); }

    std::unique_ptr<CCmdManager> console;
    // createTempText writes its result here, under names such as "##1##", and titles and texts of
    // messages are looked up here. A text that is not found is used as written.
    CTxtSet texts;
    // Each entry is the whole line, name and argument separated by a space, since "set" receives
    // both as its argument.
    std::vector<std::string> unknown;
    std::vector<std::string> commands;
};

// Every function with a wrong argument count, in registration order; the
// rows whose message differs from the common form are written in full.
TEST_F(MessageAuxLibrary, EveryFunctionChecksItsArgumentCount) {
    // `count` is the number of arguments the call passes, which the message repeats. With `full`
    // set, `syntax` is the complete expected message and `count` is not used to build it.
    struct Row {
        const char* call;
        const char* syntax;  // the common form's syntax text, or the whole message (full set)
        int count;
        bool full = false;
    };
    const Row rows[] = {
        {"message.order('a', 'b')", "order(title, text, sortorder, [so_id, ...])", 2},
        {"message.report('a')", "report(title, text, [so_id, ...])", 1},
        {"message.orderAppendTexture(0, 10.7, 5, 't', 0, 1)",
         "orderAppendTexture(messageId, worldX, worldY, template, [angle, [xscale, yscale]])", 6},
        {"message.reportAppendTexture(0, 1, 2)",
         "reportAppendTexture(messageId, worldX, worldY, texture, [angle, [xscale, yscale]])", 3},
        {"message.orderActivate()", "orderActivate(messageId, [dialogautoclosetime])", 0},
        {"message.reportActivate(0)", "reportActivate(messageId, flag, [dialogautoclosetime, [typeOfButtons]])", 1},
        {"message.orderWin()", "orderWin(messageId, [showMapCase])", 0},
        {"message.orderDefeat()", "orderDefeat(messageId)", 0},
        {"message.initDialog('hello')",
         "initDialog failed - invalid number of arguments - 1(Syntax: initDialog(string) or initDialog(string, l, t, w, "
         "h, time, [autoclosetime])",
         1, true},
        {"message.closeDialog(1)", "closeDialog failed - invalid number of arguments - 1(Syntax: closeDialog()", 1, true},
        {"message.orderOpen()", "orderOpen(messageId)", 0},
        {"message.reportOpen()", "reportOpen(messageId)", 0},
        {"message.showMapcase(1)", "showMapcase", 1},
        {"message.giveReward(1)",
         "giveReward failed - invalid number of arguments - 1 (Syntax: giveReward(rewardID, orderID))", 1, true},
        {"message.createTempText(1)",
         "createTempText failed - invalid number of arguments - 1 (Syntax: createTempText(number of slot, ID or string, "
         "ID or string, ...))",
         1, true},
        {"message.addAIMessageUnit(1)", "addAIMessageUnit(messageID, unitID)", 1},
        {"message.addAIMessagePos(1, 2)", "addAIMessagePos(messageID, x, y)", 2},
        {"aux.runCameraPath()", "runCameraPath(filename)", 0},
        {"aux.interruptCameraPath(1)", "interruptCameraPath()", 1},
        {"aux.linkCamera(1)", "linkCamera(unitID, flag)", 1},
        {"aux.softLinkCamera(1)", "softLinkCamera(unitID, flag)", 1},
        {"aux.setCameraRadius()", "setCameraRadius(Radius)", 0},
        {"aux.setCameraMinZ()", "setCameraMinZ(MinZ)", 0},
        {"aux.setCameraFOV()", "setCameraFOV(FOV)", 0},
        {"aux.stopPS()", "stopPS(psID)", 0},
        {"aux.addPS('a', 'b', 1)", "addPS('template', 'name', x, y, [z])", 3},
        {"aux.mapmarkerCreate(1)", "mapmarkerCreate(x, y)", 1},
        {"aux.mapmarkerSwitchOn()", "mapmarkerSwitchOn(markerID [, time])", 0},
        {"aux.mapmarkerSwitchOff(1, 2, 3)", "mapmarkerSwitchOff(markerID)", 3},
        {"aux.guiAnimation()", "guiAnimation(switch)", 0},
        {"aux.guiBlackToNormal(1)", "guiBlackToNormal()", 1},
        {"aux.guiNormalToBlack(1)", "guiNormalToBlack()", 1},
        {"aux.sendCommand('a')", "sendCommand(command, arg)", 1},
        {"aux.rand(1)", "rand()", 1},
        {"aux.normrand(1)", "normrand()", 1},
        {"aux.wasKeyPressed()", "wasKeyPressed(key)", 0},
        {"aux.timerStart()", "timer failed - invalid number of arguments - 0(Syntax: timerStart(hours [,minutes]))", 0,
         true},
        {"aux.timerAbort(1)", "timer failed - invalid number of arguments - 1(Syntax: timerAbort())", 1, true},
        {"aux.tipsStart(1)", "tipsStart(curNum, lastNum [,pause])", 1},
        {"aux.openAllTips()", "openAllTips(maxNum)", 0},
        {"aux.difficultLevel(1)", "difficultLevel()", 1},
        {"aux.dropTutorialFlags(1)", "dropTutorialFlags()", 1},
        {"aux.setTutorialBorder()", "setTutorialBorder(ID, [add])", 0},
        {"aux.setEnblFlagToAll()", "setEnblToAll failed - invalid number of arguments - 0(Syntax: setEnblToAll(bool))",
         0, true},
        {"aux.setEnblFlagToCtrl(1)",
         "setEnblToCtrl failed - invalid number of arguments - 1(Syntax: setEnblToCtrl(ID, bool))", 1, true},
        {"aux.showReportIcon()", "showReportIcon(bool)", 0},
        {"aux.getTipsPageNum(1)", "getTipsPageNum()", 1},
        {"aux.getGameType(1)", "getGameType()", 1},
        {"aux.getGameParam(1)", "getGameParam()", 1},
        {"aux.getForceState()", "getForceState(force)", 0},
    };
    std::vector<Step> steps;
    std::map<std::string, int> perLibrary;
    for (const Row& row : rows) {
        const std::string call = row.call;
        // Takes the name between the first dot and the bracket: in "aux.rand(1)" they stand at 3
        // and 8, so 8 - 3 - 1 = 4 characters from position 4 give "rand". Taking the first dot
        // matters for calls with a decimal argument such as 10.7.
        const std::string name = call.substr(call.find('.') + 1, call.find('(') - call.find('.') - 1);
        ++perLibrary[call.substr(0, call.find('.'))];
        // For message.order('a', 'b') the common form gives "order failed - invalid number of
        // arguments - 2(Syntax: order(title, text, sortorder, [so_id, ...]))".
        const std::string message =
            row.full ? row.syntax
                     : name + " failed - invalid number of arguments - " + std::to_string(row.count) +
                           "(Syntax: " + row.syntax + ")";
        steps.push_back({row.call, message, true});
    }
    RunSteps(steps);
    EXPECT_EQ(perLibrary["message"], 17);
    EXPECT_EQ(perLibrary["aux"], 33);
    // Every function of both tables has its row.
    lua_State* L = MissionLua().GetState();
    // Counts the entries of each library's Lua table and compares them with the rows above, so a
    // function added to a library without a row here fails the test.
    for (const auto& [library, rowsOf] : perLibrary) {
        lua_getglobal(L, library.c_str());
        int functions = 0;
        // lua_next takes the key from the stack and pushes the next key and value. Popping one
        // removes the value and leaves the key for the next round; after the last one only the
        // table is left, which the pop below removes.
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) ++functions;
        lua_pop(L, 1);
        EXPECT_EQ(functions, rowsOf) << library;
    }
    // A wrong type raises the reader's error even where nothing else happens.
    RunSteps({{"aux.getForceState('x')", "bad argument #1 to 'getForceState' (number expected, got string)", true}});
}

TEST_F(MessageAuxLibrary, OrdersReportsAndTheirTextures) {
    // The steps run in order on one manager, so later ids refer to earlier calls: orders get 0, 1
    // and 2, and the report between them gets 0 from its own counter. The last call raises its
    // error before anything is added, which leaves three orders.
    RunSteps({
        {"message.order('Hold', 'the|bridge', 5)", "0"},
        {"message.order('Take', 'the hill', 3, 7, 2)", "1"},
        {"message.report('NoSuchTitle', 'seen')", "0"},
        {"message.orderAppendTexture(1, 10.7, 20, 'arrow', 45, 2, 3)", "none"},
        {"message.orderAppendTexture(0, 10.7, -5.5, 'arrow')", "none"},
        {"message.reportAppendTexture(0, 1, 2, 'dot', 90)", "none"},
        {"message.createTempText(1, 'Bridge ', 'at dawn')", "none"},
        {"message.createTempText(3, 'dropped')", "none"},
        {"message.order('##1##', '##2##', 1)", "2"},
        {"message.orderActivate(0)", "none"},
        {"message.reportActivate(0, false, 2.5, 1)", "none"},
        {"message.orderDefeat(1)", "none"},
        {"message.initDialog('hello', 1, 2, 3, 4, 5)", "none"},
        {"message.initDialog('hello', 'l', 't', 'w', 'h', 5, 6)", "none"},
        {"message.giveReward(1, 0)", "none"},
        {"message.closeDialog()", "none"},
        {"message.order(1, 'x', 1)", "bad argument #1 to 'order' (string expected, got number)", true},
    });
    const IngameMessageManager& m = Messages();
    ASSERT_EQ(m.Orders().size(), 3u);
    EXPECT_EQ(m.Orders()[0]->text, u"the\nbridge");
    EXPECT_TRUE(m.Orders()[0]->strategicPoints.empty());
    // The arguments after the sort order are appended as strategic points in the order given.
    EXPECT_EQ(m.Orders()[1]->strategicPoints, (std::vector<int32_t>{7, 2}));
    EXPECT_EQ(m.Orders()[1]->sortOrder, 3);
    ASSERT_EQ(m.Reports().size(), 1u);
    EXPECT_EQ(m.Reports()[0]->title, u"NoSuchTitle");
    // Textures: whole-metre positions, angle 0 and scales 1 unless given.
    ASSERT_EQ(m.Orders()[0]->textures.size(), 1u);
    const IngameMessageTexture& plain = m.Orders()[0]->textures[0];
    // Fractions are cut towards zero: 10.7 becomes 10 and -5.5 becomes -5, where rounding down
    // would give -6.
    EXPECT_EQ(plain.position.x, 10.0);
    EXPECT_EQ(plain.position.y, -5.0);
    EXPECT_EQ(plain.angle, 0.0f);
    EXPECT_EQ(plain.scaleX, 1.0f);
    EXPECT_EQ(plain.scaleY, 1.0f);
    const IngameMessageTexture& full = m.Orders()[1]->textures.at(0);
    EXPECT_EQ(full.position.x, 10.0);
    EXPECT_EQ(full.name, u"arrow");
    EXPECT_EQ(full.angle, 45.0f);
    EXPECT_EQ(full.scaleY, 3.0f);
    EXPECT_EQ(m.Reports()[0]->textures.at(0).angle, 90.0f);
    // "##1##" as a title; slot 3 changed nothing, so "##2##" is still empty.
    EXPECT_EQ(texts.GetText(u"##1##"), u"Bridge at dawn");
    EXPECT_EQ(m.Orders()[2]->title, u"Bridge at dawn");
    EXPECT_EQ(m.Orders()[2]->text, u"");
    EXPECT_EQ(m.Orders()[0]->active, 1);
    EXPECT_EQ(m.Orders()[1]->outcome, 2);
}

TEST_F(MessageAuxLibrary, MarkersAndTheMapCase) {
    const CUnit* unit = level->AddUnit(1, 1, {300, 400}, u"tank");
    const std::string id = std::to_string(unit->mID);
    // The strings behind c_str() are temporaries that last until the end of this statement, so the
    // pointers hold while RunSteps runs. The types 18 and -1 are the nearest values outside the
    // accepted range 0..17.
    RunSteps({
        {("message.addAIMessageUnit(AIMT_EnemySpotted, " + id + ", 'ignored')").c_str(), "none"},
        {"message.addAIMessagePos(AIMT_UnitUnderFire, 10, 20)", "none"},
        {"message.addAIMessagePos(18, 10, 20)",
         "addAIMessagePos failed - invalid message type - 18(needs AIMT_SPCaptured .. AIMT_LowPlaneDistance)", true},
        {"message.addAIMessageUnit(-1, 0)",
         "addAIMessageUnit failed - invalid message type - -1(needs AIMT_SPCaptured .. AIMT_LowPlaneDistance)", true},
        {"message.orderOpen(4)", "none"},
        {"message.reportOpen(2)", "none"},
        {"message.showMapcase()", "none"},
    });
    // The markers show that the names given to scripts carry the engine's type numbers, 4 and 6
    // here, and that a marker for a unit lies at the unit's position.
    const std::vector<MapEventMarker>& markers = Messages().mMarkers.mMarkers;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].type, 4);
    EXPECT_EQ(markers[0].position.x, 300.0);
    EXPECT_EQ(markers[1].type, 6);
    // The interface's commands: open_report is not registered.
    EXPECT_EQ(commands, (std::vector<std::string>{"gui.mapcase.open_order(4)", "gui.mapcase.show()"}));
    EXPECT_EQ(unknown, (std::vector<std::string>{"gui.mapcase.open_report 2"}));
}

// Without a message manager the functions read their arguments and do nothing.
TEST_F(MessageAuxLibrary, WithoutAManagerNothingHappens) {
    // TearDown destroys the manager once more, which is harmless when none is left.
    DestroyIngameMessages();
    // 4294967295 is the id -1 seen as an unsigned 32-bit number. The type error in the last step
    // shows that the arguments are still read when there is no manager to act on them.
    RunSteps({
        {"message.order('a', 'b', 1, 2)", "4294967295"},
        {"message.report('a', 'b')", "4294967295"},
        {"message.orderWin(0, true)", "none"},
        {"message.addAIMessagePos(1, 2, 3)", "none"},
        {"message.orderActivate('x')", "bad argument #1 to 'orderActivate' (number expected, got string)", true},
    });
}

TEST_F(MessageAuxLibrary, SettingsRandomNumbersAndTutorialFlags) {
    // No game manager exists yet, so the difficulty is 0 and showReportIcon has nothing to change.
    // mapmarkerCreate hands back its last argument, and mapmarkerSwitchOff accepts a second
    // argument without looking at its type.
    RunSteps({
        {"aux.getGameType()", "-1"},
        {"aux.getGameParam()", "-1"},
        {"aux.getForceState(3)", "false"},
        {"aux.getTipsPageNum()", "0"},
        {"aux.wasKeyPressed('any')", "false"},
        {"aux.difficultLevel()", "0"},
        {"aux.showReportIcon(true)", "none"},
        {"aux.mapmarkerCreate(3, 4.5)", "4.5"},
        {"aux.mapmarkerSwitchOn(1, 2)", "none"},
        {"aux.mapmarkerSwitchOff(1, 'unread')", "none"},
        {"aux.timerStart(1, 30)", "none"},
        {"aux.tipsStart(1, 2, true)", "none"},
        {"aux.setTutorialBorder('x', true)", "none"},
        {"aux.setEnblFlagToCtrl(ENBL_Pause, false)", "none"},
        {"aux.guiAnimation(true)", "none"},
    });
    {
        // Constructing the game manager is enough for the script functions to find it. The block
        // ends its life before the remaining steps run.
        CGameManager game;
        game.mDifficulty = 2;
        RunSteps({{"aux.difficultLevel()", "2"}, {"aux.showReportIcon(true)", "none"}});
        EXPECT_EQ(game.mReportIcon, 1);
    }
    // aux.rand must stay in [0, 1), with 1 itself excluded. A normally distributed number has no
    // bounds, so aux.normrand is only required to be finite.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(MissionLua().RunString("r = aux.rand() n = aux.normrand()"), kScriptOk) << Log();
        const double r = std::stod(Global("r"));
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        ASSERT_TRUE(std::isfinite(std::stod(Global("n"))));
    }
    // The flags drop while the script runs, and stay after it stopped.
    ASSERT_EQ(MissionLua().RunString("is_press_stop = true"), kScriptOk);
    RunSteps({{"aux.dropTutorialFlags()", "none"}});
    EXPECT_EQ(Global("is_press_stop"), "false");
    ASSERT_EQ(MissionLua().RunString("is_press_stop = true"), kScriptOk);
    // With mLuaRunning off the call still succeeds, but it leaves the global as it was.
    World().mLuaRunning = false;
    ASSERT_EQ(MissionLua().RunString("aux.dropTutorialFlags()"), kScriptOk);
    EXPECT_EQ(Global("is_press_stop"), "true");
}

TEST_F(MessageAuxLibrary, TheCameraThroughTheConsole) {
    CCameraCtrl camera;
    // This registers cam.fov, while cam.radius and cam.minz remain unknown to the console and are
    // recorded below with six decimals.
    ASSERT_TRUE(camera.RegisterCommands());
    CUnit* a = level->AddUnit(1, 1, {100, 100});
    const std::string id = std::to_string(a->mID);
    RunSteps({
        {"aux.setCameraFOV(1.5)", "none"},
        {"aux.setCameraRadius(12.5)", "none"},
        {"aux.setCameraMinZ(-3)", "none"},
        {("aux.linkCamera(" + id + ", true)").c_str(), "none"},
    });
    // The console variable keeps the degrees that the script passed, and the camera holds radians:
    // 1.5 degrees is about 0.02618.
    EXPECT_NEAR(camera.mCamera.mFov, 1.5 * 0.017453292519943295, 1e-6);
    WString fov;
    ASSERT_TRUE(CCmdManager::Instance()->GetVariable(String(u"cam.fov"), fov));
    EXPECT_EQ(WideToUtf8(fov), "1.5");
    EXPECT_EQ(unknown, (std::vector<std::string>{"cam.radius 12.500000", "cam.minz -3.000000"}));
    // linkCamera with true selects the unit and tells the interface through gui.mainpanel.link.
    EXPECT_EQ(World().mSelectedId, a->mID);
    EXPECT_EQ(commands, (std::vector<std::string>{"gui.mainpanel.link(0)"}));
    // The gui.mainpanel.link command is only recorded here and moves no camera, so the test links
    // the camera itself before it tries the soft link.
    camera.LinkToUnit(a->mID);
    RunSteps({{("aux.softLinkCamera(" + id + ", true)").c_str(), "none"}});
    EXPECT_EQ(camera.mSoftLinkUnit, a->mID);
    // Passing false undoes both sides, the selection and the camera's link. Interrupting when no
    // path is running is accepted without an error.
    RunSteps({{("aux.linkCamera(" + id + ", false)").c_str(), "none"}, {"aux.interruptCameraPath()", "none"}});
    EXPECT_EQ(World().mSelectedId, -1);
    EXPECT_FALSE(camera.mLinked);
    EXPECT_EQ(camera.mLinkUnit, -1);
    // Plain names of the level's camera-path folder only.
    Put("World/secret.xml", "<CAMERA_PATH/>");
    // The name passes through two levels of escaping: four backslashes in the C++ source are two
    // in the Lua source and one in the file name, as the expected message shows.
    RunSteps({
        {"aux.runCameraPath('missing.xml')", "runCameraPath failed!!! Possible file missing.xml not found", true},
        {"aux.runCameraPath('..\\\\secret.xml')", "runCameraPath failed!!! Possible file ..\\secret.xml not found",
         true},
        {"aux.runCameraPath('/etc/passwd')", "runCameraPath failed!!! Possible file /etc/passwd not found", true},
    });
}

TEST_F(MessageAuxLibrary, NamedParticleSystems) {
    Put("particles.xml",
        "<PARTICLES><TEMPLATE name=\"smoke\"><EMITTER kind=\"Smoke\" count=\"10\" lifetime=\"2\" P3=\"1\"/></TEMPLATE>"
        "<SYSTEM name=\"smoke\" template=\"smoke\"/></PARTICLES>");
    CParticleManager* particles = InstallParticleManager();
    ASSERT_NE(particles, nullptr);
    // The file has to be in place before the manager is installed. This check tells a missing
    // template apart from a failing addPS.
    ASSERT_NE(particles->GetPSDataTable().Find(String(u"smoke")), nullptr);
    const float ground = level->Height(30, 40);
    // addPS returns the last coordinate it was given: y when z is left out, otherwise z.
    RunSteps({
        {"aux.addPS('smoke', 'chimney', 30, 40)", "40"},
        {"aux.addPS('smoke', 'tower', 1, 2, 77.5)", "77.5"},
    });
    ASSERT_EQ(particles->GetNamed().size(), 2u);
    const CParticleInstance* chimney = particles->GetPool().Get(particles->GetNamed().at(String(u"chimney")));
    ASSERT_NE(chimney, nullptr);
    // Without a z the system stands on the ground at (30, 40), although the value returned to the
    // script was the y of 40.
    EXPECT_EQ(chimney->position, Vector3(30, 40, ground));
    // Stopping removes the name from the table. A name that was never used is accepted and changes
    // nothing.
    RunSteps({{"aux.stopPS('chimney')", "none"}, {"aux.stopPS('nobody')", "none"}});
    EXPECT_EQ(particles->GetNamed().count(String(u"chimney")), 0u);
    EXPECT_EQ(particles->GetNamed().size(), 1u);
    ReleaseParticleManager();
    // Without a manager: the result still comes back.
    RunSteps({{"aux.addPS('smoke', 'x', 1, 2)", "2"}, {"aux.stopPS('x')", "none"}});
}

// orderWin saves the game automatically, unless the game side blocks it.
TEST_F(MessageAuxLibrary, AWonOrderSavesTheGame) {
    gGameLevelDescription().levelFile = String(u"Lvl.xml");
    World().mLevelName = u"Lvl.xml";
    // The profile name has to be set before the folder is asked for. Whatever an earlier run left
    // there is removed, so the counts below start from zero.
    SaveGameProfileName() = u"orderwin";
    const fs::path folder = ProfileFolderNative();
    fs::remove_all(folder);
    CWorld world;
    ASSERT_TRUE(world.mClock.Normalize());
    // The error code overloads make a folder that does not exist count as zero files instead of
    // throwing, which matters as long as nothing has been saved.
    const auto files = [&] {
        size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    // Blocking the save does not block the win: the order's outcome becomes 1 while no file
    // appears.
    GameSide().noAutoSave = [] { return true; };
    RunSteps({{"message.order('Hold', 'x', 1)", "0"}, {"message.orderWin(0)", "none"}});
    EXPECT_EQ(files(), 0u);
    EXPECT_EQ(Messages().Orders()[0]->outcome, 1);
    GameSide().noAutoSave = [] { return false; };
    // Winning the same order again saves this time, although its outcome was 1 already.
    RunSteps({{"message.orderWin(0, true)", "none"}});
    EXPECT_EQ(files(), 1u);
    fs::remove_all(folder);
    // Profile name and level description are global, so they are put back for the tests that
    // follow.
    SaveGameProfileName() = u"default";
    gGameLevelDescription() = LevelDescription();
}

// Messages, their parts and texts, map events, automatic saves and named
// particle systems come from allowances per mission; a temporary text has
// a length of its own; numbers must be finite.
TEST_F(MessageAuxLibrary, WhatAMissionMakesComesFromItsAllowances) {
    // Closing and restarting the script refills the allowances. The messages are cleared
    // separately because they belong to the manager and outlive the script.
    const auto newMission = [this] {
        MissionScript().closeScript();
        Messages().Clear();
        StartBare();
    };
    Refused refused = MakeUntilRefused("message.report('t', 'x')");
    EXPECT_EQ(refused.made, 1000);
    EXPECT_EQ(refused.message, "report failed - the mission's allowance of 1000 messages is spent");
    // The stored count equals the number of accepted calls, so the refused call left nothing
    // behind.
    EXPECT_EQ(Messages().Reports().size(), 1000u);

    newMission();
    // The order's id is kept in the Lua global `o`, so that the repeated call can name it.
    // Creating the order does not count as a message part.
    ASSERT_EQ(MissionLua().RunString("o = message.order('t', 'x', 1)"), kScriptOk);
    refused = MakeUntilRefused("message.orderAppendTexture(o, 1, 2, 'tex')");
    EXPECT_EQ(refused.made, 10000);
    EXPECT_EQ(refused.message, "orderAppendTexture failed - the mission's allowance of 10000 message parts is spent");
    EXPECT_EQ(Messages().Orders()[0]->textures.size(), 10000u);

    newMission();
    // Each text has the greatest length allowed, and 64 x 65536 = 4194304 characters use up the
    // allowance exactly. The 65th is refused for the total, not for its length.
    refused = MakeUntilRefused("message.createTempText(1, string.rep('x', 65536))");
    EXPECT_EQ(refused.made, 64);
    EXPECT_EQ(refused.message,
              "createTempText failed - the mission's allowance of 4194304 characters of text is spent");
    newMission();
    // `made` is the number of calls accepted so far. The first call stores "ab" and each later one
    // joins the text to itself: 2, 4, 8 and so on up to 65536 after 16 calls. The 17th would give
    // 131072 and is refused, which leaves the 16th text in place.
    refused = MakeUntilRefused(
        "message.createTempText(1, made == 0 and 'ab' or '##1##', made == 0 and '' or '##1##')");
    EXPECT_EQ(refused.made, 16);
    EXPECT_EQ(refused.message, "createTempText failed - text too long - more than 65536 characters");
    EXPECT_EQ(texts.GetText(WString(u"##1##")).size(), 65536u);
    refused = MakeUntilRefused("message.order(string.rep('x', 65537), 'x', 1)");
    EXPECT_EQ(refused.message, "order failed - text too long - 65537 bytes (at most 65536)");

    newMission();
    // Positions 100 apart keep the markers from merging into one another, so each call adds one.
    refused = MakeUntilRefused("message.addAIMessagePos(AIMT_EnemySpotted, made * 100, 0)");
    EXPECT_EQ(refused.made, 1000);
    EXPECT_EQ(refused.message, "addAIMessagePos failed - the mission's allowance of 1000 map events is spent");
    // The markers of one type stay few, so each add stays cheap.
    EXPECT_EQ(Messages().mMarkers.mMarkers.size(), MapEventMarkers::kMaxPerType);
    // The last accepted call had made = 999, so x is 99900: at the limit per type the newest
    // marker is kept and older ones give way.
    EXPECT_EQ(Messages().mMarkers.mMarkers.back().position.x, 99900.0);

    newMission();
    ASSERT_EQ(MissionLua().RunString("o = message.order('t', 'x', 1)"), kScriptOk);
    // Saving is blocked here, yet the fourth win is refused: the allowance counts the calls,
    // whether or not a file is written.
    GameSide().noAutoSave = [] { return true; };
    refused = MakeUntilRefused("message.orderWin(o)");
    EXPECT_EQ(refused.made, 3);
    EXPECT_EQ(refused.message, "orderWin failed - the mission's allowance of 3 automatic saves is spent");

    newMission();
    Put("particles.xml",
        "<PARTICLES><TEMPLATE name=\"smoke\"><EMITTER kind=\"Smoke\" count=\"1\" lifetime=\"2\" P3=\"1\"/></TEMPLATE>"
        "<SYSTEM name=\"smoke\" template=\"smoke\"/></PARTICLES>");
    CParticleManager* particles = InstallParticleManager();
    ASSERT_NE(particles, nullptr);
    // Each system gets a name of its own, p0 to p255, so the table of names holds as many entries
    // as there were accepted calls.
    refused = MakeUntilRefused("aux.addPS('smoke', 'p' .. made, 1, 2, 3)");
    EXPECT_EQ(refused.made, 256);
    EXPECT_EQ(refused.message, "addPS failed - the mission's allowance of 256 particle systems is spent");
    EXPECT_EQ(particles->GetNamed().size(), 256u);
    ReleaseParticleManager();

    newMission();
    // In Lua 0/0 is nan and 1/0 is inf. 1e39 is finite as a double but above the largest float,
    // about 3.4e38, so it gets the message about the range instead.
    RunSteps({
        {"aux.addPS('smoke', 'n', 0/0, 2)", "addPS failed - argument #3 is not a finite number - nan", true},
        {"aux.addPS('smoke', 'n', 1, 2, 1e39)", "addPS failed - argument #5 is out of range - 1e+39", true},
        {"message.addAIMessagePos(AIMT_EnemySpotted, 0, 1/0)",
         "addAIMessagePos failed - argument #3 is not a finite number - inf", true},
        {"aux.setCameraFOV(0/0)", "setCameraFOV failed - argument #1 is not a finite number - nan", true},
        {"message.orderActivate(0, 1/0)", "orderActivate failed - argument #2 is not a finite number - inf", true},
    });
    EXPECT_TRUE(Messages().mMarkers.mMarkers.empty());
}

// The lines a script's calls cause in the engine's other logs share one
// budget per level; the rest are counted in one line when the level ends.
// print writes to LUA.log.
TEST_F(MessageAuxLibrary, TheLinesAScriptCausesAreBoundedPerLevel) {
    // A log that does not exist yet counts as empty.
    const auto size = [](const char* name) {
        std::error_code ec;
        const auto n = fs::file_size(name, ec);
        return ec ? size_t(0) : size_t(n);
    };
    const size_t before = size("marvolen.log");
    // Order 99999 does not exist, so each of the 20000 calls asks for one line in the main log.
    // The print goes to the script's own log and does not draw on that budget.
    ASSERT_EQ(MissionLua().RunString("for i = 1, 20000 do message.orderActivate(99999) end print('printed', 1)"),
              kScriptOk)
        << Log();
    const size_t grown = size("marvolen.log") - before;
    // The budget is filled completely. The 4096 bytes on top leave room for the line that crosses
    // the limit and for the closing notice.
    EXPECT_GE(grown, kScriptLinesBudget);
    EXPECT_LE(grown, kScriptLinesBudget + 4096);
    EXPECT_EQ(Log(), "[script] printed\t1\r\n");
    const std::vector<std::string> lines = itest::MainLogLines(before);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "[Lua] the lines the mission script's calls cause passed 1024 KB: the rest of this level's are counted, "
              "not written");
    // One line is the notice itself, the others are admitted ones. The count written when the
    // script closes must make up the rest of the 20000.
    const size_t admitted = lines.size() - 1;
    MissionScript().closeScript();
    const std::vector<std::string> after = itest::MainLogLines(before);
    ASSERT_EQ(after.size(), lines.size() + 1);
    EXPECT_EQ(after.back(),
              "[Lua] " + std::to_string(20000 - admitted) + " more lines the mission script's calls caused were not "
              "written");
    // The next level's budget is full again.
    StartBare();
    const size_t next = size("marvolen.log");
    ASSERT_EQ(MissionLua().RunString("message.orderActivate(99999)"), kScriptOk);
    EXPECT_GT(size("marvolen.log"), next);
}

// Console commands that write files, and any the list does not hold, are
// refused: nothing on disk changes, the mission goes on.
TEST_F(MessageAuxLibrary, HostileSendCommandsChangeNoFile) {
    CWorld world;
    CCameraCtrl camera;
    ASSERT_TRUE(camera.RegisterCommands());
    int ran = 0;
    for (const char16_t* name : {u"uniteditor.savexml", u"actions.save", u"particles.save", u"paths.save"})
        CCmdManager::Instance()->AddCommand(String(name), this, [&ran](const WString&) { ++ran; }, WString(), 2, 0);
    // A listed name registered as writing files is refused too.
    CCmdManager::Instance()->AddCommand(String(u"gui.mapcase.show"), this, [&ran](const WString&) { ++ran; },
                                        WString(), 2, 0);
    // The commands write into the asset tree, the profile or the working folder.
    SaveGameProfileName() = u"hostile";
    gGameLevelDescription().levelFile = String(u"Lvl.xml");
    ASSERT_TRUE(world.mClock.Normalize());
    const fs::path profile = ProfileFolderNative();
    // Maps the files below the root to their last write time, plus hostile.txt and the profile
    // folder where they exist. Comparing two maps shows files that were added, removed or
    // rewritten.
    const auto snapshot = [&] {
        std::map<std::string, fs::file_time_type> all;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(Root(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) all[it->path().string()] = it->last_write_time(ec);
        for (const fs::path& p : {fs::current_path() / "hostile.txt", profile})
            if (fs::exists(p, ec)) all[p.string()] = fs::last_write_time(p, ec);
        return all;
    };
    const auto before = snapshot();
    const char* const commandsTried[] = {
        "aux.sendCommand('lua.savefile', 'hostile.txt')",        "aux.sendCommand('obj.savefile', 'hostile.dat')",
        "aux.sendCommand('obj.save', '0')",                 "aux.sendCommand('campath.save', '')",
        "aux.sendCommand('uniteditor.savexml', '0')",      "aux.sendCommand('actions.save', '0')",
        "aux.sendCommand('particles.save', '0')",          "aux.sendCommand('paths.save', '0')",
        "aux.sendCommand('save.auto', '0')",               "aux.sendCommand('world.xml', 'x.xml')",
        "aux.sendCommand('gui.mapcase.show', '')",         "aux.sendCommand('set', 'cam.fov 3')",
    };
    // A refused command is not a Lua error: each call returns nothing and the script carries on,
    // with the refusal noted in the script log.
    for (const char* call : commandsTried) RunSteps({{call, "none"}});
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(profile));
    // The same commands from the console do write: the snapshot sees it.
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"lua.savefile hostile.txt", false));
    EXPECT_TRUE(fs::exists("hostile.txt"));
    EXPECT_NE(snapshot(), before);
    fs::remove("hostile.txt");
    // An automatic save by the console writes the profile too.
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"save.auto", false));
    EXPECT_TRUE(fs::exists(profile));
    fs::remove_all(profile);
    SaveGameProfileName() = u"default";
    gGameLevelDescription() = LevelDescription();
    // The recorder behind "set" got nothing, so the attempt to reach cam.fov through it did not
    // run either. The log holds the line of the last call alone.
    EXPECT_TRUE(unknown.empty());
    EXPECT_EQ(Log(), "sendCommand: set is not a command scripts may run\n");
    // A listed command runs.
    camera.LinkToUnit(level->AddUnit(1, 1, {100, 100})->mID);
    // The camera is linked first so that cam.unlink has an effect to show. The empty log then
    // confirms that the command was not turned down.
    ASSERT_TRUE(camera.mLinked);
    RunSteps({{"aux.sendCommand('cam.unlink', '0')", "none"}});
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(camera.mLinked);
}

}  // namespace
